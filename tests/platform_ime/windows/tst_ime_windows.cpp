// The Windows input-method backend on a real top-level window: the IMM open status it sets and
// the IME layouts it offers, read back through IMM32.
#include <windows.h>

#include <imm.h>
#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "platform/ime/ime.h"

namespace {

// The IMM open status of the input context of `w`'s top-level window; -1 without a context.
int OpenStatus(QWidget* w) {
    const HWND hwnd = reinterpret_cast<HWND>(w->window()->winId());
    const HIMC himc = ImmGetContext(hwnd);
    if (!himc) return -1;
    const int open = ImmGetOpenStatus(himc) ? 1 : 0;
    ImmReleaseContext(hwnd, himc);
    return open;
}

// The IME layouts IMM32 knows: their descriptions by layout.
QList<std::pair<HKL, QString>> ImeLayouts() {
    QList<std::pair<HKL, QString>> out;
    HKL layouts[64];
    const int n = GetKeyboardLayoutList(64, layouts);
    for (int i = 0; i < n; ++i) {
        if (!ImmIsIME(layouts[i])) continue;
        wchar_t desc[256] = {};
        out.append({layouts[i],
                    QString::fromWCharArray(desc, int(ImmGetDescriptionW(layouts[i], desc, 255)))});
    }
    return out;
}

}  // namespace

class TestImeWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window_;
    QLineEdit* edit_ = nullptr;

  private Q_SLOTS:
    void initTestCase() {
        ime::SetCurrent(nullptr);
        QCOMPARE(ime::Current().Kind(), QStringLiteral("windows"));
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        edit_ = new QLineEdit;
        layout->addWidget(edit_);
        layout->addWidget(new QLineEdit);
        window_->show();
        window_->activateWindow();
        edit_->setFocus();
        if (!QTest::qWaitForWindowExposed(window_.get()))
            QSKIP(
                "no window is shown (Wine needs an X display: scripts/windows/test.sh starts one)");
        QTRY_VERIFY(edit_->hasFocus());
    }

    void cleanupTestCase() {
        window_.reset();
        ime::SetCurrent(nullptr);
    }

    // Each mode leaves the status it asks for, whatever the status was before; imDontCare
    // leaves it as it is.
    void openAndCloseSetTheWindowsStatus() {
        QVERIFY2(OpenStatus(edit_) >= 0, "the focused edit has no input context");
        ime::Backend& b = ime::Current();
        const struct {
            TImeMode mode;
            int expected;
        } steps[] = {{imOpen, 1},  {imDontCare, 1}, {imClose, 0}, {imDontCare, 0},
                     {imClose, 0}, {imOpen, 1},     {imOpen, 1}};
        for (const auto& s : steps) {
            b.Apply(edit_, s.mode, QString());
            QCOMPARE(OpenStatus(edit_), s.expected);
        }
    }

    // A name no installed input method has selects nothing, and the window still opens.
    void unknownNameStillOpens() {
        ime::Backend& b = ime::Current();
        b.Apply(edit_, imClose, QString());
        b.Apply(edit_, imOpen, QStringLiteral("没有这个输入法"));
        QCOMPARE(OpenStatus(edit_), 1);
        b.RestoreDefault(edit_);
        QCOMPARE(OpenStatus(edit_), 1);
    }

    // Every IME layout is offered once, by its description (under Wine, whose TSF lists no
    // profile, these are all there are), and choosing one by name makes it the layout in use.
    void installedNamesOfferTheImeLayouts() {
        const QStringList names = ime::InstalledNames();
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        const auto layouts = ImeLayouts();
        if (layouts.isEmpty()) QSKIP("no IME layout is installed");
        for (const auto& [hkl, desc] : layouts)
            QVERIFY2(names.contains(desc),
                     qPrintable(desc + QStringLiteral(" not in ") + names.join(QLatin1Char('|'))));
        const auto& [hkl, desc] = layouts.last();
        ime::Current().Apply(edit_, imOpen, desc);
        QCOMPARE(GetKeyboardLayout(0), hkl);
        QCOMPARE(OpenStatus(edit_), 1);
    }
};

QTEST_MAIN(TestImeWindows)
#include "tst_ime_windows.moc"
