// Every test class of the folder in turn, under the program's application object.
#include <QTest>

#include "platform/controls/application.h"
#include "sheetfixtures.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    int failed = 0;
    for (MakeTest make : {MakeReadTest, MakeCheckTest, MakeToolTest, MakeWindowTest}) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv) != 0;
    }
    return failed == 0 ? 0 : 1;
}
