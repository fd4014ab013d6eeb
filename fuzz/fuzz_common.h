#pragma once
// Shared pieces of the fuzz targets: a Qt application object for the Qt
// classes the readers use, and a failure that libFuzzer reports as a crash.

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Creates the application object once, before the first input.
inline void InitApp(int* argc, char*** argv) {
    static QCoreApplication* app = nullptr;
    if (!app) app = new QCoreApplication(*argc, *argv);
}

// A broken promise of a reader: printed and turned into a crash so that the
// input is saved as a finding.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond) \
    do {                 \
        if (!(cond)) ::fuzz::Fail(#cond); \
    } while (0)
