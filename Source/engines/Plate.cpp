#include "Plate.h"
#include "PhaseWrap.h"
#include "ResonatorFilters.h"
#include "dsp/CpuDispatch.h"
#include "dsp/TptFilter.h"
#include "dsp/VectorSin.h"
#include "dsp/VectorTan.h"
#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace fennick
{
namespace
{
constexpr float lowestModeHz = 104.08757f;
constexpr float goldenRatio = 1.618034f;
constexpr float modeStep = 0.7f; // exponent of the golden ratio per mode
constexpr float baseFloorHz = 80.0f;
constexpr float gainReferenceHz = 200.0f;
constexpr float modeResonance = 8.0f;
constexpr float slowestLfoHz = 0.03f, lfoRangeHz = 0.04f;
constexpr float wobbleDepth = 0.02f;
constexpr float tuningRange = 1.5f, leastTuning = 0.5f; // frequency factor by amount
constexpr float sweepFloorHz = 40.0f;
constexpr float shortestPeriod = 2.0f;
constexpr float longestPeriod = 2046.0f;
constexpr float combFeedback = 0.92f;
constexpr float noiseLevel = 0.3f;
constexpr float drive = 1.5f;
constexpr std::int32_t combMask = Plate::combLength - 1;
const float modeCountRoot = std::sqrt ((float) Plate::numModes);
// The band-passes' damping term, 1 / resonance held in float as the state-variable design holds it.
constexpr float inverseResonance = static_cast<float> (1.0 / modeResonance);

constexpr int modeCount = Plate::numModes;

/** What one run of the modes reads and keeps. The combs' write positions always
    move together (prepare starts them all at 0), so one position serves all. */
struct ModeRun
{
    float* combs;                      // the combs' rings, Plate::combStride apart
    std::int32_t writeIndex;
    float* s1;
    float* s2;
    const float* modeGain;
    const Plate::Tuning* const* tunings; // one per sample
    const float* noise;                // one per sample
    float* outputs;                    // modes per sample: each comb's read times its gain
    int count;
};

/** One mode's band-pass sample, as the state-variable filter makes it. */
inline float bandPass (float& s1, float& s2, float g, float h, float input) noexcept
{
    return tpt::step (input, g, g + inverseResonance, h, s1, s2).band;
}

void runModesBaseline (const ModeRun& run) noexcept
{
    auto w = run.writeIndex;
    for (int t = 0; t < run.count; ++t)
    {
        const auto& tuning = *run.tunings[t];
        for (int i = 0; i < modeCount; ++i)
        {
            const auto x = bandPass (run.s1[i], run.s2[i], tuning.g[(size_t) i], tuning.h[(size_t) i], run.noise[t]);
            auto* comb = run.combs + i * Plate::combStride;
            const auto d = tuning.period[(size_t) i];
            const auto k = (std::int32_t) d;
            auto p = w - k;
            if (p < 0)
                p += Plate::combLength;
            auto q = p - 1;
            if (q < 0)
                q += Plate::combLength;
            const auto y = comb[p] + (comb[q] - comb[p]) * (d - (float) k);
            comb[w] = y * combFeedback + x;
            run.outputs[t * modeCount + i] = y * run.modeGain[i];
        }
        w = (w + 1) & combMask;
    }
}

#if ! defined (ONDREL_BASELINE_ONLY)
/** The same with the eight modes in the lanes of one AVX2 register: the same float
    operations per mode, the comb reads gathered. */
__attribute__ ((target ("avx2"))) void runModesAvx2 (const ModeRun& run) noexcept
{
    const auto damping = _mm256_set1_ps (inverseResonance);
    const auto feedback = _mm256_set1_ps (combFeedback);
    const auto size = _mm256_set1_epi32 (Plate::combLength);
    const auto zero = _mm256_setzero_si256();
    const auto unit = _mm256_set1_epi32 (1);
    const auto start = _mm256_mullo_epi32 (_mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32 (Plate::combStride));
    const auto gain = _mm256_loadu_ps (run.modeGain);
    auto s1 = _mm256_loadu_ps (run.s1);
    auto s2 = _mm256_loadu_ps (run.s2);

    auto w = run.writeIndex;
    for (int t = 0; t < run.count; ++t)
    {
        const auto& tuning = *run.tunings[t];
        const auto g = _mm256_load_ps (tuning.g.data());
        const auto h = _mm256_load_ps (tuning.h.data());
        const auto d = _mm256_load_ps (tuning.period.data());

        const auto band = tpt::step (run.noise[t], g, _mm256_add_ps (g, damping), h, s1, s2).band;

        const auto k = _mm256_cvttps_epi32 (d);
        auto p = _mm256_sub_epi32 (_mm256_set1_epi32 (w), k);
        p = _mm256_add_epi32 (p, _mm256_and_si256 (_mm256_cmpgt_epi32 (zero, p), size));
        auto q = _mm256_sub_epi32 (p, unit);
        q = _mm256_add_epi32 (q, _mm256_and_si256 (_mm256_cmpgt_epi32 (zero, q), size));
        const auto a = _mm256_i32gather_ps (run.combs, _mm256_add_epi32 (p, start), 4);
        const auto b = _mm256_i32gather_ps (run.combs, _mm256_add_epi32 (q, start), 4);
        const auto y = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), _mm256_sub_ps (d, _mm256_cvtepi32_ps (k))));

        alignas (32) float written[modeCount];
        _mm256_store_ps (written, _mm256_add_ps (_mm256_mul_ps (y, feedback), band));
        for (int i = 0; i < modeCount; ++i)
            run.combs[i * Plate::combStride + w] = written[i];
        _mm256_storeu_ps (run.outputs + t * modeCount, _mm256_mul_ps (y, gain));
        w = (w + 1) & combMask;
    }

    _mm256_storeu_ps (run.s1, s1);
    _mm256_storeu_ps (run.s2, s2);
}

// Read once at load; the model must be filled in first where this runs before libgcc's own constructor.
const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2"));
#endif

/** The band-pass gains of tangents g (as the state-variable design forms them) and
    the combs' periods for their centres. */
ONDREL_WITH_AVX2_CLONE
void designGainsAndPeriods (const float* centres, const float* g, float* h, float* periods, float rate, int count) noexcept
{
    for (int j = 0; j < count; ++j)
        h[j] = tpt::normaliser (g[j], inverseResonance);

    // The comb's period follows its mode's centre.
    for (int j = 0; j < count; ++j)
    {
        const auto t = rate / centres[j];
        periods[j] = t < shortestPeriod ? shortestPeriod : std::min (t, longestPeriod);
    }
}

void runModes (const ModeRun& run) noexcept
{
#if ! defined (ONDREL_BASELINE_ONLY)
    if (hasAvx2)
        return runModesAvx2 (run);
#endif
    runModesBaseline (run);
}
} // namespace

void Plate::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    state = seed;

    for (std::size_t i = 0; i < (std::size_t) numModes; ++i)
    {
        const auto f = clampModeFrequency (lowestModeHz * std::pow (goldenRatio, modeStep * (float) i), baseFloorHz, r);
        baseFrequency[i] = f;
        modeGain[i] = 1.0f / std::sqrt (f / gainReferenceHz + 1.0f);
        writeIndex[i] = 0;
        s1[i] = s2[i] = 0.0f;
    }

    tuned = false;

    combs.fill (0.0f);

    lfoPhase = 0.0f;
    lfoRate = random::uniform (state) * lfoRangeHz + slowestLfoHz;
    setAmount (amount);
}

void Plate::setAmount (float newAmount)
{
    // next reads the amount directly.
    amount = std::clamp (newAmount, 0.0f, 1.0f);
}

float Plate::frequencyFactor (float lfoSine) const noexcept
{
    return (lfoSine * wobbleDepth + 1.0f) * (amount * tuningRange + leastTuning);
}

const Plate::Tuning& Plate::tuningFor (float factor)
{
    // The slow wobble leaves the factor unchanged for runs of samples, and every
    // mode's design follows from it alone.
    if (tuned && factor == tunedFactor)
        return tuning;

    design (&factor, &tuning, 1);
    tunedFactor = factor;
    tuned = true;
    return tuning;
}

void Plate::design (const float* factors, Tuning* tunings, int count)
{
    // All the run's designs at once: the tangents' long dependency chains then
    // overlap instead of following one another.
    constexpr int most = (maximumRun + 1) * numModes;
    const auto r = (float) sampleRate;
    alignas (32) float centres[most], g[most], h[most], periods[most];
    const auto values = count * numModes;

    for (int d = 0; d < count; ++d)
        for (int i = 0; i < numModes; ++i)
            centres[d * numModes + i] = clampModeFrequency (factors[d] * baseFrequency[(size_t) i], sweepFloorHz, r);
    filterTangents (centres, sampleRate, g, values);
    designGainsAndPeriods (centres, g, h, periods, r, values);

    for (int d = 0; d < count; ++d)
    {
        std::memcpy (tunings[d].g.data(), g + d * numModes, sizeof (float) * numModes);
        std::memcpy (tunings[d].h.data(), h + d * numModes, sizeof (float) * numModes);
        std::memcpy (tunings[d].period.data(), periods + d * numModes, sizeof (float) * numModes);
    }
}

float Plate::next()
{
    const auto r = (float) sampleRate;
    advanceRadians (lfoPhase, (twoPi / r) * lfoRate);
    const auto c = std::sin (lfoPhase);

    const auto n = random::bipolar (state) * noiseLevel;
    const Tuning* tunings[] { &tuningFor (frequencyFactor (c)) };
    std::array<float, numModes> outputs;
    runModesBaseline ({ combs.data(), writeIndex[0], s1.data(), s2.data(), modeGain.data(),
                        tunings, &n, outputs.data(), 1 });
    for (auto& w : writeIndex)
        w = (w + 1) & combMask;

    auto s = 0.0f;
    for (const auto y : outputs)
        s += y;
    return std::tanh (s / modeCountRoot * drive);
}

void Plate::processBlock (const float*, float* output, int count)
{
    constexpr int most = maximumRun;
    const auto r = (float) sampleRate;
    alignas (32) float noise[most], sines[most], outputs[most * modeCount];
    // A run holds the tuning it starts with and at most one new one per sample.
    Tuning designs[most + 1];
    const Tuning* tunings[most];
    float newFactors[most];
    int which[most];

    for (int done = 0; done < count;)
    {
        const auto n = std::min (most, count - done);

        for (int t = 0; t < n; ++t)
        {
            advanceRadians (lfoPhase, (twoPi / r) * lfoRate);
            sines[t] = lfoPhase;
        }
        VectorSin::process (sines, sines, n);

        // Sample t runs with designs[which[t]]; 0 is the tuning the run starts with.
        designs[0] = tuning;
        int designed = 1;
        for (int t = 0; t < n; ++t)
        {
            noise[t] = random::bipolar (state) * noiseLevel;
            const auto factor = frequencyFactor (sines[t]);
            if (! (tuned && factor == tunedFactor))
            {
                newFactors[designed - 1] = factor;
                tunedFactor = factor;
                tuned = true;
                which[t] = designed++;
            }
            else
            {
                which[t] = t > 0 ? which[t - 1] : 0;
            }
        }

        design (newFactors, designs + 1, designed - 1);
        tuning = designs[designed - 1];
        for (int t = 0; t < n; ++t)
            tunings[t] = &designs[which[t]];

        runModes ({ combs.data(), writeIndex[0], s1.data(), s2.data(), modeGain.data(),
                    tunings, noise, outputs, n });
        for (auto& w : writeIndex)
            w = (w + n) & combMask;

        for (int t = 0; t < n; ++t)
        {
            auto s = 0.0f;
            for (int i = 0; i < modeCount; ++i)
                s += outputs[t * modeCount + i];
            outputs[t] = s / modeCountRoot;
        }

        VectorTanh::processScaled (outputs, output + done, drive, n);
        done += n;
    }
}
} // namespace fennick
