// Runs every registered test class. Arguments go to each class as to one Qt Test program;
// APP_TEST_CLASS=<name> runs only that class.
#include <QApplication>
#include <QTest>

#include "registry.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QByteArray only = qgetenv("APP_TEST_CLASS");
    int failed = 0;
    for (const auto& entry : testregistry::Classes()) {
        if (!only.isEmpty() && only != entry.name) continue;
        const std::unique_ptr<QObject> test = entry.make();
        failed += QTest::qExec(test.get(), argc, argv) != 0;
    }
    return failed == 0 ? 0 : 1;
}
