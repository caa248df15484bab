#pragma once

/** Marks a function to be built twice, for AVX2 and for the x86-64 baseline;
    the loader picks the one the processor runs, so the module loads on any
    x86-64 processor. Building with ONDREL_BASELINE_ONLY (the CMake option of the
    same name) keeps the baseline alone, which is how its path is tested on a
    machine that has AVX2. */
#if defined (ONDREL_BASELINE_ONLY)
 #define ONDREL_WITH_AVX2_CLONE
#else
 #define ONDREL_WITH_AVX2_CLONE __attribute__ ((target_clones ("avx2", "default")))
#endif
