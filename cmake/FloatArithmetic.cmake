# The block paths give the bits of their per-sample forms, the inline copies of
# JUCE's filters and limiter the bits of JUCE's, and the exact sine writes out
# each fused multiply-add the C library makes: all of that holds only while the
# compiler never fuses a product into a sum on its own, as GCC does wherever the
# target has FMA (-march=x86-64-v3, say). Set once, for every C and C++ file of
# the build, JUCE's modules included, so both sides of each comparison agree.
add_compile_options(-ffp-contract=off)

# GCC 12's vectorisers still turn a complex product into a fused multiply with
# alternating add and subtract (vfmaddsub) where the target has FMA, whatever
# -ffp-contract says. Such a build leaves the vectorising of plain loops out;
# the code written with vectors keeps its vectors.
# The answer is cached, so it is asked afresh: a build folder reconfigured with
# other CMAKE_CXX_FLAGS must not keep the old target's answer.
include(CheckCXXSourceCompiles)
unset(ONDREL_TARGET_HAS_FMA CACHE)
check_cxx_source_compiles("#ifndef __FMA__\n#error the target has no FMA\n#endif\nint main() { return 0; }"
    ONDREL_TARGET_HAS_FMA)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND ONDREL_TARGET_HAS_FMA)
    add_compile_options(-fno-tree-loop-vectorize -fno-tree-slp-vectorize)
endif()
