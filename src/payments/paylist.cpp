/*
 * Turns a sheet of payments, such as a bank's list, into payment records. MatchColumns finds the
 * column of each field and MissingColumns names the required ones not found; CheckList then judges
 * each row against the registrations, payments and standards of the year. The resulting Check is
 * handed on: WriteReady stores its ready rows in one transaction, all or none, and RefusedRows
 * turns the others into a table with their reasons. Rows keep their index in the sheet, so the
 * same sheet and header row must be used throughout.
 */
#include "payments/paylist.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <memory>
#include <vector>

#include "backup/backup.h"
#include "data/registrations.h"
#include "payments/money.h"
#include "payments/payments.h"
#include "payments/paysql.h"
#include "platform/ado/command.h"
#include "platform/trim.h"
#include "sheetimport/sheetcolumns.h"

namespace PayList {

namespace {

// The caption is what messages call the field; the titles are the headings accepted for it. They
// are compared with headings that went through NormalizedTitle, so they must be written in that
// normalized form.
struct FieldTitles {
    const char16_t* caption;
    std::initializer_list<const char16_t*> titles;  // best first
};

// Indexed by the value of Field, so the entries must stand in the order of that enum.
const FieldTitles kFields[kFieldCount] = {
    {u"身份证号", {u"身份证号", u"身份证", u"公民身份号码", u"身份证号码", u"证件号码"}},
    {u"缴费金额", {u"缴费金额", u"金额", u"实缴金额", u"交易金额"}},
    {u"缴费日期", {u"缴费日期", u"日期", u"交易日期", u"缴费时间"}},
    {u"票据号", {u"票据号", u"票据号码", u"收据号", u"流水号", u"交易流水号"}},
    {u"姓名", {u"姓名", u"学生姓名", u"缴费人"}},
    {u"缴费方式", {u"缴费方式", u"支付方式"}},
};

}  // namespace

QString FieldCaption(Field field) {
    return QString::fromUtf16(kFields[std::size_t(field)].caption);
}

// Name and method may be absent: Refusal takes the name from the registration and accepts an empty
// method.
bool Required(Field field) { return field != Field::Name && field != Field::Method; }

// Gives each field the first of its titles that the sheet has, or -1. With the headings 交易日期 and
// 日期, the date field takes 日期, because it stands earlier in kFields, whatever the order in the
// sheet.
Columns MatchColumns(const QStringList& titles) {
    Columns map;
    map.fill(-1);
    QStringList normal;
    for (const QString& t : titles) normal << NormalizedTitle(t);
    QList<bool> taken(titles.size(), false);
    for (int f = 0; f < kFieldCount; ++f)
        for (const char16_t* title : kFields[f].titles) {
            // Of two columns with the same heading, indexOf finds the left one.
            const int column = int(normal.indexOf(QString::fromUtf16(title)));
            // A column already given to a field is passed over, so two fields cannot read the same
            // cells even if a title were listed under both.
            if (column >= 0 && !taken[column]) {
                map[std::size_t(f)] = column;
                taken[column] = true;
                break;
            }
        }
    return map;
}

// An empty result means the sheet can be checked. Otherwise the captions follow the order of
// kFields, for example "表格中没有以下列：缴费日期、票据号".
QString MissingColumns(const Columns& columns) {
    QStringList missing;
    for (int f = 0; f < kFieldCount; ++f)
        if (columns[std::size_t(f)] < 0 && Required(Field(f))) missing << FieldCaption(Field(f));
    if (missing.isEmpty()) return QString();
    return QStringLiteral("表格中没有以下列：%1").arg(missing.join(QStringLiteral("、")));
}

namespace {

struct Registered {
    QString id, name, status;
    int count = 1;  // registrations of the same number
};

// Judges rows one after another. The constructor reads all it needs from the database into hashes,
// so a row costs a few lookups and no query. The payments are those of the moment of construction;
// one recorded later by someone else is met only when WriteReady writes.
class Checker {
  public:
    Checker(TADOConnection* conn, const TSheet& sheet, const Columns& columns, int year)
        : sheet_(sheet), columns_(columns), year_(year) {
        TADOQuery q;
        // The columns are read by position below, so their order in the statement matters.
        PaySql::Open(q, conn, QStringLiteral("Select ID,Name,CID,SFQK From Info_Students"));
        const int n = q.RecordCount();
        byNumber_.reserve(n);
        for (int r = 0; r < n; ++r) {
            // Trimmed and put in upper case as Refusal does with the sheet's number, so that a
            // final x and X meet.
            QString number = TrimText(q.Value(r, 2)).toUpper();
            // Of several registrations with one number only the first is kept, with the count
            // raised. Refusal turns such a number away, so it never has to choose between them.
            if (const auto it = byNumber_.find(number); it != byNumber_.end())
                ++it->count;
            else
                byNumber_.emplace(std::move(number), Registered{q.Value(r, 0), q.Value(r, 1),
                                                                TrimText(q.Value(r, 3))});
        }
        // One pass serves two checks: who has already paid this year, and which receipt numbers
        // are used.
        PaySql::Open(q, conn,
                     QStringLiteral("Select StudentID,Receipt From Pay_Payment Where Year = ?"),
                     {year});
        for (int r = 0; r < q.RecordCount(); ++r) {
            paid_.insert(q.Value(r, 0), q.Value(r, 1));
            receipts_.insert(q.Value(r, 1));
        }
        PaySql::Open(q, conn, QStringLiteral("Select SFQK,Amount From Pay_Standard Where Year = ?"),
                     {year});
        for (int r = 0; r < q.RecordCount(); ++r)
            standards_.insert(TrimText(q.Value(r, 0)), q.Value(r, 1).toLongLong());
        // Names for the message about a missing standard; no check depends on them.
        PaySql::Open(q, conn,
                     QStringLiteral("Select ID,Name From Code_StateList Where MasterID = 2"));
        for (int r = 0; r < q.RecordCount(); ++r) statusNames_.insert(q.Value(r, 0), q.Value(r, 1));
        seenPerson_.reserve(sheet.rows.size());
        seenReceipt_.reserve(sheet.rows.size());
    }

    // Only ready rows are remembered as seen. If row 5 is refused for a wrong amount, row 9 with
    // the same person and the right amount can still be ready; of two good rows the earlier one
    // wins.
    void Check(Row& row) {
        row.reason = Refusal(row);
        row.verdict = row.reason.isEmpty() ? Verdict::Ready : Verdict::Refused;
        if (row.verdict == Verdict::Ready) {
            seenPerson_.insert(row.studentId, row.sheetRow);
            seenReceipt_.insert(row.receipt, row.sheetRow);
        }
    }

  private:
    // A field without a column, or a row shorter than the heading, gives an empty cell, so the
    // checks treat it like a blank one.
    TSheetCell Cell(int sheetRow, Field field) const {
        const int column = ColumnOf(columns_, field);
        const TSheetRow& cells = sheet_.rows.at(sheetRow);
        return column >= 0 && column < cells.size() ? cells.at(column) : TSheetCell{};
    }
    QString Text(int sheetRow, Field field) const { return TrimText(Cell(sheetRow, field).text); }

    // Returns the first reason against the row, or an empty string when it is ready. It fills
    // `row` on the way, so a refused row holds only what was read before the refusal. The person
    // is settled first, because the paid and standard checks need the registration.
    QString Refusal(Row& row) {
        const int r = row.sheetRow;
        // The whole cell is kept, not just its text, because `inexact` tells CheckIdNumber that
        // the number may have lost digits.
        const TSheetCell number = Cell(r, Field::IdNumber);
        row.idNumber = TrimText(number.text).toUpper();
        row.name = Text(r, Field::Name);
        row.receipt = Text(r, Field::Receipt);
        row.method = Text(r, Field::Method);
        const QString amount = Text(r, Field::Amount);
        const QString date = Text(r, Field::Date);

        // The number checked as a registration's is, before it is looked for.
        const Registrations::EntryVerdict verdict =
            Registrations::CheckIdNumber(row.idNumber, number.inexact);
        switch (verdict.Fault) {
            case Registrations::EntryFault::None:
                break;
            case Registrations::EntryFault::NumberRounded:
                return QStringLiteral(
                           "身份证号被存成了数字(%1)，超过15位的数字已丢失末尾几位，"
                           "请把该列设为文本后重新填写")
                    .arg(number.text);
            case Registrations::EntryFault::NumberInvalid:
                return verdict.Detail;
            case Registrations::EntryFault::NotANumber:
                return QStringLiteral("身份证号码无效:含有不是数字的字符(%1)").arg(row.idNumber);
            default:
                return QStringLiteral("没有身份证号");
        }
        const auto found = byNumber_.constFind(row.idNumber);
        if (found == byNumber_.cend()) return QStringLiteral("没有此身份证号的参保登记");
        // The sheet gives no way to tell which registration is meant, so the payment is left to be
        // recorded by hand.
        if (found->count > 1)
            return QStringLiteral("此身份证号有 %1 条参保登记，请在人员缴费中逐个登记")
                .arg(found->count);
        const Registered& reg = *found;
        row.studentId = reg.id;
        // A name is compared only when the sheet gives one, and both sides are normalized first.
        // The registration's own spelling then replaces it and is what gets written.
        if (!row.name.isEmpty() && NormalizedTitle(row.name) != NormalizedTitle(reg.name))
            return QStringLiteral("姓名与参保登记不符（登记为 %1）").arg(reg.name);
        row.name = reg.name;
        if (const auto it = paid_.constFind(reg.id); it != paid_.cend())
            return QStringLiteral("已缴费：%1 年度已有缴费记录（票据号 %2）").arg(year_).arg(*it);
        // The stored row is an index from 0, while people count rows from 1: index 4 is reported
        // as row 5.
        if (const auto it = seenPerson_.constFind(reg.id); it != seenPerson_.cend())
            return QStringLiteral("与表中第 %1 行是同一人").arg(*it + 1);
        if (amount.isEmpty()) return QStringLiteral("没有缴费金额");
        // A bank's list repeats its few amounts and dates: each text is read once.
        auto parsedFen = amounts_.constFind(amount);
        // The hash also keeps texts that are no amount, as an empty optional, so a bad text is not
        // parsed again either.
        if (parsedFen == amounts_.cend()) parsedFen = amounts_.insert(amount, Money::Parse(amount));
        const std::optional<qint64> fen = *parsedFen;
        if (!fen || *fen <= 0) return QStringLiteral("缴费金额无效(%1)").arg(amount);
        row.fen = *fen;
        // The standard is looked up by the status of the registration, not by anything in the
        // sheet.
        const auto standard = standards_.constFind(reg.status);
        if (standard == standards_.cend())
            return QStringLiteral("%1 年度没有设定身份情况“%2”的缴费标准")
                .arg(year_)
                .arg(statusNames_.value(reg.status, reg.status));
        // Whole fen are compared, so the match is exact: against a standard of 38000, "380" and
        // "380.00" pass and "379.99" (37999) is refused.
        if (*standard != row.fen)
            return QStringLiteral("缴费金额 %1 与缴费标准 %2 不符")
                .arg(Money::Text(row.fen), Money::Text(*standard));
        if (date.isEmpty()) return QStringLiteral("没有缴费日期");
        // Dates are cached like the amounts, invalid ones included.
        auto parsedDate = dates_.constFind(date);
        if (parsedDate == dates_.cend()) parsedDate = dates_.insert(date, PayDate::Parse(date));
        row.date = *parsedDate;
        if (!row.date.isValid()) return QStringLiteral("缴费日期无效(%1)").arg(date);
        if (row.receipt.isEmpty()) return QStringLiteral("没有票据号");
        if (receipts_.contains(row.receipt))
            return QStringLiteral("票据号 %1 在 %2 年度已经用过").arg(row.receipt).arg(year_);
        if (const auto it = seenReceipt_.constFind(row.receipt); it != seenReceipt_.cend())
            return QStringLiteral("票据号 %1 与表中第 %2 行重复").arg(row.receipt).arg(*it + 1);
        // An empty method passes and is written as an empty text.
        if (!row.method.isEmpty() && !Payments::Methods().contains(row.method))
            return QStringLiteral("缴费方式“%1”不是现金、转账或网上缴费").arg(row.method);
        return QString();
    }

    // Both are references, so the sheet and the columns must outlive the checker, as they do
    // within CheckList.
    const TSheet& sheet_;
    const Columns& columns_;
    int year_;
    QHash<QString, Registered> byNumber_;  // upper-case identity number
    QHash<QString, QString> paid_;         // student -> receipt, this year
    QSet<QString> receipts_;
    QHash<QString, qint64> standards_;  // status code -> fen
    QHash<QString, QString> statusNames_;
    QHash<QString, int> seenPerson_, seenReceipt_;  // -> sheet row of the first ready one
    QHash<QString, std::optional<qint64>> amounts_;
    QHash<QString, QDate> dates_;
};

bool HasText(const TSheetRow& row) {
    for (const TSheetCell& cell : row)
        if (!TrimText(cell.text).isEmpty()) return true;
    return false;
}

// Each row binds 10 values, so a full batch binds 5000 in one statement. Database engines limit
// that number, so check it against both before raising this.
constexpr int kBatch = 500;

// `rows` must be at least 1: the first group of marks is part of the text, and the loop adds the
// rest. The order of the columns is the order in which WriteRows binds.
QString InsertRows(int rows) {
    QString s = QStringLiteral(
        "Insert Into Pay_Payment(Year,StudentID,Name,CID,Amount,PaidOn,Receipt,Method,ImportTag,"
        "RecordedAt) Values(?,?,?,?,?,?,?,?,?,?)");
    for (int i = 1; i < rows; ++i) s += QStringLiteral(",(?,?,?,?,?,?,?,?,?,?)");
    return s;
}

// Inserts the ready rows in batches and leaves the transaction to the caller. 1200 ready rows run
// the full statement twice and then one made for the last 200.
void WriteRows(TADOConnection* conn, const Check& check, const QString& tag) {
    // Bound as UTF-8, which the engine keeps as it is; what every row shares made once.
    const QByteArray now = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8();
    const QByteArray tagged = tag.toUtf8();
    QHash<QDate, QByteArray> days;  // the few dates of a list
    std::vector<QByteArray> texts;  // those of the batch, kept until it runs
    // Five texts per row go through `text`: student, name, number, receipt and method. With room
    // for a whole batch the vector does not move its elements while they are bound, and clear()
    // keeps the room for the next.
    texts.reserve(std::size_t(kBatch) * 5);
    // The statement of a full batch is built at the first one and used again; a list with fewer
    // rows never builds it.
    std::unique_ptr<TADOCommand> full;
    QList<const Row*> rows;
    auto flush = [&] {
        if (rows.isEmpty()) return;
        std::unique_ptr<TADOCommand> rest;
        TADOCommand* insert = nullptr;
        if (rows.size() == kBatch) {
            if (!full) full = std::make_unique<TADOCommand>(conn, InsertRows(kBatch));
            insert = full.get();
        } else {
            rest = std::make_unique<TADOCommand>(conn, InsertRows(int(rows.size())));
            insert = rest.get();
        }
        texts.clear();
        // Parameters count from 1 and run on across the rows: the second row starts at 11. Each
        // row must bind exactly ten, in the order of the columns in InsertRows.
        int i = 1;
        auto text = [&](const QString& value) {
            texts.push_back(value.toUtf8());
            insert->BindUtf8(i++, texts.back());
        };
        for (const Row* row : rows) {
            insert->BindInteger(i++, check.year);
            text(row->studentId);
            text(row->name);
            text(row->idNumber);
            insert->BindInteger(i++, row->fen);
            auto day = days.constFind(row->date);
            if (day == days.cend()) day = days.insert(row->date, PayDate::Text(row->date).toUtf8());
            insert->BindUtf8(i++, *day);
            text(row->receipt);
            text(row->method);
            insert->BindUtf8(i++, tagged);
            insert->BindUtf8(i++, now);
        }
        insert->Run();
        rows.clear();
    };
    for (const Row& row : check.rows) {
        if (row.verdict != Verdict::Ready) continue;
        // Pointers into check.rows, which stays unchanged while this runs.
        rows << &row;
        if (rows.size() == kBatch) flush();
    }
    // Writes what is left of the last batch; it does nothing when the count came out even.
    flush();
}

}  // namespace

// `headerRow` is an index from 0, and checking starts with the row below it. Rows are judged from
// the top down, which decides which of two duplicates is ready.
Check CheckList(TADOConnection* conn, const TSheet& sheet, int headerRow, const Columns& columns,
                int year) {
    Check out;
    out.year = year;
    Checker checker(conn, sheet, columns, year);
    out.rows.reserve(sheet.rows.size() - headerRow);
    for (int r = headerRow + 1; r < sheet.rows.size(); ++r) {
        // Blank rows are left out entirely: they count neither as ready nor as refused.
        if (!HasText(sheet.rows.at(r))) continue;
        Row row;
        row.sheetRow = r;
        checker.Check(row);
        ++(row.verdict == Verdict::Ready ? out.ready : out.refused);
        out.rows.append(std::move(row));
    }
    return out;
}

// Writes all ready rows or none. MergeBackupDone is called on each way out after the backup was
// made, with true only once the commit has succeeded. Errors are passed on to the caller.
Written WriteReady(TADOConnection* conn, const Check& check) {
    // With nothing to write, neither a backup nor a transaction is started.
    if (check.ready == 0) return {true, 0};
    const TMergeBackup backup = BackupBeforeMerge(conn);
    try {
        // Begun as a merge's transaction, which on a server makes the merge's record.
        TADOQuery begin;
        begin.SetConnection(conn);
        if (!Registrations::TransactionStep(&begin, true))
            throw Exception(QStringLiteral("名单未写入"));
        // All rows of one import share this tag: the number of the merge's record on a server,
        // otherwise the file name of the backup just taken.
        const QString tag = conn->Server()
                                ? QStringLiteral("merge:%1").arg(Registrations::MergeRecord(conn))
                                : QFileInfo(backup.Path).fileName();
        WriteRows(conn, check, tag);
        conn->CommitTrans();
    } catch (const EOleException&) {
        // The failure may have come before the transaction began or after it ended, hence the
        // question before rolling back.
        if (conn->InTransaction()) conn->RollbackTrans();
        // The check and the writing are separate steps, so another clerk may have recorded a
        // payment in between. The database's unique rule then stops the insert, and the clerk is
        // told to check again instead of seeing the raw error.
        bool unique = false;
        for (int i = 0; i < conn->Errors().Count(); ++i)
            unique = unique || conn->Errors().Item(i).NativeError == NativeErrors::Unique;
        MergeBackupDone(conn, backup, false);
        if (unique)
            throw Payments::ERefused(QStringLiteral(
                "写入时发现有票据号或缴费刚刚已由别人登记，整个名单都未写入，请重新检查后再导入"));
        throw;
    } catch (...) {
        // Also reached by the exception thrown above when the transaction could not be begun.
        if (conn->InTransaction()) conn->RollbackTrans();
        MergeBackupDone(conn, backup, false);
        throw;
    }
    MergeBackupDone(conn, backup, true);
    // `ready` counts the same verdict that WriteRows selects by, so it is the number of rows
    // written.
    return {true, check.ready};
}

// Only the row index, the verdict and the reason are carried over; NotImportedRows gets the sheet
// itself for the cells. With no refused row it is handed an empty check.
QList<QStringList> RefusedRows(const TSheet& sheet, int headerRow, const Check& check) {
    // The class lists' table of rows not imported, with these rows and reasons.
    TSheetCheck shaped;
    for (const Row& row : check.rows) {
        if (row.verdict == Verdict::Ready) continue;
        TCheckedRow r;
        r.sheetRow = row.sheetRow;
        r.verdict = TRowVerdict::Refused;
        r.reason = row.reason;
        shaped.rows << r;
    }
    return NotImportedRows(sheet, headerRow, shaped);
}

}  // namespace PayList
