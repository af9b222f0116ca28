#pragma once
// The QCoreApplication that QtKeychain's jobs need, made once on the main
// thread by the first test that reaches the real credential store.

#include <QCoreApplication>

namespace zx::test {

inline void ensureCoreApplication() {
    static int argc = 1;
    static char name[] = "zx-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    (void)app;
}

}  // namespace zx::test
