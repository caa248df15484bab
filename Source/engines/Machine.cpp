#include "Machine.h"

#include "../dsp/CpuDispatch.h"
#include "../dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fennick
{
namespace
{
constexpr float dampingExponent = 37699.113f; // 2 pi x 6 kHz: the loops' one-pole low-pass
constexpr std::int32_t shortestDelay = 2;
constexpr std::int32_t longestDelay = Machine::lineLength - 1;
constexpr float lineRange = 6.0f; // lines added from amount 0 to 1
constexpr float loopGain = 0.88f;
constexpr float noiseLevel = 0.2f;
constexpr float outputGain = 1.2f;
constexpr std::int32_t lineMask = Machine::lineLength - 1;

/** One stage of the transform below: pairs span apart get their sum and difference. */
template <std::size_t span, typename Value>
[[gnu::always_inline]] inline void butterflies (std::array<Value, Machine::numLines>& v) noexcept
{
    for (std::size_t start = 0; start < v.size(); start += 2 * span)
        for (std::size_t j = start; j < start + span; ++j)
        {
            const auto a = v[j];
            const auto b = v[j + span];
            v[j] = a + b;
            v[j + span] = a - b;
        }
}

/** In-place Walsh-Hadamard transform of eight values in natural order:
    out[i] = sum over j of (-1)^popcount(i & j) x in[j]. */
template <typename Value>
[[gnu::always_inline]] inline void hadamard8 (std::array<Value, Machine::numLines>& v) noexcept
{
    butterflies<1> (v);
    butterflies<2> (v);
    butterflies<4> (v);
}
/** Eight successive samples of one line. */
typedef float Lines8 __attribute__ ((vector_size (32)));
constexpr int timeLanes = 8;
constexpr int longestRun = 64;
} // namespace

std::int32_t Machine::delayLengthAt (double rate, int line) noexcept
{
    const auto length = (std::int32_t) ((float) rate * delaySeconds[(std::size_t) line] + 0.5f);
    return length <= 1 ? shortestDelay : (length >= lineLength ? longestDelay : length);
}

void Machine::prepare (double newSampleRate)
{
    state = seed;
    sampleRate = newSampleRate;
    const auto r = (float) sampleRate;
    loopDamping = std::exp (-dampingExponent / r);
    mixScale = 1.0f / std::sqrt ((float) numLines);

    for (std::size_t i = 0; i < (std::size_t) numLines; ++i)
    {
        delayLength[i] = delayLengthAt (sampleRate, (int) i);
        writeIndex[i] = 0;
        dampState[i] = 0.0f;
    }

    for (auto& line : lines)
        line.fill (0.0f);

    setAmount (amount);
}

void Machine::setAmount (float newAmount)
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
    activeLines = std::min ((std::int32_t) (amount * lineRange + 0.5f) + minimumLines, (std::int32_t) numLines);
}

float Machine::next()
{
    const auto m = (std::size_t) activeLines;

    // Lines at or above m are neither read nor written; they enter the mix as 0.
    std::array<float, numLines> v {};
    for (std::size_t j = 0; j < m; ++j)
        v[j] = lines[j][(std::size_t) ((writeIndex[j] - delayLength[j]) & lineMask)];

    const auto n = random::bipolar (state) * noiseLevel;

    hadamard8 (v);

    auto s = 0.0f;
    for (std::size_t j = 0; j < m; ++j)
    {
        const auto w = mixScale * v[j];
        dampState[j] = loopDamping * dampState[j] + (1.0f - loopDamping) * w;
        lines[j][(std::size_t) writeIndex[j]] = dampState[j] * loopGain + n;
        writeIndex[j] = (writeIndex[j] + 1) & lineMask;
        s += w;
    }

    return std::tanh (s / (float) m * outputGain);
}
} // namespace fennick

namespace fennick
{
/** A run with m lines active, in stretches no longer than the shortest
    delay, so that every read of a stretch comes from before it. Within one the
    reads, the transform and the sum run eight samples to a vector (one line's
    successive samples), each line's damping runs sample by sample, and then the
    writes: per value the same float operations as next. */
template <int m>
[[gnu::always_inline]] inline void Machine::runLines (float* output, int count) noexcept
{
    const auto lineCount = (float) m;
    const auto keep = loopDamping, passed = 1.0f - loopDamping, scale = mixScale;
    auto stretch = longestRun;
    for (std::size_t j = 0; j < (std::size_t) m; ++j)
        stretch = std::min (stretch, (int) delayLength[j]);

    alignas (32) float mixed[(std::size_t) m][(std::size_t) longestRun];
    alignas (32) float sums[(std::size_t) longestRun];
    std::array<float, (std::size_t) m> damp;
    std::array<std::int32_t, (std::size_t) m> at;
    for (std::size_t j = 0; j < (std::size_t) m; ++j)
    {
        damp[j] = dampState[j];
        at[j] = writeIndex[j];
    }
    auto x = state;

    for (int start = 0; start < count; start += stretch)
    {
        const auto size = std::min (stretch, count - start);
        const auto lanesUsed = (size + timeLanes - 1) / timeLanes * timeLanes;

        for (std::size_t j = 0; j < (std::size_t) m; ++j)
        {
            // The stretch's reads, in at most two pieces around the ring's end.
            const auto from = (at[j] - delayLength[j]) & lineMask;
            const auto first = std::min (size, lineLength - from);
            std::memcpy (mixed[j], lines[j].data() + from, sizeof (float) * (std::size_t) first);
            std::memcpy (mixed[j] + first, lines[j].data(), sizeof (float) * (std::size_t) (size - first));
            for (int t = size; t < lanesUsed; ++t)
                mixed[j][t] = 0.0f;
        }

        for (int t = 0; t < lanesUsed; t += timeLanes)
        {
            // Lines at or above m are neither read nor written; they enter the mix as 0.
            std::array<Lines8, numLines> v;
            for (std::size_t j = 0; j < (std::size_t) numLines; ++j)
                if (j < (std::size_t) m)
                    __builtin_memcpy (&v[j], &mixed[j][t], sizeof (Lines8));
                else
                    v[j] = Lines8 {};

            hadamard8 (v);

            Lines8 sum {};
            for (std::size_t j = 0; j < (std::size_t) m; ++j)
            {
                const auto w = scale * v[j];
                __builtin_memcpy (&mixed[j][t], &w, sizeof (w));
                sum += w;
            }

            const auto mean = sum / lineCount;
            __builtin_memcpy (sums + t, &mean, sizeof (mean));
        }

        for (int t = 0; t < size; ++t)
        {
            output[start + t] = sums[t];
            const auto n = random::bipolar (x) * noiseLevel;
            for (std::size_t j = 0; j < (std::size_t) m; ++j)
            {
                damp[j] = keep * damp[j] + passed * mixed[j][t];
                lines[j][(std::size_t) ((at[j] + t) & lineMask)] = damp[j] * loopGain + n;
            }
        }

        for (std::size_t j = 0; j < (std::size_t) m; ++j)
            at[j] = (at[j] + size) & lineMask;
    }

    state = x;
    for (std::size_t j = 0; j < (std::size_t) m; ++j)
    {
        dampState[j] = damp[j];
        writeIndex[j] = at[j];
    }
}

// With AVX2 a vector is one register instead of two, with the same float operations.
ONDREL_WITH_AVX2_CLONE
void Machine::makeRun (float* output, int count) noexcept
{
    static_assert (minimumLines == 2 && numLines == 8);
    switch (activeLines)
    {
        case 2: runLines<2> (output, count); break;
        case 3: runLines<3> (output, count); break;
        case 4: runLines<4> (output, count); break;
        case 5: runLines<5> (output, count); break;
        case 6: runLines<6> (output, count); break;
        case 7: runLines<7> (output, count); break;
        default: runLines<8> (output, count); break;
    }

    VectorTanh::processScaled (output, output, outputGain, count);
}

void Machine::processBlock (const float*, float* output, int count)
{
    makeRun (output, count);
}
} // namespace fennick
