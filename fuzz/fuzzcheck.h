#pragma once

#include <cstdio>
#include <cstdlib>

/// Stops the fuzz run with `what` when `condition` fails: libFuzzer keeps the input as a crash.
inline void fuzzCheck(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}
