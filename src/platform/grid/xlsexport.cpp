// The .xls exporter: a BIFF8 workbook (records written here) in an OLE2 compound file (libgsf).
// glib's headers use `signals` as a name, which Qt defines as a keyword: they come first.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QtEndian>
#include <cstring>

#include "platform/exception.h"
#include "platform/grid/gridexport.h"

namespace {

// Limits of a BIFF8 worksheet and its records.
constexpr int kSheetRows = 65536;
constexpr int kSheetColumns = 256;
constexpr int kCellChars = 32767;
constexpr int kRecordData = 8224;
constexpr int kMinStream = 4096;  // below this the container puts the stream in its mini stream

// Cell formats: 15 style XFs come first; then the cells' own.
constexpr quint16 kXfGeneral = 15;
constexpr quint16 kXfText = 16;  // number format 49, "@"

void Put8(QByteArray& b, quint8 v) { b.append(char(v)); }
void Put16(QByteArray& b, quint16 v) {
    Put8(b, quint8(v & 0xFF));
    Put8(b, quint8(v >> 8));
}
void Put32(QByteArray& b, quint32 v) {
    Put16(b, quint16(v & 0xFFFF));
    Put16(b, quint16(v >> 16));
}
void PutDouble(QByteArray& b, double v) {
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    Put32(b, quint32(bits & 0xFFFFFFFFu));
    Put32(b, quint32(bits >> 32));
}

void PutRecord(QByteArray& out, quint16 type, const QByteArray& data) {
    Put16(out, type);
    Put16(out, quint16(data.size()));
    out += data;
}

bool NeedsWide(const QString& s) {
    for (QChar c : s)
        if (c.unicode() > 0xFF) return true;
    return false;
}

void PutChars(QByteArray& b, const QString& s, int from, int count, bool wide) {
    for (int i = from; i < from + count; ++i) {
        if (wide)
            Put16(b, s[i].unicode());
        else
            Put8(b, quint8(s[i].unicode()));
    }
}

// A string with a one-byte length (font and sheet names).
void PutShortString(QByteArray& b, const QString& s) {
    bool wide = NeedsWide(s);
    Put8(b, quint8(s.size()));
    Put8(b, wide ? 1 : 0);
    PutChars(b, s, 0, int(s.size()), wide);
}

QByteArray Bof(quint16 kind) {
    QByteArray d;
    Put16(d, 0x0600);  // BIFF8
    Put16(d, kind);    // 0x0005 workbook globals, 0x0010 worksheet
    Put16(d, 0x0DBB);
    Put16(d, 0x07CC);
    Put32(d, 0);
    Put32(d, 0x00000006);
    return d;
}

QByteArray Xf(quint16 font, quint16 format, bool style, quint8 usedAttributes) {
    QByteArray d;
    Put16(d, font);
    Put16(d, format);
    Put16(d, style ? 0xFFF5 : 0x0001);  // locked; a style has no parent, a cell's parent is XF 0
    Put8(d, 0x20);                      // bottom aligned
    Put8(d, 0);
    Put8(d, 0);
    Put8(d, usedAttributes);
    Put32(d, 0);
    Put32(d, 0);
    Put16(d, 0x20C0);  // automatic pattern colours
    return d;
}

// The shared-string table: SST and its CONTINUE records, no record above 8224 bytes of data, no
// string header split; a string continued in the next record starts it with its flag byte.
// `base` is the stream position of the SST record; EXTSST points into the buckets.
void PutSst(QByteArray& out, const QStringList& strings, quint32 total, qint64 base) {
    const int count = int(strings.size());
    const int perBucket = std::max(8, (count + 127) / 128);
    QByteArray ext;
    Put16(ext, quint16(perBucket));

    QByteArray all;
    QByteArray rec;
    quint16 type = 0x00FC;
    Put32(rec, total);
    Put32(rec, quint32(count));
    auto flush = [&] {
        PutRecord(all, type, rec);
        rec.clear();
        type = 0x003C;
    };
    for (int i = 0; i < count; ++i) {
        const QString& s = strings[i];
        const bool wide = NeedsWide(s);
        const int charSize = wide ? 2 : 1;
        if (rec.size() + 3 + charSize > kRecordData) flush();
        if (i % perBucket == 0) {
            qint64 inRecord = 4 + rec.size();
            Put32(ext, quint32(base + all.size() + inRecord));
            Put16(ext, quint16(inRecord));
            Put16(ext, 0);
        }
        Put16(rec, quint16(s.size()));
        Put8(rec, wide ? 1 : 0);
        int pos = 0;
        while (pos < s.size()) {
            int room = int(kRecordData - rec.size()) / charSize;
            if (room == 0) {
                flush();
                Put8(rec, wide ? 1 : 0);
                room = (kRecordData - 1) / charSize;
            }
            int n = std::min(room, int(s.size()) - pos);
            PutChars(rec, s, pos, n, wide);
            pos += n;
        }
    }
    flush();
    out += all;
    PutRecord(out, 0x00FF, ext);
}

}  // namespace

struct TDBGridEhExportAsXLS::Book {
    QString fileName;
    std::vector<int> widths;
    std::vector<TExportCell> titles;

    QHash<QString, quint32> sstIndex;
    QStringList sst;
    quint32 sstTotal = 0;

    std::vector<QByteArray> sheets;  // finished worksheet substreams
    QByteArray rowRecords, cellRecords, body;
    int sheetRows = 0;  // rows in the current sheet
    bool sheetOpen = false;

    quint32 StringIndex(const QString& s) {
        ++sstTotal;
        auto it = sstIndex.constFind(s);
        if (it != sstIndex.constEnd()) return it.value();
        quint32 index = quint32(sst.size());
        sst << s;
        sstIndex.insert(s, index);
        return index;
    }

    void FlushBlock() {
        body += rowRecords;
        body += cellRecords;
        rowRecords.clear();
        cellRecords.clear();
    }

    void StartSheet() {
        sheetOpen = true;
        sheetRows = 0;
        body.clear();
        WriteRow(titles);
    }

    // Rows go in blocks of 32: their ROW records, then their cells.
    void WriteRow(const std::vector<TExportCell>& cells) {
        const quint16 row = quint16(sheetRows);
        int first = -1, last = -1;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const TExportCell& cell = cells[c];
            QByteArray d;
            Put16(d, row);
            Put16(d, quint16(c));
            if (cell.numeric) {
                Put16(d, kXfGeneral);
                PutDouble(d, cell.number);
                PutRecord(cellRecords, 0x0203, d);  // NUMBER
            } else if (!cell.text.isEmpty()) {
                Put16(d, kXfText);
                Put32(d, StringIndex(cell.text.left(kCellChars)));
                PutRecord(cellRecords, 0x00FD, d);  // LABELSST
            } else {
                continue;  // an empty value is no cell
            }
            if (first < 0) first = int(c);
            last = int(c);
        }
        QByteArray r;
        Put16(r, row);
        Put16(r, quint16(first < 0 ? 0 : first));
        Put16(r, quint16(first < 0 ? 0 : last + 1));
        Put16(r, 0x00FF);
        Put16(r, 0);
        Put16(r, 0);
        Put16(r, 0x0100);
        Put16(r, kXfGeneral);
        PutRecord(rowRecords, 0x0208, r);
        ++sheetRows;
        if (sheetRows % 32 == 0) FlushBlock();
    }

    void FinishSheet() {
        FlushBlock();
        QByteArray s;
        PutRecord(s, 0x0809, Bof(0x0010));
        for (std::size_t c = 0; c < widths.size(); ++c) {
            QByteArray d;
            Put16(d, quint16(c));
            Put16(d, quint16(c));
            Put16(d, quint16(std::clamp((widths[c] - 5) * 256 / 7, 256, 255 * 256)));
            Put16(d, kXfGeneral);
            Put16(d, 0);
            Put16(d, 0);
            PutRecord(s, 0x007D, d);  // COLINFO
        }
        QByteArray dim;
        Put32(dim, 0);
        Put32(dim, quint32(sheetRows));
        Put16(dim, 0);
        Put16(dim, quint16(widths.size()));
        Put16(dim, 0);
        PutRecord(s, 0x0200, dim);  // DIMENSIONS
        s += body;
        QByteArray w2;
        Put16(w2, sheets.empty() ? 0x06B6 : 0x00B6);  // the first sheet is the selected one
        Put16(w2, 0);
        Put16(w2, 0);
        Put16(w2, 0x0040);
        Put16(w2, 0);
        Put16(w2, 0);
        Put16(w2, 0);
        Put32(w2, 0);
        PutRecord(s, 0x023E, w2);  // WINDOW2
        PutRecord(s, 0x000A, {});  // EOF
        sheets.push_back(s);
        body.clear();
        sheetOpen = false;
    }

    QByteArray Globals(const std::vector<quint32>& sheetOffsets) const {
        QByteArray g;
        PutRecord(g, 0x0809, Bof(0x0005));
        QByteArray cp;
        Put16(cp, 1200);  // UTF-16
        PutRecord(g, 0x0042, cp);
        QByteArray w1;
        Put16(w1, 0);
        Put16(w1, 0);
        Put16(w1, 15000);
        Put16(w1, 9000);
        Put16(w1, 0x0038);
        Put16(w1, 0);
        Put16(w1, 0);
        Put16(w1, 1);
        Put16(w1, 600);
        PutRecord(g, 0x003D, w1);
        // Indexes 0 to 3 and 5; there is no font 4.
        for (int i = 0; i < 5; ++i) {
            QByteArray f;
            Put16(f, 180);  // 9 points, in twentieths
            Put16(f, 0);
            Put16(f, 0x7FFF);
            Put16(f, 400);
            Put16(f, 0);
            Put8(f, 0);
            Put8(f, 0);
            Put8(f, 134);  // GB2312 character set
            Put8(f, 0);
            PutShortString(f, QStringLiteral("宋体"));
            PutRecord(g, 0x0031, f);
        }
        PutRecord(g, 0x00E0, Xf(0, 0, true, 0x00));
        for (int i = 1; i < 15; ++i) PutRecord(g, 0x00E0, Xf(0, 0, true, 0xF4));
        PutRecord(g, 0x00E0, Xf(0, 0, false, 0x00));   // kXfGeneral
        PutRecord(g, 0x00E0, Xf(0, 49, false, 0x04));  // kXfText
        QByteArray st;
        Put16(st, 0x8000);  // built-in style on XF 0
        Put8(st, 0);        // Normal
        Put8(st, 0xFF);
        PutRecord(g, 0x0293, st);
        for (std::size_t i = 0; i < sheetOffsets.size(); ++i) {
            QByteArray b;
            Put32(b, sheetOffsets[i]);
            Put8(b, 0);  // visible
            Put8(b, 0);  // worksheet
            PutShortString(b, QStringLiteral("Sheet%1").arg(i + 1));
            PutRecord(g, 0x0085, b);
        }
        PutSst(g, sst, sstTotal, g.size());
        PutRecord(g, 0x000A, {});
        return g;
    }

    QByteArray Stream() const {
        std::vector<quint32> offsets(sheets.size(), 0);
        const qint64 globalsSize = Globals(offsets).size();
        qint64 at = globalsSize;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            offsets[i] = quint32(at);
            at += sheets[i].size();
        }
        QByteArray stream = Globals(offsets);
        for (const QByteArray& s : sheets) stream += s;
        if (stream.size() < kMinStream) stream.append(kMinStream - stream.size(), '\0');
        return stream;
    }
};

TDBGridEhExportAsXLS::TDBGridEhExportAsXLS() : book_(std::make_unique<Book>()) {}
TDBGridEhExportAsXLS::~TDBGridEhExportAsXLS() = default;

void TDBGridEhExportAsXLS::Begin(const QString& fileName, const std::vector<int>& widths) {
    if (widths.size() > std::size_t(kSheetColumns))
        throw Exception(QStringLiteral("工作表最多容纳 %1 列").arg(kSheetColumns));
    book_ = std::make_unique<Book>();
    book_->fileName = fileName;
    book_->widths = widths;
}

void TDBGridEhExportAsXLS::Row(TExportRowKind kind, const std::vector<TExportCell>& cells) {
    Book& b = *book_;
    if (kind == TExportRowKind::Title) {
        b.titles = cells;
        b.StartSheet();
        return;
    }
    // A full sheet continues on the next one, which repeats the title row.
    if (b.sheetRows == kSheetRows) {
        b.FinishSheet();
        b.StartSheet();
    }
    b.WriteRow(cells);
}

namespace {

[[noreturn]] void RaiseGsf(const QString& fileName, GError* err) {
    QString why = err ? QString::fromUtf8(err->message) : QString();
    if (err) g_error_free(err);
    throw Exception(QStringLiteral("无法写入文件 %1：%2").arg(fileName, why));
}

}  // namespace

void TDBGridEhExportAsXLS::End() {
    Book& b = *book_;
    if (b.sheetOpen) b.FinishSheet();
    const QByteArray stream = b.Stream();

#ifdef Q_OS_WIN
    const QByteArray path = b.fileName.toUtf8();  // GLib's file names are UTF-8 on Windows
#else
    const QByteArray path = QFile::encodeName(b.fileName);
#endif
    GError* err = nullptr;
    GsfOutput* file = gsf_output_stdio_new(path.constData(), &err);
    if (!file) RaiseGsf(b.fileName, err);
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    g_object_unref(file);
    if (!ole) RaiseGsf(b.fileName, nullptr);
    GsfOutput* workbook = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = workbook != nullptr;
    for (qsizetype at = 0; ok && at < stream.size(); at += 65536) {
        qsizetype n = std::min<qsizetype>(65536, stream.size() - at);
        ok = gsf_output_write(workbook, gsize(n),
                              reinterpret_cast<const guint8*>(stream.constData() + at));
    }
    if (workbook) {
        ok = gsf_output_close(workbook) && ok;
        g_object_unref(workbook);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);
    if (!ok) RaiseGsf(b.fileName, nullptr);
}
