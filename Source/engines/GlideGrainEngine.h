#pragma once

#include "Candidate.h"
#include "GlideGrains.h"

namespace fennick
{
/** A free-running granular engine: a cloud of gliding sine grains that start at
    random times, at most one per sample. Its Sound table makes it sound like
    itself: the cloud's constants (GlideGrainCloud) and the engine's id. */
template <typename Sound>
class GlideGrainEngine final : public Candidate
{
public:
    GlideGrainEngine();

    const char* id() const override;
    const char* category() const override;

    void prepare (double newSampleRate) override;
    void setAmount (float newAmount) override;
    float next() override;
    void processBlock (const float* input, float* output, int count) override;

private:
    GlideGrainCloud<Sound> cloud;
};

/** Dense clicks of 1 to 5 ms, each grain between 300 and 6000 Hz. */
struct ChirpDustSound;
/** Sparse glides of 5 to 30 ms, each grain between 200 and 8000 Hz. */
struct GlissonSound;

using ChirpDust = GlideGrainEngine<ChirpDustSound>;
using Glisson = GlideGrainEngine<GlissonSound>;

// Both are built once, beside their tables.
extern template class GlideGrainEngine<ChirpDustSound>;
extern template class GlideGrainEngine<GlissonSound>;
} // namespace fennick
