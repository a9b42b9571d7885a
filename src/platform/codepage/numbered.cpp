#include "platform/codepage/numbered.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace codepage {

#ifdef Q_OS_WIN

NumberedDecoder::NumberedDecoder(int codePage)
    : codePage_(codePage), valid_(codePage > 0 && IsValidCodePage(UINT(codePage))) {}

QString NumberedDecoder::Decode(QByteArrayView bytes) {
    if (!valid_ || bytes.isEmpty()) return QStringLiteral("");
    const int n =
        MultiByteToWideChar(UINT(codePage_), 0, bytes.data(), int(bytes.size()), nullptr, 0);
    QString text(n, Qt::Uninitialized);
    MultiByteToWideChar(UINT(codePage_), 0, bytes.data(), int(bytes.size()),
                        reinterpret_cast<wchar_t*>(text.data()), n);
    return text;
}

#else

namespace {

QByteArray CodecName(int codePage) {
    switch (codePage) {
        case 936:
            return "GB18030";  // superset of code page 936 (GBK)
        case 950:
            return "Big5";
        case 932:
            return "Shift_JIS";
        default:
            return "windows-" + QByteArray::number(codePage);
    }
}

}  // namespace

NumberedDecoder::NumberedDecoder(int codePage)
    : codePage_(codePage), decoder_(CodecName(codePage).constData()) {
    valid_ = codePage > 0 && decoder_.isValid();
}

QString NumberedDecoder::Decode(QByteArrayView bytes) {
    if (!valid_ || bytes.isEmpty()) return QStringLiteral("");
    // A byte no character can continue flushes an incomplete tail as U+FFFD; without it the
    // decoder would keep the tail back and drop it.
    QByteArray raw(bytes.data(), bytes.size());
    raw.append('\n');
    decoder_.resetState();
    QString text = decoder_.decode(raw);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

#endif

}  // namespace codepage
