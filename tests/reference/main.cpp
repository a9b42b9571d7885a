// Both windows of the folder, each test class in turn, under the program's application object.
#include <QTest>

#include "platform/controls/application.h"
#include "tst_reference.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    int failed = 0;
    for (auto make : {MakeBaseInfoTest, MakeClassSetTest}) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv) != 0;
    }
    return failed == 0 ? 0 : 1;
}
