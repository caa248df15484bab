/*
 * Pins down what a host relies on in VelmorAudioProcessor and checks that the Velmor carrier
 * tables agree with each other and with the parameter list. Each processor is local to its test,
 * so no state passes between tests. The parameter tests compare a live processor with the fixed
 * table below, while most of the carrier tests read the static tables without building a
 * processor. Several processor tests look straight at members such as currentCarrier, dryBuffer
 * and wetBuffer, because the host interface would not show that state. Audio is processed only
 * after prepareToPlay and until releaseResources, and the tests depend on that order.
 */
#include "CarrierTable.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace
{
// One row of the parameter contract, matched by position against getParameters(), so moving a row
// is as much a change as editing one.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    // Values are in the parameter's own units, not normalised to 0..1. For choice parameters they
    // are indices: devBandCount runs 0 to 4, and its default of 4 selects the last entry.
    float start, end, interval, skew, defaultValue;
    bool automatable;
};

// Hosts list parameters in this order and stored automation refers to these IDs.
constexpr ExpectedParameter expectedParameters[] {
    { "texture", "Texture", 0, 100, 0.01f, 1, 75, true },
    { "width", "Width", 0, 200, 0.1f, 1, 100, true },
    { "brightness", "Brightness", 0, 100, 0.01f, 1, 50, true },
    { "attack", "Attack", 0.1f, 500, 0.1f, 0.4f, 2, true },
    { "decay", "Decay", 1, 2000, 1, 0.4f, 100, true },
    { "sustain", "Sustain", 0, 100, 0.1f, 1, 80, true },
    { "release", "Release", 10, 5000, 1, 0.4f, 150, true },
    { "rangeLow", "Range Low", 20, 2000, 1, 0.3f, 50, true },
    { "rangeHigh", "Range High", 2000, 20000, 1, 0.3f, 18000, true },
    { "carrierType", "Carrier Type", 0, 115, 1, 1, 0, true },
    { "staticMode", "Static Mode", 0, 1, 1, 1, 0, true },
    { "rootNote", "Root Note", 36, 96, 1, 1, 60, true },
    { "damping", "Damping", 0, 100, 0.1f, 1, 50, true },
    { "bypass", "Bypass", 0, 1, 1, 1, 0, true },
    { "wetOnly", "Wet Only", 0, 1, 1, 1, 0, true },
    { "freeze", "Freeze", 0, 1, 1, 1, 0, true },
    { "pitch", "Pitch", -12, 12, 0.01f, 1, 0, true },
    { "inputGain", "Input Gain", -24, 24, 0.1f, 1, 0, true },
    { "outputGain", "Output Gain", -24, 24, 0.1f, 1, 0, true },
    { "devGain", "Dev Gain", -24, 24, 0.1f, 1, 11.8f, false },
    { "devLow", "Dev Low", -12, 12, 0.1f, 1, -12, false },
    { "devMid", "Dev Mid", -12, 12, 0.1f, 1, -2.3f, false },
    { "devHigh", "Dev High", -12, 12, 0.1f, 1, 7.6f, false },
    { "devAnalysisQ", "Dev Anls Q", 0.5f, 2, 0.01f, 1, 0.79f, false },
    { "devSynthesisQ", "Dev Synth Q", 0.3f, 1, 0.01f, 1, 0.84f, false },
    { "devCarrierSat", "Dev Sat", 0.5f, 3, 0.01f, 1, 1.44f, false },
    { "devTiltDepth", "Dev Tilt", 0, 2, 0.01f, 1, 1.05f, false },
    { "devCarrierHP", "Dev Carrier HP", 20, 2000, 1, 0.3f, 425, false },
    { "devCarrierLP", "Dev Carrier LP", 1000, 20000, 1, 0.5f, 20000, false },
    { "devCarrierMix", "Dev Carrier Mix", 0, 100, 0.1f, 1, 0, false },
    { "devBandCount", "Dev Band Count", 0, 4, 1, 1, 4, false },
    { "devCompThresh", "Dev Comp Thresh", -40, 0, 0.1f, 1, -8, false },
    { "devCompRatio", "Dev Comp Ratio", 1, 10, 0.1f, 1, 1.5f, false },
    { "devCompAttack", "Dev Comp Attack", 1, 100, 0.1f, 0.4f, 30, false },
    { "devCompRelease", "Dev Comp Release", 10, 1000, 1, 0.4f, 200, false },
    { "devOutputTrim", "Dev Output Trim", -12, 12, 0.1f, 1, 0, false },
    { "devDryDuck", "Dry Duck", 0, 100, 1, 1, 100, false },
};

juce::AudioBuffer<float> rampBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.001f * (float) (i + 1) * (c == 0 ? 1.0f : -1.0f));
    return buffer;
}

// Compares bit for bit in effect, with no tolerance, since its caller expects untouched audio. The
// loop bounds come from a, so b must be at least as large. A NaN is unequal to itself, so buffers
// that hold one never compare equal.
bool buffersEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}
} // namespace

TEST (Processor, AnswersTheHostWithItsFixedCharacteristics)
{
    VelmorAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Ondrel");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 6.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // With a single fixed program, selecting it and renaming it must both have no effect; the name
    // read back afterwards proves that the rename was ignored.
    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");

    // These are asserts because the getBus results below are dereferenced at once; with no bus at
    // index 0 the test has to stop here.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (Processor, AcceptsStereoOutWithMonoOrStereoInOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Mono input is accepted only because the output is still stereo; mono to mono is refused. The
    // quadraphonic row shows that matching input and output is not enough.
    const Case cases[] {
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    VelmorAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Exactly one bus is added per direction, because JUCE rejects a layout whose bus counts
        // differ from the processor's before it considers the channel sets. A disabled set still
        // counts as a bus, with zero channels.
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

// Covers the two states in which processBlock must pass audio through: before the first
// prepareToPlay and after releaseResources. The default stereo layout matters here, as it leaves
// no surplus output channel to be cleared.
TEST (Processor, LeavesAudioAloneUntilPreparedAndAfterRelease)
{
    VelmorAudioProcessor processor;
    juce::MidiBuffer midi;

    const auto original = rampBuffer (2, 256);
    auto buffer = original;
    // The NaN is a marker: the active path scrubs its output, so a NaN that survives shows that
    // the block was not processed. It is checked with isnan because buffersEqual would fail on it.
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (std::isnan (buffer.getSample (0, 10))) << "an unprepared processor must not touch the block";

    processor.prepareToPlay (48000.0, 256);
    processor.releaseResources();
    // Restores the clean ramp, without the NaN, so that the exact comparison below can succeed.
    buffer = original;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (buffersEqual (buffer, original));
}

TEST (Processor, ClearsOutputsBeyondTheInputsEvenWhenUnprepared)
{
    VelmorAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));

    // The buffer has two channels although the input is mono. Channel 1 therefore starts with ramp
    // values that stand for stale host memory, and it must come back as exact zeros while channel
    // 0 keeps its signal.
    auto buffer = rampBuffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 0, 64), 0.0f);
}

// Hosts may call prepareToPlay repeatedly, so a second call has to give the same latency and a
// running worker, and must drop what was remembered about the carrier. The core runs at twice the
// host rate: 44100 Hz becomes 88200 Hz.
TEST (Processor, PreparingAgainRestartsTheWorkerAndForgetsTheCarrier)
{
    VelmorAudioProcessor processor;
    EXPECT_FALSE (processor.renderWorker.isThreadRunning());

    processor.prepareToPlay (44100.0, 512);
    const int latency = processor.getLatencySamples();
    EXPECT_EQ (latency, (int) processor.oversampler.getLatencyInSamples());
    EXPECT_TRUE (processor.renderWorker.isThreadRunning());
    EXPECT_TRUE (processor.prepared);
    EXPECT_EQ (processor.currentCarrier, -1);
    EXPECT_DOUBLE_EQ (processor.core.sampleRate, 88200.0);

    // Plants a stale carrier by hand, so that the -1 seen after the second prepare can only come
    // from a reset and not from the first call.
    processor.currentCarrier = 7;
    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), latency);
    EXPECT_TRUE (processor.renderWorker.isThreadRunning());
    EXPECT_EQ (processor.currentCarrier, -1);
    // The reset value is -2 because -1 is already taken: the carrier table uses it for carriers
    // without a sample. A reset slot thus differs from every table entry, and also from "no
    // sample".
    EXPECT_EQ (processor.lastRenderSlot, -2);
    EXPECT_EQ (processor.lastPreloadSlot, -2);

    processor.releaseResources();
    EXPECT_FALSE (processor.prepared);
    EXPECT_TRUE (processor.renderWorker.isThreadRunning()) << "release keeps the worker";
}

// No prepareToPlay is called, so these sizes must already hold after construction. The oversampled
// buffers are twice as long, 2 * 131072 = 262144, to match the doubled rate.
TEST (Processor, BlockBuffersHoldTheLargestHostBlock)
{
    VelmorAudioProcessor processor;
    EXPECT_EQ (processor.dryBuffer.getNumSamples(), 131072);
    EXPECT_EQ (processor.wetBuffer.getNumSamples(), 131072);
    EXPECT_EQ (processor.oversampledInput.getNumSamples(), 262144);
    EXPECT_EQ (processor.oversampledWet.getNumSamples(), 262144);
    EXPECT_EQ (processor.dryBuffer.getNumChannels(), 2);
    EXPECT_EQ (processor.oversampledWet.getNumChannels(), 2);
}

TEST (Parameters, HostsSeeThe37InLayoutOrder)
{
    VelmorAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Must be an assert, since the loop below uses the same index for both lists and would run
    // past the shorter one.
    ASSERT_EQ (params.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        // Adds the parameter's ID to any failure in the rest of this iteration, which would
        // otherwise not tell which row was wrong.
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (ranged->getParameterID(), expected.id);
        EXPECT_EQ (ranged->getName (100), expected.name);
        EXPECT_EQ (ranged->isAutomatable(), expected.automatable);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (ranged->getVersionHint(), 0);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.interval);
        EXPECT_FLOAT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // getDefaultValue is normalised, so it is converted back before comparing. The tolerance
        // absorbs rounding in the skewed mapping: attack's default of 2 is stored as ((2 - 0.1) /
        // 499.9)^0.4, about 0.108, and then turned back into 2.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected.defaultValue, 1.0e-4f);
        // The raw value is what the parameter tree holds in real units; a new processor must start
        // there at the same default.
        EXPECT_NEAR (processor.parameters.getRawParameterValue (expected.id)->load(), expected.defaultValue, 1.0e-4f);
    }
}

// A choice parameter's value is its index, so the carrier list has to follow the table entry by
// entry. Inserting or reordering a name would make an existing index select another carrier.
TEST (Parameters, ChoicesMatchTheCarrierTableAndBandCounts)
{
    VelmorAudioProcessor processor;
    auto* carrier = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("carrierType"));
    ASSERT_NE (carrier, nullptr);
    ASSERT_EQ (carrier->choices.size(), Velmor::numCarriers);
    for (int i = 0; i < Velmor::numCarriers; ++i)
        EXPECT_EQ (carrier->choices[i], Velmor::carrierNames[(size_t) i]);
    // Literal names guard against the table and the choices being changed together, which the loop
    // above would not notice.
    EXPECT_EQ (carrier->choices[15], "Zap");
    EXPECT_EQ (carrier->choices[95], "Parse");
    EXPECT_EQ (carrier->getIndex(), 0);

    auto* bands = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("devBandCount"));
    ASSERT_NE (bands, nullptr);
    EXPECT_EQ (bands->choices, juce::StringArray ({ "4", "6", "8", "12", "16" }));
    EXPECT_EQ (bands->getIndex(), 4);
    EXPECT_EQ (bands->getCurrentChoiceName(), "16");

    // The range checks alone cannot tell a switch from a float or choice parameter that also runs
    // from 0 to 1 in steps of 1, so the type is checked here.
    for (auto* id : { "staticMode", "bypass", "wetOnly", "freeze" })
        EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (id)), nullptr) << id;
}

TEST (Parameters, ValuesSnapToTheirInterval)
{
    VelmorAudioProcessor processor;
    struct Case
    {
        const char* id;
        float set, stored;
    };
    // The first three cases round to the nearest step: release has a step of 1, so 150.4 becomes
    // 150, and pitch and texture have steps of 0.01. The width case lies beyond the end of its
    // range and is clipped to 200.
    for (const auto& c : { Case { "release", 150.4f, 150.0f }, Case { "pitch", 0.004f, 0.0f },
                           Case { "texture", 33.333f, 33.33f }, Case { "width", 250.0f, 200.0f } })
    {
        auto* param = processor.parameters.getParameter (c.id);
        param->setValueNotifyingHost (param->convertTo0to1 (c.set));
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.stored, 1.0e-3f) << c.id;
    }
}

// Splits the carriers into three kinds, of which only the sample-based ones own a slot. The 116
// carriers less 10 built-in and 27 engine ones leave 79 samples, in slots 0 to 78.
TEST (CarrierTable, KindsAndSampleSlotsAreConsistent)
{
    const std::set<int> builtIn { 0, 1, 2, 3, 6, 7, 9, 10, 14, 25 };
    const std::set<int> engines { 8, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 79, 80,
                                  95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105 };
    // A number typed twice would vanish silently in a set, so the sizes confirm that the lists are
    // complete.
    EXPECT_EQ (builtIn.size(), 10u);
    EXPECT_EQ (engines.size(), 27u);

    // Advances only when a sample carrier is met. Carriers 4 and 5 take slots 0 and 1, the next
    // twenty have none, and carrier 26 takes slot 2.
    int nextSlot = 0;
    for (int carrier = 0; carrier < Velmor::numCarriers; ++carrier)
    {
        const int slot = Velmor::carrierSampleSlot[(size_t) carrier];
        if (builtIn.count (carrier) || engines.count (carrier))
            EXPECT_EQ (slot, -1) << carrier;
        else
            EXPECT_EQ (slot, nextSlot++) << "sample slots run in carrier order without gaps, carrier " << carrier;
    }
    EXPECT_EQ (nextSlot, Velmor::numSampleSlots);
    EXPECT_EQ (Velmor::carrierSampleSlot[4], 0);
    EXPECT_EQ (Velmor::carrierSampleSlot[115], 78);
}

// Ties each named constant to the display name at its index. The two can differ, as with snap
// shown as "Zap" and glisson shown as "Parse", so renaming one does not call for renaming the
// other.
TEST (CarrierTable, NamedIndicesAreTheCarriersTheyName)
{
    namespace builtIn = Velmor::BuiltInCarrier;
    namespace engine = Velmor::EngineCarrier;
    struct Named
    {
        int carrier;
        const char* name;
    };
    const Named named[] {
        { builtIn::white, "White" },        { builtIn::pink, "Pink" },           { builtIn::geiger, "Geiger" },
        { builtIn::velvet, "Velvet" },      { builtIn::vinyl, "Vinyl" },         { builtIn::crush, "Crush" },
        { builtIn::voice, "Voice" },        { builtIn::resonant, "Resonant" },   { builtIn::radio, "Radio" },
        { builtIn::sizzle, "Sizzle" },      { engine::gendy, "Gendy" },          { engine::rumble, "Rumble" },
        { engine::turbulence, "Turbulence" }, { engine::flint, "Flint" },        { engine::snap, "Zap" },
        { engine::wah, "Wah" },             { engine::resonor, "Resonor" },      { engine::flux, "Flux" },
        { engine::phase, "Phase" },         { engine::fold, "Fold" },            { engine::stutter, "Stutter" },
        { engine::siren, "Siren" },         { engine::warp, "Warp" },            { engine::churn, "Churn" },
        { engine::chirpDust, "Chirp Dust" }, { engine::crunch, "Crunch" },       { engine::glisson, "Parse" },
        { engine::combForest, "Comb" },     { engine::crystal, "Crystal" },      { engine::halo, "Halo" },
        { engine::machine, "Machine" },     { engine::plate, "Plate" },          { engine::screech, "Screech" },
        { engine::smolder, "Smolder" },     { engine::gong, "Gong" },            { engine::bow, "Bow" },
        { engine::coil, "Coil" },
    };
    std::set<int> carriers;
    for (const auto& n : named)
    {
        // Stops before the table is indexed with a constant that lies outside it.
        ASSERT_TRUE (Velmor::isCarrierIndex (n.carrier)) << n.name;
        EXPECT_STREQ (Velmor::carrierNames[(size_t) n.carrier], n.name);
        EXPECT_EQ (Velmor::sampleSlotOf (n.carrier), -1) << n.name;
        carriers.insert (n.carrier);
    }
    EXPECT_EQ (carriers.size(), std::size (named)) << "each index is named once";
}

TEST (CarrierTable, RangesLevelsAndGainsHaveTheirDocumentedShape)
{
    int fullRange = 0, to16k = 0;
    for (int carrier = 0; carrier < Velmor::numCarriers; ++carrier)
    {
        const auto range = Velmor::carrierDefaultRange[(size_t) carrier];
        if (range.low == 50.0f && range.high == 18000.0f)
            ++fullRange;
        else if (range.low == 50.0f && range.high == 16000.0f)
            ++to16k;
        EXPECT_GT (Velmor::carrierLevel[(size_t) carrier], 0.0f);
    }
    // 55 and 53 carriers share the two common ranges, which leaves 8 of the 116 with their own;
    // carriers 14 and 65 are checked below as examples. Giving a carrier a new range means
    // updating these counts.
    EXPECT_EQ (fullRange, 55);
    EXPECT_EQ (to16k, 53);
    EXPECT_EQ (Velmor::defaultRangeOf (14)->low, 500.0f);
    EXPECT_EQ (Velmor::defaultRangeOf (14)->high, 5000.0f);
    EXPECT_EQ (Velmor::defaultRangeOf (65)->low, 100.0f);
    EXPECT_EQ (Velmor::defaultRangeOf (65)->high, 12000.0f);

    // Pinning both extremes catches a level mistyped by a factor of ten at either end, which the
    // check for positive values would let through.
    EXPECT_FLOAT_EQ (*std::min_element (Velmor::carrierLevel.begin(), Velmor::carrierLevel.end()), 0.0184f);
    EXPECT_FLOAT_EQ (*std::max_element (Velmor::carrierLevel.begin(), Velmor::carrierLevel.end()), 18.9656f);

    // Four sample carriers are turned down in the wet signal, and the others must stay at unity.
    for (int carrier = 0; carrier < Velmor::numCarriers; ++carrier)
    {
        const float expected = carrier == 27 ? 0.524f : carrier == 32 ? 0.491f : carrier == 40 ? 0.516f
                             : carrier == 44 ? 0.395f : 1.0f;
        EXPECT_FLOAT_EQ (Velmor::carrierWetGain[(size_t) carrier], expected) << carrier;
    }
}

TEST (CarrierTable, LookupsOutsideTheTableAreNeutral)
{
    // Takes in the nearest index on each side of the valid 0 to 115 and an extreme negative one.
    // The value -1 matters in practice, as currentCarrier holds it after prepareToPlay. Neutral
    // means no slot, a gain of 1 and no range, so callers can multiply without a check of their
    // own.
    for (int carrier : { -1, 116, 1000, std::numeric_limits<int>::min() })
    {
        EXPECT_EQ (Velmor::sampleSlotOf (carrier), -1);
        EXPECT_EQ (Velmor::synthesisLevelOf (carrier), 1.0f);
        EXPECT_EQ (Velmor::wetGainOf (carrier), 1.0f);
        EXPECT_FALSE (Velmor::defaultRangeOf (carrier).has_value());
    }
    EXPECT_EQ (Velmor::wetGainOf (44), 0.395f);
    EXPECT_EQ (Velmor::sampleSlotOf (115), 78);
}

TEST (CarrierTable, SampleFileNamesCarryTempoTagsOnTheLoops)
{
    // A name must match one of the two patterns in full. The plain one allows no parentheses, so a
    // tag with another tempo or different spacing, such as "(128 BPM)", matches neither and fails.
    const std::regex tagged (R"(^[A-Za-z0-9 ]+ \((120|124|125|135) BPM\)\.wav$)");
    const std::regex plain (R"(^[A-Za-z0-9 ]+\.wav$)");
    std::set<std::string> unique;
    int taggedCount = 0;
    for (const char* name : Velmor::sampleFileNames)
    {
        const std::string file (name);
        unique.insert (file);
        if (std::regex_match (file, tagged))
            ++taggedCount;
        else
            EXPECT_TRUE (std::regex_match (file, plain)) << file;
    }
    EXPECT_EQ (taggedCount, 44);
    // Checks two things at once: there is one file name per slot, and no name is used twice.
    EXPECT_EQ (unique.size(), (size_t) Velmor::numSampleSlots);
}

// Runs noise through a new processor at each rate, so that filter state from one rate cannot
// affect the next. Low rates matter because the upper frequency settings, such as the 18000 Hz
// rangeHigh default, then lie above the host's Nyquist frequency.
TEST (Processor, StaysFiniteAndBelowFullScaleAtEveryHostRate)
{
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
    {
        VelmorAudioProcessor processor;
        auto* pitch = processor.parameters.getParameter ("pitch");
        // Moves pitch off its default of 0 so that the run includes an actual shift.
        pitch->setValueNotifyingHost (pitch->convertTo0to1 (5.0f));
        processor.prepareToPlay (rate, 256);

        // The fixed seed makes every run use the same noise, so a failure can be reproduced.
        juce::Random random (42);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Half a second of audio in whole blocks: the cast binds before the division, giving 4000
        // / 256 = 15 blocks at 8000 Hz and 375 at 192000 Hz.
        const int blocks = (int) (0.5 * rate) / 256;
        float peak = 0.0f, wetPeak = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            // Refilled for each block because processBlock writes its output into the same buffer;
            // otherwise the output would be fed back as input.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
            processor.processBlock (buffer, midi);
            // The output is scrubbed and soft-clipped; the chain's own signals show
            // whether a filter went unstable at this rate: the core's output at the
            // doubled rate (before the pitch shifter's clean-up) and the finished wet.
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < 2 * 256; ++i)
                    ASSERT_TRUE (std::isfinite (processor.oversampledWet.getSample (c, i))) << rate << " block " << block;
                for (int i = 0; i < 256; ++i)
                {
                    const float wet = processor.wetBuffer.getSample (c, i);
                    // Must come before the peak is updated: std::max with a NaN as its second
                    // argument returns the first, so the peak alone would hide it.
                    ASSERT_TRUE (std::isfinite (wet)) << rate << " block " << block;
                    wetPeak = std::max (wetPeak, std::abs (wet));
                    peak = std::max (peak, std::abs (buffer.getSample (c, i)));
                }
            }
        }
        // The wet limiter holds the wet signal near its -3 dB threshold.
        EXPECT_LT (wetPeak, 1.0f) << rate;
        // The lower bound rules out a silent wet path, which would pass the finiteness and
        // upper-limit checks without having tested anything.
        EXPECT_GT (wetPeak, 0.01f) << rate;
        EXPECT_LT (peak, 0.87096357f) << rate;
    }
}
