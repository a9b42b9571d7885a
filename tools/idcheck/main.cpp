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
#include "platform/process/process.h"
#include "platform/trim.h"
#include "platform/version.h"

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

// Checks one line; false when the number is not valid.
bool CheckLine(const QString& line) {
    QString number;
    QString result;
    if (line.contains(QChar(0))) {
        // Never the end of the input, and never trimmed away: the line is shown and refused.
        number = TrimText(QString(line).replace(QChar(0), QStringLiteral("\\0")));
        result = QStringLiteral("身份证号中含有空字符");
    } else {
        number = TrimText(line);
        try {
            result = ValidateIdNumber(codepage::FromUnicode(number));
        } catch (const EConvertError& e) {
            result = e.Message();
        }
    }
    Write(stdout, number + u'\t' + (result.isEmpty() ? QStringLiteral("OK") : result) + u'\n');
    std::fflush(stdout);
    return result.isEmpty();
}

// Decodes `bytes` with every NUL kept: Qt's decoder of the Windows code page takes a NUL that
// ends its input for a terminator and drops it, so the runs between NULs are decoded apart.
QString DecodeKeepingNuls(QStringDecoder& decoder, const QByteArray& bytes) {
    QString text;
    const QList<QByteArray> runs = bytes.split('\0');
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i > 0) text += QChar(0);
        text += decoder.decode(runs[i]);
    }
    return text;
}

// Checks every line of `file` (read as bytes, standard input as a named file); false when a
// number was not valid. A file that begins with a byte-order mark is read in its encoding,
// otherwise in the locale's.
bool CheckLines(QFile& file) {
    bool allValid = true;
    const QByteArray head = file.peek(3);
    const bool utf16 = head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff");
    if (utf16) {
        // A UTF-16 line end is two bytes: the text is decoded whole, then split.
        QStringDecoder decoder(head.startsWith("\xff\xfe") ? QStringConverter::Utf16LE
                                                           : QStringConverter::Utf16BE);
        const QString text = decoder.decode(file.readAll().mid(2));
        QStringList lines = text.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        for (const QString& line : lines)
            if (!CheckLine(line)) allValid = false;
        return allValid;
    }
    if (head.startsWith("\xef\xbb\xbf")) file.read(3);
    const bool utf8 = head.startsWith("\xef\xbb\xbf");
    // A pipe may deliver a line in parts; readLine waits for its end and gives "" only at EOF.
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        QStringDecoder decoder(utf8 ? QStringConverter::Utf8 : QStringConverter::System);
        if (!CheckLine(DecodeKeepingNuls(decoder, line))) allValid = false;
    }
    return allValid;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (PrintVersionIfAsked(app)) return 0;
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
        const bool opened = name == u"-" ? process::OpenStandardInput(file)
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
