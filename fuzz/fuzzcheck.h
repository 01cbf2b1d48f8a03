#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant is a crash for libFuzzer: it keeps the input that made
// it and reports it like any sanitizer finding.
#define JDL_FUZZ_CHECK(condition)                                                        \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__,  \
                         #condition);                                                    \
            std::abort();                                                                \
        }                                                                                \
    } while (false)
