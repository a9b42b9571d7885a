// main() of the test programs that register their classes (testregistry.h).
#include <QTest>

#include "platform/controls/application.h"
#include "testregistry.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    const QByteArray only = qgetenv("APP_TEST_CLASS");
    int failed = 0;
    int ran = 0;
    for (const auto& entry : testregistry::Classes()) {
        if (!only.isEmpty() && only != entry.name) continue;
        const std::unique_ptr<QObject> test = entry.make();
        failed += QTest::qExec(test.get(), argc, argv) != 0;
        ++ran;
    }
    // A program that ran nothing has tested nothing.
    return failed == 0 && ran > 0 ? 0 : 1;
}
