#pragma once
// The main frame: opens the database (the file, or after a login the server), publishes
// SharedConnection, and carries the menu from which the other windows are opened.
#include <QHash>
#include <QMainWindow>

#include "platform/ado/ado.h"
#include "platform/controls/form.h"

class QAction;
class QIcon;
class QMdiArea;
class QMenu;
class QStatusBar;

class TFrm_Main : public QMainWindow {
    Q_OBJECT
  public:
    explicit TFrm_Main(QWidget* parent = nullptr);
    ~TFrm_Main() override;

    QWidget* dxBarDockControl1;      // the empty strip above the child windows
    QStatusBar* StatusBar1;          // the status line
    TADOConnection* ADOConnection1;  // the database, published as SharedConnection
    QMdiArea* MdiArea;               // holds the child windows

    // The clerk chose 退  出 at the login to the database server: the program ends at once.
    bool LoginRefused() const { return loginRefused_; }
    // The program ends before it is shown: the login refused, or 退出 chosen for a database
    // that is missing or damaged.
    bool EndsAtStart() const { return loginRefused_ || quitChosen_; }

    // Menu items by component name (N1 ... N25); submenus are the items' menus.
    QAction* Item(const QString& name) const { return items_.value(name); }

    void N8Click();   // 导出数据
    void N9Click();   // 导入全校
    void N4Click();   // 人员缴费
    void N5Click();   // 缴费退付
    void N11Click();  // 参保人基本数据报盘
    void N13Click();  // 参保人缴费数据报盘
    void N14Click();  // 参保人缴费退付报盘
    void N16Click();  // 参保数据查询
    void N18Click();  // 退出系统
    void N20Click();  // 设定班级
    void N22Click();  // 基本设定
    void N2Click();   // 参保登记
    void N23Click();  // 导入表格名单
    void N24Click();  // 重复身份证号
    void N25Click();  // 撤销上次导入
    void N26Click();  // 查找
    void N27Click();  // 统计
    void N28Click();  // 清理备份
    void N29Click();  // 帮助
    void N30Click();  // 关于本软件
    void N32Click();  // 操作记录

    // The server login may only read (查询): what changes data is greyed out.
    bool ReadOnly() const { return readOnly_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    // Without the database, offers a sealed copy in the Data folder as the database.
    void OpenSealedCopy(const QString& path);
    // Offers, after `notice`, a new database, the newest backup or to end the program, for a
    // database file missing or (`damaged`) unreadable. True when a database is now in place.
    bool OfferRecovery(const QString& path, const QString& notice, bool damaged);
    // Asks once to make the database its owner's alone when others may read it.
    void WarnIfReadableByOthers(const QString& path);
    // Logs in to the server Data/server.ini names.
    void OpenServer();
    // Applies the schema steps the open database lacks; says so when they failed.
    void UpgradeDatabase(const QString& shownName);
    void BuildMenu();
    void ShowChild(TForm* form);
    // The window the application owns under `name`, made on first use.
    template <class Window>
    Window* Open(const QString& name);
    // The same for a child window, then shown; `created` says whether it was made now.
    template <class Window>
    Window* OpenChild(const QString& name, bool* created = nullptr);

    QHash<QString, QAction*> items_;
    bool loginRefused_ = false;
    bool quitChosen_ = false;
    QString databaseShown_;  // the database as the about window names it; empty when none
    bool readOnly_ = false;
};

extern TFrm_Main* Frm_Main;

// Application-wide setup of the entry block: Chinese standard dialogs, the interface font, the
// program's icon.
void InitApplication();
// The program's own icon, on every title bar.
QIcon ProgramIcon();
