/*
 * Judges the rows of a class list that lie below its header and gives a verdict to each one that
 * holds text. CheckSheet builds one Checker, whose Load must succeed before Check is called, since
 * it fills the code tables and the set of registered numbers that Check looks into. Check collects
 * a row's values, has them judged by the entry rules, then looks for its class and for duplicates.
 * Colleges and classes are looked up on first use and remembered for the run. One query object
 * serves all lookups, so a result is read out before the next statement, and a failed statement
 * ends the run.
 */
#include "sheetimport/sheetcheck.h"

#include <QHash>
#include <QSet>

#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "formsupport/telephone.h"

namespace {

// Names compare as the clerk reads them: blanks and full-width forms aside, Latin letters in
// any case.
QString NameKey(const QString& name) { return NormalizedTitle(name).toCaseFolded(); }

// Name -> code (or key) of a lookup statement: code in column 0, name in column 1. The first of
// two equal names wins, as a drop-down would find it.
bool ReadNames(TADOQuery* query, const QString& statement, QHash<QString, QString>& codes) {
    if (!RunSQL(query, statement)) return false;
    for (int r = 0; r < query->RecordCount(); ++r) {
        // Cells pass through NameKey as well before they are looked up, so a cell reading “ａｂ c”
        // finds the list entry “ABC”.
        const QString key = NameKey(query->Value(r, 1));
        if (!codes.contains(key)) codes.insert(key, query->Value(r, 0));
    }
    query->Close();
    return true;
}

// A coded field, the statement that lists its values, and the table from name key to code that
// Load fills from it.
struct CodedList {
    TSheetField field;
    QString statement;
    QHash<QString, QString> codes;
};

// Holds references to the sheet, the columns and the defaults, so these must outlive it. It serves
// one run over the rows in sheet order: firstRow_ grows as rows pass, and a later row is judged
// against the earlier ones.
class Checker {
  public:
    Checker(const TSheet& sheet, const TColumnMap& columns, const TSheetDefaults& defaults,
            TADOQuery* query)
        : sheet_(sheet), columns_(columns), defaults_(defaults), query_(query) {}

    // Reads the three code lists and the registered numbers into memory, so that a row needs no
    // statement for them. False means the tables are incomplete, and Check must not be called
    // then.
    bool Load() {
        for (CodedList& list : lists_)
            if (!ReadNames(query_, list.statement, list.codes)) return false;
        if (!RunSQL(query_, Sql::RegisteredIdNumbers)) return false;
        // Trimmed and in upper case, the form Refusal gives a row's number; otherwise a final “x”
        // in one of them would hide a duplicate.
        for (int r = 0; r < query_->RecordCount(); ++r)
            registered_.insert(TrimText(query_->Value(r, 0)).toUpper());
        query_->Close();
        return true;
    }

    // False stands for a failed statement, not for a bad row: a row that breaks a rule returns
    // true with the verdict Refused and its reason.
    bool Check(int sheetRow, TCheckedRow& row) {
        row.sheetRow = sheetRow;
        row.reason = Refusal(sheetRow, row);
        // An empty reason can mean a row that passes or a failed statement; failed_ tells them
        // apart and has to be looked at first.
        if (failed_) return false;
        if (!row.reason.isEmpty()) {
            row.verdict = TRowVerdict::Refused;
            return true;
        }
        // Runs ahead of the duplicate test, so newClass is also filled for rows that end up
        // Registered.
        if (!ClassExists(row, row.newClass)) return false;
        row.verdict = TRowVerdict::Registered;
        // The database is asked first, then the sheet. If the rows with index 4 and 9 pass the
        // rules with the same unregistered number, row 4 becomes Ready, and row 9 is Registered
        // with a message naming row 5, counted from one.
        if (registered_.contains(row.idNumber)) {
            row.reason = QStringLiteral("已登记：数据库中已有此身份证号");
        } else if (const auto seen = firstRow_.constFind(row.idNumber); seen != firstRow_.cend()) {
            row.reason = QStringLiteral("已登记：与表中第 %1 行的身份证号相同").arg(*seen + 1);
        } else {
            // Entered for Ready rows alone: a refused row leaves its number free, so a correct
            // repetition further down can still be imported.
            firstRow_.insert(row.idNumber, sheetRow);
            row.verdict = TRowVerdict::Ready;
        }
        return true;
    }

  private:
    // A row may hold fewer cells than the title row; a column past its end reads as an empty cell,
    // as does a field without a column.
    TSheetCell Cell(int sheetRow, TSheetField field) const {
        const int column = ColumnOf(columns_, field);
        const TSheetRow& cells = sheet_.rows.at(sheetRow);
        return column >= 0 && column < cells.size() ? cells.at(column) : TSheetCell{};
    }
    QString Text(int sheetRow, TSheetField field) const {
        return TrimText(Cell(sheetRow, field).text);
    }
    // The cell, or the default of a list without the column.
    QString Value(int sheetRow, TSheetField field) const {
        // The default replaces a missing column, not an empty cell: where the column exists, a
        // blank in it stays blank and goes to the entry check that way.
        return ColumnOf(columns_, field) >= 0 ? Text(sheetRow, field)
                                              : TrimText(DefaultValue(defaults_, field));
    }

    // The first check that fails, in the order of a save, as the row's reason; empty when all
    // pass.
    QString Refusal(int r, TCheckedRow& row) {
        using Registrations::EntryFault;
        using Registrations::EntryField;
        // The values are filled in before the entry check, so that a refused row still carries
        // what the sheet says. Name, number and telephone come from the sheet alone and stay empty
        // without a column.
        row.college = Value(r, TSheetField::College);
        row.className = Value(r, TSheetField::Class);
        row.name = Text(r, TSheetField::Name);
        const TSheetCell number = Cell(r, TSheetField::IdNumber);
        row.idNumber = TrimText(number.text).toUpper();  // the identity field's upper case
        row.tel = TrimText(FilterTelephone(Cell(r, TSheetField::Tel).text));
        row.address = Value(r, TSheetField::Address);
        row.district = Value(r, TSheetField::District);
        row.category = Value(r, TSheetField::Category);
        row.status = Value(r, TSheetField::Status);
        // A blank college is not looked up; it goes to CheckEntry with an empty key.
        if (!row.college.isEmpty() && !CollegeKey(row.college, row.collegeKey)) {
            failed_ = true;
            return QString();
        }
        // The indexes follow the order in which lists_ is initialised: district, category, status.
        // A name that is not in its list yields an empty code, and CheckEntry receives the name
        // beside it.
        row.districtCode = lists_[0].codes.value(NameKey(row.district));
        row.categoryCode = lists_[1].codes.value(NameKey(row.category));
        row.statusCode = lists_[2].codes.value(NameKey(row.status));

        const Registrations::EntryVerdict verdict = Registrations::CheckEntry({
            .College = row.college,
            .CollegeCode = row.collegeKey,
            .ClassName = row.className,
            .District = row.district,
            .DistrictCode = row.districtCode,
            .Category = row.category,
            .CategoryCode = row.categoryCode,
            .Status = row.status,
            .StatusCode = row.statusCode,
            .Name = row.name,
            .IdNumber = row.idNumber,
            .Tel = row.tel,
            .Address = row.address,
            .IdNumberRounded = number.inexact,
        });
        if (verdict.Passed()) return QString();
        // The sheet's columns of the checked fields, by EntryField.
        static const TSheetField kFields[] = {
            TSheetField::College,  TSheetField::Class,  TSheetField::District,
            TSheetField::Category, TSheetField::Status, TSheetField::Name,
            TSheetField::IdNumber, TSheetField::Tel,    TSheetField::Address};
        // The assert compares the count alone. A change in the order of EntryField needs the same
        // change in kFields, or a reason would name another column.
        static_assert(std::size(kFields) == std::size_t(EntryField::Address) + 1);
        const TSheetField field = kFields[std::size_t(verdict.Field)];
        switch (verdict.Fault) {
            case EntryFault::Unknown:
                if (verdict.Field == EntryField::College)
                    return QStringLiteral("学院“%1”不存在，请先在基本设定中添加").arg(row.college);
                return QStringLiteral("%1“%2”不在代码表中")
                    .arg(FieldCaption(field), Value(r, field));
            case EntryFault::Blank:
                return QStringLiteral("姓名中不能包含空格");
            case EntryFault::NumberRounded:
                return QStringLiteral(
                           "身份证号被存成了数字(%1)，超过15位的数字已丢失末尾几位，"
                           "请把该列设为文本后重新填写")
                    .arg(number.text);
            case EntryFault::NumberInvalid:
                return verdict.Detail;
            case EntryFault::NotANumber:
                return QStringLiteral("身份证号码无效:含有不是数字的字符(%1)").arg(row.idNumber);
            case EntryFault::Missing:
            case EntryFault::None:
                break;
        }
        if (field == TSheetField::College) return QStringLiteral("没有所在学院");
        if (field == TSheetField::Class) return QStringLiteral("没有所在班级");
        return QStringLiteral("没有%1").arg(FieldCaption(field));
    }

    // Whether the class is there, by the statement a save looks it up with, so that what the
    // preview says is what writing does.
    bool ClassExists(const TCheckedRow& row, bool& isNew) {
        // The answer is kept per college and class, so a class of forty rows costs one lookup. A
        // class that does not exist yet is marked new on all of its rows, not just on the first.
        const QString id = Registrations::ClassIdentity(row.collegeKey, row.className);
        auto it = classes_.find(id);
        if (it == classes_.end()) {
            QString key;
            if (!Registrations::FindClass(query_, row.collegeKey, row.className, key)) return false;
            it = classes_.insert(id, !key.isEmpty());
            query_->Close();
        }
        isNew = !*it;
        return true;
    }

    // The key of a college by its name, as the database compares names; empty when none.
    bool CollegeKey(const QString& name, QString& key) {
        // Keyed by the exact spelling, because whether two spellings mean the same college is for
        // the database to decide. An unknown college is kept as an empty key, so repeating it runs
        // no further statement.
        auto it = colleges_.find(name);
        if (it == colleges_.end()) {
            if (!RunSQL(query_, Sql::CollegeNameCheckAdd, {name})) return false;
            it = colleges_.insert(name, query_->IsEmpty() ? QString() : query_->Value(0, 0));
            query_->Close();
        }
        key = *it;
        return true;
    }

    const TSheet& sheet_;
    const TColumnMap& columns_;
    const TSheetDefaults& defaults_;
    TADOQuery* query_;
    CodedList lists_[3] = {{TSheetField::District, Sql::DistrictLookup, {}},
                           {TSheetField::Category, Sql::CategoryLookup, {}},
                           {TSheetField::Status, Sql::StatusLookup, {}}};
    QHash<QString, QString> colleges_;  // name -> key, empty for none
    QHash<QString, bool> classes_;      // college key + '\n' + class name -> exists
    QSet<QString> registered_;
    bool failed_ = false;           // a statement failed and has been reported
    QHash<QString, int> firstRow_;  // identity number -> sheet row of its first ready row
};

bool HasText(const TSheetRow& row) {
    for (const TSheetCell& cell : row)
        if (!TrimText(cell.text).isEmpty()) return true;
    return false;
}

}  // namespace

// Name, identity number and telephone fall to the last branch and have no replacement, so a list
// has to bring these columns itself. The address comes from a constant of the program, not from
// `defaults`.
QString DefaultValue(const TSheetDefaults& defaults, TSheetField field) {
    switch (field) {
        case TSheetField::College:
            return defaults.college;
        case TSheetField::Class:
            return defaults.className;
        case TSheetField::Category:
            return defaults.category;
        case TSheetField::Status:
            return defaults.status;
        case TSheetField::District:
            return defaults.district;
        case TSheetField::Address:
            return Sql::FirstAddress;
        default:
            return QString();
    }
}

QString MissingColumns(const TColumnMap& columns, const TSheetDefaults& defaults) {
    QStringList missing;
    for (int f = 0; f < kSheetFieldCount; ++f) {
        const auto field = TSheetField(f);
        if (columns[std::size_t(f)] < 0 && TrimText(DefaultValue(defaults, field)).isEmpty())
            missing << FieldCaption(field);
    }
    if (missing.isEmpty()) return QString();
    return QStringLiteral("表格中没有以下列：%1").arg(missing.join(QStringLiteral("、")));
}

bool CheckSheet(const TSheet& sheet, int headerRow, const TColumnMap& columns,
                const TSheetDefaults& defaults, TADOQuery* query, TSheetCheck& result) {
    // Emptied first, so that nothing of an earlier check remains. After a false return it holds at
    // most the rows judged before the failure.
    result = TSheetCheck{};
    Checker checker(sheet, columns, defaults, query);
    if (!checker.Load()) return false;
    for (int r = headerRow + 1; r < sheet.rows.size(); ++r) {
        // Rows without text enter neither the list nor the counts; sheetRow still gives the
        // position of the others in the full sheet.
        if (!HasText(sheet.rows.at(r))) continue;
        TCheckedRow row;
        if (!checker.Check(r, row)) return false;
        switch (row.verdict) {
            case TRowVerdict::Ready:
                ++result.ready;
                break;
            case TRowVerdict::Refused:
                ++result.refused;
                break;
            case TRowVerdict::Registered:
                ++result.registered;
                break;
        }
        result.rows.append(std::move(row));
    }
    return true;
}

QList<QStringList> NotImportedRows(const TSheet& sheet, int headerRow, const TSheetCheck& check) {
    const QStringList titles = HeaderTitles(sheet, headerRow);
    // Widened to the longest row that will be written, so that the reason stands in the same
    // column throughout: with 9 titles and one row of 11 cells, the lines are padded to 11 and the
    // reason is the 12th.
    int width = int(titles.size());
    for (const TCheckedRow& row : check.rows)
        if (row.verdict != TRowVerdict::Ready)
            width = std::max(width, int(sheet.rows.at(row.sheetRow).size()));
    auto padded = [width](QStringList cells) {
        while (cells.size() < width) cells << QString();
        return cells;
    };
    QList<QStringList> out{padded(titles) << QStringLiteral("未导入原因")};
    for (const TCheckedRow& row : check.rows) {
        if (row.verdict == TRowVerdict::Ready) continue;
        QStringList cells;
        // Copies the cell texts as read, not the trimmed or upper-case values of the checked row.
        for (const TSheetCell& cell : sheet.rows.at(row.sheetRow)) cells << cell.text;
        out << (padded(cells) << row.reason);
    }
    return out;
}
