// How well the pitch shifter keeps steady tones in tune and at level, measured
// on its output after the latency with a precise frequency estimator.

#include "ToneAnalysis.h"
#include "pitch/PitchShifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double rate = 48000.0; // unless a test says otherwise
constexpr int hostBlock = 512;
// Long enough for a 4-term Blackman-Harris window to separate a 55 Hz tone
// from its mirror image and from the shifter's frame-rate sidebands.
constexpr int measuredLength = 4096;

double cents (double found, double expected) { return 1200.0 * std::log2 (found / expected); }

// A windowed stretch of output whose spectrum can be read at any frequency.
class ToneAnalyser
{
public:
    ToneAnalyser (const std::vector<float>& x, int begin, int length, double rateOfX)
        : sampleRate (rateOfX)
    {
        constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
        samples.resize ((std::size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const double p = twoPi * (i + 0.5) / length;
            const double w = a0 - a1 * std::cos (p) + a2 * std::cos (2 * p) - a3 * std::cos (3 * p);
            samples[(std::size_t) i] = w * x[(std::size_t) (begin + i)];
            windowSum += w;
        }
    }

    // Amplitude of the windowed spectrum at `frequency` (Goertzel).
    double amplitudeAt (double frequency) const { return windowedAmplitude (samples, windowSum, frequency, sampleRate); }

    // The spectral maximum within [low, high], searched by golden section:
    // the range must lie inside one main lobe of the window.
    double peakWithin (double low, double high) const
    {
        constexpr double golden = 0.6180339887498949;
        constexpr double resolutionHz = 1e-6;
        double a = low, b = high;
        double c = b - golden * (b - a), d = a + golden * (b - a);
        double fc = amplitudeAt (c), fd = amplitudeAt (d);
        while (b - a > resolutionHz)
        {
            if (fc > fd)
            {
                b = d;
                d = c;
                fd = fc;
                c = b - golden * (b - a);
                fc = amplitudeAt (c);
            }
            else
            {
                a = c;
                c = d;
                fc = fd;
                d = a + golden * (b - a);
                fd = amplitudeAt (d);
            }
        }
        return 0.5 * (a + b);
    }

    // The strongest point of a scan over [low, high] at half a bin of the window.
    double scanMaximum (double low, double high) const
    {
        const double step = binWidth() / 2;
        double best = low, bestAmplitude = -1.0;
        for (double f = low; f <= high; f += step)
            if (const double a = amplitudeAt (f); a > bestAmplitude)
            {
                bestAmplitude = a;
                best = f;
            }
        return best;
    }

    double binWidth() const { return sampleRate / (double) samples.size(); }

private:
    double sampleRate;
    std::vector<double> samples;
    double windowSum = 0.0;
};

struct ToneEstimate
{
    double frequency;
    double amplitude;
};

// The strongest component between low and high: found on a short stretch,
// then refined on the whole one (the short window's half bin lies well inside
// the long window's main lobe).
ToneEstimate measureTone (const std::vector<float>& x, int begin, int length, double low, double high, double sampleRate = rate)
{
    constexpr int coarseLength = 2048;
    const ToneAnalyser coarse (x, begin, std::min (coarseLength, length), sampleRate);
    const ToneAnalyser fine (x, begin, length, sampleRate);
    const double near = coarse.scanMaximum (low, high);
    const double frequency = fine.peakWithin (near - coarse.binWidth(), near + coarse.binWidth());
    return { frequency, fine.amplitudeAt (frequency) };
}

struct StereoOutput
{
    std::vector<float> left, right;
};

// Both channels get the same signal; the output is run in host-sized blocks.
StereoOutput shiftMono (PitchShifter& shifter, const std::vector<float>& input)
{
    const auto length = input.size();
    StereoOutput output { std::vector<float> (length), std::vector<float> (length) };
    for (std::size_t start = 0; start < length; start += hostBlock)
    {
        const int count = (int) std::min<std::size_t> (hostBlock, length - start);
        const float* inputs[] = { input.data() + start, input.data() + start };
        float* outputs[] = { output.left.data() + start, output.right.data() + start };
        shifter.shiftBlock (inputs, count, outputs, count);
    }
    return output;
}

struct Partial
{
    double frequency;
    double amplitude;
};

std::vector<float> tone (const std::vector<Partial>& partials, int length, double sampleRate = rate)
{
    std::vector<float> x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
    {
        double sum = 0.0;
        for (const auto& p : partials)
            sum += p.amplitude * std::sin (twoPi * p.frequency * i / sampleRate);
        x[(std::size_t) i] = (float) sum;
    }
    return x;
}

// With ONDREL_PRINT_PITCH set, the tests print what they measure to stderr.
bool printing() { return std::getenv ("ONDREL_PRINT_PITCH") != nullptr; }
} // namespace

TEST (PitchAccuracy, SteadySinesStayInTuneAndAtLevelAtEveryShift)
{
    struct Row
    {
        double frequency;
        double toleranceCents, toleranceDb;
    };
    // At 110 Hz a 12 ms window no longer separates the tone from its mirror
    // image below 0 Hz, whose overlap takes some of the level of low outputs.
    const Row rows[] = { { 110.0, 30.0, 1.5 }, { 220.0, 5.0, 0.5 }, { 440.0, 2.0, 0.5 }, { 1000.0, 2.0, 0.5 }, { 3000.0, 2.0, 0.5 } };
    constexpr float amplitude = 0.5f;

    for (const auto& row : rows)
    {
        if (printing())
            std::fprintf (stderr, "%7.0f Hz:", row.frequency);
        for (int semitones = -12; semitones <= 12; ++semitones)
        {
            SCOPED_TRACE (testing::Message() << row.frequency << " Hz, " << semitones << " semitones");
            PitchShifter shifter;
            shifter.prepare (rate, hostBlock);
            shifter.setSemitones ((float) semitones);

            const int begin = 3 * shifter.getLatencySamples();
            const auto output = shiftMono (shifter, tone ({ { row.frequency, amplitude } }, begin + measuredLength));

            const double expected = row.frequency * std::pow (2.0, semitones / 12.0);
            const auto found = measureTone (output.left, begin, measuredLength, 0.85 * expected, 1.15 * expected);
            const double error = cents (found.frequency, expected);
            const double levelDb = 20.0 * std::log10 (found.amplitude / amplitude);
            if (printing())
                std::fprintf (stderr, " %+6.1f (%+4.2f dB)", error, levelDb);

            EXPECT_NEAR (error, 0.0, row.toleranceCents);
            EXPECT_NEAR (levelDb, 0.0, row.toleranceDb);
            EXPECT_EQ (output.left, output.right);
        }
        if (printing())
            std::fprintf (stderr, "\n");
    }
}

TEST (PitchAccuracy, SteadySinesStayInTuneAtOtherRates)
{
    // 44.1 kHz frames are wider than their window relative to 48 kHz; 96 kHz
    // frames hold twice the bins.
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        for (const double frequency : { 440.0, 1000.0, 3000.0 })
        {
            for (const int semitones : { -12, -5, 4, 12 })
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz rate, " << frequency << " Hz, " << semitones << " semitones");
                PitchShifter shifter;
                shifter.prepare (sampleRate, hostBlock);
                shifter.setSemitones ((float) semitones);

                const int begin = 3 * shifter.getLatencySamples();
                const int length = (int) (measuredLength * sampleRate / rate);
                const auto output = shiftMono (shifter, tone ({ { frequency, 0.5 } }, begin + length, sampleRate));
                const double expected = frequency * std::pow (2.0, semitones / 12.0);
                const auto found = measureTone (output.left, begin, length, 0.85 * expected, 1.15 * expected, sampleRate);
                EXPECT_NEAR (cents (found.frequency, expected), 0.0, 2.0);
                EXPECT_NEAR (20.0 * std::log10 (found.amplitude / 0.5), 0.0, 0.5);
            }
        }
    }
}

TEST (PitchAccuracy, HarmonicTonesKeepEveryPartialInTune)
{
    constexpr int partialCount = 8;
    // The window separates partials 600 Hz apart (8 bins) and more.
    for (const double fundamental : { 600.0, 1000.0 })
    {
        std::vector<Partial> partials;
        for (int k = 1; k <= partialCount; ++k)
            partials.push_back ({ k * fundamental, 0.3 / k });

        for (const int semitones : { -12, -7, -5, -3, -1, 1, 2, 4, 7, 12 })
        {
            SCOPED_TRACE (testing::Message() << fundamental << " Hz, " << semitones << " semitones");
            PitchShifter shifter;
            shifter.prepare (rate, hostBlock);
            shifter.setSemitones ((float) semitones);

            const int begin = 3 * shifter.getLatencySamples();
            const auto output = shiftMono (shifter, tone (partials, begin + measuredLength));
            const double factor = std::pow (2.0, semitones / 12.0);
            if (printing())
                std::fprintf (stderr, "%5.0f Hz %+3d:", fundamental, semitones);
            for (const auto& partial : partials)
            {
                const double expected = partial.frequency * factor;
                const double spacing = fundamental * factor;
                const auto found = measureTone (output.left, begin, measuredLength, expected - 0.3 * spacing, expected + 0.3 * spacing);
                const double levelDb = 20.0 * std::log10 (found.amplitude / partial.amplitude);
                if (printing())
                    std::fprintf (stderr, " %+6.2f (%+5.2f)", cents (found.frequency, expected), levelDb);
                EXPECT_NEAR (cents (found.frequency, expected), 0.0, 5.0) << partial.frequency << " Hz partial";
            }
            if (printing())
                std::fprintf (stderr, "\n");
        }
    }
}

TEST (PitchAccuracy, ImpulseUpAnOctaveHasLittlePreEcho)
{
    // An impulse alone, and over a steady tone (the tone's own output subtracted).
    constexpr int impulseAt = 1500;
    constexpr int length = impulseAt + 4 * hostBlock;
    const int earlyMargin = (int) std::lround (0.001 * rate);

    for (const float toneAmplitude : { 0.0f, 0.1f })
    {
        int latency = 0;
        auto run = [&] (bool withImpulse)
        {
            PitchShifter shifter;
            latency = shifter.prepare (rate, hostBlock).latencySamples;
            shifter.setSemitones (12.0f);
            auto input = tone ({ { 440.0, toneAmplitude } }, length);
            if (withImpulse)
                input[(std::size_t) impulseAt] += 1.0f;
            return shiftMono (shifter, input).left;
        };
        auto output = run (true);
        const auto toneOnly = run (false);
        for (std::size_t i = 0; i < output.size(); ++i)
            output[i] -= toneOnly[i];

        SCOPED_TRACE (testing::Message() << "tone amplitude " << toneAmplitude);
        const auto peak = std::max_element (output.begin(), output.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        const int peakAt = (int) (peak - output.begin());
        float earlyLargest = 0.0f;
        for (int i = 0; i < peakAt - earlyMargin; ++i)
            earlyLargest = std::max (earlyLargest, std::abs (output[(std::size_t) i]));

        EXPECT_NEAR (peakAt, impulseAt + latency, 2);
        const double preEchoDb = 20.0 * std::log10 (earlyLargest / std::abs (*peak));
        if (printing())
            std::fprintf (stderr, "pre-echo %.1f dB\n", preEchoDb);
        EXPECT_LT (preEchoDb, -30.0);
    }
}
