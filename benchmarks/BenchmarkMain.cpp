#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// One entry point for every benchmark file; JUCE's message manager exists
// because the processor's timer needs one.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
