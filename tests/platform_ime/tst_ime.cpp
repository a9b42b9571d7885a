// The input-method backends against real services on a private D-Bus session bus: fcitx5 where
// it is installed, and a bus whose only service would start on demand, to see that nothing is
// started; and the program's fields under fcitx5 with Qt's own frontend on an X server.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "platform/controls/controls.h"
#include "platform/controls/form.h"
#include "platform/ime/ime.h"

// Runs the input-method backends against a dbus-daemon started for the test in a temporary
// directory, apart from the user's session bus. One test plants service files there and checks
// that looking for a backend starts neither of them. Another starts fcitx5 on the bus with a
// profile of two keyboards, creates and focuses an input context over D-Bus, and lets the backend
// switch it. The outcome is read back from fcitx5's controller over a separate connection. The
// string pair and its operators serve only to marshal the list that creating a context takes.
struct StringPair {
    QString first, second;
};
Q_DECLARE_METATYPE(StringPair)

QDBusArgument& operator<<(QDBusArgument& arg, const StringPair& p) {
    // The begin and end calls make the two strings one D-Bus struct, so a list of pairs gets the
    // signature a(ss). Without them the strings would be written loose.
    arg.beginStructure();
    arg << p.first << p.second;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, StringPair& p) {
    // Must read in the order in which the other operator writes. Registering the type with Qt
    // needs both operators, though this program only sends pairs.
    arg.beginStructure();
    arg >> p.first >> p.second;
    arg.endStructure();
    return arg;
}

namespace {

// A dbus-daemon of our own, with its own service directory.
class PrivateBus {
  public:
    // Any step that fails returns early and leaves address_ empty, which the tests take as the
    // sign to skip. The directory must outlive this object, as the socket and the services lie in
    // it.
    explicit PrivateBus(const QString& dir) {
        QDir(dir).mkpath(QStringLiteral("services"));
        const QString config = dir + QStringLiteral("/bus.conf");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return;
        // Both %1 become the directory. The policy lines are needed because a daemon with a
        // configuration of its own refuses names and calls that no rule allows.
        f.write(QStringLiteral("<busconfig><type>session</type>"
                               "<listen>unix:tmpdir=%1</listen><auth>EXTERNAL</auth>"
                               "<servicedir>%1/services</servicedir>"
                               "<policy context=\"default\"><allow send_destination=\"*\"/><allow "
                               "receive_sender=\"*\"/>"
                               "<allow own=\"*\"/></policy></busconfig>")
                    .arg(dir)
                    .toUtf8());
        // Flushes the text to disk before the daemon reads it.
        f.close();
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty()) return;
        // The address comes on standard output, descriptor 1. With --nofork the daemon stays our
        // direct child, so stopping the QProcess stops the bus.
        daemon_.start(
            exe, {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"),
                  QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
        if (!daemon_.waitForStarted(5000)) return;
        // Output may arrive in parts, so this waits for a whole line. It gives up when five
        // seconds bring nothing or the daemon exits.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() { Stop(daemon_); }

    QString Address() const { return address_; }

    // Asks the process to end and kills it if it still runs after three seconds. Static, because
    // the fcitx5 process is stopped the same way.
    static void Stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }

  private:
    QProcess daemon_;
    QString address_;
};

// fcitx5 on a private bus of its own, with two keyboard input methods (the second stands for a
// Chinese one: switching to it is what opening the input method does).
class Fcitx5Session {
  public:
    // Empty when fcitx5 answers on the bus; otherwise why the test is skipped.
    QString Start() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("fcitx5"));
        if (exe.isEmpty()) return QStringLiteral("fcitx5 is not installed (Debian package fcitx5)");
        bus_ = std::make_unique<PrivateBus>(dir_.path());
        if (bus_->Address().isEmpty()) return QStringLiteral("dbus-daemon could not be started");
        QDir(dir_.path()).mkpath(QStringLiteral("config/fcitx5"));
        QFile profile(dir_.filePath(QStringLiteral("config/fcitx5/profile")));
        if (!profile.open(QIODevice::WriteOnly)) return QStringLiteral("no profile for fcitx5");
        profile.write(
            "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=keyboard-de\n\n"
            "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
            "[Groups/0/Items/1]\nName=keyboard-de\nLayout=\n\n"
            "[GroupOrder]\n0=Default\n");
        profile.close();
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->Address());
        env_.insert(QStringLiteral("HOME"), dir_.path());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        QProcessEnvironment own = env_;
        own.remove(QStringLiteral("DISPLAY"));
        own.remove(QStringLiteral("WAYLAND_DISPLAY"));
        fcitx_.setProcessEnvironment(own);
        fcitx_.setProcessChannelMode(QProcess::MergedChannels);
        fcitx_.start(exe, {QStringLiteral("--disable=all"),
                           QStringLiteral("--enable=dbus,dbusfrontend,keyboard")});
        if (!fcitx_.waitForStarted(5000)) return QStringLiteral("fcitx5 could not be started");
        for (int i = 0; i < 100 && fcitx_.state() == QProcess::Running; ++i) {
            if (ime::MakeFcitx5(bus_->Address())) return QString();
            QTest::qWait(100);
        }
        return QStringLiteral("fcitx5 did not come up on the private bus: ") +
               QString::fromLocal8Bit(fcitx_.readAll().right(400));
    }
    ~Fcitx5Session() { PrivateBus::Stop(fcitx_); }

    QString Address() const { return bus_ ? bus_->Address() : QString(); }
    // The environment of a program of this desktop.
    QProcessEnvironment Environment() const { return env_; }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<PrivateBus> bus_;
    QProcessEnvironment env_;
    QProcess fcitx_;
};

// An X server of its own; it picks a free display and names it once it accepts clients.
class PrivateDisplay {
  public:
    PrivateDisplay() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (exe.isEmpty()) return;
        xvfb_.start(exe,
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("800x600x24")});
        if (!xvfb_.waitForStarted(5000)) return;
        while (!xvfb_.canReadLine() && xvfb_.waitForReadyRead(10000)) {
        }
        const QString number = QString::fromLatin1(xvfb_.readLine()).trimmed();
        if (!number.isEmpty()) name_ = QLatin1Char(':') + number;
    }
    ~PrivateDisplay() { PrivateBus::Stop(xvfb_); }
    QString Name() const { return name_; }

  private:
    QProcess xvfb_;
    QString name_;
};

// Blocks for up to two seconds. A failed call comes back as an error message and not as an
// exception, so it shows up in the value the caller compares.
QDBusMessage Controller(const QDBusConnection& bus, const QString& method,
                        const QVariantList& args = {}) {
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
        QStringLiteral("org.fcitx.Fcitx.Controller1"), method);
    msg.setArguments(args);
    return bus.call(msg, QDBus::Block, 2000);
}

}  // namespace

class ImeTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void noneBackendOffersNothing() {
        auto none = ime::MakeNone();
        QCOMPARE(none->Kind(), QStringLiteral("none"));
        QVERIFY(none->InstalledNames().isEmpty());
        // A null widget and a name the backend does not list must both pass without effect.
        none->Apply(nullptr, imOpen, QStringLiteral("拼音"));
        // Ownership moves to the ime module, so the next check asks through the module and no
        // longer through the pointer.
        ime::SetCurrent(std::move(none));
        QVERIFY(ime::InstalledNames().isEmpty());
    }

    // A service that D-Bus could start on demand stays unstarted: the backend only talks to an
    // input method that already runs.
    void absentServiceIsNotStarted() {
        // Declared before the bus, so the daemon is stopped before its directory is removed.
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("started"));
        PrivateBus bus(dir.path());
        if (bus.Address().isEmpty()) QSKIP("dbus-daemon could not be started");
        // Each file ties a bus name to a command that only creates the marker, so an activation
        // would leave a trace without starting an input method.
        for (const char* name : {"org.fcitx.Fcitx5", "org.freedesktop.IBus"}) {
            QFile service(dir.filePath(QStringLiteral("services/%1.service").arg(name)));
            QVERIFY(service.open(QIODevice::WriteOnly));
            service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=/usr/bin/touch %2\n")
                              .arg(QString::fromLatin1(name), marker)
                              .toUtf8());
        }
        // An activation runs while the call waits for its answer.
        QVERIFY(ime::MakeFcitx5(bus.Address()) == nullptr);
        QVERIFY(ime::MakeIBus(bus.Address()) == nullptr);
        // The null results above would not prove this alone: touch never claims the bus name, so a
        // backend that did trigger the activation would find no service either.
        QVERIFY(!QFile::exists(marker));
    }

    // fcitx5 with two keyboard input methods; an input context of our own has the focus, as a
    // field of the program would.
    // A window opened from a menu gets the focus in its first field while the menu still holds
    // the keyboard: under fcitx5 with Qt's own frontend on an X server, the field's input method
    // is open once the menu has closed, as on entering the field.
    void fcitx5FirstFieldOfAWindowOpenedFromAMenu() {
        const QString frontend = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                 QStringLiteral(
                                     "/platforminputcontexts/"
                                     "libfcitx5platforminputcontextplugin.so");
        if (!QFile::exists(frontend))
            QSKIP("Qt's fcitx5 frontend is not installed (Debian package fcitx5-frontend-qt6)");
        Fcitx5Session session;
        if (const QString why = session.Start(); !why.isEmpty()) QSKIP(qPrintable(why));
        PrivateDisplay display;
        if (display.Name().isEmpty()) QSKIP("no X server (Debian package xvfb)");
        QProcessEnvironment env = session.Environment();
        env.insert(QStringLiteral("DISPLAY"), display.Name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("fcitx"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--menu-opens-window")});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        // Its verdict is its last words: a sanitizer's report on the libraries it loads may
        // change its exit code.
        if (const qsizetype skip = output.indexOf(QStringLiteral("skip: ")); skip >= 0)
            QSKIP(qPrintable(output.mid(skip)));
        QVERIFY2(output.contains(QStringLiteral("input method state 2")), qPrintable(output));
    }

    void fcitx5OpensSelectsAndCloses() {
        Fcitx5Session session;
        if (const QString why = session.Start(); !why.isEmpty()) QSKIP(qPrintable(why));
        const QString busAddress = session.Address();
        std::unique_ptr<ime::Backend> backend = ime::MakeFcitx5(busAddress);
        QVERIFY(backend);
        QCOMPARE(backend->Kind(), QStringLiteral("fcitx5"));
        const QStringList names = backend->InstalledNames();
        QCOMPARE(names.size(), 2);
        QVERIFY2(names.at(1).contains(QStringLiteral("German")), qPrintable(names.join('|')));

        // The focused input context, made the way a toolkit's frontend makes one.
        qDBusRegisterMetaType<StringPair>();
        qDBusRegisterMetaType<QList<StringPair>>();
        QDBusConnection client =
            QDBusConnection::connectToBus(busAddress, QStringLiteral("ime-test-client"));
        QDBusMessage create = QDBusMessage::createMethodCall(
            QStringLiteral("org.fcitx.Fcitx5"),
            QStringLiteral("/org/freedesktop/portal/inputmethod"),
            QStringLiteral("org.fcitx.Fcitx.InputMethod1"), QStringLiteral("CreateInputContext"));
        create << QVariant::fromValue(QList<StringPair>{{"program", "ime-test"}});
        const QDBusMessage made = client.call(create, QDBus::Block, 2000);
        QVERIFY2(made.type() == QDBusMessage::ReplyMessage, qPrintable(made.errorMessage()));
        const QString path = made.arguments().at(0).value<QDBusObjectPath>().path();
        const QDBusMessage focus = client.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), path,
                                           QStringLiteral("org.fcitx.Fcitx.InputContext1"),
                                           QStringLiteral("FocusIn")),
            QDBus::Block, 2000);
        QVERIFY2(focus.type() == QDBusMessage::ReplyMessage, qPrintable(focus.errorMessage()));

        QDBusConnection probe =
            QDBusConnection::connectToBus(busAddress, QStringLiteral("ime-test-probe"));
        auto current = [&] {
            return Controller(probe, "CurrentInputMethod").arguments().value(0).toString();
        };
        auto state = [&] { return Controller(probe, "State").arguments().value(0).toInt(); };

        backend->Apply(nullptr, imOpen, names.at(1));  // by the name the user saw
        QTRY_COMPARE(current(), QStringLiteral("keyboard-de"));
        QCOMPARE(state(), 2);  // active
        backend->Apply(nullptr, imClose, QString());
        QTRY_COMPARE(state(), 1);
        backend->Apply(nullptr, imOpen, QString());  // whichever one was active
        QTRY_COMPARE(state(), 2);
        QCOMPARE(current(), QStringLiteral("keyboard-de"));
        backend->RestoreDefault(nullptr);
        QTRY_COMPARE(current(), QStringLiteral("keyboard-us"));
        backend->Apply(nullptr, imDontCare, QStringLiteral("keyboard-de"));  // by id as well
        QTRY_COMPARE(current(), QStringLiteral("keyboard-de"));
        // The program finds it by itself on its session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        ime::SetCurrent(nullptr);
        QCOMPARE(ime::Current().Kind(), QStringLiteral("fcitx5"));
        QCOMPARE(ime::InstalledNames(), names);
        ime::SetCurrent(ime::MakeNone());
        QDBusConnection::disconnectFromBus(QStringLiteral("ime-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ime-test-probe"));
    }
};

// The child of fcitx5FirstFieldOfAWindowOpenedFromAMenu, on the X server with Qt's fcitx5
// frontend: a window whose first field is entered from a menu's action. Says last the state of
// that field's input method once the menu has closed (2: open), or "skip: " and why when the
// desktop does not behave as the test needs.
int MenuOpensWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    auto say = [](const char* what, int code) {
        std::fprintf(stderr, "%s%s\n", code == 77 ? "skip: " : "", what);
        return code;
    };
    TForm main;
    main.resize(400, 300);
    auto* field = new TEdit(&main);
    field->ImeMode = imOpen;  // as the entry routine sets it for a name
    field->hide();
    QMenu menu(&main);
    QAction* open = menu.addAction(QStringLiteral("参保登记"));
    QObject::connect(open, &QAction::triggered, field, [field] {
        field->show();
        field->setFocus();
    });
    main.show();
    if (!QTest::qWaitForWindowExposed(&main)) return say("the window was not shown", 77);
    main.activateWindow();  // no window manager gives it the keyboard
    if (!QTest::qWaitForWindowActive(&main)) return say("the window was not activated", 77);
    // Qt's frontend makes each window's input context when the window first has the keyboard,
    // and focuses it once fcitx5 has made it: wait for the window's, then for the menu's.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    auto contexts = [&bus](int made) {
        return QTest::qWaitFor([&] {
            const QString info =
                Controller(bus, QStringLiteral("DebugInfo")).arguments().value(0).toString();
            return info.count(QStringLiteral("IC [")) >= made &&
                   info.count(QStringLiteral("focus:1")) == 1;
        });
    };
    if (!contexts(1)) return say("no input context for the window", 77);
    menu.popup(main.mapToGlobal(QPoint(20, 20)));
    // The menu holds the keyboard, as the menu bar's menus do.
    if (!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == menu.windowHandle(); }))
        return say("the menu did not take the keyboard", 77);
    if (!contexts(2)) return say("no input context for the menu", 77);
    menu.setActiveAction(open);
    QTest::keyClick(&menu, Qt::Key_Return);
    if (!QTest::qWaitFor([&] {
            return QGuiApplication::focusWindow() == main.windowHandle() && field->hasFocus();
        }))
        return say("the field did not get the focus", 77);
    int state = 0;
    const bool active = QTest::qWaitFor(
        [&] {
            state = Controller(bus, QStringLiteral("State")).arguments().value(0).toInt();
            return state == 2;
        },
        3000);
    std::fprintf(stderr, "input method state %d\n", state);
    return active ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--menu-opens-window") == 0)
        return MenuOpensWindow(argc, argv);
    QCoreApplication app(argc, argv);
    ImeTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ime.moc"
