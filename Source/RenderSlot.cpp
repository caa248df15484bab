/*
 * Plays a rendered loop one buffer sample per output sample while steering it to the host's beat.
 * Each lockToHost call puts both channels on one shared position, derived from channel 0;
 * nextSample then moves only the channel it is asked for. Both keep positions inside [0, n), which
 * the interpolation relies on for its indices.
 */
#include "RenderSlot.h"

#include <cmath>

namespace
{
constexpr double correctionPerBlock = 0.02;
constexpr double backwardJumpBeats = -1e-6;
constexpr double forwardJumpBeats = 1.0;
} // namespace

void RenderSlot::lockToHost (double ppq) noexcept
{
    const auto n = (double) buffer.getNumSamples();
    if (! (loopBeats > 0.0) || n <= 0.0)
        return;

    const double beats = ppq / loopBeats;
    const double target = (beats - std::floor (beats)) * n;
    const double position = positions[0];

    // The shorter way round the loop.
    double error = target - position;
    // With n = 1000, position 950 and target 50, the error of -900 becomes 100, so the correction
    // moves on to 952 instead of running backwards.
    if (error > n * 0.5)
        error -= n;
    if (error < -n * 0.5)
        error += n;

    double next = target;
    if (lastPpqValid)
    {
        const double step = ppq - lastPpq;
        const bool jumped = step < backwardJumpBeats || step > forwardJumpBeats;
        next = jumped ? target : position + correctionPerBlock * error;
    }

    lastPpq = ppq;
    lastPpqValid = true;

    if (next >= n)
        next -= n;
    if (next < 0.0)
        next += n;
    // A non-finite host position must not leave the reader outside the buffer.
    if (! (next >= 0.0 && next < n))
        next = 0.0;
    positions[0] = positions[1] = next;
}

float RenderSlot::nextSample (int channel) noexcept
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return 0.0f;

    auto& q = positions[channel];
    const int i = (int) q;
    const int next = i + 1 == n ? 0 : i + 1;
    const auto t = (float) (q - (double) i);
    const auto* x = buffer.getReadPointer (channel);
    const float value = (1.0f - t) * x[i] + t * x[next];

    q += 1.0;
    if (q >= (double) n)
        q -= (double) n;
    return value;
}
