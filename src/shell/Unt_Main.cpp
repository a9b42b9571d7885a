/*
 * Builds the main window from a menu table, opens the database at start and brings up the work
 * windows on menu clicks. The constructor makes the status bar, the connection and the menu; then
 * FormCreate opens either the server named in server.ini or the file Data/db.mdb, and offers
 * recovery for a missing or damaged file. SharedConnection is set only once the database has
 * opened. List windows become MDI children through OpenChild, while dialogs run modally through
 * Open. closeEvent saves the state of the open children and ends the program.
 */
#include "shell/Unt_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QTranslator>
#include <QVBoxLayout>

#include "backup/backup.h"
#include "backup/recovery.h"
#include "data/funpub.h"
#include "data/schema.h"
#include "data/serverconfig.h"
#include "data/statements.h"
#include "desk/Unt_Find.h"
#include "desk/Unt_Totals.h"
#include "duplicates/Unt_Duplicates.h"
#include "paydesk/Unt_PayQuery.h"
#include "paydesk/Unt_PaySubmissions.h"
#include "paydesk/Unt_Payments.h"
#include "paydesk/Unt_Refunds.h"
#include "platform/controls/application.h"
#include "platform/controls/form.h"
#include "platform/controls/waitcursor.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/files/sealed.h"
#include "reference/Unt_BaseInfo.h"
#include "reference/Unt_ClassSet.h"
#include "registration/Unt_Input.h"
#include "round/Unt_CleanBackups.h"
#include "round/Unt_CollectExport.h"
#include "round/Unt_OperationLog.h"
#include "round/Unt_SchoolImport.h"
#include "round/Unt_Submissions.h"
#include "sheetimport/Unt_SheetImport.h"
#include "shell/Unt_About.h"
#include "shell/Unt_Login.h"
#include "shell/help.h"
#include "shell/readonlylogin.h"

TFrm_Main* Frm_Main = nullptr;

namespace {

// One line of the menu. A parent must stand before its children, because BuildMenu looks it up
// among the menus already made, and an entry without children needs a parent. The caption "-"
// makes a separator.
struct MenuEntry {
    const char* name;
    const char* under;  // nullptr: the menu bar
    const char* caption;
    bool visible;
};

// The whole menu; the invisible items stand for work the program does not do.
const MenuEntry kMenu[] = {
    {"N19", nullptr, "基本数据", true},
    {"N20", "N19", "设定班级", true},
    {"N21", "N19", "-", true},
    {"N22", "N19", "基本设定", true},
    {"N1", nullptr, "人员参保", true},
    {"N2", "N1", "参保登记", true},
    {"N23", "N1", "导入表格名单", true},
    {"N24", "N1", "重复身份证号", true},
    {"N25", "N1", "撤销上次导入", true},
    {"N26", "N1", "查找", true},
    {"N27", "N1", "统计", true},
    {"N3", "N1", "-", true},
    {"N4", "N1", "人员缴费", true},
    {"N5", "N1", "缴费退付", true},
    {"N6", nullptr, "数据管理", true},
    {"N7", "N6", "各班级采集", true},
    {"N8", "N7", "导出数据", true},
    {"N9", "N7", "导入全校", true},
    {"N10", "N6", "参保报盘制作", true},
    {"N11", "N10", "参保人基本数据报盘", true},
    {"N12", "N10", "-", true},
    {"N13", "N10", "参保人缴费数据报盘", true},
    {"N14", "N10", "参保人缴费退付报盘", true},
    {"N28", "N6", "清理备份", true},
    {"N32", "N6", "操作记录", true},
    {"N15", "N6", "-", true},
    {"N16", "N6", "参保数据查询", true},
    {"N17", nullptr, "关于", true},
    {"N29", "N17", "帮助", true},
    {"N30", "N17", "关于本软件", true},
    {"N31", "N17", "-", true},
    {"N18", "N17", "退出系统", true},
};

const QString kTitle = QStringLiteral("Tavresk数据采集");

// Decides whether an entry becomes a menu or a plain item. It searches the whole table, so the
// children need not follow their parent directly.
bool HasChildren(const char* name) {
    for (const MenuEntry& e : kMenu)
        if (e.under && qstrcmp(e.under, name) == 0) return true;
    return false;
}

}  // namespace

QIcon ProgramIcon() {
    // A white cross on a blue tile, drawn for each size a title bar or task bar asks for.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x6f, 0xb2));
        p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
        p.setBrush(Qt::white);
        // The two bars of the cross scale with the tile: at size 32 an arm is 7.04 wide and runs
        // from 5.76 to 26.24.
        const qreal arm = s * 0.22;
        p.drawRect(QRectF((s - arm) / 2, s * 0.18, arm, s * 0.64));
        p.drawRect(QRectF(s * 0.18, (s - arm) / 2, s * 0.64, arm));
        // Painting has to end before the pixmap is handed on.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The order matters: FormCreate may grey menu items and add a label to the status bar, and it
// opens ADOConnection1, so all three must exist before it runs.
TFrm_Main::TFrm_Main(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Frm_Main"));
    setWindowTitle(kTitle);
    // No system menu and no minimize, maximize or close button: the program ends through its menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(776, 472);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    dxBarDockControl1 = new QWidget(central);
    dxBarDockControl1->setObjectName(QStringLiteral("dxBarDockControl1"));
    dxBarDockControl1->setFixedHeight(3);
    layout->addWidget(dxBarDockControl1);
    MdiArea = new QMdiArea(central);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    layout->addWidget(MdiArea, 1);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);

    ADOConnection1 = new TADOConnection(this);
    ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));

    BuildMenu();
    FormCreate();
    // Installed on the application, the filter sees the key presses of every window. It comes
    // after FormCreate, so F1 in the dialogs shown during the start does not reach it.
    qApp->installEventFilter(this);
}

TFrm_Main::~TFrm_Main() {
    // The connection is a child of this window and is destroyed with it, so the global must not go
    // on pointing to it.
    if (SharedConnection == ADOConnection1) SharedConnection = nullptr;
    if (Frm_Main == this) Frm_Main = nullptr;
}

// Makes the menu in one pass over kMenu and keeps each action in items_ under its name. The
// handlers below are attached by that name, and ReadOnlyLogin::GreyMenu works on the same table.
void TFrm_Main::BuildMenu() {
    QHash<QString, QMenu*> menus;
    for (const MenuEntry& e : kMenu) {
        const QString name = QString::fromLatin1(e.name);
        const QString caption = QString::fromUtf8(e.caption);
        QAction* action = nullptr;
        if (HasChildren(e.name)) {
            QMenu* m = e.under ? menus.value(QString::fromLatin1(e.under))->addMenu(caption)
                               : menuBar()->addMenu(caption);
            m->setObjectName(name);
            menus.insert(name, m);
            // A submenu is represented by its menuAction, so that naming, visibility and the entry
            // in items_ work the same for menus and items.
            action = m->menuAction();
        } else {
            QMenu* parentMenu = menus.value(QString::fromLatin1(e.under));
            action = caption == QLatin1String("-") ? parentMenu->addSeparator()
                                                   : parentMenu->addAction(caption);
        }
        action->setObjectName(name);
        action->setVisible(e.visible);
        items_.insert(name, action);
    }
    // Each name used from here on must be in kMenu: value() returns a null action for an unknown
    // one. Separators and entries with children get no handler.
    ConnectHandler(items_.value(QStringLiteral("N8")), &QAction::triggered, this,
                   &TFrm_Main::N8Click);
    ConnectHandler(items_.value(QStringLiteral("N9")), &QAction::triggered, this,
                   &TFrm_Main::N9Click);
    ConnectHandler(items_.value(QStringLiteral("N11")), &QAction::triggered, this,
                   &TFrm_Main::N11Click);
    ConnectHandler(items_.value(QStringLiteral("N4")), &QAction::triggered, this,
                   &TFrm_Main::N4Click);
    ConnectHandler(items_.value(QStringLiteral("N5")), &QAction::triggered, this,
                   &TFrm_Main::N5Click);
    ConnectHandler(items_.value(QStringLiteral("N13")), &QAction::triggered, this,
                   &TFrm_Main::N13Click);
    ConnectHandler(items_.value(QStringLiteral("N14")), &QAction::triggered, this,
                   &TFrm_Main::N14Click);
    ConnectHandler(items_.value(QStringLiteral("N16")), &QAction::triggered, this,
                   &TFrm_Main::N16Click);
    ConnectHandler(items_.value(QStringLiteral("N18")), &QAction::triggered, this,
                   &TFrm_Main::N18Click);
    ConnectHandler(items_.value(QStringLiteral("N20")), &QAction::triggered, this,
                   &TFrm_Main::N20Click);
    ConnectHandler(items_.value(QStringLiteral("N22")), &QAction::triggered, this,
                   &TFrm_Main::N22Click);
    ConnectHandler(items_.value(QStringLiteral("N2")), &QAction::triggered, this,
                   &TFrm_Main::N2Click);
    ConnectHandler(items_.value(QStringLiteral("N23")), &QAction::triggered, this,
                   &TFrm_Main::N23Click);
    ConnectHandler(items_.value(QStringLiteral("N24")), &QAction::triggered, this,
                   &TFrm_Main::N24Click);
    ConnectHandler(items_.value(QStringLiteral("N25")), &QAction::triggered, this,
                   &TFrm_Main::N25Click);
    ConnectHandler(items_.value(QStringLiteral("N26")), &QAction::triggered, this,
                   &TFrm_Main::N26Click);
    ConnectHandler(items_.value(QStringLiteral("N27")), &QAction::triggered, this,
                   &TFrm_Main::N27Click);
    ConnectHandler(items_.value(QStringLiteral("N28")), &QAction::triggered, this,
                   &TFrm_Main::N28Click);
    ConnectHandler(items_.value(QStringLiteral("N29")), &QAction::triggered, this,
                   &TFrm_Main::N29Click);
    ConnectHandler(items_.value(QStringLiteral("N30")), &QAction::triggered, this,
                   &TFrm_Main::N30Click);
    ConnectHandler(items_.value(QStringLiteral("N32")), &QAction::triggered, this,
                   &TFrm_Main::N32Click);
}

// Opens the database at start. SharedConnection is set on success; on each early return from the
// file branch it is left as it was, and the main window still comes up.
void TFrm_Main::FormCreate() {
    // With Data/server.ini the database is on the server it names, and Data/db.mdb is not used.
    if (ServerConfig::Present()) {
        OpenServer();
        return;
    }
    // The file beside the program. Without it the program still starts, after saying where the
    // file belongs and how to make one; a file that fails to open leaves SharedConnection empty
    // too, and every window says so.
    const QString path = AppPath() + QDir::toNativeSeparators(QStringLiteral("Data/db.mdb"));
    // The path is tested twice because OpenSealedCopy may have put the file there. Only if it is
    // still missing is recovery offered.
    if (!QFileInfo::exists(path)) OpenSealedCopy(path);
    if (!QFileInfo::exists(path)) {
        const QString missing =
            QStringLiteral(
                "在程序目录中没有找到数据库文件 %1：\r%2\r"
                "请把数据库文件复制到这里，或用 mkdb 建立一个新的数据库：\r"
                "mkdb \"%2\"")
                .arg(QDir::toNativeSeparators(QStringLiteral("Data/db.mdb")), path);
        // True means that a new or restored file is now in place, so the loop below can open it.
        if (!OfferRecovery(path, missing, false)) return;
    }
    // Goes round again only after OfferRecovery has replaced a damaged file. Success leaves by the
    // break; an empty database, another failure or a declined offer returns.
    for (;;) {
        try {
            ADOConnection1->Close();
            ADOConnection1->ConnectionString = TADOConnection::ConnectionStringFor(path);
            ADOConnection1->Open();
            // The engine takes an empty file for an empty database; every window would then
            // fail on a missing table.
            if (Schema::HoldsNoTable(ADOConnection1)) {
                ADOConnection1->Close();
                ShowMsg(QStringLiteral("数据库文件 %1 是空的，不是本程序的数据库。\r"
                                       "请删除它，再把本程序的数据库文件复制到这里，"
                                       "或用 mkdb 建立一个新的数据库。")
                            .arg(path),
                        MsgKind::Warning);
                return;
            }
            // Set only after the open and the table check, so no window gets to work on an empty
            // file.
            SharedConnection = ADOConnection1;
            databaseShown_ = QDir::toNativeSeparators(path);
            break;
        } catch (const Exception& e) {
            // Read before the Close below, while the errors of the failed Open are still at hand.
            const bool damaged =
                ADOConnection1->Errors().Count() > 0 &&
                ADOConnection1->Errors().Item(0).NativeError == NativeErrors::Damaged;
            ADOConnection1->Close();
            // Only damage leads to an offer to replace the file. After another failure, the file
            // is left alone and no recovery is proposed.
            if (!damaged) return;
            const QString text = QStringLiteral(
                                     "数据库文件 %1 已损坏或不是本软件的数据库，"
                                     "无法打开。\r原因：%2")
                                     .arg(path, e.Message());
            if (!OfferRecovery(path, text, true)) return;
        }
    }
    // Reached only through the break, with the database open.
    WarnIfReadableByOthers(path);
    UpgradeDatabase(path);
}

// Serves the file and the server alike and needs ADOConnection1 open. `shownName` is used only in
// the warning: the path of the file or the name of the server's database.
void TFrm_Main::UpgradeDatabase(const QString& shownName) {
    // What this program adds to a database made before; on a file it cannot change, the windows
    // work with what is there and say which feature must wait. A change that failed is said
    // here, with the engine's reason: the database is left as it was. Building an index over a
    // large database takes a while, once.
    TWaitCursor wait;
    const Schema::Outcome outcome = Schema::Upgrade(ADOConnection1);
    // The wait cursor ends before the message box.
    wait.Done();
    if (!outcome.error.isEmpty())
        ShowMsg(QStringLiteral("数据库 %1 未能更新为本程序的格式，以下功能暂不能使用：%2。\r"
                               "原因：%3")
                    .arg(shownName, outcome.waiting.join(QStringLiteral("、")), outcome.error),
                MsgKind::Warning);
}

// Lets the clerk make a new database, restore the newest backup or quit. Returns true once a
// database file is in place, and false when the clerk quits or closes the box; quitChosen_ tells
// these two apart. `damaged` changes only the wording, to say that the present file is kept under
// another name.
bool TFrm_Main::OfferRecovery(const QString& path, const QString& notice, bool damaged) {
    const QString native = QDir::toNativeSeparators(path);
    const QString folder =
        QDir::toNativeSeparators(QFileInfo(path).absolutePath() + QStringLiteral("/backup"));
    for (;;) {
        // Looked up again on each round, so that after a failed attempt the offer matches what is
        // in the folder then.
        const recovery::TBackupOffer backup = recovery::NewestBackup(path);
        QString text = notice + QStringLiteral(
                                    "\r\r也可以在这里选择：\r"
                                    "新建数据库：建立一个只有代码表的新数据库；\r");
        // The list has two or three buttons: without a backup 退出 is at index 1, with one it is at
        // index 2.
        QStringList buttons{QStringLiteral("新建数据库")};
        if (backup.Path.isEmpty()) {
            text += QStringLiteral("（%1 中没有可用的备份，不能从备份恢复；）\r").arg(folder);
        } else {
            text += QStringLiteral("从备份恢复：用最新的备份 %1（%2 备份，有 %3 条参保登记）；\r")
                        .arg(QDir::toNativeSeparators(backup.Path),
                             backup.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                        .arg(backup.Registrations);
            buttons << QStringLiteral("从备份恢复");
        }
        text += damaged ? QStringLiteral(
                              "原来的文件改名后保留在它旁边，不会被覆盖。\r"
                              "退出：不做任何改动，退出本软件。")
                        : QStringLiteral("退出：不做任何改动，退出本软件。");
        buttons << QStringLiteral("退出");
        const int chosen = dialogs::Choose(text, kTitle, dialogs::Icon::Warning, buttons);
        // Closed without a choice: the program starts without its database, as before.
        if (chosen < 0) return false;
        // Compared by caption and not by index, since the position of 退出 depends on whether a
        // backup was found.
        const QString choice = buttons[chosen];
        if (choice == QStringLiteral("退出")) {
            ShowMsg(QStringLiteral("数据库文件 %1 未做任何改动，本软件现在退出。").arg(native),
                    MsgKind::Information);
            quitChosen_ = true;
            return false;
        }
        recovery::TDone done;
        QString said;
        try {
            // The wait object lives only inside this try block, so it is gone before either
            // message box is shown.
            TWaitCursor wait;
            if (choice == QStringLiteral("新建数据库")) {
                done = recovery::MakeNew(path);
                said = QStringLiteral(
                           "已建立新的数据库 %1，其中只有代码表，还没有学院、班级和"
                           "参保登记。")
                           .arg(native);
            } else {
                // Uses the backup named in the text the clerk has just read, not the result of a
                // new search.
                done = recovery::RestoreBackup(path, backup.Path);
                said = QStringLiteral(
                           "已用 %1 备份的 %2 恢复数据库 %3，其中有 %4 条参保登记；"
                           "那次备份之后的修改不在其中。")
                           .arg(backup.Time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                QDir::toNativeSeparators(backup.Path), native)
                           .arg(backup.Registrations);
            }
        } catch (const Exception& e) {
            ShowMsg(QStringLiteral("%1未能完成：%2\r数据库文件未改变。").arg(choice, e.Message()),
                    MsgKind::Warning);
            // Back to the choice with the same notice, so a failed restore can be followed by a
            // new database, or by quitting.
            continue;
        }
        // Empty when no file had to be renamed, as when none was there.
        if (!done.KeptAs.isEmpty())
            said += QStringLiteral("\r原来的文件已改名保留为 %1。")
                        .arg(QDir::toNativeSeparators(done.KeptAs));
        ShowMsg(said, MsgKind::Information);
        return true;
    }
}

// Offers a sealed copy as the database when db.mdb is missing. It reports nothing back: declining,
// cancelling and failing all just return, and FormCreate looks for the file again.
void TFrm_Main::OpenSealedCopy(const QString& path) {
    // A college receives its copy sealed: put in the Data folder, it becomes the database.
    const QDir data(QFileInfo(path).absolutePath());
    // QDir::Time sorts the newest first, and only that one is offered, even when several sealed
    // files lie in the folder.
    const QStringList found =
        data.entryList({QStringLiteral("*.mdb.zip")}, QDir::Files | QDir::Readable, QDir::Time);
    if (found.isEmpty()) return;
    const QString zip = data.filePath(found.first());
    if (ShowMsg(QStringLiteral("没有找到数据库文件 %1，但找到了加密的数据文件 %2。\r"
                               "是否打开它作为本程序的数据库？")
                    .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(zip)),
                MsgKind::Question) != 'y')
        return;
    // Unsealed under another name in the same folder, so that a half-written file never stands
    // under the name of the database.
    const QString part = path + QStringLiteral(".part");
    QString text = QStringLiteral("请输入加密文件 %1 的密码：").arg(QDir::toNativeSeparators(zip));
    for (;;) {
        const dialogs::PasswordChoice c = dialogs::AskPassword(text, false);
        if (!c.accepted) return;
        // Removes what an earlier round or an earlier run may have left before Unseal writes
        // there.
        QFile::remove(part);
        try {
            sealed::Unseal(zip, part, c.password);
            // Runs only when Unseal has returned without an exception, so the file that takes the
            // database's name is complete.
            files::ReplaceFile(part, path);
            return;
        } catch (const sealed::EWrongPassword&) {
            // A wrong password changes the prompt and asks again, as often as it takes, until it
            // is right or the clerk cancels.
            text = QStringLiteral("密码不正确。请重新输入加密文件 %1 的密码：")
                       .arg(QDir::toNativeSeparators(zip));
        } catch (const Exception& e) {
            // Other failures are not retried: the partial file is removed and the start goes on
            // without a sealed copy.
            QFile::remove(part);
            ShowMsg(e.Message(), MsgKind::Warning);
            return;
        }
    }
}

// Asks before it changes any rights. The answer is not stored here, so the question returns at the
// next start for as long as others can read the file.
void TFrm_Main::WarnIfReadableByOthers(const QString& path) {
    if (!files::ReadableByOthers(path)) return;
    if (ShowMsg(QStringLiteral("数据库文件 %1 其他用户也可以读取，其中学生的身份证号等个人信息"
                               "可能被他人看到。\r是否现在改为只有您本人（及系统管理员）可以读写？"
                               "\r也可以以后自己修改：在该文件的属性中去掉其他用户的读取权限。")
                    .arg(path),
                MsgKind::Question) != 'y')
        return;
    try {
        files::MakeOwnerOnly(path);
        // The folder too, so that what is written beside it (the backups) stays private.
        files::MakeOwnerOnly(QFileInfo(path).absolutePath());
    } catch (const Exception& e) {
        // A failure is shown and no more: the database is already open and the start continues. If
        // the file could not be changed, the folder is not tried.
        ShowMsg(e.Message(), MsgKind::Warning);
    }
}

// The order is fixed: the settings are read, the login dialog opens ADOConnection1, then the
// connection is shared, the database upgraded and the login's rights asked for. An early return
// leaves SharedConnection unset.
void TFrm_Main::OpenServer() {
    TServerSettings server;
    QString error;
    if (!ServerConfig::Read(ServerConfig::IniPath(), &server, &error)) {
        ShowMsg(error + QStringLiteral(
                            "，不能连接数据库服务器。\r请与管理员联系，改正后重新运行本软件！"),
                MsgKind::Warning);
        return;
    }
    TFrm_Login login(ADOConnection1, server);
    if (login.ShowModal() != mrOk) {
        // Set only when the dialog was left without a login; unreadable settings return above
        // without it.
        loginRefused_ = true;
        return;
    }
    SharedConnection = ADOConnection1;
    UpgradeDatabase(server.database);
    try {
        // Asked on the connection the login has just opened. When the question fails, readOnly_
        // keeps the value it had.
        readOnly_ = !MayChangeData(ADOConnection1);
    } catch (const Exception&) {
        // Not known: the server refuses what the login may not do, and that is said then.
    }
    // The menu is greyed once here; the child windows are greyed one by one as OpenChild brings
    // them up.
    if (readOnly_) ReadOnlyLogin::GreyMenu(items_);
    // Which server and login this is, for as long as the program runs.
    databaseShown_ = QStringLiteral("数据库服务器：%1  数据库：%2  用户：%3")
                         .arg(server.host.isEmpty() ? QStringLiteral("本机") : server.host,
                              server.database, TrimText(login.Edit1->Text()));
    // `login` is still alive here, which the text above relies on: the user name comes from its
    // edit field, trimmed as it was for the login.
    auto* where = new QLabel(
        databaseShown_ + (readOnly_ ? QStringLiteral("（只能查询）") : QString()), StatusBar1);
    where->setObjectName(QStringLiteral("ServerLabel"));
    StatusBar1->addWidget(where);
}

template <class Window>
Window* TFrm_Main::Open(const QString& name) {
    // A window opened without a database says so once, not once for each of its statements.
    OneBoxWithoutDatabase once;
    return OwnedComponent<Window>(name);
}

template <class Window>
Window* TFrm_Main::OpenChild(const QString& name, bool* created) {
    OneBoxWithoutDatabase once;  // its creation and its first show
    // Asked before OwnedComponent, because afterwards the window exists in either case.
    if (created) *created = !Application()->FindComponent(name);
    auto* form = OwnedComponent<Window>(name);
    // Done on each opening and before the window is shown, so that a read-only login does not see
    // it enabled first.
    if (readOnly_) ReadOnlyLogin::GreyWindow(form);
    ShowChild(form);
    return form;
}

// A form gets its MDI frame the first time only; later calls find that frame and just show the
// form again. The place is restored after Show, and a form with none to restore is maximized.
void TFrm_Main::ShowChild(TForm* form) {
    QMdiSubWindow* sub = form->SubWindow();
    if (!sub) sub = MdiArea->addSubWindow(form);
    form->Show();
    // Maximized, unless the user left it smaller the last time.
    if (!form->RestorePlace()) sub->showMaximized();
}

void TFrm_Main::N11Click() { OpenChild<TFrm_Submissions>(QStringLiteral("Frm_Submissions")); }

void TFrm_Main::N4Click() { OpenChild<TFrm_Payments>(QStringLiteral("Frm_Payments")); }

void TFrm_Main::N5Click() { OpenChild<TFrm_Refunds>(QStringLiteral("Frm_Refunds")); }

void TFrm_Main::N13Click() { OpenChild<TFrm_PaySubmissions>(QStringLiteral("Frm_PaySubmissions")); }

void TFrm_Main::N14Click() {
    OpenChild<TFrm_RefundSubmissions>(QStringLiteral("Frm_RefundSubmissions"));
}

void TFrm_Main::N16Click() { OpenChild<TFrm_PayQuery>(QStringLiteral("Frm_PayQuery")); }

// Goes through closeEvent, so the open windows are saved before the program ends.
void TFrm_Main::N18Click() { close(); }

// A modal dialog, hence Open and not OpenChild: it gets no MDI frame and is not passed to
// GreyWindow.
void TFrm_Main::N8Click() {
    Open<TFrm_CollectExport>(QStringLiteral("Frm_CollectExport"))->ShowModal();
}

void TFrm_Main::N9Click() {
    Open<TFrm_SchoolImport>(QStringLiteral("Frm_SchoolImport"))->ShowModal();
}

void TFrm_Main::N20Click() { Open<TFrm_ClassSet>(QStringLiteral("Frm_ClassSet"))->ShowModal(); }

void TFrm_Main::N22Click() { OpenChild<TFrm_BaseInfo>(QStringLiteral("Frm_BaseInfo")); }

void TFrm_Main::N2Click() { OpenChild<TFrm_Input>(QStringLiteral("Frm_Input")); }

void TFrm_Main::N23Click() { OpenChild<TFrm_SheetImport>(QStringLiteral("Frm_SheetImport")); }

// Opens the list of duplicates. Choosing an entry there brings up the registration window through
// OpenChild and then moves it to that person by college, class and ID.
void TFrm_Main::N24Click() {
    bool created = false;
    // `created` keeps the handler single: connecting again at each menu click would run it several
    // times for one choice.
    auto* form = OpenChild<TFrm_Duplicates>(QStringLiteral("Frm_Duplicates"), &created);
    if (created)
        ConnectHandler(form, &TFrm_Duplicates::OpenRegistration, this,
                       [this](const QString& college, const QString& classId, const QString& id) {
                           OpenChild<TFrm_Input>(QStringLiteral("Frm_Input"))
                               ->OpenRegistration(college, classId, id);
                       });
}

// Does nothing more when the undo returns false. Otherwise it refreshes each query found under the
// open child windows that is active and uses SharedConnection; closed queries stay closed, and
// RefreshKeepPosition lists the rows again.
void TFrm_Main::N25Click() {
    if (!UndoLastImport()) return;
    // The open windows list what the database held before: they list it again in place.
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        for (TADOQuery* q : sub->findChildren<TADOQuery*>())
            if (q->Connection() == SharedConnection && q->Active()) RefreshKeepPosition(q);
}

// Like N24Click, it connects the handler only when the window is new, so that one hit opens one
// registration.
void TFrm_Main::N26Click() {
    bool created = false;
    auto* find = OpenChild<TFrm_Find>(QStringLiteral("Frm_Find"), &created);
    // A hit opens the registration window on it.
    if (created)
        ConnectHandler(find, &TFrm_Find::OnOpenRegistration, this,
                       [this](const QString& college, const QString& classId, const QString& id) {
                           OpenChild<TFrm_Input>(QStringLiteral("Frm_Input"))
                               ->OpenRegistration(college, classId, id);
                       });
}

void TFrm_Main::N28Click() {
    // A server keeps no copies as files: its merges are undone from its own record.
    if (SharedConnection && SharedConnection->Connected() && SharedConnection->Server()) {
        ShowMsg(QStringLiteral("数据库服务器上的数据库没有备份文件，不需要清理。"),
                MsgKind::Information);
        return;
    }
    Open<TFrm_CleanBackups>(QStringLiteral("Frm_CleanBackups"))->ShowModal();
}

// Shows the help for the active child window, or for the main window when no child is active. The
// object name of the window selects the page, as it does for F1.
void TFrm_Main::N29Click() {
    QMdiSubWindow* active = MdiArea->activeSubWindow();
    ShowHelp(active && active->widget() ? active->widget()->objectName() : objectName());
}

// SharedConnection may be null here; the dialog then shows a dash for the format, and 未打开 when
// databaseShown_ is empty.
void TFrm_Main::N30Click() {
    TFrm_About about(databaseShown_, SharedConnection, this);
    about.ShowModal();
}

// Sees each event of the application before its receiver does. Qt delivers a key press to the
// native window first and then to the widget; the isWidgetType test lets the first pass and makes
// the cast below valid. F1 with Shift or another modifier is not taken.
bool TFrm_Main::eventFilter(QObject* watched, QEvent* event) {
    // F1 in any window: the manual's page of the window that has the key.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && watched->isWidgetType()) {
        // Climbs from the widget with the key to the nearest TForm, or to this window, whose
        // object name selects the page.
        for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget())
            if (qobject_cast<TForm*>(w) || w == this) {
                ShowHelp(w->objectName());
                // Swallows the key, so that the same press is not offered to the parent widgets
                // and help is not opened twice.
                return true;
            }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Opens the log only after two checks: the database must be on a server, and that server's
// database must already have the log. Each failing check ends in a message of its own.
void TFrm_Main::N32Click() {
    // Only a server records who changed what: a file has one clerk at a time.
    const bool server =
        SharedConnection && SharedConnection->Connected() && SharedConnection->Server();
    if (!server) {
        ShowMsg(QStringLiteral("操作记录只保存在数据库服务器上：几位操作员共用一个数据库服务器时，"
                               "服务器自己记下谁在什么时间新增、修改或删除了哪一条登记、缴费或"
                               "退付。\r本机的数据库文件没有操作记录。"),
                MsgKind::Information);
        return;
    }
    TADOQuery q;
    q.SetConnection(SharedConnection);
    // False means the statement failed; this is not the same as the answer that there is no log,
    // so the text below is not shown.
    if (!RunSQL(&q, Sql::AuditPresent)) return;
    if (q.Fields(0).AsString() != QLatin1String("1")) {
        ShowMsg(
            QStringLiteral("数据库服务器上还没有操作记录：数据库还没有更新为本程序的格式。\r"
                           "请管理员（数据库的所有者）用本版本的程序登录一次，数据库即可更新。"),
            MsgKind::Information);
        return;
    }
    OpenChild<TFrm_OperationLog>(QStringLiteral("Frm_OperationLog"));
}

void TFrm_Main::N27Click() { OpenChild<TFrm_Totals>(QStringLiteral("Frm_Totals")); }

void TFrm_Main::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, which destroys every window it owns; the open
    // ones are remembered as they are (the place only of the active one: the frame un-maximizes
    // those behind it on its own).
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        if (auto* form = qobject_cast<TForm*>(sub->widget()))
            form->SaveState(sub == MdiArea->activeSubWindow());
    // Accepting closes only this window; the quit that follows ends the program even while other
    // windows are open.
    event->accept();
    if (TApplication* app = Application()) app->quit();
}

// Prepares what the windows take from the application: language, icon and fonts. It needs the
// QApplication to exist already and should run before the first window is made, so that the texts
// and fonts are in place by then.
void InitApplication() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* qt = new QTranslator(qApp);
    // When Qt's Chinese texts are not found the translator is not installed, and Qt's own standard
    // texts stay in English.
    if (qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                 QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    // No display name: Qt would append it to every window title. The error box takes the title.
    dialogs::SetApplicationTitle(kTitle);
    QApplication::setWindowIcon(ProgramIcon());
    // 宋体 where it is installed; elsewhere the system's CJK font in its place.
    const QStringList fallbacks = {QStringLiteral("WenQuanYi Micro Hei"),
                                   QStringLiteral("Noto Sans CJK SC"),
                                   QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei")};
    // Registered under both names of the font, because a family may be asked for by either. Qt
    // turns to the substitutes, in the order listed, only where the family itself is missing.
    QFont::insertSubstitutions(QStringLiteral("SimSun"), fallbacks);
    QFont::insertSubstitutions(QStringLiteral("宋体"), fallbacks);
    // Set after the substitutions, so that they already apply when the program font is looked up.
    QApplication::setFont(ProgramFont());
}
