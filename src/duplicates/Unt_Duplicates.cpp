/*
 * Shows the registrations that share an identity number and passes a double-clicked one on through
 * a signal. The constructor binds query, grid and export dialog, wires the events and only then
 * calls FormCreate for the connection and the footer. Each showing runs the statement again, and
 * both the export and the double-click work on the rows that run produced.
 */
#include "duplicates/Unt_Duplicates.h"

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/gridsupport.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "ui_Unt_Duplicates.h"

TFrm_Duplicates* Frm_Duplicates = nullptr;

TFrm_Duplicates::TFrm_Duplicates(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::TFrm_Duplicates>()) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    Label1 = ui_->Label1;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    DBGridEh1 = ui_->DBGridEh1;

    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DataSource1 = SetupListGrid(DBGridEh1, ADOQuery1, this, QStringLiteral("DataSource1"));
    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));

    // The number first: the rows of one number stand together.
    DBGridEh1->Columns().Add({
        {"CID", "身份证", 132},
        {"Name", "姓名", 60},
        {"XiS_Name", "学院名称", 108},
        {"ClassName", "所在班级", 85},
        {"SortName", "人员类别", 85},
        {"Tel", "电话", 121},
        {"Address", "详细家庭地址", 110},
        {"SFQK_Name", "身份情况名称", 77},
        {"Area_Name", "所属城区名称", 76},
    });

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_Duplicates::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_Duplicates::FormClose);
    ConnectHandler(DBGridEh1, &TDBGridEh::OnDblClick, this,
                   [this] { DBGridEh1DblClick(DBGridEh1); });
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_Duplicates::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_Duplicates::BitBtn2Click);

    Frm_Duplicates = this;
    FormCreate();
}

TFrm_Duplicates::~TFrm_Duplicates() {
    // A window constructed later may have taken over the global; its entry must survive the end of
    // this one.
    if (Frm_Duplicates == this) Frm_Duplicates = nullptr;
}

void TFrm_Duplicates::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    // Count mode reads neither the column list nor the value type passed here. It writes to the
    // first two columns by position, so the columns must be added before this runs: the label
    // lands under CID, the count under Name.
    SetupGridFooter(DBGridEh1, QStringLiteral("ID"), FooterMode::Count, fvtSum);
}

// Listed afresh at every showing: a correction made meanwhile may have ended a duplicate.
void TFrm_Duplicates::FormShow(QObject*) { RunSQL(ADOQuery1, Sql::DuplicateIdNumbers); }

void TFrm_Duplicates::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_Duplicates::DBGridEh1DblClick(QObject*) {
    // Without a current row there are no keys to send.
    if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
    auto field = [this](const char* name) {
        return ADOQuery1->FieldByName(QString::fromLatin1(name)).AsString();
    };
    // None of these three keys is a grid column, so the statement has to select them besides the
    // fields shown.
    Q_EMIT OpenRegistration(field("XiS_ID"), field("ClassID"), field("ID"));
}

void TFrm_Duplicates::BitBtn1Click(QObject*) {
    ExportGrid(DBGridEh1, SaveDialog1, QStringLiteral("重复身份证号"));
}

void TFrm_Duplicates::BitBtn2Click(QObject*) { Close(); }
