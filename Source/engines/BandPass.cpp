/*
 * Sets up one state-variable filter as a band-pass; its prepare() reads only the sample rate.
 */
#include "BandPass.h"

namespace fennick
{
void prepareBandPass (BandPass& filter, double sampleRate)
{
    constexpr juce::uint32 maximumBlockSize = 512;
    filter.prepare ({ sampleRate, maximumBlockSize, 1 });
    filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
}
} // namespace fennick
