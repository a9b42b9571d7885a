/*
 * Builds the longer SQL texts: the lists that compare registrations with their last submission,
 * the statements that record a submission, a list's digest, the rows of an import's copies and the
 * audit list. The functions only return text; the caller runs it and binds the "?" parameters in
 * order. SubmissionColumns is the shared column list that keeps the digest, the correction list
 * and the inserts in step. The text of a list goes on as `listed` into ServerListDigest and
 * SubmissionMarks, which wrap it as a subquery.
 */
#include "data/statements.h"

#include <QStringList>

namespace {

// The exported values a submission keeps and compares, in the order of Sub_Last's columns.
const char* const kValues[] = {"Name",      "CID",       "Tel",     "SortName", "AreaID",
                               "Address",   "SFQK",      "HosCode", "HosName",  "Area_Name",
                               "SFQK_Name", "ClassName", "XiS_Name"};
// What a list carries besides the values: enough to place a deleted one in a list.
const char* const kPlace[] = {"ID", "XiS_ID", "ClassID", "SortID"};

// The prefix includes its dot: "T." gives "T.ID,T.XiS_ID,...".
QString Columns(const QString& prefix) {
    QStringList out;
    for (const QString& c : Sql::SubmissionColumns()) out << prefix + c;
    return out.join(QLatin1Char(','));
}

// Compares kValues only, so a changed ClassID under the same class name is no correction. Is
// Distinct From treats null as a value: null against 'x' differs, null against null does not,
// where <> would yield null and lose the row. The enclosing query must name its tables T and s.
QString Differs() {
    QStringList out;
    for (const char* c : kValues)
        out << QStringLiteral("T.%1 Is Distinct From s.%1").arg(QLatin1String(c));
    return out.join(QStringLiteral(" Or "));
}

// What a row of a list contributes to its digest: its recorded columns as text, a null marked
// apart from empty text.
QString DigestText(const QString& prefix) {
    QStringList parts;
    for (const QString& c : Sql::SubmissionColumns())
        parts << QStringLiteral("coalesce(%1%2::text,chr(30))").arg(prefix, c);
    return QStringLiteral("concat_ws(chr(31),") + parts.join(QLatin1Char(',')) +
           QStringLiteral(")");
}

// What an existing record takes of a row submitted again: only a changed one is written.
QString UpsertTail() {
    QStringList set, changed;
    // A record marked deleted is revived even when its values are all the same as before.
    changed << QStringLiteral("Sub_Last.Deleted <> 0");
    for (const QString& c : Sql::SubmissionColumns()) {
        // ID is the conflict key and already equal, so it is not set. Unlike Differs, the
        // comparison takes in the placing columns too: a new ClassID alone rewrites the record.
        if (c != QLatin1String("ID")) set << QStringLiteral("%1 = excluded.%1").arg(c);
        changed << QStringLiteral("Sub_Last.%1 Is Distinct From excluded.%1").arg(c);
    }
    // When the Where fails, the record is left alone and keeps the BatchID of the earlier
    // submission.
    return QStringLiteral(
               " On Conflict(ID) Do Update Set BatchID = excluded.BatchID,Deleted = 0,") +
           set.join(QLatin1Char(',')) + QStringLiteral(" Where ") +
           changed.join(QStringLiteral(" Or "));
}

// The alias T is what Differs and the "T." prefix refer to. The view joins by equality, so a
// registration whose class, college or other code has no match is absent from it.
QString EnrolmentTable() {
    return QStringLiteral("(") + Sql::EnrolmentView + QStringLiteral(") T");
}

}  // namespace

// Built once, placing columns first, 4 + 13 = 17 in all. Callers bind values by this order, so a
// change to either array changes the parameters of SubmissionMarkRow.
const QStringList& Sql::SubmissionColumns() {
    static const QStringList columns = [] {
        QStringList out;
        for (const char* c : kPlace) out << QLatin1String(c);
        for (const char* c : kValues) out << QLatin1String(c);
        return out;
    }();
    return columns;
}

// The left join leaves s.ID null where no record exists. `condition` is applied outside U, where
// ID or ClassID is a single column; inside, it would be ambiguous between T and s.
QString Sql::NeverSubmittedList(const QString& condition) {
    return QStringLiteral("Select * From (Select T.* From ") + EnrolmentTable() +
           QStringLiteral(
               " Left Join Sub_Last s On s.ID = T.ID Where s.ID Is Null Or "
               "s.Deleted = 1) U ") +
           condition + QStringLiteral(" Order By ID");
}

QString Sql::ChangedSinceSubmittedList(const QString& condition) {
    // Both halves of the union must give the same columns in the same order. A deleted
    // registration can only be shown by its recorded values, hence "s." in the second half. That
    // half looks in Info_Students itself, not in the view, so a registration the view drops for an
    // unmatched code is not reported as deleted.
    return QStringLiteral("Select * From (Select ") + Columns(QStringLiteral("T.")) +
           QStringLiteral(",'修改' As \"变动\" From ") + EnrolmentTable() +
           QStringLiteral(" Join Sub_Last s On s.ID = T.ID Where s.Deleted = 0 And (") + Differs() +
           QStringLiteral(") Union All Select ") + Columns(QStringLiteral("s.")) +
           QStringLiteral(
               ",'删除' From Sub_Last s Where s.Deleted = 0 And Not Exists "
               "(Select 1 From Info_Students i Where i.ID = s.ID)) U ") +
           condition + QStringLiteral(" Order By ID");
}

QString Sql::ServerListDigest(const QString& listed) {
    // 15 hex digits are 60 bits, which always fit a bigint as a non-negative number; 16 could turn
    // negative. The sum of bigints is numeric and does not overflow, and is returned as text to
    // keep its digits. For an empty list the count is 0 and the sum null.
    return QStringLiteral("Select count(*),sum(('x'||substr(md5(") + DigestText("L.") +
           QStringLiteral("),1,15))::bit(60)::bigint)::text From (") + listed +
           QStringLiteral(") L");
}

QString Sql::SubmissionMarkRow() {
    // 18 parameters: the batch, then the 17 columns. Deleted is written as a literal 0.
    const QStringList& columns = SubmissionColumns();
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
    return QStringLiteral("Insert Into Sub_Last(BatchID,") + columns.join(QLatin1Char(',')) +
           QStringLiteral(",Deleted) Values(?,") + marks.join(QLatin1Char(',')) +
           QStringLiteral(",0)") + UpsertTail();
}

// Each statement holds `listed` once, so any parameters of the list are bound anew for each.
QStringList Sql::SubmissionMarks(bool corrections, const QString& listed, qint64 batchId) {
    const QStringList& columns = SubmissionColumns();
    // A key the engine gave, so a number in the statement's text.
    const QString batch = QString::number(batchId);
    // Ends in an open Where that each use must complete: with a test of the change column, or with
    // 1 = 1 for a full list.
    const QString from = QStringLiteral(" From (") + listed + QStringLiteral(") L Where ");
    // Used only for corrections, as other lists need not have this column.
    const QString change = QStringLiteral("L.\"") + SubmissionChange + QStringLiteral("\" = ");
    QStringList out;
    // The test Deleted = 0 keeps an earlier deletion under the batch that first recorded it.
    if (corrections)
        out << QStringLiteral("Update Sub_Last Set Deleted = 1,BatchID = ") + batch +
                   QStringLiteral(" Where Deleted = 0 And ID In (Select L.ID") + from + change +
                   QStringLiteral("'删除')");
    // A registration submitted before with the same values keeps its record as it is: a full
    // submission repeated writes only what changed.
    out << QStringLiteral("Insert Into Sub_Last(BatchID,") + columns.join(QLatin1Char(',')) +
               QStringLiteral(",Deleted) Select ") + batch + QStringLiteral(",L.") +
               columns.join(QStringLiteral(",L.")) + QStringLiteral(",0") + from +
               (corrections ? change + QStringLiteral("'修改'") : QStringLiteral("1 = 1")) +
               UpsertTail();
    return out;
}

// Ten parameters a line, bound line after line: 2 copies take 20. With 0 copies the Values list
// would be empty, which is not valid SQL.
QString Sql::CopyLines(int copies) {
    QStringList tuples;
    for (int i = 0; i < copies; ++i) tuples << QStringLiteral("(?,?,?,?,?,?,?,?,?,?)");
    return QStringLiteral(
               "Select column1 As FileName, column2 As Colleges, column3 As Classes, column4 As "
               "FromThis, column5 As Persons, column6 As Added, column7 As Updated, column8 As "
               "Unchanged, column9 As ClassesCreated, column10 As State From (Values ") +
           tuples.join(u',') + QStringLiteral(") V");
}

QString Sql::AuditList(bool byRegistration, bool byLogin, bool byDay) {
    // The names of the fields as the windows show them; one not named here shows its own. A
    // row's version counter is the database's, not the clerk's.
    static const QString labels = QStringLiteral(
        "(Values ('id','编号',1),('smallid','班内序号',2),('name','姓名',3),('cid','身份证号',4),"
        "('classid','班级',5),('sortid','人员类别',6),('sfqk','身份情况',7),('areaid','"
        "户籍所属城区',"
        "8),('tel','联系电话',9),('address','详细地址',10),('hoscode','医院编码',11),('hosname',"
        "'医院名称',12),('year','参保年度',13),('studentid','登记编号',14),('amount','金额（分）',"
        "15),('paidon','缴费日期',16),('receipt','票据号',17),('method','缴费方式',18),('paymentid'"
        ","
        "'缴费编号',19),('typeid','退付类型',20),('refundedon','退付日期',21),('remark','备注',22)"
        ")");
    // Always true, so that the chosen filters can each be appended with And; with none chosen the
    // whole record is listed.
    QString where = QStringLiteral(" Where 1=1");
    // coalesce falls back to the old values where a row has no new ones, so a deletion is found by
    // its identity number too.
    if (byRegistration)
        where += QStringLiteral(" And (a.StudentID = ? Or coalesce(a.New, a.Old)->>'cid' = ?)");
    if (byLogin) where += QStringLiteral(" And a.Login = ?");
    // The day is bound twice, for a range from its midnight up to but not including the next. With
    // all three filters there are 2 + 1 + 2 = 5 parameters.
    if (byDay)
        where += QStringLiteral(" And a.Time >= CAST(? AS date) And a.Time < CAST(? AS date) + 1");
    // Changes is put together field by field from the JSON keys. A correction shows only fields
    // that differ, with null turned into empty text, because a null in the concatenation would
    // make string_agg drop the field: a tel of 123 set to null reads "联系电话：123 → ". Other actions
    // show the fields that are not empty. Fields without a label sort last, as 99, by their own
    // names.
    return QStringLiteral(
               "Select to_char(a.Time, 'YYYY-MM-DD HH24:MI:SS') As Time, a.Login, Case a.Action "
               "When 'I' Then '新增' When 'U' Then '修改' Else '删除' End As ActionName, Case "
               "a.Tbl "
               "When 'info_students' Then '参保登记' When 'pay_payment' Then '缴费' When "
               "'pay_refund' Then '退付' When 'pay_standard' Then '缴费标准' Else a.Tbl End As "
               "TblName, a.Key, a.StudentID, coalesce(a.New, a.Old)->>'name' As Name, "
               "coalesce(a.New, a.Old)->>'cid' As CID, (Select string_agg(coalesce(f.Label, k.k) "
               "|| '：' || Case When a.Action = 'U' Then coalesce(a.Old->>k.k, '') || ' → ' || "
               "coalesce(a.New->>k.k, '') Else coalesce(a.New, a.Old)->>k.k End, '；' Order By "
               "coalesce(f.Seq, 99), k.k) From jsonb_object_keys(coalesce(a.New, a.Old)) As k(k) "
               "Left Join ") +
           labels +
           QStringLiteral(
               " As f(Name, Label, Seq) On f.Name = k.k Where k.k <> 'rowversion' And Case When "
               "a.Action = 'U' Then "
               "a.Old->k.k Is Distinct From a.New->k.k Else coalesce(coalesce(a.New, a.Old)->>k.k, "
               "'') <> '' End) As Changes From Sys_Audit a") +
           where + QStringLiteral(" Order By a.ID Desc");
}
