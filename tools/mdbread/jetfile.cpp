/*
 * Reads Access database files through libmdb and copies their tables into a new SQLite file. The
 * header is decoded first, without libmdb, to refuse foreign, short or password-protected files.
 * The system table then gives the user tables, whose definitions are checked before libmdb walks
 * their pages, and each row is turned into a list of QVariants handed to a callback. The copy
 * checks every required table and column, makes the target database, and inserts the rows in one
 * transaction. Damage found on the way is thrown as a Refusal, and a copy that fails while
 * inserting removes its target.
 */
#include "jetfile.h"

// mdbtools.h needs glib's declarations before its own when compiled as C++.
#include <glib.h>
#include <mdbtools.h>
#include <sqlite3.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "data/makedb.h"
#include "data/schema.h"
#include "platform/codepage/numbered.h"

namespace mdbread {

namespace {

// Keeps the low 13 bits of a row's start, its position in the page; the bits above are flags of
// the row.
const int kOffsetMask = 0x1fff;

// Built byte by byte, so it needs no alignment and gives the same on any host: 78 56 34 12 becomes
// 0x12345678.
quint32 Le32(const unsigned char* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// The header page from offset 0x18 on is RC4-encrypted with a fixed key.
void Rc4(const unsigned char* key, int keyLen, unsigned char* data, int len) {
    // The key schedule: `s` starts as 0 to 255 and is shuffled by the key, which repeats when
    // shorter than 256 bytes.
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLen]) & 255;
        std::swap(s[i], s[j]);
    }
    // The key stream is XORed over the data in place, so the same call encrypts and decrypts.
    for (int n = 0, i = 0, j = 0; n < len; ++n) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 255];
    }
}

[[noreturn]] void Damaged(const QString& table) {
    throw Refusal(QStringLiteral("数据表 %1 的数据已损坏").arg(table));
}

QString JetDate(double v, const QString& table) {
    // Days since 1899-12-30; the fraction is the time of day, also for dates before the base.
    // Plain date and time arithmetic: a date-time in local time would consult the time zone.
    // Access keeps the years 100 to 9999; any other value is damage.
    if (!(v >= -657434.0 && v < 2958466.0)) Damaged(table);
    // Cut towards zero, with the fraction taken as positive: -1.25 is day -1 and 0.25 of a day,
    // which gives 1899-12-29 06:00:00.
    const double day = std::trunc(v);
    qint64 ms = qint64(std::llround(std::fabs(v - day) * 86400000.0));
    qint64 days = qint64(day);
    // Rounding to milliseconds can reach a full day, which QTime cannot hold: 1.9999999999 rounds
    // to 86400000 ms and becomes day 2 at 00:00:00.
    if (ms >= 86400000) {
        ms -= 86400000;
        ++days;
    }
    return QDate(1899, 12, 30).addDays(days).toString(Qt::ISODate) + QLatin1Char(' ') +
           QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

Header ReadHeader(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Refusal(QStringLiteral("无法打开数据文件"));
    QByteArray page = f.read(4096);
    const QByteArray sig = page.mid(4, 15);
    // The signature takes bytes 4 to 18, so it is compared only when 19 bytes were read; a shorter
    // file falls through to the length refusal below.
    if (page.size() >= 19 && sig != "Standard Jet DB" && sig != "Standard ACE DB")
        throw Refusal(QStringLiteral("文件不是 Access 数据库"));
    Header h;
    h.version = page.size() > 0x14 ? static_cast<unsigned char>(page[0x14]) : 0;
    // Version 0 is Jet 3 with pages of 2048 bytes; every later version uses 4096.
    h.pageSize = h.version == 0 ? 2048 : 4096;
    // Two pages are at least 4096 bytes, so the fixed offsets used below, none beyond 0x98, lie
    // inside the buffer.
    if (page.size() < 19 || f.size() < 2 * h.pageSize)
        throw Refusal(QStringLiteral("文件太短，不是完整的 Access 数据库"));
    auto* p = reinterpret_cast<unsigned char*>(page.data());
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};  // 0x6b39dac7, little-endian
    // Must come before the reads below: the code page, the password and the creation date all lie
    // in the encrypted range.
    Rc4(key, 4, p + 0x18, h.version == 0 ? 126 : 128);
    h.codePage = p[0x3c] | p[0x3d] << 8;
    // The database password sits at 0x42; Jet 4 masks it further with the creation date.
    const int pwLen = h.version == 0 ? 20 : 40;
    unsigned char mask[4] = {0, 0, 0, 0};
    if (h.version != 0) {
        double created;
        std::memcpy(&created, p + 0x72, 8);
        // Converting a double that does not fit into an int is undefined, so a value that is not
        // finite or too large gives a mask of zeros.
        const qint32 m = std::isfinite(created) && std::fabs(created) < 2e9 ? qint32(created) : 0;
        // The whole days of the date, low byte first: 36526.5 gives 36526, or 0x8eae, and the mask
        // ae 8e 00 00.
        for (int i = 0; i < 4; ++i) mask[i] = static_cast<unsigned char>(quint32(m) >> (8 * i));
    }
    // The password is only detected, not decoded: when there is none, every byte is zero once
    // unmasked. The four mask bytes repeat over the field.
    for (int i = 0; i < pwLen; ++i)
        if ((p[0x42 + i] ^ mask[i % 4]) != 0) h.password = true;
    return h;
}

QString DecodeJet4Text(const char* data, int size) {
    const auto* u = reinterpret_cast<const unsigned char*>(data);
    QString out;
    out.reserve(size);
    // FF FE marks compressed text: one byte per character until a zero byte switches to two bytes,
    // and the next zero switches back. FF FE 41 00 2D 4E 00 42 reads as A, U+4E2D, B.
    if (size >= 2 && u[0] == 0xff && u[1] == 0xfe) {
        bool oneByte = true;
        for (int i = 2; i < size;) {
            if (u[i] == 0) {
                oneByte = !oneByte;
                ++i;
            } else if (oneByte) {
                out += QChar(u[i++]);
            } else if (i + 1 < size) {
                out += QChar(char16_t(u[i] | u[i + 1] << 8));
                i += 2;
            } else {
                // A single byte left over in two-byte mode is half a character and is dropped.
                break;
            }
        }
        return out;
    }
    // Without the mark the text is plain UTF-16, low byte first; an odd last byte is ignored.
    for (int i = 0; i + 1 < size; i += 2) out += QChar(char16_t(u[i] | u[i + 1] << 8));
    return out;
}

// libmdb walks a table's usage map without checking it: a map that is missing, shorter than its
// kind needs, or pointing at pages beyond the file makes it crash.
bool UsableMap(const MdbTableDef* t, qint64 pages) {
    const unsigned char* map = t->usage_map;
    if (!map || t->map_sz < 1) return false;
    switch (map[0]) {
        case 0:  // a start page and a bitmap of the pages after it
            // One byte for the kind and four for the start page; the bitmap after them may be
            // empty.
            return t->map_sz >= 5;
        case 1:  // the numbers of the pages that hold the bitmaps
            for (std::size_t at = 1; at + 4 <= t->map_sz; at += 4) {
                // Zero is an unused slot, not a page, so it passes; any other number must lie
                // inside the file.
                const quint32 page = Le32(map + at);
                if (page != 0 && qint64(page) >= pages) return false;
            }
            return true;
        default:
            return false;
    }
}

// Holds the libmdb handle with everything read through it. `catalog` owns the entries, `entries`
// points into it, and `tables` caches the definitions opened so far, which the destructor frees.
struct JetFile::Impl {
    MdbHandle* mdb = nullptr;
    // Whole pages in the file, the limit for every page number checked here; set before the first
    // table is read.
    qint64 pages = 0;
    // Held by pointer so that an entry keeps its address when the vector grows; `entries` and
    // libmdb's definitions refer to it.
    std::vector<std::unique_ptr<MdbCatalogEntry>> catalog;  // ours, not libmdb's
    std::map<QString, MdbCatalogEntry*> entries;            // user tables by lower-case name
    std::map<QString, MdbTableDef*> tables;
    // Set by the constructor for version 0 files only; later versions store Unicode.
    codepage::NumberedDecoder jet3;

    ~Impl() {
        // The definitions go before the handle they were read through is closed; the catalog
        // entries, being members, go after both.
        for (auto& [name, t] : tables) mdb_free_tabledef(t);
        if (mdb) mdb_close(mdb);
    }

    MdbCatalogEntry* NewEntry(const QByteArray& name, int type, unsigned long page, int flags) {
        // make_unique zeroes the structure, so the fields not set below are zero or null.
        auto e = std::make_unique<MdbCatalogEntry>();
        e->mdb = mdb;
        // Cuts a name too long for libmdb's fixed buffer and always ends it with a zero.
        qstrncpy(e->object_name, name.constData(), sizeof e->object_name);
        e->object_type = type;
        e->table_pg = page;
        e->flags = flags;
        catalog.push_back(std::move(e));
        return catalog.back().get();
    }

    // The definition of the table at `e`, with its columns; refuses one libmdb cannot read safely.
    MdbTableDef* Read(MdbCatalogEntry* e, const QString& name) {
        // Page 0 is the file header and can hold no table.
        if (e->table_pg == 0 || qint64(e->table_pg) >= pages) Damaged(name);
        MdbTableDef* t = mdb_read_table(e);
        if (!t) Damaged(name);
        // The map is tested first, before anything can walk the table's pages. The column count
        // bounds the arrays and indexes in ReadRows. The definition is not yet in `tables`, so it
        // is freed here before the refusal.
        if (!UsableMap(t, pages) || !mdb_read_columns(t) || t->num_cols == 0 ||
            t->num_cols > MDB_MAX_COLS) {
            mdb_free_tabledef(t);
            Damaged(name);
        }
        return t;
    }

    MdbTableDef* Open(const QString& name) {
        // Names match without regard to case, here and in `entries`. A definition is read once and
        // then shared, so its row position carries over between reads until ReadRows rewinds it.
        const QString key = name.toLower();
        if (auto it = tables.find(key); it != tables.end()) return it->second;
        auto e = entries.find(key);
        if (e == entries.end()) throw Refusal(QStringLiteral("数据文件中缺少数据表 %1").arg(name));
        MdbTableDef* t = Read(e->second, name);
        tables[key] = t;
        return t;
    }

    // The user tables, from the system table at page 2. libmdb's own catalog reading also parses
    // every object's property blocks, and loops for ever on a damaged one; the tables need only
    // the name, type, flags and page of each object.
    void ReadCatalog() {
        const QString sysName = QStringLiteral("MSysObjects");
        MdbTableDef* sys = Read(NewEntry("MSysObjects", MDB_TABLE, 2, 0), sysName);
        // The system table is never put in `tables`, so it is freed here, also when a refusal is
        // thrown while its rows are read.
        const std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> owned(sys, mdb_free_tabledef);
        // Finds a column's position by name, ignoring case; a system table without it counts as
        // damaged.
        auto column = [&](const char* wanted) {
            for (guint i = 0; i < sys->num_cols; ++i)
                if (qstricmp(static_cast<MdbColumn*>(g_ptr_array_index(sys->columns, i))->name,
                             wanted) == 0)
                    return int(i);
            Damaged(sysName);
        };
        const int id = column("Id"), name = column("Name"), type = column("Type"),
                  flags = column("Flags");
        ReadRows(sys, sysName, [&](const Row& row) {
            // Only the low seven bits hold the kind of object.
            const qlonglong objectType = row[std::size_t(type)].toLongLong() & 0x7f;
            if (objectType != MDB_TABLE) return;
            // The low 24 bits of Id are the page where the table's definition starts; the page is
            // checked against the file only when the table is opened.
            MdbCatalogEntry* e =
                NewEntry(row[std::size_t(name)].toString().toUtf8(), MDB_TABLE,
                         (unsigned long)(row[std::size_t(id)].toLongLong()) & 0x00ffffffUL,
                         int(row[std::size_t(flags)].toLongLong()));
            // System tables are left out. The key comes from the name as stored in the entry, and
            // of two names equal but for case the later one stays.
            if (mdb_is_user_table(e)) entries[QString::fromUtf8(e->object_name).toLower()] = e;
        });
    }

    // Calls `row` for every row of `t` and gives how many were read. Only the columns of `wanted`
    // are read when it is not empty.
    long ReadRows(MdbTableDef* t, const QString& table, const std::function<void(const Row&)>& row,
                  const std::vector<int>& wanted = {});

    QString Text(const char* p, int n) {
        // Jet 3 stores text in the code page named by the header, later versions in the form
        // DecodeJet4Text reads.
        if (IS_JET3(mdb)) return jet3.Decode(QByteArrayView(p, n));
        return DecodeJet4Text(p, n);
    }

    // Memo and OLE values: inline, on one other page, or a chain of pages.
    QByteArray LongValue(const unsigned char* field, int size, const QString& table) {
        // Every long value starts with a fixed header, even when its data is elsewhere; a shorter
        // field cannot be one.
        if (size < MDB_MEMO_OVERHEAD) Damaged(table);
        const quint32 head = Le32(field);
        // The low 30 bits are the length, the top two tell where the data is: 0x80000000 inline,
        // 0x40000000 in one row of another page, neither a chain of rows.
        const int len = int(head & 0x3fffffff);
        if (head & 0x80000000u)
            return QByteArray(reinterpret_cast<const char*>(field) + MDB_MEMO_OVERHEAD,
                              std::min(len, size - MDB_MEMO_OVERHEAD));
        // Page and row in one number: the low byte is the row, the rest the page.
        int pgRow = int(Le32(field + 4));
        QByteArray out;
        const bool single = head & 0x40000000u;
        // A length of zero never enters the loop and gives an empty value, whatever the pointer
        // holds.
        while (out.size() < len) {
            void* buf = nullptr;
            int off = 0;
            size_t rowLen = 0;
            // A zero pointer ends the chain; reaching it with bytes still owed means that part of
            // the value is lost.
            if (pgRow == 0 || mdb_find_pg_row(mdb, pgRow, &buf, &off, &rowLen) != 0) Damaged(table);
            const auto* row = static_cast<const unsigned char*>(buf) + off;
            // The row must end inside its page before any byte of it is copied.
            if (off + rowLen > size_t(mdb->fmt->pg_size)) Damaged(table);
            if (single) {
                out.append(reinterpret_cast<const char*>(row),
                           qsizetype(std::min(rowLen, size_t(len))));
                break;
            }
            if (rowLen < 4) Damaged(table);
            // In a chain each row starts with the pointer to the next one, and the data follows: a
            // row of 104 bytes brings 100.
            pgRow = int(Le32(row));
            out.append(reinterpret_cast<const char*>(row) + 4, qsizetype(rowLen - 4));
        }
        // Catches a single row shorter than the declared length. A chain may bring more than was
        // declared, and the surplus is cut below.
        if (out.size() < len) Damaged(table);
        out.truncate(len);
        return out;
    }

    // Turns one field of the current page into a null, a qlonglong, a double, a text or bytes, the
    // types that Target::Insert tells apart.
    QVariant Value(MdbColumn* col, const MdbField& f, const QString& table) {
        if (col->col_type == MDB_BOOL)
            return qlonglong(f.is_null ? 0 : 1);  // kept in the null mask
        if (f.is_null) return QVariant();
        // Position and size come from the file, so they are checked against the page before a
        // pointer is formed from them.
        if (f.start < 0 || f.siz < 0 || f.start + f.siz > mdb->fmt->pg_size) Damaged(table);
        const unsigned char* p = mdb->pg_buf + f.start;
        const char* c = reinterpret_cast<const char*>(p);
        // Each fixed-size type asks for its full width first, so a short field is refused instead
        // of reading into its neighbour.
        auto need = [&](int n) {
            if (f.siz < n) Damaged(table);
        };
        switch (col->col_type) {
            case MDB_TEXT:
                return Text(c, f.siz);
            case MDB_MEMO: {
                const QByteArray raw = LongValue(p, f.siz, table);
                return Text(raw.constData(), int(raw.size()));
            }
            case MDB_OLE:
                return LongValue(p, f.siz, table);
            case MDB_BYTE:
                need(1);
                return qlonglong(p[0]);
            case MDB_INT:
                need(2);
                // The cast to 16 bits restores the sign: FE FF is -2, not 65534.
                return qlonglong(qint16(p[0] | p[1] << 8));
            case MDB_LONGINT:
            case MDB_COMPLEX:
                need(4);
                return qlonglong(qint32(Le32(p)));
            case MDB_MONEY: {
                need(8);
                // A 64-bit whole number of ten-thousandths: 12345 stands for 1.2345.
                const qint64 v = qint64(Le32(p)) | qint64(Le32(p + 4)) << 32;
                return double(v) / 10000.0;
            }
            case MDB_FLOAT: {
                need(4);
                float v;
                std::memcpy(&v, p, 4);
                return double(v);
            }
            case MDB_DOUBLE:
            case MDB_DATETIME: {
                need(8);
                double v;
                std::memcpy(&v, p, 8);
                // Dates leave as text in ISO form, so they are stored as text in the target.
                if (col->col_type == MDB_DATETIME) return JetDate(v, table);
                return v;
            }
            case MDB_NUMERIC: {
                need(17);
                // libmdb hands back a string it allocated, which must be released with g_free
                // after it is copied.
                char* s = mdb_numeric_to_string(mdb, f.start, col->col_scale, col->col_prec);
                const QString text = QString::fromUtf8(s);
                g_free(s);
                bool ok = false;
                const double v = text.toDouble(&ok);
                // Text that does not parse as a number is kept as it is rather than lost.
                return ok ? QVariant(v) : QVariant(text);
            }
            case MDB_REPID: {
                need(16);
                char* s = mdb_uuid_to_string(mdb->pg_buf, f.start);
                const QString text = QString::fromUtf8(s);
                g_free(s);
                return text;
            }
            default:
                return QByteArray(c, f.siz);
        }
    }
};

// The header is read in the initializer list, so a file it refuses never reaches libmdb.
JetFile::JetFile(const QString& path) : header_(ReadHeader(path)), d_(std::make_unique<Impl>()) {
    // Jet itself refuses such a file when opened with the empty password; libmdb would read it.
    if (header_.password) throw Refusal(QStringLiteral("数据库设有密码，不能打开"));
    if (header_.version == 0) {
        d_->jet3 = codepage::NumberedDecoder(header_.codePage);
        if (!d_->jet3.IsValid())
            throw Refusal(QStringLiteral("不支持数据文件的代码页 %1").arg(header_.codePage));
    }
    // Integer division leaves out a partial last page: 10000 bytes at 4096 a page count as 2.
    // ReadCatalog needs this number, so it is set first.
    d_->pages = QFileInfo(path).size() / header_.pageSize;
    d_->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!d_->mdb) throw Refusal(QStringLiteral("无法打开数据文件"));
    try {
        d_->ReadCatalog();
    } catch (const Refusal&) {
        // Whatever was wrong with the system table, the user gets one message; the handle is
        // closed as `d_` is destroyed.
        throw Refusal(QStringLiteral("数据文件已损坏，读不出表目录"));
    }
}

// Defined here, where Impl is complete, because unique_ptr must know the type to delete it.
JetFile::~JetFile() = default;

QStringList JetFile::Tables() const {
    QStringList names;
    // Sorted by the lower-case key, but spelled as in the file.
    for (const auto& [key, e] : d_->entries) names << QString::fromUtf8(e->object_name);
    return names;
}

// Looks only at the catalog: a table found here can still be refused as damaged when its
// definition is read.
bool JetFile::HasTable(const QString& name) const { return d_->entries.count(name.toLower()) > 0; }

QStringList JetFile::Columns(const QString& table) {
    // The names come in the order of the definition, the same positions that ReadRows uses for the
    // values of a row.
    MdbTableDef* t = d_->Open(table);
    QStringList names;
    for (guint i = 0; i < t->num_cols; ++i)
        names << QString::fromUtf8(static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i))->name);
    return names;
}

long JetFile::ReadTable(const QString& table, const std::function<void(const Row&)>& row) {
    MdbTableDef* t = d_->Open(table);
    const long count = d_->ReadRows(t, table, row);
    // The comparison comes after the last row, so the callback has already had every row read when
    // this refuses; a caller must be able to undo what it did with them.
    if (count != long(t->num_rows))
        throw Refusal(QStringLiteral("数据表 %1 应有 %2 条记录，只读出 %3 条：文件不完整或已损坏")
                          .arg(table)
                          .arg(t->num_rows)
                          .arg(count));
    return count;
}

long JetFile::Impl::ReadRows(MdbTableDef* t, const QString& table,
                             const std::function<void(const Row&)>& row,
                             const std::vector<int>& wanted) {
    std::vector<MdbField> fields(t->num_cols);
    // One Row serves the whole table and is overwritten each time, so a callback must copy what it
    // wants to keep.
    Row values(t->num_cols);
    long count = 0;
    // The definition may have been read through before; without this a second pass would start
    // where the first ended.
    mdb_rewind_table(t);
    while (mdb_fetch_row(t)) {
        // The row just read stays on the page: crack it again for the null flags and raw bytes.
        int start = 0;
        size_t size = 0;
        // The fetch has already moved cur_row on to the next row, hence the minus one.
        if (mdb_find_row(mdb, int(t->cur_row) - 1, &start, &size) != 0) Damaged(table);
        if (mdb_crack_row(t, start & kOffsetMask, size, fields.data()) < 0) Damaged(table);
        for (guint i = 0; i < t->num_cols; ++i) {
            const MdbField& f = fields[i];
            // The column number indexes both the column list and `values`, so it is checked before
            // either is touched.
            if (f.colnum < 0 || guint(f.colnum) >= t->num_cols) Damaged(table);
            if (!wanted.empty() &&
                std::find(wanted.begin(), wanted.end(), f.colnum) == wanted.end())
                continue;
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, f.colnum));
            values[f.colnum] = Value(col, f, table);
        }
        row(values);
        ++count;
    }
    return count;
}

namespace {

QString Quoted(const QString& name) {
    // Doubles the quotes inside a name so that it stays one identifier: a"b becomes "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// The SQLite side of the copy: one connection and one prepared statement at a time. Prepare must
// come before Insert, and every SQLite error leaves as a Refusal.
class Target {
  public:
    explicit Target(const QString& path) {
        // Without the create flag SQLite opens only a file that exists, so the database has to be
        // made beforehand.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK)
            Fail();
    }
    ~Target() {
        // The statement goes before its connection; finalizing a null one does nothing. Closing
        // with a transaction still open rolls it back.
        sqlite3_finalize(stmt_);
        sqlite3_close_v2(db_);
    }
    void Exec(const QString& sql) {
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail();
    }
    void Prepare(const QString& sql) {
        // Drops the statement of the table before and clears the pointer, so a failure below
        // leaves nothing to be finalized twice.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &stmt_, nullptr) != SQLITE_OK)
            Fail();
    }
    void Insert(const Row& row) {
        // SQLite counts parameters from 1, hence i + 1. The row must have as many values as the
        // statement has marks.
        for (int i = 0; i < int(row.size()); ++i) {
            const QVariant& v = row[std::size_t(i)];
            int rc = SQLITE_OK;
            switch (v.typeId()) {
                case QMetaType::UnknownType:
                    rc = sqlite3_bind_null(stmt_, i + 1);
                    break;
                case QMetaType::LongLong:
                    rc = sqlite3_bind_int64(stmt_, i + 1, v.toLongLong());
                    break;
                case QMetaType::Double:
                    rc = sqlite3_bind_double(stmt_, i + 1, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray b = v.toByteArray();
                    // SQLITE_TRANSIENT makes SQLite take its own copy, since `b` is gone before
                    // the statement runs.
                    rc = sqlite3_bind_blob64(stmt_, i + 1, b.constData(), sqlite3_uint64(b.size()),
                                             SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const QByteArray b = v.toString().toUtf8();
                    rc = sqlite3_bind_text64(stmt_, i + 1, b.constData(), sqlite3_uint64(b.size()),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
                }
            }
            if (rc != SQLITE_OK) Fail();
        }
        if (sqlite3_step(stmt_) != SQLITE_DONE) Fail();
        // Makes the statement ready for the next row, whose values overwrite all the bindings.
        sqlite3_reset(stmt_);
    }
    [[noreturn]] void Fail() {
        throw Refusal(
            QStringLiteral("无法复制数据：%1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

long CopyToSqlite(const QString& source, const QString& target) {
    JetFile jet(source);
    // Everything is checked before anything is written. Columns of the source beyond ours come
    // along: the view selects every column.
    mkdb::Options made;
    for (const Schema::SourceTable& req : Schema::SourceTables()) {
        const QString name = QString::fromLatin1(req.name);
        if (!jet.HasTable(name)) throw Refusal(QStringLiteral("数据文件中缺少数据表 %1").arg(name));
        // Reading the columns also checks the table's definition, so a damaged one is refused
        // before the target exists.
        const QStringList columns = jet.Columns(name);
        for (const QString& c : req.columns)
            if (!columns.contains(c, Qt::CaseInsensitive))
                throw Refusal(QStringLiteral("数据表 %1 中缺少字段 %2").arg(name, c));
        // Kept for two uses: the target is made with these columns, and the loop below inserts by
        // the same list.
        made.moreColumns.emplace_back(name, columns);
    }
    try {
        mkdb::MakeDatabase(target, made);
    } catch (const std::runtime_error& e) {
        throw Refusal(QString::fromStdString(e.what()));
    }
    long rows = 0;
    try {
        Target db(target);
        // One transaction for all tables, so the rows are not committed one by one.
        db.Exec(QStringLiteral("BEGIN"));
        db.Exec(QStringLiteral("DELETE FROM Code_StateList"));  // the source brings its own lists
        for (const auto& [name, columns] : made.moreColumns) {
            QStringList quoted, marks;
            for (const QString& c : columns) {
                quoted << Quoted(c);
                marks << QStringLiteral("?");
            }
            // Marks and names follow the order of Columns, which is that of the row's values:
            // columns A and B of T give INSERT INTO "T"("A","B") VALUES(?,?). All three texts go
            // into one arg call, so a % in a name is not taken for a placeholder.
            db.Prepare(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                           .arg(Quoted(name), quoted.join(QLatin1Char(',')),
                                marks.join(QLatin1Char(','))));
            // Rows are inserted as they are read; a count that does not match throws before
            // COMMIT.
            rows += jet.ReadTable(name, [&db](const Row& row) { db.Insert(row); });
        }
        db.Exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // `db` is already destroyed here, so the file is closed when it is removed and no
        // half-filled target stays behind.
        QFile::remove(target);
        throw;
    }
    return rows;
}

}  // namespace mdbread
