#pragma once
// What a server login that may only read (查询) cannot use, greyed out with the reason as its
// hint: the menu items that only change data, and in the windows that also find, list, print and
// export, the buttons that change it. A statement the server refuses anyway is said by the
// database layer's report.
#include <QHash>
#include <QString>

class QAction;
class QWidget;

namespace ReadOnlyLogin {

// The hint of everything greyed out.
QString Reason();

// Greys the menu items (by component name) that change data.
void GreyMenu(const QHash<QString, QAction*>& items);

// Greys the buttons of `form` (a window by its component name) that change data, and keeps them
// grey when the window enables them again. A window with none is left alone.
void GreyWindow(QWidget* form);

}  // namespace ReadOnlyLogin
