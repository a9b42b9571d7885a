#pragma once
#include <QString>

// Removes the leading and trailing characters with codes 0 to 32, as typed text is trimmed.
inline QString TrimText(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 32) ++b;
    while (e > b && text[e - 1].unicode() <= 32) --e;
    return text.mid(b, e - b);
}
