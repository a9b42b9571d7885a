/*
 * Checks the main window from start to menu, running the real forms against a temporary program
 * folder. A typical test prepares the folder, queues the boxes it expects in ExpectBoxes, builds
 * TFrm_Main, whose constructor opens, makes or restores the database, and then triggers menu items
 * by object name. Windows opened this way are looked up again through Application(), which
 * outlives a single test, so tests that open data windows end with DestroyComponents. Modal
 * windows block trigger(), so whatever must happen inside them is queued on a zero timer
 * beforehand.
 */
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "data/funpub.h"
#include "data/makedb.h"
#include "data/schema.h"
#include "platform/controls/application.h"
#include "platform/files/files.h"
#include "platform/version.h"
#include "reference/Unt_BaseInfo.h"
#include "reference/Unt_ClassSet.h"
#include "registration/Unt_Input.h"
#include "sheetimport/Unt_SheetImport.h"
#include "shell/Unt_About.h"
#include "shell/Unt_Main.h"
#include "shell/help.h"
#include "testsupport.h"

namespace {
// Ends the modal loop of `dialog`, or of whatever modal window is open instead.
void CloseModal(TForm* dialog) {
    // Called from timers inside a modal loop. If nothing were closed here, the trigger() that
    // opened the dialog would not return and the test would hang.
    if (dialog && dialog->isVisible()) {
        dialog->Close();
        return;
    }
    // Reached when the expected dialog was not made or is hidden, for instance because another
    // window took its place.
    if (QWidget* other = QApplication::activeModalWidget()) other->close();
}
}  // namespace

// Qt Test runs the private slots in the order of declaration, apart from initTestCase, which it
// calls once before the first test, and the _data slot, which supplies rows to the test of the
// same name.
class TestShell : public QObject {
    Q_OBJECT

    static QStringList VisibleCaptions(const QList<QAction*>& actions) {
        // Hidden actions are left out and separators become "-", so comparing the list checks
        // wording, order and grouping at once.
        QStringList out;
        for (QAction* a : actions)
            if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }

  private Q_SLOTS:
    void initTestCase() { InitApplication(); }

    void startsOnItsDatabaseAndPublishesTheConnection() {
        // Declared before the window, so the folder is destroyed after it and the database file is
        // still there while the window closes its connection.
        ProgramDir dir({}, false);
        TFrm_Main main;
        // The global connection must be the main window's own object, not merely another one open
        // on the same file.
        QVERIFY(SharedConnection == main.ADOConnection1);
        QVERIFY(main.ADOConnection1->Connected());
        // Both paths are cleaned first, so a doubled or trailing separator cannot make equal paths
        // differ.
        QCOMPARE(QDir::cleanPath(main.ADOConnection1->FileName()), QDir::cleanPath(dir.DbPath()));
        QCOMPARE(main.objectName(), QStringLiteral("Frm_Main"));
        QCOMPARE(main.windowTitle(), QStringLiteral("Tavresk数据采集"));
        QVERIFY(!(main.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(main.windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(main.dxBarDockControl1->height(), 3);
        QCOMPARE(main.StatusBar1->height(), 19);
    }

    // Without its database the program still starts, after saying once where the file belongs
    // and how to make one; a window opened then says in one box that it cannot work.
    void startsWithoutItsDatabaseSayingWhereAndHow() {
        ProgramDir dir({}, false);
        // The file has to go before TFrm_Main is built, because the constructor is what looks for
        // it and asks.
        QFile::remove(dir.DbPath());
        ExpectBoxes boxes;
        const QString path = QDir::toNativeSeparators(dir.DbPath());
        // The expectation is queued before the constructor runs, since the box appears during
        // construction.
        boxes.ExpectChoice(QString(), QString());  // closed without a choice
        TFrm_Main main;
        QVERIFY(boxes.AllShown());
        // The log line is the kind of box, its title and its text. %1 becomes the relative
        // Data/db.mdb and %2 the full path, which appears twice: on its own and inside the mkdb
        // command. Only the start is compared, so text may follow.
        QVERIFY(boxes.Log().last().startsWith(
            QStringLiteral("choice: Tavresk数据采集: 在程序目录中没有找到数据库文件 %1：\r%2\r"
                           "请把数据库文件复制到这里，或用 mkdb 建立一个新的数据库："
                           "\rmkdb \"%2\"\r")
                .arg(QDir::toNativeSeparators(QStringLiteral("Data/db.mdb")), path)));
        // Closing the box without choosing lets the program go on with no connection and no new
        // file. Choosing 退出 sets EndsAtStart instead, as aDamagedDatabaseIsKeptAsideAndReplaced
        // checks.
        QVERIFY(!main.EndsAtStart());
        QVERIFY(SharedConnection == nullptr);
        QVERIFY(!QFile::exists(dir.DbPath()));
        main.show();
        // Every window that reads the database as it opens (the find window waits for a search).
        for (const char* item : {"N2", "N22", "N20", "N23", "N24", "N27"}) {
            boxes.ExpectMessage(QString());  // a second box would fail the test
            // N20 opens a modal dialog, so its closing is queued before the trigger. If the dialog
            // was not made, Find gives null and CloseModal turns to whatever modal window is
            // active.
            if (qstrcmp(item, "N20") == 0)
                QTimer::singleShot(0, [] {
                    CloseModal(Application()->Find<TFrm_ClassSet>(QStringLiteral("Frm_ClassSet")));
                });
            main.Item(QString::fromLatin1(item))->trigger();
            // The item's name is the failure message, which tells the passes of the loop apart.
            QVERIFY2(boxes.AllShown(), item);
            QVERIFY(boxes.Log().last().contains(QStringLiteral("未能打开")));
        }
        Application()->DestroyComponents();
    }

    // A zero-byte file, or one without a single table, is said to be no database of this
    // program, and is left as it was; the windows then say that they cannot work.
    void anEmptyFileIsNoDatabase_data() {
        QTest::addColumn<bool>("zeroBytes");
        QTest::newRow("zero bytes") << true;
        QTest::newRow("no table") << false;
    }
    // Runs once for each row of the _data slot. Both rows must give the same warning and leave no
    // shared connection.
    void anEmptyFileIsNoDatabase() {
        QFETCH(bool, zeroBytes);
        ProgramDir dir({}, false);
        QFile::remove(dir.DbPath());
        {
            // Opening for writing creates the file, and closing it unwritten leaves it at zero
            // bytes.
            QFile file(dir.DbPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Setting user_version makes SQLite write its header, so the file has content and a
        // version number but no table. A check of the file's size or version alone would take it
        // for a real database.
        if (!zeroBytes) {
            TADOConnection conn;
            conn.ConnectionString = TADOConnection::ConnectionStringFor(dir.DbPath());
            conn.Open();
            conn.Execute(QStringLiteral("PRAGMA user_version = 3"));
        }
        // Taken after the preparing connection has gone out of scope, so the size is the one the
        // main window finds.
        const qint64 size = QFileInfo(dir.DbPath()).size();
        ExpectBoxes boxes;
        boxes.ExpectMessage(QStringLiteral("数据库文件 %1 是空的，不是本程序的数据库。\r"
                                           "请删除它，再把本程序的数据库文件复制到这里，"
                                           "或用 mkdb 建立一个新的数据库。")
                                .arg(QDir::toNativeSeparators(dir.DbPath())),
                            dialogs::Icon::Warning, dialogs::Answer::Ok);
        TFrm_Main main;
        QVERIFY(boxes.AllShown());
        QVERIFY(SharedConnection == nullptr);
        QVERIFY(!main.ADOConnection1->Connected());
        // Tables made in the file by the main window would have changed its size.
        QCOMPARE(QFileInfo(dir.DbPath()).size(), size);
        main.show();
        boxes.ExpectMessage(QString());
        main.Item(QStringLiteral("N2"))->trigger();
        QVERIFY(boxes.AllShown());
        QVERIFY(boxes.Log().last().contains(QStringLiteral("未能打开")));
        Application()->DestroyComponents();
    }

    // Opened, a file made before is brought up to date; when that fails, the program says so and
    // works on the file as it was.
    void anOlderFileIsBroughtUpToDateOnOpening() {
        // MakeCaseSensitiveNames turns the file into an older one. The inner block destroys the
        // main window before the result is read through dir.
        ProgramDir dir;
        MakeCaseSensitiveNames(dir);
        {
            TFrm_Main main;
            QCOMPARE(Schema::Version(main.ADOConnection1), Schema::LatestVersion());
        }
        // The lower-case spelling finds the row only once names compare without regard to case, so
        // this shows that the step changed the table and not just the version number.
        QCOMPARE(dir.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = 'mba中心'")),
                 QStringLiteral("1"));

        ProgramDir blocked;
        MakeCaseSensitiveNames(blocked);
        // With this table already present, the step cannot create its own of the same name and
        // fails on an otherwise good file.
        blocked.Exec(QStringLiteral("Create Table Code_XiS_Next(x)"));  // in the step's way
        ExpectBoxes boxes;
        boxes.ExpectMessage(QString(), dialogs::Icon::Warning, dialogs::Answer::Ok);
        TFrm_Main main;
        QVERIFY(boxes.AllShown());
        QVERIFY(boxes.Log().last().contains(QStringLiteral("学院和班级名称不区分大小写")));
        QVERIFY(boxes.Log().last().contains(QDir::toNativeSeparators(blocked.DbPath())));
        QVERIFY(SharedConnection == main.ADOConnection1);
        // Neither part of the failed step may remain: the version is still 1 and the row is found
        // under its stored spelling. The shared connection is set all the same, since the old
        // format can be worked with.
        QCOMPARE(Schema::Version(main.ADOConnection1), 1);
        QCOMPARE(blocked.Scalar(QStringLiteral("Select ID From Code_XiS Where Name = 'MBA中心'")),
                 QStringLiteral("1"));
    }

    // A missing database is made anew as mkdb makes it, or put back from the newest backup that
    // opens; each choice says what it did, and the program then works on it.
    void aMissingDatabaseIsMadeAnewOrRestored() {
        ProgramDir dir({}, false);
        QFile::remove(dir.DbPath());
        {
            ExpectBoxes boxes;
            // The second argument is the caption of the button to press. The box that follows
            // reports the result, so two expectations are needed for one choice.
            boxes.ExpectChoice(QString(), QStringLiteral("新建数据库"));
            boxes.ExpectMessage(QString(), dialogs::Icon::Information, dialogs::Answer::Ok);
            TFrm_Main main;
            QVERIFY(boxes.AllShown());
            // The log keeps the order of the boxes: the choice comes first and the report last.
            QVERIFY(boxes.Log().first().contains(QStringLiteral("没有可用的备份")));
            QVERIFY(boxes.Log().last().contains(QStringLiteral("已建立新的数据库")));
            QVERIFY(SharedConnection == main.ADOConnection1 && main.ADOConnection1->Connected());
        }
        QVERIFY(!files::ReadableByOthers(dir.DbPath()));
        // A second database, made directly by mkdb, serves as the measure for the one the window
        // made.
        const QString reference = dir.Dir() + QStringLiteral("reference.mdb");
        mkdb::MakeDatabase(reference);
        // Collects what should be equal in two fresh databases: the definitions of all tables and
        // indexes, the rows of Code_StateList and the format version. The ordering keeps the
        // comparison independent of how rows happen to be stored.
        auto content = [](const QString& file) {
            TADOConnection c;
            c.ConnectionString = TADOConnection::ConnectionStringFor(file, true);
            c.Open();
            return RowsOf(&c, QStringLiteral("Select type, name, sql From sqlite_master "
                                             "Order By name")) +
                   RowsOf(&c, QStringLiteral("Select * From Code_StateList Order By ID")) +
                   RowsOf(&c, QStringLiteral("PRAGMA user_version"));
        };
        QCOMPARE(content(dir.DbPath()), content(reference));

        // Two backups: the newest is damaged, so the one before it is offered.
        const QString backups = dir.Dir() + QStringLiteral("Data/backup/");
        QDir().mkpath(backups);
        const QString good = dir.MakeOtherDb(QStringLiteral("good.mdb"), {.demo = true});
        // The time of a backup is read from its name: db-20270103-101500 is offered below as
        // 2027-01-03 10:15:00.
        QVERIFY(QFile::rename(good, backups + QStringLiteral("db-20270103-101500.mdb")));
        {
            QFile bad(backups + QStringLiteral("db-20270104-090000.mdb"));
            QVERIFY(bad.open(QIODevice::WriteOnly));
            // 4096 bytes of x do not begin with SQLite's header, so this file cannot be read as a
            // database although its name is the newer one.
            bad.write(QByteArray(4096, 'x'));
        }
        // Read from the backup before anything is restored, so the later comparison does not
        // depend on what the restoring does to the backup file.
        const QStringList rows = [&] {
            TADOConnection c;
            c.ConnectionString = TADOConnection::ConnectionStringFor(
                backups + QStringLiteral("db-20270103-101500.mdb"), true);
            c.Open();
            return RowsOf(&c, QStringLiteral("Select * From Info_Students Order By ID"));
        }();
        // Guards the test itself: with no rows, the comparison after restoring would pass on an
        // empty table.
        QCOMPARE(rows.size(), 20);
        // The database made in the first half has to go again, or the second main window would
        // simply open it.
        QVERIFY(QFile::remove(dir.DbPath()));
        ExpectBoxes boxes;
        boxes.ExpectChoice(QString(), QStringLiteral("从备份恢复"));
        boxes.ExpectMessage(QString(), dialogs::Icon::Information, dialogs::Answer::Ok);
        TFrm_Main main;
        QVERIFY(boxes.AllShown());
        QVERIFY(boxes.Log().first().contains(QStringLiteral(
            "db-20270103-101500.mdb（2027-01-03 10:15:00 备份，有 20 条参保登记）")));
        QVERIFY(boxes.Log().last().contains(QStringLiteral("其中有 20 条参保登记")));
        QVERIFY(SharedConnection == main.ADOConnection1);
        // The texts of the boxes only claim 20 registrations; this compares the rows themselves.
        QCOMPARE(
            RowsOf(main.ADOConnection1, QStringLiteral("Select * From Info_Students Order By ID")),
            rows);
        QVERIFY(!files::ReadableByOthers(dir.DbPath()));
    }

    // A damaged file is never overwritten: it is kept beside, under a name of its own, and the
    // new one opens; 退出 leaves everything as it was.
    void aDamagedDatabaseIsKeptAsideAndReplaced() {
        ProgramDir dir({}, false);
        // 15 characters repeated 300 times give 4500 bytes, so the file is neither empty nor
        // missing and has to be recognised as damaged by its content.
        const QByteArray junk = QByteArray("not a database ").repeated(300);
        auto damage = [&] {
            QFile f(dir.DbPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(junk);
        };
        // This damage serves two main windows: the one that is told 退出, and the first round of the
        // loop, which relies on 退出 having left the file alone.
        damage();
        {
            ExpectBoxes boxes;
            boxes.ExpectChoice(QString(), QStringLiteral("退出"));
            boxes.ExpectMessage(QString(), dialogs::Icon::Information, dialogs::Answer::Ok);
            TFrm_Main main;
            QVERIFY(boxes.AllShown());
            QVERIFY(boxes.Log().first().contains(QStringLiteral("已损坏")));
            // Here the program is to end at once, unlike after a choice box that was closed
            // without an answer.
            QVERIFY(main.EndsAtStart());
            QVERIFY(SharedConnection == nullptr);
        }
        // Taken before the loop makes any copies. The last check compares it with db.mdb alone,
        // which shows that 退出 put no renamed file beside it.
        const QStringList before = QDir(dir.Dir() + QStringLiteral("Data")).entryList(QDir::Files);
        {
            QFile f(dir.DbPath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), junk);
        }
        // Twice within a second: the second damaged file does not take the first one's name.
        QStringList kept;
        for (int round = 0; round < 2; ++round) {
            // The first round replaced the damaged file with a good one, so the second must damage
            // it again to be asked at all.
            if (round) damage();
            ExpectBoxes boxes;
            boxes.ExpectChoice(QString(), QStringLiteral("新建数据库"));
            boxes.ExpectMessage(QString(), dialogs::Icon::Information, dialogs::Answer::Ok);
            TFrm_Main main;
            QVERIFY(boxes.AllShown());
            QVERIFY(SharedConnection == main.ADOConnection1 && main.ADOConnection1->Connected());
            QCOMPARE(Schema::Version(main.ADOConnection1), Schema::LatestVersion());
            const QString said = boxes.Log().last();
            // The new name is known only from the report, so it is cut out of the text. The marker
            // is five characters and a space, hence the 6 added to its position.
            const qsizetype at = said.indexOf(QStringLiteral("改名保留为 "));
            QVERIFY(at > 0);
            kept << said.mid(at + 6).chopped(1);  // the path, without the closing 。
        }
        QVERIFY(kept[0] != kept[1]);
        for (const QString& k : kept) {
            QFile f(k);
            // The name read from the message must be a file that exists, and its content must be
            // the damaged bytes unchanged.
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(k));
            QCOMPARE(f.readAll(), junk);
        }
        QCOMPARE(before, QStringList{QStringLiteral("db.mdb")});
    }

    // F1 in a window, a modal one too, and 帮助 open the manual's page of that window; a window
    // the manual has no page for gets its first page, and a missing manual is said.
    void helpOpensThePageOfTheWindow() {
        // Only three pages are created, and no index.html, so one folder serves for windows with a
        // page, a window without one and a missing first page.
        ProgramDir dir(mkdb::Options{.demo = true}, false);
        const QString help = dir.Dir() + QStringLiteral("manual/help/");
        QDir().mkpath(help);
        for (const char* page : {"Frm_Input", "Frm_ClassSet", "Frm_Main"}) {
            QFile f(help + QLatin1String(page) + QStringLiteral(".html"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        auto native = [&](const QString& rel) {
            return QDir::toNativeSeparators(dir.Dir() + QStringLiteral("manual/") + rel);
        };
        TFrm_Main main;
        main.show();
        ExpectBoxes boxes;
        // With no other window open, 帮助 belongs to the main window itself.
        boxes.ExpectBrowser(native(QStringLiteral("help/Frm_Main.html")));
        main.Item(QStringLiteral("N29"))->trigger();
        QVERIFY(boxes.AllShown());

        main.Item(QStringLiteral("N2"))->trigger();
        auto* input = Application()->Find<TFrm_Input>(QStringLiteral("Frm_Input"));
        QVERIFY(input);
        QWidget* field = input->findChild<QLineEdit*>();
        QVERIFY(field);
        boxes.ExpectBrowser(native(QStringLiteral("help/Frm_Input.html")));
        // The key goes to an edit field and not to the form, so this also shows that a focused
        // control does not swallow F1.
        QTest::keyClick(field, Qt::Key_F1);
        QVERIFY(boxes.AllShown());
        boxes.ExpectBrowser(native(QStringLiteral("help/Frm_Input.html")));
        // The same menu item as before now gives another page, because the registration window is
        // the active one.
        main.Item(QStringLiteral("N29"))->trigger();
        QVERIFY(boxes.AllShown());

        bool pressed = false;
        // Queued now but run only inside the dialog's modal loop. No events are processed before
        // the trigger, so the browser expectation set in between is in place when F1 is pressed.
        QTimer::singleShot(0, [&pressed] {
            auto* d = Application()->Find<TFrm_ClassSet>(QStringLiteral("Frm_ClassSet"));
            if (d) {
                QTest::keyClick(d->findChild<QLineEdit*>(QStringLiteral("Edit1")), Qt::Key_F1);
                pressed = true;
            }
            // Outside the if, so the modal loop ends even when the dialog was not found; pressed
            // then stays false and fails the test afterwards.
            CloseModal(d);
        });
        boxes.ExpectBrowser(native(QStringLiteral("help/Frm_ClassSet.html")));
        main.Item(QStringLiteral("N20"))->trigger();
        QVERIFY(pressed);
        QVERIFY(boxes.AllShown());

        // No page of its own: the manual's first page; none at all: said.
        main.Item(QStringLiteral("N22"))->trigger();
        // HelpPage names index.html although that file is not there. Finding it missing is left to
        // the menu item, which then warns instead of opening the browser.
        QCOMPARE(HelpPage(QStringLiteral("Frm_BaseInfo")), native(QStringLiteral("index.html")));
        boxes.ExpectMessage(QString(), dialogs::Icon::Warning, dialogs::Answer::Ok);
        main.Item(QStringLiteral("N29"))->trigger();
        QVERIFY(boxes.AllShown());
        QVERIFY(boxes.Log().last().contains(QStringLiteral("没有找到使用说明")));
        Application()->DestroyComponents();
    }

    // 关于本软件 names the version of the build, its date, the database file and its step.
    void theAboutWindowNamesVersionDatabaseAndStep() {
        ProgramDir dir({}, false);
        TFrm_Main main;
        main.show();
        QString version, where, step, date;
        // The texts are copied out and compared after the window has closed, because a failed
        // check inside the callback would return from it before CloseModal. If another window is
        // active, the cast gives null, the strings stay empty and the comparisons fail.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<TFrm_About*>(QApplication::activeModalWidget());
            if (about) {
                version = about->Label2->text();
                date = about->Label3->text();
                where = about->Label4->text();
                step = about->Label5->text();
            }
            CloseModal(about);
        });
        main.Item(QStringLiteral("N30"))->trigger();
        QCOMPARE(version, QString::fromLatin1(kAppVersion));
        // Needs at least two numbers at the start, as in 1.2, so an empty or placeholder version
        // constant does not pass merely by being equal to itself.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+")).match(version).hasMatch());
        QVERIFY(QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).isValid());
        QCOMPARE(where, QDir::toNativeSeparators(dir.DbPath()));
        QCOMPARE(step, QStringLiteral("第 %1 步（本软件的最新格式）").arg(Schema::LatestVersion()));
    }

    // Compares complete lists, so an item that turns up where none is expected fails just as a
    // missing one does. The top menus are reached by their object names, the captions being what
    // is tested.
    void theMenuShowsOnlyWhatTheProgramDoes() {
        ProgramDir dir({}, false);
        TFrm_Main main;
        QCOMPARE(VisibleCaptions(main.menuBar()->actions()),
                 QStringList({"基本数据", "人员参保", "数据管理", "关于"}));
        QCOMPARE(VisibleCaptions(main.Item(QStringLiteral("N19"))->menu()->actions()),
                 QStringList({"设定班级", "-", "基本设定"}));
        QCOMPARE(VisibleCaptions(main.Item(QStringLiteral("N1"))->menu()->actions()),
                 QStringList({"参保登记", "导入表格名单", "重复身份证号", "撤销上次导入", "查找",
                              "统计", "-", "人员缴费", "缴费退付"}));
        QCOMPARE(VisibleCaptions(main.Item(QStringLiteral("N17"))->menu()->actions()),
                 QStringList({"帮助", "关于本软件", "-", "退出系统"}));
        QCOMPARE(VisibleCaptions(main.Item(QStringLiteral("N7"))->menu()->actions()),
                 QStringList({"导出数据", "导入全校"}));
        QCOMPARE(
            VisibleCaptions(main.Item(QStringLiteral("N10"))->menu()->actions()),
            QStringList({"参保人基本数据报盘", "-", "参保人缴费数据报盘", "参保人缴费退付报盘"}));
        QCOMPARE(VisibleCaptions(main.Item(QStringLiteral("N6"))->menu()->actions()),
                 QStringList(
                     {"各班级采集", "参保报盘制作", "清理备份", "操作记录", "-", "参保数据查询"}));
    }

    // Needs no database or main window: the handling belongs to the application object made in
    // main(). Two clicks with two boxes show that events are still delivered after the first
    // exception.
    void anErrorNoHandlerCaughtIsShownAndTheProgramGoesOn() {
        QPushButton button;
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&clicks] {
            ++clicks;
            throw Exception(QStringLiteral("'x' is not a valid integer value"));
        });
        // Shown first, because the mouse events are sent to the widget as a user's would be.
        button.show();
        ExpectBoxes boxes;
        boxes.ExpectError(QStringLiteral("'x' is not a valid integer value"));
        boxes.ExpectError(QStringLiteral("'x' is not a valid integer value"));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QVERIFY(boxes.AllShown());
    }

    void theRegistrationWindowIsBroughtForwardThenMadeAfresh() {
        ProgramDir dir(mkdb::Options{.demo = true}, false);
        TFrm_Main main;
        main.show();
        main.Item(QStringLiteral("N2"))->trigger();
        // A QPointer turns null when its object is deleted, which is how the test later sees that
        // the window is gone.
        QPointer<TFrm_Input> first = Application()->Find<TFrm_Input>(QStringLiteral("Frm_Input"));
        QVERIFY(first);
        QVERIFY(first->SubWindow() && first->SubWindow()->isMaximized());
        // Puts another window in front; otherwise the next trigger would find the registration
        // window already active and prove nothing.
        main.Item(QStringLiteral("N22"))->trigger();
        main.Item(QStringLiteral("N2"))->trigger();
        QCOMPARE(Application()->Find<TFrm_Input>(QStringLiteral("Frm_Input")), first.data());
        QCOMPARE(main.MdiArea->activeSubWindow(), first->SubWindow());
        first->Close();
        // Deletion may come only when events are processed, so the check is repeated until it
        // holds or times out.
        QTRY_VERIFY(first.isNull());
        main.Item(QStringLiteral("N2"))->trigger();
        QVERIFY(Application()->Find<TFrm_Input>(QStringLiteral("Frm_Input")));
        Application()->DestroyComponents();
    }

    // Titles are the windows' captions alone (a display name would be appended to each), and
    // every title bar shows the program's icon.
    void titlesAreExactAndTheIconIsOurs() {
        ProgramDir dir(mkdb::Options{.demo = true}, false);
        TFrm_Main main;
        main.show();
        // Qt falls back to the application name when no display name is set, so equality means
        // that none was set.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QCOMPARE(main.windowTitle(), QStringLiteral("Tavresk数据采集"));
        main.Item(QStringLiteral("N2"))->trigger();
        auto* input = Application()->Find<TFrm_Input>(QStringLiteral("Frm_Input"));
        QVERIFY(input);
        // Qt itself joins the caption of a maximized inner window to the main title in brackets.
        // This follows through events, hence the repeated check.
        QTRY_COMPARE(main.windowTitle(), QStringLiteral("Tavresk数据采集 - [参保人员登记]"));
        const QIcon icon = QApplication::windowIcon();
        QVERIFY(!icon.isNull());
        // Equal cache keys mean the same icon data, a stricter test than two icons that look
        // alike.
        QCOMPARE(input->SubWindow()->windowIcon().cacheKey(), icon.cacheKey());
        QCOMPARE(main.windowIcon().cacheKey(), icon.cacheKey());
        Application()->DestroyComponents();
    }

    void theMenuOpensEachWindowOnce() {
        ProgramDir dir(mkdb::Options{.demo = true}, false);
        TFrm_Main main;
        main.show();
        main.Item(QStringLiteral("N22"))->trigger();
        auto* first = Application()->Find<TFrm_BaseInfo>(QStringLiteral("Frm_BaseInfo"));
        QVERIFY(first);
        // The count catches a second window that Find, which returns a single one, would not
        // reveal.
        QCOMPARE(main.MdiArea->subWindowList().size(), 1);
        main.Item(QStringLiteral("N22"))->trigger();
        QCOMPARE(Application()->Find<TFrm_BaseInfo>(QStringLiteral("Frm_BaseInfo")), first);
        QCOMPARE(main.MdiArea->subWindowList().size(), 1);
        // Closed, it is gone; the next choice makes a fresh one.
        QPointer<TFrm_BaseInfo> closed(first);
        first->Close();
        QTRY_VERIFY(closed.isNull());
        main.Item(QStringLiteral("N22"))->trigger();
        QVERIFY(Application()->Find<TFrm_BaseInfo>(QStringLiteral("Frm_BaseInfo")));
        QCOMPARE(main.MdiArea->subWindowList().size(), 1);

        // 导入表格名单 opens its window beside it, once.
        main.Item(QStringLiteral("N23"))->trigger();
        auto* sheet = Application()->Find<TFrm_SheetImport>(QStringLiteral("Frm_SheetImport"));
        QVERIFY(sheet && sheet->SubWindow() && sheet->SubWindow()->isMaximized());
        main.Item(QStringLiteral("N23"))->trigger();
        QCOMPARE(Application()->Find<TFrm_SheetImport>(QStringLiteral("Frm_SheetImport")), sheet);
        // One for TFrm_BaseInfo and one for TFrm_SheetImport; triggering either item twice must
        // not raise it.
        QCOMPARE(main.MdiArea->subWindowList().size(), 2);

        // The class dialog is modal, only hides, and keeps what was typed. The callbacks only
        // look and close, so that a failed check cannot leave the modal loop running.
        bool shown = false;
        QTimer::singleShot(0, [&shown] {
            auto* d = Application()->Find<TFrm_ClassSet>(QStringLiteral("Frm_ClassSet"));
            shown = d && d->isVisible();
            if (d)
                d->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("新班"));
            CloseModal(d);
        });
        main.Item(QStringLiteral("N20"))->trigger();
        QVERIFY(shown);
        // Closing has only hidden the dialog, so this pointer stays valid and can be captured by
        // the second callback.
        auto* dialog = Application()->Find<TFrm_ClassSet>(QStringLiteral("Frm_ClassSet"));
        QVERIFY(dialog && !dialog->isVisible());
        QString kept;
        QTimer::singleShot(0, [dialog, &kept] {
            kept = dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text();
            CloseModal(dialog);
        });
        main.Item(QStringLiteral("N20"))->trigger();
        // The text typed at the first opening is still there at the second, which could not be if
        // the form had been built anew.
        QCOMPARE(kept, QStringLiteral("新班"));
        QCOMPARE(Application()->Find<TFrm_ClassSet>(QStringLiteral("Frm_ClassSet")), dialog);
        Application()->DestroyComponents();
    }
};

int main(int argc, char** argv) {
    // Built before the test object and alive until qExec returns, since widgets need an
    // application object. The result of qExec becomes the exit code, zero when no test failed.
    TApplication app(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shell.moc"
