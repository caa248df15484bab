/*
 * Computes filter coefficients and runs the wet signal, in place, through chains of small gain,
 * division and recursive filter stages. The stage builders pack settings and pointers to the
 * caller's filter state into a Stage; a Cascade gathers stages and its run takes them through the
 * block in one pass. Mono blocks go through a scalar loop, while stereo stages are first sorted
 * into four-lane groups so that neighbouring recursions overlap. State is read before the sample
 * loop and written back after it, so it must outlive the run and consecutive blocks join up. The
 * tanh curve, compressor, width and plain gain work outside the cascade, in loops of their own.
 */
#include "WetChain.h"

#include "dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>

namespace WetChain
{
namespace
{
constexpr float twoPi = 6.2831853f;
constexpr float pi = 3.14159265f;

// The carrier filters divide by this literal rather than by sqrt (2): their Q is 0.707.
constexpr float carrierFilterQDivisor = 1.414f;

// Goes into the tanh and is divided out again by saturationScaleStage, so both must keep using the
// same value.
constexpr float saturationDrive = 1.4f;

constexpr float tiltSplitHz = 250.0f;
// Depth at full positive tilt, which raises the highs against the lows; tiltCutDepth is its
// counterpart for negative tilt.
constexpr float tiltBoostDepth = 0.85f;
constexpr float tiltCutDepth = 0.7f;

constexpr float darkeningLowestHz = 700.0f;
constexpr float darkeningSpan = 25.714285f; // 700 Hz x this = 18 kHz
constexpr float darkeningNyquistShare = 0.45f;
constexpr float darkeningDamping = 1.4142135f;

constexpr float dcBlockerPole = 0.995f;

constexpr float compressorMinRatio = 1.05f;
constexpr float compressorMaxThresholdDb = -0.5f;
constexpr float secondsPerMs = 0.001f;

// A second-order design at or above the Nyquist frequency has a negative alpha and
// poles outside the unit circle: at low host rates the 5 kHz peaks, and a low-pass
// set (or ramping) above half the rate, would blow up the wet signal for good.
// Their design frequency is therefore held just below Nyquist.
constexpr float maxDesignFrequencyShare = 0.49f;

float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }

// At 8 kHz a 5 kHz request is held at 3920 Hz, an angle of about 3.08, where the sine and
// therefore alpha are still positive.
float designAngle (float frequency, float sampleRate) noexcept
{
    return twoPi * std::min (frequency, maxDesignFrequencyShare * sampleRate) / sampleRate;
}
} // namespace

BiquadCoefficients computePeakingCoefficients (float frequency, float q, float gainDb, float sampleRate) noexcept
{
    // The square root of the linear gain: the numerator and denominator each contribute one factor
    // of it, so the centre reaches a squared. For 6 dB a is about 1.41 and the centre gain about
    // 2; for 0 dB a is 1 and the filter passes the signal unchanged.
    const float a = std::pow (10.0f, gainDb / 40.0f);
    const float w0 = designAngle (frequency, sampleRate);
    const float alpha = std::sin (w0) / (2.0f * q);
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha / a;

    // All coefficients are divided by a0, so the biquad step can take the leading denominator term
    // as 1.
    BiquadCoefficients c;
    c.b0 = (1.0f + alpha * a) / a0;
    c.b1 = -2.0f * cosW0 / a0;
    c.b2 = (1.0f - alpha * a) / a0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha / a) / a0;
    return c;
}

BiquadCoefficients computeHighPassCoefficients (float cutoff, float sampleRate) noexcept
{
    const float w0 = designAngle (cutoff, sampleRate);
    const float alpha = std::sin (w0) / carrierFilterQDivisor;
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha;

    BiquadCoefficients c;
    // b0, b1 and b2 add up to zero, which is what blocks DC completely.
    c.b0 = (1.0f + cosW0) / 2.0f / a0;
    c.b1 = -(1.0f + cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha) / a0;
    return c;
}

BiquadCoefficients computeLowPassCoefficients (float cutoff, float sampleRate) noexcept
{
    const float w0 = designAngle (cutoff, sampleRate);
    const float alpha = std::sin (w0) / carrierFilterQDivisor;
    const float cosW0 = std::cos (w0);
    const float a0 = 1.0f + alpha;

    BiquadCoefficients c;
    // The numerator and denominator sums are both 2 (1 - cosW0) / a0, so DC passes at unity gain.
    c.b0 = (1.0f - cosW0) / 2.0f / a0;
    c.b1 = (1.0f - cosW0) / a0;
    c.b2 = c.b0;
    c.a1 = -2.0f * cosW0 / a0;
    c.a2 = (1.0f - alpha) / a0;
    return c;
}

namespace
{
/** Four lanes: both channels of one stage, or of two neighbouring stages. */
using Lanes = float __attribute__ ((vector_size (16)));
using LaneMask = int __attribute__ ((vector_size (16)));

/** How many of a stage's two state values it keeps. */
int stateCount (Stage::Kind kind) noexcept
{
    // Callers must check this count before touching a state pointer. Gain and divide stages are
    // built without one, and a tilt shelf has a single float per channel, so its left[1] would be
    // the right channel's state.
    switch (kind)
    {
        case Stage::Kind::biquad:
        case Stage::Kind::dcBlocker:
        case Stage::Kind::darkening: return 2;
        case Stage::Kind::tiltShelf: return 1;
        case Stage::Kind::gain:
        case Stage::Kind::divide: return 0;
    }
    return 0;
}

/** One sample of one stage, the operations of the stage's own loop; C is a
    float or a vector of per-lane coefficients. */
template <typename V, typename C>
inline V step (Stage::Kind kind, const C* k, V& s1, V& s2, V x) noexcept
{
    switch (kind)
    {
        case Stage::Kind::biquad:
        {
            // Transposed direct form II: s1 already holds everything the past adds to this output.
            // s1 must be updated before s2, because it takes in the s2 of the previous sample.
            const V y = k[0] * x + s1;
            s1 = k[1] * x - k[3] * y + s2;
            s2 = k[2] * x - k[4] * y;
            return y;
        }
        case Stage::Kind::dcBlocker:
        {
            // s1 is the previous input and s2 the previous output; a constant input cancels in x -
            // s1 and what is left decays through the pole.
            const V y = x - s1 + k[0] * s2;
            s1 = x;
            s2 = y;
            return y;
        }
        case Stage::Kind::tiltShelf:
        {
            // s1 is a one-pole low-pass of the input and x - s1 the remaining highs; the two parts
            // get their own gains, k[2] and k[3], and share the normalisation k[1].
            s1 += k[0] * (x - s1);
            return k[1] * ((x - s1) * k[2] + s1 * k[3]);
        }
        case Stage::Kind::darkening:
        {
            // A trapezoidal state-variable filter with s1 and s2 as its integrator states. Both
            // band and low need the old states, so they are computed before either state is
            // overwritten.
            const V u = x - s2;
            const V band = k[0] * s1 + k[1] * u;
            const V low = s2 + k[1] * s1 + k[2] * u;
            s1 = 2.0f * band - s1;
            s2 = 2.0f * low - s2;
            return low;
        }
        case Stage::Kind::gain: return x * k[0];
        case Stage::Kind::divide: return x / k[0];
    }
    return x;
}

/** One channel: the stages one after another with a one-sample skew, so each
    stage's recursion overlaps the others'. */
template <int numStages>
void runMono (const Stage* stages, float* x, int numSamples) noexcept
{
    // carry[j] holds what stage j - 1 produced on the previous step, which is the input stage j
    // needs now.
    float s1[(size_t) numStages] {}, s2[(size_t) numStages] {}, carry[(size_t) numStages] {};
    for (int j = 0; j < numStages; ++j)
    {
        const int count = stateCount (stages[j].kind);
        s1[j] = count > 0 ? stages[j].left[0] : 0.0f;
        s2[j] = count > 1 ? stages[j].left[1] : 0.0f;
    }

    // The last stage trails the first by numStages - 1 samples, hence the extra steps: 4 samples
    // through 3 stages take 6. Stages run from last to first so that each reads its carry before
    // the stage in front replaces it. Writing into x is possible because the first stage has
    // already read that sample.
    for (int t = 0; t < numSamples + numStages - 1; ++t)
        for (int j = numStages - 1; j >= 0; --j)
        {
            const int i = t - j;
            // At both ends of the block some stages have no sample yet or no more; running them
            // anyway would advance their state on stale input.
            if (i < 0 || i >= numSamples)
                continue;
            const float y = step (stages[j].kind, stages[j].k, s1[j], s2[j], j == 0 ? x[i] : carry[j]);
            if (j == numStages - 1)
                x[i] = y;
            else
                carry[j + 1] = y;
        }

    for (int j = 0; j < numStages; ++j)
    {
        const int count = stateCount (stages[j].kind);
        if (count > 0)
            stages[j].left[0] = s1[j];
        if (count > 1)
            stages[j].left[1] = s2[j];
    }
}

/** A step of the stereo pipeline: one stage on both channels in the low lanes,
    or two biquads in a row, the second a sample behind the first in the high
    lanes. A gain or a division just before a section rides along as a
    per-lane factor on its input (1 where there is none: exact). */
struct Group
{
    Stage::Kind kind = Stage::Kind::gain;
    bool pair = false, divides = false, multiplies = false;
    // Lanes 0 and 1 hold the lower stage's coefficients for left and right, lanes 2 and 3 the
    // upper stage's. Without a pair the high lanes stay zero and their results go unused.
    Lanes k[5] {};
    Lanes divisor {}, factor {};
    Stage* lower = nullptr;
    // Set only when pair is true.
    Stage* upper = nullptr;
};

// Every group takes at least one stage, so there can't be more groups than stages.
constexpr int maxGroups = maxStages;

// Keeps lanes 0 and 1 of low and puts lanes 0 and 1 of high above them.
inline Lanes lowOfBoth (Lanes low, Lanes high) noexcept { return __builtin_shuffle (low, high, LaneMask { 0, 1, 4, 5 }); }
inline Lanes highToLow (Lanes x) noexcept { return __builtin_shuffle (x, LaneMask { 2, 3, 2, 3 }); }
inline Lanes select (LaneMask mask, Lanes ifTrue, Lanes ifFalse) noexcept
{
    // Works on the bit patterns: a mask lane of -1 takes all bits of ifTrue, a lane of 0 all bits
    // of ifFalse.
    return (Lanes) (((LaneMask) ifTrue & mask) | ((LaneMask) ifFalse & ~mask));
}

/** Sorts a stage list into groups; returns how many. */
int groupStages (Stage* stages, int numStages, Group (&groups)[maxGroups]) noexcept
{
    // Both tests check the bound first, so they may be asked about the stage after the last one.
    const auto isBiquad = [&] (int j) { return j < numStages && stages[j].kind == Stage::Kind::biquad; };
    const auto isFactor = [&] (int j)
    { return j < numStages && (stages[j].kind == Stage::Kind::gain || stages[j].kind == Stage::Kind::divide); };

    const auto setLanes = [] (Lanes& lanes, int first, float value) noexcept
    {
        lanes[first] = value;
        lanes[first + 1] = value;
    };

    // For example divide, biquad, DC blocker, biquad, biquad, gain and four more biquads become
    // five groups: a divided single biquad, the DC blocker, a pair, a pair with a gain on its low
    // lanes, and a pair.
    int count = 0;
    int j = 0;
    while (j < numStages)
    {
        auto& group = groups[count++];
        group = Group {};
        // Lanes without a factor must hold 1, since the division or multiplication is applied to
        // all four lanes at once.
        group.divisor = Lanes {} + 1.0f;
        group.factor = Lanes {} + 1.0f;

        // A gain or division in front of a biquad becomes that biquad's input factor.
        const auto takeFactor = [&] (int lane)
        {
            // lane is 0 for the lower biquad and 2 for the upper. Moving j on leaves it at the
            // biquad that the factor belongs to.
            const auto& factorStage = stages[j];
            if (factorStage.kind == Stage::Kind::divide)
            {
                group.divides = true;
                setLanes (group.divisor, lane, factorStage.k[0]);
            }
            else
            {
                group.multiplies = true;
                setLanes (group.factor, lane, factorStage.k[0]);
            }
            ++j;
        };

        // A factor followed by anything but a biquad isn't absorbed and becomes a group of its
        // own.
        if (isFactor (j) && isBiquad (j + 1))
            takeFactor (0);

        auto& first = stages[j++];
        group.kind = first.kind;
        group.lower = &first;
        for (int c = 0; c < 5; ++c)
            setLanes (group.k[c], 0, first.k[c]);

        // Only biquads pair up, because one step applies a single kind of operation to all four
        // lanes.
        if (first.kind != Stage::Kind::biquad)
            continue;

        // The upper biquad may bring its own factor. If neither it nor a plain biquad follows, the
        // group stays single and the next stage opens a new one.
        if (isFactor (j) && isBiquad (j + 1))
            takeFactor (2);
        else if (! isBiquad (j))
            continue;

        auto& second = stages[j++];
        group.pair = true;
        group.upper = &second;
        for (int c = 0; c < 5; ++c)
            setLanes (group.k[c], 2, second.k[c]);
    }
    return count;
}

// Gathers one of the two state values into the lane order of k; saveState is its exact inverse.
inline Lanes stateOf (const Group& group, int which) noexcept
{
    Lanes lanes {};
    if (stateCount (group.kind) > which)
    {
        lanes[0] = group.lower->left[which];
        lanes[1] = group.lower->right[which];
        if (group.pair)
        {
            lanes[2] = group.upper->left[which];
            lanes[3] = group.upper->right[which];
        }
    }
    return lanes;
}

inline void saveState (const Group& group, int which, Lanes lanes) noexcept
{
    if (stateCount (group.kind) > which)
    {
        group.lower->left[which] = lanes[0];
        group.lower->right[which] = lanes[1];
        if (group.pair)
        {
            group.upper->left[which] = lanes[2];
            group.upper->right[which] = lanes[3];
        }
    }
}

/** What a group does, packed: its kind and whether it pairs, divides, multiplies. */
constexpr int shapeOf (Stage::Kind kind, bool pair, bool divides, bool multiplies) noexcept
{
    // The three flags fill the low three bits, so a pair with a gain is kind x 8 + 5 and dividing
    // by 8 gives the kind back.
    return (int) kind * 8 + (pair ? 4 : 0) + (divides ? 2 : 0) + (multiplies ? 1 : 0);
}

int shapeOf (const Group& group) noexcept { return shapeOf (group.kind, group.pair, group.divides, group.multiplies); }

/** Each group's shape as read from the group at run time. */
struct ShapesOfGroups
{
    static constexpr bool fixed = false;
    static int at (const Group* groups, int g) noexcept { return shapeOf (groups[g]); }
};

/** Shapes known when compiling, so that the unrolled loop has no branch on them. */
template <int... shapes>
struct FixedShapes
{
    static constexpr bool fixed = true;
    static constexpr int table[] { shapes... };
    static constexpr int at (const Group*, int g) noexcept { return table[g]; }
};

constexpr Stage::Kind kindOfShape (int shape) noexcept { return (Stage::Kind) (shape / 8); }
constexpr bool shapePairs (int shape) noexcept { return (shape & 4) != 0; }
constexpr bool shapeDivides (int shape) noexcept { return (shape & 2) != 0; }
constexpr bool shapeMultiplies (int shape) noexcept { return (shape & 1) != 0; }

/** Runs the groups with a one-sample skew between neighbouring sections: a
    group's low lanes work on the sample after the one its high lanes work on,
    and the next group starts on the sample after that. The recursions of all
    sections then overlap instead of each waiting for the one before. */
template <int numGroups, typename Shapes>
void runStereo (const Group* groups, float* left, float* right, int numSamples) noexcept
{
    Lanes s1[(size_t) numGroups], s2[(size_t) numGroups], previous[(size_t) numGroups];
    // The step on which a group's low lanes see sample 0. A single group delays by one step and a
    // pair by two, so single, single, pair, pair, pair start at 0, 1, 2, 4 and 6 with a total
    // depth of 8.
    int offset[(size_t) numGroups];
    int depth = 0;
    for (int g = 0; g < numGroups; ++g)
    {
        s1[g] = stateOf (groups[g], 0);
        s2[g] = stateOf (groups[g], 1);
        previous[g] = Lanes {};
        offset[g] = depth;
        depth += groups[g].pair ? 2 : 1;
    }

    // guarded is set for the steps at either end of the block, where some sections have no sample;
    // in between the checks would always pass and are skipped.
    const auto advance = [&] (int t, bool guarded) noexcept
    {
#pragma GCC unroll 16
        // Backwards, so that a group reads previous[g - 1] from the last step before the group in
        // front overwrites it.
        for (int g = numGroups - 1; g >= 0; --g)
        {
            const auto& group = groups[g];
            const int shape = Shapes::at (groups, g);
            const bool pair = shapePairs (shape);
            const int i = t - offset[g];
            const bool lowActive = ! guarded || (i >= 0 && i < numSamples);
            // The high lanes work on sample i - 1, so their valid range sits one step later than
            // that of the low lanes.
            const bool highActive = pair && (! guarded || (i >= 1 && i <= numSamples));
            if (guarded && ! lowActive && ! highActive)
                continue;

            // The low lanes take the sample the group before gave out on the last step.
            Lanes x {};
            if (g == 0)
            {
                if (lowActive)
                    x = Lanes { left[i], right[i], 0.0f, 0.0f };
            }
            else
            {
                // A pair's finished output is in its high lanes and has to move down; a single
                // group's is already in the low ones.
                x = shapePairs (Shapes::at (groups, g - 1)) ? highToLow (previous[g - 1]) : previous[g - 1];
            }
            if (pair)
                x = lowOfBoth (x, previous[g]);
            if (shapeDivides (shape))
                x = x / group.divisor;
            if (shapeMultiplies (shape))
                x = x * group.factor;

            // step updates all four lanes, so the old state is kept in order to undo the idle
            // ones.
            const Lanes old1 = s1[g], old2 = s2[g];
            const Lanes y = step (kindOfShape (shape), group.k, s1[g], s2[g], x);
            if (guarded)
            {
                // A section with no sample at this step keeps its state.
                const LaneMask active { lowActive ? -1 : 0, lowActive ? -1 : 0, highActive ? -1 : 0, highActive ? -1 : 0 };
                s1[g] = select (active, s1[g], old1);
                s2[g] = select (active, s2[g], old2);
            }
            // Output of idle lanes is stored too, but whichever lanes read it on the next step
            // work on the same sample index and are therefore idle as well.
            previous[g] = y;

            if (g == numGroups - 1 && (pair ? highActive : lowActive))
            {
                const Lanes out = pair ? highToLow (y) : y;
                // A pair releases the sample its high lanes just finished, one behind i. The first
                // group has already read that position, so writing in place loses no input.
                const int outIndex = pair ? i - 1 : i;
                left[outIndex] = out[0];
                right[outIndex] = out[1];
            }
        }
    };

    // The last sample enters at numSamples - 1 and needs depth - 1 more steps to leave. With 64
    // samples and a depth of 8, steps 0 to 6 are guarded, 7 to 63 run unguarded and 64 to 70 drain
    // guarded; a block shorter than the depth skips the middle loop.
    const int lastStep = numSamples + depth - 2;
    int t = 0;
    for (; t < std::min (depth - 1, lastStep + 1); ++t)
        advance (t, true);
    for (; t <= numSamples - 1; ++t)
        advance (t, false);
    for (; t <= lastStep; ++t)
        advance (t, true);

    for (int g = 0; g < numGroups; ++g)
    {
        saveState (groups[g], 0, s1[g]);
        saveState (groups[g], 1, s2[g]);
    }
}

template <int count>
void runStereoUpTo (const Group* groups, int numGroups, float* left, float* right, int numSamples) noexcept
{
    // Counts down until the run-time number of groups matches a compile-time one, so that
    // runStereo gets fixed array sizes and an unrollable loop.
    if constexpr (count > 0)
    {
        if (numGroups == count)
            runStereo<count, ShapesOfGroups> (groups, left, right, numSamples);
        else
            runStereoUpTo<count - 1> (groups, numGroups, left, right, numSamples);
    }
}

template <typename Shapes, int numGroups = (int) std::size (Shapes::table)>
bool runIfShaped (const Group* groups, int count, float* left, float* right, int numSamples) noexcept
{
    if (count != numGroups)
        return false;
    // Every shape has to match, because FixedShapes ignores the flags in the groups: a wrong match
    // would leave out a factor or run the wrong kind of filter.
    for (int g = 0; g < numGroups; ++g)
        if (shapeOf (groups[g]) != Shapes::table[g])
            return false;
    runStereo<numGroups, Shapes> (groups, left, right, numSamples);
    return true;
}

constexpr int scaledBiquad = shapeOf (Stage::Kind::biquad, false, true, false);
constexpr int dcBlock = shapeOf (Stage::Kind::dcBlocker, false, false, false);
constexpr int biquadPair = shapeOf (Stage::Kind::biquad, true, false, false);
constexpr int gainedBiquadPair = shapeOf (Stage::Kind::biquad, true, false, true);

/** The chains of the default settings, with the pitch shift off (all of it in
    one pass) and on (the passes before and after the shifter). */
using WholeChain = FixedShapes<scaledBiquad, dcBlock, biquadPair, gainedBiquadPair, biquadPair>;
using ChainAfterShift = FixedShapes<dcBlock, biquadPair, gainedBiquadPair, biquadPair>;
using ChainBeforeShift = FixedShapes<scaledBiquad>;

void runStereoGroups (const Group* groups, int numGroups, float* left, float* right, int numSamples) noexcept
{
    // The tests short-circuit, so at most one chain runs over the block; any other combination
    // takes the general path, which reads the shapes from the groups.
    if (runIfShaped<WholeChain> (groups, numGroups, left, right, numSamples)
        || runIfShaped<ChainAfterShift> (groups, numGroups, left, right, numSamples)
        || runIfShaped<ChainBeforeShift> (groups, numGroups, left, right, numSamples))
        return;
    runStereoUpTo<maxGroups> (groups, numGroups, left, right, numSamples);
}

template <int count>
void runMonoUpTo (const Stage* stages, int numStages, float* x, int numSamples) noexcept
{
    if constexpr (count > 0)
    {
        if (numStages == count)
            runMono<count> (stages, x, numSamples);
        else
            runMonoUpTo<count - 1> (stages, numStages, x, numSamples);
    }
}
} // namespace

void Cascade::run (const Block& block) noexcept
{
    if (numStages > 0 && block.numSamples > 0)
    {
        // Only channels 0 and 1 are processed, even when the block has more.
        if (block.numChannels >= maxChannels)
        {
            Group groups[maxGroups];
            const int numGroups = groupStages (stages, numStages, groups);
            runStereoGroups (groups, numGroups, block.channels[0], block.channels[1], block.numSamples);
        }
        else if (block.numChannels == 1)
        {
            runMonoUpTo<maxStages> (stages, numStages, block.channels[0], block.numSamples);
        }
    }
    // The list is emptied even when the block had no samples, so stages must be added again for
    // each run and no stale state pointers stay behind.
    numStages = 0;
}

Stage biquadStage (const BiquadCoefficients& c, BiquadState& state) noexcept
{
    Stage stage;
    stage.kind = Stage::Kind::biquad;
    stage.k[0] = c.b0;
    stage.k[1] = c.b1;
    stage.k[2] = c.b2;
    stage.k[3] = c.a1;
    stage.k[4] = c.a2;
    // The coefficients are copied but the state is only pointed to, so it must stay in place until
    // the cascade has run.
    stage.left = state[0];
    stage.right = state[1];
    return stage;
}

Stage saturationScaleStage() noexcept
{
    Stage stage;
    // As a stage instead of a loop of its own, the division can ride along on the input of a
    // following biquad.
    stage.kind = Stage::Kind::divide;
    stage.k[0] = saturationDrive;
    return stage;
}

void saturationCurve (const Block& block) noexcept
{
    // Leaves the result unscaled: callers follow it with saturationScaleStage, as saturate does.
    // Further channels stay untouched.
    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
        VectorTanh::processScaled (block.channels[ch], block.channels[ch], saturationDrive, block.numSamples);
}

Stage tiltShelfStage (float tilt, float sampleRate, float (&state)[maxChannels]) noexcept
{
    // Squares the tilt but keeps its sign, giving finer control near the middle: -0.5 becomes
    // -0.25 and, with the cut depth, a depth of -0.175, so highs get 0.825 and lows 1.175 before
    // normalisation.
    const float w = tilt * std::abs (tilt);
    const float depth = w > 0.0f ? tiltBoostDepth * w : tiltCutDepth * w;
    const float k = std::exp (-twoPi * tiltSplitHz / sampleRate);
    // The squares of 1 + depth and 1 - depth add up to 2 (1 + depth squared), so this factor holds
    // the mean power of the two gains at 1. At full positive tilt highs end near 1.41 and lows
    // near 0.11.
    const float norm = 1.0f / std::sqrt (1.0f + depth * depth);

    Stage stage;
    stage.kind = Stage::Kind::tiltShelf;
    stage.k[0] = 1.0f - k;
    stage.k[1] = norm;
    stage.k[2] = 1.0f + depth;
    stage.k[3] = 1.0f - depth;
    stage.left = &state[0];
    stage.right = &state[1];
    return stage;
}

Stage darkeningLowPassStage (float darkness, float sampleRate, float (&state)[maxChannels][2]) noexcept
{
    // Darkness 0 gives 18 kHz, 0.5 about 8 kHz and 1 gives 700 Hz. The cap also keeps the tangent
    // below away from its pole at half the rate.
    const float cutoff = std::min (darkeningNyquistShare * sampleRate,
                                   darkeningLowestHz * std::pow (darkeningSpan, 1.0f - darkness * darkness));
    const float g = std::tan (pi * cutoff / sampleRate);
    const float a1 = 1.0f / (1.0f + g * (g + darkeningDamping));
    const float a2 = g * a1;
    const float a3 = g * a2;

    Stage stage;
    stage.kind = Stage::Kind::darkening;
    stage.k[0] = a1;
    stage.k[1] = a2;
    stage.k[2] = a3;
    stage.left = state[0];
    stage.right = state[1];
    return stage;
}

Stage dcBlockerStage (float (&state)[maxChannels][2]) noexcept
{
    Stage stage;
    stage.kind = Stage::Kind::dcBlocker;
    stage.k[0] = dcBlockerPole;
    stage.left = state[0];
    stage.right = state[1];
    return stage;
}

Stage gainStage (float gain) noexcept
{
    Stage stage;
    stage.kind = Stage::Kind::gain;
    stage.k[0] = gain;
    return stage;
}

namespace
{
void runAlone (const Stage& stage, const Block& block) noexcept
{
    // The cascade is temporary, but the stage points at the caller's state, so the filter carries
    // on from block to block.
    Cascade cascade;
    cascade.add (stage);
    cascade.run (block);
}
} // namespace

void runBiquad (const BiquadCoefficients& c, BiquadState& state, const Block& block) noexcept
{
    runAlone (biquadStage (c, state), block);
}

void saturate (const Block& block) noexcept
{
    // The curve must come first: dividing before the tanh would undo the drive instead of the
    // level it adds.
    saturationCurve (block);
    runAlone (saturationScaleStage(), block);
}

void applyTiltShelf (float tilt, float sampleRate, float (&state)[maxChannels], const Block& block) noexcept
{
    runAlone (tiltShelfStage (tilt, sampleRate, state), block);
}

void applyDarkeningLowPass (float darkness, float sampleRate, float (&state)[maxChannels][2], const Block& block) noexcept
{
    runAlone (darkeningLowPassStage (darkness, sampleRate, state), block);
}

void applyDcBlocker (float (&state)[maxChannels][2], const Block& block) noexcept
{
    runAlone (dcBlockerStage (state), block);
}

bool compressorIsActive (const CompressorSettings& settings) noexcept
{
    // Both conditions must hold; with a ratio near 1 or a threshold near 0 dB there is hardly any
    // level to reduce.
    return settings.ratio > compressorMinRatio && settings.thresholdDb < compressorMaxThresholdDb;
}

void applyCompressor (const CompressorSettings& settings, float sampleRate, float (&envelope)[maxChannels],
                      const Block& block) noexcept
{
    const float threshold = dbToGain (settings.thresholdDb);
    // One-pole coefficients from time constants: 10 ms at 48 kHz is 480 samples and gives about
    // 0.0021. A time of zero gives 1, an envelope that jumps straight to the level.
    const float attackCoef = 1.0f - std::exp (-1.0f / (settings.attackMs * secondsPerMs * sampleRate));
    const float releaseCoef = 1.0f - std::exp (-1.0f / (settings.releaseMs * secondsPerMs * sampleRate));
    const float slope = 1.0f - 1.0f / settings.ratio;
    // Gives back half of the reduction a 0 dB level would get: -20 dB at ratio 4 has a slope of
    // 0.75 and a make-up of 7.5 dB, a factor of about 2.37.
    const float makeUp = dbToGain (slope * std::abs (settings.thresholdDb) * 0.5f);

    for (int ch = 0; ch < std::min (block.numChannels, maxChannels); ++ch)
    {
        auto* x = block.channels[ch];
        float env = envelope[ch];
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float level = std::abs (x[i]);
            // Rising levels use the attack and falling ones the release, and the gain is taken
            // from this already updated envelope.
            env += (level - env) * (level > env ? attackCoef : releaseCoef);
            // 10^(-slope * 20 log10 (env / T) / 20) is (env / T)^-slope: one pow per sample.
            const float gain = env > threshold ? std::pow (env / threshold, -slope) : 1.0f;
            // An envelope 12 dB over the threshold at ratio 4 is turned down by 9 dB. Below the
            // threshold the gain is 1 and just the make-up applies; the power formula would boost
            // there.
            x[i] = x[i] * gain * makeUp;
        }
        envelope[ch] = env;
    }
}

CompressorAndWidth::CompressorAndWidth (const CompressorSettings& settings, bool compressorActive, float sampleRate,
                                        float (&envelope)[maxChannels], float widthToApply) noexcept
    : compress (compressorActive), width (widthToApply), envelopes (envelope),
      env (SampleLanes { envelope[0], envelope[1], 0.0f, 0.0f })
{
    // When off, the compressor values aren't computed and save leaves the caller's envelopes
    // alone.
    if (! compress)
        return;
    // applyCompressor's settings, computed the same way.
    threshold = dbToGain (settings.thresholdDb);
    attackCoef = 1.0f - std::exp (-1.0f / (settings.attackMs * secondsPerMs * sampleRate));
    releaseCoef = 1.0f - std::exp (-1.0f / (settings.releaseMs * secondsPerMs * sampleRate));
    const float slope = 1.0f - 1.0f / settings.ratio;
    // Stored negated, ready to be the power of envelope over threshold: ratio 4 gives -0.75.
    exponent = -slope;
    makeUp = dbToGain (slope * std::abs (settings.thresholdDb) * 0.5f);
}

void CompressorAndWidth::save() noexcept
{
    if (! compress)
        return;
    // Call it after the block's last sample; otherwise the next block starts from the old
    // envelopes and the gain jumps.
    envelopes[0] = env[0];
    envelopes[1] = env[1];
}

void applyWidth (float width, const Block& block) noexcept
{
    if (block.numChannels < 2)
        return;

    auto* left = block.channels[0];
    auto* right = block.channels[1];
    for (int i = 0; i < block.numSamples; ++i)
    {
        // Mid and side are both taken before either channel is overwritten. Width 0 gives mono, 1
        // leaves the signal as it is and larger values widen it: 1 and 0 at width 0.5 become 0.75
        // and 0.25.
        const float mid = 0.5f * (left[i] + right[i]);
        const float side = width * 0.5f * (left[i] - right[i]);
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void applyGain (float gain, const Block& block) noexcept
{
    // Covers every channel of the block, unlike the stages, which stop at two.
    for (int ch = 0; ch < block.numChannels; ++ch)
    {
        auto* x = block.channels[ch];
        for (int i = 0; i < block.numSamples; ++i)
            x[i] *= gain;
    }
}
} // namespace WetChain
