#include "Machine.h"

#include "../dsp/CpuDispatch.h"
#include "../dsp/VectorTanh.h"

#include <algorithm>
#include <cmath>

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

/** In-place Walsh-Hadamard transform of eight values in natural order:
    out[i] = sum over j of (-1)^popcount(i & j) x in[j]. */
void hadamard8 (std::array<float, Machine::numLines>& v) noexcept
{
    for (std::size_t span = 1; span < v.size(); span *= 2)
        for (std::size_t start = 0; start < v.size(); start += 2 * span)
            for (std::size_t j = start; j < start + span; ++j)
            {
                const auto a = v[j];
                const auto b = v[j + span];
                v[j] = a + b;
                v[j + span] = a - b;
            }
}
typedef float Lines8 __attribute__ ((vector_size (32)));
typedef std::int32_t LineInts8 __attribute__ ((vector_size (32)));

/** One butterfly stage of hadamard8 on eight lanes: the lane without the span's
    bit gets itself plus its partner, the lane with it gets the partner minus
    itself, as the scalar transform forms them. */
template <int span>
[[gnu::always_inline]] inline Lines8 butterfly (Lines8 v) noexcept
{
    const LineInts8 partnerOf { 0 ^ span, 1 ^ span, 2 ^ span, 3 ^ span, 4 ^ span, 5 ^ span, 6 ^ span, 7 ^ span };
    const LineInts8 upper { 0 & span, 1 & span, 2 & span, 3 & span, 4 & span, 5 & span, 6 & span, 7 & span };
    const auto partner = __builtin_shuffle (v, partnerOf);
    const auto sum = v + partner;
    const auto difference = partner - v;
    const LineInts8 takeDifference = upper != 0;
    return (Lines8) ((takeDifference & (LineInts8) difference) | (~takeDifference & (LineInts8) sum));
}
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
// With AVX2 the eight lines share one register instead of two, with the same
// float operations.
ONDREL_WITH_AVX2_CLONE
void Machine::makeRun (float* output, int count) noexcept
{
    const auto m = activeLines;
    const auto lineCount = (float) m;
    const auto passed = 1.0f - loopDamping;
    const LineInts8 lane { 0, 1, 2, 3, 4, 5, 6, 7 };
    const LineInts8 active = lane < m;

    Lines8 damp;
    __builtin_memcpy (&damp, dampState.data(), sizeof (damp));
    auto x = state;

    for (int i = 0; i < count; ++i)
    {
        // Lines at or above m are neither read nor written; they enter the mix as
        // 0 (their reads, within their own rings, are masked off).
        const auto at = [this] (std::size_t k)
        { return lines[k][(std::size_t) ((writeIndex[k] - delayLength[k]) & lineMask)]; };
        const Lines8 all { at (0), at (1), at (2), at (3), at (4), at (5), at (6), at (7) };
        const auto v = (Lines8) (active & (LineInts8) all);

        const auto n = random::bipolar (x) * noiseLevel;

        const auto w = mixScale * butterfly<4> (butterfly<2> (butterfly<1> (v)));
        const auto damped = loopDamping * damp + passed * w;
        damp = (Lines8) ((active & (LineInts8) damped) | (~active & (LineInts8) damp));
        const auto fed = damp * loopGain + n;

        alignas (32) float mixed[(std::size_t) numLines], written[(std::size_t) numLines];
        __builtin_memcpy (mixed, &w, sizeof (w));
        __builtin_memcpy (written, &fed, sizeof (fed));

        auto s = 0.0f;
        for (std::int32_t j = 0; j < m; ++j)
        {
            const auto k = (std::size_t) j;
            lines[k][(std::size_t) writeIndex[k]] = written[k];
            writeIndex[k] = (writeIndex[k] + 1) & lineMask;
            s += mixed[k];
        }

        output[i] = s / lineCount;
    }

    state = x;
    __builtin_memcpy (dampState.data(), &damp, sizeof (damp));
    VectorTanh::processScaled (output, output, outputGain, count);
}

void Machine::processBlock (const float*, float* output, int count)
{
    makeRun (output, count);
}
} // namespace fennick
