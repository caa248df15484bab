// The delay-network engines make runs of samples in lanes; a run must give what
// the same number of single samples gives, bit for bit, whatever the run lengths.
#include "engines/CombForest.h"
#include "engines/Plate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using fennick::Candidate;

struct BlockCase
{
    const char* name;
    std::unique_ptr<Candidate> (*make)();
    double rate;
    float amount;
};

template <typename Engine>
std::unique_ptr<Candidate> makeOne() { return std::make_unique<Engine>(); }

const BlockCase blockCases[] {
    { "comb-forest at 96 kHz", makeOne<fennick::CombForest>, 96000.0, 0.5f },
    { "comb-forest at 22.05 kHz", makeOne<fennick::CombForest>, 22050.0, 1.0f },
    { "comb-forest at 8 kHz", makeOne<fennick::CombForest>, 8000.0, 0.0f },
    { "plate at 96 kHz", makeOne<fennick::Plate>, 96000.0, 0.5f },
    { "plate at 44.1 kHz", makeOne<fennick::Plate>, 44100.0, 1.0f },
    { "plate at 8 kHz", makeOne<fennick::Plate>, 8000.0, 0.0f },
};

TEST (ModalBlocks, RunsGiveTheSingleSamplesBitForBit)
{
    // Run lengths around the engines' chunking, and an amount that moves between runs.
    constexpr int runLengths[] { 1, 64, 3, 37, 200, 2, 63, 65, 1000, 17 };
    constexpr int rounds = 6;

    for (const auto& c : blockCases)
    {
        auto single = c.make();
        auto runs = c.make();
        single->prepare (c.rate);
        runs->prepare (c.rate);

        std::vector<float> input (1000, 0.25f), expected, got;
        for (int round = 0; round < rounds; ++round)
            for (const auto length : runLengths)
            {
                const auto amount = round % 2 == 0 ? c.amount : 1.0f - c.amount;
                single->setAmount (amount);
                runs->setAmount (amount);

                std::vector<float> out ((size_t) length);
                runs->processBlock (input.data(), out.data(), length);
                got.insert (got.end(), out.begin(), out.end());
                for (int i = 0; i < length; ++i)
                    expected.push_back (single->process (input[(size_t) i]));
            }

        ASSERT_EQ (got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ (0, std::memcmp (&got[i], &expected[i], sizeof (float)))
                << c.name << ", sample " << i << ": " << got[i] << " vs " << expected[i];
    }
}
TEST (ModalBlocks, CombWobbleFactorsEqualTheSineFormulaOverTheWholeCycle)
{
    // Runs of sixteen LFOs from starts all over the cycle (and past 2 pi, where
    // they wrap), at the lines' slow steps and far faster ones: every factor must
    // be the one std::sin gives.
    constexpr int lfos = 16, samples = 64;
    constexpr float twoPi = 6.2831855f, startSpacing = 0.0003f;
    constexpr float steps[] { 2.6e-6f, 7.85e-6f, 9.4e-5f, 3.0e-4f };
    std::vector<float> phases (lfos * samples), factors (lfos * samples);
    long mismatches = 0;

    for (const auto step : steps)
        for (int run = 0; run * lfos * startSpacing < 6.29f && mismatches < 5; ++run)
        {
            for (int i = 0; i < lfos; ++i)
            {
                auto phase = (float) (run * lfos + i) * startSpacing;
                for (int t = 0; t < samples; ++t)
                {
                    phases[(size_t) (t * lfos + i)] = phase;
                    phase += step;
                    if (phase > twoPi)
                        phase -= twoPi;
                }
            }

            fennick::CombForest::wobbleFactors (phases.data(), factors.data(), lfos, samples);
            for (size_t j = 0; j < phases.size(); ++j)
            {
                const auto expected = std::sin (phases[j]) * 0.01f + 1.0f;
                if (std::memcmp (&factors[j], &expected, sizeof expected) != 0 && ++mismatches <= 5)
                    ADD_FAILURE() << "phase " << phases[j] << " at step " << step << ": " << factors[j] << " vs " << expected;
            }
        }
}
} // namespace
