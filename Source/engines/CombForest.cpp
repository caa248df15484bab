#include "CombForest.h"
#include "PhaseWrap.h"
#include "dsp/CpuDispatch.h"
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

/** What one run of the lines reads and keeps. The lines' write positions always
    move together (prepare starts them all at 0), so one position serves all. */
struct LineRun
{
    float* rings;             // the lines' rings interleaved: position p of line i at p * lineCount + i
    std::int32_t writeIndex;
    float* dampState;
    const float* delayLength;
    const float* feedback;
    const float* wobbles;     // lines per sample: sin (lfo phase) x 0.01 + 1
    const float* noise;       // one per sample
    float* outputs;           // lines per sample: what each line read
    float damping;
    int count;
};

/** The lines' delay reads, loop filters and writes for a run of samples, line
    after line within each sample, as next makes them. */
void runLinesBaseline (const LineRun& run) noexcept
{
    const auto towardInput = 1.0f - run.damping;
    auto w = run.writeIndex;

    for (int t = 0; t < run.count; ++t)
    {
        for (int i = 0; i < lineCount; ++i)
        {
            auto d = run.wobbles[t * lineCount + i] * run.delayLength[i];
            d = d < shortestDelay ? shortestDelay : std::min (d, longestRead);

            auto* ring = run.rings + i;
            const auto k = (std::int32_t) d;
            auto p = w - k;
            if (p < 0)
                p += ringLength;
            auto q = p - 1;
            if (q < 0)
                q += ringLength;
            const auto y = ring[p * lineCount] + (ring[q * lineCount] - ring[p * lineCount]) * (d - (float) k);

            run.dampState[i] = run.damping * run.dampState[i] + towardInput * y;
            ring[w * lineCount] = run.dampState[i] * run.feedback[i] + run.noise[t];
            run.outputs[t * lineCount + i] = y;
        }
        w = (w + 1) % ringLength;
    }
}

#if ! defined (ONDREL_BASELINE_ONLY)
/** The same with eight lines to an AVX2 register: the same float operations per
    line, the two ring reads gathered. */
__attribute__ ((target ("avx2"))) void runLinesAvx2 (const LineRun& run) noexcept
{
    constexpr int lanes = 8;
    constexpr int halves = lineCount / lanes;
    constexpr int positionShift = 4; // lineCount lines to a position
    static_assert (lineCount == 1 << positionShift);
    const auto damping = _mm256_set1_ps (run.damping);
    const auto towardInput = _mm256_set1_ps (1.0f - run.damping);
    const auto shortest = _mm256_set1_ps (shortestDelay);
    const auto longest = _mm256_set1_ps (longestRead);
    const auto size = _mm256_set1_epi32 (ringLength);
    const auto zero = _mm256_setzero_si256();
    const auto unit = _mm256_set1_epi32 (1);

    __m256 damp[halves], length[halves], gain[halves];
    __m256i start[halves];
    for (int h = 0; h < halves; ++h)
    {
        damp[h] = _mm256_loadu_ps (run.dampState + h * lanes);
        length[h] = _mm256_loadu_ps (run.delayLength + h * lanes);
        gain[h] = _mm256_loadu_ps (run.feedback + h * lanes);
        start[h] = _mm256_add_epi32 (_mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32 (h * lanes));
    }

    auto w = run.writeIndex;
    for (int t = 0; t < run.count; ++t)
    {
        const auto writeAt = _mm256_set1_epi32 (w);
        const auto noise = _mm256_set1_ps (run.noise[t]);

        for (int h = 0; h < halves; ++h)
        {
            auto d = _mm256_mul_ps (_mm256_loadu_ps (run.wobbles + t * lineCount + h * lanes), length[h]);
            d = _mm256_blendv_ps (d, longest, _mm256_cmp_ps (longest, d, _CMP_LT_OQ));
            d = _mm256_blendv_ps (d, shortest, _mm256_cmp_ps (d, shortest, _CMP_LT_OQ));

            const auto k = _mm256_cvttps_epi32 (d);
            auto p = _mm256_sub_epi32 (writeAt, k);
            p = _mm256_add_epi32 (p, _mm256_and_si256 (_mm256_cmpgt_epi32 (zero, p), size));
            auto q = _mm256_sub_epi32 (p, unit);
            q = _mm256_add_epi32 (q, _mm256_and_si256 (_mm256_cmpgt_epi32 (zero, q), size));

            const auto a = _mm256_i32gather_ps (run.rings, _mm256_add_epi32 (_mm256_slli_epi32 (p, positionShift), start[h]), 4);
            const auto b = _mm256_i32gather_ps (run.rings, _mm256_add_epi32 (_mm256_slli_epi32 (q, positionShift), start[h]), 4);
            const auto y = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), _mm256_sub_ps (d, _mm256_cvtepi32_ps (k))));

            damp[h] = _mm256_add_ps (_mm256_mul_ps (damping, damp[h]), _mm256_mul_ps (towardInput, y));
            _mm256_storeu_ps (run.rings + w * lineCount + h * lanes, _mm256_add_ps (_mm256_mul_ps (damp[h], gain[h]), noise));
            _mm256_storeu_ps (run.outputs + t * lineCount + h * lanes, y);
        }
        w = (w + 1) % ringLength;
    }

    for (int h = 0; h < halves; ++h)
        _mm256_storeu_ps (run.dampState + h * lanes, damp[h]);
}

const bool hasAvx2 = __builtin_cpu_supports ("avx2");
#endif

// The wobble factor takes sin (phase) only through (sin x 0.01 + 1) rounded to float,
// which moves in steps a hundred times wider than the sine's own. Along a run of an
// LFO's phases, sin and cos at the run's first phase give the sine within a tight
// bracket (sin (a + x) = sin a + x cos a - x^2 / 2 sin a, within |x|^3 / 6); where
// both ends of the bracket round to one factor, that factor is exact, since the
// rounding is monotonic. The C library's sine is needed only where a step falls inside.
//
// The bracket covers the C library's float sine and cosine error at the start and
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
constexpr int bracketLanes = 8;

/** factors[t * lfos + i] = the wobble factor of phases[t * lfos + i] where the bracket
    around LFO i's base decides it, else undecided, with bit i of undecidedLanes[t]
    set; lfos must be a multiple of eight, at most 64. */
void bracketRowsBaseline (const float* phases, const float* basePhase, const float* baseSine, const float* baseCosine,
                          float* factors, std::uint64_t* undecidedLanes, int lfos, int samples) noexcept
{
    for (int t = 0; t < samples; ++t)
        undecidedLanes[t] = 0;

    for (int i = 0; i < lfos; i += bracketLanes)
    {
        Wide start, sine, cosine;
        std::memcpy (&start, basePhase + i, sizeof start);
        std::memcpy (&sine, baseSine + i, sizeof sine);
        std::memcpy (&cosine, baseCosine + i, sizeof cosine);
        const auto halfSine = 0.5f * sine;

        for (int t = 0; t < samples; ++t)
        {
            Wide phase;
            std::memcpy (&phase, phases + t * lfos + i, sizeof phase);
            const auto x = phase - start;
            const auto near = sine + x * (cosine - x * halfSine);
            const WideInts close = (x <= farthestOffset) & (x >= -farthestOffset);

            const auto low = (near - sineBracket) * wobbleDepth + 1.0f;
            const auto high = (near + sineBracket) * wobbleDepth + 1.0f;
            const WideInts decided = (low == high) & close;
            const auto result = (Wide) ((decided & (WideInts) low) | (~decided & (WideInts) (Wide {} + undecided)));
            std::memcpy (factors + t * lfos + i, &result, sizeof result);
            for (int lane = 0; lane < bracketLanes; ++lane)
                if (decided[lane] == 0)
                    undecidedLanes[t] |= std::uint64_t { 1 } << (i + lane);
        }
    }
}

#if ! defined (ONDREL_BASELINE_ONLY)
/** The same with AVX2 intrinsics, the undecided lanes taken with one movemask. */
__attribute__ ((target ("avx2"))) void bracketRowsAvx2 (const float* phases, const float* basePhase, const float* baseSine,
                                                         const float* baseCosine, float* factors,
                                                         std::uint64_t* undecidedLanes, int lfos, int samples) noexcept
{
    for (int t = 0; t < samples; ++t)
        undecidedLanes[t] = 0;

    const auto farthest = _mm256_set1_ps (farthestOffset);
    const auto nearest = _mm256_set1_ps (-farthestOffset);
    const auto bracket = _mm256_set1_ps (sineBracket);
    const auto depth = _mm256_set1_ps (wobbleDepth);
    const auto one = _mm256_set1_ps (1.0f);
    const auto marker = _mm256_set1_ps (undecided);

    for (int i = 0; i < lfos; i += bracketLanes)
    {
        const auto start = _mm256_loadu_ps (basePhase + i);
        const auto sine = _mm256_loadu_ps (baseSine + i);
        const auto cosine = _mm256_loadu_ps (baseCosine + i);
        const auto halfSine = _mm256_mul_ps (_mm256_set1_ps (0.5f), sine);

        for (int t = 0; t < samples; ++t)
        {
            const auto x = _mm256_sub_ps (_mm256_loadu_ps (phases + t * lfos + i), start);
            const auto near = _mm256_add_ps (sine, _mm256_mul_ps (x, _mm256_sub_ps (cosine, _mm256_mul_ps (x, halfSine))));
            const auto close = _mm256_and_ps (_mm256_cmp_ps (x, farthest, _CMP_LE_OQ), _mm256_cmp_ps (x, nearest, _CMP_GE_OQ));

            const auto low = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (near, bracket), depth), one);
            const auto high = _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (near, bracket), depth), one);
            const auto decided = _mm256_and_ps (_mm256_cmp_ps (low, high, _CMP_EQ_OQ), close);
            _mm256_storeu_ps (factors + t * lfos + i, _mm256_blendv_ps (marker, low, decided));
            const auto open = (unsigned) (~_mm256_movemask_ps (decided) & 0xff);
            undecidedLanes[t] |= (std::uint64_t) open << i;
        }
    }
}
#endif

void bracketRows (const float* phases, const float* basePhase, const float* baseSine, const float* baseCosine,
                  float* factors, std::uint64_t* undecidedLanes, int lfos, int samples) noexcept
{
#if ! defined (ONDREL_BASELINE_ONLY)
    if (hasAvx2)
        return bracketRowsAvx2 (phases, basePhase, baseSine, baseCosine, factors, undecidedLanes, lfos, samples);
#endif
    bracketRowsBaseline (phases, basePhase, baseSine, baseCosine, factors, undecidedLanes, lfos, samples);
}

/** The C library's sine (through VectorSin, bit for bit) for the factors the bracket
    left undecided, in batches. */
void settleRows (const float* phases, float* factors, const std::uint64_t* undecidedLanes, int lfos, int samples) noexcept
{
    constexpr int batch = 128;
    alignas (32) float open[batch], sines[batch];
    int at[batch];
    int found = 0;

    const auto settle = [&]
    {
        VectorSin::process (open, sines, found);
        for (int u = 0; u < found; ++u)
            factors[at[u]] = wobbleOf (sines[u]);
        found = 0;
    };

    for (int t = 0; t < samples; ++t)
        for (auto lanes = undecidedLanes[t]; lanes != 0; lanes &= lanes - 1)
        {
            const auto j = t * lfos + __builtin_ctzll (lanes);
            at[found] = j;
            open[found++] = phases[j];
            if (found == batch)
                settle();
        }

    settle();
}

void runLines (const LineRun& run) noexcept
{
#if ! defined (ONDREL_BASELINE_ONLY)
    if (hasAvx2)
        return runLinesAvx2 (run);
#endif
    runLinesBaseline (run);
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

    runLinesBaseline ({ rings.data(), writeIndex[0], dampState.data(), delayLength.data(), feedback.data(),
                        wobbles.data(), &n, outputs.data(), loopDamping, 1 });
    for (auto& w : writeIndex)
        w = (w + 1) % lineLength;

    auto s = 0.0f;
    for (const auto y : outputs)
        s += y;
    return std::tanh (outputScale * outputHalf * s);
}

void CombForest::wobbleFactors (const float* phases, float* factors, int lfos, int samples) noexcept
{
    // Each LFO's bracket starts from its first phase; the rows go in runs as a block's do.
    constexpr int widest = 64, longest = 64;
    alignas (32) float start[widest], sine[widest], cosine[widest], rowPhases[widest * longest], rowFactors[widest * longest];
    std::uint64_t undecidedLanes[longest];
    const auto bracketed = std::min (widest, lfos / bracketLanes * bracketLanes);

    for (int i = 0; i < bracketed; ++i)
    {
        start[i] = phases[i];
        sine[i] = std::sin (start[i]);
        cosine[i] = std::cos (start[i]);
    }

    for (int first = 0; first < samples; first += longest)
    {
        const auto rows = std::min (longest, samples - first);
        for (int t = 0; t < rows; ++t)
            for (int i = 0; i < bracketed; ++i)
                rowPhases[t * bracketed + i] = phases[(first + t) * lfos + i];

        bracketRows (rowPhases, start, sine, cosine, rowFactors, undecidedLanes, bracketed, rows);
        settleRows (rowPhases, rowFactors, undecidedLanes, bracketed, rows);

        for (int t = 0; t < rows; ++t)
            for (int i = 0; i < lfos; ++i)
            {
                const auto j = (first + t) * lfos + i;
                factors[j] = i < bracketed ? rowFactors[t * bracketed + i] : wobbleOf (std::sin (phases[j]));
            }
    }
}

void CombForest::processBlock (const float*, float* output, int count)
{
    constexpr int most = 64;
    const auto phaseStep = twoPi / (float) sampleRate;
    alignas (32) float noise[most], sums[most], phases[most * lineCount], wobbles[most * lineCount], outputs[most * lineCount];
    std::uint64_t undecidedLanes[most];

    for (int done = 0; done < count;)
    {
        const auto n = std::min (most, count - done);

        for (int t = 0; t < n; ++t)
            noise[t] = random::bipolar (state) * noiseLevel;

        // The LFOs four to a vector, each advancing as advanceRadians does.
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
                std::memcpy (phases + t * lineCount + g * phaseLanes, &phase[g], sizeof phase[g]);
            }

        for (int g = 0; g < groups; ++g)
            for (int i = 0; i < phaseLanes; ++i)
                lfoPhase[(size_t) (g * phaseLanes + i)] = phase[g][i];

        // The brackets start again from a phase the run's LFO has moved away from.
        for (std::size_t i = 0; i < (std::size_t) lineCount; ++i)
            if (! hasBase || std::abs (phases[i] - basePhase[i]) > rebaseOffset)
            {
                basePhase[i] = phases[i];
                baseSine[i] = std::sin (phases[i]);
                baseCosine[i] = std::cos (phases[i]);
            }
        hasBase = true;
        bracketRows (phases, basePhase.data(), baseSine.data(), baseCosine.data(), wobbles, undecidedLanes, lineCount, n);
        settleRows (phases, wobbles, undecidedLanes, lineCount, n);

        runLines ({ rings.data(), writeIndex[0], dampState.data(), delayLength.data(),
                    feedback.data(), wobbles, noise, outputs, loopDamping, n });
        for (auto& w : writeIndex)
            w = (w + n) % lineLength;

        for (int t = 0; t < n; ++t)
        {
            auto s = 0.0f;
            for (int i = 0; i < lineCount; ++i)
                s += outputs[t * lineCount + i];
            sums[t] = s;
        }

        VectorTanh::processScaled (sums, output + done, outputScale * outputHalf, n);
        done += n;
    }
}
} // namespace fennick
