// The Access file reader and the import source: values copied from real Jet files, refusals of
// damaged and protected files, and a reader that hangs stopped by the time limit.
#include <glib.h>
#include <mdbtools.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "data/statements.h"
#include "dataimport/Unt_DataImport.h"
#include "dataimport/importsource.h"
#include "jetfile.h"
#include "platform/ado/ado.h"
#include "platform/controls/application.h"
#include "platform/exception.h"
#include "testsupport.h"

namespace {

// APP_SOURCE_DIR must name the source root; when it is unset the path starts at "/tests" and the
// first Bytes call ends the run. An empty name gives the folder itself, which the listing of
// samples relies on.
QString Fixture(const QString& name) {
    return qEnvironmentVariable("APP_SOURCE_DIR") + QStringLiteral("/tests/mdbread/fixtures/") +
           name;
}

// Returns a value, so the QVERIFY macros, which return from a void function, can't be used here;
// an unreadable file ends the whole run through qFatal instead.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// Writes the low byte of a code unit first, then the high one: "中" (U+4E2D) becomes 2d 4e. A
// character outside the basic plane is two units and so four bytes.
QByteArray Utf16(const QString& s) {
    QByteArray b;
    for (QChar c : s) b.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    return b;
}

// The one place where `from` is written in `data`, written as `to` (same length).
QByteArray Patched(QByteArray data, const QString& from, const QString& to) {
    // The search is for the UTF-16 bytes, so `from` is found where the file stores it as
    // uncompressed text.
    const QByteArray a = Utf16(from), b = Utf16(to);
    const qsizetype at = data.indexOf(a);
    // The second search starts one byte after the first hit and must find nothing, or the patch
    // could land in the wrong place. Equal sizes keep the file's other bytes at their offsets, so
    // the renamed table or column is the one thing that differs.
    if (at < 0 || data.indexOf(a, at + 1) >= 0 || a.size() != b.size()) qFatal("bad patch");
    data.replace(at, b.size(), b);
    return data;
}

// The header page is RC4-encrypted: flipping a stored bit flips the decrypted one, so this sets
// a password character.
QByteArray WithPassword(QByteArray data) {
    // XOR works through the stream cipher: a byte that decrypts to 0 decrypts to 0 ^ 'p' = 'p'
    // afterwards, without the key being needed here.
    data[0x42] = char(data[0x42] ^ 'p');
    return data;
}

using Rows = QList<QJsonArray>;

// Reads one JSON object per line, holding a table name and one row as an array. Rows stay in the
// order of the lines, and copiesEveryTableWithItsValues compares them with a query ordered by ID,
// so the lines of a table must be in ID order too.
QMap<QString, Rows> Expected() {
    QMap<QString, Rows> tables;
    const QList<QByteArray> lines =
        Bytes(Fixture(QStringLiteral("fixture-import.expected.jsonl"))).split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // The first row of a table creates its list, so a table without rows in the expected file
        // does not appear in the map at all.
        tables[o[QStringLiteral("table")].toString()].append(o[QStringLiteral("row")].toArray());
    }
    return tables;
}

// A value read back equals the expected one: NULL only for null, text for text, same number.
bool Same(const QVariant& v, const QJsonValue& j) {
    // The null checks come first because toString and toLongLong would turn NULL into "" or 0 and
    // hide the difference from a real empty text or zero.
    if (j.isNull()) return v.isNull();
    if (v.isNull()) return false;
    if (j.isString()) return v.toString() == j.toString();
    // Numbers are compared as whole numbers. toInteger gives 0 for a JSON number with a fraction,
    // so the expected file can hold integers only.
    return v.toLongLong() == j.toInteger();
}

// Keeps NULL and empty text apart in failure messages, where both would otherwise print as
// nothing.
QString Show(const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); }

// Depends on initTestCase having pointed the temporary folder at tmp_; in a shared folder, other
// programs' files could match. Folders and hidden entries count as well, so a leftover directory
// is seen too.
QStringList ImportLeftovers() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("*import-*")}, QDir::AllEntries | QDir::Hidden);
}

// libmdb's own reading through bound columns: the text of each text, memo and date column, row
// by row.
QList<QStringList> LibmdbText(const QString& path, const QString& table, QList<int>* textColumns) {
    // A file that does not open or a table that is not found gives no rows; the caller then
    // notices through its comparison of row counts.
    QList<QStringList> rows;
    MdbHandle* mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb) return rows;
    // 65536 bytes for a value; the buffers below get one byte more, so there is room for the
    // closing NUL.
    const size_t bind = 1 << 16;
    mdb_set_bind_size(mdb, bind);
    // The same layout as our reader's dates have as text, so that both sides can be compared as
    // strings.
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    GPtrArray* catalog = mdb_read_catalog(mdb, MDB_TABLE);
    MdbTableDef* t = nullptr;
    // Stops at the first entry with the wanted name, since a non-null `t` ends the loop; a null
    // catalogue skips it.
    for (guint i = 0; catalog && i < catalog->len && !t; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (QString::fromUtf8(e->object_name) == table) t = mdb_read_table(e);
    }
    if (t && mdb_read_columns(t)) {
        // libmdb writes through the raw pointers bound below at each fetch, so these buffers must
        // outlive the fetch loop and must not be resized once bound.
        std::vector<std::vector<char>> buffers;
        buffers.reserve(t->num_cols);
        for (guint i = 0; i < t->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
            // Other types are left out, because the two readers need not write numbers and the
            // like with the same text.
            if (col->col_type != MDB_TEXT && col->col_type != MDB_MEMO &&
                col->col_type != MDB_DATETIME)
                continue;
            // Records the zero-based position in the table, so that entry k of a row returned here
            // belongs to column textColumns[k] of our reader's row.
            textColumns->append(int(i));
            buffers.emplace_back(bind + 1, '\0');
            // libmdb counts bound columns from 1, hence the + 1: column 0 of the list is bound as
            // 1.
            mdb_bind_column(t, int(i) + 1, buffers.back().data(), nullptr);
        }
        mdb_rewind_table(t);
        while (mdb_fetch_row(t)) {
            QStringList row;
            // The next fetch overwrites the buffers, so the text is copied out now. The conversion
            // stops at the first NUL, and a NULL value and an empty text both arrive as "".
            for (const auto& b : buffers) row << QString::fromUtf8(b.data());
            rows << row;
        }
    }
    // The table definition belongs to the open handle, so it is freed before the handle is closed.
    if (t) mdb_free_tabledef(t);
    mdb_close(mdb);
    return rows;
}

// What libmdb makes of text it cannot convert: "?" for each half of a character outside the
// basic plane, for an undecodable byte (our U+FFFD), and in Jet 3 for the five bytes that code
// page 1252 leaves unassigned (which Windows, and we, map to the C1 controls; iconv to nothing).
QString AsLibmdbSees(const QString& s, bool jet3) {
    QString out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
#ifdef Q_OS_WIN
        const bool unassigned1252 = false;  // libmdb's iconv there is Windows' own: C1 too
        (void)jet3;
#else
        const bool unassigned1252 =
            jet3 && (u == 0x81 || u == 0x8d || u == 0x8f || u == 0x90 || u == 0x9d);
#endif
        // The conditional binds more loosely than ||, so any one of the three conditions gives the
        // question mark.
        out += c.isSurrogate() || u == 0xfffd || unassigned1252 ? QChar(u'?') : c;
    }
    return out;
}

}  // namespace

// Runs `expr`, failing the test with the refusal's message instead of ending the run.
#define NO_REFUSAL(expr)                  \
    try {                                 \
        expr;                             \
    } catch (const Exception& e) {        \
        QFAIL(qPrintable(e.Message()));   \
    } catch (const mdbread::Refusal& e) { \
        QFAIL(qPrintable(e.Message()));   \
    }

// Qt Test runs the private slots that return void and take no arguments, in the order they are
// declared; a slot ending in _data supplies the rows for its namesake. LoopingFile returns a
// string and is therefore an ordinary helper, although it stands among the slots.
class TestMdbread : public QObject {
    Q_OBJECT

    QTemporaryDir work_;
    // Kept apart from work_, so that files the tests write themselves are not mistaken for
    // leftovers of an import.
    QTemporaryDir tmp_;  // the process's temporary folder, to see what the import leaves behind

    // Replaces a file of the same name. The QFile is closed when the function returns, so the data
    // is on its way to disk before a reader is given the path.
    QString Write(const QString& name, const QByteArray& data) {
        const QString path = work_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The refusal message of Prepare for `path`, or "" when it opened.
    static QString Refusal(const QString& path) {
        // The source is local, so its destructor has run by the time the caller looks for
        // leftovers. A file that opens gives "", which contains none of the expected reasons and
        // so fails the test.
        TImportSource source;
        try {
            source.Prepare(path);
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    // The copy of our fixture, opened read-only as the import dialog opens a source.
    static void OpenCopy(TImportSource& source, TADOConnection& conn) {
        // The connection opens the path Prepare returns, not the fixture. That copy goes away with
        // `source`, so callers declare the source before the connection and the connection is
        // destroyed first.
        conn.ConnectionString = TADOConnection::ConnectionStringFor(
            source.Prepare(Fixture(QStringLiteral("fixture-import-V2000.mdb"))), true);
        conn.Open();
    }

  private slots:
    // A copy of a file that makes libmdb loop for ever: a property block whose first record has
    // length 0.
    QString LoopingFile() {
        // The marker ends in a NUL, so its length is given explicitly; a plain literal would be
        // cut to three bytes.
        QByteArray data = Bytes(Fixture(QStringLiteral("DateTestDatabase.mdb")));
        const qsizetype at = data.indexOf(QByteArray("MR2\0", 4));
        if (at < 0) qFatal("no property block");
        // Zeroes the four bytes after the marker, the length of the first record. A reader that
        // steps forward by this length stays where it is. The file keeps its size.
        data.replace(at + 4, 4, QByteArray(4, '\0'));
        return Write(QStringLiteral("loops.mdb"), data);
    }

    // Qt Test calls this before the first test, so the redirected temporary folder is in place for
    // all imports and is inherited by the reader processes they start.
    void initTestCase() {
        QVERIFY(work_.isValid() && tmp_.isValid());
        // TMPDIR on Unix, TMP or TEMP on Windows.
        for (const char* name : {"TMPDIR", "TMP", "TEMP"})
            qputenv(name, QFile::encodeName(QDir::toNativeSeparators(tmp_.path())));
        // Proves that the redirection took effect; otherwise the leftover checks would look in the
        // wrong folder. The canonical path is compared because the folder may be reached through a
        // symbolic link.
        QCOMPARE(QDir::tempPath(), QDir(tmp_.path()).canonicalPath());
    }

    void copiesEveryTableWithItsValues() {
        TImportSource source;
        TADOConnection conn;
        // On a refusal the macro's QFAIL returns from the test, so the lines below run only with
        // an open connection.
        NO_REFUSAL(OpenCopy(source, conn));
        const QMap<QString, Rows> expected = Expected();
        // Guards the loop: with an empty or shortened expected file it would compare too little
        // and still pass.
        QCOMPARE(expected.size(), 4);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            TADOQuery q;
            q.SetConnection(&conn);
            q.SQL.Add(QStringLiteral("Select * From %1 Order by ID").arg(it.key()));
            q.Open();
            QCOMPARE(q.RecordCount(), int(it.value().size()));
            // The version the program keeps of each registration comes after the file's columns.
            const int added = q.FindField(QStringLiteral("RowVersion")) >= 0 ? 1 : 0;
            for (const QJsonArray& want : it.value()) {
                // The widths must agree exactly, apart from the added version column, so a column
                // too many fails as surely as one too few.
                QCOMPARE(q.FieldCount() - added, int(want.size()));
                for (int c = 0; c < want.size(); ++c) {
                    const QVariant got = q.Fields(c).AsVariant();
                    if (!Same(got, want[c]))
                        QFAIL(qPrintable(QStringLiteral("%1 row %2 column %3: %4, expected %5")
                                             .arg(it.key(), q.Fields(0).AsString(),
                                                  q.Fields(c).FieldName(), Show(got),
                                                  Show(want[c].toVariant()))));
                }
                q.Next();
            }
        }
    }

    // The enrolment view on the copy lists exactly the persons whose class, college and codes
    // resolve, with the names behind them.
    void enrolmentViewListsResolvablePersons() {
        // Builds the view's result by hand from the expected rows, as an inner join, and then
        // compares the program's own query with it.
        const QMap<QString, Rows> t = Expected();
        QMap<qint64, QJsonArray> colleges, classes;
        // Keyed by the code and the number of its list, since the same code may stand in several
        // lists. Column 0 is the code, column 2 the list, column 1 the name.
        QMap<QPair<QString, int>, QString> codes;
        for (const QJsonArray& r : t[QStringLiteral("Code_XiS")]) colleges[r[0].toInteger()] = r;
        for (const QJsonArray& r : t[QStringLiteral("Code_BanJInfo")])
            classes[r[0].toInteger()] = r;
        for (const QJsonArray& r : t[QStringLiteral("Code_StateList")])
            codes[{r[0].toString(), int(r[2].toInteger())}] = r[1].toString();
        QMap<QString, QVariantMap> want;  // by person ID
        for (const QJsonArray& p : t[QStringLiteral("Info_Students")]) {
            // An unknown class gives an empty array, which the next line treats as unresolved.
            // Column 2 of a class is its college.
            const QJsonArray cls = classes.value(p[2].toInteger());
            if (cls.isEmpty() || !colleges.contains(cls[2].toInteger())) continue;
            // The lists are 4 for the area, 1 for the sort and 2 for the status; a code found only
            // under another number does not count.
            const QPair<QString, int> area{p[3].toString(), 4}, sort{p[4].toString(), 1},
                status{p[5].toString(), 2};
            if (!codes.contains(area) || !codes.contains(sort) || !codes.contains(status)) continue;
            QVariantMap row;
            // The names must follow the column order of Info_Students in the expected file, as
            // value c of the person is stored under name c.
            const QStringList names = {"ID",     "SmallID", "ClassID", "AreaID",
                                       "SortID", "SFQK",    "Name",    "CID",
                                       "Tel",    "Address", "HosCode", "HosName"};
            for (int c = 0; c < names.size(); ++c) row[names[c]] = p[c].toVariant();
            row[QStringLiteral("ClassName")] = cls[1].toString();
            row[QStringLiteral("XiS_ID")] = cls[2].toInteger();
            row[QStringLiteral("Area_Name")] = codes[area];
            row[QStringLiteral("SortName")] = codes[sort];
            row[QStringLiteral("SFQK_Name")] = codes[status];
            row[QStringLiteral("XiS_Name")] = colleges[cls[2].toInteger()][1].toString();
            want[p[0].toString()] = row;
        }
        QCOMPARE(want.size(), 5);                           // two of the seven do not resolve
        QVERIFY(want.contains(QStringLiteral("0000004")));  // the name outside the basic plane

        TImportSource source;
        TADOConnection conn;
        NO_REFUSAL(OpenCopy(source, conn));
        TADOQuery q;
        q.SetConnection(&conn);
        q.SQL.Add(Sql::ImportSourceList());
        q.Open();
        // Equal counts, together with the lookup of each ID below, show that no expected person is
        // missing as long as the IDs do not repeat.
        QCOMPARE(q.RecordCount(), want.size());
        for (q.First(); !q.Eof(); q.Next()) {
            const QString id = q.FieldByName(QStringLiteral("ID")).AsString();
            QVERIFY2(want.contains(id), qPrintable(id));
            const QVariantMap& row = want[id];
            // Goes through the expected columns, so further columns in the view are not looked at.
            for (auto c = row.begin(); c != row.end(); ++c) {
                const QVariant got = q.FieldByName(c.key()).AsVariant();
                QVERIFY2(Same(got, QJsonValue::fromVariant(c.value())),
                         qPrintable(QStringLiteral("%1 %2: %3, expected %4")
                                        .arg(id, c.key(), Show(got), Show(c.value()))));
            }
        }
        // Checks the expectation itself: had the expected file lost these characters, the
        // comparison above could agree on the wrong text.
        QCOMPARE(want[QStringLiteral("0000004")][QStringLiteral("Name")].toString(),
                 QStringLiteral("\U00020000\U00021484"));
    }

    void copyIsRemovedWithTheNextSourceAndAtTheEnd() {
        const QString mdb = Fixture(QStringLiteral("fixture-import-V2000.mdb"));
        QString first, second;
        {
            // The inner block ends the life of the source, so that its destructor's removal of the
            // copy can be checked after it.
            TImportSource source;
            NO_REFUSAL(first = source.Prepare(mdb));
            QVERIFY(QFile::exists(first));
            // Preparing the same file again must make a new copy and drop the first; the two paths
            // have to differ for the next two checks to hold together.
            NO_REFUSAL(second = source.Prepare(mdb));
            QVERIFY(!QFile::exists(first));
            QVERIFY(QFile::exists(second));
            // A database of ours is used as it is and never removed.
            const QString own = work_.filePath(QStringLiteral("own.db"));
            // QFile::copy refuses to overwrite, so an earlier file must be gone first.
            QFile::remove(own);
            QVERIFY(QFile::copy(second, own));
            QString same;
            NO_REFUSAL(same = source.Prepare(own));
            QCOMPARE(same, own);
            // Switching to a database of ours still removes the copy made for the previous source.
            QVERIFY(!QFile::exists(second));
            source.Release();
            QVERIFY(QFile::exists(own));
            // Gives the source a copy again, since after Release the destructor would have nothing
            // to remove.
            NO_REFUSAL(second = source.Prepare(mdb));
        }
        QVERIFY(!QFile::exists(second));
        QCOMPARE(ImportLeftovers(), QStringList());
    }

    void refusals_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray ours = Bytes(Fixture(QStringLiteral("fixture-import-V2000.mdb")));
        const QByteArray jet3 = Bytes(Fixture(QStringLiteral("jackcess-test2V1997.mdb")));
        // The cuts below fall on multiples of this, so whole pages are missing rather than part of
        // one.
        const qsizetype page = 4096;
        QTest::newRow("password, Jet 4 sample")
            << Fixture(QStringLiteral("mdbreader-V2000_with-password.mdb")) << "设有密码";
        QTest::newRow("password, our tables") << Write("pw4.mdb", WithPassword(ours)) << "设有密码";
        QTest::newRow("password, Jet 3") << Write("pw3.mdb", WithPassword(jet3)) << "设有密码";
        QTest::newRow("empty file") << Write("empty.mdb", {}) << "不是可以导入的数据库";
        QTest::newRow("not a database")
            << Write("text.mdb", "Standard Jet DB, said the note\n") << "不是可以导入的数据库";
        QTest::newRow("signature only") << Write("head.mdb", ours.left(100)) << "文件太短";
        QTest::newRow("header page only") << Write("page.mdb", ours.left(page)) << "文件太短";
        // Only the final 4096 bytes are gone, so the file still opens and the damage shows up
        // while one table is read; the message must name that table.
        QTest::newRow("last page cut")
            << Write("cut1.mdb", ours.left(ours.size() - page)) << "Info_Students 的数据已损坏";
        QTest::newRow("cut in the middle") << Write("cut2.mdb", ours.left(20 * page)) << "已损坏";
        // Changes just the last letter, "t" to "x", so the lengths stay equal as Patched demands
        // and the rest of the file remains readable.
        QTest::newRow("missing table")
            << Write("notable.mdb", Patched(ours, "Code_StateList", "Code_StateLisx"))
            << "缺少数据表 Code_StateList";
        QTest::newRow("missing column")
            << Write("nocolumn.mdb", Patched(ours, "HosCode", "HosCodx"))
            << "Info_Students 中缺少字段 HosCode";
    }

    void refusals() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const QString message = Refusal(file);
        QVERIFY2(message.contains(reason), qPrintable(message));
        // A refusal must clean up as well: a copy begun before the damage was met may not stay
        // behind.
        QCOMPARE(ImportLeftovers(), QStringList());
    }

    // Files without our tables are refused for that reason, so the reader neither crashed nor
    // hung on them.
    void samplesWithoutOurTablesAreRefusedForThat_data() {
        QTest::addColumn<QString>("file");
        // Takes whatever samples are in the folder, so a new .mdb file there becomes a row of its
        // own. The fixtures with our tables and the password files are left out, as they end in
        // other ways.
        for (const QString& name : QDir(Fixture({})).entryList({QStringLiteral("*.mdb")}))
            if (!name.startsWith(QLatin1String("fixture-")) &&
                !name.contains(QLatin1String("password")))
                QTest::newRow(qPrintable(name)) << Fixture(name);
    }

    void samplesWithoutOurTablesAreRefusedForThat() {
        QFETCH(QString, file);
        const QString message = Refusal(file);
        QVERIFY2(message.contains(QStringLiteral("缺少数据表 Code_XiS")), qPrintable(message));
    }

    // Every table of the samples reads in full (rows as counted), and its text is libmdb's own
    // wherever libmdb gets it right.
    void samplesReadLikeLibmdb_data() { samplesWithoutOurTablesAreRefusedForThat_data(); }

    void samplesReadLikeLibmdb() {
        QFETCH(QString, file);
        // libmdb decodes Jet 3 text (and the names of tables and columns, for both readers) in the
        // code page it is told.
        // On Windows its iconv is Windows' own, which knows code page 936 by number only.
#ifdef Q_OS_WIN
        const char* chinese = "CP936";
#else
        const char* chinese = "GB18030";
#endif
        // Chosen anew for each sample, before either reader opens it, because the samples differ
        // in code page and the variable would otherwise keep the last one's value.
        qputenv("MDB_JET3_CHARSET", mdbread::ReadHeader(file).codePage == 936 ? chinese : "CP1252");
        // Held by pointer because the macro's try block is a scope of its own: an object declared
        // inside it would be gone before the tables are read.
        std::unique_ptr<mdbread::JetFile> file_;
        NO_REFUSAL(file_ = std::make_unique<mdbread::JetFile>(file));
        mdbread::JetFile& jet = *file_;
        // No tables at all is accepted only when the path contains "empty"; for other files it
        // would make the loop below pass without comparing anything.
        QVERIFY(!jet.Tables().isEmpty() || file.contains(QLatin1String("empty")));
        for (const QString& table : jet.Tables()) {
            QList<int> textColumns;
            const QList<QStringList> theirs = LibmdbText(file, table, &textColumns);
            long n = 0;
            // A QVERIFY inside the callback would return from the callback alone, so the first
            // difference is kept here and reported after the table has been read.
            QString mismatch;
            NO_REFUSAL(jet.ReadTable(table, [&](const mdbread::Row& row) {
                // The test on n keeps the index within libmdb's rows when our reader delivers
                // more; the surplus is still counted and fails the comparison of counts at the
                // end.
                for (int k = 0; n < theirs.size() && k < textColumns.size() && mismatch.isEmpty();
                     ++k) {
                    // NULL becomes "" here, which matches the empty buffer libmdb leaves.
                    const QString ours = AsLibmdbSees(row[std::size_t(textColumns[k])].toString(),
                                                      jet.FileHeader().version == 0);
                    // libmdb writes a date outside 1900..9998 as "1900-01-00"; with Windows'
                    // strftime, as nothing.
                    const bool libmdbLost =
                        theirs[n][k].startsWith(QLatin1String("1900-01-00")) ||
                        (theirs[n][k].isEmpty() &&
                         QDateTime::fromString(ours, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                             .isValid());
                    if (ours != theirs[n][k] && !libmdbLost)
                        mismatch = QStringLiteral("%1 row %2 column %3: %4 | libmdb %5")
                                       .arg(table)
                                       .arg(n)
                                       .arg(textColumns[k])
                                       .arg(ours.left(60), theirs[n][k].left(60));
                }
                ++n;
            }));
            // Comes before the count, as the row and column of a difference say more than two
            // unequal totals.
            QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
            QCOMPARE(n, long(theirs.size()));
        }
    }

    void jet3TextInTheCodePageOfItsHeader() {
        std::unique_ptr<mdbread::JetFile> file;
        NO_REFUSAL(file = std::make_unique<mdbread::JetFile>(
                       Fixture(QStringLiteral("synthetic-nwind-cp936.mdb"))));
        mdbread::JetFile& jet = *file;
        // Version 0 is Jet 3, the format whose text depends on the code page in the header.
        QCOMPARE(jet.FileHeader().version, 0);
        QCOMPARE(jet.FileHeader().codePage, 936);
        const int name =
            int(jet.Columns(QStringLiteral("Shippers")).indexOf(QStringLiteral("CompanyName")));
        // indexOf gives -1 for a missing column, which would turn into a huge index in the cast
        // below.
        QVERIFY(name >= 0);
        QStringList companies;
        // The callback runs during the call, so the list is complete when the macro is left.
        NO_REFUSAL(jet.ReadTable(QStringLiteral("Shippers"), [&](const mdbread::Row& r) {
            companies << r[std::size_t(name)].toString();
        }));
        QVERIFY2(companies.contains(QStringLiteral("快递公司ABCDEF")),
                 qPrintable(companies.join('|')));
    }

    void jet4CompressedText_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        // The length is given because the text contains a NUL. Without the ff fe marker the bytes
        // are plain pairs: 41 00 is "A" and 2d 4e is "中".
        QTest::newRow("UTF-16") << QByteArray("A\0\x2d\x4e", 4) << QStringLiteral("A中");
        // The literal is split so that "A" and "b", both hexadecimal digits, are not taken into
        // the \xfe escape.
        QTest::newRow("compressed") << QByteArray(
                                           "\xff\xfe"
                                           "Ab",
                                           4)
                                    << QStringLiteral("Ab");
        // After the marker, 61 is "a" in one byte; 00 switches to pairs, where 2d 4e is "中"; the
        // next 00 switches back and 62 is "b".
        QTest::newRow("compressed, then UTF-16, then compressed") << QByteArray(
                                                                         "\xff\xfe"
                                                                         "a\0\x2d\x4e\0b",
                                                                         8)
                                                                  << QStringLiteral("a中b");
        // The units are D840 and DC00: 0x10000 + 0x40 * 0x400 + 0 = 0x20000.
        QTest::newRow("surrogate pair")
            << QByteArray("\x40\xd8\x00\xdc", 4) << QStringLiteral("\U00020000");
        QTest::newRow("empty") << QByteArray() << QString();
        // The two marker bytes are not text themselves, so nothing is left to decode.
        QTest::newRow("marker alone") << QByteArray("\xff\xfe", 2) << QString();
    }

    void jet4CompressedText() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        QCOMPARE(mdbread::DecodeJet4Text(raw.constData(), int(raw.size())), text);
    }

    void hangingReaderIsStoppedByTheTimeLimit() {
#ifdef Q_OS_WIN
        QSKIP("the stand-in reader is a /bin/sh script, which a Windows program cannot start");
#endif
        // exec replaces the shell with sleep, so stopping the started process stops the sleeper
        // too instead of leaving it as an orphan.
        const QString reader =
            Write(QStringLiteral("endless-reader"), "#!/bin/sh\nexec sleep 600\n");
        QFile::setPermissions(reader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("APP_MDBREAD", QFile::encodeName(reader));
        // Far below the 600 seconds of the sleep, so the call can return early only because the
        // limit ended it.
        qputenv("APP_MDBREAD_TIMEOUT_MS", "1500");
        const QString message = Refusal(Fixture(QStringLiteral("fixture-import-V2000.mdb")));
        // Unset before the checks, since a failing QVERIFY2 returns at once and would leave the
        // endless reader in force for the tests after this one.
        qunsetenv("APP_MDBREAD_TIMEOUT_MS");
        qunsetenv("APP_MDBREAD");
        QVERIFY2(message.contains(QStringLiteral("超时")), qPrintable(message));
        QCOMPARE(ImportLeftovers(), QStringList());
    }

    void missingReaderIsRefused() {
        // Nothing writes a file of this name to work_, so starting the reader must fail.
        qputenv("APP_MDBREAD", QFile::encodeName(work_.filePath(QStringLiteral("no-such-reader"))));
        const QString message = Refusal(Fixture(QStringLiteral("fixture-import-V2000.mdb")));
        qunsetenv("APP_MDBREAD");
        QVERIFY2(message.contains(QStringLiteral("找不到读取程序")), qPrintable(message));
    }

    // The import dialog lists an Access file's persons and merges them as it does a copy of ours;
    // a file the reader refuses, or one it hangs on, gives the opening message.
    void dialogListsAndMergesAnAccessFile() {
        const QString notOpen = QStringLiteral("要导入的数据未打开不能进行导入操作");
        // Declared before the program folder and the form, so it is destroyed last and can still
        // answer boxes while they close.
        ExpectBoxes boxes;
        ProgramDir dir{{.demo = true}};
        TFrm_DataImport f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // The answer is queued before the click, because the click itself opens the file box and
        // would otherwise wait for a user.
        boxes.ExpectOpen(Fixture(QStringLiteral("fixture-import-V2000.mdb")));
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QVERIFY(boxes.AllShown());
        QStringList names;
        for (f.ADOQuery1->First(); !f.ADOQuery1->Eof(); f.ADOQuery1->Next())
            names << f.ADOQuery1->FieldByName(QStringLiteral("Name")).AsString();
        // Sorted by UTF-16 unit, hence the order expected below: "A" (0041), 张 (5F20), 李 (674E), 王
        // (738B), then the surrogate D840.
        names.sort();
        QCOMPARE(names,
                 QStringList({"A. Müller", "张三", "李四", "王小明", "\U00020000\U00021484"}));
        QVERIFY(f.BitBtn2->isEnabled());

        // The demo data already has persons, so the merge is measured as an increase: the five
        // that the enrolment view lists.
        const int before = dir.Scalar(QStringLiteral("Select Count(*) From Info_Students")).toInt();
        boxes.ExpectMessage(QStringLiteral("是否将以下数据导入到全校数据表中?"),
                            dialogs::Icon::Question, dialogs::Answer::Yes);
        boxes.ExpectMessage(QStringLiteral("导入成功"), dialogs::Icon::Warning,
                            dialogs::Answer::Ok);
        QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
        // The rows are counted after this wait, so that work the click started is finished first.
        WaitForAside();
        QVERIFY(boxes.AllShown());
        QCOMPARE(dir.Scalar(QStringLiteral("Select Count(*) From Info_Students")).toInt(),
                 before + 5);
        QCOMPARE(
            dir.Scalar(QStringLiteral("Select Name From Info_Students Where SmallID = '0000004'")),
            QStringLiteral("\U00020000\U00021484"));
        // Quotation marks and a tab must arrive unchanged, which shows that the values survive the
        // whole way from the file to the merged table.
        QCOMPARE(dir.Scalar(
                     QStringLiteral("Select Address From Info_Students Where SmallID = '0000003'")),
                 QStringLiteral("上海路\"八\"号\t后院"));

        // Shortens the wait for the looping file, which ends only through the time limit; the
        // password file is refused without reaching it.
        qputenv("APP_MDBREAD_TIMEOUT_MS", "1500");
        for (const QString& refused :
             {Fixture(QStringLiteral("mdbreader-V2000_with-password.mdb")), LoopingFile()}) {
            boxes.ExpectOpen(refused);
            boxes.ExpectMessage(notOpen, dialogs::Icon::Warning, dialogs::Answer::Ok);
            QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
            QVERIFY(boxes.AllShown());
            // After a refusal there is no source to merge, so the button must be off, whatever was
            // open before.
            QVERIFY(!f.BitBtn2->isEnabled());
        }
        qunsetenv("APP_MDBREAD_TIMEOUT_MS");
        // The form still exists here, so this shows that the copy of the first file went when
        // another was chosen, not when the dialog was destroyed.
        QCOMPARE(ImportLeftovers(), QStringList());
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);  // the dialog lives under the program's application object
    TestMdbread test;
    // The result is non-zero when a test failed, which is how the caller of the program learns of
    // it.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mdbread.moc"
