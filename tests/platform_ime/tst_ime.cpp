// The input-method backends against real services on a private D-Bus session bus: fcitx5 where
// it is installed, and a bus whose only service would start on demand, to see that nothing is
// started.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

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
    void fcitx5OpensSelectsAndCloses() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("fcitx5"));
        if (exe.isEmpty()) QSKIP("fcitx5 is not installed (Debian package fcitx5)");
        QTemporaryDir dir;
        PrivateBus bus(dir.path());
        if (bus.Address().isEmpty()) QSKIP("dbus-daemon could not be started");
        QDir(dir.path()).mkpath(QStringLiteral("config/fcitx5"));
        QFile profile(dir.filePath(QStringLiteral("config/fcitx5/profile")));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        // The order of the items counts: names.at(1) below is the German keyboard, and
        // RestoreDefault is expected to end on keyboard-us, the first item, although DefaultIM
        // names keyboard-de.
        profile.write(
            "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=keyboard-de\n\n"
            "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
            "[Groups/0/Items/1]\nName=keyboard-de\nLayout=\n\n"
            "[GroupOrder]\n0=Default\n");
        profile.close();

        QProcess fcitx;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The address leads fcitx5 to the private bus, and the directories keep it from reading or
        // changing the user's own profile.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        // Without a display in its environment fcitx5 does not attach to the desktop the test runs
        // on.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        fcitx.setProcessEnvironment(env);
        fcitx.setProcessChannelMode(QProcess::MergedChannels);
        fcitx.start(exe, {QStringLiteral("--disable=all"),
                          QStringLiteral("--enable=dbus,dbusfrontend,keyboard")});
        if (!fcitx.waitForStarted(5000)) QSKIP("fcitx5 could not be started");
        // QSKIP and failed checks return from the middle of the test. This destructor stops fcitx5
        // on those ways out too, before the bus and the directory go.
        struct Stopper {
            QProcess& p;
            ~Stopper() { PrivateBus::Stop(p); }
        } stopper{fcitx};

        std::unique_ptr<ime::Backend> backend;
        // fcitx5 needs a while after its start to appear on the bus. Up to 100 tries with 100 ms
        // between them give it about ten seconds, and the loop ends at once if the process dies.
        for (int i = 0; i < 100 && !backend && fcitx.state() == QProcess::Running; ++i) {
            backend = ime::MakeFcitx5(bus.Address());
            if (!backend) QTest::qWait(100);
        }
        if (!backend)
            QSKIP(qPrintable(QStringLiteral("fcitx5 did not come up on the private bus: ") +
                             QString::fromLocal8Bit(fcitx.readAll().right(400))));
        QCOMPARE(backend->Kind(), QStringLiteral("fcitx5"));
        const QStringList names = backend->InstalledNames();
        QCOMPARE(names.size(), 2);
        // The names are what a user reads, not ids: the entry for keyboard-de has "German" in it.
        QVERIFY2(names.at(1).contains(QStringLiteral("German")), qPrintable(names.join('|')));

        // The focused input context, made the way a toolkit's frontend makes one.
        qDBusRegisterMetaType<StringPair>();
        // The list is a type of its own for Qt's D-Bus marshalling and needs registering besides
        // its element.
        qDBusRegisterMetaType<QList<StringPair>>();
        QDBusConnection client =
            QDBusConnection::connectToBus(bus.Address(), QStringLiteral("ime-test-client"));
        QDBusMessage create = QDBusMessage::createMethodCall(
            QStringLiteral("org.fcitx.Fcitx5"),
            QStringLiteral("/org/freedesktop/portal/inputmethod"),
            QStringLiteral("org.fcitx.Fcitx.InputMethod1"), QStringLiteral("CreateInputContext"));
        create << QVariant::fromValue(QList<StringPair>{{"program", "ime-test"}});
        const QDBusMessage made = client.call(create, QDBus::Block, 2000);
        QVERIFY2(made.type() == QDBusMessage::ReplyMessage, qPrintable(made.errorMessage()));
        const QString path = made.arguments().at(0).value<QDBusObjectPath>().path();
        // The backend is handed no widget below, so the context it switches is the one that holds
        // the focus in fcitx5.
        const QDBusMessage focus = client.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.fcitx.Fcitx5"), path,
                                           QStringLiteral("org.fcitx.Fcitx.InputContext1"),
                                           QStringLiteral("FocusIn")),
            QDBus::Block, 2000);
        QVERIFY2(focus.type() == QDBusMessage::ReplyMessage, qPrintable(focus.errorMessage()));

        QDBusConnection probe =
            QDBusConnection::connectToBus(bus.Address(), QStringLiteral("ime-test-probe"));
        auto current = [&] {
            // value(0) gives an invalid variant for a reply without arguments, where at(0) would
            // be out of range.
            return Controller(probe, "CurrentInputMethod").arguments().value(0).toString();
        };
        auto state = [&] { return Controller(probe, "State").arguments().value(0).toInt(); };

        backend->Apply(nullptr, imOpen, names.at(1));  // by the name the user saw
        // The switch is made in another process, so the check is repeated until it holds or times
        // out.
        QTRY_COMPARE(current(), QStringLiteral("keyboard-de"));
        QCOMPARE(state(), 2);  // active
        backend->Apply(nullptr, imClose, QString());
        QTRY_COMPARE(state(), 1);
        // An empty name must bring back keyboard-de, which was in use before closing, and not the
        // first item of the group.
        backend->Apply(nullptr, imOpen, QString());  // whichever one was active
        QTRY_COMPARE(state(), 2);
        QCOMPARE(current(), QStringLiteral("keyboard-de"));
        backend->RestoreDefault(nullptr);
        QTRY_COMPARE(current(), QStringLiteral("keyboard-us"));
        // With imDontCare the name is still applied; only the open state is not asked for.
        backend->Apply(nullptr, imDontCare, QStringLiteral("keyboard-de"));  // by id as well
        QTRY_COMPARE(current(), QStringLiteral("keyboard-de"));
        // The program finds it by itself on its session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
        // Dropping the current backend makes the next Current() look for one again, now with the
        // private address in the environment.
        ime::SetCurrent(nullptr);
        QCOMPARE(ime::Current().Kind(), QStringLiteral("fcitx5"));
        QCOMPARE(ime::InstalledNames(), names);
        // Lets go of the backend found above before its bus is stopped, and leaves later tests a
        // neutral one.
        ime::SetCurrent(ime::MakeNone());
        // Qt keeps a named connection until it is disconnected by name; the local objects are only
        // handles to it.
        QDBusConnection::disconnectFromBus(QStringLiteral("ime-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ime-test-probe"));
    }
};

// Gives the tests an event loop, which qWait and QTRY_COMPARE need, without requiring a display.
QTEST_GUILESS_MAIN(ImeTest)
#include "tst_ime.moc"
