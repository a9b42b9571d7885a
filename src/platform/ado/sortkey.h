#pragma once
// Sort keys for text in the collator's order, compared with compare().
#include <QByteArray>
#include <QCollator>
#include <QString>

#ifdef Q_OS_WIN
// Qt 6.4 keeps Windows' byte sort key in a QString and compares it by 16-bit units, which is not
// the collator's order (李 before 丙); the bytes compared as bytes are.
using TTextSortKey = QByteArray;
TTextSortKey TextSortKey(const QCollator& collator, const QString& text);
#else
using TTextSortKey = QCollatorSortKey;
inline TTextSortKey TextSortKey(const QCollator& collator, const QString& text) {
    return collator.sortKey(text);
}
#endif
