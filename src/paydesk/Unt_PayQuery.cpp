#include "paydesk/Unt_PayQuery.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "data/funpub.h"
#include "data/statements.h"
#include "desk/gridprint.h"
#include "formsupport/gridsupport.h"
#include "formsupport/lookup.h"
#include "paydesk/payform.h"
#include "payments/payments.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "round/roundform.h"

namespace {

void FillAll(TComboBox* box, const QString& sql) {
    FillLookup(box, sql, LookupPrefix::All, CodeListKeep::Store);
    box->setItemIndex(0);
}

QString Chosen(const TComboBox* box) {
    const QString code = CodeAt(box, box->ItemIndex());
    return code == QLatin1String("0") ? QString() : code;
}

}  // namespace

TFrm_PayQuery::TFrm_PayQuery(QWidget* parent) : TForm(parent) {
    RoundForm::Setup(this, "Frm_PayQuery", "参保数据查询", 900, 560);
    auto* layout = new QVBoxLayout(this);
    auto* row1 = new QHBoxLayout;
    ComboBox1 = PayForm::AddCombo(this, row1, "ComboBox1", "参保年度", 70);
    ComboBox2 = PayForm::AddCombo(this, row1, "ComboBox2", "学院", 140);
    ComboBox3 = PayForm::AddCombo(this, row1, "ComboBox3", "班级", 120);
    ComboBox7 = PayForm::AddCombo(this, row1, "ComboBox7", "缴费状态", 70);
    row1->addStretch(1);
    layout->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    ComboBox4 = PayForm::AddCombo(this, row2, "ComboBox4", "人员类别", 90);
    ComboBox5 = PayForm::AddCombo(this, row2, "ComboBox5", "身份情况", 90);
    ComboBox6 = PayForm::AddCombo(this, row2, "ComboBox6", "户籍所属城区", 90);
    Edit1 = PayForm::AddEdit(this, row2, "Edit1", "姓名", 80);
    Edit2 = PayForm::AddEdit(this, row2, "Edit2", "身份证号", 130);
    row2->addStretch(1);
    layout->addLayout(row2);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = RoundForm::AddButton(this, buttons, "BitBtn1", "查  询");
    BitBtn2 = RoundForm::AddButton(this, buttons, "BitBtn2", "导  出");
    BitBtn3 = RoundForm::AddButton(this, buttons, "BitBtn3", "打  印");
    BitBtn4 = RoundForm::AddButton(this, buttons, "BitBtn4", "退  出");
    buttons->addStretch(1);
    layout->addLayout(buttons);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    DBGridEh1 = RoundForm::ListGrid(this, "DBGridEh1", ADOQuery1, "DataSource1", {});
    DBGridEh1->SetFooterColor(palette().color(QPalette::Base));
    DBGridEh1->Columns().Add({
        {"Name", "姓名", 60},
        {"CID", "身份证号", 132},
        {"XiS_Name", "学院", 108},
        {"ClassName", "班级", 85},
        {"SortName", "人员类别", 70},
        {"SFQK_Name", "身份情况", 70},
        {"Area_Name", "户籍所属城区", 80},
        {"Due", "应缴金额", 70},
        {"Paid", "实缴金额", 70},
        {"PaidOn", "缴费日期", 76},
        {"Receipt", "票据号", 100},
        {"Refunded", "退付金额", 70},
        {"State", "缴费状态", 60},
    });
    layout->addWidget(DBGridEh1, 1);
    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));
    ADOQuery1->SetConnection(SharedConnection);
    PayForm::FillYears(ComboBox1);
    PayForm::FillStates(ComboBox7);
    ConnectHandler(this, &TForm::OnShow, this, &TFrm_PayQuery::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_PayQuery::FormClose);
    ConnectHandler(ComboBox2, &TComboBox::OnChange, this, &TFrm_PayQuery::ComboBox2Change);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_PayQuery::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_PayQuery::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_PayQuery::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_PayQuery::BitBtn4Click);
}

void TFrm_PayQuery::FormShow(QObject*) {
    FillAll(ComboBox2, Sql::CollegeLookup);
    FillAll(ComboBox3, Sql::ClassLookup);
    FillAll(ComboBox4, Sql::CategoryLookup);
    FillAll(ComboBox5, Sql::StatusLookup);
    FillAll(ComboBox6, Sql::DistrictLookup);
}

void TFrm_PayQuery::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_PayQuery::ComboBox2Change(QObject*) {
    const QString college = Chosen(ComboBox2);
    FillAll(ComboBox3, college.isEmpty() ? Sql::ClassLookup : Sql::ClassLookupOfCollege(college));
}

void TFrm_PayQuery::Query() {
    Payments::Filter f;
    f.year = PayForm::ChosenYear(ComboBox1);
    f.collegeCode = Chosen(ComboBox2);
    f.classCode = Chosen(ComboBox3);
    f.categoryCode = Chosen(ComboBox4);
    f.statusCode = Chosen(ComboBox5);
    f.districtCode = Chosen(ComboBox6);
    f.state = PayForm::ChosenState(ComboBox7);
    f.namePart = Edit1->Text();
    f.numberPart = Edit2->Text();
    const Payments::Statement s =
        Payments::YearList(f, SharedConnection && SharedConnection->Server());
    if (!RunSQL(ADOQuery1, s.sql, s.values)) return;
    try {
        const Payments::Sums sums = Payments::ReadSums(SharedConnection, f);
        PayForm::SetMoneyFooter(DBGridEh1, QStringLiteral("CID"), sums.rows,
                                {{QStringLiteral("Due"), sums.due},
                                 {QStringLiteral("Paid"), sums.paid},
                                 {QStringLiteral("Refunded"), sums.refunded}});
    } catch (const Exception& e) {
        ShowMsg(e.Message(), MsgKind::Warning);
    }
}

void TFrm_PayQuery::BitBtn1Click(QObject*) { Query(); }

void TFrm_PayQuery::BitBtn2Click(QObject*) {
    ExportGrid(DBGridEh1, SaveDialog1, QStringLiteral("参保数据查询"));
}

void TFrm_PayQuery::BitBtn3Click(QObject*) {
    const int n = ADOQuery1->Active() ? ADOQuery1->RecordCount() : 0;
    const TGridPrint print(DBGridEh1, QStringLiteral("参保数据查询"),
                           PrintHeading({QStringLiteral("参保年度：") + ComboBox1->Text(),
                                         QStringLiteral("学院：") + ComboBox2->Text(),
                                         QStringLiteral("缴费状态：") + ComboBox7->Text()}),
                           PersonsClosing(n));
    PreviewGridPrint(print, this);
}

void TFrm_PayQuery::BitBtn4Click(QObject*) { Close(); }
