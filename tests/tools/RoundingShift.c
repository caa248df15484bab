/* A test aid, preloaded (LD_PRELOAD) into the unit tests: it stands in for another
   C library release whose maths functions, single and double precision, round a
   few inputs the other way. Each wrapped function returns the running C library's answer, except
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
static int shiftForBits (uint32_t bits, uint32_t salt)
{
    bits = (bits ^ salt) * 0x9e3779b1u;
    bits ^= bits >> 16;
    if (bits % 7u != 0u)
        return 0;
    return (bits & 0x100u) ? 1 : -1;
}

static float moved (float input, uint32_t salt, float answer)
{
    uint32_t bits;
    memcpy (&bits, &input, sizeof bits);
    const int shift = shiftForBits (bits, salt);
    if (shift == 0 || answer == 0.0f || ! isfinite (answer))
        return answer;
    return nextafterf (answer, shift > 0 ? INFINITY : -INFINITY);
}

/* The same for a double, its input's two halves folded into one. */
static double movedDouble (double input, uint32_t salt, double answer)
{
    uint64_t bits;
    memcpy (&bits, &input, sizeof bits);
    const int shift = shiftForBits ((uint32_t) (bits ^ (bits >> 32)), salt);
    if (shift == 0 || answer == 0.0 || ! isfinite (answer))
        return answer;
    return nextafter (answer, shift > 0 ? INFINITY : -INFINITY);
}

/* The C library's own functions, looked up once as the library loads, so that no
   call (one on an audio thread among them) waits on the dynamic linker. */
typedef float (*Unary) (float);
typedef float (*Binary) (float, float);
typedef void (*SineAndCosine) (float, float*, float*);
static Unary realSinf, realCosf, realTanf, realTanhf, realExpf, realExp2f, realExpm1f, realLogf, realLog2f, realLog10f;
static Binary realPowf, realAtan2f;
static SineAndCosine realSincosf;
typedef double (*UnaryDouble) (double);
typedef double (*BinaryDouble) (double, double);
typedef void (*SineAndCosineDouble) (double, double*, double*);
static UnaryDouble realSin, realCos, realTan, realTanh, realExp, realExp2, realExpm1, realLog, realLog2, realLog10;
static BinaryDouble realPow, realAtan2;
static SineAndCosineDouble realSincos;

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
    realSin = (UnaryDouble) dlsym (RTLD_NEXT, "sin");
    realCos = (UnaryDouble) dlsym (RTLD_NEXT, "cos");
    realTan = (UnaryDouble) dlsym (RTLD_NEXT, "tan");
    realTanh = (UnaryDouble) dlsym (RTLD_NEXT, "tanh");
    realExp = (UnaryDouble) dlsym (RTLD_NEXT, "exp");
    realExp2 = (UnaryDouble) dlsym (RTLD_NEXT, "exp2");
    realExpm1 = (UnaryDouble) dlsym (RTLD_NEXT, "expm1");
    realLog = (UnaryDouble) dlsym (RTLD_NEXT, "log");
    realLog2 = (UnaryDouble) dlsym (RTLD_NEXT, "log2");
    realLog10 = (UnaryDouble) dlsym (RTLD_NEXT, "log10");
    realPow = (BinaryDouble) dlsym (RTLD_NEXT, "pow");
    realAtan2 = (BinaryDouble) dlsym (RTLD_NEXT, "atan2");
    realSincos = (SineAndCosineDouble) dlsym (RTLD_NEXT, "sincos");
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

#define WRAP_UNARY_DOUBLE(name, real, salt)                                 \
    double name (double x) { return movedDouble (x, salt, real (x)); }

#define WRAP_BINARY_DOUBLE(name, real, salt)                                \
    double name (double x, double y) { return movedDouble (x * 3.0 + y, salt, real (x, y)); }

WRAP_UNARY_DOUBLE (sin, realSin, 21u)
WRAP_UNARY_DOUBLE (cos, realCos, 22u)
WRAP_UNARY_DOUBLE (tan, realTan, 23u)
WRAP_UNARY_DOUBLE (tanh, realTanh, 24u)
WRAP_UNARY_DOUBLE (exp, realExp, 25u)
WRAP_UNARY_DOUBLE (exp2, realExp2, 26u)
WRAP_UNARY_DOUBLE (expm1, realExpm1, 27u)
WRAP_UNARY_DOUBLE (log, realLog, 28u)
WRAP_UNARY_DOUBLE (log2, realLog2, 29u)
WRAP_UNARY_DOUBLE (log10, realLog10, 30u)
WRAP_BINARY_DOUBLE (pow, realPow, 31u)
WRAP_BINARY_DOUBLE (atan2, realAtan2, 32u)

void sincos (double x, double* sine, double* cosine)
{
    realSincos (x, sine, cosine);
    *sine = movedDouble (x, 21u, *sine);
    *cosine = movedDouble (x, 22u, *cosine);
}
