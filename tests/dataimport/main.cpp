// Runs the merge tests and the dialog tests under one application object, which owns the
// dialog as the program's windows are owned.
#include <QTest>

#include "fixture.h"
#include "platform/controls/application.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    int failed = 0;
    for (const auto& make : importtest::Classes()) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv) != 0;
    }
    return failed == 0 ? 0 : 1;
}
