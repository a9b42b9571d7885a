/*
 * Imports a list of people from a table file: the clerk opens it, corrects the guessed title row
 * and columns, sees a verdict on each row and writes the rows that are ready. OpenList clears the
 * old state and has ReadSheetAt load a sheet; CheckRows then works out check_ from the sheet, the
 * title row, the columns and the default boxes. The preview model only points to check_, so
 * SetCheck must follow a change to it. After an import written_ locks the choices until another
 * file is opened.
 */
#include "sheetimport/Unt_SheetImport.h"

#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/lookup.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "sheetimport/sheetwrite.h"
#include "sheetimport/tablefile.h"
#include "ui_Unt_SheetImport.h"

// The window created last, or null once that one is destroyed.
TFrm_SheetImport* Frm_SheetImport = nullptr;

namespace {

// Entry 0 of every column box, for a field that has no column. It shifts the sheet's columns by
// one against the entries.
const QString kNoColumn = QStringLiteral("（无）");
// Characters of a row that its entry among the title rows shows.
constexpr int kTitleShown = 60;

// The order is shared by kPreviewTitles and kPreviewWidths, which are indexed by these values; a
// new column needs an entry in both arrays and a case in data().
enum PreviewColumn {
    pcVerdict,
    pcReason,
    pcName,
    pcIdNumber,
    pcTel,
    pcAddress,
    pcCollege,
    pcClass,
    pcCategory,
    pcStatus,
    pcDistrict,
    pcCount
};

const char16_t* const kPreviewTitles[pcCount] = {
    u"结果", u"原因", u"姓名",     u"身份证号", u"联系电话",    u"详细地址",
    u"学院", u"班级", u"人员类别", u"身份情况", u"户籍所属城区"};
const int kPreviewWidths[pcCount] = {60, 260, 60, 132, 121, 110, 108, 85, 70, 70, 85};

// A column of the sheet as a column box lists it: its letters and its title.
QString ColumnLabel(int column, const QString& title) {
    QString letters;
    // Counts in base 26 without a zero digit, hence the - 1 in each step. Column 0 gives A and 25
    // gives Z; column 26 starts with c = 27, which yields A, then c = 1, which yields another A:
    // AA.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(char16_t(u'A' + (c - 1) % 26)));
    return title.isEmpty() ? letters : letters + u' ' + title;
}

}  // namespace

// Keeps the pointer, not a copy, so the check must outlive its use here; null empties the table.
// The reset makes the view ask for the row count and all cells again.
void TSheetPreviewModel::SetCheck(const TSheetCheck* check, bool written) {
    beginResetModel();
    check_ = check;
    written_ = written;
    endResetModel();
}

// A valid parent has no rows, since the table is flat and its cells have no children.
int TSheetPreviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !check_ ? 0 : int(check_->rows.size());
}

int TSheetPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : pcCount;
}

QVariant TSheetPreviewModel::data(const QModelIndex& index, int role) const {
    if (!check_ || !index.isValid()) return {};
    const TCheckedRow& row = check_->rows.at(index.row());
    // The tint depends on the row alone, so it covers all its cells. A ready row returns nothing
    // and keeps the view's alternating colours.
    if (role == Qt::BackgroundRole) {
        if (row.verdict == TRowVerdict::Refused) return QColor(255, 214, 214);
        if (row.verdict == TRowVerdict::Registered) return QColor(255, 244, 196);
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case pcVerdict:
            switch (row.verdict) {
                case TRowVerdict::Ready:
                    return written_ ? QStringLiteral("已导入") : QStringLiteral("可导入");
                case TRowVerdict::Refused:
                    return QStringLiteral("拒绝");
                case TRowVerdict::Registered:
                    return QStringLiteral("已登记");
            }
            return {};
        case pcReason:
            // A ready row has its reason cell used for the class that the import would create.
            // Both names go into one arg() call, so a "%2" inside the college name is not replaced
            // in turn.
            if (row.verdict == TRowVerdict::Ready && row.newClass)
                return QStringLiteral("将在%1新建班级“%2”").arg(row.college, row.className);
            return row.reason;
        case pcName:
            return row.name;
        case pcIdNumber:
            return row.idNumber;
        case pcTel:
            return row.tel;
        case pcAddress:
            return row.address;
        case pcCollege:
            return row.college;
        case pcClass:
            return row.className;
        case pcCategory:
            return row.category;
        case pcStatus:
            return row.status;
        case pcDistrict:
            return row.district;
        default:
            return {};
    }
}

QVariant TSheetPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < pcCount ? QString::fromUtf16(kPreviewTitles[section])
                                                 : QVariant();
    // The row number the spreadsheet shows, so the clerk finds the row in the file.
    return check_ && section < check_->rows.size() ? check_->rows.at(section).sheetRow + 1
                                                   : QVariant();
}

// The controls come from the form's ui file and are copied to members of the same names; the
// dialogs, the query and the timer are created here.
TFrm_SheetImport::TFrm_SheetImport(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::TFrm_SheetImport>()) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    Panel2 = ui_->Panel2;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Label4 = ui_->Label4;
    Label14 = ui_->Label14;
    Label15 = ui_->Label15;
    Edit1 = ui_->Edit1;
    ComboBox1 = ui_->ComboBox1;
    ComboBox2 = ui_->ComboBox2;
    ComboBox3 = ui_->ComboBox3;
    ComboBox4 = ui_->ComboBox4;
    ComboBox5 = ui_->ComboBox5;
    ComboBox6 = ui_->ComboBox6;
    ComboBox7 = ui_->ComboBox7;
    ComboBox8 = ui_->ComboBox8;
    ComboBox9 = ui_->ComboBox9;
    ComboBox10 = ui_->ComboBox10;
    ComboBox11 = ui_->ComboBox11;
    ComboBox12 = ui_->ComboBox12;
    ComboBox13 = ui_->ComboBox13;
    ComboBox14 = ui_->ComboBox14;
    ComboBox15 = ui_->ComboBox15;
    ComboBox16 = ui_->ComboBox16;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    BitBtn3 = ui_->BitBtn3;
    BitBtn4 = ui_->BitBtn4;
    TableView1 = ui_->TableView1;
    ProgressBar1 = ui_->ProgressBar1;

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->Filter = QStringLiteral("表格文件|*.xlsx;*.xls;*.csv;*.txt");
    SaveDialog1 = new TSaveDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    // The order matters: BitBtn3Click takes FilterIndex 2 to mean CSV and anything else to mean
    // xlsx.
    SaveDialog1->Filter = QStringLiteral("*.xlsx||*.csv");
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Each change of the class text starts the 400 ms anew, so a check runs once typing pauses:
    // changes at 0, 200 and 300 ms lead to one check at about 700 ms.
    Timer1->setSingleShot(true);
    Timer1->setInterval(400);

    TableView1->setModel(&model_);
    TableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableView1->setAlternatingRowColors(true);
    QPalette tint = TableView1->palette();
    tint.setColor(QPalette::AlternateBase, clMoneyGreen);
    TableView1->setPalette(tint);
    TableView1->verticalHeader()->setDefaultSectionSize(20);
    for (int c = 0; c < pcCount; ++c) TableView1->setColumnWidth(c, kPreviewWidths[c]);
    Label14->setStyleSheet(QStringLiteral("color: #c00000;"));

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_SheetImport::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_SheetImport::FormClose);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_SheetImport::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_SheetImport::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_SheetImport::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_SheetImport::BitBtn4Click);
    ConnectHandler(ComboBox1, &TComboBox::OnChange, this, &TFrm_SheetImport::ComboBox1Change);
    ConnectHandler(ComboBox2, &TComboBox::OnChange, this, &TFrm_SheetImport::ComboBox2Change);
    ConnectHandler(ComboBox3, &TComboBox::OnChange, this, &TFrm_SheetImport::ComboBox3Change);
    // The column boxes share one handler, which finds the field by comparing Sender with each box.
    for (TComboBox* box : ColumnBoxes())
        ConnectHandler(box, &TComboBox::OnChange, this, &TFrm_SheetImport::ComboBox4Change);
    for (TComboBox* box : {ComboBox13, ComboBox14, ComboBox15})
        ConnectHandler(box, &TComboBox::OnChange, this, &TFrm_SheetImport::ComboBox13Change);
    ConnectHandler(ComboBox16, &TComboBox::OnChange, this, &TFrm_SheetImport::ComboBox16Change);
    ConnectHandler(Edit1, &QLineEdit::returnPressed, this, [this] { Edit1ReturnPressed(Edit1); });
    ConnectHandler(Timer1, &QTimer::timeout, this, [this] { CheckRows(); });

    Frm_SheetImport = this;
    // Runs after all controls, the query and the timer exist, because Clear touches them.
    FormCreate();
}

TFrm_SheetImport::~TFrm_SheetImport() {
    // A window created later may have taken over the global pointer, which then must stay.
    if (Frm_SheetImport == this) Frm_SheetImport = nullptr;
    // model_ is a member and is destroyed before the child widgets are, so the view lets go of it
    // first.
    TableView1->setModel(nullptr);
}

// The box at position f sets columns_[f], so the order here must be the field order that
// MatchColumns uses.
std::array<TComboBox*, kSheetFieldCount> TFrm_SheetImport::ColumnBoxes() const {
    return {ComboBox4, ComboBox5,  ComboBox6,  ComboBox7, ComboBox8,
            ComboBox9, ComboBox10, ComboBox11, ComboBox12};
}

void TFrm_SheetImport::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    Clear();
}

void TFrm_SheetImport::FormShow(QObject*) {
    FillLookup(ComboBox2, Sql::CollegeLookup, LookupPrefix::None, CodeListKeep::Store);
    // Classes depend on the college; ComboBox2Change fills this list when one is chosen.
    ComboBox3->Items().Clear();
    // An empty first entry: the clerk can take a choice back.
    FillLookup(ComboBox13, Sql::CategoryLookup, LookupPrefix::Blank, CodeListKeep::Store);
    FillLookup(ComboBox14, Sql::StatusLookup, LookupPrefix::Blank, CodeListKeep::Store);
    FillLookup(ComboBox15, Sql::DistrictLookup, LookupPrefix::Blank, CodeListKeep::Store);
}

void TFrm_SheetImport::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

// Returns to the state without a file: an empty path_, and -1 for the title row and for every
// column. The path box and the default boxes keep their contents, so the same defaults can serve
// the next file.
void TFrm_SheetImport::Clear() {
    // A check still waiting from the previous list must not run on the emptied state.
    Timer1->stop();
    path_.clear();
    sheet_ = TSheet{};
    header_ = -1;
    columns_.fill(-1);
    check_ = TSheetCheck{};
    written_ = false;
    // check_ was replaced in place, so the model is reset before the view asks it for rows that
    // are gone.
    model_.SetCheck(&check_, false);
    ComboBox1->Items().Clear();
    ShowTitleRows();
    ShowColumns();
    ShowCounts(QString());
}

void TFrm_SheetImport::BitBtn1Click(QObject*) {
    // Cancelling leaves the current list as it is, since clearing starts only in OpenList.
    if (!OpenDialog1->Execute()) return;
    OpenList(OpenDialog1->FileName);
}

void TFrm_SheetImport::Edit1ReturnPressed(QObject*) {
    const QString path = TrimText(Edit1->Text());
    if (!path.isEmpty()) OpenList(path);
}

void TFrm_SheetImport::OpenList(const QString& path) {
    Clear();
    // The name stays, also when the file cannot be read, for the clerk to correct it.
    Edit1->setText(path);
    QStringList names;
    try {
        names = SheetNames(path);
    } catch (const ESheetError& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
        return;
    }
    // Set only after the names were read. After a failure it stays empty, which ComboBox1Change
    // and ShowCounts take to mean that no file is open.
    path_ = path;
    ComboBox1->Items().AddStrings(names);
    ComboBox1->setItemIndex(names.isEmpty() ? -1 : 0);
    if (names.isEmpty()) {
        ShowMsg(QStringLiteral("文件 %1 中没有工作表").arg(path), MsgKind::Warning);
        return;
    }
    ReadSheetAt(0);
}

void TFrm_SheetImport::ComboBox1Change(QObject*) {
    if (!path_.isEmpty() && ComboBox1->ItemIndex() >= 0) ReadSheetAt(ComboBox1->ItemIndex());
}

void TFrm_SheetImport::ReadSheetAt(int index) {
    try {
        sheet_ = ReadSheet(path_, index);
    } catch (const ESheetError& e) {
        // An empty sheet goes through the same steps below, so nothing of the sheet shown before
        // remains beside the error.
        sheet_ = TSheet{};
        ShowMsg(e.Message(), MsgKind::Warning);
    }
    written_ = false;
    // The order counts: the titles depend on header_, the columns on the titles, and the check on
    // both.
    header_ = HeaderRow(sheet_);
    columns_ = MatchColumns(HeaderTitles(sheet_, header_));
    ShowTitleRows();
    ShowColumns();
    CheckRows();
}

void TFrm_SheetImport::ShowTitleRows() {
    ComboBox16->Items().Clear();
    // The list reaches at least to header_, as far as the sheet has rows, so that the selection
    // below finds its entry: a title row at index 12 needs 13 entries.
    const int rows = std::min(int(sheet_.rows.size()), std::max(kTitleRowsSearched, header_ + 1));
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        // Blank cells are left out, so the limited length shows words; the position of a word says
        // nothing about its column.
        for (const TSheetCell& cell : sheet_.rows.at(r))
            if (!TrimText(cell.text).isEmpty()) cells << TrimText(cell.text);
        ComboBox16->Items().Add(
            QStringLiteral("第 %1 行：%2").arg(r + 1).arg(cells.join(u' ').left(kTitleShown)));
    }
    ComboBox16->setItemIndex(header_);
    ComboBox16->setEnabled(!written_ && rows > 0);
}

void TFrm_SheetImport::ComboBox16Change(QObject*) {
    const int row = ComboBox16->ItemIndex();
    // Choosing the same row again must not match the columns anew, because that would discard
    // columns the clerk set by hand. Choosing another row does discard them.
    if (written_ || row < 0 || row == header_) return;
    header_ = row;
    columns_ = MatchColumns(HeaderTitles(sheet_, header_));
    ShowColumns();
    CheckRows();
}

void TFrm_SheetImport::ShowColumns() {
    const QStringList titles = HeaderTitles(sheet_, header_);
    const auto boxes = ColumnBoxes();
    for (int f = 0; f < kSheetFieldCount; ++f) {
        TComboBox* box = boxes[std::size_t(f)];
        box->Items().Clear();
        box->Items().Add(kNoColumn);
        for (int c = 0; c < titles.size(); ++c) box->Items().Add(ColumnLabel(c, titles.at(c)));
        // A field without a column (-1) selects entry 0, and column 2 selects entry 3;
        // ComboBox4Change subtracts the 1 again.
        box->setItemIndex(columns_[std::size_t(f)] + 1);
        box->setEnabled(!written_);
    }
}

void TFrm_SheetImport::ComboBox2Change(QObject*) {
    const QString college = CodeAt(ComboBox2, ComboBox2->ItemIndex());
    // Read before the list is refilled, which could change the text.
    const QString typed = ComboBox3->Text();
    FillLookup(ComboBox3, Sql::ClassLookupOfCollege(college), LookupPrefix::None,
               CodeListKeep::Store);
    ComboBox3->setText(typed);  // a class typed for the list stays; it is looked up anew
    CheckRows();
}

// This box can be typed into, so the check waits for Timer1 instead of running on each keystroke.
void TFrm_SheetImport::ComboBox3Change(QObject*) { Timer1->start(); }

void TFrm_SheetImport::ComboBox13Change(QObject*) { CheckRows(); }

void TFrm_SheetImport::ComboBox4Change(QObject* Sender) {
    const auto boxes = ColumnBoxes();
    for (int f = 0; f < kSheetFieldCount; ++f)
        if (boxes[std::size_t(f)] == Sender)
            columns_[std::size_t(f)] = boxes[std::size_t(f)]->ItemIndex() - 1;
    CheckRows();
}

// Brings check_ up to date when the class text changed less than 400 ms ago. The import and save
// buttons call it first, or they would act on verdicts for the old class.
void TFrm_SheetImport::CheckIfPending() {
    if (Timer1->isActive()) CheckRows();
}

void TFrm_SheetImport::CheckRows() {
    // This run covers whatever a waiting timer would have checked.
    Timer1->stop();
    if (written_) return;  // the rows shown are what was imported
    // The values are assigned by position: college, class, category, status, district.
    const TSheetDefaults defaults{TrimText(ComboBox2->Text()), TrimText(ComboBox3->Text()),
                                  TrimText(ComboBox13->Text()), TrimText(ComboBox14->Text()),
                                  TrimText(ComboBox15->Text())};
    // CheckSheet fills check_ in place, so the model is detached meanwhile and the view cannot
    // read half-made rows.
    model_.SetCheck(nullptr, false);
    if (!CheckSheet(sheet_, header_, columns_, defaults, ADOQuery1, check_))
        check_ = TSheetCheck{};  // RunSQL has reported the failure; nothing can be imported
    model_.SetCheck(&check_, false);
    ShowCounts(path_.isEmpty() ? QString() : MissingColumns(columns_, defaults));
}

// Sets the summary line and also which controls can be used, so it has to run after every change
// to check_ or written_. The column boxes are the exception; ShowColumns enables those.
void TFrm_SheetImport::ShowCounts(const QString& missing) {
    QString text;
    if (!path_.isEmpty()) {
        text = QStringLiteral("%1 %2 行，拒绝 %3 行，已登记 %4 行")
                   .arg(written_ ? QStringLiteral("已导入") : QStringLiteral("可导入"))
                   .arg(check_.ready)
                   .arg(check_.refused)
                   .arg(check_.registered);
        // Replaces the line of zeros when the sheet gave no rows at all; a note on missing columns
        // is still appended.
        if (check_.rows.isEmpty() && !written_) text = QStringLiteral("表格中没有要导入的行");
        if (!missing.isEmpty()) text += QStringLiteral("。") + missing;
    }
    Label14->setText(text);
    BitBtn2->setEnabled(!written_ && check_.ready > 0);
    // Does not depend on written_, so the rows left out can still be saved after the import.
    BitBtn3->setEnabled(check_.refused + check_.registered > 0);
    for (TComboBox* box : {ComboBox1, ComboBox2, ComboBox3, ComboBox13, ComboBox14, ComboBox15})
        box->setEnabled(!written_);
    ComboBox16->setEnabled(!written_ && ComboBox16->count() > 0);
}

void TFrm_SheetImport::BitBtn2Click(QObject*) {
    CheckIfPending();
    // Tested again although the button is disabled at zero, because the check just made may have
    // changed the count.
    if (written_ || check_.ready == 0) return;
    // The long question appears only when something is left out: 10 ready, 2 refused and 1
    // registered give 10, 2 and 3rd number 1, while 10 ready alone give the short one.
    const QString question =
        check_.refused + check_.registered > 0
            ? QStringLiteral("是否导入可导入的 %1 行? 拒绝的 %2 行和已登记的 %3 行不导入。")
                  .arg(check_.ready)
                  .arg(check_.refused)
                  .arg(check_.registered)
            : QStringLiteral("是否导入这 %1 行?").arg(check_.ready);
    if (ShowMsg(question, MsgKind::Question) != 'y') return;
    ProgressBar1->setMaximum(check_.ready);
    const TSheetWriteResult result =
        ImportReadyRows(check_, ADOQuery1, [this](int n) { ProgressBar1->setValue(n); });
    ProgressBar1->setValue(0);
    if (!result.completed) return;  // reported; nothing of the list was written
    // Set before the calls below, which read it to lock the boxes and to change the wording from
    // importable to imported.
    written_ = true;
    model_.SetCheck(&check_, true);
    ShowColumns();
    ShowCounts(QString());
    ShowMsg(QStringLiteral("导入完成：导入 %1 行，拒绝 %2 行，已登记 %3 行")
                .arg(result.written)
                .arg(check_.refused)
                .arg(check_.registered),
            MsgKind::Warning);
}

void TFrm_SheetImport::BitBtn3Click(QObject*) {
    CheckIfPending();
    if (check_.refused + check_.registered == 0) return;
    // Only the last suffix is dropped: "a.b.xlsx" suggests "a.b_未导入".
    SaveDialog1->FileName = QFileInfo(path_).completeBaseName() + QStringLiteral("_未导入");
    if (!SaveDialog1->Execute()) return;
    const QString ext =
        SaveDialog1->FilterIndex == 2 ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    QString file = SaveDialog1->FileName;
    // The chosen filter decides the format, not the typed name: "x.CSV" stays as it is under the
    // CSV filter, but becomes "x.CSV.xlsx" under the other.
    if (!file.endsWith(ext, Qt::CaseInsensitive)) file += ext;
    try {
        // Takes the sheet and its title row as well as the check, so it does not depend on the
        // preview's columns.
        WriteTableFile(file, NotImportedRows(sheet_, header_, check_));
    } catch (const ESheetError& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
    }
}

void TFrm_SheetImport::BitBtn4Click(QObject*) { Close(); }
