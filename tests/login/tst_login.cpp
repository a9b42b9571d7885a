#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "backup/backup.h"
#include "data/funpub.h"
#include "data/makedb.h"
#include "data/registrations.h"
#include "data/schema.h"
#include "data/statements.h"
#include "dataimport/merge.h"
#include "formsupport/lookup.h"
#include "platform/controls/application.h"
#include "registration/Unt_Input.h"
#include "shell/Unt_About.h"
#include "shell/Unt_Login.h"
#include "shell/Unt_Main.h"
#include "testserver.h"
#include "testsupport.h"

namespace {

// What a connection string or a shell would take apart; the Latin head finds it in any encoding.
const QString kPassword = QStringLiteral("Zq7;\"x' 密码");
// Has to stay the beginning of kPassword. If only the password were changed, the search of files
// and command lines would look for text that was never used and would pass whatever leaked.
const QByteArray kPasswordMark = "Zq7;\"x'";

const QString kTryAgain = QStringLiteral("\r请检查后重新登录，或按“退  出”结束本软件。");
const QString kWrongLogin =
    QStringLiteral("用户名或密码不正确，不能登录数据库服务器。") + kTryAgain;

TestServer* Server() { return TestServer::InstanceOrSkip(); }

// The administrator's statements as README.md gives them, for `database`, with the roles named
// apart so that every test has its own.
QStringList ReadmeGrants(const QString& database, const QString& group, const QString& clerk) {
    // Without APP_SOURCE_DIR or the file the list comes back empty, which the size check in
    // NewOffice turns into a stop.
    QFile readme(qEnvironmentVariable("APP_SOURCE_DIR") + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(readme.readAll());
    // The lazy group ends at the nearest closing fence, so two SQL blocks with prose between them
    // are not captured as one.
    static const QRegularExpression block(QStringLiteral("```sql\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QStringList statements;
    for (auto it = block.globalMatch(text); it.hasNext();) {
        QString sql = it.next().captured(1);
        // A block that does not name the clerks' group is some other SQL example and is passed
        // over.
        if (!sql.contains(QStringLiteral("tavresk_clerks"))) continue;
        // The underscore counts as a word character, so \btavresk\b does not match inside a longer
        // name such as tavresk_clerks. The group therefore needs this replacement of its own.
        sql.replace(QStringLiteral("tavresk_clerks"), group);
        sql.replace(QRegularExpression(QStringLiteral("\\btavresk\\b")), database);
        sql.replace(QRegularExpression(QStringLiteral("\\bzhangsan\\b")), clerk);
        // Each line is taken as one whole statement, so README.md must not spread a grant over two
        // lines. A line such as \password zhangsan becomes an ALTER ROLE: the command and its
        // space are 10 characters, so mid(10) leaves the role name, and the quote in the password
        // is doubled to stay inside the SQL literal.
        for (QString line : sql.split(QLatin1Char('\n'))) {
            line = line.trimmed();
            if (line.endsWith(QLatin1Char(';'))) line.chop(1);
            if (line.isEmpty()) continue;
            // psql asks for the password; here it is set.
            if (line.startsWith(QStringLiteral("\\password ")))
                line = QStringLiteral("ALTER ROLE %1 PASSWORD '%2'")
                           .arg(line.mid(10).trimmed(), QString(kPassword).replace("'", "''"));
            statements << line;
        }
    }
    return statements;
}

// A server database made by mkdb's code with the sample data, and one clerk whose role has the
// grants README.md gives and nothing else.
struct Office {
    // The role names are built from the database name, which keeps the clerks of two tests apart
    // although they live on one server.
    QString database, clerk, secondClerk;
    // With no name given this is the first clerk. Both clerks log in with kPassword, since
    // ReadmeGrants sets it for whichever role it is given.
    TServerSettings Clerk(const QString& name = QString()) const {
        return Server()->Settings(database, name.isEmpty() ? clerk : name, kPassword);
    }
};

// With `olderSteps`, the database is as a server of an earlier build left it, with no rows.
Office NewOffice(int olderSteps = -1) {
    TestServer* s = Server();
    Office o;
    o.database = olderSteps < 0 ? s->NewDatabase() : s->OlderDatabase(olderSteps);
    o.clerk = o.database + QStringLiteral("_clerk");
    o.secondClerk = o.database + QStringLiteral("_second");
    TADOConnection admin;
    admin.ConnectionString = TADOConnection::ConnectionStringFor(s->Settings(o.database));
    admin.Open();
    if (olderSteps < 0) mkdb::MakeServerDatabase(&admin, mkdb::Options{.demo = true});
    const QString group = o.database + QStringLiteral("_clerks");
    QStringList grants = ReadmeGrants(o.database, group, o.clerk);
    if (grants.size() < 5) qFatal("README.md gives no grants for the clerks");
    // Its last two lines again for another clerk, as it says.
    grants << ReadmeGrants(o.database, group, o.secondClerk).mid(grants.size() - 2);
    TADOQuery q;
    q.SetConnection(&admin);
    for (const QString& sql : grants) {
        // A server from before the record of merges has none to keep from the clerks yet.
        if (olderSteps >= 0 && olderSteps < 2 && sql.contains(QStringLiteral("Sys_Merge")))
            continue;
        // An older server's administrator gave the grants before the record of changes was
        // there; its step takes the clerks' rights on it back by itself.
        if (olderSteps >= 0 && sql.contains(QStringLiteral("Sys_Audit"))) continue;
        q.SQL.Clear();
        q.SQL.Add(sql);
        q.ExecSQL();
    }
    return o;
}

// Reads over a connection of its own and not over SharedConnection, so it sees what the program
// has really committed, and it works again as soon as a stopped server is back. A query without
// rows gives a null string.
QString Scalar(const TServerSettings& s, const QString& sql) {
    TADOConnection c;
    c.ConnectionString = TADOConnection::ConnectionStringFor(s);
    c.Open();
    TADOQuery q;
    q.SetConnection(&c);
    q.SQL.Add(sql);
    q.Open();
    return q.IsEmpty() ? QString() : q.Fields(0).AsString();
}

using Program = ServerProgramDir;

// Chinese characters have no key codes, so each one is sent as an unknown key that carries its
// text. Unlike setText, this goes through the key handling of the edit, as real typing does. A
// character outside the basic plane would arrive as two events.
void Type(QWidget* w, const QString& text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

// One try at the login dialog: the user name typed (null: the one offered stays) and the
// password, then 登  录; or 退  出. `before` runs first (the server stopped or started).
struct LoginTry {
    // Null and empty differ here: QString() leaves the offered name in place, while a non-null
    // empty string would clear the field.
    QString user;
    QString password;
    // Ends the tries. The two strings above are then ignored, but `before` still runs and the
    // offered name is still recorded.
    bool quit = false;
    std::function<void()> before = {};
    bool enter = false;  // Enter in the password instead of the click
};

// Queued before the program starts: answers its login dialog once it is up, try after try, and
// records the user name each try found offered. A dialog still open at the end is left by 退  出,
// never waited on.
void AnswerLogin(const QList<LoginTry>& tries, QStringList* offered = nullptr) {
    // The timer fires in the first event loop that runs, which is the dialog's own while the main
    // window is under construction. The tries are captured by value because the caller's list is a
    // temporary; `offered` is a bare pointer and has to outlive the dialog.
    QTimer::singleShot(0, [tries, offered] {
        TFrm_Login* f = Frm_Login;
        if (!f || !f->isVisible()) return;
        for (const LoginTry& t : tries) {
            if (t.before) t.before();
            // Taken before anything is typed, so it shows what the settings file or the failed try
            // before it left in the field.
            if (offered) *offered << f->Edit1->Text();
            if (t.quit) break;
            if (!t.user.isNull()) {
                f->Edit1->clear();
                Type(f->Edit1, t.user);
            }
            // Cleared for each try, so that the new password is not appended to what the last one
            // left.
            f->Edit2->clear();
            Type(f->Edit2, t.password);
            if (t.enter)
                QTest::keyClick(f->Edit2, Qt::Key_Return);
            else
                Click(f->BitBtn1);
            // The click returns after the login was tried and any message box answered, so a
            // hidden dialog means success. The remaining tries are dropped, and 退  出 must not be
            // pressed any more.
            if (!f->isVisible()) return;
        }
        Click(f->BitBtn2);
    });
}

// A snapshot in a fixed order, so that the form before and after a failed save can be compared
// with one QCOMPARE. For the boxes it holds the text shown, not the index.
QStringList Entries(TFrm_Input* f) {
    QStringList out;
    for (TComboBox* box : {f->ComboBox6, f->ComboBox1, f->ComboBox2, f->ComboBox3, f->ComboBox4})
        out << box->Text();
    for (TEdit* e : {f->Edit1, f->Edit2, f->Edit3, f->Edit4}) out << e->Text();
    return out;
}

// A registration in a class of college 1 with the first coded values, the identity number made
// from `number`.
Registrations::Registration PersonOfCollege1(const QString& className, const QString& name,
                                             int number) {
    return {.CollegeCode = QStringLiteral("1"),
            .ClassName = className,
            .District = QStringLiteral("41"),
            .Category = QStringLiteral("11"),
            .Status = QStringLiteral("21"),
            .Name = name,
            .Number = mkdb::IdNumberFor(number),
            .Tel = QStringLiteral("1"),
            .Address = QStringLiteral("路")};
}

// The row of the registration list that shows this name; -1 when none.
int RowOf(TFrm_Input* f, const QString& name) {
    // Rows count from 0 here. Of two rows with one name the first is returned, which is why the
    // clerks' persons get names built from a stem and a number.
    TADOQuery* q = f->ADOQuery1;
    const int col = q->FindField(QStringLiteral("Name"));
    for (int r = 0; q->Active() && r < q->RecordCount(); ++r)
        if (q->Value(r, col) == name) return r;
    return -1;
}

bool Listed(TFrm_Input* f, const QString& name) { return RowOf(f, name) >= 0; }

// The clerk logs in, opens 参保登记 and lists 信息工程学院; `main` keeps the main window.
TFrm_Input* OpenRegistration(const Office& o, std::unique_ptr<TFrm_Main>& main) {
    AnswerLogin({{o.clerk, kPassword}});
    main = std::make_unique<TFrm_Main>();
    if (!SharedConnection) return nullptr;
    main->show();
    main->Item(QStringLiteral("N2"))->trigger();
    TFrm_Input* f = Frm_Input;
    if (f) ChooseEntry(f->ComboBox6, QStringLiteral("信息工程学院"));
    return f;
}

// A clerk's copy of the program in a child process: logs in through the login dialog (name and
// password come on standard input), registers `count` persons in a class of 信息工程学院
// through the registration window, corrects the first and deletes the second, and prints
// "done". Told so on standard input, it lists the college again and prints every name listed.
int ClerkChild(const QString& programDir, const QString& stem, int firstNumber, int count) {
    // Each failing step has its own exit code, so the code the parent compares with 0 tells how
    // far the child got: 2 no name or password, 3 an unplanned box, 4 no login, 5 and 6 a person
    // not listed, 7 the question not asked, 8 input closed too early. The password comes by
    // standard input because a command line can be read by other processes.
    std::string user, password, line;
    if (!std::getline(std::cin, user) || !std::getline(std::cin, password)) return 2;
    // Has to come before the main window is built, which looks for Data/server.ini in the
    // program's folder.
    SetAppPathOverride(programDir);
    InitApplication();
    dialogs::Script boxes;
    // No test function runs in this process that could fail, so an unplanned box ends it with code
    // 3. The text reaches the parent's error output through the forwarded channel.
    boxes.onUnexpected = [](const QString& problem) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        std::exit(3);
    };
    AnswerLogin({{QString::fromStdString(user), QString::fromStdString(password)}});
    TFrm_Main main;
    if (!SharedConnection) return 4;
    main.show();
    main.Item(QStringLiteral("N2"))->trigger();
    TFrm_Input* f = Frm_Input;
    f->ComboBox6->setItemIndex(f->ComboBox6->findText(QStringLiteral("信息工程学院")));
    // The index was set by code, so the form's handler is called by hand. The same pair of steps
    // further down lists the college afresh.
    f->ComboBox6Change(f->ComboBox6);
    for (int i = 0; i < count; ++i) {
        // Chosen anew for each person, so the loop does not depend on what a save leaves selected.
        // Entry 0 of ComboBox3 stands for every category, hence entry 1.
        for (TComboBox* box : {f->ComboBox1, f->ComboBox2, f->ComboBox3, f->ComboBox4})
            box->setItemIndex(1);
        f->Edit1->setText(stem + QString::number(i));
        // The parent passes 1000 to one clerk and 1100 to the other, so with 15 persons each the
        // numbers run 1000 to 1014 and 1100 to 1114 and never meet.
        f->Edit2->setText(mkdb::IdNumberFor(firstNumber + i));
        f->Edit3->setText(QStringLiteral("1"));
        Click(f->BitBtn1);
    }
    const int first = RowOf(f, stem + QStringLiteral("0"));
    if (first < 0) return 5;
    // Puts the listed person into the form by its ID. The next click on BitBtn1 then corrects that
    // person, so stem 0 turns into stem 改, where the same click in the loop above added one.
    f->OpenRegistration(CodeAt(f->ComboBox6, f->ComboBox6->ItemIndex()), CodeAt(f->ComboBox1, 1),
                        f->ADOQuery1->Value(first, f->ADOQuery1->FindField(QStringLiteral("ID"))));
    f->Edit1->setText(stem + QStringLiteral("改"));
    Click(f->BitBtn1);
    // Looked up only after the correction, since a row number found earlier would be stale once
    // the list is read again.
    const int second = RowOf(f, stem + QStringLiteral("1"));
    if (second < 0) return 6;
    // Record numbers count from 1 and RowOf from 0.
    f->ADOQuery1->SetRecNo(second + 1);
    boxes.ExpectMessage(QStringLiteral("是否删除该学生的信息?"), dialogs::Icon::Question,
                        dialogs::Answer::Yes);
    Click(f->BitBtn3);
    // An expectation left over means that the question was never asked, so nothing was deleted.
    if (boxes.Remaining() != 0) return 7;
    std::printf("done\n");
    // Output to a pipe is held back in a buffer. Without the flush this process would wait for its
    // next line while the parent still waits for "done".
    std::fflush(stdout);
    // The parent answers only when both clerks have reported, so neither lists while the other is
    // still writing.
    if (!std::getline(std::cin, line)) return 8;
    f->ComboBox3->setItemIndex(0);  // every category
    f->ComboBox6Change(f->ComboBox6);
    TADOQuery* q = f->ADOQuery1;
    for (int r = 0; r < q->RecordCount(); ++r)
        std::printf("%s\n", q->Value(r, q->FindField(QStringLiteral("Name"))).toUtf8().constData());
    return 0;
}

}  // namespace

class LoginTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        // Asked for first, because Qt Test passes over the test functions when initTestCase is
        // skipped.
        Server();
        InitApplication();
    }

    // The server down, then a wrong password: each says why and the dialog stays for another
    // try. Logged in, every window works on the server, and the next start offers the name.
    void logsInAfterFailedTriesAndEveryWindowUsesTheServer() {
        const Office o = NewOffice();
        Program p(o.Clerk());
        TestServer* server = Server();
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("无法连接数据库服务器 %1（端口 5432）：服务器没有启动，"
                                           "或网络连接不通。")
                                    .arg(server->SocketDir()) +
                                kTryAgain,
                            dialogs::Icon::Warning, dialogs::Answer::Ok);
        boxes.ExpectMessage(kWrongLogin);
        QStringList offered;
        AnswerLogin(
            {{o.clerk, kPassword, false, [server] { QVERIFY(server->Stop()); }},
             {QString(), QStringLiteral("wrong"), false, [server] { QVERIFY(server->Start()); }},
             {QString(), kPassword}},
            &offered);
        {
            TFrm_Main main;
            QVERIFY(boxes.AllShown());
            QVERIFY(!main.LoginRefused());
            // The name stays after each failed try.
            QCOMPARE(offered, QStringList({QString(), o.clerk, o.clerk}));
            QVERIFY(SharedConnection == main.ADOConnection1);
            QVERIFY(main.ADOConnection1->Server());
            QVERIFY(!QFile::exists(p.dir.DbPath()));
            main.show();
            // The windows read the server's lists, and nothing fails as they open.
            main.Item(QStringLiteral("N2"))->trigger();
            QVERIFY(Frm_Input);
            QCOMPARE(
                Frm_Input->ComboBox6->count(),
                Scalar(o.Clerk(), QStringLiteral("Select count(*) + 1 From Code_XiS")).toInt());
            for (const char* item : {"N22", "N24", "N27"})
                main.Item(QString::fromLatin1(item))->trigger();
            for (TADOQuery* q : Application()->findChildren<TADOQuery*>())
                if (q->Active()) QVERIFY(q->Connection() == SharedConnection);
            QVERIFY(boxes.AllShown());
            // 关于本软件 names the server, the login and the server's schema step.
            QString where, step;
            QTimer::singleShot(0, [&] {
                if (auto* about = qobject_cast<TFrm_About*>(QApplication::activeModalWidget())) {
                    where = about->Label4->text();
                    step = about->Label5->text();
                    about->Close();
                }
            });
            main.Item(QStringLiteral("N30"))->trigger();
            QVERIFY2(where.contains(server->SocketDir()) && where.contains(o.clerk),
                     qPrintable(where));
            QVERIFY(!where.contains(kPassword));
            QCOMPARE(step, QStringLiteral("第 %1 步（本软件的最新格式）")
                               .arg(Schema::LatestVersion(Schema::Engine::Server)));
        }
        QVERIFY(SharedConnection == nullptr);
        Application()->DestroyComponents();

        offered.clear();
        AnswerLogin({{QString(), kPassword, false, {}, true}}, &offered);
        TFrm_Main again;
        QCOMPARE(offered, QStringList({o.clerk}));
        QVERIFY(again.ADOConnection1->Connected());
        QVERIFY(boxes.AllShown());
    }

    // A server an earlier build made: a clerk, who may not change tables, is told which
    // features wait; the administrator's login brings it up to date, and the clerk's next login
    // finds it so.
    void anOlderServerIsBroughtUpToDateByTheAdministratorsLogin() {
        const Office o = NewOffice(0);
        const TServerSettings admin = Server()->Settings(o.database);
        Program p(o.Clerk());
        {
            ExpectBoxes boxes;
            boxes.ExpectMessage(QString(), dialogs::Icon::Warning, dialogs::Answer::Ok);
            AnswerLogin({{o.clerk, kPassword}});
            TFrm_Main main;
            QVERIFY(boxes.AllShown());
            QVERIFY(SharedConnection == main.ADOConnection1);
            QVERIFY2(boxes.Log().last().contains(o.database), qPrintable(boxes.Log().last()));
            QVERIFY2(boxes.Log().last().contains(QStringLiteral("撤销上次导入")),
                     qPrintable(boxes.Log().last()));
            QCOMPARE(Schema::Version(main.ADOConnection1), 0);
        }
        Application()->DestroyComponents();
        for (const TServerSettings& login : {admin, o.Clerk()}) {
            {
                ExpectBoxes none;
                AnswerLogin({{login.user, login.password}});
                TFrm_Main main;
                QVERIFY(none.AllShown());
                QVERIFY(SharedConnection == main.ADOConnection1);
                QCOMPARE(Schema::Version(main.ADOConnection1),
                         Schema::LatestVersion(Schema::Engine::Server));
            }
            Application()->DestroyComponents();
        }
        QCOMPARE(Scalar(admin, QStringLiteral("Select has_table_privilege('%1', 'sys_audit', "
                                              "'SELECT') And Not has_table_privilege('%1', "
                                              "'sys_audit', 'INSERT, UPDATE, DELETE, TRUNCATE')")
                                   .arg(o.clerk)),
                 QStringLiteral("1"));
    }

    void failedLoginsSayWhyAndOfferToQuit_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "password" << kWrongLogin;
        // The same text as for a wrong password, so the message does not tell which of the two was
        // wrong.
        QTest::newRow("unknown clerk") << "user" << kWrongLogin;
        QTest::newRow("server not reachable")
            << "host"
            << QStringLiteral(
                   "无法连接数据库服务器 %1/none（端口 5432）：服务器没有启动，"
                   "或网络连接不通。")
                       .arg(Server()->SocketDir()) +
                   kTryAgain;
        QTest::newRow("database missing")
            << "database"
            << QStringLiteral(
                   "数据库服务器 %1 上没有数据库 no_such_db，请与管理员联系"
                   "（Data\\server.ini 中的 Database）。")
                       .arg(Server()->SocketDir()) +
                   kTryAgain;
    }
    void failedLoginsSayWhyAndOfferToQuit() {
        QFETCH(QString, what);
        QFETCH(QString, message);
        const Office o = NewOffice();
        TServerSettings where = o.Clerk();
        // The host is the folder of the server's socket, so a path below it names a place where no
        // server listens. Each row of the table spoils one thing and leaves the rest valid.
        if (what == QLatin1String("host")) where.host += QStringLiteral("/none");
        if (what == QLatin1String("database")) where.database = QStringLiteral("no_such_db");
        Program p(where);
        ExpectBoxes boxes;
        boxes.ExpectMessage(message);
        // The second entry presses 退  出 after the failed try, which is what makes LoginRefused
        // true below. With a server.ini that cannot be used it stays false.
        AnswerLogin({{what == QLatin1String("user") ? QStringLiteral("nobody_here") : o.clerk,
                      what == QLatin1String("password") ? kPassword + QLatin1Char('x') : kPassword},
                     {QString(), QString(), true}});
        TFrm_Main main;
        QVERIFY(boxes.AllShown());
        QVERIFY(main.LoginRefused());
        QVERIFY(SharedConnection == nullptr);
        QVERIFY(!main.ADOConnection1->Connected());
        QVERIFY(!QFile::exists(p.dir.DbPath()));
    }

    void aServerFileThatCannotServeIsSaidAndNoFileIsUsed_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("error");
        QTest::newRow("no database") << QByteArray("Host=localhost\n")
                                     << QStringLiteral("服务器设置文件中没有数据库名 (Database)");
        QTest::newRow("port no number") << QByteArray("Port=x\nDatabase=d\n")
                                        << QStringLiteral("服务器设置文件中的端口 (Port) 不正确");
        QTest::newRow("unknown SSL mode")
            << QByteArray("Database=d\nSSLMode=always\n")
            << QStringLiteral(
                   "服务器设置文件中的 SSLMode 不正确（可用 disable、allow、prefer、"
                   "require、verify-ca、verify-full）");
    }
    // Said before any login, and the program does not fall back on the file beside it: no list
    // there would be the office's.
    void aServerFileThatCannotServeIsSaidAndNoFileIsUsed() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, error);
        // Program is not used here because it would write a valid server.ini.
        ProgramDir dir({}, false);
        QFile file(dir.Dir() + QStringLiteral("Data/server.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Server]\n" + ini);
        // Closed explicitly: the file object lives to the end of the test, and unflushed text
        // would be missing when the main window reads the settings.
        file.close();
        ExpectBoxes boxes;
        boxes.ExpectMessage(error + QStringLiteral("，不能连接数据库服务器。\r请与管理员联系，"
                                                   "改正后重新运行本软件！"));
        // No answers are queued, since the program must stop at the settings before it shows a
        // login dialog.
        TFrm_Main main;
        QVERIFY(boxes.AllShown());
        QVERIFY(!main.LoginRefused());
        QVERIFY(SharedConnection == nullptr);
        QVERIFY(!main.ADOConnection1->Connected());
    }

    // The server stops while the clerk saves: the save says so, nothing is saved or listed, and
    // what was typed stays; once the server is back the same click saves it. The session leaves
    // the password in no file it wrote and on no process's command line.
    void aLostServerDuringASaveKeepsWhatWasTyped() {
        const Office o = NewOffice();
        Program p(o.Clerk());
        ExpectBoxes boxes;
        std::unique_ptr<TFrm_Main> main;
        TFrm_Input* f = OpenRegistration(o, main);
        QVERIFY(f);
        for (TComboBox* box : {f->ComboBox1, f->ComboBox2, f->ComboBox3, f->ComboBox4})
            box->setItemIndex(1);
        const QString name = QStringLiteral("断线王");
        Type(f->Edit1, name);
        Type(f->Edit2, mkdb::IdNumberFor(901));
        Type(f->Edit3, QStringLiteral("13800001111"));
        const QStringList typed = Entries(f);

        QVERIFY(Server()->Stop());
        boxes.ExpectMessage(
            QStringLiteral("与数据库服务器的连接已断开，本次操作未完成；恢复连接后请重试。"));
        Click(f->BitBtn1);
        QVERIFY(boxes.AllShown());
        QCOMPARE(Entries(f), typed);
        QCOMPARE(Unt_Input::EditState, TEditState::Add);
        QVERIFY(!Listed(f, name));

        QVERIFY(Server()->Start());
        QCOMPARE(Scalar(o.Clerk(), "Select count(*) From Info_Students Where Name = '断线王'"),
                 QStringLiteral("0"));
        Click(f->BitBtn1);
        QVERIFY(boxes.AllShown());
        QCOMPARE(Scalar(o.Clerk(), "Select count(*) From Info_Students Where Name = '断线王'"),
                 QStringLiteral("1"));
        QVERIFY(Listed(f, name));
        QVERIFY(f->Edit1->Text().isEmpty());

        main->close();
        main.reset();
        QVERIFY(QFile::exists(p.dir.Dir() + QStringLiteral("SYS_ERROR.txt")));
        QFile settings(p.SettingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains(o.clerk.toUtf8()));
        for (const QString& folder : {p.dir.Dir(), p.config.path()}) {
            QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile file(files.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                QVERIFY2(!file.readAll().contains(kPasswordMark), qPrintable(file.fileName()));
            }
        }
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        int seen = 0;
        while (processes.hasNext()) {
            QFile cmdline(processes.next() + QStringLiteral("/cmdline"));
            if (!cmdline.open(QIODevice::ReadOnly)) continue;
            ++seen;
            QVERIFY2(!cmdline.readAll().contains(kPasswordMark), qPrintable(cmdline.fileName()));
        }
        QVERIFY(seen > 1);
    }

    // Two clerks correct one registration: the second to save is told, with what is stored now
    // beside what was typed, and keeps the typed one or reloads; one deleted meanwhile is said
    // gone and leaves the list.
    void twoClerksCorrectingOneRegistration_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("choice");
        QTest::newRow("keep what was typed") << "telephone"
                                             << "keep";
        QTest::newRow("reload what is stored") << "telephone"
                                               << "reload";
        QTest::newRow("deleted meanwhile") << "delete"
                                           << "";
    }
    void twoClerksCorrectingOneRegistration() {
        QFETCH(QString, meanwhile);
        QFETCH(QString, choice);
        const Office o = NewOffice();
        Program p(o.Clerk());
        ExpectBoxes boxes;
        std::unique_ptr<TFrm_Main> main;
        TFrm_Input* f = OpenRegistration(o, main);
        QVERIFY(f);
        f->ADOQuery1->SetRecNo(1);
        f->DBGridEh1DblClick(nullptr);
        const QString key = Unt_Input::CurrentID;
        const QString name = f->Edit1->Text();
        const QString tel = f->Edit3->Text();
        TADOConnection other;
        other.ConnectionString = TADOConnection::ConnectionStringFor(o.Clerk(o.secondClerk));
        other.Open();
        TADOQuery q;
        q.SetConnection(&other);
        QVERIFY(RunSQL(&q,
                       meanwhile == QLatin1String("delete")
                           ? QStringLiteral("Delete From Info_Students Where ID = ?")
                           : QStringLiteral("Update Info_Students Set Tel = '13911112222' Where "
                                            "ID = ?"),
                       {key}));
        f->Edit1->setText(name + QStringLiteral("改"));
        const QString where = QStringLiteral(" From Info_Students Where ID = '") + key + u'\'';
        if (meanwhile == QLatin1String("delete")) {
            boxes.ExpectMessage(QStringLiteral("要修改的人员信息已不存在"));
            Click(f->BitBtn1);
            QVERIFY(boxes.AllShown());
            QCOMPARE(RowOf(f, name), -1);
            QCOMPARE(f->Edit1->Text(), name + QStringLiteral("改"));
            return;
        }
        boxes.ExpectMessage(
            QString(), dialogs::Icon::Question,
            choice == QLatin1String("keep") ? dialogs::Answer::Yes : dialogs::Answer::No);
        Click(f->BitBtn1);
        QVERIFY(boxes.AllShown());
        const QString shown = boxes.Log().last();
        QVERIFY2(shown.contains(QStringLiteral("该人员信息已被其他用户修改")), qPrintable(shown));
        // Side by side: the other clerk's telephone and the name typed.
        QVERIFY2(shown.contains(QStringLiteral("13911112222 | ") + tel), qPrintable(shown));
        QVERIFY2(shown.contains(name + QStringLiteral(" | ") + name + QStringLiteral("改")),
                 qPrintable(shown));
        if (choice == QLatin1String("keep")) {
            QCOMPARE(Scalar(o.Clerk(), QStringLiteral("Select Name || '/' || Tel") + where),
                     name + QStringLiteral("改/") + tel);
            QVERIFY(f->Edit1->Text().isEmpty());
        } else {
            QCOMPARE(Scalar(o.Clerk(), QStringLiteral("Select Name || '/' || Tel") + where),
                     name + QStringLiteral("/13911112222"));
            QCOMPARE(f->Edit1->Text(), name);
            QCOMPARE(f->Edit3->Text(), QStringLiteral("13911112222"));
            QCOMPARE(Unt_Input::EditState, TEditState::Modify);
        }
        // The list shows the row as it is stored now.
        const int row = RowOf(f, Scalar(o.Clerk(), QStringLiteral("Select Name") + where));
        QVERIFY(row >= 0);
        QCOMPARE(f->ADOQuery1->Value(row, f->ADOQuery1->FindField(QStringLiteral("Tel"))),
                 Scalar(o.Clerk(), QStringLiteral("Select Tel") + where));
    }

    // No clerk stops the office: one who holds a table with their own login keeps another's save
    // waiting only until the lock timeout, which says so; the administrator sees the statement
    // and ends that session; the server ends a transaction left idle; the record of a merge and
    // the emptying of a table are refused to every clerk.
    void noClerkStallsTheOthers() {
        const Office o = NewOffice();
        TestServer* s = Server();
        QCOMPARE(Scalar(o.Clerk(), QStringLiteral("Show lock_timeout")), QStringLiteral("15s"));
        QCOMPARE(Scalar(o.Clerk(), QStringLiteral("Show idle_in_transaction_session_timeout")),
                 QStringLiteral("1min"));
        QCOMPARE(Scalar(o.Clerk(), QStringLiteral("Show statement_timeout")),
                 QStringLiteral("10min"));
        // Shorter here, so that the test does not wait a minute.
        s->Exec(QStringLiteral("ALTER ROLE %1 SET lock_timeout = '300ms'").arg(o.clerk));
        // The administrator: the database's owner with the grants README.md gives it.
        const QString boss = o.database + QStringLiteral("_boss");
        s->CreateRole(boss, kPassword);
        QFile readme(qEnvironmentVariable("APP_SOURCE_DIR") + QStringLiteral("/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QRegularExpression grant(QStringLiteral("GRANT (pg_\\w+, pg_\\w+) TO tavresk_admin"));
        const QString granted = grant.match(QString::fromUtf8(readme.readAll())).captured(1);
        QVERIFY(!granted.isEmpty());
        s->Exec(QStringLiteral("GRANT %1 TO %2").arg(granted, boss));
        s->Exec(QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(o.database, boss));

        TADOConnection holder;
        holder.ConnectionString = TADOConnection::ConnectionStringFor(o.Clerk(o.secondClerk));
        holder.Open();
        holder.BeginTrans();
        holder.Execute(QStringLiteral("LOCK TABLE Info_Students IN ACCESS EXCLUSIVE MODE"));

        ProgramDir dir({}, false);
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(o.Clerk());
        conn.Open();
        SharedConnection = &conn;
        TADOQuery q;
        q.SetConnection(&conn);
        const Registrations::Registration r =
            PersonOfCollege1(QStringLiteral("等待班"), QStringLiteral("等待"), 903);
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("数据正被其他用户锁定，请稍后重试"));
        QCOMPARE(int(Registrations::SaveRegistration(&q, r, {}).End),
                 int(Registrations::SaveEnd::Failed));
        QVERIFY(boxes.AllShown());

        TServerSettings admin = Server()->Settings(o.database, boss, kPassword);
        TADOConnection office;
        office.ConnectionString = TADOConnection::ConnectionStringFor(admin);
        office.Open();
        TADOQuery look;
        look.SetConnection(&office);
        QVERIFY(RunSQL(&look,
                       QStringLiteral("Select pid, state, query From pg_stat_activity "
                                      "Where usename = ?"),
                       {o.secondClerk}));
        QCOMPARE(look.RecordCount(), 1);
        // Its statement is shown, not withheld.
        QCOMPARE(look.Fields(1).AsString(), QStringLiteral("idle in transaction"));
        QVERIFY2(!look.Fields(2).AsString().isEmpty() &&
                     !look.Fields(2).AsString().contains(QStringLiteral("insufficient privilege")),
                 qPrintable(look.Fields(2).AsString()));
        const QString pid = look.Fields(0).AsString();
        QVERIFY(RunSQL(&look, QStringLiteral("Select pg_terminate_backend(?)"), {pid.toInt()}));
        QCOMPARE(look.Fields(0).AsString(), QStringLiteral("1"));
        QCOMPARE(int(Registrations::SaveRegistration(&q, r, {}).End),
                 int(Registrations::SaveEnd::Saved));
        holder.RollbackTrans();

        // Left idle inside a transaction: ended by the server. Shorter here too, for the
        // sessions begun from now on (the holder above kept the minute however slow the test).
        s->Exec(QStringLiteral("ALTER ROLE %1 SET idle_in_transaction_session_timeout = '1s'")
                    .arg(o.secondClerk));
        TADOConnection idle;
        idle.ConnectionString = TADOConnection::ConnectionStringFor(o.Clerk(o.secondClerk));
        idle.Open();
        idle.BeginTrans();
        idle.Execute(QStringLiteral("SELECT 1"));
        QTRY_COMPARE_WITH_TIMEOUT(
            Scalar(admin,
                   QStringLiteral("Select count(*) From pg_stat_activity Where usename = '") +
                       o.secondClerk + u'\''),
            QStringLiteral("0"), 10000);
        idle.RollbackTrans();

        for (const char* sql : {"DELETE FROM Sys_Merge", "UPDATE Sys_Merge SET Undone = true",
                                "INSERT INTO Sys_MergeRows(MergeID, Tbl, Key, Action) VALUES "
                                "(1, 'info_students', '0000001', 'I')",
                                "TRUNCATE Info_Students", "TRUNCATE Sys_Merge",
                                "ALTER TABLE Info_Students DROP COLUMN Tel"}) {
            QVERIFY_THROWS_EXCEPTION(EOleException, conn.Execute(QString::fromLatin1(sql)));
            QVERIFY2(conn.Errors().Item(0).Description.contains(QStringLiteral("permission")) ||
                         conn.Errors().Item(0).Description.contains(QStringLiteral("owner")) ||
                         conn.Errors().Item(0).Description.contains(QStringLiteral("权限")),
                     qPrintable(conn.Errors().Item(0).Description));
        }
        SharedConnection = nullptr;
    }

    // Two copies of the program on two logins register, correct and delete in one database at
    // the same time; after listing again, each shows the other's work.
    void twoClerksAtOnceSeeEachOthersWork() {
        const Office o = NewOffice();
        const int each = 15;
        const QStringList stems = {QStringLiteral("甲方"), QStringLiteral("乙方")};
        const QStringList logins = {o.clerk, o.secondClerk};
        // Declared before the processes and so destroyed after them: if a check fails early, the
        // children are ended before their folders are removed.
        std::vector<std::unique_ptr<Program>> programs;
        QProcess clerks[2];
        for (int c = 0; c < 2; ++c) {
            programs.push_back(std::make_unique<Program>(o.Clerk(logins[c])));
            clerks[c].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The five arguments and the program's own name make the argc of 6 that main looks
            // for. Name and password are not among them and follow on standard input.
            clerks[c].start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--clerk"), programs.back()->dir.Dir(), stems[c],
                             QString::number(1000 + 100 * c), QString::number(each)});
            QVERIFY(clerks[c].waitForStarted());
        }
        // Sent in a loop of its own once both children run, so that their sessions overlap.
        for (int c = 0; c < 2; ++c)
            clerks[c].write(
                (logins[c] + QLatin1Char('\n') + kPassword + QLatin1Char('\n')).toUtf8());
        // A child that ends early leaves the inner loop as well. The comparison then fails on
        // whatever it printed, instead of waiting for a line that cannot come.
        for (QProcess& p : clerks) {
            while (!p.canReadLine() && p.state() == QProcess::Running) p.waitForReadyRead(1000);
            QCOMPARE(p.readLine(), QByteArray("done\n"));
        }
        // Reached only when both have printed "done", so each list is read after all the writing
        // of the other clerk.
        for (QProcess& p : clerks) {
            p.write("list\n");
            p.closeWriteChannel();
        }
        for (QProcess& p : clerks) {
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            // Whole lines are compared, so 甲方1, which was deleted, is not mistaken for 甲方10, which
            // must be listed.
            const QStringList listed = QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'));
            for (const QString& stem : stems) {
                QVERIFY2(listed.contains(stem + QStringLiteral("改")), qPrintable(stem));
                QVERIFY(!listed.contains(stem + QStringLiteral("0")));
                QVERIFY(!listed.contains(stem + QStringLiteral("1")));
                for (int i = 2; i < each; ++i)
                    QVERIFY2(listed.contains(stem + QString::number(i)), qPrintable(stem));
            }
        }
        // The 20 sample persons and 14 of 15 from each clerk make 20 + 2 * 14 = 48. Counting
        // distinct IDs would come out lower if the two programs had given out the same ID.
        QCOMPARE(Scalar(o.Clerk(), "Select count(distinct ID) From Info_Students"),
                 QString::number(20 + 2 * (each - 1)));
    }

    // A clerk with exactly the grants README.md gives registers (in a class of their own),
    // corrects, deletes, merges a copy and undoes that merge.
    void theReadmeGrantsSufficeForEveryWrite() {
        const Office o = NewOffice();
        ProgramDir dir({}, false);
        TADOConnection conn;
        conn.ConnectionString = TADOConnection::ConnectionStringFor(o.Clerk());
        conn.Open();
        SharedConnection = &conn;
        ExpectBoxes boxes;
        TADOQuery q;
        q.SetConnection(&conn);
        Registrations::Registration r =
            PersonOfCollege1(QStringLiteral("新设班级"), QStringLiteral("权限"), 902);
        const Registrations::SaveResult added = Registrations::SaveRegistration(&q, r, {});
        QCOMPARE(int(added.End), int(Registrations::SaveEnd::Saved));
        QVERIFY(added.ClassAdded);
        r.Name = QStringLiteral("权限改");
        const Registrations::SaveResult corrected = Registrations::SaveRegistration(
            &q, r, Registrations::Loaded{added.Key, QStringLiteral("1")});
        QCOMPARE(int(corrected.End), int(Registrations::SaveEnd::Saved));
        QCOMPARE(Scalar(o.Clerk(), "Select Name From Info_Students Where ID = '" + added.Key + "'"),
                 QStringLiteral("权限改"));
        QVERIFY(RunSQL(&q, Sql::RegistrationDeletion, {added.Key, 2}));
        QCOMPARE(Scalar(o.Clerk(), "Select count(*) From Info_Students"), QStringLiteral("20"));

        const QString copy = dir.MakeOtherDb(QStringLiteral("copy.mdb"), {.demo = true});
        TADOConnection source;
        source.ConnectionString = TADOConnection::ConnectionStringFor(copy, true);
        source.Open();
        TADOQuery rows, target;
        rows.SetConnection(&source);
        target.SetConnection(&conn);
        QVERIFY(RunSQL(&rows, Sql::ImportSourceList()));
        const QString before = Scalar(o.Clerk(),
                                      "Select string_agg(ID || Name, ',' Order By ID) "
                                      "From Info_Students");
        // As the import dialog merges: with the server's record of the merge, then its undo.
        const TMergeBackup backup = BackupBeforeMerge(&conn);
        const TMergeResult merged = MergeRegistrations(&rows, &target);
        MergeBackupDone(&conn, backup, merged.End == TMergeEnd::Completed);
        QVERIFY2(merged.End == TMergeEnd::Completed, qPrintable(merged.Refusal));
        QCOMPARE(merged.Merged, 20);
        QVERIFY(Scalar(o.Clerk(), "Select count(*) From Info_Students").toInt() > 20);
        boxes.ExpectMessage(QString(), dialogs::Answer::Yes);
        boxes.ExpectMessage(
            QStringLiteral("已撤销上次导入，那次导入写入的数据已恢复到导入前的状态"));
        QVERIFY(UndoLastImport());
        QVERIFY(boxes.AllShown());
        QCOMPARE(Scalar(o.Clerk(),
                        "Select string_agg(ID || Name, ',' Order By ID) "
                        "From Info_Students"),
                 before);
        SharedConnection = nullptr;
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    // Checked before Qt Test sees the arguments, because it would take --clerk for an option of
    // its own.
    if (argc == 6 && std::string(argv[1]) == "--clerk")
        return ClerkChild(QString::fromLocal8Bit(argv[2]), QString::fromUtf8(argv[3]),
                          std::atoi(argv[4]), std::atoi(argv[5]));
    LoginTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login.moc"
