#pragma once

#include "SampleSource.h"

#include <functional>
#include <optional>

namespace Velmor
{
/** How a tempo-tagged file of a given length becomes a loop for a host tempo.
    The file's speed is folded by whole octaves (so it may play as double- or
    half-time material); the rest of the tempo difference is made up by
    resampling when it is within 1.2 %, or by stretching otherwise. */
struct LoopPlan
{
    /** Remaining speed ratio after the octave fold. */
    double speedRatio = 1.0;
    /** Octaves folded away, -3..3. */
    int octave = 0;
    /** Loop length in beats of the requested tempo: a multiple of 0.25, at least 0.25. */
    double loopBeats = 0.25;
    /** Loop length in samples at the core rate. */
    juce::int64 length = 1;
    bool stretches = false;
};

/** Longest loop that is rendered, in seconds; a longer one is not rendered and
    the sample keeps playing resampled. */
constexpr double maxLoopSeconds = 600.0;

/** Most memory one render may work in: the loop's two channels and the
    buffers the render fills on the way. A longer loop is not rendered. */
constexpr juce::int64 maxLoopBytes = (juce::int64) 256 << 20;

/** The plan for a file of n samples at fileRate with tempo fileBpm, rendered
    for hostBpm at coreRate; empty when any of them is not positive or the loop
    would exceed maxLoopSeconds or maxLoopBytes. */
std::optional<LoopPlan> planTempoLoop (juce::int64 n, double fileRate, float fileBpm, float hostBpm, double coreRate);

struct RenderedLoop
{
    /** Two channels at the core rate. */
    juce::AudioBuffer<float> buffer;
    double loopBeats = 0.0;
};

/** Renders the source's mono mix into a pseudo-stereo loop that lasts a whole
    number of quarter beats at bpm, at coreRate, no louder than the file's peak.
    Empty when the source cannot be rendered, or when shouldStop returned true
    (it is asked every 64 frames of a stretch). Runs on the render worker; it
    allocates. */
std::optional<RenderedLoop> renderTempoLoop (const SampleSource& source, float bpm, double coreRate,
                                             const std::function<bool()>& shouldStop);
} // namespace Velmor
