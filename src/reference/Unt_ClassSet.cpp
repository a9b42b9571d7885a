#include "reference/Unt_ClassSet.h"

#include "data/funpub.h"
#include "data/statements.h"
#include "formsupport/entryfields.h"
#include "formsupport/lookup.h"
#include "platform/controls/application.h"
#include "ui_Unt_ClassSet.h"

TFrm_ClassSet* Frm_ClassSet = nullptr;

TFrm_ClassSet::TFrm_ClassSet(QWidget* parent)
    : TForm(parent), ui_(std::make_unique<Ui::TFrm_ClassSet>()) {
    ui_->setupUi(this);
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    ComboBox1 = ui_->ComboBox1;
    Edit1 = ui_->Edit1;
    BitBtn1 = ui_->BitBtn1;
    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));

    // A tool window whose only border icon is the close box, of a fixed client size.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(405, 113);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_ClassSet::BitBtn1Click);
    // Shown, the dialog takes the class name at once (later shows keep the focus where it was).
    Edit1->setFocus();

    Frm_ClassSet = this;
    FormCreate();
}

TFrm_ClassSet::~TFrm_ClassSet() {
    if (Frm_ClassSet == this) Frm_ClassSet = nullptr;
}

void TFrm_ClassSet::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    // The reset stands before the fill, so that it cannot undo the choice of the first college.
    ResetFormControls(this, ResetMode::Clear);
    FillLookup(ComboBox1, Sql::CollegeLookup, LookupPrefix::None, CodeListKeep::Store);
    ComboBox1->setItemIndex(0);
}

void TFrm_ClassSet::BitBtn1Click(QObject*) {
    const QStringList keys = CodeLines(ComboBox1);
    if (TrimText(ComboBox1->Text()).isEmpty()) {
        ShowMsg(QStringLiteral("没有选择所在系所名称，请选择"), MsgKind::Warning);
        ComboBox1->setFocus();
        return;
    }
    const QString name = TrimText(Edit1->Text());
    if (name.isEmpty()) {
        ShowMsg(QStringLiteral("没有设置本班级名称，请输入"), MsgKind::Warning);
        Edit1->setFocus();
        return;
    }
    // School-wide on purpose, unlike the save, the merge and the sheet import, which find or add
    // a class within its own college (Registrations::FindOrAddClass): a name that any college
    // uses already is not set up again here.
    if (!RunSQL(ADOQuery1, Sql::ClassNameCheck, {name})) return;
    // The check gets the name without the college, so a class of that name in another college
    // counts too.
    if (!ADOQuery1->IsEmpty()) {
        ShowMsg(QStringLiteral("输入的班级名称已经存在，不需要再次输入"), MsgKind::Warning);
        Close();
        return;
    }
    // Keys and entries share their positions: entry 2 takes keys[2]. For a position outside the
    // list value() returns an empty string, where at() would not allow it.
    if (!RunSQL(ADOQuery1, Sql::ClassInsert, {name, keys.value(ComboBox1->ItemIndex())})) return;
    ShowMsg(QStringLiteral("设定班级信息成功，可以进行人员参保登记"), MsgKind::Warning);
    Close();
}
