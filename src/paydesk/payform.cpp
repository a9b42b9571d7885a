/*
 * Builds the labelled controls, filter lists and money footers that the payment windows share, and
 * the base window over a year's registrations. The lists are filled and read in pairs, FillYears
 * with ChosenYear, FillStates with ChosenState and FillAll with Chosen, and each reader relies on
 * what its filler put in. In TPayListForm the constructor makes the filters and the grid, AddList
 * places the grid, CurrentFilter turns the choices into a filter and OpenList runs it. ShowSums
 * writes the footer from ADOQuery1 once its rows are complete.
 */
#include "paydesk/payform.h"

#include <QBoxLayout>
#include <charconv>

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/lookup.h"
#include "payments/money.h"
#include "platform/controls/application.h"
#include "platform/controls/controls.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

namespace PayForm {

namespace {

// Puts the label and then its control into `row`, so the control must not have been added by the
// caller. Both are children of `parent`, which deletes them.
TLabel* AddLabel(QWidget* parent, QBoxLayout* row, const char* caption, QWidget* buddy) {
    auto* label = new TLabel(parent);
    label->setCaption(QString::fromUtf8(caption));
    label->setBuddy(buddy);
    row->addWidget(label);
    row->addWidget(buddy);
    return label;
}

}  // namespace

TComboBox* AddCombo(QWidget* parent, QBoxLayout* row, const char* name, const char* caption,
                    int width) {
    auto* box = new TComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The clerk can pick from the list but not type into it, so ChosenYear has to parse nothing
    // but texts that FillYears added.
    box->setStyle(csDropDownList);
    box->setMinimumWidth(width);
    AddLabel(parent, row, caption, box);
    return box;
}

TEdit* AddEdit(QWidget* parent, QBoxLayout* row, const char* name, const char* caption, int width) {
    auto* edit = new TEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(width);
    AddLabel(parent, row, caption, edit);
    return edit;
}

void FillYears(TComboBox* box) {
    box->Items().Clear();
    for (int year : Payments::OfferedYears()) box->Items().Add(QString::number(year));
    // Takes the first year of OfferedYears, so that function's order decides which year a window
    // opens with.
    box->setItemIndex(0);
}

int ChosenYear(const TComboBox* box) { return Payments::ParseYear(box->Text()); }

// The order of these texts is what ChosenState decodes by position: 未缴费 is index 2 and so
// State::Unpaid. A state added or moved here needs its case changed there.
void FillStates(TComboBox* box) {
    box->Items().Clear();
    for (const char* s : {"全部", "已缴费", "未缴费", "已退付"})
        box->Items().Add(QString::fromUtf8(s));
    box->setItemIndex(0);
}

Payments::State ChosenState(const TComboBox* box) {
    switch (box->ItemIndex()) {
        case 1:
            return Payments::State::Paid;
        case 2:
            return Payments::State::Unpaid;
        case 3:
            return Payments::State::Refunded;
        // Index 0, and -1 when nothing is chosen, both mean no restriction by state.
        default:
            return Payments::State::All;
    }
}

void FillAll(TComboBox* box, const QString& sql) {
    FillLookup(box, sql, LookupPrefix::All, CodeListKeep::Store);
    box->setItemIndex(0);
}

// The entry 全部内容 carries the code "0", which becomes an empty string here. Callers test for empty,
// as ComboBox2Change does to choose between all classes and those of one college.
QString Chosen(const TComboBox* box) {
    const QString code = CodeAt(box, box->ItemIndex());
    return code == QLatin1String("0") ? QString() : code;
}

// Adds the integers straight from the UTF-8 bytes, without making a string for each row.
// from_chars leaves `fen` at 0 when a value is empty or no number, so such a row adds nothing; a
// field the query lacks gives 0.
qint64 SumFen(const TADOQuery* query, const char* field) {
    const int column = query->FindField(QLatin1String(field));
    if (column < 0) return 0;
    qint64 sum = 0;
    for (int r = 0, n = query->RecordCount(); r < n; ++r) {
        const QByteArrayView v = query->Utf8Value(r, column);
        qint64 fen = 0;
        std::from_chars(v.data(), v.data() + v.size(), fen);
        sum += fen;
    }
    return sum;
}

void SetMoneyFooter(TDBGridEh* grid, const QString& countField, qint64 count,
                    const QList<QPair<QString, qint64>>& sums) {
    grid->SetFooterRowCount(1);
    TDBGridColumnsEh& columns = grid->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        TColumnFooterEh& footer = columns[i]->Footer();
        footer.ValueType = fvtStaticText;
        // Cleared first because the footer is written again for each list, and a column without a
        // value now must not keep its old one.
        footer.Value.clear();
        const QString field = columns[i]->FieldName();
        if (i == 0) footer.Value = QStringLiteral("合计");
        // Later assignments win: a first column that is also the count's or a sum's field shows
        // that value instead of 合计.
        if (field == countField) footer.Value = QStringLiteral("%1 人").arg(count);
        for (const auto& [name, fen] : sums)
            if (field == name) footer.Value = Money::Text(fen);
    }
    grid->FootersChanged();
}

}  // namespace PayForm

// filters_ is made without a parent and is taken over by rows_ in addLayout. The lists are filled
// before the handlers are connected. Only the college drop-down gets a handler here; the year,
// class and state are left to the derived window.
TPayListForm::TPayListForm(QWidget* parent, const char* name, const char* caption)
    : TForm(parent), rows_(new QVBoxLayout(this)), filters_(new QHBoxLayout) {
    RoundForm::Setup(this, name, caption, 900, 560);
    ComboBox1 = PayForm::AddCombo(this, filters_, "ComboBox1", "参保年度", 70);
    ComboBox2 = PayForm::AddCombo(this, filters_, "ComboBox2", "学院", 140);
    ComboBox3 = PayForm::AddCombo(this, filters_, "ComboBox3", "班级", 120);
    ComboBox4 = PayForm::AddCombo(this, filters_, "ComboBox4", "缴费状态", 70);
    filters_->addStretch(1);
    rows_->addLayout(filters_);
    PayForm::FillYears(ComboBox1);
    PayForm::FillStates(ComboBox4);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery1->SetConnection(SharedConnection);
    DBGridEh1 = RoundForm::ListGrid(this, "DBGridEh1", ADOQuery1, "DataSource1", {});
    DBGridEh1->SetFooterColor(palette().color(QPalette::Base));
    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));
    ConnectHandler(this, &TForm::OnShow, this, &TPayListForm::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TPayListForm::FormClose);
    ConnectHandler(ComboBox2, &TComboBox::OnChange, this, &TPayListForm::ComboBox2Change);
    // The sums wait for the whole list: its first rows show while the rest comes.
    connect(ADOQuery1, &TADOQuery::DataChanged, this, &TPayListForm::ShowSums);
    connect(ADOQuery1, &TADOQuery::RowsFetched, this, [this](bool complete) {
        if (complete) ShowSums();
    });
}

// The grid exists since the constructor but enters the layout here, so a derived window can add
// its own rows above it first. The stretch of 1 gives it the spare height.
void TPayListForm::AddList(std::initializer_list<TColumnDefEh> columns) {
    DBGridEh1->Columns().Add(columns);
    rows_->addWidget(DBGridEh1, 1);
}

void TPayListForm::FormShow(QObject*) {
    PayForm::FillAll(ComboBox2, Sql::CollegeLookup);
    PayForm::FillAll(ComboBox3, Sql::ClassLookup);
}

void TPayListForm::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

// The classes are refilled, with 全部内容 chosen, before CollegeChanged runs. The other way round, a
// derived window's refresh would pair the new college with a class of the old one.
void TPayListForm::ComboBox2Change(QObject*) {
    const QString college = PayForm::Chosen(ComboBox2);
    PayForm::FillAll(ComboBox3,
                     college.isEmpty() ? Sql::ClassLookup : Sql::ClassLookupOfCollege(college));
    CollegeChanged();
}

Payments::Filter TPayListForm::CurrentFilter() const {
    Payments::Filter f;
    f.year = PayForm::ChosenYear(ComboBox1);
    f.collegeCode = PayForm::Chosen(ComboBox2);
    f.classCode = PayForm::Chosen(ComboBox3);
    f.state = PayForm::ChosenState(ComboBox4);
    return f;
}

bool TPayListForm::OpenList(const Payments::Filter& filter) {
    const Payments::Statement list =
        Payments::YearList(filter, SharedConnection && SharedConnection->Server());
    return RunSQL(ADOQuery1, list.sql, list.values);
}

// Runs on each change of the data and at the end of fetching. Until the rows are complete it
// passes no count and no sums, which wipes the previous list's figures and leaves 合计 alone, so a
// partial total is not taken for the whole.
void TPayListForm::ShowSums() {
    if (!ADOQuery1->Active() || ADOQuery1->Fetching()) {
        PayForm::SetMoneyFooter(DBGridEh1, QString(), 0, {});  // nothing while rows still come
        return;
    }
    // The names on the left are the grid's columns, those on the right the fen columns they are
    // summed from. A sum whose column the derived window did not add is simply not shown.
    PayForm::SetMoneyFooter(
        DBGridEh1, QStringLiteral("CID"), ADOQuery1->RecordCount(),
        {{QStringLiteral("Due"), PayForm::SumFen(ADOQuery1, "DueFen")},
         {QStringLiteral("Paid"), PayForm::SumFen(ADOQuery1, "PaidFen")},
         {QStringLiteral("Refunded"), PayForm::SumFen(ADOQuery1, "RefundFen")}});
}
