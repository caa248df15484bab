/*
 * Sets the processor up, prepares it for a host rate, saves and restores its parameters, and hands
 * carrier changes from the audio thread on to the host. The constructor allocates the largest
 * block buffers and starts a timer; prepareToPlay then configures the filters, limiters and core,
 * starts the render worker and caches the parameter pointers that rawValue dereferences, so it
 * must run before audio does. The worker and the processor share core, which is why the worker is
 * stopped before core is prepared again or destroyed. The timer turns values posted through
 * atomics into parameter changes on the message thread.
 */
#include "PluginProcessor.h"

#include "CarrierTable.h"
#include "ParameterLayout.h"
#include "editor/PluginEditor.h"

namespace
{
// Goes two folders up from the module, so Contents/<arch>/plugin.so leads to
// Contents/Resources/Samples. The path is built without checking that it exists; the caller tests
// that.
juce::File findSamplesFolder()
{
    // The module's own file: the standalone executable, or the .so inside the
    // VST3 bundle, whose parent's parent is the bundle's Contents folder.
    auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return module.getParentDirectory().getParentDirectory().getChildFile ("Resources").getChildFile ("Samples");
}
} // namespace

// The order must match the enum RawParameter, because rawValue uses the enum's number as the
// index: "texture" is 0 and "pitch" is 10. Swapped entries would still compile and read each
// other's values, and a dropped entry would leave a null pointer at the end.
const std::array<const char*, VelmorAudioProcessor::numRawParameters> VelmorAudioProcessor::rawParameterIds {
    "texture", "width", "brightness", "release", "attack", "carrierType", "staticMode", "bypass", "wetOnly",
    "freeze", "pitch", "inputGain", "outputGain", "devGain", "devLow", "devMid", "devHigh", "devCarrierHP",
    "devCarrierLP", "devCarrierMix", "devAnalysisQ", "devSynthesisQ", "devCarrierSat", "devCompThresh",
    "devCompRatio", "devCompAttack", "devCompRelease", "devOutputTrim", "devDryDuck", "devBandCount",
    "rangeLow", "rangeHigh"
};

VelmorAudioProcessor::VelmorAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout()),
      renderWorker (core)
{
    // When the folder is missing, core.samplesFolder is left untouched.
    if (auto samples = findSamplesFolder(); samples.isDirectory())
    {
        const juce::ScopedLock lock (core.coreLock);
        core.samplesFolder = samples;
    }

    // Allocated here at full size so that the audio thread never has to. Two float channels of
    // 131072 samples take 1 MiB, and the two buffers at the doubled rate take 2 MiB apiece.
    dryBuffer.setSize (2, maxHostBlock);
    wetBuffer.setSize (2, maxHostBlock);
    oversampledInput.setSize (2, maxCoreBlock);
    oversampledWet.setSize (2, maxCoreBlock);

    // Hosts construct and destroy processors on the message thread, where the
    // timer must start and stop.
    startTimer (carrierChangePollMs);
}

VelmorAudioProcessor::~VelmorAudioProcessor()
{
    // A tick during destruction would reach into parameters, so the timer stops first.
    stopTimer();
    // The worker points into core, so it must be gone before any member is destroyed.
    renderWorker.stopThread (workerStopTimeoutMs);
}

const juce::String VelmorAudioProcessor::getName() const { return "Ondrel"; }
double VelmorAudioProcessor::getTailLengthSeconds() const { return 6.0; }
bool VelmorAudioProcessor::acceptsMidi() const { return true; }
bool VelmorAudioProcessor::producesMidi() const { return false; }
bool VelmorAudioProcessor::isMidiEffect() const { return false; }
bool VelmorAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VelmorAudioProcessor::createEditor()
{
    return new VelmorAudioProcessorEditor (*this);
}

int VelmorAudioProcessor::getNumPrograms() { return 1; }
int VelmorAudioProcessor::getCurrentProgram() { return 0; }
void VelmorAudioProcessor::setCurrentProgram (int) {}

const juce::String VelmorAudioProcessor::getProgramName (int index)
{
    // VST3 hosts and validators reject a program list whose only entry has no name.
    return index == 0 ? "Default" : juce::String();
}

void VelmorAudioProcessor::changeProgramName (int, const juce::String&) {}

bool VelmorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // A disabled input is an empty channel set that matches neither layout, so it is refused as
    // well.
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

juce::AudioProcessorParameter* VelmorAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

void VelmorAudioProcessor::timerCallback()
{
    // A post that lands after this exchange raises the flag again, so the next
    // tick takes it; values it stored before the exchange are taken now.
    if (! carrierChangePosted.exchange (false, std::memory_order_acquire))
        return;

    // Parameters take normalised values from 0 to 1 when set through the host, so the plain value
    // is converted first. An unknown ID is ignored.
    auto setPlain = [this] (const char* id, float plainValue)
    {
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    };

    // The exchange takes the value and marks it as taken in one step; a separate load and store
    // could wipe out a value posted between them. Zero counts as a real value, only negative ones
    // mean nothing is pending.
    const float low = pendingRangeLow.exchange (-1.0f);
    const float high = pendingRangeHigh.exchange (-1.0f);
    if (low >= 0.0f)
        setPlain ("rangeLow", low);
    if (high >= 0.0f)
        setPlain ("rangeHigh", high);

    if (pendingPitchReset.exchange (false))
        setPlain ("pitch", 0.0f);
}

void VelmorAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    hostSampleRate = sampleRate;

    halfBandOversampler.prepare();
    // The cast drops a fractional part of the latency. The dry delay below starts from this same
    // whole number.
    setLatencySamples ((int) oversampler.getLatencyInSamples());

    // The worker holds a pointer to core, so it has to be stopped before core is prepared for the
    // new rate, and is started again further down.
    renderWorker.stopThread (workerStopTimeoutMs);
    // The core runs at twice the host rate, for example 96 kHz for a 48 kHz host.
    core.prepare (2.0 * sampleRate);

    const auto pitchLayout = pitchShifter.prepare (sampleRate, samplesPerBlock);
    pitchLatency = pitchLayout.latencySamples;
    pitchScratch.setSize (PitchShifter::channels, pitchLayout.scratchSamples);
    pitchScratch.clear();
    lastSemitones = 0.0f;
    pitchShifterReady = true;

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), 2 };
    dryDelay.prepare (spec);
    dryDelay.setMaximumDelayInSamples (maxDryDelay);
    dryDelay.reset();
    dryDelaySmoother.reset ((int) std::floor (0.02 * sampleRate));
    // Sets current value and target together, so the delay starts in place instead of gliding
    // there.
    dryDelaySmoother.setCurrentAndTargetValue ((float) getLatencySamples());

    core.tempoSyncEnabled = true;

    lastRenderSlot = -2;
    lastRenderBpm = 0.0f;
    lastPreloadSlot = -2;

    if (! renderWorker.isThreadRunning())
        renderWorker.startThread (juce::Thread::Priority::normal);

    for (int i = 0; i < numSmoothers; ++i)
    {
        auto& smoother = parameterSmoothers[(size_t) i];
        // Pitch ramps over 20 ms and the others over 50 ms, which is 960 and 2400 steps at 48 kHz.
        smoother.reset ((int) std::floor ((i == pitchSmoother ? 0.02 : 0.05) * sampleRate));
        // The last target survives a new prepare, so ramps resume from it rather than from zero. A
        // NaN target would otherwise stay in the smoother, so it becomes 0.
        const float target = smoother.getTargetValue();
        smoother.setCurrentAndTargetValue (std::isfinite (target) ? target : 0.0f);
    }

    for (auto& ring : bypassRing)
        std::fill (std::begin (ring), std::end (ring), 0.0f);
    std::fill (std::begin (bypassRingWrite), std::end (bypassRingWrite), 0);
    std::fill (std::begin (compressorEnvelope), std::end (compressorEnvelope), 0.0f);
    resetWetChain();

    for (size_t i = 0; i < rawParameterIds.size(); ++i)
    {
        // The pointer is used unchecked, so createParameterLayout must define every ID in the
        // list. Defaults are stored in plain units, since that is what the raw values hold.
        auto* parameter = parameters.getParameter (rawParameterIds[i]);
        rawParameterValues[i] = parameters.getRawParameterValue (rawParameterIds[i]);
        rawParameterDefaults[i] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    const juce::dsp::ProcessSpec limiterSpec { sampleRate,
                                               (juce::uint32) juce::jmax (1, samplesPerBlock),
                                               (juce::uint32) juce::jmax (1, getTotalNumOutputChannels()) };
    outputLimiter.prepare (limiterSpec);
    outputLimiter.setThreshold (-0.3f);
    outputLimiter.setRelease (150.0f);
    wetLimiter.prepare (limiterSpec);
    wetLimiter.setThreshold (-3.0f);
    wetLimiter.setRelease (50.0f);

    // A host block size of 0 gives 1 and 200000 gives 131072, so a slice is never empty and never
    // overruns the block buffers.
    sliceLimit = juce::jlimit (1, maxHostBlock, samplesPerBlock);
    limiterChannels = (int) limiterSpec.numChannels;

    // Sized so that a fade from 0 to 1 takes 0.1 s, or 4800 steps at 48 kHz.
    carrierFadeStep = 1.0f / (float) (0.1 * sampleRate);
    carrierFade = 1.0f;
    currentCarrier = -1;
    selectedCarrier = -1;

    prepared = true;
}

// Leaves the render worker running; the next prepareToPlay or the destructor stops it.
void VelmorAudioProcessor::releaseResources()
{
    core.reset();
    halfBandOversampler.reset();
    outputLimiter.reset();
    wetLimiter.reset();
    prepared = false;
}

void VelmorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Declared outside the lock so that only the copy is made under it; the slower XML conversion
    // works on the private copy.
    juce::ValueTree state;
    {
        const juce::ScopedLock lock (stateLock);
        state = parameters.copyState();
    }
    // Written to the copy, not to the live tree.
    state.setProperty ("schemaVersion", 3, nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelmorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    // Data that is not this processor's XML is dropped here, and the current parameters stay as
    // they are.
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid())
        return;

    // A stored carrier outside the table (a newer or damaged state) falls back to the first carrier.
    for (auto child : state)
    {
        // A ValueTree is a handle to shared data, so setting a property on child changes state
        // itself.
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == "carrierType")
        {
            // The text "nan" reads as 0 here and passes on to the loop below, which replaces it.
            const int carrier = child.getProperty ("value").toString().getIntValue();
            if (! Velmor::isCarrierIndex (carrier))
                child.setProperty ("value", 0, nullptr);
            break;
        }
    }

    // A value that reads as NaN or infinity ("nan", "inf", "1e39") would pass the
    // parameter ranges and poison the chain; that parameter takes its default.
    for (auto child : state)
    {
        if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
            continue;
        // The cast to float matters: 1e39 is finite as a double but too large for a float, so it
        // only shows up as infinite after the conversion.
        const auto value = (float) child.getProperty ("value").toString().getDoubleValue();
        if (std::isfinite (value))
            continue;
        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }

    // The repairs above ran on a private tree, so the lock covers just the swap.
    const juce::ScopedLock lock (stateLock);
    parameters.replaceState (state);
}

// JUCE's plug-in wrappers call this for a new instance and own the returned object.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmorAudioProcessor();
}
