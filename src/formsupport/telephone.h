#pragma once
// The telephone field's rule: digits, blanks and "-" are kept, every other character is dropped.
// The field applies it to each key typed (backspace passes too); text from elsewhere, such as a
// class list, goes through the same rule.
#include <QString>

bool TelephoneCharPasses(char16_t c);
QString FilterTelephone(const QString& text);
