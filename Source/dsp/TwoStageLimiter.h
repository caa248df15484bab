#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

#include <xmmintrin.h>

/** The limiter of juce::dsp::Limiter<float>, sample for sample: a gentle
    compressor (-10 dB, 4:1, 2 ms attack, 200 ms release), a brick-wall one at
    the threshold (1000:1, 0.001 ms attack, the release set here), the make-up
    gain ramped over 1 ms, then a clip to +-1. It does the same float operations
    in the same order, so its output is bit-identical to JUCE's, but keeps its
    state inline and runs both channels of a stage in one loop.
    At most two channels. prepare, setThreshold and setRelease off the audio
    thread or between blocks; process on the audio thread, without allocating.
    The copy is of JUCE 7.0.5's limiter, with its powers from the C library's
    powf (glibc 2.36 on Debian 12). What it promises whatever JUCE and the C
    library are: within 5e-5 (full scale 1) of the same limiter computed in
    double precision. */
class TwoStageLimiter
{
public:
    static constexpr int maxChannels = 2;

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;
    void reset() noexcept;
    void setThreshold (float newThresholdDb) noexcept;
    void setRelease (float newReleaseMs) noexcept;
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** False once a NaN or an infinity has reached the limiter: its envelopes
        then hold it for good, and its output sticks at the clip's limit until
        reset. Four loads, cheap enough for every block. */
    bool holdsOnlyFinite() const noexcept;

    /** Both channels of a sample in the two low lanes of a vector. */
    using Lanes = float __attribute__ ((vector_size (16)));

    /** Whether processStereoAfter may run: while the make-up gain ramps it may not. */
    bool runsInOnePass() const noexcept { return ! outputVolume.isSmoothing(); }

    /** before (x) on each stereo sample and then what process does to it, in one
        pass over the two channels; only while runsInOnePass(). */
    template <typename Before>
    void processStereoAfter (float* left, float* right, int numSamples, Before&& before) noexcept
    {
        // Both stages, the make-up gain and the clip of JUCE's vector loops in one
        // pass. The clip's vector loop turns a NaN into the upper limit, its tail of
        // the last numSamples % 4 samples keeps it; so does this.
        const float volume = outputVolume.getTargetValue();
        const int vectorEnd = numSamples & ~3;
        Lanes gentleEnvelopes { gentle.envelope[0], gentle.envelope[1], 0.0f, 0.0f };
        Lanes brickWallEnvelopes { brickWall.envelope[0], brickWall.envelope[1], 0.0f, 0.0f };

        // A sample goes through before, the gentle stage and the brick wall one
        // after another, and each of them waits on its own envelope from the last
        // sample. With each a sample behind the one before it (at step t: before
        // on t, gentle on t - 1, the rest on t - 2), the three waits overlap
        // instead of adding up.
        Lanes afterBefore {}, afterGentle {};
        const auto advance = [&] (int t, bool guarded) noexcept
        {
            if (! guarded || (t >= 2 && t - 2 < numSamples))
            {
                const int i = t - 2;
                Lanes x = brickWall.compressPair (brickWallEnvelopes, afterGentle);
                x = x * volume;
                x = i < vectorEnd ? clipAsVectorLoop (x) : clipAsTail (x);
                left[i] = x[0];
                right[i] = x[1];
            }
            if (! guarded || (t >= 1 && t - 1 < numSamples))
                afterGentle = gentle.compressPair (gentleEnvelopes, afterBefore);
            if (! guarded || t < numSamples)
                afterBefore = before (Lanes { left[t], right[t], 0.0f, 0.0f });
        };

        int t = 0;
        for (; t < std::min (2, numSamples + 2); ++t)
            advance (t, true);
        for (; t < numSamples; ++t)
            advance (t, false);
        for (; t < numSamples + 2; ++t)
            advance (t, true);

        gentle.envelope[0] = gentleEnvelopes[0];
        gentle.envelope[1] = gentleEnvelopes[1];
        brickWall.envelope[0] = brickWallEnvelopes[0];
        brickWall.envelope[1] = brickWallEnvelopes[1];
    }

private:
    // JUCE's clip loop: max (min (x, 1), -1) in SSE, which makes a NaN the upper
    // limit; its scalar tail, jmax (jmin (x, 1), -1), keeps the NaN, as the
    // operands swapped in min and max do.
    static Lanes clipAsVectorLoop (Lanes x) noexcept
    {
        return _mm_max_ps (_mm_min_ps (x, _mm_set1_ps (1.0f)), _mm_set1_ps (-1.0f));
    }
    static Lanes clipAsTail (Lanes x) noexcept
    {
        return _mm_max_ps (_mm_set1_ps (-1.0f), _mm_min_ps (_mm_set1_ps (1.0f), x));
    }

    /** One of juce::dsp::Compressor's stages, with its peak ballistics filter. */
    struct Stage
    {
        float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
        float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
        std::array<float, maxChannels> envelope {};

        void design (float thresholdDb, float ratio, float attackMs, float releaseMs, double sampleRate) noexcept;
        void run (float* const* channels, int numChannels, int numSamples) noexcept;

        /** One sample of both channels: run's operations, with the attack or
            release coefficient picked without a branch and the power taken
            only for a channel over the threshold. */
        Lanes compressPair (Lanes& envelopes, Lanes x) const noexcept
        {
            using Mask = int __attribute__ ((vector_size (16)));
            const Lanes level = (Lanes) ((Mask) x & Mask { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
            const Mask attacking = level > envelopes;
            const Lanes coefficient = (Lanes) (((Mask) (Lanes {} + attackCoefficient) & attacking)
                                               | ((Mask) (Lanes {} + releaseCoefficient) & ~attacking));
            envelopes = level + coefficient * (envelopes - level);

            Lanes gain = Lanes {} + 1.0f;
            const Mask below = envelopes < threshold;
            if ((_mm_movemask_ps ((__m128) below) & 3) != 3)
            {
                const float exponent = ratioInverse - 1.0f;
                for (int lane = 0; lane < 2; ++lane)
                    if (! below[lane])
                        gain[lane] = std::pow (envelopes[lane] * thresholdInverse, exponent);
            }
            return gain * x;
        }
    };

    /** process for two channels with a steady make-up gain, in one pass. */
    void runStereo (float* left, float* right, int numSamples) noexcept;

    void update() noexcept;

    Stage gentle, brickWall;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputVolume;
    double sampleRate = 44100.0;
    float thresholdDb = -10.0f, releaseMs = 100.0f;
};
