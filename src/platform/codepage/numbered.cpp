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
    const UINT cp = UINT(codePage_);
    const int n =
        MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
    if (n > 0) {
        QString text(n, Qt::Uninitialized);
        MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()),
                            reinterpret_cast<wchar_t*>(text.data()), n);
        return text;
    }
    // Invalid somewhere: character by character, so that a lead byte without its trail becomes
    // U+FFFD and the byte after it is kept (Windows alone would take both), as Qt's decoders do.
    QString text;
    const char* p = bytes.data();
    const int size = int(bytes.size());
    for (int i = 0; i < size;) {
        const bool lead = IsDBCSLeadByteEx(cp, BYTE(p[i]));
        if (lead && i + 1 == size) {
            text += QChar::ReplacementCharacter;  // an incomplete tail
            break;
        }
        const int len = lead ? 2 : 1;
        wchar_t w[2];
        int got = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, p + i, len, w, 2);
        if (got <= 0 && lead) {
            text += QChar::ReplacementCharacter;
            ++i;
            continue;
        }
        // a single byte the code page leaves unassigned: Windows' own mapping (C1 for 1252)
        if (got <= 0) got = MultiByteToWideChar(cp, 0, p + i, 1, w, 2);
        text.append(reinterpret_cast<const QChar*>(w), got);
        i += len;
    }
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
