#include "collect/collectcopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include "data/makedb.h"
#include "data/registrations.h"
#include "platform/ado/ado.h"
#include "platform/ado/command.h"
#include "platform/ado/onlinebackup.h"
#include "platform/files/files.h"
#include "platform/files/sealed.h"
#include "platform/process/privatedir.h"

namespace Collect {

namespace {

// A read of the source; raises on failure.
TADOQuery* Select(TADOQuery& q, TADOConnection* conn, const QString& sql,
                  const QVariantList& values = {}) {
    // Closed first so that one query object can serve several reads in turn; the rows of the
    // previous read are gone after this.
    if (q.Active()) q.Close();
    q.SetConnection(conn);
    q.SQL.Clear();
    q.SQL.Add(sql);
    q.Parameters = values;
    q.Open();
    return &q;
}

// Values bound in one statement at most: the engine's limit is 32,766.
constexpr int kBoundValues = 24576;

// Copies every row of `from` into the copy by `insert` ("Insert Into T(columns)", one column for
// each of `from`'s, in order), many rows a statement: the find index's triggers flush at the end
// of every statement, which costs more than the rows themselves.
int CopyRows(TADOQuery& from, TADOConnection* copy, const QString& insert) {
    const int rows = from.RecordCount();
    const int columns = from.FieldCount();
    // Twelve columns give 24576 / 12 = 2048 rows a statement, so 5000 registrations go as 2048,
    // 2048 and 904. The inner max avoids a division by zero, the outer one keeps the loop
    // advancing.
    const int perStatement = std::max(1, kBoundValues / std::max(1, columns));
    QStringList marks;
    for (int col = 0; col < columns; ++col) marks << QStringLiteral("?");
    const QString group = u'(' + marks.join(u',') + u')';
    std::unique_ptr<TADOCommand> full;  // every statement but the last has as many rows
    for (int first = 0; first < rows; first += perStatement) {
        const int n = std::min(perStatement, rows - first);
        std::unique_ptr<TADOCommand> last;
        // A full-sized group reuses the one prepared statement; a shorter remainder gets its own,
        // which lives for this pass only.
        std::unique_ptr<TADOCommand>& c = n == perStatement ? full : last;
        if (!c) {
            QStringList groups;
            for (int r = 0; r < n; ++r) groups << group;
            c = std::make_unique<TADOCommand>(
                copy, insert + QStringLiteral(" Values") + groups.join(u','));
        }
        // Parameters are numbered from 1 straight through the rows: with 12 columns, the second
        // row starts at 13.
        int index = 1;
        for (int r = first; r < first + n; ++r)
            for (int col = 0; col < columns; ++col, ++index) {
                const QVariant v = from.VariantValue(r, col);
                // Tested before the type, because a null variant can still carry an integer type
                // and would then be bound as 0.
                if (v.isNull())
                    c->BindText(index, QString());
                else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
                    c->BindInteger(index, v.toLongLong());
                else
                    c->BindText(index, v.toString());
            }
        c->Run();
    }
    return rows;
}

struct ClassRow {
    QString code;
    QString name;
};

// Writes the copy `made.path` names through `fill`, which makes a new database file at the path
// it is given: under a temporary name beside it, or, to be sealed with `password`, where only
// this user can read it, never beside the archive. A failure goes into `made.error` and leaves
// nothing at `made.path`.
void WriteCopy(CopyMade& made, const QString& plainName, const QString& password,
               const std::function<void(const QString& part)>& fill) {
    const bool seal = !password.isEmpty();
    if (QFileInfo::exists(made.path)) {
        made.error =
            QStringLiteral("文件 %1 已经存在，未覆盖").arg(QDir::toNativeSeparators(made.path));
        return;
    }
    QString work;
    if (seal) {
        work = privatedir::Make(privatedir::ProgramPrefix());
        if (work.isEmpty()) {
            made.error = QStringLiteral("无法建立临时文件夹");
            return;
        }
    }
    const QString part =
        seal ? QDir(work).filePath(plainName) : made.path + QStringLiteral(".collect");
    QFile::remove(part);
    try {
        fill(part);
        if (seal)
            sealed::Seal(part, made.path, password);
        else if (!QFile::rename(part, made.path))
            throw std::runtime_error(QStringLiteral("无法写入文件 %1")
                                         .arg(QDir::toNativeSeparators(made.path))
                                         .toStdString());
    } catch (const Exception& e) {
        made.error = e.Message();
    } catch (const std::exception& e) {
        made.error = QString::fromStdString(e.what());
    }
    if (seal) {
        try {
            files::RemoveOverwritten(part);
        } catch (const Exception&) {
        }
        QDir(work).removeRecursively();
    } else if (!made.error.isEmpty()) {
        QFile::remove(part);
    }
}

// One copy: made by mkdb's own code, filled from the source, then put in place.
CopyMade MakeOne(TADOConnection* source, const QString& collegeName, const QList<ClassRow>& classes,
                 const QString& className, const CopyRequest& request, const QString& originId) {
    CopyMade made;
    made.collegeName = collegeName;
    made.className = className;
    const QString plainName = CopyFileName(collegeName, className, request.date);
    made.path =
        QDir(request.folder)
            .filePath(request.password.isEmpty() ? plainName : sealed::SealedName(plainName));
    WriteCopy(made, plainName, request.password, [&](const QString& part) {
        mkdb::MakeDatabase(part);
        TADOConnection copy;
        copy.ConnectionString = TADOConnection::ConnectionStringFor(part);
        copy.Open();
        copy.BeginTrans();
        // The keys of colleges and codes stay those of the source: the merge back relies on them.
        copy.Execute(QStringLiteral("Delete From Code_StateList"));
        TADOQuery q;
        Select(q, source, QStringLiteral("Select ID,Name,MasterID From Code_StateList"));
        CopyRows(q, &copy, QStringLiteral("Insert Into Code_StateList(ID,Name,MasterID)"));
        Select(q, source, QStringLiteral("Select ID,Name,SID From Code_XiS"));
        CopyRows(q, &copy, QStringLiteral("Insert Into Code_XiS(ID,Name,SID)"));
        // The classes and their registrations each by one read, and written by statements
        // prepared once for the copy: preparing one of many rows costs a good part of a copy.
        QStringList names, marks;
        QVariantList keys;
        for (const ClassRow& c : classes) {
            names << c.name;
            marks << QStringLiteral("?");
            keys << Registrations::CodeValue(c.code);
        }
        const QString among = QStringLiteral(" In (") + marks.join(u',') + u')';
        if (!classes.isEmpty()) {
            Select(q, source,
                   QStringLiteral("Select ID,Name,XiS_ID From Code_BanJInfo Where ID") + among,
                   keys);
            made.classes =
                CopyRows(q, &copy, QStringLiteral("Insert Into Code_BanJInfo(ID,Name,XiS_ID)"));
        }
        if (!classes.isEmpty() && request.withRegistrations) {
            Select(q, source,
                   QStringLiteral("Select ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,"
                                  "Address,HosCode,HosName From Info_Students Where ClassID") +
                       among,
                   keys);
            made.registrations = CopyRows(
                q, &copy,
                QStringLiteral("Insert Into Info_Students(ID,SmallID,ClassID,AreaID,SortID,SFQK,"
                               "Name,CID,Tel,Address,HosCode,HosName)"));
        }
        copy.Execute(
            QStringLiteral("Insert Into Sys_CollectReceived(ID) Select ID From "
                           "Info_Students"));
        copy.Execute(
            QStringLiteral("Insert Into Sys_CollectOrigin(OriginID,MadeAt,College,Classes) "
                           "Values(?,?,?,?)"),
            {originId, QDateTime::currentDateTime().toString(Qt::ISODate), collegeName,
             names.join(QStringLiteral("、"))});
        copy.CommitTrans();
        copy.Close();
    });
    return made;
}

}  // namespace

QString CopyFileName(const QString& collegeName, const QString& className, const QDate& date) {
    auto clean = [](QString s) {
        static const QString bad = QStringLiteral("\\/:*?\"<>|");
        for (QChar& c : s)
            if (bad.contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
        // Trimmed after the replacement, so inner spaces stay, and a name of nothing but spaces
        // becomes "_" rather than an empty part.
        s = s.trimmed();
        return s.isEmpty() ? QStringLiteral("_") : s;
    };
    QString name = QStringLiteral("采集_") + clean(collegeName);
    if (!className.isEmpty()) name += QLatin1Char('_') + clean(className);
    return name + QLatin1Char('_') + date.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".mdb");
}

QList<CopyMade> MakeCopies(TADOConnection* source, const CopyRequest& request) {
    TADOQuery q;
    Select(q, source, QStringLiteral("Select Name From Code_XiS Where ID = ?"),
           {Registrations::CodeValue(request.collegeCode)});
    // Raised before any file is made.
    if (q.RecordCount() == 0)
        throw EDatabaseError(QStringLiteral("学院 %1 不存在").arg(request.collegeCode));
    const QString collegeName = q.Value(0, 0);
    Select(q, source,
           QStringLiteral("Select ID,Name From Code_BanJInfo Where XiS_ID = ? Order By ID"),
           {Registrations::CodeValue(request.collegeCode)});
    QList<ClassRow> classes;
    for (int r = 0; r < q.RecordCount(); ++r) {
        const ClassRow c{q.Value(r, 0), q.Value(r, 1)};
        // A requested code that is not a class of this college simply matches nothing.
        if (request.classCodes.isEmpty() || request.classCodes.contains(c.code)) classes << c;
    }
    // Read once, so the copies of one run carry the same identity.
    const QString originId = DatabaseIdentity(source);
    QList<CopyMade> out;
    // For a college without matching classes, byClass gives an empty result, while the other
    // branch still makes one copy without classes.
    if (request.byClass) {
        for (const ClassRow& c : classes)
            out << MakeOne(source, collegeName, {c}, c.name, request, originId);
    } else {
        out << MakeOne(source, collegeName, classes, QString(), request, originId);
    }
    return out;
}

QString DatabaseIdentity(TADOConnection* conn) {
    try {
        TADOQuery q;
        Select(q, conn, QStringLiteral("Select Value From Sys_Info Where Name = 'DatabaseID'"));
        return q.RecordCount() > 0 ? q.Value(0, 0) : QString();
    } catch (const Exception&) {
        // A failed read, such as a missing table, counts as having no identity.
        return QString();
    }
}

Origin ReadOrigin(TADOConnection* conn) {
    Origin o;
    try {
        TADOQuery q;
        Select(q, conn, QStringLiteral("Select OriginID From Sys_CollectOrigin"));
        if (q.RecordCount() == 0 || q.Value(0, 0).isEmpty()) return o;
        o.originId = q.Value(0, 0);
        Select(q, conn, QStringLiteral("Select ID From Sys_CollectReceived"));
        for (int r = 0; r < q.RecordCount(); ++r) o.received.insert(q.Value(r, 0));
        o.isCopy = true;
    } catch (const Exception&) {
        // A fresh Origin drops an originId or keys read before the failure; isCopy is set only
        // after both reads have succeeded.
        return Origin();
    }
    return o;
}

CopyMade ReturnCopy(TADOConnection* copy, const QString& folder, const QString& password,
                    const QDate& date) {
    CopyMade made;
    TADOQuery q;
    Select(q, copy, QStringLiteral("Select College,Classes From Sys_CollectOrigin"));
    if (q.RecordCount() == 0)
        throw EDatabaseError(QStringLiteral("本数据库不是学校导出的采集副本"));
    made.collegeName = q.Value(0, 0);
    // A copy of one class is named by it, as the school named the copy it sent.
    const QString classes = q.Value(0, 1);
    if (!classes.contains(QStringLiteral("、"))) made.className = classes;
    Select(q, copy, QStringLiteral("Select count(*) From Code_BanJInfo"));
    made.classes = q.Value(0, 0).toInt();
    Select(q, copy, QStringLiteral("Select count(*) From Info_Students"));
    made.registrations = q.Value(0, 0).toInt();
    const QString plainName = CopyFileName(made.collegeName, made.className, date);
    made.path =
        QDir(folder).filePath(password.isEmpty() ? plainName : sealed::SealedName(plainName));
    // Taken through the engine: the program holds the file open.
    WriteCopy(made, plainName, password,
              [copy](const QString& part) { BackupDatabase(copy, part); });
    return made;
}

}  // namespace Collect
