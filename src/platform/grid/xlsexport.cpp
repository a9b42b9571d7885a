// The .xls exporter: a BIFF8 workbook (records written here) in an OLE2 compound file (libgsf),
// streamed to the file as the rows come. Text goes into LABEL cells rather than a shared-string
// table, so nothing grows with the rows; the few values known only at the end (where each sheet
// begins, the width a column needs) are written in place afterwards.
// glib's headers use `signals` as a name, which Qt defines as a keyword: they come first.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <cstring>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/dynlib/dynlib.h"
#include "platform/exception.h"
#include "platform/grid/gridexport.h"

namespace {

// Limits of a BIFF8 worksheet and its records.
constexpr int kSheetRows = 65536;
constexpr int kSheetColumns = 256;
constexpr int kRecordData = 8224;
constexpr int kRowsPerSheet = kSheetRows - 1;  // under the sheet's own title row
constexpr int kColumnUnit = 256;               // a column width unit: 1/256 of a digit's width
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

// One LABEL record holds at most this many characters of each size.
int LabelChars(bool wide) { return (kRecordData - 9) / (wide ? 2 : 1); }

QByteArray Record(quint16 type, const QByteArray& data) {
    QByteArray r;
    PutRecord(r, type, data);
    return r;
}

QByteArray U16(quint16 v) {
    QByteArray d;
    Put16(d, v);
    return d;
}

QByteArray Margin(quint16 type, double inches) {
    QByteArray d;
    PutDouble(d, inches);
    return Record(type, d);
}

QByteArray ColInfo(int column, int units) {
    QByteArray d;
    Put16(d, quint16(column));
    Put16(d, quint16(column));
    Put16(d, quint16(std::clamp(units, kColumnUnit, 255 * kColumnUnit)));
    Put16(d, kXfGeneral);
    Put16(d, 0);
    Put16(d, 0);
    return Record(0x007D, d);
}

[[noreturn]] void RaiseGsf(const QString& fileName, GError* err) {
    QString why = err ? QString::fromUtf8(err->message) : QString();
    if (err) g_error_free(err);
    throw Exception(QStringLiteral("无法写入文件 %1：%2").arg(fileName, why));
}

}  // namespace

struct TDBGridEhExportAsXLS::Book {
    QString fileName;
    std::vector<int> widths;  // of the grid, in column units
    std::vector<TExportCell> titles;
    int sheetCount = 1;

    GsfOutfile* ole = nullptr;
    GsfOutput* stream = nullptr;
    QByteArray pending;  // written to the stream in large pieces
    qint64 at = 0;       // stream position after `pending`

    std::vector<qint64> boundSheetAt;  // where each BOUNDSHEET's offset field lies
    std::vector<quint32> sheetAt;      // where each sheet's BOF lies
    qint64 colInfoAt = 0;              // the current sheet's COLINFO records
    std::vector<int> needed;           // column units the current sheet's codes need
    QByteArray rowRecords, cellRecords;
    int sheetRows = 0;  // rows in the current sheet
    int sheetIndex = -1;
    qint64 rowsLeft = 0;  // records and footer lines still to come

    ~Book() {
        if (stream) g_object_unref(stream);
        if (ole) g_object_unref(ole);
    }

    void Put(const QByteArray& bytes) {
        pending += bytes;
        at += bytes.size();
        if (pending.size() >= 1 << 16) Flush();
    }
    void Flush() {
        if (!pending.isEmpty() &&
            !gsf_output_write(stream, gsize(pending.size()),
                              reinterpret_cast<const guint8*>(pending.constData())))
            RaiseGsf(fileName, nullptr);
        pending.clear();
    }
    void WriteAt(qint64 where, const QByteArray& bytes) {
        Flush();
        if (!gsf_output_seek(stream, where, G_SEEK_SET) ||
            !gsf_output_write(stream, gsize(bytes.size()),
                              reinterpret_cast<const guint8*>(bytes.constData())) ||
            !gsf_output_seek(stream, at, G_SEEK_SET))
            RaiseGsf(fileName, nullptr);
    }

    void Open(QSaveFile& out) {
        // The container library is loaded here, at the first .xls, never at start-up.
        QString missing;
        if (!dynlib::LibGsf().Open(&missing)) {
            throw Exception(QStringLiteral("无法写入文件 %1：%2").arg(fileName, missing));
        }
        // libgsf writes through a stdio stream on its own copy of the temporary file's handle.
#ifdef Q_OS_WIN
        FILE* f = _fdopen(_dup(out.handle()), "wb");
#else
        FILE* f = fdopen(dup(out.handle()), "wb");
#endif
        if (!f) RaiseGsf(fileName, nullptr);
        GsfOutput* file =
            gsf_output_stdio_new_FILE(QFile::encodeName(fileName).constData(), f, FALSE);
        if (!file) {
            std::fclose(f);
            RaiseGsf(fileName, nullptr);
        }
        ole = gsf_outfile_msole_new(file);
        g_object_unref(file);
        if (!ole) RaiseGsf(fileName, nullptr);
        stream = gsf_outfile_new_child(ole, "Workbook", FALSE);
        if (!stream) RaiseGsf(fileName, nullptr);
    }

    void Close() {
        Flush();
        if (at < kMinStream) Put(QByteArray(int(kMinStream - at), '\0'));
        Flush();
        for (std::size_t i = 0; i < sheetAt.size(); ++i) {
            QByteArray d;
            Put32(d, sheetAt[i]);
            WriteAt(boundSheetAt[i], d);
        }
        bool ok = gsf_output_close(stream);
        g_object_unref(stream);
        stream = nullptr;
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
        ole = nullptr;
        if (!ok) RaiseGsf(fileName, nullptr);
    }

    void Globals() {
        Put(Record(0x0809, Bof(0x0005)));
        Put(Record(0x0042, U16(1200)));  // CODEPAGE: UTF-16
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
        Put(Record(0x003D, w1));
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
            Put(Record(0x0031, f));
        }
        Put(Record(0x00E0, Xf(0, 0, true, 0x00)));
        for (int i = 1; i < 15; ++i) Put(Record(0x00E0, Xf(0, 0, true, 0xF4)));
        Put(Record(0x00E0, Xf(0, 0, false, 0x00)));   // kXfGeneral
        Put(Record(0x00E0, Xf(0, 49, false, 0x04)));  // kXfText
        QByteArray st;
        Put16(st, 0x8000);  // built-in style on XF 0
        Put8(st, 0);        // Normal
        Put8(st, 0xFF);
        Put(Record(0x0293, st));
        for (int i = 0; i < sheetCount; ++i) {
            QByteArray b;
            Put32(b, 0);  // the sheet's offset, written when known
            Put8(b, 0);   // visible
            Put8(b, 0);   // worksheet
            PutShortString(b, QStringLiteral("Sheet%1").arg(i + 1));
            boundSheetAt.push_back(at + 4);
            Put(Record(0x0085, b));
        }
        // Every sheet prints its title row on each page: a built-in Print_Titles name per sheet,
        // referring to row 1 of that sheet through the workbook's own sheet references.
        QByteArray sup;
        Put16(sup, quint16(sheetCount));
        Put16(sup, 0x0401);  // this workbook
        Put(Record(0x01AE, sup));
        QByteArray ext;
        Put16(ext, quint16(sheetCount));
        for (int i = 0; i < sheetCount; ++i) {
            Put16(ext, 0);
            Put16(ext, quint16(i));
            Put16(ext, quint16(i));
        }
        Put(Record(0x0017, ext));
        for (int i = 0; i < sheetCount; ++i) {
            QByteArray n;
            Put16(n, 0x0020);  // built-in
            Put8(n, 0);
            Put8(n, 1);    // one character
            Put16(n, 11);  // formula size
            Put16(n, 0);
            Put16(n, quint16(i + 1));  // local to sheet i
            Put32(n, 0);
            Put8(n, 0);
            Put8(n, 0x07);  // Print_Titles
            Put8(n, 0x3B);  // an absolute area: row 1, every column, of sheet i
            Put16(n, quint16(i));
            Put16(n, 0);
            Put16(n, 0);
            Put16(n, 0);
            Put16(n, 0x00FF);
            Put(Record(0x0018, n));
        }
        Put(Record(0x000A, {}));
    }

    void StartSheet() {
        ++sheetIndex;
        sheetRows = 0;
        const int rows = int(1 + std::min<qint64>(kRowsPerSheet, rowsLeft));
        sheetAt.push_back(quint32(at));
        Put(Record(0x0809, Bof(0x0010)));
        // Printed across one page width, landscape, with the cell grid and margins of 1.5 cm.
        Put(Record(0x002A, U16(0)));       // PRINTHEADERS
        Put(Record(0x002B, U16(1)));       // PRINTGRIDLINES
        Put(Record(0x0082, U16(1)));       // GRIDSET
        Put(Record(0x0081, U16(0x05C1)));  // WSBOOL: fit to pages
        Put(Margin(0x0026, 0.6));
        Put(Margin(0x0027, 0.6));
        Put(Margin(0x0028, 0.6));
        Put(Margin(0x0029, 0.6));
        QByteArray setup;
        Put16(setup, 9);    // A4
        Put16(setup, 100);  // scale
        Put16(setup, 1);    // first page number
        Put16(setup, 1);    // one page wide
        Put16(setup, 0);    // as many pages high as needed
        Put16(setup, 0);    // landscape; the settings are valid
        Put16(setup, 600);
        Put16(setup, 600);
        PutDouble(setup, 0.3);
        PutDouble(setup, 0.3);
        Put16(setup, 1);
        Put(Record(0x00A1, setup));
        colInfoAt = at;
        needed.assign(widths.size(), 0);
        for (std::size_t c = 0; c < widths.size(); ++c) Put(ColInfo(int(c), widths[c]));
        QByteArray dim;
        Put32(dim, 0);
        Put32(dim, quint32(rows));
        Put16(dim, 0);
        Put16(dim, quint16(widths.size()));
        Put16(dim, 0);
        Put(Record(0x0200, dim));
        WriteRow(titles, true);
    }

    void FlushBlock() {
        Put(rowRecords);
        Put(cellRecords);
        rowRecords.clear();
        cellRecords.clear();
    }

    // Rows go in blocks of 32: their ROW records, then their cells.
    void WriteRow(const std::vector<TExportCell>& cells, bool title) {
        const quint16 row = quint16(sheetRows);
        int first = -1, last = -1;
        QByteArray& out = cellRecords;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const TExportCell& cell = cells[c];
            if (cell.numeric) {
                Put16(out, 0x0203);  // NUMBER
                Put16(out, 14);
                Put16(out, row);
                Put16(out, quint16(c));
                Put16(out, kXfGeneral);
                PutDouble(out, cell.number);
            } else if (!cell.text.isEmpty()) {
                const bool wide = NeedsWide(cell.text);
                const int n = std::min(int(cell.text.size()), LabelChars(wide));
                Put16(out, 0x0204);  // LABEL
                Put16(out, quint16(9 + n * (wide ? 2 : 1)));
                Put16(out, row);
                Put16(out, quint16(c));
                Put16(out, kXfText);
                Put16(out, quint16(n));
                Put8(out, wide ? 1 : 0);
                PutChars(out, cell.text, 0, n, wide);
                if (!wide && n > 0 && IsCodeText(cell.text))
                    needed[c] = std::max(needed[c], (n + 2) * kColumnUnit);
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
        if (!title) --rowsLeft;
        if (sheetRows % 32 == 0) FlushBlock();
    }

    void FinishSheet() {
        FlushBlock();
        QByteArray w2;
        Put16(w2, sheetIndex == 0 ? 0x06B6 : 0x00B6);  // the first sheet is the selected one
        Put16(w2, 0);
        Put16(w2, 0);
        Put16(w2, 0x0040);
        Put16(w2, 0);
        Put16(w2, 0);
        Put16(w2, 0);
        Put32(w2, 0);
        Put(Record(0x023E, w2));
        Put(Record(0x000A, {}));
        // Columns of codes as wide as their longest code.
        QByteArray cols;
        bool wider = false;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            wider = wider || needed[c] > widths[c];
            cols += ColInfo(int(c), std::max(widths[c], needed[c]));
        }
        if (wider) WriteAt(colInfoAt, cols);
    }
};

TDBGridEhExportAsXLS::TDBGridEhExportAsXLS() = default;
TDBGridEhExportAsXLS::~TDBGridEhExportAsXLS() = default;

void TDBGridEhExportAsXLS::Begin(const std::vector<int>& widths, qint64 rows) {
    if (widths.size() > std::size_t(kSheetColumns))
        throw Exception(QStringLiteral("工作表最多容纳 %1 列").arg(kSheetColumns));
    book_ = std::make_unique<Book>();
    Book& b = *book_;
    b.fileName = FileName();
    for (int w : widths)
        b.widths.push_back(std::clamp((w - 5) * kColumnUnit / 7, kColumnUnit, 255 * kColumnUnit));
    // Each sheet repeats the title row above its share of the rows that follow it.
    b.rowsLeft = std::max<qint64>(0, rows - 1);
    b.sheetCount = int(std::max<qint64>(1, (b.rowsLeft + kRowsPerSheet - 1) / kRowsPerSheet));
    b.Open(Out());
    b.Globals();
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
    b.WriteRow(cells, false);
}

void TDBGridEhExportAsXLS::End() {
    Book& b = *book_;
    b.FinishSheet();
    b.Close();
    book_.reset();
}
