#include "platform/ime/ime.h"

namespace ime {

namespace {

// No input-method service: nothing to list, nothing to switch. Fields still answer Qt's
// ImEnabled query themselves, so imClose keeps its effect on whatever Qt's platform offers.
class NoneBackend : public Backend {
  public:
    QString Kind() const override { return QStringLiteral("none"); }
    QStringList InstalledNames() override { return {}; }
    void Apply(QWidget*, TImeMode, const QString&) override {}
    void RestoreDefault(QWidget*) override {}
};

std::unique_ptr<Backend>& Slot() {
    static std::unique_ptr<Backend> current;
    return current;
}

std::unique_ptr<Backend> Detect() {
#ifdef Q_OS_WIN
    return MakeWindows();
#else
    if (auto b = MakeFcitx5()) return b;
    if (auto b = MakeIBus()) return b;
    return MakeNone();
#endif
}

}  // namespace

std::unique_ptr<Backend> MakeNone() { return std::make_unique<NoneBackend>(); }

Backend& Current() {
    auto& slot = Slot();
    if (!slot) slot = Detect();
    return *slot;
}

void SetCurrent(std::unique_ptr<Backend> backend) { Slot() = std::move(backend); }

QStringList InstalledNames() { return Current().InstalledNames(); }

}  // namespace ime
