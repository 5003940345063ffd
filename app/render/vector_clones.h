#pragma once
// Marks a function whose loops the compiler should make vector loops for the processors with AVX2
// and FMA as well as for the baseline: both versions are compiled and the program picks one when it
// loads. The loops must be free of branches and of stores the compiler cannot tell apart from their
// inputs (locals and __restrict pointers) for either version to vectorise.
#if defined(__x86_64__) && defined(__GNUC__)
#define ORVIKA_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ORVIKA_VECTOR_CLONES
#endif
