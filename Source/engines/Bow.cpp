/*
 * Generates a resonant tone from noise: a slowly drifting pressure scales random noise, a filter
 * shapes it, and three tuned modes ring from it side by side. Their sum is scaled, freed of DC and
 * normalized. next() makes one sample, while makeRun(), behind processBlock(), makes a whole run
 * with the drifts in vector lanes; both carry on from the same members, so a change to the
 * per-sample steps belongs in both. prepare() must come first, as it sets the rate, the mode
 * frequencies and the drifts; setAmount() then changes resonance and drift speed.
 */
#include "Bow.h"
#include "LevelRun.h"
#include "ResonatorFilters.h"

#include "../dsp/CpuDispatch.h"

#include <algorithm>
#include <cmath>

namespace fennick
{
namespace
{
// One slow random control; row 0 is the bow pressure and row k + 1 the pitch of mode k.
struct DriftSetting
{
    std::uint32_t seed;
    float keep;
    double prepareHz;
    float leastHz, rangeHz; // setAmount: least + range x amount
};

constexpr std::size_t pressureDrift = 0;
constexpr std::array<DriftSetting, Bow::numModes + 1> driftSettings { {
    { 0x3831A9A4u, 0.998f, 1.2, 0.8f, 1.7f },
    { 0xE21C52D1u, 0.9999f, 0.05, 0.02f, 0.08f },
    { 0xB31014C8u, 0.9999f, 0.05, 0.02f, 0.08f },
    { 0x4004DEE3u, 0.9999f, 0.05, 0.02f, 0.08f },
} };

constexpr float exciterCutoffHz = 250.0f;
constexpr float lowestFundamentalHz = 260.0f, fundamentalRangeHz = 150.0f;
constexpr std::array<float, Bow::numModes> modeRatios { 1.0f, 2.137f, 4.382f };
constexpr float modeSpreadHz = 60.0f;
constexpr float lowestModeHz = 250.0f;
constexpr float normalizerTarget = 0.3f;
constexpr float normalizerSeconds = 0.06f;
constexpr float qCurve = 0.8f, qRange = 320.0f, leastQ = 30.0f;
constexpr float lowestDriftHz = 0.0001f;
constexpr float pressureRange = 0.95f, leastPressure = 0.05f;
constexpr float noiseLevel = 0.5f;
// A drift of 0 gives a pitch factor of 0.97, 0.5 gives 1 and 1 gives 1.03.
constexpr float pitchWander = 0.03f;
constexpr std::int32_t retuneInterval = 8;
const float modeCountRoot = std::sqrt ((float) Bow::numModes);
} // namespace

void Bow::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    // Back to the seed, so each prepare() draws the same numbers for the modes and the noise.
    state = seed;
    prepareExciter (exciter, sampleRate, exciterCutoffHz);
    modes.prepare (sampleRate);

    // With draws of 0.5, h is 335 Hz and the second mode 30 + 335 x 2.137 = 745.9 Hz.
    const auto h = random::uniform (state) * fundamentalRangeHz + lowestFundamentalHz;
    for (std::size_t k = 0; k < (std::size_t) numModes; ++k)
    {
        const auto f = random::uniform (state) * modeSpreadHz + h * modeRatios[k];
        baseFrequency[k] = clampModeFrequency (f, lowestModeHz, r);
        modeFactor[k] = 1.0f;
        modes.setCentre ((int) k, baseFrequency[k]);
    }

    for (std::size_t d = 0; d < drifts.size(); ++d)
    {
        drifts[d] = {};
        drifts[d].setUp (sampleRate, driftSettings[d].seed, driftSettings[d].keep, driftSettings[d].prepareHz);
    }

    updateCountdown = 0;
    dcBlocker = {};
    dcBlocker.setCutoff (sampleRate);
    normalizer.setUpSeconds (sampleRate, normalizerTarget, normalizerSeconds);
    // Comes last because setUp() above was given prepareHz; this puts in the resonance and drift
    // rates that belong to the kept amount.
    setAmount (amount);
}

void Bow::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    // Amount 0 gives 30, 0.5 about 214 and 1 gives 350.
    const auto q = std::pow (amount, qCurve) * qRange + leastQ;
    modes.setResonanceOfAll (q);

    for (std::size_t d = 0; d < drifts.size(); ++d)
        drifts[d].setFrequency (std::max (amount * driftSettings[d].rangeHz + driftSettings[d].leastHz, lowestDriftHz));
}

void Bow::retune() noexcept
{
    const auto r = (float) sampleRate;
    // Worked out from the base frequency each time, so the wander does not accumulate.
    for (std::size_t k = 0; k < (std::size_t) numModes; ++k)
        modes.moveCentre ((int) k, clampModeFrequency (modeFactor[k] * baseFrequency[k], lowestModeHz, r));
}

float Bow::next()
{
    const auto pressure = drifts[pressureDrift].next();
    // The noise gain is 0.025 at pressure 0 and 0.5 at pressure 1, so the lowest pressure still
    // feeds the modes.
    const auto e = exciter.processSample (0, random::bipolar (state) * (pressure * pressureRange + leastPressure) * noiseLevel);

    for (std::size_t k = 0; k < (std::size_t) numModes; ++k)
        modeFactor[k] = (drifts[k + 1].next() * 2.0f - 1.0f) * pitchWander + 1.0f;

    // The modes are retuned every eighth sample, starting with the first.
    if (updateCountdown == 0)
    {
        retune();
        // Despite its name the counter goes up: 1 after this sample, then 8, and so back to 0, on
        // the seventh sample after it.
        updateCountdown = 1;
    }
    else if (++updateCountdown >= retuneInterval)
    {
        updateCountdown = 0;
    }

    alignas (32) float band[(std::size_t) modeLaneCount];
    ModeBank<numModes>::store (band, modes.step (0, e));

    auto s = 0.0f;
    for (int k = 0; k < numModes; ++k)
        s += band[k];

    // Three unrelated signals of equal level add up to about the root of 3 times the level of one.
    const auto y = s / modeCountRoot;
    return normalizer.process (dcBlocker.process (y));
}

namespace
{
/** The four drifts side by side: the bow pressure, then each mode's pitch. */
typedef float DriftFloats __attribute__ ((vector_size (16)));
typedef std::int32_t DriftInts __attribute__ ((vector_size (16)));
} // namespace

// With AVX2 the modes' vector is one register instead of two, with the same
// float operations. The drifts glide a lane each; one draws its new target in
// its own lane when its hold runs out.
ONDREL_WITH_AVX2_CLONE
void Bow::makeRun (float* output, int count) noexcept
{
    using Bank = ModeBank<numModes>;
    // The lane numbers below rest on this: lane 0 is the pressure, lanes 1 to 3 are the modes, and
    // the bank fits one vector.
    static_assert (Bank::vectors == 1 && numModes + 1 == 4 && pressureDrift == 0);
    auto g = Bank::load (modes.g), h = Bank::load (modes.h), gr = Bank::load (modes.gPlusR2);
    auto a = Bank::load (modes.s1), b = Bank::load (modes.s2);
    // The loop works on local copies, so whatever it changes has to be written back after it.
    auto x = state;
    auto hp = exciter;
    auto countdown = updateCountdown;
    const auto r = (float) sampleRate;

    DriftFloats current, target, keep;
    DriftInts hold;
    for (int d = 0; d < 4; ++d)
    {
        current[d] = drifts[(std::size_t) d].current;
        target[d] = drifts[(std::size_t) d].target;
        keep[d] = drifts[(std::size_t) d].keep;
        hold[d] = drifts[(std::size_t) d].countdown;
    }
    const auto glide = 1.0f - keep;
    DriftFloats factor {};

    for (int i = 0; i < count; ++i)
    {
        hold -= 1;
        const DriftInts due = hold <= 0;
        if (__builtin_expect ((due[0] | due[1] | due[2] | due[3]) != 0, 0))
            for (int d = 0; d < 4; ++d)
                if (due[d])
                {
                    // Each drift draws from its own random state, so one lane's sequence does not
                    // depend on when another draws.
                    target[d] = random::uniform (drifts[(std::size_t) d].state);
                    hold[d] = drifts[(std::size_t) d].holdSamples;
                }
        current = current + glide * (target - current);

        const auto pressure = current[0];
        const auto e = hp.processSample (0, random::bipolar (x) * (pressure * pressureRange + leastPressure) * noiseLevel);
        factor = (current * 2.0f - 1.0f) * pitchWander + 1.0f; // lanes 1 .. 3 are the modes'

        if (countdown == 0)
        {
            for (int k = 0; k < numModes; ++k)
                modes.moveCentre (k, clampModeFrequency (factor[k + 1] * baseFrequency[(std::size_t) k], lowestModeHz, r));
            // moveCentre() changed the members, so the local coefficients are stale. The states a
            // and b are not reloaded, since they are newer than modes.s1 and modes.s2.
            g = Bank::load (modes.g);
            h = Bank::load (modes.h);
            gr = Bank::load (modes.gPlusR2);
            countdown = 1;
        }
        else if (++countdown >= retuneInterval)
        {
            countdown = 0;
        }

        alignas (32) float band[(std::size_t) modeLaneCount];
        Bank::store (band, Bank::stepLanes (g, h, gr, a, b, e));

        auto s = 0.0f;
        for (int k = 0; k < numModes; ++k)
            s += band[k];

        output[i] = s / modeCountRoot;
    }

    state = x;
    exciter = hp;
    updateCountdown = countdown;
    for (int d = 0; d < 4; ++d)
    {
        drifts[(std::size_t) d].current = current[d];
        drifts[(std::size_t) d].target = target[d];
        drifts[(std::size_t) d].countdown = hold[d];
    }
    // With a count of 0, factor is still all zeros and must not reach modeFactor.
    if (count > 0)
        for (int k = 0; k < numModes; ++k)
            modeFactor[(std::size_t) k] = factor[k + 1];
    Bank::store (modes.s1, a);
    Bank::store (modes.s2, b);

    blockAndNormalize (dcBlocker, normalizer, output, count);
}

void Bow::processBlock (const float*, float* output, int count)
{
    makeRun (output, count);
}
} // namespace fennick
