/*
 * Searches the registrations while the user types. Each change of the field restarts a short
 * timer; when it runs out, Search has Finder turn the text into a statement, runs it into
 * ADOQuery1, which feeds the grid, and writes the count into Label2. Enter, in the field or on the
 * grid, and a double-click end in OpenCurrent, which passes the current row's keys out by signal.
 * The kind of index is looked up when the window is shown, so FormShow has to come before the
 * first search for the index to be used.
 */
#include "desk/Unt_Find.h"

#include <QShortcut>
#include <QTableView>
#include <QTimer>

#include "data/funpub.h"
#include "desk/finder.h"
#include "desk/gridprint.h"
#include "formsupport/gridsupport.h"
#include "platform/controls/application.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/listgrid.h"
#include "ui_Unt_Find.h"

TFrm_Find::TFrm_Find(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::TFrm_Find>()) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    Label1 = ui_->Label1;
    Edit1 = ui_->Edit1;
    Label2 = ui_->Label2;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    DBGridEh1 = ui_->DBGridEh1;

    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DataSource1 = SetupListGrid(DBGridEh1, ADOQuery1, this, QStringLiteral("DataSource1"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(kPause);

    // The names are the aliases in the column list of Finder::Find; a change there has to be made
    // here too.
    DBGridEh1->Columns().Add({
        {"Name", "姓名", 70},
        {"CID", "身份证", 160},
        {"Tel", "电话", 110},
        {"XiS_Name", "学院名称", 120},
        {"ClassName", "所在班级", 120},
        {"SortName", "人员类别", 80},
        {"SFQK_Name", "身份情况名称", 90},
        {"Area_Name", "所属城区名称", 90},
    });

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_Find::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_Find::FormClose);
    ConnectHandler(Edit1, &TEdit::OnChange, this, &TFrm_Find::Edit1Change);
    ConnectHandler(Edit1, &QLineEdit::returnPressed, this, &TFrm_Find::Edit1ReturnPressed);
    ConnectHandler(Timer1, &QTimer::timeout, this, &TFrm_Find::Timer1Timer);
    ConnectHandler(DBGridEh1, &TDBGridEh::OnDblClick, this,
                   [this] { DBGridEh1DblClick(DBGridEh1); });
    // Bound to the grid's view alone, so that Enter in the search field still reaches
    // Edit1ReturnPressed. The main key and the one on the number pad are two different keys to Qt.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), DBGridEh1->View());
        enter->setContext(Qt::WidgetShortcut);
        ConnectHandler(enter, &QShortcut::activated, this, [this] { OpenCurrent(); });
    }
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_Find::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_Find::BitBtn2Click);

    FormCreate();
}

TFrm_Find::~TFrm_Find() = default;

void TFrm_Find::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    SetupGridFooter(DBGridEh1, QStringLiteral("ID"), FooterMode::Count, fvtSum);
}

void TFrm_Find::FormShow(QObject*) {
    index_ = Finder::IndexOf(SharedConnection);
    Edit1->setFocus();
}

void TFrm_Find::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_Find::Edit1Change(QObject*) { Timer1->start(); }

void TFrm_Find::Timer1Timer() { Search(); }

void TFrm_Find::Edit1ReturnPressed() {
    // Enter right after typing: the search the pause would have run, then its first hit.
    if (Timer1->isActive()) Search();
    OpenCurrent();
}

void TFrm_Find::Search() {
    // The timer is stopped first, so that a search started by Enter is not run a second time when
    // the pause ends.
    Timer1->stop();
    const QString text = TrimText(Edit1->Text());
    // Finder::Find wants text that is not empty: an empty one would become the pattern "%%", which
    // matches whatever the name is.
    if (text.isEmpty()) {
        ADOQuery1->Close();
        Label2->setText(QString());
        return;
    }
    const Finder::Statement s = Finder::Find(text, index_);
    if (!RunSQL(ADOQuery1, s.sql, s.values)) {
        Label2->setText(QString());
        return;
    }
    // The statement stops at the limit, so exactly 1000 rows may mean that more exist; 999 is a
    // full count.
    const int n = ADOQuery1->RecordCount();
    QString status = n == 0 ? QStringLiteral("没有找到")
                     : n >= Finder::kLimit
                         ? QStringLiteral("只列出前 %1 人，请输入更多内容").arg(Finder::kLimit)
                         : QStringLiteral("找到 %1 人").arg(n);
    if (index_ == Finder::Index::None) status += QStringLiteral("（数据库没有查找索引，查找较慢）");
    Label2->setText(status);
}

void TFrm_Find::OpenCurrent() {
    if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
    auto field = [this](const char* name) {
        return ADOQuery1->FieldByName(QString::fromLatin1(name)).AsString();
    };
    // These three keys are selected by the search although the grid has no columns for them.
    Q_EMIT OnOpenRegistration(field("XiS_ID"), field("ClassID"), field("ID"));
}

void TFrm_Find::DBGridEh1DblClick(QObject*) { OpenCurrent(); }

void TFrm_Find::BitBtn1Click(QObject*) {
    const int n = ADOQuery1->Active() ? ADOQuery1->RecordCount() : 0;
    const TGridPrint print(DBGridEh1, QStringLiteral("查找结果"),
                           PrintHeading({QStringLiteral("查找内容：") + TrimText(Edit1->Text())}),
                           PersonsClosing(n));
    PreviewGridPrint(print, this);
}

void TFrm_Find::BitBtn2Click(QObject*) { Close(); }
