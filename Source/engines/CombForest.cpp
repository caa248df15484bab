#include "CombForest.h"
#include "DelayRing.h"
#include "PhaseWrap.h"
#include "dsp/CpuDispatch.h"
#include "dsp/Transpose8.h"
#include "dsp/VectorSin.h"
#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace fennick
{
namespace
{
constexpr float dampingExponent = 25132.742f; // 2 pi x 4 kHz: the loops' one-pole low-pass
constexpr float lowestPitchHz = 70.19105f;
constexpr float goldenRatio = 1.618034f;
constexpr float pitchStep = 0.5f; // exponent of the golden ratio per line
constexpr float pitchFloorHz = 20.0f;
constexpr float pitchCeilingFraction = 0.48f;
constexpr float shortestDelay = 2.0f;
constexpr float longestDelay = 4095.0f;
constexpr float longestRead = 4094.0f;
constexpr float slowestLfoHz = 0.04f, lfoRangeHz = 0.08f;
constexpr float startPhaseScale = 6.283185f; // start phases in 0 .. 2 pi
constexpr float leastFeedback = 0.85f, feedbackRange = 0.12f;
constexpr float noiseLevel = 0.3f;
constexpr float wobbleDepth = 0.01f;
constexpr float outputHalf = 0.5f;

constexpr int lineCount = CombForest::numLines;
constexpr std::int32_t ringLength = CombForest::lineLength;
constexpr std::int32_t ringStride = CombForest::lineStride;

/** What one sample of the lines reads and keeps, as next makes it. The lines' write
    positions always move together (prepare starts them all at 0), so one serves all. */
struct LineSample
{
    float* rings;             // the lines' rings, ringStride apart
    std::int32_t writeIndex;
    float* dampState;
    const float* delayLength;
    const float* feedback;
    const float* wobbles;     // one per line: sin (lfo phase) x 0.01 + 1
    float noise;
    float* outputs;           // one per line: what each line read
    float damping;
};

/** The lines' delay reads, loop filters and writes for one sample, line after line. */
void runLineSample (const LineSample& run) noexcept
{
    const auto towardInput = 1.0f - run.damping;
    const auto w = run.writeIndex;

    for (int i = 0; i < lineCount; ++i)
    {
        auto d = run.wobbles[i] * run.delayLength[i];
        d = d < shortestDelay ? shortestDelay : std::min (d, longestRead);

        auto* ring = run.rings + i * ringStride;
        const auto y = readBehind (ring, ringLength, w, d);

        run.dampState[i] = run.damping * run.dampState[i] + towardInput * y;
        ring[w] = run.dampState[i] * run.feedback[i] + run.noise;
        run.outputs[i] = y;
    }
}

// The wobble factor takes sin (phase) only through (sin x 0.01 + 1) rounded to float,
// which moves in steps a hundred times wider than the sine's own. Near a base phase
// whose sine and cosine are known, sin (a + x) = sin a + x cos a - x^2 / 2 sin a
// within |x|^3 / 6, which brackets the sine tightly; where both ends of the bracket
// round to one factor, that factor is exact, since the rounding is monotonic. The C
// library's sine is needed only where a step falls inside.
//
// The bracket covers the C library's float sine and cosine error at the base and
// its sine at the phase (within an ulp each, at most 2^-24 absolute), the Taylor
// remainder up to the farthest offset (below 2.1e-8), and the float rounding of the
// estimate and of the bracket's ends (2^-24 each).
constexpr float sineBracket = 3.0e-7f;
constexpr float farthestOffset = 0.005f;
constexpr float rebaseOffset = 0.004f; // a run of 64 slow steps stays within the farthest offset
constexpr float undecided = -1.0f; // never a factor: factors lie near 1

[[gnu::always_inline]] inline float wobbleOf (float sine) noexcept { return sine * wobbleDepth + 1.0f; }

typedef float Floats __attribute__ ((vector_size (16)));
typedef std::int32_t Ints __attribute__ ((vector_size (16)));
constexpr int phaseLanes = 4;
typedef float Wide __attribute__ ((vector_size (32)));
typedef std::int32_t WideInts __attribute__ ((vector_size (32)));
constexpr int lanes = 8;

// A run of the lines is held line after line, each line's samples in a row of
// runStride floats: the longest run rounded up to whole vectors.
constexpr int maximumRun = 64;
constexpr int runStride = maximumRun;

[[gnu::always_inline]] inline Wide loadWide (const float* from) noexcept
{
    Wide x;
    std::memcpy (&x, from, sizeof x);
    return x;
}

[[gnu::always_inline]] inline void storeWide (float* to, Wide x) noexcept { std::memcpy (to, &x, sizeof x); }

[[gnu::always_inline]] inline Wide select (WideInts mask, Wide whenTrue, Wide whenFalse) noexcept
{
    return (Wide) ((mask & (WideInts) whenTrue) | (~mask & (WideInts) whenFalse));
}

/** The bracket's factor for eight phases of one LFO, or undecided. */
[[gnu::always_inline]] inline Wide bracketLanes (Wide phase, float base, float sine, float cosine, WideInts& decided) noexcept
{
    const auto x = phase - base;
    const auto near = sine + x * (cosine - x * (0.5f * sine));
    const WideInts close = (x <= farthestOffset) & (x >= -farthestOffset);
    const auto low = (near - sineBracket) * wobbleDepth + 1.0f;
    const auto high = (near + sineBracket) * wobbleDepth + 1.0f;
    decided = (low == high) & close;
    return select (decided, low, Wide {} + undecided);
}

/** factors[t] for t < count (a multiple of eight, at most 64) from the bracket
    around one base; returns the undecided ones as bits. */
std::uint64_t bracketRunBaseline (const float* phases, float base, float sine, float cosine, float* factors, int count) noexcept
{
    std::uint64_t open = 0;
    for (int t = 0; t < count; t += lanes)
    {
        WideInts decided;
        storeWide (factors + t, bracketLanes (loadWide (phases + t), base, sine, cosine, decided));
        for (int lane = 0; lane < lanes; ++lane)
            if (decided[lane] == 0)
                open |= std::uint64_t { 1 } << (t + lane);
    }
    return open;
}

#if ! defined (ONDREL_BASELINE_ONLY)
/** The same in AVX2, the undecided ones taken with one movemask. */
__attribute__ ((target ("avx2"))) std::uint64_t bracketRunAvx2 (const float* phases, float base, float sine, float cosine,
                                                                float* factors, int count) noexcept
{
    std::uint64_t open = 0;
    for (int t = 0; t < count; t += lanes)
    {
        WideInts decided;
        storeWide (factors + t, bracketLanes (loadWide (phases + t), base, sine, cosine, decided));
        const auto bits = (unsigned) _mm256_movemask_ps (_mm256_castsi256_ps ((__m256i) decided));
        open |= (std::uint64_t) (~bits & 0xffu) << t;
    }
    return open;
}

// Read once at load; the model must be filled in first where this runs before libgcc's own constructor.
const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2"));
#endif

std::uint64_t bracketRun (const float* phases, float base, float sine, float cosine, float* factors, int count) noexcept
{
#if ! defined (ONDREL_BASELINE_ONLY)
    if (hasAvx2)
        return bracketRunAvx2 (phases, base, sine, cosine, factors, count);
#endif
    return bracketRunBaseline (phases, base, sine, cosine, factors, count);
}

/** The C library's sine (through VectorSin, bit for bit) for the factors the bracket
    left undecided: bit t of open[r] marks factors[r * runStride + t]. */
void settleRuns (const float* phases, float* factors, const std::uint64_t* open, int runs) noexcept
{
    constexpr int batch = 128;
    alignas (32) float unsettled[batch], sines[batch];
    int at[batch];
    int found = 0;

    const auto settle = [&]
    {
        VectorSin::process (unsettled, sines, found);
        for (int u = 0; u < found; ++u)
            factors[at[u]] = wobbleOf (sines[u]);
        found = 0;
    };

    for (int r = 0; r < runs; ++r)
        for (auto bits = open[r]; bits != 0; bits &= bits - 1)
        {
            const auto j = r * runStride + __builtin_ctzll (bits);
            at[found] = j;
            unsettled[found++] = phases[j];
            if (found == batch)
                settle();
        }

    settle();
}

/** What one run of the lines reads and keeps; wobbles and the read outputs are held
    line after line (runStride apart), each padded to whole vectors. */
struct LineRun
{
    float* rings;
    std::int32_t writeIndex;
    float* dampState;
    const float* delayLength;
    const float* feedback;
    const float* wobbles;
    const float* noise;   // one per sample
    float* sums;          // one per sample: the lines' reads added from the first line on
    float damping;
    int count;            // at most the shortest delay any line can take
};

/** A run of the lines, each line's reads and writes made along the run in vectors:
    a run is no longer than any delay, so it reads only samples written before it.
    Only the loop filters' recursion goes sample by sample, the lines side by side. */
ONDREL_WITH_AVX2_CLONE
void runLines (const LineRun& run) noexcept
{
    const auto count = run.count;
    const auto padded = (count + lanes - 1) / lanes * lanes;
    const auto w = run.writeIndex;
    alignas (32) float reads[lineCount * runStride], filtered[lineCount * runStride];

    for (int i = 0; i < lineCount; ++i)
    {
        const auto* ring = run.rings + i * ringStride;
        const auto* wobble = run.wobbles + i * runStride;
        auto* y = reads + i * runStride;
        const auto length = run.delayLength[i];

        // The delays along the run; where their whole samples stay the same, the reads are
        // two runs of neighbouring samples.
        const auto firstD = wobble[0] * length;
        const auto k0 = (std::int32_t) (firstD < shortestDelay ? shortestDelay : std::min (firstD, longestRead));
        WideInts moved {};
        for (int t = 0; t < padded; t += lanes)
        {
            auto d = loadWide (wobble + t) * length;
            d = select (d < shortestDelay, Wide {} + shortestDelay, select (longestRead < d, Wide {} + longestRead, d));
            moved |= __builtin_convertvector (d, WideInts) != k0;
            storeWide (y + t, d);
        }

        auto p0 = w - k0;
        if (p0 < 0)
            p0 += ringLength;
        bool still = true;
        for (int lane = 0; lane < lanes; ++lane)
            still = still && moved[lane] == 0;

        if (still && p0 >= 1 && p0 + padded <= ringLength)
        {
            const auto whole = (float) k0;
            for (int t = 0; t < padded; t += lanes)
            {
                const auto a = loadWide (ring + p0 + t);
                const auto b = loadWide (ring + p0 - 1 + t);
                storeWide (y + t, a + (b - a) * (loadWide (y + t) - whole));
            }
        }
        else
        {
            for (int t = 0; t < count; ++t)
            {
                const auto d = y[t];
                const auto k = (std::int32_t) d;
                auto p = w + t - k;
                if (p >= ringLength)
                    p -= ringLength;
                if (p < 0)
                    p += ringLength;
                auto q = p - 1;
                if (q < 0)
                    q += ringLength;
                y[t] = ring[p] + (ring[q] - ring[p]) * (d - (float) k);
            }
        }
    }

    // The loop filters, eight lines to a vector: each block of eight samples is
    // turned so that a vector holds the lines at one sample, and back.
    const auto towardInput = 1.0f - run.damping;
    for (int first = 0; first < lineCount; first += lanes)
    {
        auto damp = loadWide (run.dampState + first);
        for (int from = 0; from < padded; from += lanes)
        {
            Wide block[lanes];
            for (int i = 0; i < lanes; ++i)
                block[i] = loadWide (reads + (first + i) * runStride + from);
            transpose8 (block);
            for (int j = 0; j < lanes; ++j)
            {
                if (from + j < count)
                    damp = run.damping * damp + towardInput * block[j];
                block[j] = damp;
            }
            transpose8 (block);
            for (int i = 0; i < lanes; ++i)
                storeWide (filtered + (first + i) * runStride + from, block[i]);
        }
        storeWide (run.dampState + first, damp);
    }

    for (int i = 0; i < lineCount; ++i)
    {
        auto* ring = run.rings + i * ringStride;
        auto* written = filtered + i * runStride;
        const auto gain = run.feedback[i];
        for (int t = 0; t < padded; t += lanes)
            storeWide (written + t, loadWide (written + t) * gain + loadWide (run.noise + t));

        if (w + count <= ringLength)
        {
            // Whole vectors, then the rest: the samples past the run are still to be read.
            int t = 0;
            for (; t + lanes <= count; t += lanes)
                storeWide (ring + w + t, loadWide (written + t));
            for (; t < count; ++t)
                ring[w + t] = written[t];
        }
        else
        {
            for (int t = 0; t < count; ++t)
                ring[(w + t) & (ringLength - 1)] = written[t];
        }
    }

    for (int t = 0; t < padded; t += lanes)
    {
        auto s = Wide {};
        for (int i = 0; i < lineCount; ++i)
            s += loadWide (reads + i * runStride + t);
        storeWide (run.sums + t, s);
    }
}
} // namespace

void CombForest::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    loopDamping = std::exp (-dampingExponent / r);
    state = seed;
    outputScale = 1.0f / std::sqrt ((float) numLines);

    for (std::size_t i = 0; i < (std::size_t) numLines; ++i)
    {
        auto f = lowestPitchHz * std::pow (goldenRatio, pitchStep * (float) i);
        f = f < pitchFloorHz ? pitchFloorHz : std::min (f, pitchCeilingFraction * r);
        const auto length = r / f;
        delayLength[i] = length < shortestDelay ? shortestDelay : std::min (length, longestDelay);
        writeIndex[i] = 0;
        dampState[i] = 0.0f;
        lfoRate[i] = random::uniform (state) * lfoRangeHz + slowestLfoHz;
        lfoPhase[i] = random::uniform (state) * startPhaseScale;
    }

    rings.fill (0.0f);
    hasBase = false;

    // A delay never falls below 0.99 of its line's length, nor below two samples.
    longestRun = maximumRun;
    for (const auto length : delayLength)
        longestRun = std::min (longestRun, std::max ((int) shortestDelay, (int) (0.98f * length)));

    setAmount (amount);
}

void CombForest::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    feedback.fill (feedbackRange * amount + leastFeedback);
}

float CombForest::next()
{
    const auto n = random::bipolar (state) * noiseLevel;
    const auto phaseStep = twoPi / (float) sampleRate;

    std::array<float, numLines> wobbles, outputs;
    for (std::size_t i = 0; i < (std::size_t) numLines; ++i)
    {
        advanceRadians (lfoPhase[i], phaseStep * lfoRate[i]);
        wobbles[i] = wobbleOf (std::sin (lfoPhase[i]));
    }

    runLineSample ({ rings.data(), writeIndex[0], dampState.data(), delayLength.data(), feedback.data(),
                     wobbles.data(), n, outputs.data(), loopDamping });
    for (auto& w : writeIndex)
        w = (w + 1) % lineLength;

    auto s = 0.0f;
    for (const auto y : outputs)
        s += y;
    return std::tanh (outputScale * outputHalf * s);
}

void CombForest::wobbleFactors (const float* phases, float* factors, int lfos, int samples) noexcept
{
    // Each LFO in runs of up to 64 phases, the bracket around each run's first.
    alignas (32) float run[runStride], runFactors[runStride];
    for (int i = 0; i < lfos; ++i)
        for (int first = 0; first < samples; first += maximumRun)
        {
            const auto count = std::min (maximumRun, samples - first);
            const auto padded = (count + lanes - 1) / lanes * lanes;
            for (int t = 0; t < padded; ++t)
                run[t] = phases[(first + std::min (t, count - 1)) * lfos + i];

            const auto open = bracketRun (run, run[0], std::sin (run[0]), std::cos (run[0]), runFactors, padded);
            settleRuns (run, runFactors, &open, 1);
            for (int t = 0; t < count; ++t)
                factors[(first + t) * lfos + i] = runFactors[t];
        }
}

void CombForest::processBlock (const float*, float* output, int count)
{
    const auto phaseStep = twoPi / (float) sampleRate;
    alignas (32) float noise[maximumRun], sums[maximumRun];
    alignas (32) float phases[lineCount * runStride], wobbles[lineCount * runStride];
    std::uint64_t open[lineCount];

    for (int done = 0; done < count;)
    {
        // Runs of even length, whole vectors where the longest run allows.
        const auto left = count - done;
        const auto runsLeft = (left + longestRun - 1) / longestRun;
        auto n = (left + runsLeft - 1) / runsLeft;
        const auto roundedUp = (n + lanes - 1) / lanes * lanes;
        n = std::min (left, roundedUp <= longestRun ? roundedUp : n);
        const auto padded = (n + lanes - 1) / lanes * lanes;

        for (int t = 0; t < n; ++t)
            noise[t] = random::bipolar (state) * noiseLevel;
        for (int t = n; t < padded; ++t)
            noise[t] = 0.0f;

        // The LFOs four to a vector, each advancing as advanceRadians does; each
        // line's phases are padded with its last.
        constexpr int groups = lineCount / phaseLanes;
        Floats phase[groups], increment[groups];
        for (int g = 0; g < groups; ++g)
            for (int i = 0; i < phaseLanes; ++i)
            {
                phase[g][i] = lfoPhase[(size_t) (g * phaseLanes + i)];
                increment[g][i] = phaseStep * lfoRate[(size_t) (g * phaseLanes + i)];
            }

        for (int t = 0; t < n; ++t)
            for (int g = 0; g < groups; ++g)
            {
                const auto advanced = phase[g] + increment[g];
                const Ints wrapped = advanced > twoPi;
                phase[g] = (Floats) ((wrapped & (Ints) (advanced - twoPi)) | (~wrapped & (Ints) advanced));
                for (int i = 0; i < phaseLanes; ++i)
                    phases[(g * phaseLanes + i) * runStride + t] = phase[g][i];
            }

        for (int g = 0; g < groups; ++g)
            for (int i = 0; i < phaseLanes; ++i)
                lfoPhase[(size_t) (g * phaseLanes + i)] = phase[g][i];

        for (std::size_t i = 0; i < (std::size_t) lineCount; ++i)
        {
            auto* linePhases = phases + i * runStride;
            for (int t = n; t < padded; ++t)
                linePhases[t] = linePhases[n - 1];

            // The bracket starts again from a phase the LFO has moved away from.
            if (! hasBase || std::abs (linePhases[0] - basePhase[i]) > rebaseOffset)
            {
                basePhase[i] = linePhases[0];
                baseSine[i] = std::sin (linePhases[0]);
                baseCosine[i] = std::cos (linePhases[0]);
            }
            open[i] = bracketRun (linePhases, basePhase[i], baseSine[i], baseCosine[i], wobbles + i * runStride, padded);
        }
        hasBase = true;

        settleRuns (phases, wobbles, open, lineCount);

        runLines ({ rings.data(), writeIndex[0], dampState.data(), delayLength.data(), feedback.data(),
                    wobbles, noise, sums, loopDamping, n });
        for (auto& w : writeIndex)
            w = (w + n) % lineLength;

        VectorTanh::processScaled (sums, output + done, outputScale * outputHalf, n);
        done += n;
    }
}
} // namespace fennick
