// The delay-network engines make runs of samples in lanes; a run must give what
// the same number of single samples gives, whatever the run lengths.
#include "RunComparison.h"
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

/** Each delay-network case's runs, around the engines' chunking and with an
    amount that moves between runs, against its single samples. */
std::vector<RunComparison> modalRunsAgainstSingleSamples()
{
    constexpr int runLengths[] { 1, 64, 3, 37, 200, 2, 63, 65, 1000, 17 };
    constexpr int rounds = 6;

    std::vector<RunComparison> comparisons;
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
        comparisons.push_back (compareRuns (c.name, expected, got));
    }
    return comparisons;
}

TEST (ModalBlocks, RunsFollowTheSingleSamples) { expectWithinTolerance (modalRunsAgainstSingleSamples()); }

TEST (ModalBlocksReplica, RunsGiveTheSingleSamplesBitForBit) { expectSameBits (modalRunsAgainstSingleSamples()); }

/** Counts the factors where differs (phase, factor) holds, over runs of sixteen
    LFOs from starts all over the cycle (and past 2 pi, where they wrap), at the
    lines' slow steps and far faster ones. */
template <typename Differs>
long wobbleMismatches (Differs&& differs)
{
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
                if (differs (phases[j], factors[j]) && ++mismatches <= 5)
                    ADD_FAILURE() << "phase " << phases[j] << " at step " << step << ": " << factors[j];
        }
    return mismatches;
}

TEST (ModalBlocks, CombWobbleFactorsFollowTheSineOverTheWholeCycle)
{
    // Within a unit in the last place at 1 of the exact 1 + 0.01 sin (phase),
    // which the formula std::sin (phase) * 0.01f + 1.0f keeps with any sine
    // within a few units of its own.
    constexpr double unitAtOne = 0x1p-23;
    EXPECT_EQ (wobbleMismatches ([] (float phase, float factor)
                                 { return std::abs ((double) factor - (1.0 + 0.01 * std::sin ((double) phase))) > unitAtOne; }),
               0);
}

TEST (ModalBlocksReplica, CombWobbleFactorsEqualTheSineFormulaOverTheWholeCycle)
{
    // The bracket decides most factors from the C library's sine and cosine of
    // a run's first phase, the exact copy of glibc 2.36's sinf the rest.
    EXPECT_EQ (wobbleMismatches ([] (float phase, float factor)
                                 {
                                     const auto expected = std::sin (phase) * 0.01f + 1.0f;
                                     return std::memcmp (&factor, &expected, sizeof expected) != 0;
                                 }),
               0)
        << "if the owned check beside this one passes, the C library's sinf rounds differently from glibc 2.36's";
}
} // namespace
