/*
 * Reads one channel of a source as a loop, at a rate that combines sample rate conversion with
 * tempo following. setSource derives the rate and the beat length, lockToHost places the position
 * outright, and nextSample interpolates and advances. A changed hostBpm or outputRate takes effect
 * only through refreshPlaybackRate, since nextSample uses the stored rate.
 */
#include "SamplePlayer.h"

#include <cmath>

namespace
{
constexpr double secondsPerMinute = 60.0;

double wrapInto (double position, double length) noexcept
{
    if (position >= length)
        position -= length;
    if (position < 0.0)
        position += length;
    // Rounding can leave a position a hair outside the loop.
    return position >= 0.0 && position < length ? position : 0.0;
}
} // namespace

void SamplePlayer::setSource (const Velmor::SampleSource* newSource, int newChannel) noexcept
{
    source = newSource != nullptr && newSource->getLength() > 0 ? newSource : nullptr;
    channel = newChannel < 0 ? 0 : (newChannel > 1 ? 1 : newChannel);
    position = 0.0;
    refreshPlaybackRate();

    loopBeats = 0.0;
    // 88200 samples at 44100 Hz last 2 s, which at 120 bpm makes 4 beats.
    if (source != nullptr && source->bpm > 0.0f && source->sampleRate > 0.0)
        loopBeats = (double) source->getLength() / source->sampleRate * ((double) source->bpm / secondsPerMinute);
}

void SamplePlayer::refreshPlaybackRate() noexcept
{
    if (source == nullptr || source->sampleRate <= 0.0 || outputRate <= 0.0)
    {
        playbackRate = 1.0;
        return;
    }

    const double resampling = source->sampleRate / outputRate;
    // A 100 bpm source at 48000 Hz, played at 96000 Hz under a 120 bpm host, advances 1.2 * 0.5 =
    // 0.6 samples.
    const double following = (double) (hostBpm / source->bpm) * resampling;
    // An absurd host tempo must not carry the read position out of the loop.
    playbackRate = source->bpm > 0.0f && hostBpm > 0.0f && std::isfinite (following) ? following : resampling;
}

void SamplePlayer::lockToHost (double ppq) noexcept
{
    if (source == nullptr || ! (loopBeats > 0.0))
        return;

    const double length = (double) source->getLength();
    const double beats = ppq / loopBeats;
    position = wrapInto ((beats - std::floor (beats)) * length, length);
}

float SamplePlayer::nextSample() noexcept
{
    if (source == nullptr)
        return 0.0f;

    const int n = source->getLength();
    const auto* x = source->stereo.getReadPointer (channel);
    const int i = (int) position;
    const int next = i + 1 == n ? 0 : i + 1;
    const auto f = (float) (position - (double) i);
    const float out = (1.0f - f) * x[i] + f * x[next];

    position += playbackRate;
    // wrapInto takes off one length at most, so fmod comes first for a rate that steps over
    // several loops.
    if (position >= (double) n)
        position = wrapInto (std::fmod (position, (double) n), (double) n);
    return out;
}
