/*
 * Sets up modes and exciters through the shared band-pass preparation, which comes first, before
 * the exciter is switched to high-pass and tuned.
 */
#include "ResonatorFilters.h"

namespace fennick
{
void prepareMode (BandPass& mode, double sampleRate, float centreHz)
{
    prepareBandPass (mode, sampleRate);
    mode.setCutoffFrequency (centreHz);
}

void prepareExciter (HighPass& exciter, double sampleRate, float cutoffHz)
{
    prepareBandPass (exciter, sampleRate);
    exciter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    exciter.setCutoffAndResonance (cutoffHz, exciterResonance);
}
} // namespace fennick
