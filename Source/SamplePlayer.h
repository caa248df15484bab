#pragma once

#include "SampleSource.h"

/** Plays one channel of a sample source as an endless loop at the core rate,
    with linear interpolation. A tempo-tagged source plays at hostBpm / bpm of its
    natural speed while the host reports a tempo, and can be snapped to the
    host's beat position once per block. Audio thread only; never allocates. */
class SamplePlayer
{
public:
    /** Attaches a source (not owned; it must outlive the player) and restarts
        at its beginning. A null or empty source detaches. */
    void setSource (const Velmor::SampleSource* newSource, int newChannel) noexcept;

    /** Recomputes playbackRate from the source, outputRate and hostBpm,
        leaving the read position alone. */
    void refreshPlaybackRate() noexcept;

    /** Snaps the read position to where ppq (quarter notes) falls within the
        loop. Only tempo-tagged sources are locked. */
    void lockToHost (double ppq) noexcept;

    /** One sample at outputRate; 0 while no source is attached. */
    float nextSample() noexcept;

    const Velmor::SampleSource* source = nullptr;
    int channel = 0;
    double outputRate = 44100.0;
    /** Source samples advanced per output sample. */
    double playbackRate = 1.0;
    /** Read position in source samples, in [0, length). */
    double position = 0.0;
    /** The source's length in beats of its own tempo; 0 without a tempo. */
    double loopBeats = 0.0;
    /** Host tempo last handed over; 0 when the host reports none. */
    float hostBpm = 0.0f;
};
