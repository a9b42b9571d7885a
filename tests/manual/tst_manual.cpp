// The manual stays true to the program: the windows and menu items it names, the pictures it
// shows and the messages it explains are the program's own.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include "data/funpub.h"
#include "paydesk/Unt_Payments.h"
#include "platform/controls/application.h"
#include "platform/controls/controls.h"
#include "platform/controls/form.h"
#include "registration/Unt_Input.h"
#include "shell/Unt_Login.h"
#include "shell/Unt_Main.h"
#include "testsupport.h"

namespace {

// Checks the Markdown chapters under docs/manual by pulling out the texts set in particular
// bracket pairs and looking each one up in a reference. Menu paths and window titles are compared
// with a running main window, buttons and messages with the string literals of the sources, and
// pictures with the output of a script. The helpers keep no results: each call reads the files
// again from the tree named by APP_SOURCE_DIR. A minimum count in each test keeps it from passing
// when almost nothing was found.
QString SourceDir() { return qEnvironmentVariable("APP_SOURCE_DIR"); }

struct Chapter {
    QString name;
    QString text;
};

// Chapters come in file name order. A file that can't be opened is left out silently, and a
// missing directory gives an empty list, which initTestCase turns into a failure.
QList<Chapter> Chapters() {
    QList<Chapter> out;
    const QDir dir(SourceDir() + QStringLiteral("/docs/manual"));
    for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) out.push_back({name, QString::fromUtf8(f.readAll())});
    }
    return out;
}

// Every text between `open` and `close` in the manual, with the chapter it stands in.
QList<QPair<QString, QString>> Quoted(const QString& open, const QString& close) {
    // The lazy match keeps two quotations on one line apart. The dot doesn't match a line break,
    // so a quotation that wraps onto the next line isn't found. Escaping matters for marks such as
    // the closing parenthesis of a picture link.
    const QRegularExpression re(QRegularExpression::escape(open) + QStringLiteral("(.+?)") +
                                QRegularExpression::escape(close));
    QList<QPair<QString, QString>> out;
    for (const Chapter& c : Chapters())
        for (auto it = re.globalMatch(c.text); it.hasNext();)
            out.push_back({c.name, it.next().captured(1)});
    return out;
}

// Lets a caption spaced out for looks, such as 取 消, equal 取消.
QString Bare(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

// The pieces of every string literal of the program's sources and forms, split where a value is
// put in (%1, %0:s) or a line ends; adjacent literals are one.
QStringList ProgramTexts() {
    // A backslash is consumed together with the character after it, so an escaped quote doesn't
    // end the literal. Escapes stay undecoded in the captured text.
    static const QRegularExpression literal(
        QStringLiteral("(?:u8|u|L)?\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    static const QRegularExpression between(QStringLiteral("^\\s*$"));
    // Since escapes are undecoded, a line end is matched here as a backslash and a letter. For
    // example, 已保存%1条\n请继续 gives 已保存, 条 and 请继续.
    static const QRegularExpression split(
        QStringLiteral("%\\d+(?::[sdS])?|\\\\r|\\\\n|<string>|</string>"));
    QStringList pieces;
    QDirIterator it(SourceDir() + QStringLiteral("/src"), {"*.cpp", "*.h", "*.ui"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(f.readAll());
        if (it.fileName().endsWith(QLatin1String(".ui"))) {
            // Form files are XML, so the element text is taken whole and the literal scan below is
            // skipped.
            static const QRegularExpression ui(QStringLiteral("<string>([^<]*)</string>"));
            for (auto m = ui.globalMatch(text); m.hasNext();) pieces << m.next().captured(1);
            continue;
        }
        QString joined;
        qsizetype end = -1;
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch lit = m.next();
            // Anything but blanks since the previous literal, such as a comma or a bracket, ends
            // the run. An end of -1 marks the first literal of a file, which has nothing before it
            // to flush.
            if (end >= 0 && !between.match(text.mid(end, lit.capturedStart() - end)).hasMatch()) {
                pieces << joined.split(split);
                joined.clear();
            }
            joined += lit.captured(1);
            end = lit.capturedEnd();
        }
        // The last run has no literal after it to trigger the flush in the loop.
        pieces << joined.split(split);
    }
    return pieces;
}

}  // namespace

// Qt Test runs the private slots as tests, with initTestCase first. WindowsOpened is an ordinary
// private function, so it isn't run as one.
class TestManual : public QObject {
    Q_OBJECT

    // Every window the program opens, by component name, with its title: each menu item is
    // chosen, and the dialogs the windows open from their buttons are pressed open.
    static QHash<QString, QString> WindowsOpened(TFrm_Main& main) {
        QHash<QString, QString> windows;
        // Keyed by component name, so recording a window again only refreshes its title. A null or
        // a widget that isn't a TForm is ignored.
        auto record = [&windows](QWidget* w) {
            if (qobject_cast<TForm*>(w)) windows.insert(w->objectName(), w->windowTitle());
        };
        auto openModal = [&](const std::function<void()>& open) {
            // A modal dialog blocks inside open() in its own event loop, so the closing has to be
            // queued beforehand and fires from that loop. Name and title are read before the
            // dialog is closed.
            QTimer::singleShot(0, [&] {
                if (QWidget* d = QApplication::activeModalWidget()) {
                    record(d);
                    d->close();
                }
            });
            open();
        };
        for (QAction* item : main.findChildren<QAction*>()) {
            const QString name = item->objectName();
            // Actions that only head a submenu open nothing themselves. The three names listed are
            // never triggered, so a window reached only through them isn't recorded.
            if (item->menu() || item->isSeparator() || !name.startsWith(QLatin1Char('N')) ||
                name == QLatin1String("N18") || name == QLatin1String("N25") ||
                name == QLatin1String("N29"))
                continue;
            openModal([item] { item->trigger(); });
            // Catches windows that open inside the main window instead of as modal dialogs.
            for (QMdiSubWindow* sub : main.MdiArea->subWindowList()) record(sub->widget());
        }
        auto* input = Application()->Find<TFrm_Input>(QStringLiteral("Frm_Input"));
        auto* payments = Application()->Find<TFrm_Payments>(QStringLiteral("Frm_Payments"));
        if (input) openModal([input] { input->BitBtn4->click(); });
        if (payments) {
            openModal([payments] { payments->BitBtn1->click(); });
            openModal([payments] { payments->BitBtn4->click(); });
        }
        // The login form is only constructed, never shown, as its name and title are all that is
        // needed. The connection is declared first so that it outlives the form.
        TADOConnection conn;
        TFrm_Login login(&conn, TServerSettings{});
        record(&login);
        return windows;
    }

  private Q_SLOTS:
    void initTestCase() {
        InitApplication();
        QVERIFY2(!Chapters().isEmpty(), "no chapters under docs/manual");
    }

    // Each 「menu → item」 is a path of the menu with these captions, each 《title》 a window the
    // program opens, and each window has its place in the manual for F1.
    void namesWindowsAndMenuItemsAsTheyAre() {
        // Declared before the main window, so it is destroyed after it.
        ProgramDir dir(mkdb::Options{.demo = true}, false);
        TFrm_Main main;
        main.show();
        ExpectBoxes quiet;
        quiet.onUnexpected = [](const QString&) {};  // what the windows say is not checked here
        const QHash<QString, QString> windows = WindowsOpened(main);
        QVERIFY(windows.size() >= 20);
        const QStringList titles = windows.values();

        int paths = 0;
        for (const auto& [chapter, path] : Quoted(QStringLiteral("「"), QStringLiteral("」"))) {
            const QStringList steps = path.split(QStringLiteral(" → "));
            // The search starts at the menu bar and goes down one level per step. For a path A →
            // B, A must be a visible entry of the bar with a submenu, and B a visible entry of
            // that submenu. Captions must match exactly.
            QList<QAction*> level = main.menuBar()->actions();
            for (int i = 0; i < steps.size(); ++i) {
                QAction* found = nullptr;
                for (QAction* a : level)
                    if (a->isVisible() && a->text() == steps[i]) found = a;
                QVERIFY2(
                    found,
                    qPrintable(QStringLiteral("%1: 「%2」: no %3").arg(chapter, path, steps[i])));
                if (i + 1 < steps.size()) {
                    QVERIFY2(found->menu(), qPrintable(path));
                    level = found->menu()->actions();
                }
            }
            ++paths;
        }
        QVERIFY(paths > 20);

        for (const auto& [chapter, title] : Quoted(QStringLiteral("《"), QStringLiteral("》")))
            QVERIFY2(titles.contains(title),
                     qPrintable(QStringLiteral("%1: no window 《%2》").arg(chapter, title)));

        QString all;
        for (const Chapter& c : Chapters()) all += c.text;
        // The anchor id is the component name, not the title, and may stand in any chapter.
        for (auto it = windows.cbegin(); it != windows.cend(); ++it)
            QVERIFY2(all.contains(QStringLiteral("<a id=\"%1\"></a>").arg(it.key())),
                     qPrintable(QStringLiteral("F1 in 《%1》 (%2) finds no place in the manual")
                                    .arg(it.value(), it.key())));
        Application()->DestroyComponents();
    }

    // Each 【button】 and each message of the message chapter is text of the program (a value
    // put in shows as ……).
    void buttonsAndMessagesAreTheProgramsOwn() {
        const QStringList program = ProgramTexts();
        QSet<QString> bare;
        for (const QString& p : program) bare.insert(Bare(p));
        // A button must equal a whole piece once blanks are removed, whereas a message below need
        // only be contained in one.
        for (const auto& [chapter, button] : Quoted(QStringLiteral("【"), QStringLiteral("】")))
            QVERIFY2(bare.contains(Bare(button)),
                     qPrintable(QStringLiteral("%1: no button 【%2】").arg(chapter, button)));

        int checked = 0;
        for (const auto& [chapter, message] : Quoted(QStringLiteral("“"), QStringLiteral("”"))) {
            if (!chapter.contains(QLatin1String("messages"))) continue;
            // 已保存……条记录 is looked up as 已保存 and 条记录 separately, so the pieces may come from
            // different literals.
            for (const QString& piece : message.split(QStringLiteral("……"))) {
                // This also drops the empty piece left when a message starts or ends with ……,
                // which any text would contain.
                if (piece.size() < 2) continue;  // 是, 否
                bool found = false;
                for (const QString& p : program)
                    if (p.contains(piece)) {
                        found = true;
                        break;
                    }
                QVERIFY2(found, qPrintable(QStringLiteral("“%1” is not the program's").arg(piece)));
                ++checked;
            }
        }
        QVERIFY(checked > 20);
    }

    // Every picture the manual shows is one scripts/screenshots.sh makes, from a fresh demo
    // database, and the one the manual carries is there.
    void picturesAreMadeByTheScript() {
#ifdef Q_OS_WIN
        QSKIP("the script runs on the build machine");
#endif
        QTemporaryDir out;
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Setting a process environment replaces the inherited one, so the system's is copied
        // first and BIN added to it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BIN"), qEnvironmentVariable("APP_BIN_DIR"));
        script.setProcessEnvironment(env);
        script.start(QStringLiteral("bash"),
                     {SourceDir() + QStringLiteral("/scripts/screenshots.sh"), out.path()});
        // Allows five minutes; a timeout or a script that can't start fails here, before the exit
        // code is read.
        QVERIFY(script.waitForFinished(300000));
        QCOMPARE(script.exitCode(), 0);
        const QDir made(out.path());
        int shown = 0;
        for (const auto& [chapter, picture] :
             Quoted(QStringLiteral("](images/"), QStringLiteral(")"))) {
            // The captured text is the file name after images/, and loading gives a null image if
            // the script made no such file.
            const QImage image(made.filePath(picture));
            QVERIFY2(!image.isNull() && image.width() > 100,
                     qPrintable(QStringLiteral("%1: the script made no %2").arg(chapter, picture)));
            // Only the existence of the manual's own copy is checked, not whether it equals the
            // new picture.
            QVERIFY2(QFile::exists(SourceDir() + QStringLiteral("/docs/manual/images/") + picture),
                     qPrintable(picture));
            ++shown;
        }
        QVERIFY(shown > 15);
    }
};

int main(int argc, char** argv) {
    // The application object must exist before any test creates a widget.
    TApplication app(argc, argv);
    TestManual test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_manual.moc"
