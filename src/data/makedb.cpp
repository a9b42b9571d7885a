/*
 * Builds a new database file: tables, coded lists and, on request, sample colleges, classes and
 * registrations. MakeDatabase prepares an empty file under a temporary name, Fill does its whole
 * work in one transaction, and only a finished file is renamed to the wanted path. Classes are
 * inserted before registrations because AddStudents draws from their ids. One generator seeded
 * from options.seed supplies the random values, so an added or moved draw changes those after it.
 */
#include "data/makedb.h"

#include "data/schema.h"
#include "idnumber/idnumber.h"
#include "platform/ado/ado.h"
#include "platform/ado/command.h"
#include "platform/files/files.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <random>

namespace mkdb {

namespace {

// `master` is the number of the list a code belongs to; in the table below it equals the tens
// digit of the id, so 42 belongs to list 4.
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

const char* const kColleges[] = {"信息工程学院", "经济管理学院", "外国语学院", "机械工程学院",
                                 "化学化工学院", "人文学院",     "理学院",     "艺术学院"};
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴",
                                 "徐", "孙", "胡", "朱", "高", "林", "何", "郭", "马", "罗"};
const char* const kGiven[] = {"伟",   "芳",   "娜", "敏", "静",   "丽",   "强", "磊",
                              "军",   "洋",   "勇", "艳", "杰",   "娟",   "涛", "明",
                              "超",   "秀英", "霞", "平", "刚",   "桂英", "文", "华",
                              "建国", "晓东", "雪", "婷", "浩然", "子涵"};

[[noreturn]] void Fail(const char* what, const Exception& e) {
    throw std::runtime_error(std::string(what) + ": " + e.Message().toStdString());
}

void AddStudents(TADOConnection* db, const std::vector<qint64>& classes, long count, long firstKey,
                 std::mt19937& rng) {
    // The nine bound values follow the column order, leaving out SmallID, which stays NULL.
    // `classes` must not be empty, since its size is a divisor below.
    TADOCommand ins(
        db, QStringLiteral("INSERT INTO "
                           "Info_Students(ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,"
                           "Address,HosCode,HosName) VALUES(?,NULL,?,?,?,?,?,?,?,?,'10000914',"
                           "'Quorvan医院')"));
    for (long i = 0; i < count; ++i) {
        const long key = firstKey + i;
        ins.BindText(1, QStringLiteral("%1").arg(key, 7, 10, QLatin1Char('0')));
        ins.BindInteger(2, classes[std::size_t(rng() % classes.size())]);
        // This range and the two below are ids of kCodes: 41 to 46, 11 to 14 and 21 to 24. A code
        // removed from that table must leave these draws too.
        ins.BindText(3, QString::number(41 + int(rng() % 6)));
        ins.BindText(4, QString::number(11 + int(rng() % 4)));
        ins.BindText(5, QString::number(21 + int(rng() % 4)));
        ins.BindText(6, QString::fromUtf8(kSurnames[rng() % std::size(kSurnames)]) +
                            QString::fromUtf8(kGiven[rng() % std::size(kGiven)]));
        ins.BindText(7, IdNumberFor(key));
        // The draw is padded to nine digits so that the number has eleven: 42 gives 13000000042.
        ins.BindText(8, QStringLiteral("13%1").arg(qulonglong(rng() % 1000000000ULL), 9, 10,
                                                   QLatin1Char('0')));
        ins.BindText(9, QStringLiteral("学府路%1号%2栋").arg(1 + rng() % 300).arg(1 + rng() % 20));
        ins.Run();
    }
}

qint64 LastId(TADOConnection* db) {
    TADOQuery q;
    q.SetConnection(db);
    // SQLite keeps this value per connection and the next insert replaces it, so it has to be read
    // right after the insert it belongs to.
    q.SQL.Add(QStringLiteral("Select last_insert_rowid()"));
    q.Open();
    return q.Fields(0).AsString().toLongLong();
}

// The tables, the coded lists, the sample rows, every step and the columns asked for, on the
// new file open in `db`, in one transaction.
void Fill(TADOConnection* db, const Options& options) {
    db->BeginTrans();
    for (const QString& sql : Schema::BaseTables(Schema::Engine::File)) db->Execute(sql);
    {
        TADOCommand code(db, QStringLiteral("INSERT INTO Code_StateList(ID,Name,MasterID) "
                                            "VALUES(?,?,?)"));
        for (const Code& c : kCodes) {
            code.BindInteger(1, c.id);
            code.BindText(2, QString::fromUtf8(c.name));
            code.BindInteger(3, c.master);
            code.Run();
        }
    }
    std::mt19937 rng(options.seed);
    std::vector<qint64> classes;
    if (options.demo || options.students > 0) {
        // A requested number of students gives 8 colleges with 12 classes each, 96 in all; the
        // demo alone gives 3 with 2 each, 6 in all. With neither, `classes` stays empty and
        // AddStudents is not called.
        const int colleges = options.students > 0 ? int(std::size(kColleges)) : 3;
        const int perCollege = options.students > 0 ? 12 : 2;
        TADOCommand col(db, QStringLiteral("INSERT INTO Code_XiS(Name,SID) VALUES(?,?)"));
        TADOCommand cls(db, QStringLiteral("INSERT INTO Code_BanJInfo(Name,XiS_ID) VALUES(?,?)"));
        for (int c = 0; c < colleges; ++c) {
            col.BindText(1, QString::fromUtf8(kColleges[c]));
            col.BindText(2, QString());
            col.Run();
            const qint64 collegeId = LastId(db);
            for (int k = 0; k < perCollege; ++k) {
                // Four years with up to three classes each keep the names within a college
                // distinct: k = 5 gives year 2022 + 1 = 2023 and class 5 / 4 + 1 = 2.
                cls.BindText(1, QStringLiteral("%1%2级%3班")
                                    .arg(QString::fromUtf8(kColleges[c]).left(2))
                                    .arg(2022 + k % 4)
                                    .arg(k / 4 + 1));
                cls.BindInteger(2, collegeId);
                cls.Run();
                classes.push_back(LastId(db));
            }
        }
    }
    // The demo holds keys 1 to 20, so requested students begin at 21 when both are asked for and
    // at 1 otherwise.
    long next = 1;
    if (options.demo) {
        AddStudents(db, classes, 20, next, rng);
        next += 20;
    }
    if (options.students > 0) AddStudents(db, classes, options.students, next, rng);
    // What the program adds to the tables, as it adds it to a file made before.
    Schema::ApplySteps(db, 0);
    // Table and column names cannot be bound as values, so they are quoted, with a quote inside
    // doubled: a"b becomes "a""b".
    auto quoted = [](QString name) {
        return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    };
    for (const auto& [table, columns] : options.moreColumns) {
        TADOQuery have;
        have.SetConnection(db);
        have.SQL.Add(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
        have.Open();
        QStringList existing;
        for (have.First(); !have.Eof(); have.Next())
            existing << have.FieldByName(QStringLiteral("name")).AsString();
        // The steps have run by now, so columns they added are in `existing`. SQLite ignores case
        // in column names, hence the comparison; adding each new name to the list also covers one
        // given twice, such as Memo and memo.
        for (const QString& c : columns)
            if (!existing.contains(c, Qt::CaseInsensitive)) {
                db->Execute(
                    QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoted(table), quoted(c)));
                existing << c;
            }
    }
    db->CommitTrans();
}

}  // namespace

QString IdNumberFor(long index) {
    // The day runs fastest (7300 days from 1998-01-01), then the serial (1000 values), then the
    // area (800 values), so indexes from 0 up to their product give distinct numbers. Index 7301
    // gives area 110101, birth 19980102 and serial 001; the check digit makes 18 characters.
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
    QFile::remove(tmp);
    try {
        {
            QFile file(tmp);
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("无法创建数据库文件: " + file.errorString().toStdString());
        }
        // Restricted while still empty, before any registration is written into it.
        files::MakeOwnerOnly(tmp);
        {
            // An empty file is an empty database to the engine.
            TADOConnection db;
            db.ConnectionString = TADOConnection::ConnectionStringFor(tmp);
            try {
                db.Open();
            } catch (const Exception& e) {
                Fail("无法创建数据库文件", e);
            }
            try {
                Fill(&db, options);
            } catch (const Exception& e) {
                // BeginTrans itself may have failed, in which case there is nothing to roll back.
                if (db.InTransaction()) db.RollbackTrans();
                Fail("建立数据库失败", e);
            }
        }
        // The connection's block has ended, so it no longer exists when the file is renamed.
        // QFile::rename does not overwrite: a file that appeared at `path` since the first check
        // is kept and the call fails.
        if (!QFile::rename(tmp, path))
            throw std::runtime_error(QStringLiteral("无法建立文件 %1")
                                         .arg(QDir::toNativeSeparators(path))
                                         .toStdString());
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
}

}  // namespace mkdb
