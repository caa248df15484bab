#pragma once

/** Follows the level of one analysis band: a one-pole smoother of the band's
    magnitude with separate attack and release times. The release time is the
    time the level takes to fall by 60 dB. Plain data; audio thread only. */
struct EnvelopeFollower
{
    float value = 0.0f;
    float rate = 44100.0f;
    float attackMs = 1.0f;
    float releaseMs = 10.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;

    /** Recomputes both coefficients from rate, attackMs and releaseMs. */
    void updateCoefficients() noexcept;

    /** Moves the level toward magnitude (|band output|); levels that have
        decayed to nothing snap to 0 so the band never carries denormals. */
    void follow (float magnitude) noexcept
    {
        // Indexed rather than branched: for noisy bands the choice is unpredictable.
        const float coefficients[] { releaseCoef, attackCoef };
        value += (magnitude - value) * coefficients[magnitude > value ? 1 : 0];

        if (value < silenceFloor)
            value = 0.0f;
    }

    static constexpr float silenceFloor = 1.0e-10f;
};
