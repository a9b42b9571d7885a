#pragma once
// Sealed copies: one file in a zip archive encrypted with AES-256, for copies of the database
// that leave the office (a USB stick, mail). Any zip reader that knows AES opens it with the
// password; the password is never kept.
#include <QString>

#include "platform/exception.h"

namespace sealed {

// The shortest password a copy is sealed with.
constexpr int kMinPassword = 8;

// Why `password` (typed twice) cannot seal a copy, in Chinese; empty when it can.
QString PasswordProblem(const QString& password, const QString& repeated);

// The name of the sealed form of `plain`: the same with ".zip" after it.
QString SealedName(const QString& plain);

// True when the file begins as a zip archive does.
bool IsSealed(const QString& path);

// Writes `plain` as the one entry (under its own file name) of a new archive `zipPath`,
// encrypted with `password`; the archive is owner-only. Raises Exception (Chinese); nothing is
// left at `zipPath` then.
void Seal(const QString& plain, const QString& zipPath, const QString& password);

// The password does not open the archive.
class EWrongPassword : public Exception {
  public:
    using Exception::Exception;
};

// Writes the one entry of the sealed `zipPath` to the new, owner-only file `target`. Raises
// EWrongPassword, or Exception when the file is no sealed copy or cannot be read or written;
// nothing is left at `target` then.
void Unseal(const QString& zipPath, const QString& target, const QString& password);

}  // namespace sealed
