/*
 * Searches the record of operations by person, login and day, shows the result in a grid and
 * exports it. FormCreate sets the connections and today's date, FormShow fills the list of logins,
 * and nothing is searched until BitBtn1Click turns the three fields into conditions and bound
 * values for ADOQuery1. ADOQuery2 serves only the login list, so filling that does not disturb the
 * grid.
 */
#include "round/Unt_OperationLog.h"

#include <QDate>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/gridsupport.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "platform/trim.h"
#include "round/roundform.h"

namespace {

// Used for writing the date, for reading it back and in the hint, so the example shown to the user
// is in the form that is accepted.
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

// Makes a control of the given type and its label, puts the label before it in the row and returns
// the control. The name is read as Latin-1 and the caption as UTF-8, so only the caption may hold
// Chinese text.
template <class Control>
Control* Labelled(QWidget* parent, QBoxLayout* row, const char* name, const char* caption,
                  int width) {
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setMinimumWidth(width);
    auto* label = new TLabel(parent);
    label->setCaption(QString::fromUtf8(caption));
    label->setBuddy(control);
    row->addWidget(label);
    row->addWidget(control);
    return control;
}

}  // namespace

TFrm_OperationLog::TFrm_OperationLog(QWidget* parent) : TForm(parent) {
    RoundForm::Setup(this, "Frm_OperationLog", "操作记录", 900, 560);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    Edit1 = Labelled<TEdit>(this, row, "Edit1", "登记编号或身份证号", 150);
    ComboBox1 = Labelled<TComboBox>(this, row, "ComboBox1", "操作员", 110);
    ComboBox1->setStyle(TComboBox::csDropDownList);
    Edit2 = Labelled<TEdit>(this, row, "Edit2", "日期", 90);
    row->addStretch(1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = RoundForm::AddButton(this, buttons, "BitBtn1", "查  询");
    BitBtn2 = RoundForm::AddButton(this, buttons, "BitBtn2", "导  出");
    BitBtn3 = RoundForm::AddButton(this, buttons, "BitBtn3", "退  出");
    buttons->addStretch(1);
    layout->addLayout(buttons);
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery2 = new TADOQuery(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    DBGridEh1 = RoundForm::ListGrid(this, "DBGridEh1", ADOQuery1, "DataSource1", {});
    DBGridEh1->Columns().Add({
        {"Time", "时间", 130},
        {"Login", "操作员", 80},
        {"ActionName", "操作", 40},
        {"TblName", "数据", 60},
        {"Key", "编号", 70},
        {"Name", "姓名", 60},
        {"CID", "身份证号", 132},
        {"Changes", "内容", 400},
    });
    layout->addWidget(DBGridEh1, 1);
    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));
    ConnectHandler(this, &TForm::OnShow, this, &TFrm_OperationLog::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_OperationLog::FormClose);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_OperationLog::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_OperationLog::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_OperationLog::BitBtn3Click);
    // The grid, both queries and Edit2 must exist by now.
    FormCreate();
}

void TFrm_OperationLog::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    ADOQuery2->SetConnection(SharedConnection);
    SetupGridFooter(DBGridEh1, QStringLiteral("Time"), FooterMode::Count, fvtSum);
    // Today's changes first: what a clerk most often looks for.
    Edit2->setText(QDate::currentDate().toString(kDayFormat));
}

void TFrm_OperationLog::FormShow(QObject*) {
    // Cleared first, so that showing the window again does not list the logins twice.
    ComboBox1->Items().Clear();
    // Must stay the first entry: BitBtn1Click takes index 0 as no condition on the login.
    ComboBox1->Items().Add(QStringLiteral("全部"));
    // If the logins cannot be read, the box still offers this first entry and a search by person
    // or day remains possible.
    if (RunSQL(ADOQuery2, Sql::AuditLogins))
        for (ADOQuery2->First(); !ADOQuery2->Eof(); ADOQuery2->Next())
            ComboBox1->Items().Add(ADOQuery2->Fields(0).AsString());
    ComboBox1->setItemIndex(0);
}

void TFrm_OperationLog::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_OperationLog::BitBtn1Click(QObject*) {
    const QString person = TrimText(Edit1->Text());
    // Decided by position and not by text, so a login that happened to read like the first entry
    // would still be searched for.
    const QString login = ComboBox1->ItemIndex() > 0 ? ComboBox1->Text() : QString();
    const QString dayText = TrimText(Edit2->Text());
    const QDate day = QDate::fromString(dayText, kDayFormat);
    // An empty field also gives an invalid QDate, so the text is tested too: empty means every
    // day, while a thirtieth of February is refused.
    if (!dayText.isEmpty() && !day.isValid()) {
        ShowMsg(QStringLiteral("日期请写成 %1 的样子，或者不填（所有日期）！")
                    .arg(QDate::currentDate().toString(kDayFormat)),
                MsgKind::Warning);
        Edit2->setFocus();
        return;
    }
    // At least one condition is required, so the whole record is not fetched by an empty search.
    if (person.isEmpty() && login.isEmpty() && dayText.isEmpty()) {
        ShowMsg(QStringLiteral("请输入登记编号或身份证号、选择操作员或输入日期后再查询！"),
                MsgKind::Warning);
        Edit1->setFocus();
        return;
    }
    // The values must follow the order person, login, day, and the flags passed to AuditList must
    // come from the same tests. Person 1001 and a day without a login give the flags true, false,
    // true and four values: 1001 twice, then the day twice.
    QVariantList values;
    if (!person.isEmpty()) values << person << person;
    if (!login.isEmpty()) values << login;
    if (!dayText.isEmpty()) values << dayText << dayText;
    RunSQL(ADOQuery1, Sql::AuditList(!person.isEmpty(), !login.isEmpty(), !dayText.isEmpty()),
           values);
}

void TFrm_OperationLog::BitBtn2Click(QObject*) {
    // Takes the grid as it stands, so what is exported is the result of the last search and not
    // what the fields say now.
    ExportGrid(DBGridEh1, SaveDialog1, QStringLiteral("操作记录"));
}

void TFrm_OperationLog::BitBtn3Click(QObject*) { Close(); }
