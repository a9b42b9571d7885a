#pragma once
// The statements the program runs against its database and the list conditions it builds (the
// longer builders are in statements.cpp). Values typed by the user or read from an import source
// are bound to "?" parameters in the order of the comments.
//
// Kept elsewhere on purpose, beside what they belong to: the bookkeeping modules' statements,
// which make, copy or restore whole tables and change with the tables' numbered steps (the schema
// and its steps in data/; the backup before a merge and the undo of a merge in backup/, with the
// server's record of a merge, made in the merge's first transaction, in data/registrations.cpp;
// the collection copies in collect/collectcopy.cpp); the find window's search and the totals'
// table (desk/finder.cpp, desk/totals.cpp), modules that are statement builders and nothing else;
// and the engine's own settings in platform/ado, below this library.
#include <QString>
#include <QStringList>

namespace Sql {

// The joined query that yields each registration with the names behind its codes.
inline const QString EnrolmentView = QStringLiteral(
    "Select i.*,(j.Name)as XiS_Name From (Select g.*,(h.Name)as SFQK_Name From (Select e.*,"
    "(f.Name)as SortName From (Select c.*,(d.Name)as Area_Name From (Select a.*,(b.Name)as "
    "ClassName,b.XiS_ID From Info_Students a,Code_BanJInfo b Where a.ClassID = b.ID) c,"
    "Code_StateList d Where c.AreaID = d.ID And d.MasterID = 4) e,Code_StateList f Where "
    "e.SortID = f.ID And f.MasterID = 1) g,Code_StateList h Where g.SFQK = h.ID And h.MasterID = "
    "2) i,Code_XiS j Where i.XiS_ID = j.ID");

// The registration list: `condition` begins with " Where 1=1 " and holds only checked codes.
inline QString RegistrationList(const QString& condition) {
    return QStringLiteral("Select * From (") + EnrolmentView + QStringLiteral(") T ") + condition;
}
inline QString ImportSourceList() { return EnrolmentView + QStringLiteral(" "); }
// Every listed registration whose identity number another listed one has too (a lower-case x
// counts as the upper-case one), the registrations of each number together.
inline const QString DuplicateIdNumbers =
    RegistrationList(QStringLiteral("Where Upper(CID) In (Select Upper(CID) From (")) +
    EnrolmentView +
    QStringLiteral(
        ") U Where CID <> '' Group By Upper(CID) Having count(*) > 1) Order By "
        "Upper(CID), XiS_ID, ClassName, ID");

// A code read back from the database, for splicing: the integer itself, or NULL (which matches
// nothing) when it is not an integer.
QString CheckedCode(const QString& code);

// The conditions of the registration list, by college or by class, each narrowed to a person
// category. An empty code leaves its condition out.
inline QString PersonCategoryCondition(const QString& categoryCode) {
    if (categoryCode.isEmpty()) return QString();
    const QString code = CheckedCode(categoryCode);
    // Quoted, as the list compares categories as text; NULL bare: the text 'NULL' would match
    // nothing on a file but is refused by a server's integer column.
    if (code == QLatin1String("NULL")) return QStringLiteral(" And SortID = NULL");
    return QStringLiteral(" And SortID = '") + code + QStringLiteral("'");
}
inline QString CollegeListCondition(const QString& collegeCode, const QString& categoryCode) {
    QString condition = QStringLiteral(" Where 1=1 ");
    if (!collegeCode.isEmpty())
        condition += QStringLiteral(" And XiS_ID = ") + CheckedCode(collegeCode);
    return condition + PersonCategoryCondition(categoryCode);
}
inline QString ClassListCondition(const QString& classCode, const QString& categoryCode) {
    QString condition = QStringLiteral(" Where 1 = 1 ");
    if (!classCode.isEmpty())
        condition += QStringLiteral(" And ClassID = ") + CheckedCode(classCode);
    return condition + PersonCategoryCondition(categoryCode);
}

inline const QString CollegeList = QStringLiteral("Select * from Code_XiS ORder by ID");
inline const QString ClassList = QStringLiteral("Select * From Code_BanJInfo Order by ID");
inline const QString ClassListWithColleges = QStringLiteral(
    "Select a.*,(b.Name)as XiS_Name From Code_BanJInfo a,Code_XiS b Where a.XiS_ID = b.ID Order by "
    "a.ID");
inline QString CodedList(int masterId) {
    return QStringLiteral("Select * From Code_StateList Where MasterID = ") +
           QString::number(masterId) + QStringLiteral(" Order by ID");
}
inline const QString CollegeLookup = QStringLiteral("Select ID,Name From Code_XiS Order by ID");
inline const QString ClassLookup = QStringLiteral("Select ID,Name From Code_BanJInfo Order by ID");
inline QString ClassLookupOfCollege(const QString& collegeCode) {
    return QStringLiteral("Select ID,Name From Code_BanJInfo Where XiS_ID = ") +
           CheckedCode(collegeCode) + QStringLiteral(" Order by ID");
}
inline const QString DistrictLookup =
    QStringLiteral("Select ID,Name From Code_StateList Where MasterID = 4 Order by ID");
inline const QString CategoryLookup =
    QStringLiteral("Select ID,Name From Code_StateList Where MasterID = 1 Order by ID");
inline const QString StatusLookup =
    QStringLiteral("Select ID,Name From Code_StateList Where MasterID = 2 Order by ID");

// XiS_ID (number)
inline const QString ClassesOfCollege =
    QStringLiteral("Select ID,Name From Code_BanJInfo Where XiS_ID = ? Order By ID");
// The college name and the class name of every class, by college; a class of no college has no
// college name.
inline const QString ClassesWithCollegeNames = QStringLiteral(
    "Select x.Name, b.Name From Code_BanJInfo b Left Join Code_XiS x On x.ID = b.XiS_ID Order By "
    "b.XiS_ID, b.ID");
// FileName, Colleges, Classes, FromThis, Persons, Added, Updated, Unchanged, ClassesCreated,
// State, for each of `copies` lines (one at least): the school import's list of copies as rows for
// its grid, every text bound.
QString CopyLines(int copies);
// Every identity number registered.
inline const QString RegisteredIdNumbers = QStringLiteral("Select CID From Info_Students");

// The next key of `table`'s `column`: one above the numeric maximum, with `condition` after it.
inline QString NextKey(const QString& table, const QString& column, const QString& condition) {
    return QStringLiteral("SELECT (MAX(CAST(") + column +
           QStringLiteral(" AS INTEGER))+1)as MaxID FROM ") + table + QStringLiteral(" ") +
           condition;
}

// ID (number)
inline const QString CollegeDeletion = QStringLiteral("Delete From Code_XiS Where ID = ?");
// ID (text), RowVersion: only while the row is as it was listed
inline const QString RegistrationDeletion =
    QStringLiteral("Delete From Info_Students Where ID = ? And RowVersion = ?");

// Name
inline const QString CollegeNameCheckAdd = QStringLiteral("Select * From Code_XiS Where Name = ?");
// Name, ID (number)
inline const QString CollegeNameCheckModify =
    QStringLiteral("Select * From Code_XiS Where Name = ? And ID <> ?");
// Name, SID
inline const QString CollegeInsert = QStringLiteral("Insert Into Code_XiS(Name,SID) Values(?,?)");
// Name, SID, ID (number)
inline const QString CollegeUpdate =
    QStringLiteral("Update Code_XiS Set Name = ?,SID = ? Where ID = ?");
// Name
inline const QString ClassNameCheck = QStringLiteral("Select * From Code_BanJInfo Where Name = ?");
// XiS_ID (number), Name
inline const QString ClassCheckInCollege =
    QStringLiteral("Select * From Code_BanJInfo Where XiS_ID = ? And Name = ?");
// Name, XiS_ID
inline const QString ClassInsert =
    QStringLiteral("Insert Into Code_BanJInfo(Name,XiS_ID) Values(?,?)");
// ID, ClassID, AreaID, SortID, SFQK, Name, CID, Tel, Address, HosCode, HosName
inline const QString RegistrationInsert = QStringLiteral(
    "Insert Into Info_Students(ID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,HosCode,HosName) "
    "Values(?,?,?,?,?,?,?,?,?,?,?)");
// The same insert for `rows` registrations in one statement, their values one after another:
// for writing many rows, where the find index's triggers cost a flush per statement.
inline QString RegistrationInsertRows(int rows) {
    QString text = RegistrationInsert;
    for (int i = 1; i < rows; ++i) text += QStringLiteral(",(?,?,?,?,?,?,?,?,?,?,?)");
    return text;
}
// ClassID, AreaID, SortID, SFQK, Name, CID, Tel, Address, ID, RowVersion: only while the row is
// as it was loaded (the database counts RowVersion up at every change)
inline const QString RegistrationUpdate = QStringLiteral(
    "Update Info_Students Set ClassID = ?,AreaID = ?,SortID = ?,SFQK = ?,Name = ?,CID = ?,Tel = ?,"
    "Address = ? Where ID = ? And RowVersion = ?");
// ID (text): the registration with the names behind its codes, as the list shows it
inline const QString RegistrationById = RegistrationList(QStringLiteral("Where ID = ?"));
// ID
inline const QString RegistrationByKey = QStringLiteral("Select * From Info_Students Where ID = ?");
// ClassID (number), SmallID
inline const QString PersonLookup =
    QStringLiteral("Select * From Info_Students Where ClassID = ? And SmallID = ?");
// ID, SmallID, ClassID (number), AreaID, SortID, SFQK, Name, CID, Tel, Address, HosName, HosCode
inline const QString PersonInsert = QStringLiteral(
    "Insert Into Info_Students(ID,SmallID,ClassID,AreaID,SortID,SFQK,Name,CID,Tel,Address,HosName,"
    "HosCode) Values(?,?,?,?,?,?,?,?,?,?,?,?)");
// SmallID, ClassID (number), AreaID, SortID, SFQK, Name, CID, Tel, Address, HosName, HosCode, ID
inline const QString PersonUpdate = QStringLiteral(
    "Update Info_Students Set SmallID = ?,ClassID = ?,AreaID = ?,SortID = ?,SFQK = ?,Name = ?,"
    "CID = ?,Tel = ?,Address = ?,HosName = ?,HosCode = ? Where ID = ?");
// `rows` persons in one statement, each as PersonInsert takes them: a person whose ID is already
// there is updated as PersonUpdate does (its ID kept), every other one inserted. The merge writes
// its rows in such batches, so that the engine's work per statement is shared by many rows.
inline QString PersonMergeRows(int rows) {
    QString s = PersonInsert;
    for (int i = 1; i < rows; ++i) s += QStringLiteral(",(?,?,?,?,?,?,?,?,?,?,?,?)");
    return s + QStringLiteral(
                   " On Conflict(ID) Do Update Set SmallID = excluded.SmallID,ClassID = "
                   "excluded.ClassID,AreaID = excluded.AreaID,SortID = excluded.SortID,SFQK = "
                   "excluded.SFQK,Name = excluded.Name,CID = excluded.CID,Tel = excluded.Tel,"
                   "Address = excluded.Address,HosName = excluded.HosName,HosCode = "
                   "excluded.HosCode");
}

// On a server, the lock that one writer at a time holds, until its transaction ends, while it adds
// a class or merges: several clerks write at once there. (The file engine lets one writer in at a
// time by itself.)
inline const QString ServerWriterLock = QStringLiteral("SELECT pg_advisory_xact_lock(19190001)");
// Keys for new registrations on a server, as many as asked; made with the schema, above every key.
inline const QString ServerNextKeys = QStringLiteral(
    "SELECT nextval('info_students_key') AS ID FROM generate_series(1, CAST(? AS integer))");

// On a server, the merge (its record's number, as text) whose rows the transaction writes.
inline const QString ServerMergeName =
    QStringLiteral("SELECT set_config('tavresk.merge', ?, true)");

// The record of submissions: Sub_Batch, one row a submission file, and Sub_Last, the values each
// registration was last submitted with.
// The columns Sub_Last keeps of a registration: what places it in a list (ID, XiS_ID, ClassID,
// SortID), then the exported values a later submission is compared by.
const QStringList& SubmissionColumns();
// The column of the correction list that says "修改" or "删除".
inline const QString SubmissionChange = QStringLiteral("变动");
// Within the registration list's `condition`: the registrations never submitted (or deleted from
// the record since); those changed since their last submission ("修改") and those submitted and
// deleted since ("删除"), in the columns of the record and 变动.
QString NeverSubmittedList(const QString& condition);
QString ChangedSinceSubmittedList(const QString& condition);
// The rows of a list (the list's own statement) counted, and a correction list's changed and
// deleted ones counted.
inline QString RowCount(const QString& list) {
    return QStringLiteral("Select Count(*) From (") + list + QStringLiteral(") C");
}
inline QString ChangeCounts(const QString& correctionList) {
    return QStringLiteral(
               "Select Sum(Case When \"变动\" = '修改' Then 1 Else 0 End),"
               "Sum(Case When \"变动\" = '删除' Then 1 Else 0 End) From (") +
           correctionList + QStringLiteral(") C");
}
// On a server: the count of the rows of `listed` (with its values) and an order-free digest of
// their recorded columns, the sum of the first 60 bits of each row's MD5.
QString ServerListDigest(const QString& listed);
// Time, Kind, FileName, Rows (number)
inline const QString SubmissionBatchInsert =
    QStringLiteral("Insert Into Sub_Batch(Time,Kind,FileName,Rows) Values(?,?,?,?)");
inline const QString LastSubmissionBatch = QStringLiteral("Select max(ID) From Sub_Batch");
// FileName, Time, ID (number)
inline const QString SubmissionBatchRename =
    QStringLiteral("Update Sub_Batch Set FileName = ?,Time = ? Where ID = ?");
// Times kept as ISO text are shown with a space for the 'T'.
inline const QString SubmissionHistory = QStringLiteral(
    "Select ID,Replace(Time,'T',' ') As Time,Kind,Rows,FileName From Sub_Batch Order By ID Desc");
// BatchID (number), then SubmissionColumns() (text or null): the record of one registration,
// written when it is new, deleted or changed.
QString SubmissionMarkRow();
// BatchID (number), ID: a registration recorded as deleted.
inline const QString SubmissionMarkGone =
    QStringLiteral("Update Sub_Last Set Deleted = 1,BatchID = ? Where ID = ? And Deleted = 0");
// The statements, in their order, that record the rows of `listed` (a list's statement, with its
// values) as submitted in the batch `batchId`: of a correction list the deleted and the changed
// ones, of any other list every row.
QStringList SubmissionMarks(bool corrections, const QString& listed, qint64 batchId);

// On a server: whether the login may change registrations (a read-only login may not).
inline const QString ServerMayChange = QStringLiteral(
    "SELECT CASE WHEN has_table_privilege('info_students', 'INSERT') And "
    "has_table_privilege('info_students', 'UPDATE') THEN 1 ELSE 0 END");
// The server's record of changes (Sys_Audit), newest first: Time, Login, ActionName, TblName,
// Key, StudentID, Name, CID, Changes (the fields with their values; of a correction those that
// changed, before → after). Chosen by the filters asked for, their values in this order: a
// registration (its key or its identity number: the value twice), a login, a day (YYYY-MM-DD).
QString AuditList(bool byRegistration, bool byLogin, bool byDay);
// 1 when the server keeps the record (its schema step was applied), else 0.
inline const QString AuditPresent =
    QStringLiteral("SELECT CASE WHEN to_regclass('sys_audit') Is Null THEN 0 ELSE 1 END");
// The logins the record names.
inline const QString AuditLogins =
    QStringLiteral("Select Distinct Login From Sys_Audit Order By Login");

// The first-visit hospital every registration gets.
inline const QString HospitalCode = QStringLiteral("10000914");
inline const QString HospitalName = QStringLiteral("Quorvan医院");
// The address a new registration window starts with, and a class list without addresses takes.
inline const QString FirstAddress = QStringLiteral("Quorvan");

}  // namespace Sql
