// idcheck [file...]: checks identity numbers one a line, from the files named or standard input,
// as the registration window would before saving. Prints "number<TAB>OK" or the message for
// every line; exits 0 when all are valid, 1 when one is not, 2 on bad usage or an unreadable file.
#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <cstdio>

#include "idnumber/idnumber.h"
#include "platform/codepage.h"
#include "platform/trim.h"

namespace {

const char16_t kUsage[] =
    u"用法: idcheck [文件...]\n"
    u"逐行检查身份证号(未给文件或文件为 - 时读标准输入),\n"
    u"每行输出号码、制表符和 OK 或错误信息。\n"
    u"退出码: 0 全部有效, 1 有无效号码, 2 用法错误或文件无法读取。\n";

// Terminal text is in the locale's encoding.
void Write(std::FILE* out, const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text);
    std::fwrite(bytes.constData(), 1, bytes.size(), out);
}

// Checks every line of `file`; false when a number was not valid.
bool CheckLines(QFile& file) {
    bool allValid = true;
    // A pipe may deliver a line in parts; readLine waits for its end and gives "" only at EOF.
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        QStringDecoder decoder(QStringConverter::System);
        const QString number = TrimText(decoder.decode(line));
        QString result;
        try {
            result = ValidateIdNumber(codepage::FromUnicode(number));
        } catch (const EConvertError& e) {
            result = e.Message();
        }
        if (!result.isEmpty()) allValid = false;
        Write(stdout, number + u'\t' + (result.isEmpty() ? QStringLiteral("OK") : result) + u'\n');
        std::fflush(stdout);
    }
    return allValid;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    for (const QString& arg : files) {
        if (arg == u"-h" || arg == u"--help") {
            Write(stdout, QString::fromUtf16(kUsage));
            return 0;
        }
        if (arg.startsWith(u'-') && arg != u"-") {
            Write(stderr,
                  QStringLiteral("idcheck: 未知选项 %1\n").arg(arg) + QString::fromUtf16(kUsage));
            return 2;
        }
    }
    if (files.isEmpty()) files << QStringLiteral("-");

    bool allValid = true;
    bool unreadable = false;
    for (const QString& name : files) {
        QFile file;
        const bool opened = name == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                         : (file.setFileName(name), file.open(QIODevice::ReadOnly));
        if (!opened) {
            Write(stderr,
                  QStringLiteral("idcheck: 无法读取 %1: %2\n").arg(name, file.errorString()));
            unreadable = true;
            continue;
        }
        if (!CheckLines(file)) allValid = false;
    }
    return unreadable ? 2 : allValid ? 0 : 1;
}
