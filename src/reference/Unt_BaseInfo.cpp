/*
 * Fills and drives a settings window with an editable list of colleges and a second, read-only
 * list chosen by tabs. ADOQuery1 and ADOQuery3 hold the rows the two grids show, while ADOQuery2
 * runs the name checks and the writes, so that these do not disturb a list on screen. EditState
 * and CurrentID carry the mode between handlers: a double click on a college loads it for
 * changing, and saving, cancelling or deleting goes back to adding through BackToAdding. A
 * statement that fails ends the save or the deletion there, with the fields and the mode as they
 * were.
 */
#include "reference/Unt_BaseInfo.h"

#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <vector>

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/entryfields.h"
#include "formsupport/gridsupport.h"
#include "platform/controls/application.h"
#include "platform/controls/dosmove.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/listgrid.h"
#include "reference/rzcontrols.h"
#include "ui_Unt_BaseInfo.h"

// Set at the end of the constructor and cleared by the destructor, so it is null while no window
// exists.
TFrm_BaseInfo* Frm_BaseInfo = nullptr;

namespace Unt_BaseInfo {
TEditState EditState = TEditState::None;
QString CurrentID;
}  // namespace Unt_BaseInfo

using Unt_BaseInfo::CurrentID;
using Unt_BaseInfo::EditState;

namespace {

constexpr int kPageColor = 16119543;
constexpr int kFlatColor = 10263441;
constexpr int kHotTrackColor = 3983359;
// clScrollBar as the system gives it.
const QColor kScrollBarColor(200, 200, 200);

}  // namespace

// The order matters: the queries must exist before SetupListGrid ties them to the grids, and
// FormCreate comes last because it loads data through the queries and sets up footers on grids
// that already have their columns.
TFrm_BaseInfo::TFrm_BaseInfo(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::TFrm_BaseInfo>()) {
    ui_->setupUi(this);
    RzPageControl1 = ui_->RzPageControl1;
    TabSheet1 = ui_->TabSheet1;
    TabSheet2 = ui_->TabSheet2;
    RzSizePanel1Bar = ui_->RzSizePanel1Bar;
    RzSizePanel1 = ui_->RzSizePanel1;
    Panel1 = ui_->Panel1;
    Panel2 = ui_->Panel2;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Edit1 = ui_->Edit1;
    Edit2 = ui_->Edit2;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    BitBtn3 = ui_->BitBtn3;
    BitBtn4 = ui_->BitBtn4;
    DBGridEh1 = ui_->DBGridEh1;
    DBGridEh2 = ui_->DBGridEh2;
    RzTabControl1 = ui_->RzTabControl1;
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery2 = new TADOQuery(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    ADOQuery3 = new TADOQuery(this);
    ADOQuery3->setObjectName(QStringLiteral("ADOQuery3"));
    // The colleges' list tinted as the page's scroll bars, the classes' list untinted and
    // unnumbered; both footers in the window's own colour.
    DataSource1 = SetupListGrid(DBGridEh1, ADOQuery1, this, QStringLiteral("DataSource1"),
                                {.oddRows = kScrollBarColor, .footerInWindowColor = false});
    DataSource2 =
        SetupListGrid(DBGridEh2, ADOQuery3, this, QStringLiteral("DataSource2"),
                      {.serialNumbers = false, .oddRows = QColor(), .footerInWindowColor = false});
    DosMove1 = new TDosMove(this);
    DosMove1->setObjectName(QStringLiteral("DosMove1"));
    DosMove1->setActive(true);

    // The page control and its pages in the page colour, tabs 18 high.
    for (QWidget* page : {TabSheet1, TabSheet2}) {
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, ColorOf(kPageColor));
        page->setPalette(palette);
        // A child widget does not paint the Window colour of its palette by itself; without this
        // the colour set above may not show.
        page->setAutoFillBackground(true);
    }
    RzPageControl1->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { height: 18px; padding: 0 10px; border: 1px solid %1; } "
                       "QTabBar::tab:selected, QTabBar::tab:hover { border-top: 3px solid %2; }")
            .arg(ColorOf(kFlatColor).name(), ColorOf(kHotTrackColor).name()));
    // The left side has no stretch, so a wider window gives the extra width to the right side. The
    // starting sizes are 375 and 870 - 375 = 495.
    RzSizePanel1Bar->setStretchFactor(0, 0);
    RzSizePanel1Bar->setStretchFactor(1, 1);
    RzSizePanel1Bar->setSizes({375, 870 - 375});
    RzSizePanel1->resize(375, RzSizePanel1->height());

    // The first text is the field name. The title click handler looks it up in the loaded rows and
    // puts it in the sort text, so it must match a field of the query.
    DBGridEh1->Columns().Add(QStringLiteral("Name"), QStringLiteral("学院名称"), 239,
                             Qt::AlignHCenter);
    DBGridEh1->Columns().Add(QStringLiteral("SID"), QStringLiteral("标识"), 59, Qt::AlignHCenter);
    DBGridEh2->Columns().Add(QStringLiteral("Name"), QStringLiteral("名    称"), 225,
                             Qt::AlignHCenter);
    DBGridEh2->Columns().Add(QStringLiteral("XiS_Name"), QStringLiteral("学院名称"), 270,
                             Qt::AlignHCenter);

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_BaseInfo::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_BaseInfo::FormClose);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_BaseInfo::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_BaseInfo::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_BaseInfo::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_BaseInfo::BitBtn4Click);
    ConnectHandler(DBGridEh1, &TDBGridEh::OnDblClick, this,
                   [this] { DBGridEh1DblClick(DBGridEh1); });
    // Both grids share one title handler, which learns from its first argument which grid was
    // clicked; so each connection passes its own grid.
    ConnectHandler(
        DBGridEh1, &TDBGridEh::OnTitleBtnClick, this,
        [this](int col, TColumnEh* column) { DBGridEh2TitleBtnClick(DBGridEh1, col, column); });
    ConnectHandler(
        DBGridEh2, &TDBGridEh::OnTitleBtnClick, this,
        [this](int col, TColumnEh* column) { DBGridEh2TitleBtnClick(DBGridEh2, col, column); });
    ConnectHandler(RzTabControl1, &TRzTabControl::OnChange, this,
                   &TFrm_BaseInfo::RzTabControl1Change);

    Frm_BaseInfo = this;
    FormCreate();
}

TFrm_BaseInfo::~TFrm_BaseInfo() {
    // A newer window may have taken the pointer over; then it must stay as it is.
    if (Frm_BaseInfo == this) Frm_BaseInfo = nullptr;
}

// Gives the three queries the shared connection before any of them runs. A list that fails to load
// ends the method, so the footers and the change to Add come only after both lists have loaded.
void TFrm_BaseInfo::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    ADOQuery2->SetConnection(SharedConnection);
    ADOQuery3->SetConnection(SharedConnection);
    ResetPanels({Panel1}, ResetMode::Clear);
    if (!RunSQL(ADOQuery1, Sql::CollegeList)) return;
    RzTabControl1->setTabIndex(0);
    // The classes without their college names, until tab 0 is chosen through the tab control.
    if (!RunSQL(ADOQuery3, Sql::ClassList)) return;
    SetupGridFooter(DBGridEh1, QStringLiteral("ID"), FooterMode::Count, fvtSum);
    SetupGridFooter(DBGridEh2, QStringLiteral("ID"), FooterMode::Count, fvtSum);
    EditState = TEditState::Add;
}

void TFrm_BaseInfo::FormShow(QObject*) { Edit1->setFocus(); }

void TFrm_BaseInfo::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_BaseInfo::BitBtn4Click(QObject*) { Close(); }

// Saving and deleting pass true because the table has changed; cancelling passes false and keeps
// the loaded rows. CurrentID and EditState are reset together, since Save uses CurrentID as the
// key whenever the mode is Modify.
void TFrm_BaseInfo::BackToAdding(bool reloadList) {
    CurrentID.clear();
    if (reloadList) RefreshKeepPosition(ADOQuery1);
    ResetPanels({Panel1}, ResetMode::Clear);
    EditState = TEditState::Add;
    Edit1->setFocus();
}

// Checks the name, then updates or inserts according to EditState. Each early return leaves
// EditState, CurrentID and the typed text alone, so the user can correct the entry and save again.
// Only the name is required; an empty second field is stored as it is.
void TFrm_BaseInfo::BitBtn1Click(QObject*) {
    // Only characters with codes up to 32 are cut from the ends: a name of plain blanks counts as
    // empty, but a full-width space (U+3000) stays.
    const QString name = TrimText(Edit1->Text());
    if (name.isEmpty()) {
        ShowMsg(QStringLiteral("没有输入系所名称，请输入"), MsgKind::Warning);
        Edit1->setFocus();
        return;
    }
    const QString sid = TrimText(Edit2->Text());
    if (EditState == TEditState::Modify) {
        // CurrentID is text taken from the ID field, so "12" becomes the number 12 for the
        // statements; an empty text would give 0.
        const QVariant key = CurrentID.toLongLong();
        if (!RunSQL(ADOQuery2, Sql::CollegeNameCheckModify, {name, key})) return;
        // Any row found means that the name is refused. This has to be read before the update,
        // which runs on the same query and replaces the result.
        if (!ADOQuery2->IsEmpty()) {
            ShowMsg(
                QStringLiteral("该系所[") + name + QStringLiteral("]已经存在，不能修改为该系所"),
                MsgKind::Warning);
            Edit1->setFocus();
            return;
        }
        if (!RunSQL(ADOQuery2, Sql::CollegeUpdate, {name, sid, key})) return;
        if (ADOQuery2->RowsAffected() == 0) {
            // Deleted meanwhile: nothing was renamed. Show the list as it is now and leave the
            // fields as typed, so the user can cancel or add the name instead.
            ShowMsg(QStringLiteral("要修改的系所已不存在，不能修改"), MsgKind::Warning);
            RefreshKeepPosition(ADOQuery1);
            Edit1->setFocus();
            return;
        }
    } else if (EditState == TEditState::Add) {
        if (!RunSQL(ADOQuery2, Sql::CollegeNameCheckAdd, {name})) return;
        if (!ADOQuery2->IsEmpty()) {
            ShowMsg(QStringLiteral("该系所[") + name + QStringLiteral("]已经存在，不需要再增加"),
                    MsgKind::Warning);
            Edit1->setFocus();
            return;
        }
        if (!RunSQL(ADOQuery2, Sql::CollegeInsert, {name, sid})) return;
    }
    // Reached after a successful write; the reload makes the new or changed college appear in the
    // list.
    BackToAdding(true);
}

void TFrm_BaseInfo::BitBtn2Click(QObject*) { BackToAdding(false); }

// Deletes the current row of the college list, not the college loaded in the fields. After a
// deletion the fields are cleared too, so a change begun but not saved is dropped.
void TFrm_BaseInfo::BitBtn3Click(QObject*) {
    // The query is inactive when its list could not be loaded; without a current row there is no
    // name or ID to read.
    if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
    const QString name = ADOQuery1->FieldByName(QStringLiteral("Name")).AsString();
    if (ShowMsg(QStringLiteral("是否删除该系所[") + name + QStringLiteral("]?"),
                MsgKind::Question) != 'y')
        return;
    const QVariant key = ADOQuery1->FieldByName(QStringLiteral("ID")).AsVariant();
    if (!RunSQL(ADOQuery2, Sql::CollegeDeletion, {key})) return;
    ShowMsg(QStringLiteral("删除成功"), MsgKind::Warning);
    BackToAdding(true);
}

// Takes the values from the loaded list without asking the database again. A college deleted since
// then is noticed only on saving, when the update affects no row.
void TFrm_BaseInfo::DBGridEh1DblClick(QObject*) {
    if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
    CurrentID = ADOQuery1->FieldByName(QStringLiteral("ID")).AsString();
    Edit1->setText(ADOQuery1->FieldByName(QStringLiteral("Name")).AsString());
    Edit2->setText(ADOQuery1->FieldByName(QStringLiteral("SID")).AsString());
    EditState = TEditState::Modify;
    Edit1->setFocus();
}

// Sorts the rows of the clicked grid by the clicked column.
void TFrm_BaseInfo::DBGridEh2TitleBtnClick(QObject* Sender, int, TColumnEh* Column) {
    auto* grid = qobject_cast<TDBGridEh*>(Sender);
    if (!grid || !Column) return;
    TADOQuery* data = grid->DataSet();
    if (!data) return;
    if (data->FindField(Column->FieldName()) < 0) {
        // The loaded rows lack this field (the college column over a coded list): nothing to
        // sort by. The grid moves the markers once this returns; put them back as they were.
        std::vector<TSortMarkerEh> markers;
        for (int i = 0; i < grid->Columns().Count(); ++i)
            markers.push_back(grid->Columns()[i]->Title().SortMarker());
        // The zero timer fires only once control is back in the event loop, after the grid has
        // moved its markers. The saved markers are copied into the lambda because the local vector
        // is gone by then, and with the grid as context the call is dropped if the grid is
        // destroyed first.
        QTimer::singleShot(0, grid, [grid, markers] {
            for (int i = 0; i < grid->Columns().Count() && i < int(markers.size()); ++i)
                grid->Columns()[i]->Title().SetSortMarker(markers[std::size_t(i)]);
        });
        return;
    }
    // The marker is read before the grid moves it. For the column "Name" a down marker gives "Name
    // ASC"; an up marker or none gives "Name DESC".
    data->SetSort(Column->FieldName() + (Column->Title().SortMarker() == smDownEh
                                             ? QStringLiteral(" ASC")
                                             : QStringLiteral(" DESC")));
}

// Tab 0 shows the classes with their colleges. Any other index goes to Sql::CodedList unchanged,
// so the order of the tabs must agree with the numbering used there.
void TFrm_BaseInfo::RzTabControl1Change(QObject*) {
    const int index = RzTabControl1->TabIndex();
    if (index == 0)
        RunSQL(ADOQuery3, Sql::ClassListWithColleges);
    else
        RunSQL(ADOQuery3, Sql::CodedList(index));
}
