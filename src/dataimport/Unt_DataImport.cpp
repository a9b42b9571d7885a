#include "dataimport/Unt_DataImport.h"

#include <QFont>
#include <QProgressBar>

#include "data/funpub.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "formsupport/gridsupport.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "ui_Unt_DataImport.h"

TFrm_DataImport* Frm_DataImport = nullptr;

TFrm_DataImport::TFrm_DataImport(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::TFrm_DataImport>()) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    Label1 = ui_->Label1;
    Edit1 = ui_->Edit1;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    BitBtn3 = ui_->BitBtn3;
    DBGridEh1 = ui_->DBGridEh1;
    ProgressBar1 = ui_->ProgressBar1;

    // Tool-window border without system menu or close box: the exit button closes it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    setFont(font);

    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->Filter = QStringLiteral("*.mdb|*.mdb");
    ADOConnection1 = new TADOConnection(this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery1->SetConnection(ADOConnection1);
    ADOQuery2 = new TADOQuery(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    DataSource1 = new TDataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    DataSource1->SetDataSet(ADOQuery1);

    DBGridEh1->SetDataSource(DataSource1);
    DBGridEh1->SetShowIndicator(true);
    DBGridEh1->SetShowRecNo(true);
    DBGridEh1->SetOddRowColor(clMoneyGreen);
    DBGridEh1->Columns().Add({
        {"Name", "姓名", 60},
        {"CID", "身份证", 120},
        {"Tel", "电话", 121},
        {"SortName", "人员类别", 85},
        {"AreaID", "户籍所属城区", 72},
        {"Address", "详细家庭地址", 105},
        {"SFQK", "身份情况", 50},
        {"HosCode", "首诊医院编号", 76, Qt::AlignLeft},
        {"HosName", "首诊医院名称", 121},
        {"Area_Name", "所属城区名称", 76},
        {"SFQK_Name", "身份情况名称", 77},
        {"ClassName", "所在班级", 85},
        {"XiS_Name", "学院名称", 112},
    });

    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_DataImport::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_DataImport::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_DataImport::BitBtn3Click);

    Frm_DataImport = this;
    FormCreate();
}

TFrm_DataImport::~TFrm_DataImport() {
    if (Frm_DataImport == this) Frm_DataImport = nullptr;
    // Closed before the source's temporary copy is removed: an open file cannot be deleted on
    // every system.
    ADOQuery1->Close();
    ADOConnection1->Close();
}

void TFrm_DataImport::FormCreate() {
    ADOQuery2->SetConnection(SharedConnection);
    SetupGridFooter(DBGridEh1, QStringLiteral("ID"), FooterMode::Count, fvtSum);
}

void TFrm_DataImport::BitBtn1Click() {
    if (!OpenDialog1->Execute()) return;
    Edit1->setText(OpenDialog1->FileName);
    try {
        // The rows of the previous source go with its connection.
        ADOQuery1->Close();
        ADOConnection1->Close();
        const QString path = source_.Prepare(TrimText(Edit1->text()));
        ADOConnection1->ConnectionString = TADOConnection::ConnectionStringFor(path, true);
        ADOConnection1->Open();
    } catch (const Exception&) {
        ShowMsg(QStringLiteral("要导入的数据未打开不能进行导入操作"), MsgKind::Warning);
        BitBtn2->setEnabled(false);
        return;
    }
    // A source whose list fails has no rows to merge: the button must not offer the old ones.
    BitBtn2->setEnabled(RunSQL(ADOQuery1, Sql::ImportSourceList()) && !ADOQuery1->IsEmpty());
}

void TFrm_DataImport::BitBtn2Click() {
    if (ShowMsg(QStringLiteral("是否将以下数据导入到全校数据表中?"), MsgKind::Question) != 'y')
        return;
    ProgressBar1->setMaximum(ADOQuery1->RecordCount());
    // QProgressBar repaints itself at once whenever the change shows; nothing else is processed
    // until the merge ends.
    const TMergeResult result =
        MergeRegistrations(ADOQuery1, ADOQuery2, [this](int row) { ProgressBar1->setValue(row); });
    switch (result.End) {
        case TMergeEnd::Completed:
            ProgressBar1->setValue(0);
            ShowMsg(QStringLiteral("导入成功"), MsgKind::Warning);
            break;
        case TMergeEnd::Refused:
            ShowMsg(result.Refusal, MsgKind::Warning);
            break;
        case TMergeEnd::Stopped:
            break;
    }
}

void TFrm_DataImport::BitBtn3Click() { Close(); }
