// Input methods of Linux desktops over D-Bus: fcitx5's controller and the IBus daemon.
#include "platform/ime/ime.h"

#ifdef APP_HAVE_DBUS
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QVector>

namespace ime {

namespace {

// A call that never starts a service through D-Bus activation and never hangs the user
// interface for long: the desktop's input method either runs or is left alone.
constexpr int kCallTimeoutMs = 400;

QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage msg = QDBusMessage::createMethodCall(service, path, interface, method);
    msg.setAutoStartService(false);
    msg.setArguments(args);
    return bus.call(msg, QDBus::Block, kCallTimeoutMs);
}

bool Ok(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

QDBusConnection Connect(const QString& address, const QString& name) {
    if (address.isEmpty()) {
        // Without a known session bus libdbus would try to launch one: leave it.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
            (runtime.isEmpty() || !QFile::exists(runtime + QStringLiteral("/bus"))))
            return QDBusConnection(QStringLiteral("app-ime-none"));
        return QDBusConnection::sessionBus();
    }
    QDBusConnection::disconnectFromBus(name);
    return QDBusConnection::connectToBus(address, name);
}

struct Entry {
    QString id;    // what the service selects by
    QString name;  // what the user sees
};

// A service that lists its input methods and selects one by its id; the first one listed is the
// default.
class ListedBackend : public Backend {
  public:
    QStringList InstalledNames() override {
        QStringList names;
        for (const Entry& e : Entries()) names << e.name;
        return names;
    }

    void RestoreDefault(QWidget*) override {
        const QVector<Entry> entries = Entries();
        if (!entries.isEmpty()) Select(entries.first().id);
    }

  protected:
    virtual QVector<Entry> Entries() = 0;
    virtual void Select(const QString& id) = 0;

    // Matches the name a window offers (the display name) or the service's own id.
    void SelectByName(const QString& name) {
        for (const Entry& e : Entries()) {
            if (e.name == name || e.id == name) {
                Select(e.id);
                return;
            }
        }
    }
};

// ---- fcitx5 ---------------------------------------------------------------------------------

class Fcitx5Backend : public ListedBackend {
  public:
    explicit Fcitx5Backend(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool Alive() { return Ok(Invoke("State")); }

    QString Kind() const override { return QStringLiteral("fcitx5"); }

    void Apply(QWidget*, TImeMode mode, const QString& name) override {
        if (mode == imClose) {
            Invoke("Deactivate");
            return;
        }
        if (!name.isEmpty()) SelectByName(name);
        if (mode == imOpen) Invoke("Activate");
    }

  private:
    // The first input method of the group is fcitx5's default (the keyboard layout).
    void Select(const QString& id) override { Invoke("SetCurrentIM", {id}); }

    QDBusMessage Invoke(const char* method, const QVariantList& args = {}) {
        return Call(bus_, QStringLiteral("org.fcitx.Fcitx5"), QStringLiteral("/controller"),
                    QStringLiteral("org.fcitx.Fcitx.Controller1"), QString::fromLatin1(method),
                    args);
    }

    // The input methods of the current group, named as fcitx5 names them; every available
    // one when the group cannot be read.
    QVector<Entry> Entries() override {
        QHash<QString, QString> names;
        QVector<Entry> all;
        const QDBusMessage avail = Invoke("AvailableInputMethods");
        if (Ok(avail) && !avail.arguments().isEmpty()) {
            const QDBusArgument arg = avail.arguments().at(0).value<QDBusArgument>();
            arg.beginArray();
            while (!arg.atEnd()) {
                QString id, name, nativeName, icon, label, language;
                bool configurable = false;
                arg.beginStructure();
                arg >> id >> name >> nativeName >> icon >> label >> language >> configurable;
                arg.endStructure();
                names.insert(id, name);
                all.push_back({id, name});
            }
            arg.endArray();
        }
        const QDBusMessage group = Invoke("CurrentInputMethodGroup");
        if (!Ok(group) || group.arguments().isEmpty()) return all;
        const QDBusMessage info = Invoke("InputMethodGroupInfo", {group.arguments().at(0)});
        if (!Ok(info) || info.arguments().size() < 2) return all;
        QVector<Entry> members;
        const QDBusArgument items = info.arguments().at(1).value<QDBusArgument>();
        items.beginArray();
        while (!items.atEnd()) {
            QString id, layout;
            items.beginStructure();
            items >> id >> layout;
            items.endStructure();
            members.push_back({id, names.value(id, id)});
        }
        items.endArray();
        return members.isEmpty() ? all : members;
    }

    QDBusConnection bus_;
};

// ---- IBus -----------------------------------------------------------------------------------

QString IBusAddressFromFile() {
    QByteArray machine;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            machine = f.readAll().trimmed();
            break;
        }
    }
    if (machine.isEmpty()) return QString();
    // DISPLAY is "host:number.screen"; the file is named after host (or "unix") and number.
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty()
                                ? qEnvironmentVariable("DISPLAY")
                                : QString();
    QString host = display.section(QLatin1Char(':'), 0, 0);
    QString number = display.section(QLatin1Char(':'), 1).section(QLatin1Char('.'), 0, 0);
    if (host.isEmpty()) host = QStringLiteral("unix");
    if (number.isEmpty()) number = QStringLiteral("0");
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.config");
    QFile file(dir + QStringLiteral("/ibus/bus/") + QString::fromLatin1(machine) +
               QLatin1Char('-') + host + QLatin1Char('-') + number);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("IBUS_ADDRESS=")) return QString::fromUtf8(line.mid(13));
    }
    return QString();
}

class IBusBackend : public ListedBackend {
  public:
    explicit IBusBackend(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool Alive() { return Ok(Invoke("GetUseGlobalEngine")) || !Entries().isEmpty(); }

    QString Kind() const override { return QStringLiteral("ibus"); }

    // IBus has no open or close of its own: opening selects the named engine, and closing is
    // left to the control, which refuses the input method through Qt.
    void Apply(QWidget*, TImeMode mode, const QString& name) override {
        if (mode == imOpen && !name.isEmpty()) SelectByName(name);
    }

  private:
    void Select(const QString& id) override { Invoke("SetGlobalEngine", {id}); }

    QDBusMessage Invoke(const char* method, const QVariantList& args = {}) {
        return Call(bus_, QStringLiteral("org.freedesktop.IBus"),
                    QStringLiteral("/org/freedesktop/IBus"), QStringLiteral("org.freedesktop.IBus"),
                    QString::fromLatin1(method), args);
    }

    // One serialized IBusEngineDesc: ("IBusEngineDesc", attachments, name, longname, ...).
    static Entry ReadDesc(const QDBusArgument& arg) {
        Entry e;
        QString type;
        arg.beginStructure();
        arg >> type;
        arg.beginMap();
        while (!arg.atEnd()) {
            QString key;
            QDBusVariant value;
            arg.beginMapEntry();
            arg >> key >> value;
            arg.endMapEntry();
        }
        arg.endMap();
        arg >> e.id >> e.name;
        arg.endStructure();
        if (e.name.isEmpty()) e.name = e.id;
        return e;
    }

    QVector<Entry> Entries() override {
        QVariant list;
        QDBusMessage reply = Invoke("ListActiveEngines");
        if (Ok(reply) && !reply.arguments().isEmpty()) {
            list = reply.arguments().at(0);
        } else {
            // Newer daemons publish the list as a property only.
            reply = Call(bus_, QStringLiteral("org.freedesktop.IBus"),
                         QStringLiteral("/org/freedesktop/IBus"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                         {QStringLiteral("org.freedesktop.IBus"), QStringLiteral("ActiveEngines")});
            if (!Ok(reply) || reply.arguments().isEmpty()) return {};
            list = reply.arguments().at(0).value<QDBusVariant>().variant();
        }
        QVector<Entry> entries;
        const QDBusArgument arg = list.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant item;
            arg >> item;
            const QDBusArgument desc = item.variant().value<QDBusArgument>();
            entries.push_back(ReadDesc(desc));
        }
        arg.endArray();
        return entries;
    }

    QDBusConnection bus_;
};

}  // namespace

std::unique_ptr<Backend> MakeFcitx5(const QString& busAddress) {
    QDBusConnection bus = Connect(busAddress, QStringLiteral("app-ime-fcitx5"));
    if (!bus.isConnected()) return nullptr;
    auto backend = std::make_unique<Fcitx5Backend>(bus);
    if (!backend->Alive()) return nullptr;
    return backend;
}

std::unique_ptr<Backend> MakeIBus(const QString& busAddress) {
    QString address = busAddress;
    if (address.isEmpty()) address = qEnvironmentVariable("IBUS_ADDRESS");
    if (address.isEmpty()) address = IBusAddressFromFile();
    if (address.isEmpty()) return nullptr;
    QDBusConnection bus = Connect(address, QStringLiteral("app-ime-ibus"));
    if (!bus.isConnected()) return nullptr;
    auto backend = std::make_unique<IBusBackend>(bus);
    if (!backend->Alive()) return nullptr;
    return backend;
}

}  // namespace ime

#else  // no D-Bus in this build

namespace ime {
std::unique_ptr<Backend> MakeFcitx5(const QString&) { return nullptr; }
std::unique_ptr<Backend> MakeIBus(const QString&) { return nullptr; }
}  // namespace ime

#endif
