/*
 * Builds a new SQLite database with its code table and, on request, made-up colleges, classes and
 * students. The work goes on in a ".part" file beside the target: a raw SQLite connection creates
 * the tables and inserts the rows in one transaction, then closes, and a second connection through
 * the ADO layer runs the schema upgrade. Only after that is the file renamed to its final name.
 * One random generator, seeded from the options, feeds all the student rows, so the order of the
 * draws decides the data.
 */
#include "makedb.h"

#include "data/schema.h"
#include "idnumber/idnumber.h"
#include "platform/ado/ado.h"
#include "platform/files/files.h"

#include <sqlite3.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <random>

namespace mkdb {

namespace {

// The tables as files made before the numbered steps of data/schema.cpp have them; every new
// file then gets all the steps (the collation of the names, their indexes, the college trigger,
// the find index).
const char* const kSchema = R"SQL(
PRAGMA journal_mode=DELETE;
CREATE TABLE Code_XiS (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT,
    SID TEXT
);
CREATE TABLE Code_BanJInfo (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT,
    XiS_ID INTEGER
);
CREATE TABLE Code_StateList (
    ID INTEGER PRIMARY KEY,
    Name TEXT,
    MasterID INTEGER
);
CREATE TABLE Info_Students (
    ID TEXT PRIMARY KEY,
    SmallID TEXT,
    ClassID INTEGER,
    AreaID TEXT,
    SortID TEXT,
    SFQK TEXT,
    Name TEXT,
    CID TEXT,
    Tel TEXT,
    Address TEXT,
    HosCode TEXT,
    HosName TEXT
);
CREATE INDEX Code_StateList_Master ON Code_StateList(MasterID, ID);
CREATE INDEX Info_Students_Class_Small ON Info_Students(ClassID, SmallID);
-- A college's list filtered by person category.
CREATE INDEX Info_Students_Class_Sort ON Info_Students(ClassID, SortID);
CREATE INDEX Info_Students_Number ON Info_Students(CAST(ID AS INTEGER));
)SQL";

// master is the group a code belongs to, and in this table it equals the first digit of the id: 23
// is in group 2. AddStudents draws codes by number range, so groups 1, 2 and 4 must stay without
// gaps.
struct Code {
    int id;
    const char* name;
    int master;
};

// Codes are shared by every copy of the database: the import copies them unchanged.
const Code kCodes[] = {
    {11, "本科生", 1},   {12, "专科生", 1},   {13, "研究生", 1},     {14, "留学生", 1},
    {21, "本地户籍", 2}, {22, "外地户籍", 2}, {23, "港澳台居民", 2}, {24, "外籍人员", 2},
    {31, "退保", 3},     {32, "重复参保", 3}, {33, "毕业离校", 3},   {34, "转学", 3},
    {41, "第一城区", 4}, {42, "第二城区", 4}, {43, "第三城区", 4},   {44, "第四城区", 4},
    {45, "新区", 4},     {46, "外埠", 4},
};

// The first two characters of each name begin the names of its classes, so they must differ
// between colleges. A demo without --students takes just the first three entries.
const char* const kColleges[] = {"信息工程学院", "经济管理学院", "外国语学院", "机械工程学院",
                                 "化学化工学院", "人文学院",     "理学院",     "艺术学院"};
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴",
                                 "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
const char* const kGiven[] = {"伟",   "芳",   "娜", "敏", "静",   "丽",   "强", "磊",
                              "军",   "洋",   "勇", "艳", "杰",   "娟",   "涛", "明",
                              "超",   "秀英", "霞", "平", "刚",   "桂英", "文", "华",
                              "建国", "晓东", "雪", "婷", "浩然", "子涵"};

// Owns the raw connection and turns each failed call it checks into a std::runtime_error, so the
// callers need no result codes.
class Db {
  public:
    explicit Db(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            Fail("无法创建数据库文件");
    }
    ~Db() { sqlite3_close_v2(db_); }
    void Exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("建立数据库失败");
    }
    // The caller owns the statement and must finalize it.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Fail("建立数据库失败");
        return s;
    }
    // For statements that return no rows: a result row would count as a failure too. The reset
    // makes the statement ready for the next row, and clearing the bindings sets the parameters
    // back to NULL, so a value left unbound cannot carry over from the row before.
    void Step(sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) Fail("写入数据失败");
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    // Holds for the latest insert on this connection, so read it before the next one.
    sqlite3_int64 LastId() const { return sqlite3_last_insert_rowid(db_); }
    [[noreturn]] void Fail(const char* what) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_));
    }

  private:
    sqlite3* db_ = nullptr;
};

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because b is gone when this
// returns.
void BindText(sqlite3_stmt* s, int i, const QString& v) {
    const QByteArray b = v.toUtf8();
    sqlite3_bind_text(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

struct ClassRef {
    sqlite3_int64 id;
};

// Inserts count students with the keys firstKey, firstKey + 1 and so on, each in a random class.
// classes must not be empty, since its size is the divisor of a remainder. Adding or dropping one
// rng draw changes the rows that follow for the same seed.
void AddStudents(Db& db, const std::vector<ClassRef>& classes, long count, long firstKey,
                 std::mt19937& rng) {
    // The literal NULL for SmallID takes no parameter number, so parameter 2 is ClassID and
    // parameter 9 is Address.
    sqlite3_stmt* ins = db.Prepare(
        "INSERT INTO "
        "Info_Students(ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,HosCode,"
        "HosName) VALUES(?,NULL,?,?,?,?,?,?,?,?,'10000914','Quorvan医院')");
    for (long i = 0; i < count; ++i) {
        const long key = firstKey + i;
        // Padded to seven digits: key 21 becomes "0000021". ID is the primary key, so two calls
        // must not share keys.
        BindText(ins, 1, QStringLiteral("%1").arg(key, 7, 10, QLatin1Char('0')));
        sqlite3_bind_int64(ins, 2, classes[std::size_t(rng() % classes.size())].id);
        // Gives 41 to 46, the codes of group 4 in kCodes; the next two lines give 11 to 14 and 21
        // to 24. A change to those groups must be followed here.
        BindText(ins, 3, QString::number(41 + int(rng() % 6)));
        BindText(ins, 4, QString::number(11 + int(rng() % 4)));
        BindText(ins, 5, QString::number(21 + int(rng() % 4)));
        BindText(ins, 6,
                 QString::fromUtf8(kSurnames[rng() % std::size(kSurnames)]) +
                     QString::fromUtf8(kGiven[rng() % std::size(kGiven)]));
        BindText(ins, 7, IdNumberFor(key));
        BindText(
            ins, 8,
            QStringLiteral("13%1").arg(qulonglong(rng() % 1000000000ULL), 9, 10, QLatin1Char('0')));
        BindText(ins, 9, QStringLiteral("学府路%1号%2栋").arg(1 + rng() % 300).arg(1 + rng() % 20));
        db.Step(ins);
    }
    sqlite3_finalize(ins);
}

}  // namespace

// Turns an index into an 18-character number: six digits of area, eight of birth date, three of
// serial and the check digit over those 17. The date moves fastest, the serial goes up every 7300
// indexes and the area every 7300000, so neighbouring indexes never give the same number. Index 21
// gives 110101, 19980122 and 000; index 7321 gives the same date with serial 001.
QString IdNumberFor(long index) {
    const QDate birth = QDate(1998, 1, 1).addDays(index % 7300);
    const long serial = (index / 7300) % 1000;
    const long area = 110101 + (index / 7300000) % 800;
    const QString body = QStringLiteral("%1%2%3")
                             .arg(area, 6, 10, QLatin1Char('0'))
                             .arg(birth.toString(QStringLiteral("yyyyMMdd")))
                             .arg(serial, 3, 10, QLatin1Char('0'));
    return body + QLatin1Char(IdCheckDigit(body.toLatin1()));
}

void MakeDatabase(const QString& path, const Options& options) {
    const QFileInfo info(path);
    if (info.exists())
        throw std::runtime_error(QStringLiteral("文件 %1 已经存在，不会覆盖")
                                     .arg(QDir::toNativeSeparators(path))
                                     .toStdString());
    files::MakeOwnerOnlyPath(info.absolutePath());
    // Built under another name, so that a failure never leaves a half-made database in place.
    const QString tmp = path + QStringLiteral(".part");
    // A file left by an interrupted run would already have the tables, and CREATE TABLE would fail
    // on it.
    QFile::remove(tmp);
    try {
        {
            // The block ends this connection before the ADO layer opens the same file.
            Db db(tmp);
            files::MakeOwnerOnly(tmp);
            // Runs before BEGIN because the journal mode cannot be changed inside a transaction.
            db.Exec(kSchema);
            db.Exec("BEGIN");
            sqlite3_stmt* code =
                db.Prepare("INSERT INTO Code_StateList(ID,Name,MasterID) VALUES(?,?,?)");
            for (const Code& c : kCodes) {
                sqlite3_bind_int(code, 1, c.id);
                sqlite3_bind_text(code, 2, c.name, -1, SQLITE_STATIC);
                sqlite3_bind_int(code, 3, c.master);
                db.Step(code);
            }
            sqlite3_finalize(code);

            std::mt19937 rng(options.seed);
            std::vector<ClassRef> classes;
            if (options.demo || options.students > 0) {
                // With --students there are 8 colleges of 12 classes, 96 in all; a demo alone has
                // 3 of 2, so 6. With neither option the database holds only the codes.
                const int colleges = options.students > 0 ? int(std::size(kColleges)) : 3;
                const int perCollege = options.students > 0 ? 12 : 2;
                sqlite3_stmt* col = db.Prepare("INSERT INTO Code_XiS(Name,SID) VALUES(?,?)");
                sqlite3_stmt* cls =
                    db.Prepare("INSERT INTO Code_BanJInfo(Name,XiS_ID) VALUES(?,?)");
                for (int c = 0; c < colleges; ++c) {
                    sqlite3_bind_text(col, 1, kColleges[c], -1, SQLITE_STATIC);
                    sqlite3_bind_text(col, 2, "", -1, SQLITE_STATIC);
                    db.Step(col);
                    // Taken before the class inserts below, which change the last id.
                    const sqlite3_int64 collegeId = db.LastId();
                    for (int k = 0; k < perCollege; ++k) {
                        // For k = 5 the first college gives "信息2023级2班": 2022 + 5 % 4 is 2023 and
                        // 5 / 4 + 1 is 2. The text is converted first so that left(2) counts
                        // characters, not UTF-8 bytes.
                        BindText(cls, 1,
                                 QStringLiteral("%1%2级%3班")
                                     .arg(QString::fromUtf8(kColleges[c]).left(2))
                                     .arg(2022 + k % 4)
                                     .arg(k / 4 + 1));
                        sqlite3_bind_int64(cls, 2, collegeId);
                        db.Step(cls);
                        classes.push_back({db.LastId()});
                    }
                }
                sqlite3_finalize(col);
                sqlite3_finalize(cls);
            }
            // The demo uses keys 1 to 20, so students asked for as well start at 21 and the
            // primary keys do not clash.
            long next = 1;
            if (options.demo) {
                AddStudents(db, classes, 20, next, rng);
                next += 20;
            }
            if (options.students > 0) AddStudents(db, classes, options.students, next, rng);
            db.Exec("COMMIT");
        }
        {
            // What the program adds to the tables, as it adds it to a file made before.
            TADOConnection conn;
            conn.ConnectionString = TADOConnection::ConnectionStringFor(tmp);
            try {
                conn.Open();
            } catch (const Exception& e) {
                throw std::runtime_error("建立数据库失败: " + e.Message().toStdString());
            }
            // Judged by the version reached: anything short of the latest makes the whole build
            // fail.
            const Schema::Outcome outcome = Schema::Upgrade(&conn);
            if (outcome.to != Schema::LatestVersion())
                throw std::runtime_error("建立数据库失败: " + outcome.error.toStdString());
        }
        // QFile::rename does not replace an existing file, so one that appeared at path since the
        // first check is kept and this fails.
        if (!QFile::rename(tmp, path))
            throw std::runtime_error(QStringLiteral("无法建立文件 %1")
                                         .arg(QDir::toNativeSeparators(path))
                                         .toStdString());
    } catch (...) {
        // Takes in every exception type, removes the unfinished file and passes the same exception
        // on.
        QFile::remove(tmp);
        throw;
    }
}

}  // namespace mkdb
