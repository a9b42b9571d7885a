#pragma once
// The test classes of this folder register themselves here; main.cpp runs each in turn.
// A new test file only needs REGISTER_TEST(ClassName) after its class.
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
