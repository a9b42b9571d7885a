/*
 * Filters telephone text through one character test: "021-555 (12)" comes out as "021-555 12".
 */
#include "formsupport/telephone.h"

bool TelephoneCharPasses(char16_t c) { return c == u' ' || c == u'-' || (c >= u'0' && c <= u'9'); }

QString FilterTelephone(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (TelephoneCharPasses(c.unicode())) out += c;
    return out;
}
