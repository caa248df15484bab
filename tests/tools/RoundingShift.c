/* A test aid, preloaded (LD_PRELOAD) into the unit tests: it stands in for another
   C library release whose single-precision maths functions round a few inputs the
   other way. Each wrapped function returns the running C library's answer, except
   that for about one input in seven (picked by a hash of the input's bits) the
   answer moves one unit in the last place, up or down as the hash says. Zeros,
   infinities and NaNs pass unchanged.

   The tests that still pass with it preloaded depend only on what the project
   owns; those that must equal the C library exactly live in suites named
   ...Replica, which a run with this library leaves out.

     build: cc -O2 -shared -fPIC -o libroundingshift.so RoundingShift.c -ldl -lm
     use:   LD_PRELOAD=$PWD/libroundingshift.so OndrelTests --gtest_filter=-*Replica*
   (CMake builds it as the target RoundingShift; ctest runs it as CLibraryRoundingShift.) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

/* 0 for most inputs; +1 or -1 (ulps) for about one in seven. Each function has
   its own salt, so that it picks its own inputs. */
static int shiftFor (float input, uint32_t salt)
{
    uint32_t bits;
    memcpy (&bits, &input, sizeof bits);
    bits = (bits ^ salt) * 0x9e3779b1u;
    bits ^= bits >> 16;
    if (bits % 7u != 0u)
        return 0;
    return (bits & 0x100u) ? 1 : -1;
}

static float moved (float input, uint32_t salt, float answer)
{
    const int shift = shiftFor (input, salt);
    if (shift == 0 || answer == 0.0f || ! isfinite (answer))
        return answer;
    return nextafterf (answer, shift > 0 ? INFINITY : -INFINITY);
}

/* The C library's own functions, looked up once as the library loads, so that no
   call (one on an audio thread among them) waits on the dynamic linker. */
typedef float (*Unary) (float);
typedef float (*Binary) (float, float);
typedef void (*SineAndCosine) (float, float*, float*);
static Unary realSinf, realCosf, realTanf, realTanhf, realExpf, realExp2f, realExpm1f, realLogf, realLog2f, realLog10f;
static Binary realPowf, realAtan2f;
static SineAndCosine realSincosf;

__attribute__ ((constructor)) static void findTheLibrarysFunctions (void)
{
    realSinf = (Unary) dlsym (RTLD_NEXT, "sinf");
    realCosf = (Unary) dlsym (RTLD_NEXT, "cosf");
    realTanf = (Unary) dlsym (RTLD_NEXT, "tanf");
    realTanhf = (Unary) dlsym (RTLD_NEXT, "tanhf");
    realExpf = (Unary) dlsym (RTLD_NEXT, "expf");
    realExp2f = (Unary) dlsym (RTLD_NEXT, "exp2f");
    realExpm1f = (Unary) dlsym (RTLD_NEXT, "expm1f");
    realLogf = (Unary) dlsym (RTLD_NEXT, "logf");
    realLog2f = (Unary) dlsym (RTLD_NEXT, "log2f");
    realLog10f = (Unary) dlsym (RTLD_NEXT, "log10f");
    realPowf = (Binary) dlsym (RTLD_NEXT, "powf");
    realAtan2f = (Binary) dlsym (RTLD_NEXT, "atan2f");
    realSincosf = (SineAndCosine) dlsym (RTLD_NEXT, "sincosf");
}

#define WRAP_UNARY(name, real, salt)                                        \
    float name (float x) { return moved (x, salt, real (x)); }

/* A two-argument function picks its inputs by a mix of both. */
#define WRAP_BINARY(name, real, salt)                                       \
    float name (float x, float y) { return moved (x * 3.0f + y, salt, real (x, y)); }

WRAP_UNARY (sinf, realSinf, 1u)
WRAP_UNARY (cosf, realCosf, 2u)
WRAP_UNARY (tanf, realTanf, 3u)
WRAP_UNARY (tanhf, realTanhf, 4u)
WRAP_UNARY (expf, realExpf, 5u)
WRAP_UNARY (exp2f, realExp2f, 6u)
WRAP_UNARY (expm1f, realExpm1f, 7u)
WRAP_UNARY (logf, realLogf, 8u)
WRAP_UNARY (log2f, realLog2f, 9u)
WRAP_UNARY (log10f, realLog10f, 10u)
WRAP_BINARY (powf, realPowf, 11u)
WRAP_BINARY (atan2f, realAtan2f, 12u)

void sincosf (float x, float* sine, float* cosine)
{
    realSincosf (x, sine, cosine);
    /* the same answers as sinf and cosf, whichever of them the compiler calls */
    *sine = moved (x, 1u, *sine);
    *cosine = moved (x, 2u, *cosine);
}
