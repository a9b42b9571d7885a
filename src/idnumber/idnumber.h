#pragma once
// Resident identity numbers of 15 and 18 characters: the date of birth they carry and the check
// character of GB 11643 (ISO 7064 MOD 11-2). The number is given as bytes of the 8-bit code page
// (platform/codepage.h), already trimmed; a double-byte character therefore counts as two.
#include <QByteArray>
#include <QString>

#include "platform/exception.h"

// A text read as an integer is not one. Message: "'<text>' is not a valid integer value".
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// Plain decimal digits only (no blanks, sign or hexadecimal); anything else, the empty text
// included, raises EConvertError quoting `text`.
int StrToInt(const QByteArray& text);

// The check character ('0'..'9' or upper-case 'X') of the first 17 characters, which must all be
// decimal digits (EConvertError otherwise). The caller guarantees at least 17 characters.
char IdCheckDigit(const QByteArray& number);

// The number as a printed list shows it: its first six and last four characters, the others as
// '*' (110101********123X); a shorter text all as '*'.
QString MaskIdNumber(const QString& number);

// Empty when the number is valid, otherwise the Chinese message naming the first fault found.
// Raises EConvertError when a field that is read as an integer is not one.
QString ValidateIdNumber(const QByteArray& number);
