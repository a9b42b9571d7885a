// Links made as the system makes them: QFile::link makes a shortcut on Windows, not a link.
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>

#include <QFile>
#endif

bool MakeLink(const QString& target, const QString& link, bool hard) {
#ifdef Q_OS_WIN
    const std::wstring t = QDir::toNativeSeparators(target).toStdWString();
    const std::wstring l = QDir::toNativeSeparators(link).toStdWString();
    if (hard) return CreateHardLinkW(l.c_str(), t.c_str(), nullptr);
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                        (QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    // Wine reports success and makes none: the link must be there.
    return CreateSymbolicLinkW(l.c_str(), t.c_str(), flags) && QFileInfo(link).isSymLink();
#else
    const QByteArray t = QFile::encodeName(target), l = QFile::encodeName(link);
    return (hard ? ::link(t.constData(), l.constData())
                 : ::symlink(t.constData(), l.constData())) == 0;
#endif
}
