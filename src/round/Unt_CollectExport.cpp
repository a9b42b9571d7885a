/*
 * Writes the data of one college, or of chosen classes of it, as copies into a folder, and on a
 * database that is itself such a copy also writes the file that goes back to the school. Choosing
 * a college in ComboBox1 loads its classes into ListBox1; BitBtn2Click gathers the controls into a
 * CopyRequest, has it carried out through RunAside and reports through SayMade. BitBtn4Click takes
 * the shorter path: it needs no college and works directly on SharedConnection. Both ask for the
 * folder first and for a password only when CheckBox3 is ticked.
 */
#include "round/Unt_CollectExport.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>

#include "collect/collectcopy.h"
#include "data/funpub.h"
#include "data/registrations.h"
#include "data/statements.h"
#include "platform/aside/aside.h"
#include "platform/controls/application.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/sealed.h"
#include "round/roundform.h"

namespace {

// The rows of a read of SharedConnection, as text; empty after a reported failure.
QList<QStringList> Rows(const QString& sql, const QVariantList& values = {}) {
    QList<QStringList> out;
    TADOQuery q;
    q.SetConnection(SharedConnection);
    q.SQL.Add(sql);
    q.Parameters = values;
    try {
        q.Open();
    } catch (const Exception& e) {
        // The callers only loop over the result, so after this message they simply add no entries.
        ShowMsg(e.Message(), MsgKind::Warning);
        return out;
    }
    for (int r = 0; r < q.RecordCount(); ++r) {
        QStringList row;
        for (int c = 0; c < q.FieldCount(); ++c) row << q.Value(r, c);
        out << row;
    }
    return out;
}

// The password of sealed copies, typed twice until it will do; false when the user cancels.
// Used for these copies and forgotten.
bool AskSealPassword(QString* password) {
    for (;;) {
        // The text names the minimum length from the same constant the sealing code provides, so
        // the two cannot drift apart.
        const dialogs::PasswordChoice c = dialogs::AskPassword(
            QStringLiteral("请输入加密导出文件的密码（至少 %1 个字符），并另行告知对方：")
                .arg(sealed::kMinPassword),
            true);
        // On cancel *password is left as it was; the callers stop there, so no unencrypted file is
        // written in place of an encrypted one.
        if (!c.accepted) return false;
        const QString problem = sealed::PasswordProblem(c.password, c.repeated);
        if (problem.isEmpty()) {
            *password = c.password;
            return true;
        }
        // An unsuitable password is explained and asked for again; only cancelling or a password
        // without a problem ends the loop.
        ShowMsg(problem, MsgKind::Warning);
    }
}

// The folder typed or chosen, when it is there; otherwise said, and empty.
QString ChosenFolder(const TEdit* edit) {
    const QString folder = TrimText(edit->text());
    // The test for empty text is needed because QDir takes an empty path as the working directory,
    // which exists.
    if (!folder.isEmpty() && QDir(folder).exists()) return folder;
    ShowMsg(QStringLiteral("请选择已有的文件夹保存导出的数据！"), MsgKind::Warning);
    return QString();
}

}  // namespace

TFrm_CollectExport::TFrm_CollectExport(QWidget* parent) : TForm(parent) {
    RoundForm::Setup(this, "Frm_CollectExport", "导出数据", 420, 380);

    auto* grid = new QGridLayout(this);
    auto* label1 = new TLabel(this);
    label1->setCaption(QStringLiteral("学院名称"));
    ComboBox1 = new TComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // A list without free text, so that ItemIndex can serve as the index into collegeCodes_.
    ComboBox1->setStyle(TComboBox::csDropDownList);
    label1->setBuddy(ComboBox1);
    auto* label2 = new TLabel(this);
    label2->setCaption(QStringLiteral("班级（不选则为全部班级）"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    label2->setBuddy(ListBox1);
    CheckBox1 = new TCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setCaption(QStringLiteral("包含现有参保登记（供核对修改）"));
    CheckBox2 = new TCheckBox(this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setCaption(QStringLiteral("按班级分别导出"));
    CheckBox3 = new TCheckBox(this);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->setCaption(QStringLiteral("加密（AES-256 的 zip 文件，密码另行告知对方）"));
    auto* label3 = new TLabel(this);
    label3->setCaption(QStringLiteral("保存到"));
    Edit1 = new TEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    label3->setBuddy(Edit1);
    BitBtn1 = new TBitBtn(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setCaption(QStringLiteral("选择文件夹"));
    BitBtn2 = new TBitBtn(this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setCaption(QStringLiteral("导  出"));
    BitBtn3 = new TBitBtn(this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setCaption(QStringLiteral("退  出"));
    BitBtn3->Cancel = true;
    BitBtn4 = new TBitBtn(this);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn4->setCaption(QStringLiteral("交回学校"));
    BitBtn4->setToolTip(
        QStringLiteral("把本采集副本连同所做的登记和修改导出为一个文件，"
                       "交回学校导入；勾选“加密”则加密"));
    // Hidden until FormCreate has found out whether the open database is a collection copy.
    BitBtn4->setVisible(false);

    grid->addWidget(label1, 0, 0);
    grid->addWidget(ComboBox1, 0, 1, 1, 2);
    grid->addWidget(label2, 1, 0, 1, 3);
    grid->addWidget(ListBox1, 2, 0, 1, 3);
    grid->addWidget(CheckBox1, 3, 0, 1, 3);
    grid->addWidget(CheckBox2, 4, 0, 1, 3);
    grid->addWidget(CheckBox3, 5, 0, 1, 3);
    grid->addWidget(label3, 6, 0);
    grid->addWidget(Edit1, 6, 1);
    grid->addWidget(BitBtn1, 6, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn4);
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    grid->addLayout(buttons, 7, 0, 1, 3);

    ConnectHandler(this, &TForm::OnClose, this, &TFrm_CollectExport::FormClose);
    ConnectHandler(ComboBox1, &TComboBox::OnChange, this, &TFrm_CollectExport::ComboBox1Change);
    ConnectHandler(BitBtn1, &TBitBtn::OnClick, this, &TFrm_CollectExport::BitBtn1Click);
    ConnectHandler(BitBtn2, &TBitBtn::OnClick, this, &TFrm_CollectExport::BitBtn2Click);
    ConnectHandler(BitBtn3, &TBitBtn::OnClick, this, &TFrm_CollectExport::BitBtn3Click);
    ConnectHandler(BitBtn4, &TBitBtn::OnClick, this, &TFrm_CollectExport::BitBtn4Click);
    // Comes after all controls are made, since it fills ComboBox1 and decides on BitBtn4.
    FormCreate();
}

void TFrm_CollectExport::FormCreate() {
    for (const QStringList& row : Rows(Sql::CollegeLookup)) {
        // Code and name are added in the same step, so entry i of ComboBox1 belongs to
        // collegeCodes_[i]. Sorting the box or adding an entry such as "all" would break this.
        collegeCodes_ << row.value(0);
        ComboBox1->Items().Add(row.value(1));
    }
    // A college's copy goes back to the school from here.
    BitBtn4->setVisible(SharedConnection && Collect::ReadOrigin(SharedConnection).isCopy);
}

void TFrm_CollectExport::FormClose(QObject*, TCloseAction& Action) { Action = caFree; }

void TFrm_CollectExport::ComboBox1Change(QObject*) {
    // Emptied before the index is checked, so classes of the former college do not stay when no
    // college is chosen.
    ListBox1->clear();
    const int i = ComboBox1->ItemIndex();
    if (i < 0 || i >= collegeCodes_.size()) return;
    for (const QStringList& row :
         Rows(Sql::ClassesOfCollege, {Registrations::CodeValue(collegeCodes_.at(i))})) {
        // Built with ListBox1 as parent, the item adds itself to the list, which then owns and
        // deletes it.
        auto* item = new QListWidgetItem(row.value(1), ListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        // The class code travels with the item, out of sight; BitBtn2Click reads it back from the
        // same role.
        item->setData(Qt::UserRole, row.value(0));
    }
}

void TFrm_CollectExport::BitBtn1Click(QObject*) {
    const dialogs::FileChoice c =
        dialogs::ChooseFolder(QStringLiteral("选择保存的文件夹"), TrimText(Edit1->text()));
    // Cancelling the dialog leaves the typed folder as it was.
    if (c.accepted) Edit1->setText(c.fileName);
}

namespace {

// What the copies made say in one box.
void SayMade(const QList<Collect::CopyMade>& made) {
    // An empty result is taken to mean that the college has no classes; a copy that failed still
    // has its entry, with the error in it.
    if (made.isEmpty()) {
        ShowMsg(QStringLiteral("该学院没有班级，未导出任何文件。"), MsgKind::Warning);
        return;
    }
    // Sorted by whether an error is set: of three copies with one error, the box first lists two
    // files made, then one not made, and appears as a warning.
    QStringList done, failed;
    for (const Collect::CopyMade& m : made) {
        const QString name = QDir::toNativeSeparators(m.path);
        if (m.error.isEmpty())
            done << QStringLiteral("%1（班级 %2 个，参保登记 %3 人）")
                        .arg(name)
                        .arg(m.classes)
                        .arg(m.registrations);
        else
            failed << QStringLiteral("%1：%2").arg(name, m.error);
    }
    QString message;
    if (!done.isEmpty())
        message +=
            QStringLiteral("已导出 %1 个文件：\r").arg(done.size()) + done.join(QLatin1Char('\r'));
    if (!failed.isEmpty()) {
        // The joined list has no line end of its own, so one is added before the second part;
        // without a first part the message must not begin with an empty line.
        if (!message.isEmpty()) message += QLatin1Char('\r');
        message += QStringLiteral("未导出 %1 个文件：\r").arg(failed.size()) +
                   failed.join(QLatin1Char('\r'));
    }
    ShowMsg(message, failed.isEmpty() ? MsgKind::Information : MsgKind::Warning);
}

}  // namespace

void TFrm_CollectExport::BitBtn2Click(QObject*) {
    const int i = ComboBox1->ItemIndex();
    // The upper bound also guards the access to collegeCodes_ below.
    if (i < 0 || i >= collegeCodes_.size()) {
        ShowMsg(QStringLiteral("请选择学院！"), MsgKind::Warning);
        return;
    }
    const QString folder = ChosenFolder(Edit1);
    if (folder.isEmpty()) return;
    Collect::CopyRequest request;
    request.collegeCode = collegeCodes_.at(i);
    // Only checked classes are collected. If none is checked, classCodes stays empty, which stands
    // for all classes of the college, as the label promises.
    for (int r = 0; r < ListBox1->count(); ++r)
        if (ListBox1->item(r)->checkState() == Qt::Checked)
            request.classCodes << ListBox1->item(r)->data(Qt::UserRole).toString();
    request.byClass = CheckBox2->Checked();
    request.withRegistrations = CheckBox1->Checked();
    request.folder = folder;
    // Asked last, so nobody types a password twice only to hear that the folder is missing.
    // Without the tick request.password stays empty.
    if (CheckBox3->Checked() && !AskSealPassword(&request.password)) return;
    // Made aside, on a connection of its own (a copy may record the database's identity).
    auto made = std::make_shared<QList<Collect::CopyMade>>();
    TAsideOrder order;
    order.starter = this;
    order.title = QStringLiteral("导出数据");
    order.text = QStringLiteral("正在导出，请稍候...");
    order.like = SharedConnection;
    order.link = TAsideLink::Write;
    // The request is captured by value, so the work depends neither on this method's local
    // variable nor on later changes to the controls.
    RunAside(
        order,
        [made, request](TAsideTask& task) {
            *made = Collect::MakeCopies(task.Connection(), request);
        },
        [made](const TAsideOutcome& o) {
            if (o.state == TAsideOutcome::Failed)
                ShowMsg(QStringLiteral("导出失败：") + o.Message(), MsgKind::Warning);
            // Failed and Done each get a message; any other outcome, such as a cancel by the user,
            // passes without one.
            if (o.state == TAsideOutcome::Done) SayMade(*made);
        });
}

void TFrm_CollectExport::BitBtn3Click(QObject*) { Close(); }

void TFrm_CollectExport::BitBtn4Click(QObject*) {
    const QString folder = ChosenFolder(Edit1);
    if (folder.isEmpty()) return;
    QString password;
    if (CheckBox3->Checked() && !AskSealPassword(&password)) return;
    Collect::CopyMade m;
    try {
        // Failure comes in two ways: an exception, which leaves no usable result, or m.error,
        // which belongs to a named file. Both have to be checked before success is reported.
        m = Collect::ReturnCopy(SharedConnection, folder, password);
    } catch (const Exception& e) {
        ShowMsg(QStringLiteral("导出失败：") + e.Message(), MsgKind::Warning);
        return;
    }
    const QString name = QDir::toNativeSeparators(m.path);
    if (!m.error.isEmpty()) {
        ShowMsg(QStringLiteral("未导出文件 %1：%2").arg(name, m.error), MsgKind::Warning);
        return;
    }
    // The last part reminds the user to pass on the password and is empty when none was set.
    ShowMsg(QStringLiteral("已导出交回学校的文件：\r%1（班级 %2 个，参保登记 %3 人）%4")
                .arg(name)
                .arg(m.classes)
                .arg(m.registrations)
                .arg(password.isEmpty() ? QString() : QStringLiteral("\r请把密码另行告知学校。")),
            MsgKind::Information);
}
