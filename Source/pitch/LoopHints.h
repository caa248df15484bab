#pragma once

/** Placed before a loop whose iterations touch separate memory: lets the
    compiler vectorise it without run-time alias checks, which it gives up on
    when a butterfly reads and writes many arrays. */
#if defined(__clang__)
 #define PITCH_INDEPENDENT_ITERATIONS _Pragma ("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
 #define PITCH_INDEPENDENT_ITERATIONS _Pragma ("GCC ivdep")
#else
 #define PITCH_INDEPENDENT_ITERATIONS
#endif
