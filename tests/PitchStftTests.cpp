#include "pitch/OverlapAddStft.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The 44.1 kHz layout: a 529-sample window every 132 samples in a 640-point frame.
constexpr std::size_t windowLength = 529;
constexpr std::size_t interval = 132;
constexpr std::size_t fftSize = 640;

OverlapAddStft makeStft()
{
    OverlapAddStft stft;
    stft.setSizes (1, 1, windowLength, interval, fftSize);
    stft.setWindow (interval);
    return stft;
}
} // namespace

TEST (OverlapAddStft, BuildsTheNormalisedKaiserWindow)
{
    auto stft = makeStft();
    const auto& window = stft.getSynthesisWindow();
    EXPECT_NEAR (window.front(), 0.0157f, 5e-4f);
    EXPECT_NEAR (window.back(), 0.0157f, 5e-4f);
    EXPECT_EQ (stft.getAnalysisPeak(), 263u);
    EXPECT_EQ (stft.getSynthesisPeak(), 263u);

    // The squares that overlap at any position sum to 1.
    for (std::size_t i = 0; i < interval; ++i)
    {
        double sum = 0.0;
        for (std::size_t j = i; j < windowLength; j += interval)
            sum += (double) window[j] * window[j];
        EXPECT_NEAR (sum, 1.0, 1e-5);
    }
}

TEST (OverlapAddStft, UnchangedSpectraReproduceTheInputDelayedByOneWindow)
{
    auto stft = makeStft();
    constexpr float resetGain = 0.1f;
    stft.resetOutput (resetGain);
    EXPECT_EQ (stft.getOutputPosition(), interval);
    for (std::size_t slot = 0; slot < interval; ++slot)
        EXPECT_LT (stft.getWindowSum (slot), 1e-20f);

    // The later slots hold a tenth of the weight of the frames already overlapping
    // there, so the output fades in rather than jumping.
    const auto& window = stft.getSynthesisWindow();
    for (std::size_t slot = interval; slot < windowLength; ++slot)
    {
        double weight = 0.0;
        for (std::size_t j = slot; j < windowLength; j += interval)
            weight += (double) window[j] * window[j] * (double) fftSize;
        ASSERT_NEAR (stft.getWindowSum (slot), resetGain * weight, 1e-4 * weight) << slot;
    }

    const std::size_t length = 8 * windowLength;
    std::vector<float> input (length), output (length);
    for (std::size_t i = 0; i < length; ++i)
        input[i] = (float) ((i * 7919) % 1000) / 500.0f - 1.0f;

    // Frames every interval samples, the spectrum passed through untouched.
    for (std::size_t t = 0; t < length; ++t)
    {
        if (t % interval == 0)
        {
            stft.analyzeStep (0, 0);
            stft.synthesizeStep (0);
        }
        output[t] = stft.readOutput (0);
        stft.advanceOutput (1);
        stft.writeInput (0, &input[t], 1);
        stft.advanceInput (1);
    }

    for (std::size_t t = 2 * windowLength; t < length; ++t)
        ASSERT_NEAR (output[t], input[t - windowLength], 1e-4f) << t;
    // A slot that every overlapping frame has reached holds N: the squares sum to 1.
    EXPECT_NEAR (stft.getWindowSum (stft.getOutputPosition()) / (float) fftSize, 1.0f, 1e-4f);
}
