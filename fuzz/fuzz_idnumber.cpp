// The identity-number check on any bytes: a verdict or EConvertError, and a number it accepts
// carries its own check character.
#include <cstdlib>

#include "common.h"
#include "idnumber/idnumber.h"

namespace {

void Seeds(const QString& dir) {
    const QByteArray bodies[] = {"11010519491231002", "44052418800101001", "11010119900307001"};
    int n = 0;
    for (const QByteArray& body : bodies) {
        fuzz::WriteFile(dir, QString::number(n++), body + IdCheckDigit(body));
        fuzz::WriteFile(dir, QString::number(n++), body.left(6) + body.mid(8, 7));  // 15 digits
    }
    fuzz::WriteFile(dir, QString::number(n++), "11010519491231002x");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::MakeSeedsWhenAsked(Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray number(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QString verdict = ValidateIdNumber(number);
        if (verdict.isEmpty() && number.size() == 18 &&
            QChar::fromLatin1(number[17]).toUpper() != QChar::fromLatin1(IdCheckDigit(number)))
            std::abort();  // accepted with a wrong check character
    } catch (const EConvertError&) {
    }
    return 0;
}
