#include "Machine.h"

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
