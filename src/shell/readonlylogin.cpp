#include "shell/readonlylogin.h"

#include <QAction>
#include <QEvent>
#include <QWidget>

#include "platform/exception.h"

namespace ReadOnlyLogin {

namespace {

// Menu items that only change data: 设定班级, 基本设定, 导入表格名单, 撤销上次导入, 导入全校,
// the three submissions (they record what was submitted).
const char* const kMenuItems[] = {"N20", "N22", "N23", "N25", "N9", "N11", "N13", "N14"};

struct WindowButtons {
    const char* window;
    const char* buttons[4];
};

// The buttons that change data, in the windows that also only read.
const WindowButtons kWindows[] = {
    // 保  存, 删  除, 数据导入, 全部报盘
    {"Frm_Input", {"BitBtn1", "BitBtn3", "BitBtn4", "BitBtn6"}},
    // 缴费标准, 登记缴费, 撤销缴费, 导入缴费名单
    {"Frm_Payments", {"BitBtn1", "BitBtn2", "BitBtn3", "BitBtn4"}},
    // 退  付, 删除退付
    {"Frm_Refunds", {"BitBtn2", "BitBtn3"}},
};

// Puts a button back to grey whenever its window enables it.
class KeepGrey : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isEnabled()) w->setEnabled(false);
        }
        return false;
    }
};

}  // namespace

QString Reason() { return QStringLiteral("您登录的用户只能查询，不能修改数据。"); }

void GreyMenu(const QHash<QString, QAction*>& items) {
    for (const char* name : kMenuItems) {
        QAction* a = items.value(QString::fromLatin1(name));
        if (!a) throw Exception(QStringLiteral("menu item %1 missing").arg(QLatin1String(name)));
        a->setEnabled(false);
        a->setToolTip(Reason());
        a->setStatusTip(Reason());
    }
}

void GreyWindow(QWidget* form) {
    for (const WindowButtons& w : kWindows) {
        if (form->objectName() != QLatin1String(w.window)) continue;
        if (form->property("greyedForReading").toBool()) return;
        form->setProperty("greyedForReading", true);
        auto* keep = new KeepGrey(form);
        for (const char* name : w.buttons) {
            if (!name) break;
            auto* button = form->findChild<QWidget*>(QString::fromLatin1(name));
            if (!button)
                throw Exception(
                    QStringLiteral("%1 has no %2").arg(form->objectName(), QLatin1String(name)));
            button->setEnabled(false);
            button->setToolTip(Reason());
            button->installEventFilter(keep);
        }
    }
}

}  // namespace ReadOnlyLogin
