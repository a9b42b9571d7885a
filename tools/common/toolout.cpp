/*
 * Carries text between the command-line tools and their user: encoded output, logged message boxes
 * and a password prompt.
 */
#include "toolout.h"

#include <QStringEncoder>

#include "platform/process/process.h"

namespace toolout {

void Write(std::FILE* out, QString text) {
    text.replace(u'\r', u'\n');
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out);
    std::fflush(out);
}

// `from` moves past what was printed, so a later call shows only newer boxes. An entry "a: b: c:
// d" prints as "c: d".
void ShowBoxes(const dialogs::Script& boxes, qsizetype& from, const QString& prefix) {
    for (; from < boxes.Log().size(); ++from)
        Write(stderr, prefix + boxes.Log().at(from).section(QStringLiteral(": "), 2) + u'\n');
}

}  // namespace toolout

namespace toolout {

QString ReadPassword(const QString& user) {
    return process::ReadSecretLine(
        QStringLiteral("%1 的密码（直接回车则用 PGPASSWORD 或密码文件）：").arg(user));
}

}  // namespace toolout
