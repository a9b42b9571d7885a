/*
 * Keeps one set of entry fields that stands either for a new registration or for one loaded from
 * the list; EditState says which, and CurrentID with CurrentVersion identify the loaded one. The
 * selection boxes build a condition that ListRegistrations runs on ADOQuery1 for the grid, while
 * checks and writes go through ADOQuery2, so the current row of the list stays put. A save runs
 * CheckEntries, then SaveDespiteNumber, then Registrations::SaveRegistration, and on success
 * ShowSavedClass and ResetEntry. Saves and deletions carry the row version read earlier; when the
 * stored one differs, the clerk sees both versions and decides.
 */
#include "registration/Unt_Input.h"

#include <QShortcut>

#include "collect/submissions.h"
#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "dataimport/Unt_DataImport.h"
#include "desk/finder.h"
#include "desk/gridprint.h"
#include "formsupport/entryfields.h"
#include "formsupport/gridsupport.h"
#include "formsupport/lookup.h"
#include "formsupport/telephone.h"
#include "idnumber/idnumber.h"
#include "payments/payments.h"
#include "platform/controls/application.h"
#include "platform/controls/dosmove.h"
#include "platform/dialogs/dialogs.h"
#include "platform/grid/dbgrideh.h"
#include "platform/grid/exportformats.h"
#include "platform/grid/listgrid.h"
#include "platform/ime/ime.h"
#include "ui_Unt_Input.h"

TFrm_Input* Frm_Input = nullptr;

namespace Unt_Input {
// FormCreate and ResetEntry set this back to Add but leave the two strings below as they were.
// That does no harm as long as they are read under Modify, as the save and the number check do.
TEditState EditState = TEditState::None;
QString CurrentID;
QString CurrentVersion;
}  // namespace Unt_Input

using Unt_Input::CurrentID;
using Unt_Input::CurrentVersion;
using Unt_Input::EditState;

namespace {

// Recognised by its text, so it must stay equal to the first entry that FillLookup adds for
// LookupPrefix::All.
const QString kAll = QStringLiteral("全部内容");

// The person category the list is narrowed to: none while nothing is chosen in `box`.
QString CategoryCode(const TComboBox* box) {
    const QString code = CodeAt(box, box->ItemIndex());
    return TrimText(box->Text()) == kAll ? QString() : code;
}

// Nothing chosen: "全部内容", or an empty text, which a list shows when no entry is selected
// (after loading a row whose name it lacks) and so has no code.
bool NothingChosen(const TComboBox* box) {
    const QString text = TrimText(box->Text());
    return text == kAll || text.isEmpty();
}

// A check that failed: its message, and the focus where the user corrects it.
bool Refuse(const QString& message, QWidget* focus) {
    // The result is false in every case, so a check can return the call itself. The focus stays
    // where it was if the field cannot take it: Edit4, for example, is disabled while CheckBox1 is
    // ticked.
    ShowMsg(message, MsgKind::Warning);
    if (focus && focus->isEnabled() && focus->isVisible()) focus->setFocus();
    return false;
}

// The registration another clerk changed, as stored now beside what is in the entry fields (or the
// list), a line a field.
QString BothVersions(const QHash<QString, QString>& stored, const QStringList& typed,
                     const QString& typedHead) {
    // The order is shared with the lists that callers pass as `typed`: BitBtn1Click and
    // BitBtn3Click build theirs in this sequence, and position i there is compared with row i
    // here. A new field has to be added in all three places. The second string is the column name
    // looked up in `stored`.
    static const char* const kFields[][2] = {
        {"姓名", "Name"},         {"身份证号", "CID"},       {"联系电话", "Tel"},
        {"详细地址", "Address"},  {"所在班级", "ClassName"}, {"户籍所属城区", "Area_Name"},
        {"人员类别", "SortName"}, {"身份情况", "SFQK_Name"}};
    QString text =
        QStringLiteral("该人员信息已被其他用户修改\r\r项目：现在保存的 | %1").arg(typedHead);
    for (int i = 0; i < int(std::size(kFields)); ++i) {
        // A missing column or a short list yields an empty string here instead of failing.
        const QString now = stored.value(QString::fromLatin1(kFields[i][1]));
        const QString mine = typed.value(i);
        // Lines that differ are starred: a stored telephone 123 against a typed 456 gives "*
        // 联系电话：123 | 456". The four values go in through one arg call, so a percent sign with a
        // digit inside an address is not taken for a placeholder, as it could be with chained
        // calls.
        text += QStringLiteral("\r%1%2：%3 | %4")
                    .arg(now == mine ? QStringLiteral("  ") : QStringLiteral("* "),
                         QString::fromUtf8(kFields[i][0]), now, mine);
    }
    return text;
}

// Selecting the first entry puts the box on "全部内容", so whatever was chosen before a refill is
// dropped.
void FillAll(TComboBox* box, const QString& sql) {
    FillLookup(box, sql, LookupPrefix::All, CodeListKeep::Store);
    box->setItemIndex(0);
}

}  // namespace

// The public pointers are taken from the generated form first, because the grid setup, the
// handlers and FormCreate below use them.
TFrm_Input::TFrm_Input(QWidget* parent) : TForm(parent), ui_(std::make_unique<Ui::TFrm_Input>()) {
    ui_->setupUi(this);
    Panel1 = ui_->Panel1;
    Panel2 = ui_->Panel2;
    Panel3 = ui_->Panel3;
    Panel4 = ui_->Panel4;
    Panel5 = ui_->Panel5;
    Panel6 = ui_->Panel6;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Label4 = ui_->Label4;
    Label5 = ui_->Label5;
    Label6 = ui_->Label6;
    Label7 = ui_->Label7;
    Label8 = ui_->Label8;
    Label9 = ui_->Label9;
    Label10 = ui_->Label10;
    ComboBox1 = ui_->ComboBox1;
    ComboBox2 = ui_->ComboBox2;
    ComboBox3 = ui_->ComboBox3;
    ComboBox4 = ui_->ComboBox4;
    ComboBox5 = ui_->ComboBox5;
    ComboBox6 = ui_->ComboBox6;
    CheckBox1 = ui_->CheckBox1;
    Edit1 = ui_->Edit1;
    Edit2 = ui_->Edit2;
    Edit3 = ui_->Edit3;
    Edit4 = ui_->Edit4;
    BitBtn1 = ui_->BitBtn1;
    BitBtn2 = ui_->BitBtn2;
    BitBtn3 = ui_->BitBtn3;
    BitBtn4 = ui_->BitBtn4;
    BitBtn5 = ui_->BitBtn5;
    BitBtn6 = ui_->BitBtn6;
    BitBtn7 = ui_->BitBtn7;
    BitBtn8 = ui_->BitBtn8;
    BitBtn9 = ui_->BitBtn9;
    DBGridEh1 = ui_->DBGridEh1;

    ADOQuery1 = new TADOQuery(this);
    ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
    ADOQuery2 = new TADOQuery(this);
    ADOQuery2->setObjectName(QStringLiteral("ADOQuery2"));
    DataSource1 = SetupListGrid(DBGridEh1, ADOQuery1, this, QStringLiteral("DataSource1"));
    DosMove1 = new TDosMove(this);
    DosMove1->setObjectName(QStringLiteral("DosMove1"));
    DosMove1->setActive(true);
    SaveDialog1 = NewExportDialog(this, QStringLiteral("SaveDialog1"));

    AddRegistrationListColumns(DBGridEh1);

    ConnectHandler(this, &TForm::OnShow, this, &TFrm_Input::FormShow);
    ConnectHandler(this, &TForm::OnClose, this, &TFrm_Input::FormClose);
    ConnectHandler(ComboBox6, &TComboBox::OnChange, this, &TFrm_Input::ComboBox6Change);
    // Class and category share a handler that reads both boxes, so it does not matter which one
    // closed. Listening to the closing of the drop-down keeps the list from being run while a new
    // class name is typed into ComboBox1.
    for (TComboBox* box : {ComboBox1, ComboBox3})
        ConnectHandler(box, &TComboBox::OnCloseUp, this, &TFrm_Input::ComboBox1CloseUp);
    ConnectHandler(ComboBox5, &TComboBox::OnChange, this, &TFrm_Input::ComboBox5Change);
    ConnectHandler(CheckBox1, &TCheckBox::OnClick, this, &TFrm_Input::CheckBox1Click);
    for (TEdit* edit : {Edit1, Edit2, Edit3, Edit4})
        ConnectHandler(edit, &TEdit::OnEnter, this, &TFrm_Input::Edit1Enter);
    ConnectHandler(Edit3, &TEdit::OnKeyPress, this, &TFrm_Input::Edit3KeyPress);
    ConnectHandler(DBGridEh1, &TDBGridEh::OnDblClick, this,
                   [this] { DBGridEh1DblClick(DBGridEh1); });
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn4Click);
    ConnectHandler(BitBtn5, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn5Click);
    ConnectHandler(BitBtn6, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn6Click);
    ConnectHandler(BitBtn7, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn7Click);
    ConnectHandler(BitBtn8, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn8Click);
    ConnectHandler(BitBtn9, &TBitBtn::OnClick, this, &TFrm_Input::BitBtn9Click);

    // Ctrl+S saves, from any field of the window.
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Limits the shortcut to focus inside this window, so Ctrl+S in another child of the main
    // window does not save here. It clicks the button instead of calling the handler, so a
    // disabled button also disables the shortcut.
    save->setContext(Qt::WidgetWithChildrenShortcut);
    connect(save, &QShortcut::activated, BitBtn1, &QAbstractButton::click);

    // The college chosen last, chosen again when the window opens.
    RememberChoice(ComboBox6);

    // FormCreate comes last since it needs the queries, the panels and the grid with its columns.
    Frm_Input = this;
    FormCreate();
}

TFrm_Input::~TFrm_Input() {
    // The test matters when a second window was created before this one is destroyed: the pointer
    // then names the newer window and must be left alone.
    if (Frm_Input == this) Frm_Input = nullptr;
}

void TFrm_Input::FormCreate() {
    ADOQuery1->SetConnection(SharedConnection);
    ADOQuery2->SetConnection(SharedConnection);
    ResetPanels({Panel4, Panel5}, ResetMode::Clear);
    SetupGridFooter(DBGridEh1, QStringLiteral("ID"), FooterMode::Count, fvtSum);
    // Without this the state could still be None, and BitBtn1Click would turn the save away
    // without a message.
    EditState = TEditState::Add;
}

// The lists are read again at each showing. The classes start as those of every college;
// ComboBox6Change narrows them once a college is chosen.
void TFrm_Input::FormShow(QObject*) {
    FillAll(ComboBox6, Sql::CollegeLookup);
    FillAll(ComboBox1, Sql::ClassLookup);
    FillAll(ComboBox2, Sql::DistrictLookup);
    FillAll(ComboBox3, Sql::CategoryLookup);
    FillAll(ComboBox4, Sql::StatusLookup);
    ComboBox5->Items().Clear();
    ComboBox5->Items().AddStrings(ime::InstalledNames());
    ComboBox5->setItemIndex(0);
    Edit1->setFocus();
}

// Closing destroys the window, and the destructor then clears Frm_Input; code that keeps its own
// pointer to the window must not use it afterwards.
void TFrm_Input::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

// Leaves the selection to the caller: ComboBox6Change goes to the first entry, ShowSavedClass to
// the class just saved.
void TFrm_Input::FillClassesOfCollege(const QString& collegeCode) {
    FillLookup(ComboBox1, Sql::ClassLookupOfCollege(collegeCode), LookupPrefix::All,
               CodeListKeep::Store);
}

// The condition is stored before the run, so BitBtn7Click and BitBtn8Click work with the one asked
// for last, even if that run failed.
void TFrm_Input::ListRegistrations(const QString& condition) {
    // A failure has been reported, and the grid is empty.
    listCondition_ = condition;
    RunSQL(ADOQuery1, Sql::RegistrationList(condition));
}

// A class belongs to its college, so the class choice is reset along with its list. The category
// in ComboBox3 is kept and goes on narrowing the new list.
void TFrm_Input::ComboBox6Change(QObject*) {
    const QString college = CodeAt(ComboBox6, ComboBox6->ItemIndex());
    FillClassesOfCollege(college);
    ComboBox1->setItemIndex(0);
    const bool every = TrimText(ComboBox6->Text()) == kAll;
    ListRegistrations(
        Sql::CollegeListCondition(every ? QString() : college, CategoryCode(ComboBox3)));
}

void TFrm_Input::ComboBox1CloseUp(QObject*) {
    const int index = ComboBox1->ItemIndex();
    // Entry 0 is "全部内容" and stands for no class, so an empty code is passed for it.
    const QString classCode = index == 0 ? QString() : CodeAt(ComboBox1, index);
    ListRegistrations(Sql::ClassListCondition(classCode, CategoryCode(ComboBox3)));
}

void TFrm_Input::ComboBox5Change(QObject*) { PreferredImeName = ComboBox5->Text(); }

// While ticked, the address is locked as well as kept: ResetEntry carries it over to the next
// person unchanged.
void TFrm_Input::CheckBox1Click(QObject*) { Edit4->setEnabled(!CheckBox1->Checked()); }

void TFrm_Input::Edit1Enter(QObject* Sender) { ApplyImeOnEnter(Sender); }

void TFrm_Input::Edit3KeyPress(QObject*, char16_t& Key) {
    // Backspace arrives here as character 8, so it has to be let through beside the telephone
    // characters. Setting Key to 0 swallows the rest.
    constexpr char16_t kBackSpace = 8;
    if (Key != kBackSpace && !TelephoneCharPasses(Key)) Key = 0;
}

// The values come from the listed row, not from a new read. If another clerk has changed the
// registration since, that shows up at the save, through the RowVersion loaded with it.
void TFrm_Input::DBGridEh1DblClick(QObject*) {
    if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
    ADOQuery1->WaitForLocate();  // the row the list is returning to, once it is there
    auto field = [this](const char* name) {
        return ADOQuery1->FieldByName(QString::fromLatin1(name)).AsString();
    };
    LoadEntries(field);
}

// Serves two sources with the same column names: the current row of the list, and the stored
// values SaveRegistration returns after a conflict. ID and RowVersion must be among them, or the
// next save would have nothing to aim at. The college is not loaded; checks and save take what
// ComboBox6 shows.
void TFrm_Input::LoadEntries(const std::function<QString(const char*)>& field) {
    CurrentID = field("ID");
    CurrentVersion = field("RowVersion");
    Edit1->setText(field("Name"));
    Edit2->setText(field("CID"));
    Edit3->setText(field("Tel"));
    Edit4->setText(field("Address"));
    const std::pair<TComboBox*, const char*> names[] = {{ComboBox1, "ClassName"},
                                                        {ComboBox2, "Area_Name"},
                                                        {ComboBox3, "SortName"},
                                                        {ComboBox4, "SFQK_Name"}};
    // A name that is not in its list, such as a class outside the chosen college, gives index -1.
    // The box then has no selection, and NothingChosen treats it as unanswered until the user
    // picks an entry.
    for (const auto& [box, name] : names) box->setItemIndex(box->Items().IndexOf(field(name)));
    EditState = TEditState::Modify;
    Edit1->setFocus();
}

// The order counts. The category is reset first because both handlers below read it, and the
// college precedes the class because ComboBox6Change refills ComboBox1, so a class position found
// earlier could belong to the old list.
void TFrm_Input::OpenRegistration(const QString& collegeId, const QString& classId,
                                  const QString& id) {
    ComboBox3->setItemIndex(0);  // every category, so that the row is listed
    const int college = int(CodeLines(ComboBox6).indexOf(collegeId));
    // Skips both -1, a code not in the list, and 0, the "全部内容" entry; the present selection then
    // stays and the search runs over whatever is listed.
    if (college > 0) {
        ComboBox6->setItemIndex(college);
        ComboBox6Change(ComboBox6);
    }
    const int cls = int(CodeLines(ComboBox1).indexOf(classId));
    if (cls > 0) {
        ComboBox1->setItemIndex(cls);
        ComboBox1CloseUp(ComboBox1);
    }
    if (!ADOQuery1->Active()) return;
    const int key = ADOQuery1->FindField(QStringLiteral("ID"));
    for (int r = 0; r < ADOQuery1->RecordCount(); ++r) {
        if (ADOQuery1->Value(r, key) != id) continue;
        // Rows count from 0 here but record numbers from 1: a match at r = 0 is record 1. The row
        // must be current before DBGridEh1DblClick, which reads its fields from there.
        ADOQuery1->SetRecNo(r + 1);
        DBGridEh1DblClick(DBGridEh1);
        return;
    }
    ShowMsg(QStringLiteral("要修改的人员信息已不存在"), MsgKind::Warning);
}

// Going back to Add is what stops the next save from overwriting the row that was being corrected.
// The selections are not cleared, so the next person starts with the same college, class,
// district, category and status.
void TFrm_Input::ResetEntry() {
    EditState = TEditState::Add;
    // Has to be read before the panels are cleared; unticked, it is empty and so clears the field.
    const QString address = CheckBox1->Checked() ? TrimText(Edit4->Text()) : QString();
    ResetPanels({Panel5}, ResetMode::Clear);
    Edit4->setText(address);
    Edit1->setFocus();
    // Before the first list there is nothing to run again.
    if (ADOQuery1->SQL.Count() > 0) RefreshKeepPosition(ADOQuery1);
}

void TFrm_Input::BitBtn2Click(QObject*) { ResetEntry(); }

void TFrm_Input::BitBtn3Click(QObject*) {
    if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
    ADOQuery1->WaitForLocate();
    const QString key = ADOQuery1->FieldByName(QStringLiteral("ID")).AsString();
    // Money paid and not refunded keeps its registration.
    try {
        const QString refusal = Payments::DeletionRefusal(SharedConnection, key);
        if (!refusal.isEmpty()) {
            ShowMsg(refusal, MsgKind::Warning);
            return;
        }
    } catch (const EOleException&) {
        // A file whose tables of money are not there yet holds no payment.
        const TADOErrors& errors = SharedConnection->Errors();
        // Any other error stops the deletion, since it leaves open whether money was paid.
        if (errors.Count() == 0 || errors.Item(0).NativeError != NativeErrors::MissingObject) {
            ShowMsg(
                errors.Count() ? errors.Item(0).Description : QStringLiteral("无法读取缴费记录"),
                MsgKind::Warning);
            return;
        }
    }
    if (ShowMsg(QStringLiteral("是否删除该学生的信息?"), MsgKind::Question) != 'y') return;
    auto listed = [this](const char* name) {
        return ADOQuery1->FieldByName(QString::fromLatin1(name)).AsString();
    };
    // The version is the one listed, so the deletion applies to the row as the clerk saw it.
    Registrations::Loaded row{key, listed("RowVersion")};
    QStringList shown;
    for (const char* name :
         {"Name", "CID", "Tel", "Address", "ClassName", "Area_Name", "SortName", "SFQK_Name"})
        shown << listed(name);
    // Suppose the row was listed with version A and is now stored with B. The first try ends as
    // Changed; on yes the version becomes B and the deletion is tried again, which asks once more
    // if the row has changed yet again. On no, the loop ends without deleting. A failure returns
    // at once and leaves the list as it is.
    for (;;) {
        const Registrations::SaveResult gone = Registrations::DeleteRegistration(ADOQuery2, row);
        if (gone.End == Registrations::SaveEnd::Failed) return;
        // Changed by another clerk since it was listed: deleted only when asked again.
        if (gone.End == Registrations::SaveEnd::Changed &&
            ShowMsg(BothVersions(gone.Stored, shown, QStringLiteral("列表中的")) +
                        QStringLiteral("\r\r是否仍删除该学生的信息?"),
                    MsgKind::Question) == 'y') {
            row.Version = gone.Stored.value(QStringLiteral("RowVersion"));
            continue;
        }
        break;
    }
    // Deleted, gone or changed: the list shows it as it is now.
    RefreshKeepPosition(ADOQuery1);
}

void TFrm_Input::BitBtn4Click(QObject*) {
    OwnedComponent<TFrm_DataImport>(QStringLiteral("Frm_DataImport"))->ShowModal();
    OneBoxWithoutDatabase once;
    // The import can add classes, so the lists are read again once its window has closed.
    // ComboBox6 is not refilled: its selection decides which classes are fetched.
    FillAll(ComboBox1, Sql::ClassLookupOfCollege(CodeAt(ComboBox6, ComboBox6->ItemIndex())));
    FillAll(ComboBox2, Sql::DistrictLookup);
    FillAll(ComboBox3, Sql::CategoryLookup);
    FillAll(ComboBox4, Sql::StatusLookup);
}

void TFrm_Input::BitBtn5Click(QObject*) { Close(); }

void TFrm_Input::BitBtn6Click(QObject*) { Submissions::ExportShownList(DBGridEh1, SaveDialog1); }

void TFrm_Input::BitBtn7Click(QObject*) {
    // Uses the condition of the list last run, not the present boxes. Loading a row for correction
    // changes ComboBox3 without listing again, and must not change what is exported.
    Submissions::ExportSubmission(Submissions::Kind::Supplement, listCondition_, DBGridEh1,
                                  SaveDialog1);
}

void TFrm_Input::BitBtn8Click(QObject*) {
    Submissions::ExportSubmission(Submissions::Kind::Correction, listCondition_, DBGridEh1,
                                  SaveDialog1);
}

void TFrm_Input::BitBtn9Click(QObject*) {
    auto chosen = [](const TComboBox* box) {
        const QString text = TrimText(box->Text());
        return text == kAll || text.isEmpty() ? QStringLiteral("全部") : text;
    };
    // Before the first list, or after a failed one, the query is not active and the printout
    // counts 0 persons.
    const int n = ADOQuery1->Active() ? ADOQuery1->RecordCount() : 0;
    const TGridPrint print(DBGridEh1, QStringLiteral("参保人员名单"),
                           PrintHeading({QStringLiteral("学院：") + chosen(ComboBox6),
                                         QStringLiteral("班级：") + chosen(ComboBox1)}),
                           PersonsClosing(n));
    PreviewGridPrint(print, this);
}

bool TFrm_Input::CheckEntries() {
    using Registrations::EntryFault;
    using Registrations::EntryField;
    // Unlike the helper of the same name in BitBtn9Click, this turns "全部内容" into an empty string,
    // so that the check sees a missing choice.
    auto chosen = [](const TComboBox* box) {
        return NothingChosen(box) ? QString() : TrimText(box->Text());
    };
    auto code = [](const TComboBox* box) { return CodeAt(box, box->ItemIndex()); };
    // The class goes in without a code, since a name typed for a new class has none yet. The other
    // four choices carry both name and code.
    const Registrations::EntryVerdict verdict = Registrations::CheckEntry({
        .College = chosen(ComboBox6),
        .CollegeCode = code(ComboBox6),
        .ClassName = chosen(ComboBox1),
        .District = chosen(ComboBox2),
        .DistrictCode = code(ComboBox2),
        .Category = chosen(ComboBox3),
        .CategoryCode = code(ComboBox3),
        .Status = chosen(ComboBox4),
        .StatusCode = code(ComboBox4),
        .Name = TrimText(Edit1->Text()),
        .IdNumber = TrimText(Edit2->Text()),
        .Tel = TrimText(Edit3->Text()),
        .Address = TrimText(Edit4->Text()),
    });
    if (verdict.Passed()) return true;
    struct Field {
        QWidget* focus;
        QString missing;
    };
    // By EntryField: a choice without a code is as good as none.
    const Field fields[] = {
        {ComboBox6, QStringLiteral("没有选择所在学院,请选择")},
        {ComboBox1, QStringLiteral("没有选择所在班级,请选择")},
        {ComboBox2, QStringLiteral("没有选择户籍所属城区,请选择")},
        {ComboBox3, QStringLiteral("没有选择人员类别,请选择")},
        {ComboBox4, QStringLiteral("没有选择身份情况,请选择")},
        {Edit1, QStringLiteral("没有输入姓名,请输入")},
        {Edit2, QStringLiteral("没有输入身份证号,请输入")},
        {Edit3, QStringLiteral("没有输入联系电话,请输入")},
        {Edit4, QStringLiteral("没有输入详细地址,请输入")},
    };
    // Ties the length of the table to the enum: nine entries, so Address must have the value 8. It
    // cannot detect a wrong order, which would show the message and focus of another field.
    static_assert(sizeof fields / sizeof fields[0] == std::size_t(EntryField::Address) + 1);
    const Field& field = fields[std::size_t(verdict.Field)];
    switch (verdict.Fault) {
        case EntryFault::Blank:
            return Refuse(QStringLiteral("输入姓名中不能包含空格,请输入"), field.focus);
        case EntryFault::NumberInvalid:
            return Refuse(verdict.Detail + QStringLiteral("。请输入"), field.focus);
        case EntryFault::NotANumber:
            // The window has no box of its own for it: the application's error box shows it.
            throw EConvertError(verdict.Detail);
        default:
            return Refuse(field.missing, field.focus);
    }
}

void TFrm_Input::ShowSavedClass(const QString& collegeCode, const QString& classKey, bool added) {
    // An existing class outside the present list is not fetched; only a newly added one makes the
    // refill necessary.
    if (added) FillClassesOfCollege(collegeCode);
    // A class typed by its name takes its own key, whatever entry happens to be selected; the
    // list then shows that class.
    const int index = int(CodeLines(ComboBox1).indexOf(classKey));
    // After a refill the index is set even when it is -1, so a class that could not be found
    // leaves the box empty instead of on some other class. Without a refill, a key that is not
    // listed leaves the selection alone.
    if (index > 0 || added) ComboBox1->setItemIndex(index);
}

// Expects the number trimmed and in upper case, as BitBtn1Click passes it; stored numbers are
// brought to the same form, so a final x equals X.
bool TFrm_Input::SaveDespiteNumber(const QString& number) {
    // Every registration whose number contains it, then those whose number it is.
    const Finder::Statement find = Finder::Find(number, Finder::IndexOf(ADOQuery2->Connection()));
    if (!RunSQL(ADOQuery2, find.sql, find.values)) return false;
    auto field = [this](int row, const char* name) {
        return ADOQuery2->Value(row, ADOQuery2->FindField(QString::fromLatin1(name)));
    };
    QString other;
    bool own = false;
    for (int r = 0; r < ADOQuery2->RecordCount(); ++r) {
        // The search also returns longer numbers that merely contain this one; they are dropped
        // here.
        if (TrimText(field(r, "CID")).toUpper() != number) continue;
        // When a correction finds its own row with this number, `own` suppresses the question even
        // if a second registration has the number too. Otherwise the first other match is named in
        // the question, and further ones are not.
        if (EditState == TEditState::Modify && field(r, "ID") == CurrentID)
            own = true;
        else if (other.isEmpty())
            other = QStringLiteral("%1（%2 %3）")
                        .arg(field(r, "Name"), field(r, "XiS_Name"), field(r, "ClassName"));
    }
    // Closed before the question is asked, since everything needed is already in `own` and `other`
    // and the save uses the same query next.
    ADOQuery2->Close();
    if (own || other.isEmpty()) return true;
    if (ShowMsg(QStringLiteral("该身份证号已登记：%1，仍要保存吗？").arg(other),
                MsgKind::Question) == 'y')
        return true;
    Edit2->setFocus();
    return false;
}

// The cheap checks of the fields come first, the look-up of the number second and the write last.
// Each way out before the final two calls skips ResetEntry, so a refused or failed save does not
// empty the fields.
void TFrm_Input::BitBtn1Click(QObject*) {
    if (!CheckEntries()) return;
    if (EditState != TEditState::Modify && EditState != TEditState::Add) return;
    if (!SaveDespiteNumber(TrimText(Edit2->Text()).toUpper())) return;
    // The class is given by name because it may not exist yet; the other choices are given by
    // code.
    const Registrations::Registration r = {
        .CollegeCode = CodeAt(ComboBox6, ComboBox6->ItemIndex()),
        .ClassName = TrimText(ComboBox1->Text()),
        .District = CodeAt(ComboBox2, ComboBox2->ItemIndex()),
        .Category = CodeAt(ComboBox3, ComboBox3->ItemIndex()),
        .Status = CodeAt(ComboBox4, ComboBox4->ItemIndex()),
        .Name = TrimText(Edit1->Text()),
        .Number = TrimText(Edit2->Text()),
        .Tel = TrimText(Edit3->Text()),
        .Address = TrimText(Edit4->Text()),
    };
    // The class, the key and the row in one transaction: a failure leaves no empty class.
    const Registrations::SaveResult saved = Registrations::SaveRegistration(
        ADOQuery2, r,
        EditState == TEditState::Modify
            ? std::optional<Registrations::Loaded>({CurrentID, CurrentVersion})
            : std::nullopt);
    switch (saved.End) {
        case Registrations::SaveEnd::Failed:
            return;  // reported; the entries stay for the user
        case Registrations::SaveEnd::Vanished:
            // Deleted since it was loaded: nothing changed, the entries stay for the user, and
            // the list no longer shows it.
            ShowMsg(QStringLiteral("要修改的人员信息已不存在"), MsgKind::Warning);
            if (ADOQuery1->SQL.Count() > 0) RefreshKeepPosition(ADOQuery1);
            return;
        case Registrations::SaveEnd::Changed: {
            // Same sequence as kFields in BothVersions. The last three are the shown names, not
            // the codes, to match the stored names they are compared with.
            const QStringList typed = {r.Name,
                                       r.Number,
                                       r.Tel,
                                       r.Address,
                                       r.ClassName,
                                       ComboBox2->Text(),
                                       ComboBox3->Text(),
                                       ComboBox4->Text()};
            const char answer =
                ShowMsg(BothVersions(saved.Stored, typed, QStringLiteral("您输入的")) +
                            QStringLiteral("\r\r选“是”保存您输入的内容（替换现在保存的），"
                                           "选“否”放弃您输入的内容，重新读取现在保存的内容。"),
                        MsgKind::Question);
            if (ADOQuery1->SQL.Count() > 0) RefreshKeepPosition(ADOQuery1);
            // With version A loaded and B stored, yes makes B the expected version and runs the
            // whole save again with the entries untouched; a further change in between leads back
            // to this question. No replaces the entries with the stored values and their version,
            // ready for a fresh correction.
            if (answer == 'y') {
                // Over what is stored now, once it has been seen.
                CurrentVersion = saved.Stored.value(QStringLiteral("RowVersion"));
                BitBtn1Click(BitBtn1);
            } else {
                LoadEntries([&](const char* name) {
                    return saved.Stored.value(QString::fromLatin1(name));
                });
            }
            return;
        }
        case Registrations::SaveEnd::Saved:
            break;
    }
    // The class is shown first, using the college that was saved; ResetEntry then empties the
    // fields and runs the list again, leaving that class selected for the next person.
    ShowSavedClass(r.CollegeCode, saved.ClassKey, saved.ClassAdded);
    ResetEntry();
}
