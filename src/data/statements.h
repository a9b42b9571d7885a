#pragma once
// Every statement the program runs against its database. Values typed by the user or read from
// an import source are bound to "?" parameters in the order of the comments.
#include <QString>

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
    return QStringLiteral(" And SortID = '") + CheckedCode(categoryCode) + QStringLiteral("'");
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

// ID (number)
inline const QString CollegeDeletion = QStringLiteral("Delete From Code_XiS Where ID = ?");
// ID (text)
inline const QString RegistrationDeletion =
    QStringLiteral("Delete From Info_Students Where ID = ?");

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
// ClassID, AreaID, SortID, SFQK, Name, CID, Tel, Address, ID
inline const QString RegistrationUpdate = QStringLiteral(
    "Update Info_Students Set ClassID = ?,AreaID = ?,SortID = ?,SFQK = ?,Name = ?,CID = ?,Tel = ?,"
    "Address = ? Where ID = ?");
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

// The first-visit hospital every registration gets.
inline const QString HospitalCode = QStringLiteral("10000914");
inline const QString HospitalName = QStringLiteral("Quorvan医院");

}  // namespace Sql
