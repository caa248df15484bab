// One suite over every engine the engine table creates, so engines added to the
// table are covered without new tests.
#include "EngineCarriers.h"
#include "RunComparison.h"
#include "engines/BreakpointWave.h"
#include "engines/EngineTable.h"
#include "engines/TuningParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using fennick::Candidate;
using fennick::EngineTable;

constexpr double coreRate = 96000.0;
// Samples by which channel 1 is run ahead: its sample n must equal sample n + 1009 of channel 0.
constexpr int channelOffset = 1009;
// The amount makePrepared applies; tests that need another one set it afterwards.
constexpr float coreAmount = 0.5f;

struct EngineRow
{
    // Index into the engine table. A carrier the table fills but that has no row here fails the
    // identity test.
    int carrier;
    const char* id;
    const char* category;
    int paramCount; // 0 for free-running engines
};

// The carriers that are engines, with the identity each must report.
const std::vector<EngineRow> expectedEngines {
    { 8, "gendy", "digital", 0 },         { 11, "rumble", "color", 0 },        { 12, "turbulence", "movement", 0 },
    { 13, "flint", "digital", 0 },        { 15, "snap", "movement", 3 },       { 16, "wah", "movement", 2 },
    { 17, "resonor", "movement", 2 },     { 18, "flux", "movement", 3 },       { 19, "phase", "movement", 4 },
    { 20, "fold", "movement", 2 },        { 21, "stutter", "movement", 2 },    { 22, "siren", "movement", 3 },
    { 23, "warp", "movement", 3 },        { 24, "churn", "movement", 3 },      { 79, "chirp-dust", "granular", 0 },
    { 80, "crunch", "digital", 0 },       { 95, "glisson", "granular", 0 },    { 96, "comb-forest", "modal", 0 },
    { 97, "crystal", "modal", 0 },        { 98, "halo", "modal", 0 },          { 99, "machine", "modal", 0 },
    { 100, "plate", "modal", 0 },         { 101, "screech", "modal", 0 },      { 102, "smolder", "movement", 0 },
    { 103, "gong", "modal", 0 },          { 104, "bow", "modal", 0 },          { 105, "coil", "modal", 0 },
};

// The tuning parameters of the input-reactive engines, in index order:
// name, minimum, maximum, step, default.
const std::map<std::string, std::vector<fennick::ParameterSpec>> tuningParameterTable {
    { "snap", { { "sweepHz", 6000.0f, 24000.0f, 500.0f, 24000.0f }, { "Qtop", 5.0f, 40.0f, 0.5f, 40.0f },
                { "decayMs", 30.0f, 800.0f, 5.0f, 45.0f } } },
    { "wah", { { "Qtop", 2.0f, 30.0f, 0.5f, 11.0f }, { "sweepX", 5.0f, 40.0f, 1.0f, 20.0f } } },
    { "resonor", { { "qMax", 2.0f, 40.0f, 1.0f, 22.0f }, { "driftFd", 0.0f, 1.0f, 0.05f, 0.55f } } },
    { "siren", { { "Qtop", 3.0f, 25.0f, 0.5f, 10.0f }, { "spread", 0.5f, 3.5f, 0.1f, 1.5f },
                 { "rateHz", 1.5f, 12.0f, 0.5f, 5.0f } } },
    { "warp", { { "Qtop", 3.0f, 30.0f, 0.5f, 12.0f }, { "morph", 0.2f, 1.0f, 0.05f, 0.85f },
                { "rateHz", 0.03f, 1.2f, 0.01f, 0.15f } } },
    { "flux", { { "fb", 0.5f, 0.99f, 0.01f, 0.87f }, { "glideMs", 5.0f, 40.0f, 1.0f, 23.0f },
                { "driftFd", 0.0f, 1.0f, 0.05f, 0.85f } } },
    { "phase", { { "fb", 0.5f, 0.98f, 0.01f, 0.87f }, { "depth", 0.5f, 1.5f, 0.05f, 1.0f },
                 { "sweepHz", 3000.0f, 12000.0f, 250.0f, 6000.0f }, { "driftFd", 0.0f, 1.0f, 0.05f, 0.85f } } },
    { "fold", { { "kFold", 3.0f, 40.0f, 1.0f, 25.0f }, { "driftFd", 0.0f, 1.0f, 0.05f, 0.85f } } },
    { "stutter", { { "reps", 4.0f, 48.0f, 1.0f, 24.0f }, { "grainMs", 4.0f, 40.0f, 1.0f, 12.0f } } },
    { "churn", { { "chopHz", 4.0f, 48.0f, 1.0f, 24.0f }, { "sliceMs", 6.0f, 60.0f, 1.0f, 18.0f },
                 { "mix", 0.3f, 1.0f, 0.05f, 0.9f } } },
};

// Returns null for a carrier without a row. The pointer refers to the constant list above, so it
// stays valid for the whole run.
const EngineRow* findRow (int carrier)
{
    for (const auto& row : expectedEngines)
        if (row.carrier == carrier)
            return &row;
    return nullptr;
}


/** A fresh engine of one carrier, taken from a freshly built table. */
std::unique_ptr<Candidate> makeEngine (int carrier)
{
    EngineTable table;
    fennick::rebuildEngineTable (table);
    // Moving the pointer out hands ownership to the caller, while the table and its other engines
    // are destroyed on return. A carrier whose slot is empty gives null, so callers pass carriers
    // from tableCarriers() or ones known to be filled.
    return std::move (table[(size_t) carrier]);
}

/** Prepared as the texture core prepares channel 0, with the core's first setAmount applied. */
std::unique_ptr<Candidate> makePrepared (int carrier)
{
    auto engine = makeEngine (carrier);
    engine->prepare (coreRate);
    engine->setAmount (coreAmount);
    return engine;
}

// Having tuning parameters is the sole mark of a reactive engine here, so an engine that gains its
// first parameter moves from the free-running suite to the reactive one.
bool isReactive (const Candidate& engine) { return engine.paramCount() > 0; }

std::vector<int> tableCarriersWhere (bool (*keep) (const Candidate&))
{
    std::vector<int> carriers;
    // The temporary engine lives until the condition has been evaluated, so keep may read it but
    // must not hold on to it.
    for (int carrier : tableCarriers())
        if (keep (*makeEngine (carrier)))
            carriers.push_back (carrier);
    return carriers;
}

// Gendy's twin is pre-run at its construction amount of 0.8, not the 0.5 that
// channel 0 plays at, so the two channels are not merely shifted copies.
bool runsAtOneAmount (const Candidate& engine) { return std::strcmp (engine.id(), "gendy") != 0; }

// The exact complement of isReactive, so each table carrier lands in either the free-running or
// the reactive suite. It is a named function because tableCarriersWhere takes a plain function
// pointer.
bool isFreeRunning (const Candidate& engine) { return ! isReactive (engine); }

using InputSignal = std::function<float (int)>;

// Continues from the engine's present state, but counts the input index from 0 again on each call.
// A signal placed by index therefore restarts with each render.
std::vector<float> render (Candidate& engine, int samples, const InputSignal& input)
{
    std::vector<float> out ((size_t) samples);
    for (int n = 0; n < samples; ++n)
        out[(size_t) n] = engine.process (input (n));
    return out;
}

float silence (int) { return 0.0f; }

/** Deterministic loud white noise, independent of any engine's generator. */
InputSignal loudNoise (float peak, std::uint32_t seed = 12345u)
{
    // Copying the returned function shares this state, so a copy continues the sequence instead of
    // repeating it. A new call of loudNoise starts again from the seed, which is how separate
    // renders get identical input.
    auto state = std::make_shared<std::uint32_t> (seed);
    return [state, peak] (int)
    {
        *state = *state * 1664525u + 1013904223u;
        // The 24-bit value divided by 2^23 lies in [0, 2), so the result lies in [-peak, peak).
        // The sample index is ignored: the value depends on how many calls came before.
        return peak * ((float) (*state >> 8) / 8388608.0f - 1.0f);
    };
}

/** A few samples of full-scale clicks every periodSamples. */
InputSignal impulses (int periodSamples, float peak)
{
    // The first click covers samples 0 to 3, and with a period of 3000 the next covers 3000 to
    // 3003. The period must not be zero.
    return [periodSamples, peak] (int n) { return (n % periodSamples) < 4 ? peak : 0.0f; };
}

class EngineSuite : public ::testing::TestWithParam<int>
{
};

// Deriving shares just the carrier parameter: GoogleTest does not run the tests written for
// EngineSuite again under the derived suites, so each can have its own carrier list.
class FreeRunningEngineSuite : public EngineSuite
{
};

class ReactiveEngineSuite : public EngineSuite
{
};

class ChannelLeadSuite : public EngineSuite
{
};

// GoogleTest accepts only letters, digits and underscores in parameter names, so "chirp-dust" on
// carrier 79 becomes "chirp_dust_79". The carrier suffix keeps names distinct even if two engines
// shared an id.
std::string engineName (const ::testing::TestParamInfo<int>& info)
{
    std::string name = makeEngine (info.param)->id();
    for (auto& c : name)
        if (c == '-')
            c = '_';
    return name + "_" + std::to_string (info.param);
}

//==============================================================================
TEST_P (EngineSuite, IdentityAndParameterInterface)
{
    const auto carrier = GetParam();
    const auto* row = findRow (carrier);
    // This must stop the test, since the row is dereferenced below.
    ASSERT_NE (row, nullptr) << "carrier " << carrier << " is not an engine carrier";

    auto engine = makeEngine (carrier);
    EXPECT_STREQ (engine->id(), row->id);
    EXPECT_STREQ (engine->category(), row->category);
    ASSERT_EQ (engine->paramCount(), row->paramCount);

    if (row->paramCount == 0)
    {
        // Starting from -1, which is none of the expected values, shows that paramRange really
        // wrote all three outputs.
        float minimum = -1.0f, maximum = -1.0f, step = -1.0f;
        engine->paramRange (0, minimum, maximum, step);
        EXPECT_EQ (minimum, 0.0f);
        EXPECT_EQ (maximum, 1.0f);
        EXPECT_EQ (step, 0.01f);
        EXPECT_STREQ (engine->paramName (0), "");
        EXPECT_EQ (engine->getParam (0), 0.0f);
        return;
    }

    // at() throws for an id without an entry, so a reactive engine needs both a row and an entry
    // in the parameter table.
    const auto& specs = tuningParameterTable.at (row->id);
    ASSERT_EQ ((int) specs.size(), row->paramCount);
    for (int i = 0; i < row->paramCount; ++i)
    {
        const auto& spec = specs[(size_t) i];
        float minimum = 0.0f, maximum = 0.0f, step = 0.0f;
        engine->paramRange (i, minimum, maximum, step);
        EXPECT_STREQ (engine->paramName (i), spec.name);
        EXPECT_EQ (minimum, spec.minimum) << spec.name;
        EXPECT_EQ (maximum, spec.maximum) << spec.name;
        EXPECT_EQ (step, spec.step) << spec.name;
        EXPECT_EQ (engine->getParam (i), spec.defaultValue) << spec.name;
    }

    // An index that names no parameter addresses the last one, and every value
    // is stored clamped to its parameter's range.
    const auto last = row->paramCount - 1;
    const auto& lastSpec = specs.back();
    EXPECT_STREQ (engine->paramName (row->paramCount), lastSpec.name);
    EXPECT_STREQ (engine->paramName (-1), lastSpec.name);
    // For snap the last parameter is decayMs, 30 to 800 with default 45: this call addresses index
    // 8 and must store 800 at index 2. The value 1234.5 lies above the maximum of each engine's
    // last parameter, and -1234.5 below its minimum.
    engine->setParam (row->paramCount + 5, 1234.5f);
    EXPECT_EQ (engine->getParam (last), lastSpec.maximum);
    EXPECT_EQ (engine->getParam (-3), lastSpec.maximum);
    engine->setParam (last, -1234.5f);
    EXPECT_EQ (engine->getParam (last), lastSpec.minimum);
    // NaN has no nearest end of the range to be clamped to, so it must bring back the default, 45
    // for snap.
    engine->setParam (last, NAN);
    EXPECT_EQ (engine->getParam (last), lastSpec.defaultValue);
}

TEST_P (ChannelLeadSuite, ChannelOneRunsTheSameSignal1009SamplesAhead)
{
    auto channel0 = makeEngine (GetParam());

    // The core pre-runs channel 1 right after prepare, then its amount cache
    // applies 0.5 on the first drawn sample of either channel.
    auto channel1 = makeEngine (GetParam());
    channel0->prepare (coreRate);
    channel1->prepare (coreRate);
    // This pre-run comes before setAmount, so it plays at the amount the engine holds after
    // prepare. An engine whose sound at that amount differs from its sound at 0.5 cannot keep an
    // exact lead.
    for (int n = 0; n < channelOffset; ++n)
        channel1->next();
    channel0->setAmount (coreAmount);
    channel1->setAmount (coreAmount);

    // A free-running engine ignores its input; a reactive one keeps the lead
    // exactly only while its input is silent.
    const float input = isReactive (*channel0) ? 0.0f : 0.3f;
    constexpr int compared = 20000;
    // Channel 0 needs 1009 samples more, because the last comparison reads its index 19999 + 1009
    // = 21008.
    std::vector<float> zero ((size_t) (compared + channelOffset));
    std::vector<float> one ((size_t) compared);
    for (auto& y : zero)
        y = channel0->process (input);
    // Channel 1 is read through next() and channel 0 through process(), so the test also requires
    // the two calls to agree for an input the engine does not react to.
    for (auto& y : one)
        y = channel1->next();

    for (int n = 0; n < compared; ++n)
        ASSERT_EQ (one[(size_t) n], zero[(size_t) (n + channelOffset)]) << "sample " << n;
    // Two silent outputs would pass the comparison above without proving anything.
    EXPECT_GT (*std::max_element (one.begin(), one.end()), 0.0f) << "the compared signal must not be silence";
}

TEST_P (FreeRunningEngineSuite, IgnoresItsInputAndParameters)
{
    constexpr int compared = 20000;
    auto plain = makePrepared (GetParam());
    auto driven = makePrepared (GetParam());
    // Index 0 names no parameter in a free-running engine, so the call must leave the sound as it
    // is.
    driven->setParam (0, 0.9f);
    auto noise = loudNoise (2.0f);
    for (int n = 0; n < compared; ++n)
        ASSERT_EQ (driven->process (noise (n)), plain->next()) << "sample " << n;
}

TEST_P (EngineSuite, SecondPrepareStartsAgainFromTheSeed)
{
    constexpr int samples = 30000;
    auto engine = makePrepared (GetParam());
    // Each render gets a newly seeded noise, so the three compared outputs come from the same
    // input sequence.
    const auto first = render (*engine, samples, loudNoise (1.0f));

    // Run on with other input and amounts, then prepare again.
    engine->setAmount (0.9f);
    // The output is discarded; the render is there to leave the engine in a different state, which
    // prepare must then clear completely.
    render (*engine, samples, impulses (3000, 1.0f));
    engine->setAmount (0.5f);
    engine->prepare (coreRate);
    engine->setAmount (coreAmount);
    const auto again = render (*engine, samples, loudNoise (1.0f));

    // The core's way: a rebuilt table with fresh engines.
    auto rebuilt = makePrepared (GetParam());
    const auto fresh = render (*rebuilt, samples, loudNoise (1.0f));

    for (int n = 0; n < samples; ++n)
    {
        ASSERT_EQ (again[(size_t) n], first[(size_t) n]) << "same object, sample " << n;
        ASSERT_EQ (fresh[(size_t) n], first[(size_t) n]) << "rebuilt engine, sample " << n;
    }
}

/** An engine's runs of every length the core asks for and longer ones, through
    onsets, non-finite input and a change of amount between runs, against its
    single samples. */
std::vector<RunComparison> runsAgainstSingleSamples (int carrier)
{
    constexpr int samples = 24000;
    auto input = [noise = loudNoise (0.7f), clicks = impulses (3100, 1.0f)] (int n) mutable
    {
        const auto x = 0.5f * noise (n) + clicks (n);
        // NaN arrives at samples 17, 5020, 10023 and so on, infinity at 3, 7004, 14005 and 21006.
        // The noise is drawn before the choice, so its sequence advances at those samples too.
        return n % 5003 == 17 ? NAN : (n % 7001 == 3 ? INFINITY : x);
    };
    // The input is stored once because the noise cannot be rewound: both paths and all run lengths
    // must read the same samples.
    std::vector<float> in ((size_t) samples);
    for (int n = 0; n < samples; ++n)
        in[(size_t) n] = input (n);

    std::vector<RunComparison> comparisons;
    for (const int run : { 1, 3, 64, 100, 333 })
    {
        // Fresh engines for each run length make every comparison start from the seed.
        auto single = makePrepared (carrier);
        auto block = makePrepared (carrier);
        std::vector<float> expected ((size_t) samples), actual ((size_t) samples);

        for (int start = 0, k = 0; start < samples; start += run, ++k)
        {
            // The last run may be shorter: with 333, 72 full runs cover 23976 samples and 24
            // remain.
            const auto n = std::min (run, samples - start);
            // The change falls at the start of run 40, which is sample 40 for runs of 1, 2560 for
            // runs of 64 and 13320 for runs of 333. Each run length reaches it within the 24000
            // samples.
            if (k == 40)
            {
                single->setAmount (0.9f);
                block->setAmount (0.9f);
            }
            for (int i = 0; i < n; ++i)
                expected[(size_t) (start + i)] = single->process (in[(size_t) (start + i)]);
            block->processBlock (in.data() + start, actual.data() + start, n);
        }
        comparisons.push_back (compareRuns ("runs of " + std::to_string (run), expected, actual));
    }
    return comparisons;
}

TEST_P (EngineSuite, RunsOfSamplesFollowSingleSamples) { expectWithinTolerance (runsAgainstSingleSamples (GetParam())); }

class EngineReplica : public ::testing::TestWithParam<int>
{
};

TEST_P (EngineReplica, RunsOfSamplesGiveTheBitsOfSingleSamples) { expectSameBits (runsAgainstSingleSamples (GetParam())); }

struct SignalStats
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    int count = 0;
    bool finite = true;

    void add (float y)
    {
        // Once false, this stays false. It is needed beside the peak because std::max keeps the
        // old peak when y is NaN, so a NaN would not show there.
        finite = finite && std::isfinite (y);
        peak = std::max (peak, std::abs (y));
        // Squaring in double keeps a very large float from overflowing to infinity.
        sumSquares += (double) y * y;
        ++count;
    }

    double rms() const { return count > 0 ? std::sqrt (sumSquares / count) : 0.0; }
};

TEST_P (EngineSuite, StaysFiniteBoundedAndAudibleUnderHostileInput)
{
    // Whatever the input, each engine stays near the level it has with silent
    // input (where its normaliser, or its own construction, holds it), with
    // peaks of a bounded crest factor over that level.
    constexpr double levelTolerance = 2.5;
    // The peak is held against the silent level and not the stage's own. With a silent level of
    // 0.1, a stage must have an RMS between 0.04 and 0.25 and no peak above 3.2.
    constexpr double crestLimit = 32.0;
    // The other limits are relative to the silent level, so an engine that was nearly silent
    // throughout could meet them; this absolute floor rules that out.
    constexpr double audibleRms = 0.005;
    const auto second = (int) coreRate;

    struct Stage
    {
        const char* name;
        InputSignal input;
        int samples;
    };

    for (const auto amount : { coreAmount, 0.0f, 1.0f })
    {
        auto engine = makeEngine (GetParam());
        engine->prepare (coreRate);
        engine->setAmount (amount);

        // One engine goes through the stages in this order without a reset, so the last silence
        // shows whether it recovers from the non-finite input. At the amount 0.5 the stages last
        // 7.75 seconds in total, at the two ends 3.25.
        const std::vector<Stage> stages {
            { "loud noise", loudNoise (4.0f), amount == coreAmount ? 3 * second : second },
            { "silence", silence, amount == coreAmount ? 2 * second : second / 2 },
            { "impulses", impulses (second / 4, 8.0f), amount == coreAmount ? 2 * second : second },
            { "huge and non-finite input", [] (int n) { return n % 3 == 0 ? 1.0e30f : (n % 3 == 1 ? NAN : -INFINITY); }, second / 4 },
            { "silence after", silence, second / 2 },
        };

        std::vector<SignalStats> heard;
        for (const auto& stage : stages)
        {
            SignalStats stats;
            for (int n = 0; n < stage.samples; ++n)
                stats.add (engine->process (stage.input (n)));
            heard.push_back (stats);
        }

        // Index 1 is the "silence" stage; a change in the order of the stages must be carried over
        // here.
        const auto silentLevel = heard[1].rms();
        ASSERT_GT (silentLevel, audibleRms) << "amount " << amount;
        for (size_t i = 0; i < stages.size(); ++i)
        {
            const auto& stats = heard[i];
            SCOPED_TRACE (std::string (stages[i].name) + " at amount " + std::to_string (amount));
            EXPECT_TRUE (stats.finite);
            EXPECT_GT (stats.rms(), silentLevel / levelTolerance);
            EXPECT_LT (stats.rms(), silentLevel * levelTolerance);
            EXPECT_LE (stats.peak, crestLimit * silentLevel);
        }
    }
}

TEST_P (ReactiveEngineSuite, StayFiniteWithEveryParameterAtOrBeyondItsRange)
{
    // Feedback and resonance far outside their ranges once took seconds to blow up.
    constexpr int samples = 48000;
    // The noise is created once and runs on through all the engines below, so each hears a
    // different stretch of it, while the clicks restart with n.
    auto impulsesAndNoise = [noise = loudNoise (1.0f), clicks = impulses (4800, 1.0f)] (int n) mutable
    { return 0.5f * noise (n) + clicks (n); };

    // The temporary engine is gone after this statement, but specs refers to the constant table
    // and stays valid.
    const auto& specs = tuningParameterTable.at (makeEngine (GetParam())->id());
    for (int i = 0; i < (int) specs.size(); ++i)
    {
        const auto& spec = specs[(size_t) i];
        const float span = spec.maximum - spec.minimum;
        // For snap's Qtop, 5 to 40 with a span of 35, the finite values are 5, 40, -355 and 390.
        for (const float value : { spec.minimum, spec.maximum, spec.minimum - 10.0f * span - 10.0f,
                                   spec.maximum + 10.0f * span, -INFINITY, INFINITY, NAN })
        {
            for (const float amount : { coreAmount, 1.0f })
            {
                // A new engine per combination keeps a state that blew up from spoiling the next
                // one. Each plays for half a second, and only finiteness is asked of it, not a
                // level.
                auto engine = makePrepared (GetParam());
                engine->setParam (i, value);
                engine->setAmount (amount);
                SignalStats stats;
                for (int n = 0; n < samples; ++n)
                    stats.add (engine->process (impulsesAndNoise (n)));
                EXPECT_TRUE (stats.finite) << spec.name << " = " << value << " at amount " << amount;
            }
        }
    }
}

TEST_P (ReactiveEngineSuite, HearOnlyTheEnvelopeOfTheirInput)
{
    constexpr int samples = 3 * 96000;
    const auto burstStart = samples / 3;
    auto toneBurst = [burstStart] (int n)
    {
        if (n < burstStart || n >= burstStart + 24000)
            return 0.0f;
        // 0.0654 radians per sample is about 1 kHz at 96 kHz. The burst lasts 24000 samples, a
        // quarter of a second, and starts after one second.
        return 0.8f * std::sin (0.0654f * (float) n);
    };

    auto burst = makePrepared (GetParam());
    auto quiet = makePrepared (GetParam());
    const auto heard = render (*burst, samples, toneBurst);
    const auto rest = render (*quiet, samples, silence);

    int differing = 0;
    for (int n = 0; n < samples; ++n)
    {
        // Both engines have heard the same silence so far, so the match must be exact.
        if (n < burstStart)
            ASSERT_EQ (heard[(size_t) n], rest[(size_t) n]) << "before the burst, sample " << n;
        else if (heard[(size_t) n] != rest[(size_t) n])
            ++differing;
    }
    // More than 96000 samples must differ, but the burst itself covers only 24000, so its effect
    // has to last well beyond its end.
    EXPECT_GT (differing, samples / 3) << "the input burst must change the sound";

    // Only the input's envelope reaches the sound: were the input itself in the
    // output, its polarity would show.
    auto plus = makePrepared (GetParam());
    auto minus = makePrepared (GetParam());
    auto noise = loudNoise (1.5f);
    for (int n = 0; n < samples / 3; ++n)
    {
        const auto x = noise (n);
        // The outputs must be equal to the bit-exact value and not merely close: even a faint leak
        // of the input would have opposite signs in the two engines.
        ASSERT_EQ (plus->process (x), minus->process (-x)) << "sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (AllEngines, EngineSuite, ::testing::ValuesIn (tableCarriers()), engineName);
INSTANTIATE_TEST_SUITE_P (AllEngines, EngineReplica, ::testing::ValuesIn (tableCarriers()), engineName);
INSTANTIATE_TEST_SUITE_P (AllEngines, FreeRunningEngineSuite,
                          ::testing::ValuesIn (tableCarriersWhere (isFreeRunning)), engineName);
INSTANTIATE_TEST_SUITE_P (AllEngines, ChannelLeadSuite, ::testing::ValuesIn (tableCarriersWhere (runsAtOneAmount)),
                          engineName);
INSTANTIATE_TEST_SUITE_P (AllEngines, ReactiveEngineSuite, ::testing::ValuesIn (tableCarriersWhere (isReactive)), engineName);

//==============================================================================
// Engine-specific reactions, measured from the output.

/** Mean power of y near frequencyHz, from Hann-windowed Goertzel segments
    (averaged, since the engines make noise). */
double powerAt (const std::vector<float>& y, size_t from, size_t to, double frequencyHz)
{
    // At 96 kHz, 512 samples space the bins 187.5 Hz apart, so a result takes in a few hundred
    // hertz around the frequency. Targets need not match a filter's centre exactly.
    constexpr size_t segment = 512;
    const auto w = 2.0 * M_PI * frequencyHz / coreRate;
    double total = 0.0;
    int segments = 0;
    // Segments overlap by half, and one that would pass the end is left out. A range of 2400
    // samples gives 8 segments; one shorter than 512 gives none and a power of 0.
    for (auto start = from; start + segment <= to; start += segment / 2, ++segments)
    {
        double s1 = 0.0, s2 = 0.0;
        for (size_t n = 0; n < segment; ++n)
        {
            const auto window = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) n / (double) segment);
            // The Goertzel recurrence: a resonator tuned to w that gathers the windowed segment in
            // two state values.
            const auto s0 = window * y[start + n] + 2.0 * std::cos (w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude at w, independent of phase. It is not scaled by the segment length
        // or the window, so results are meant to be compared with each other.
        total += s1 * s1 + s2 * s2 - 2.0 * std::cos (w) * s1 * s2;
    }
    return segments > 0 ? total / segments : 0.0;
}

TEST (EngineReactions, LevelOpensWah)
{
    constexpr int carrierWah = 16;
    const auto second = (size_t) coreRate;
    auto resting = makePrepared (carrierWah);
    auto opened = makePrepared (carrierWah);
    const auto rest = render (*resting, (int) second, silence);
    const auto open = render (*opened, (int) second, loudNoise (1.0f));

    // Resting at 300 Hz; a loud input opens it to about 2.27 kHz.
    constexpr double low = 300.0, high = 2266.0;
    // Power is taken from the second half alone, leaving the filter half a second to settle. The
    // factor 10 is a margin of 10 dB.
    EXPECT_GT (powerAt (rest, second / 2, second, low), 10.0 * powerAt (rest, second / 2, second, high));
    EXPECT_GT (powerAt (open, second / 2, second, high), 10.0 * powerAt (open, second / 2, second, low));
}

TEST (EngineReactions, OnsetStartsASnapSweepThatFallsBack)
{
    constexpr int carrierSnap = 15;
    const auto second = (size_t) coreRate;
    auto engine = makePrepared (carrierSnap);
    const auto onsetAt = second / 2;
    const auto out = render (*engine, (int) (2 * second),
                             [onsetAt] (int n) { return (size_t) n >= onsetAt && (size_t) n < onsetAt + 200 ? 0.9f : 0.0f; });

    // At rest the filter sits at the 280 Hz floor; an onset restarts the sweep
    // near 6.9 kHz, and a second later it has fallen back close to the floor.
    constexpr double floorHz = 300.0, topHz = 6500.0;
    // The quarter second just before the onset shows the resting state.
    const auto beforeFrom = onsetAt - second / 4;
    EXPECT_GT (powerAt (out, beforeFrom, onsetAt, floorHz), 10.0 * powerAt (out, beforeFrom, onsetAt, topHz));
    // The window after the onset is just 25 ms long, since the sweep is already falling and a
    // longer one would mix in lower frequencies.
    const auto justAfterTo = onsetAt + second / 40;
    EXPECT_GT (powerAt (out, onsetAt, justAfterTo, topHz), 10.0 * powerAt (out, onsetAt, justAfterTo, floorHz));
    const auto laterFrom = onsetAt + second;
    EXPECT_GT (powerAt (out, laterFrom, 2 * second, floorHz), 10.0 * powerAt (out, laterFrom, 2 * second, topHz));
}

TEST (EngineReactions, OnsetsChangeFluxAndPhaseButSilenceDoesNot)
{
    for (const int carrier : { 18, 19 })
    {
        const auto second = (int) coreRate;
        auto quiet = makePrepared (carrier);
        auto struck = makePrepared (carrier);
        const auto rest = render (*quiet, second, silence);
        // Clicks come every 19200 samples starting at sample 0, five in this second.
        const auto hit = render (*struck, second, impulses (second / 5, 1.0f));

        double difference = 0.0, energy = 0.0;
        for (size_t n = 0; n < rest.size(); ++n)
        {
            difference += std::pow (hit[n] - rest[n], 2.0f);
            energy += rest[n] * rest[n];
        }
        // The two engines are otherwise alike, so the difference comes from the clicks. Relating
        // it to the resting energy makes the limit independent of the engine's level, and two
        // silent outputs fail since 0 is not above 0.
        EXPECT_GT (difference, 0.1 * energy) << "carrier " << carrier;
    }
}
} // namespace

namespace
{
//==============================================================================
// Shapes of the noise engines at the ends of the amount range.

struct CrunchCase
{
    float amount;
    // The output may change only at multiples of this count.
    int holdSamples;
    // Quantiser steps per unit before the output gain: 128 puts the output on multiples of 0.8 /
    // 128 = 0.00625.
    float levels;
};

TEST (EngineNoiseShapes, CrunchHoldsAndQuantisesByAmount)
{
    constexpr int carrierCrunch = 80;
    constexpr float outputGain = 0.8f;
    for (const auto& c : { CrunchCase { 0.0f, 1, 512.0f }, CrunchCase { 0.5f, 16, 128.0f }, CrunchCase { 1.0f, 32, 32.0f } })
    {
        auto engine = makeEngine (carrierCrunch);
        engine->prepare (coreRate);
        engine->setAmount (c.amount);

        std::vector<float> out (4096);
        for (auto& y : out)
            y = engine->next();

        int changes = 0;
        for (size_t n = 0; n < out.size(); ++n)
        {
            // Undoes the gain and counts steps: an output of 0.1 at 128 levels gives 16. The
            // tolerance below absorbs float rounding.
            const auto steps = out[n] / outputGain * c.levels;
            ASSERT_NEAR (steps, std::round (steps), 1e-3f) << "amount " << c.amount;
            ASSERT_LE (std::abs (out[n]), outputGain);
            if (n > 0 && out[n] != out[n - 1])
            {
                // Holds are counted from sample 0, so a hold that started out of phase would fail
                // even with the right length.
                ASSERT_EQ (n % (size_t) c.holdSamples, 0u) << "amount " << c.amount;
                ++changes;
            }
        }
        // Two successive draws can land on the same step and show no change, hence the tenth of
        // slack. With a hold of 16 there are 255 possible changes, and more than 230 are required.
        EXPECT_GT (changes, (int) out.size() / c.holdSamples * 9 / 10) << "amount " << c.amount;
    }
}

TEST (EngineNoiseShapes, GendyIsTwoIndependentBreakpointWavesAt140And163Hz)
{
    // Two waves of their own seeds and rates, summed at 0.4 each; the step size
    // of their walks follows the amount.
    constexpr int carrierGendy = 8;
    for (const auto amount : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (amount);
        auto engine = makeEngine (carrierGendy);
        engine->prepare (coreRate);
        engine->setAmount (amount);

        fennick::BreakpointWave first, second;
        first.prepare (coreRate, 48759u, 140.0f);
        second.prepare (coreRate, 39987u, 163.0f);
        // The step sizes are 0.1, 0.55 and 1.0 for the three amounts.
        first.stepSize = second.stepSize = 0.1f + 0.9f * amount;

        // The comparison allows 4 units in the last place, so the engine may sum and scale the
        // waves in another order, but a wave that drifted by a sample would fail.
        for (int n = 0; n < (int) coreRate; ++n)
            ASSERT_FLOAT_EQ (engine->next(), 0.4f * (first.next() + second.next())) << "sample " << n;
    }
}
} // namespace
