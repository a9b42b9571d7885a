/*
 * Makes a binary sort key by asking Windows for its length, then filling a buffer of that size.
 */
#ifdef _WIN32
#include <windows.h>

#include "platform/ado/sortkey.h"

TTextSortKey TextSortKey(const QCollator& collator, const QString& text) {
    const std::wstring locale = collator.locale().bcp47Name().toStdWString();
    const DWORD flags =
        LCMAP_SORTKEY | (collator.caseSensitivity() == Qt::CaseInsensitive ? NORM_IGNORECASE : 0);
    const auto* src = reinterpret_cast<const wchar_t*>(text.utf16());
    const int n = LCMapStringEx(locale.c_str(), flags, src, int(text.size()), nullptr, 0, nullptr,
                                nullptr, 0);
    // Empty text lands here too, since a source length of 0 fails.
    if (n <= 0) return text.toUtf8();  // no key: code point order rather than none
    QByteArray key(n, Qt::Uninitialized);
    // With LCMAP_SORTKEY, n counts bytes despite the wide pointer.
    LCMapStringEx(locale.c_str(), flags, src, int(text.size()),
                  reinterpret_cast<LPWSTR>(key.data()), n, nullptr, nullptr, 0);
    return key;
}
#endif
