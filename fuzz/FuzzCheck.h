#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep; a broken one stops the run at once, so the fuzzer keeps the
// input and the corpus replay fails.
#define FUZZ_CHECK(condition)                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
