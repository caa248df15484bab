#include "PluginProcessor.h"

VelmorAudioProcessor::RenderWorker::RenderWorker (TextureCore& coreToServe)
    : juce::Thread ("Velmor Render"),
      core (&coreToServe)
{
}

void VelmorAudioProcessor::RenderWorker::run()
{
    // Requests wake the worker through notify(); the timed wait bounds how late
    // a missed wake-up or a stop request is seen.
    constexpr int idleWaitMs = 200;
    while (! threadShouldExit())
        wait (idleWaitMs);
}
