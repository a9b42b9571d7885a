#pragma once
// The one way a test program runs several test classes: each class registers itself with
// REGISTER_TEST(Class) after its definition, and the program links `testmain`, whose main()
// runs every registered class in turn under the program's application object.
// APP_TEST_CLASS=<name> runs only that class.
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace testregistry {

struct Entry {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
};

inline std::vector<Entry>& Classes() {
    static std::vector<Entry> classes;
    return classes;
}

struct Registrar {
    Registrar(const char* name, std::function<std::unique_ptr<QObject>()> make) {
        Classes().push_back({name, std::move(make)});
    }
};

}  // namespace testregistry

#define REGISTER_TEST(Class)                                \
    static const testregistry::Registrar registrar_##Class( \
        #Class, [] { return std::unique_ptr<QObject>(new Class); })
