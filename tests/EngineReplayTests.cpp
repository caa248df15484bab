// The replay engines react to the input only through its onsets: their output
// is a function of the onset times, never of the input waveform.
#include "engines/Churn.h"
#include "engines/Machinery.h"
#include "engines/Stutter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using namespace fennick;

constexpr double coreRate = 96000.0;
constexpr float coreAmount = 0.5f;

std::vector<float> run (Candidate& engine, const std::vector<float>& input)
{
    engine.prepare (coreRate);
    engine.setAmount (coreAmount);
    std::vector<float> output;
    output.reserve (input.size());
    for (auto x : input)
        output.push_back (engine.process (x));
    return output;
}

/** Sample indices at which a follower, as the engines run it, reports an onset. */
std::vector<int> onsetsOf (const std::vector<float>& input)
{
    OnsetFollower follower;
    follower.prepare (coreRate);
    std::vector<int> onsets;
    for (size_t n = 0; n < input.size(); ++n)
    {
        follower.process (input[n]);
        if (follower.onset)
            onsets.push_back ((int) n);
    }
    return onsets;
}

/** Silence with single full-scale clicks: one onset per click. */
std::vector<float> clicks (int length, std::initializer_list<int> positions)
{
    std::vector<float> input ((size_t) length, 0.0f);
    for (auto n : positions)
        input[(size_t) n] = 1.0f;
    return input;
}

/** A steady tone kept under the follower's onset floor: input, but no onset. */
std::vector<float> toneBelowOnsetFloor (int length)
{
    constexpr float frequencyHz = 440.0f;
    constexpr float level = 0.9f * OnsetFollower::onsetFloor;
    std::vector<float> input ((size_t) length);
    for (int n = 0; n < length; ++n)
        input[(size_t) n] = level * std::sin (6.2831855f * frequencyHz * (float) (n / coreRate));
    return input;
}

int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t n = 0; n < std::min (a.size(), b.size()); ++n)
        if (a[n] != b[n])
            return (int) n;
    return -1;
}

/** Normalised correlation of x[start, start + length) with the same span one lag later. */
double lagCorrelation (const std::vector<float>& x, int start, int length, int lag)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int n = start; n < start + length; ++n)
    {
        const double a = x[(size_t) n], b = x[(size_t) (n + lag)];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xy / std::sqrt (xx * yy + 1e-30);
}

using EngineFactory = std::function<std::unique_ptr<Candidate>()>;

struct ReplayEngine
{
    const char* name;
    EngineFactory make;
    int audibleAfter; // samples from an onset to the first sample it changes
};

void PrintTo (const ReplayEngine& engine, std::ostream* stream) { *stream << engine.name; }

class ReplayEngines : public ::testing::TestWithParam<ReplayEngine>
{
};

TEST_P (ReplayEngines, InputWithoutOnsetsChangesNothing)
{
    constexpr int length = 96000;
    const auto tone = toneBelowOnsetFloor (length);
    ASSERT_TRUE (onsetsOf (tone).empty());

    auto silentEngine = GetParam().make();
    auto toneEngine = GetParam().make();
    EXPECT_EQ (firstDifference (run (*silentEngine, std::vector<float> ((size_t) length, 0.0f)), run (*toneEngine, tone)), -1);
}

TEST_P (ReplayEngines, AnOnsetReplaysFromItsOwnSample)
{
    constexpr int length = 20000;
    constexpr int clickAt = 3000; // before Churn's first chop tick
    const auto input = clicks (length, { clickAt });
    ASSERT_EQ (onsetsOf (input), std::vector<int> { clickAt });

    auto silentEngine = GetParam().make();
    auto clickedEngine = GetParam().make();
    EXPECT_EQ (firstDifference (run (*silentEngine, std::vector<float> ((size_t) length, 0.0f)), run (*clickedEngine, input)),
               clickAt + GetParam().audibleAfter);
}

// Stutter leaves its band-passed noise in the onset sample itself; Churn's new
// slice starts at the zero of its window and draws its offset from the noise
// generator, so its output changes one sample later.
INSTANTIATE_TEST_SUITE_P (Engines, ReplayEngines,
                          ::testing::Values (ReplayEngine { "Stutter", [] { return std::unique_ptr<Candidate> (new Stutter()); }, 0 },
                                             ReplayEngine { "Churn", [] { return std::unique_ptr<Candidate> (new Churn()); }, 1 }),
                          [] (const ::testing::TestParamInfo<ReplayEngine>& param) { return std::string (param.param.name); });

TEST (StutterReplay, SilenceGivesOnlyBandPassedNoise)
{
    // The quiet path of the engine, rebuilt from its parts: noise, a 2 kHz band-pass,
    // the DC blocker and the normaliser, never a grain.
    constexpr int length = 48000;
    Stutter engine;
    const auto output = run (engine, std::vector<float> (length, 0.0f));

    std::uint32_t state = Stutter::seed;
    BandPass filter;
    prepareBandPass (filter, coreRate);
    filter.setResonance (0.7f);
    filter.setCutoffFrequency (2000.0f);
    DcBlocker dc;
    dc.setCutoff (coreRate);
    LevelNormalizer normalizer;
    normalizer.setUp (coreRate, 0.34f);
    for (int n = 0; n < length; ++n)
    {
        const auto expected = normalizer.process (1.4f * dc.process (0.6f * filter.processSample (0, random::bipolar (state))));
        ASSERT_EQ (output[(size_t) n], expected) << "at sample " << n;
    }
}

TEST (StutterReplay, RepeatsThirteenGrainsOf56Milliseconds)
{
    // At the amount 0.5 an onset repeats a 56 ms grain 13 times; the repeats show
    // as a near-perfect correlation one grain apart, which ends with the last one.
    const auto grain = (int) (56.0f * 0.001f * (float) coreRate);
    const auto clickAt = grain + 1000; // the history holds a full grain of noise
    constexpr int repeats = 13;
    const auto length = clickAt + (repeats + 3) * grain;

    Stutter engine;
    const auto output = run (engine, clicks (length, { clickAt }));

    for (int k = 0; k < repeats - 1; ++k)
        EXPECT_GT (lagCorrelation (output, clickAt + k * grain, grain, grain), 0.9) << "repeat " << k;
    // The last repeat is followed by band-passed noise again.
    EXPECT_LT (std::abs (lagCorrelation (output, clickAt + (repeats - 1) * grain, grain, grain)), 0.2);
    EXPECT_LT (std::abs (lagCorrelation (output, clickAt + 2, grain, grain + 1)), 0.2);
}

TEST (ChurnReplay, SilenceCutsOnTheChopClockOnly)
{
    // Before the first cut the output is the running noise at (1 - mix) = 0.45;
    // the first chop tick comes after 1 / 15.543 s.
    constexpr int length = 8000;
    Churn engine;
    const auto output = run (engine, std::vector<float> (length, 0.0f));

    std::uint32_t state = Churn::seed;
    DcBlocker dc;
    dc.setCutoff (coreRate);
    LevelNormalizer normalizer;
    normalizer.setUp (coreRate, 0.34f);
    int firstCut = -1;
    for (int n = 0; n < length && firstCut < 0; ++n)
        if (output[(size_t) n] != normalizer.process (dc.process (0.45f * random::bipolar (state))))
            firstCut = n;

    const auto chopHz = 2.0f + 22.0f * std::pow (0.5f, 0.7f);
    EXPECT_NEAR (firstCut, coreRate / chopHz - 1.0, 2.0);
}

TEST (ChurnReplay, SlicesLoopUntilTheNextCut)
{
    // At 0.5 a slice is 39 ms and loops, mixed with fresh noise, until the next
    // cut; chop ticks come every 64 ms. A click just after the first tick cuts a
    // slice that loops once before the second tick replaces it.
    const auto slice = (int) ((60.0f - 42.0f * 0.5f) * 0.001f * (float) coreRate);
    const auto chopPeriod = (int) (coreRate / (2.0f + 22.0f * std::pow (0.5f, 0.7f)));
    const auto clickAt = chopPeriod + 800;
    Churn engine;
    const auto output = run (engine, clicks (2 * chopPeriod + slice, { clickAt }));

    const auto start = clickAt + 200;
    const auto span = 2 * chopPeriod - start - slice - 100;
    ASSERT_GT (span, slice / 4);
    EXPECT_GT (lagCorrelation (output, start, span, slice), 0.5);
    EXPECT_LT (std::abs (lagCorrelation (output, start, span, slice + 7)), 0.15);
    // After the second tick the loop is a different slice.
    EXPECT_LT (std::abs (lagCorrelation (output, 2 * chopPeriod - slice + 100, slice - 200, slice)), 0.15);
}
} // namespace
