/*
 * Resolves a window's name to a file under the program's own folder, looking afresh on every call,
 * then passes that path to the browser or into a warning.
 */
#include "shell/help.h"

#include <QDir>
#include <QFileInfo>

#include "data/funpub.h"
#include "platform/dialogs/dialogs.h"

namespace {
QString ManualFolder() { return QDir(AppPath()).filePath(QStringLiteral("manual")); }
}  // namespace

QString HelpPage(const QString& formName) {
    const QString page =
        ManualFolder() + QStringLiteral("/help/") + formName + QStringLiteral(".html");
    // An empty name would otherwise probe "help/.html"; it goes straight to index.html, as does a
    // window without a page.
    if (!formName.isEmpty() && QFileInfo::exists(page)) return QDir::toNativeSeparators(page);
    return QDir::toNativeSeparators(ManualFolder() + QStringLiteral("/index.html"));
}

void ShowHelp(const QString& formName) {
    const QString page = HelpPage(formName);
    // HelpPage returns index.html unchecked, so an absent manual is noticed only here.
    if (!QFileInfo::exists(page)) {
        ShowMsg(QStringLiteral("没有找到使用说明 %1。\r请把本软件的 manual 文件夹放回程序目录中。")
                    .arg(page),
                MsgKind::Warning);
        return;
    }
    if (!dialogs::OpenInBrowser(page))
        ShowMsg(QStringLiteral("未能用浏览器打开使用说明 %1。\r请在文件夹中双击打开它。").arg(page),
                MsgKind::Warning);
}
