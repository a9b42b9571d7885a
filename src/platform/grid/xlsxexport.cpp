// The .xlsx exporter. The workbook's zip is written here as the rows come: each sheet's XML is
// cut into slices that worker threads deflate side by side (every slice a raw deflate stream
// ended by a sync flush, so that the slices joined are one stream), and the slices go into the
// export's temporary file in order. Memory stays that of a few slices whatever the rows. The
// column widths and the sheet's extent, known only after the last row, sit at the start of the
// sheet in a stored block of a size fixed beforehand, filled in when the sheet is done.
// Text cells (identity numbers, keys) carry the text format "@", so that a spreadsheet keeps
// their digits; the sheets print as the .xls does: A4 landscape, one page wide, the cell grid and
// the title row on every page. The parts that name the sheets come after them in the zip, the
// content types last, as the package format allows.
#include <zlib.h>

#include <QDateTime>
#include <QSaveFile>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "platform/dynlib/dynlib.h"
#include "platform/exception.h"
#include "platform/grid/gridexport.h"

namespace {

constexpr qint64 kSheetRows = 1048576;
constexpr std::size_t kSheetColumns = 16384;
constexpr qsizetype kCellChars = 32767;
constexpr quint64 kZipLimit = 0xFFFFFFFFu;  // sizes and offsets of a zip without its 64-bit form
constexpr std::size_t kSlice = 1 << 20;
constexpr std::size_t kStoredBlock = 65535;

// ---- CRC-32 of joined pieces: crc(a + b) from crc(a), crc(b) and the length of b

constexpr quint32 kCrcPolynomial = 0xEDB88320u;  // reflected, x^0 in the top bit

quint32 MultiplyModP(quint32 a, quint32 b) {
    quint32 product = 0;
    for (quint32 m = 1u << 31; m; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
    }
    return product;
}

quint32 CrcCombine(quint32 crcA, quint32 crcB, quint64 lengthB) {
    // crcA times x^(8 * lengthB) modulo the polynomial, by squaring.
    quint32 power = 1u << 23;  // x^8, then x^16, x^32 ...
    quint32 shift = 1u << 31;  // x^0
    for (quint64 n = lengthB; n; n >>= 1) {
        if (n & 1) shift = MultiplyModP(power, shift);
        power = MultiplyModP(power, power);
    }
    return MultiplyModP(shift, crcA) ^ crcB;
}

quint32 Crc(const char* data, std::size_t size) {
    uLong crc = crc32(0, nullptr, 0);
    while (size) {
        const uInt n = uInt(std::min<std::size_t>(size, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), n);
        data += n;
        size -= n;
    }
    return quint32(crc);
}

// Raw deflate of `in` at the quickest level, ended by a sync flush or, for the last piece, by
// the final block. False when the library could not (memory).
bool Deflate(const std::string& in, bool last, QByteArray* out) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(qsizetype(deflateBound(&z, uLong(in.size())) + 64));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = uInt(out->size());
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = z.avail_in == 0 && (last ? result == Z_STREAM_END : result == Z_OK);
    out->resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return done;
}

// ---- slices deflated on worker threads, written in order

class TParallelDeflate {
  public:
    using TSink = std::function<void(const QByteArray&)>;
    explicit TParallelDeflate(TSink sink) : sink_(std::move(sink)) {
        const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
        pool_.setMaxThreadCount(threads);
        pending_ = std::size_t(threads) * 2;
        buffer_.reserve(kSlice + kCellChars * 8);
    }
    ~TParallelDeflate() { pool_.waitForDone(); }

    // What the caller appends to; Slice() hands it over once it is long enough.
    std::string& Buffer() { return buffer_; }
    void Slice() {
        if (buffer_.size() >= kSlice) Submit(false);
    }
    // Ends the stream and writes what is left.
    void Finish() {
        Submit(true);
        WriteDone(true);
    }
    quint32 Crc() const { return crc_; }
    quint64 In() const { return in_ + buffer_.size(); }
    quint64 Out() const { return out_; }

  private:
    struct Piece {
        std::string in;
        QByteArray out;
        quint32 crc = 0;
        bool done = false, failed = false;
    };

    void Submit(bool last) {
        auto piece = std::make_unique<Piece>();
        piece->in.swap(buffer_);
        if (!spare_.empty()) {
            buffer_.swap(spare_.back());
            spare_.pop_back();
        }
        buffer_.clear();
        Piece* p = piece.get();
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(piece));
        }
        pool_.start([this, p, last] {
            const bool ok = Deflate(p->in, last, &p->out);
            const quint32 crc = ok ? ::Crc(p->in.data(), p->in.size()) : 0;
            const std::lock_guard lock(mutex_);
            p->crc = crc;
            p->failed = !ok;
            p->done = true;
            done_.notify_all();
        });
        WriteDone(false);
    }

    // Writes the finished pieces at the head of the queue; waits for the head while too many
    // are pending, or until every piece is written when `all`.
    void WriteDone(bool all) {
        for (;;) {
            std::unique_ptr<Piece> head;
            {
                std::unique_lock lock(mutex_);
                if (queue_.empty()) return;
                if (!queue_.front()->done) {
                    if (!all && queue_.size() <= pending_) return;
                    done_.wait(lock, [&] { return queue_.front()->done; });
                }
                head = std::move(queue_.front());
                queue_.pop_front();
            }
            if (head->failed) throw Exception(QStringLiteral("内存不足，无法压缩"));
            sink_(head->out);
            crc_ = CrcCombine(crc_, head->crc, head->in.size());
            in_ += head->in.size();
            out_ += quint64(head->out.size());
            if (spare_.size() < 2) spare_.push_back(std::move(head->in));
        }
    }

    TSink sink_;
    std::string buffer_;
    std::vector<std::string> spare_;
    std::size_t pending_ = 0;
    quint32 crc_ = 0;
    quint64 in_ = 0, out_ = 0;
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::unique_ptr<Piece>> queue_;
    QThreadPool pool_;  // last: its jobs finish before the rest goes
};

// ---- the parts of the workbook

const char kXmlHead[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                        "\n";
const char kMainNs[] = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
const char kRelNs[] =
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
const char kRelsNs[] = R"(xmlns="http://schemas.openxmlformats.org/package/2006/relationships")";
const char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char kTypeBase[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

QByteArray RootRels() {
    return QByteArray(kXmlHead) + "<Relationships " + kRelsNs +
           R"(><Relationship Id="rId1" Type=")" + kRelType +
           R"(officeDocument" Target="xl/workbook.xml"/><Relationship Id="rId2" Type="http://)"
           R"(schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" )"
           R"(Target="docProps/core.xml"/></Relationships>)";
}

QByteArray CoreProperties() {
    return QByteArray(kXmlHead) +
           R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/)"
           R"(metadata/core-properties" xmlns:dcterms="http://purl.org/dc/terms/" )"
           R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dcterms:created )"
           R"(xsi:type="dcterms:W3CDTF">)" +
           QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() +
           "</dcterms:created></cp:coreProperties>";
}

// Font 0 is the workbook's default, which column widths are measured in; the cells are in font 1.
// Style 1 holds text ("@"), style 2 numbers.
QByteArray Styles() {
    return QByteArray(kXmlHead) + "<styleSheet " + kMainNs +
           R"(><fonts count="2"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font>)"
           R"(<font><sz val="9"/><name val="宋体"/><charset val="134"/></font></fonts>)"
           R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
           R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
           R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border>)"
           R"(</borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" )"
           R"(borderId="0"/></cellStyleXfs><cellXfs count="3"><xf numFmtId="0" fontId="0" )"
           R"(fillId="0" borderId="0" xfId="0"/><xf numFmtId="49" fontId="1" fillId="0" )"
           R"(borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/><xf numFmtId="0" )"
           R"(fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/></cellXfs>)"
           R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/>)"
           R"(</cellStyles></styleSheet>)";
}

QByteArray SheetName(int n) { return "Sheet" + QByteArray::number(n); }

QByteArray Workbook(int sheets) {
    QByteArray xml = QByteArray(kXmlHead) + "<workbook " + kMainNs + " " + kRelNs + "><sheets>";
    for (int s = 1; s <= sheets; ++s)
        xml += R"(<sheet name=")" + SheetName(s) + R"(" sheetId=")" + QByteArray::number(s) +
               R"(" r:id="rId)" + QByteArray::number(s) + R"("/>)";
    xml += "</sheets><definedNames>";
    for (int s = 1; s <= sheets; ++s)
        xml += R"(<definedName name="_xlnm.Print_Titles" localSheetId=")" +
               QByteArray::number(s - 1) + R"(">)" + SheetName(s) + "!$1:$1</definedName>";
    return xml + "</definedNames></workbook>";
}

QByteArray WorkbookRels(int sheets) {
    QByteArray xml = QByteArray(kXmlHead) + "<Relationships " + kRelsNs + ">";
    for (int s = 1; s <= sheets; ++s)
        xml += R"(<Relationship Id="rId)" + QByteArray::number(s) + R"(" Type=")" + kRelType +
               R"(worksheet" Target="worksheets/sheet)" + QByteArray::number(s) + R"(.xml"/>)";
    return xml + R"(<Relationship Id="rId)" + QByteArray::number(sheets + 1) + R"(" Type=")" +
           kRelType + R"(styles" Target="styles.xml"/></Relationships>)";
}

QByteArray ContentTypes(int sheets) {
    QByteArray xml =
        QByteArray(kXmlHead) +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" )"
        R"(ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType=")" +
        kTypeBase + R"(sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType=")" +
        kTypeBase +
        R"(styles+xml"/><Override PartName="/docProps/core.xml" )"
        R"(ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)";
    for (int s = 1; s <= sheets; ++s)
        xml += R"(<Override PartName="/xl/worksheets/sheet)" + QByteArray::number(s) +
               R"(.xml" ContentType=")" + kTypeBase + R"(worksheet+xml"/>)";
    return xml + "</Types>";
}

QByteArray ColumnName(std::size_t c) {
    QByteArray name;
    for (std::size_t n = c + 1; n; n = (n - 1) / 26) name.prepend(char('A' + (n - 1) % 26));
    return name;
}

// The sheet up to its rows: page fitting, extent, column widths (in characters).
QByteArray SheetHead(const std::vector<double>& widths, qint64 rows) {
    QByteArray xml = QByteArray(kXmlHead) + "<worksheet " + kMainNs + " " + kRelNs +
                     R"(><sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><dimension ref="A1)";
    if (!widths.empty())
        xml += ":" + ColumnName(widths.size() - 1) + QByteArray::number(std::max<qint64>(rows, 1));
    xml += R"("/>)";
    if (!widths.empty()) {
        xml += "<cols>";
        for (std::size_t c = 0; c < widths.size(); ++c)
            xml += R"(<col min=")" + QByteArray::number(qulonglong(c + 1)) + R"(" max=")" +
                   QByteArray::number(qulonglong(c + 1)) + R"(" width=")" +
                   QByteArray::number(widths[c], 'f', 2) + R"(" customWidth="1"/>)";
        xml += "</cols>";
    }
    return xml;
}

const char kSheetTail[] =
    R"(</sheetData><printOptions gridLines="1"/><pageMargins left="0.6" right="0.6" )"
    R"(top="0.6" bottom="0.6" header="0.3" footer="0.3"/><pageSetup paperSize="9" )"
    R"(orientation="landscape" fitToWidth="1" fitToHeight="0"/></worksheet>)";

// `bytes` as stored deflate blocks, none of them final.
QByteArray StoredBlocks(const QByteArray& bytes) {
    QByteArray out;
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(kStoredBlock)) {
        const quint16 n = quint16(std::min<qsizetype>(bytes.size() - at, kStoredBlock));
        const quint16 complement = quint16(~n);
        out += char(0);  // not final, stored
        out += char(n & 0xFF);
        out += char(n >> 8);
        out += char(complement & 0xFF);
        out += char(complement >> 8);
        out += bytes.mid(at, n);
    }
    return out;
}

// Whether `text` holds at `i` what a spreadsheet reads as an escaped character: _xHHHH_.
bool EscapeAt(const char16_t* text, qsizetype n, qsizetype i) {
    if (i + 7 > n || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!std::isxdigit(text[k] < 0x80 ? int(text[k]) : 0)) return false;
    return true;
}

// Cell text as XML character data in UTF-8. Characters XML cannot carry are written as the
// spreadsheets' _xHHHH_ escapes, and text that looks like one has its '_' escaped so; a carriage
// return as a reference, which a parser keeps.
void AppendText(std::string& out, QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    auto escape = [&](char16_t u) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "_x%04X_", unsigned(u));
        out += hex;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (u < 0x80) {
            if (u >= 0x20 && u != '<' && u != '>' && u != '&' && u != '_') {
                out += char(u);
            } else if (u == '_') {
                if (EscapeAt(p, n, i))
                    escape(u);
                else
                    out += '_';
            } else if (u == '<') {
                out += "&lt;";
            } else if (u == '>') {
                out += "&gt;";
            } else if (u == '&') {
                out += "&amp;";
            } else if (u == '\t' || u == '\n') {
                out += char(u);
            } else if (u == '\r') {
                out += "&#13;";
            } else {
                escape(u);
            }
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t c = QChar::surrogateToUcs4(u, p[++i]);
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u) || u == 0xFFFE || u == 0xFFFF) {
            escape(QChar::isSurrogate(u) ? 0xFFFD : u);
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
}

void Put16(QByteArray& b, quint32 v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void Put32(QByteArray& b, quint32 v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

class TDBGridEhExportAsXLSX final : public TDBGridEhExport {
  protected:
    void Begin(const std::vector<int>& widths, qint64 rows) override;
    void Row(TExportRowKind kind, const std::vector<TExportCell>& cells) override;
    void End() override;

  private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint64 packed = 0, size = 0, offset = 0;
    };
    quint64 Position() { return quint64(Out().pos()); }
    void Check(quint64 n) const {
        if (n >= kZipLimit) RaiseWriteError(QStringLiteral("文件超过 4 GB，请分批导出"));
    }
    QByteArray LocalHeader(const Entry& e) const;
    void AddPart(const char* name, const QByteArray& data);
    void StartSheet();
    void FinishSheet();
    void WriteRow(const std::vector<TExportCell>& cells);

    quint16 time_ = 0, date_ = 0;  // MS-DOS form
    std::vector<Entry> entries_;
    std::vector<double> widths_, needed_;  // in characters
    std::vector<std::string> cellStart_;   // <c r="B, per column
    std::vector<TExportCell> titles_;
    std::unique_ptr<TParallelDeflate> deflate_;
    qsizetype headRoom_ = 0;  // the sheet's head, stored at headAt_
    quint64 headAt_ = 0;
    qint64 row_ = 0;
    int sheets_ = 0;
};

QByteArray TDBGridEhExportAsXLSX::LocalHeader(const Entry& e) const {
    QByteArray h;
    Put32(h, 0x04034B50);
    Put16(h, 20);  // version needed: deflate
    Put16(h, 0);   // flags
    Put16(h, 8);   // deflate
    Put16(h, time_);
    Put16(h, date_);
    Put32(h, e.crc);
    Put32(h, quint32(e.packed));
    Put32(h, quint32(e.size));
    Put16(h, quint32(e.name.size()));
    Put16(h, 0);
    return h + e.name;
}

void TDBGridEhExportAsXLSX::AddPart(const char* name, const QByteArray& data) {
    QByteArray packed;
    if (!Deflate(data.toStdString(), true, &packed))
        RaiseWriteError(QStringLiteral("内存不足，无法压缩"));
    Entry e{name, Crc(data.constData(), std::size_t(data.size())), quint64(packed.size()),
            quint64(data.size()), Position()};
    Write(LocalHeader(e));
    Write(packed);
    entries_.push_back(e);
}

void TDBGridEhExportAsXLSX::Begin(const std::vector<int>& widths, qint64) {
    if (widths.size() > kSheetColumns)
        throw Exception(QStringLiteral("工作表最多容纳 %1 列").arg(kSheetColumns));
    QString why;
    if (!dynlib::LibZ().Open(&why)) RaiseWriteError(why);
    const QDateTime now = QDateTime::currentDateTime();
    time_ = quint16(now.time().hour() << 11 | now.time().minute() << 5 | now.time().second() / 2);
    date_ = quint16(std::max(now.date().year() - 1980, 0) << 9 | now.date().month() << 5 |
                    now.date().day());
    widths_.clear();
    cellStart_.clear();
    for (std::size_t c = 0; c < widths.size(); ++c) {
        widths_.push_back(std::clamp((widths[c] - 5) / 7.0, 1.0, 255.0));
        cellStart_.push_back("<c r=\"" + ColumnName(c).toStdString());
    }
    // A workbook by its first entries, for the programs that tell a file's type by those: the
    // third is the one they look at after a first of this name.
    AddPart("_rels/.rels", RootRels());
    AddPart("docProps/core.xml", CoreProperties());
    AddPart("xl/styles.xml", Styles());
}

void TDBGridEhExportAsXLSX::Row(TExportRowKind kind, const std::vector<TExportCell>& cells) {
    if (kind == TExportRowKind::Title) {
        titles_ = cells;
        StartSheet();
        return;
    }
    // A full sheet continues on the next one, which repeats the title row.
    if (row_ == kSheetRows) {
        FinishSheet();
        StartSheet();
    }
    WriteRow(cells);
}

void TDBGridEhExportAsXLSX::End() {
    // Writing the directory after the last row: exports run aside.
    FinishSheet();
    AddPart("xl/workbook.xml", Workbook(sheets_));
    AddPart("xl/_rels/workbook.xml.rels", WorkbookRels(sheets_));
    AddPart("[Content_Types].xml", ContentTypes(sheets_));
    const quint64 directory = Position();
    QByteArray central;
    for (const Entry& e : entries_) {
        Put32(central, 0x02014B50);
        Put16(central, 20);  // made by: MS-DOS attributes, version 2.0
        central += LocalHeader(e).mid(4, 26);
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, 0);  // external attributes
        Put32(central, quint32(e.offset));
        central += e.name;
    }
    Check(directory + quint64(central.size()));
    QByteArray last;
    Put32(last, 0x06054B50);
    Put16(last, 0);  // this disk
    Put16(last, 0);  // the directory's disk
    Put16(last, quint32(entries_.size()));
    Put16(last, quint32(entries_.size()));
    Put32(last, quint32(central.size()));
    Put32(last, quint32(directory));
    Put16(last, 0);  // comment
    Write(central + last);
}

void TDBGridEhExportAsXLSX::StartSheet() {
    ++sheets_;
    row_ = 0;
    needed_.assign(widths_.size(), 0);
    Entry e{"xl/worksheets/sheet" + QByteArray::number(sheets_) + ".xml"};
    e.offset = Position();
    Check(e.offset);
    entries_.push_back(e);
    Write(LocalHeader(e));  // its checksum and sizes once the sheet is done
    // Room for the head at its longest: every column at the greatest width, a full sheet.
    headAt_ = Position();
    const QByteArray longest = SheetHead(std::vector<double>(widths_.size(), 255.0), kSheetRows);
    headRoom_ = longest.size();
    Write(StoredBlocks(longest));
    deflate_ = std::make_unique<TParallelDeflate>([this](const QByteArray& b) { Write(b); });
    deflate_->Buffer() += "<sheetData>";
    WriteRow(titles_);
}

void TDBGridEhExportAsXLSX::FinishSheet() {
    deflate_->Buffer() += kSheetTail;
    deflate_->Finish();
    // Columns of codes as wide as their longest code.
    std::vector<double> widths = widths_;
    for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], needed_[c]);
    QByteArray head = SheetHead(widths, row_);
    head += QByteArray(headRoom_ - head.size(), ' ');  // blanks between elements
    const QByteArray blocks = StoredBlocks(head);
    Entry& e = entries_.back();
    e.size = quint64(head.size()) + deflate_->In();
    e.packed = quint64(blocks.size()) + deflate_->Out();
    e.crc = CrcCombine(Crc(head.constData(), std::size_t(head.size())), deflate_->Crc(),
                       deflate_->In());
    deflate_.reset();
    Check(e.size);
    const quint64 end = Position();
    Check(end);
    auto writeAt = [&](quint64 at, const QByteArray& bytes) {
        if (!Out().seek(qint64(at))) RaiseWriteError(Out().errorString());
        Write(bytes);
    };
    writeAt(headAt_, blocks);
    writeAt(e.offset, LocalHeader(e));
    if (!Out().seek(qint64(end))) RaiseWriteError(Out().errorString());
}

void TDBGridEhExportAsXLSX::WriteRow(const std::vector<TExportCell>& cells) {
    std::string& xml = deflate_->Buffer();
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, row_ + 1).ptr;
    const std::string_view r(number, std::size_t(end - number));
    xml += R"(<row r=")";
    xml += r;
    xml += R"(">)";
    for (std::size_t c = 0; c < cells.size() && c < cellStart_.size(); ++c) {
        const TExportCell& cell = cells[c];
        if (cell.numeric && std::isfinite(cell.number)) {
            xml += cellStart_[c];
            xml += r;
            xml += R"(" s="2"><v>)";
            char v[32];
            xml.append(v, std::size_t(std::to_chars(v, v + sizeof v, cell.number).ptr - v));
            xml += "</v></c>";
            continue;
        }
        if (cell.text.isEmpty()) continue;  // an empty value is no cell
        QStringView text = QStringView(cell.text).left(kCellChars);
        if (text.size() < cell.text.size() && text.back().isHighSurrogate()) text.chop(1);
        xml += cellStart_[c];
        xml += r;
        const bool blankEdge = text.front().isSpace() || text.back().isSpace();
        xml += blankEdge ? R"(" s="1" t="inlineStr"><is><t xml:space="preserve">)"
                         : R"(" s="1" t="inlineStr"><is><t>)";
        AppendText(xml, text);
        xml += "</t></is></c>";
        if (IsCodeText(cell.text)) needed_[c] = std::max(needed_[c], double(text.size() + 2));
    }
    xml += "</row>";
    ++row_;
    Check(deflate_->In());
    deflate_->Slice();
}

}  // namespace

std::unique_ptr<TDBGridEhExport> NewXlsxExport() {
    return std::make_unique<TDBGridEhExportAsXLSX>();
}
