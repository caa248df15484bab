// The texture core's way back from a NaN or an infinity: whatever let one into
// a block, the filters and followers must not carry it into every block after.

#include "TextureCore.h"

#include "dsp/FiniteCheck.h"

bool TextureCore::recoverFromNonFinite (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const int channels = std::min (numChannels, output.getNumChannels());
    numSamples = std::min (numSamples, output.getNumSamples());

    bool finite = true;
    for (int channel = 0; channel < channels; ++channel)
        finite = finite && FiniteCheck::allFinite (output.getReadPointer (channel), numSamples);
    if (finite)
        return false;

    for (int channel = 0; channel < channels; ++channel)
        output.clear (channel, 0, numSamples);

    reset();
    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        analysisFilters[c].reset();
        synthesisFiltersA[c].reset();
    }
    carrierEnvelope.fill (0.0f);
    weightSum.fill (0.0f);
    return true;
}
