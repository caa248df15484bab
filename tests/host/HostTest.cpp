// Loads the built Ondrel.vst3 through JUCE's own VST3 hosting and checks what a
// host sees: identity, parameters, latency, tail, bus layouts and state recall.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "../XDisplaySupport.h"
#include "HeapCallCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>

namespace
{
// Keeps JUCE's message manager alive around all the tests. GoogleTest calls SetUp before any
// suite's own set-up, so JUCE is running when HostedOndrel scans the bundle. Creating it here and
// not in a static object also leaves main time to set DISPLAY first.
class HostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// Instances are created and prepared with these values, and the buffers have this length, so no
// block is longer than the plug-in was told to expect.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Scans the bundle once for the whole suite and keeps the description. Each test then creates its
// own instances, so parameters changed in one test do not reach the next.
class HostedOndrel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The manager takes ownership of the format. As the only one added, it is the format at
        // index 0 below.
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        // The module is Ondrel.vst3/Contents/x86_64-linux/Ondrel.so; hosts are given the bundle.
        const auto bundle = juce::File (ONDREL_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
        formats.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());
        // Exactly one plug-in must be found, since the tests use the first description without
        // looking further.
        ASSERT_EQ (found.size(), 1) << "bundle: " << bundle.getFullPathName();
        description = *found[0];
    }

    // Creates an unprepared instance, or returns null after recording JUCE's error text. ASSERT
    // macros work only in functions that return void, so this one uses EXPECT and the callers
    // assert on the pointer themselves.
    static std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        juce::String error;
        auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::AudioPluginFormatManager formats;
    static juce::PluginDescription description;
};

juce::AudioPluginFormatManager HostedOndrel::formats;
juce::PluginDescription HostedOndrel::description;

// The order matters as well as the names, because tests below address parameters by position: 0 is
// Texture, 1 Width, 9 Carrier Type, 13 Bypass, 14 Wet Only and 16 Pitch.
const char* const userParameterNames[] {
    "Texture", "Width", "Brightness", "Attack", "Decay", "Sustain", "Release", "Range Low", "Range High",
    "Carrier Type", "Static Mode", "Root Note", "Damping", "Bypass", "Wet Only", "Freeze", "Pitch",
    "Input Gain", "Output Gain"
};
// These follow the 19 user parameters, so Dev Gain is at position 19 and Dev Low at 20. The host
// sees them but must not be offered them for automation.
const char* const tuningParameterNames[] {
    "Dev Gain", "Dev Low", "Dev Mid", "Dev High", "Dev Anls Q", "Dev Synth Q", "Dev Sat", "Dev Tilt",
    "Dev Carrier HP", "Dev Carrier LP", "Dev Carrier Mix", "Dev Band Count", "Dev Comp Thresh",
    "Dev Comp Ratio", "Dev Comp Attack", "Dev Comp Release", "Dev Output Trim", "Dry Duck"
};
} // namespace

TEST_F (HostedOndrel, IdentifiesItselfAsAnEffectByCalverine)
{
    EXPECT_EQ (description.name, "Ondrel");
    EXPECT_EQ (description.manufacturerName, "Calverine");
    // This literal has to be changed together with the plug-in's version.
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Ondrel");
    // The plug-in takes MIDI although it is listed as an effect and not as an instrument.
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST_F (HostedOndrel, ExposesThe37ParametersInOrderWithItsOwnBypassAsTheHosts)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();

    // The plug-in's own parameters, in host order, without the controller parameters that stand in
    // for MIDI input.
    std::vector<juce::AudioProcessorParameter*> own;
    int bypasses = 0, midiControllers = 0;
    for (auto* param : params)
    {
        const auto name = param->getName (100);
        if (name == "Bypass")
            ++bypasses;
        if (name.startsWith ("MIDI CC"))
            ++midiControllers;
        else
            own.push_back (param);
    }

    // Fatal, because the loop indexes the two name tables, which hold 19 + 18 = 37 entries, and
    // one parameter more would read past the second.
    ASSERT_EQ (own.size(), 37u);
    for (size_t i = 0; i < own.size(); ++i)
    {
        const bool isUser = i < std::size (userParameterNames);
        // Positions continue from the first table into the second: 20 - 19 = 1 gives "Dev Low".
        const auto* expected = isUser ? userParameterNames[i] : tuningParameterNames[i - std::size (userParameterNames)];
        EXPECT_EQ (own[i]->getName (100), expected) << "position " << i;
        EXPECT_EQ (own[i]->isAutomatable(), isUser) << expected;
    }
    EXPECT_EQ (bypasses, 1) << "the host's bypass is Ondrel's own, not one the wrapper adds";
    // Compares pointers, so the host's bypass has to be the very parameter at position 13 and not
    // another of the same name.
    EXPECT_EQ (instance->getBypassParameter(), own[13]);
    EXPECT_GT (midiControllers, 0) << "MIDI input arrives as controller parameters";
}

TEST_F (HostedOndrel, ReportsTheOversamplingLatencyAndASixSecondTail)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);
    // The wrapper tells the host of the new latency through an asynchronous restart request.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // The expected latency comes from JUCE's own oversampling with one doubling stage, so no
    // number is written down here. Its fractional latency is cut to whole samples for the
    // comparison.
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    reference.initProcessing (blockSize);
    EXPECT_EQ (instance->getLatencySamples(), (int) reference.getLatencyInSamples());
    // Guards against a match in which both sides report no latency.
    EXPECT_GT (instance->getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 6.0);
    instance->releaseResources();
}

TEST_F (HostedOndrel, DrySignalAndTheHostsBypassLandAtTheReportedLatency)
{
    // A host that compensates the reported latency lines the output up with
    // other tracks only if every path is exactly that late.
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const int latency = instance->getLatencySamples();
    ASSERT_GT (latency, 0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Sends one impulse through the plug-in and returns how many samples later its peak comes out.
    // It can be called repeatedly, because the silent blocks also flush what the previous call
    // left behind.
    const auto impulseLandsAt = [&]
    {
        // Twenty blocks are 10240 samples, about 213 ms at 48 kHz.
        for (int block = 0; block < 20; ++block) // past the parameter ramps
        {
            // Cleared each time round, since processBlock leaves its output in the same buffer.
            buffer.clear();
            instance->processBlock (buffer, midi);
        }
        // The impulse and its delayed copy must both fit in one block, so the latency has to stay
        // below 512 - 50 = 462 samples.
        constexpr int impulseAt = 50;
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, impulseAt, 0.5f);
        instance->processBlock (buffer, midi);
        // The strict comparison keeps the first of equally loud samples.
        int loudest = 0;
        for (int i = 0; i < blockSize; ++i)
            if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, loudest)))
                loudest = i;
        // The height is checked too: a smeared or scaled impulse could still peak at the right
        // place.
        EXPECT_FLOAT_EQ (buffer.getSample (0, loudest), 0.5f);
        return loudest - impulseAt;
    };

    auto& params = instance->getParameters();
    params[0]->setValueNotifyingHost (0.0f); // texture 0: the dry signal alone
    EXPECT_EQ (impulseLandsAt(), latency);
    // Texture stays at 0, so this second run differs from the first only in the bypass.
    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
    EXPECT_EQ (impulseLandsAt(), latency);
    instance->releaseResources();
}

TEST_F (HostedOndrel, ProcessesWithoutHeapCallsOnTheAudioThread)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Proof that the counter sees the module's own calls: preparing allocates.
    HeapCallCounter::arm();
    instance->prepareToPlay (sampleRate, blockSize);
    ASSERT_GT (HeapCallCounter::disarm(), 0);

    // JUCE's hosting side sizes its channel lists in its first process call.
    instance->processBlock (buffer, midi);

    auto& params = instance->getParameters();
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    auto* carrier = params[9];
    auto* pitch = params[16];
    constexpr float pitchZero = 0.5f; // the middle of -12..12 semitones
    constexpr float lastCarrier = 115.0f;
    // Radio, Chirp Dust, Gendy, Parse, White, Wah: built-in, engine and granular carriers.
    const float carrierChanges[] { 14.0f, 79.0f, 8.0f, 95.0f, 0.0f, 16.0f };
    size_t nextChange = 0;
    juce::Random random (3);
    for (int block = 0; block < 200; ++block)
    {
        // A carrier change now and then, heard (not bypassed, texture up); the
        // message thread runs in between, as in a host, so every change is
        // applied before the next one comes.
        const bool changesCarrier = block % 30 == 7 && nextChange < std::size (carrierChanges);
        if (changesCarrier)
        {
            carrier->setValueNotifyingHost (carrierChanges[nextChange++] / lastCarrier);
            pitch->setValueNotifyingHost (1.0f);
            params[0]->setValueNotifyingHost (1.0f);
            bypass->setValueNotifyingHost (0.0f);
        }
        // Between blocks, as a host's automation does: texture, width, pitch, wet only and bypass.
        if (block % 10 == 3)
            params[0]->setValueNotifyingHost (random.nextFloat());
        if (block % 15 == 5)
            params[1]->setValueNotifyingHost (random.nextFloat());
        if (block % 30 == 11)
            params[16]->setValueNotifyingHost (random.nextFloat());
        if (block % 50 == 25)
            params[14]->setValueNotifyingHost (params[14]->getValue() < 0.5f ? 1.0f : 0.0f);
        if (block % 20 == 13)
            bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));

        HeapCallCounter::arm();
        instance->processBlock (buffer, midi);
        const auto calls = HeapCallCounter::disarm();
        ASSERT_EQ (calls, 0) << "block " << block;

        if (changesCarrier)
        {
            // The change resets the pitch from the message thread, telling the host.
            const auto deadline = juce::Time::getMillisecondCounter() + 5000;
            while (pitch->getValue() != pitchZero && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            ASSERT_EQ (pitch->getValue(), pitchZero) << "carrier change at block " << block;
        }
    }
    EXPECT_EQ (nextChange, std::size (carrierChanges));
    instance->releaseResources();
}

TEST_F (HostedOndrel, AcceptsStereoOutWithMonoOrStereoIn)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    // One input and output pairing, and whether the plug-in should take it.
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Both mono outputs are refused whatever the input, and matching 5.1 on the two sides is not
    // enough.
    for (const auto& c : { Case { Set::stereo(), Set::stereo(), true }, Case { Set::mono(), Set::stereo(), true },
                           Case { Set::stereo(), Set::mono(), false }, Case { Set::mono(), Set::mono(), false },
                           Case { Set::create5point1(), Set::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // A query that leaves the instance's layout as it is, so one instance serves all cases.
        // EXPECT lets the remaining pairs run after a mismatch.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST_F (HostedOndrel, SavedStateLoadsIntoAFreshInstanceAndSavesBackIdentical)
{
    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    auto& params = first->getParameters();
    params[0]->setValueNotifyingHost (0.3f);  // texture
    // A choice is set as its index divided by 115, so carrier 58 becomes about 0.504.
    params[9]->setValueNotifyingHost (58.0f / 115.0f); // carrier
    params[20]->setValueNotifyingHost (0.8f); // a tuning value

    juce::MemoryBlock saved;
    // The state is taken from an instance that was never prepared, since a host may save before
    // playback starts.
    first->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    // The second instance still has its defaults, so the values checked below can only come from
    // the loaded state.
    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (second->getParameters()[0]->getValue(), params[0]->getValue(), 1.0e-6f);
    EXPECT_NEAR (second->getParameters()[9]->getValue(), params[9]->getValue(), 1.0e-6f);

    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);
    // Comparing all the bytes covers what is not checked singly above, such as the tuning value at
    // position 20.
    EXPECT_EQ (resaved, saved);
}

TEST_F (HostedOndrel, ASampleCarrierSoundsFromTheBundledSamplesFolder)
{
    // Carrier 4 plays the first file of the sample library.
    const auto bundle = juce::File (ONDREL_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
    const auto sampleFile = bundle.getChildFile ("Contents/Resources/Samples/Chorus 1 (120 BPM).wav");
    // Skipped and not failed, so the suite can run against a bundle built without the samples.
    if (! sampleFile.existsAsFile())
        GTEST_SKIP() << "the bundle holds no sample library yet: " << sampleFile.getFullPathName();

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    // Finds a parameter by name and sets it to a value from 0 to 1. FAIL only leaves the lambda,
    // so after an unknown name the test carries on but is marked as failed.
    const auto setByName = [&instance] (const juce::String& name, float normalised)
    {
        for (auto* param : instance->getParameters())
            if (param->getName (100) == name)
                return param->setValueNotifyingHost (normalised);
        FAIL() << "no parameter " << name;
    };
    // Carrier 4 is 4 / 115, about 0.035, on the normalised scale.
    setByName ("Carrier Type", 4.0f / 115.0f);
    setByName ("Wet Only", 1.0f);
    setByName ("Texture", 1.0f);
    instance->prepareToPlay (sampleRate, blockSize);

    // The sample loads in the background: wet-only output stays silent until it sounds.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random noise (3);
    float peak = 0.0f;
    // Loading takes an unknown time, so the test polls for up to ten seconds and stops as soon as
    // sound arrives.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (peak < 1.0e-3f && juce::Time::getMillisecondCounter() < deadline)
    {
        // The input is refilled with noise between -0.15 and 0.15 for each block, because
        // processBlock has overwritten it.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.3f * (noise.nextFloat() - 0.5f));
        instance->processBlock (buffer, midi);
        // The louder channel counts, and 0.001, or -60 dB, is enough to end the loop.
        peak = std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
        // Gives the background loading some processor time between blocks.
        juce::Thread::sleep (2);
    }
    EXPECT_GE (peak, 1.0e-3f) << "the sample carrier stayed silent";
    instance->releaseResources();
}

namespace
{
/** A copy of the built bundle whose samples folder holds nothing but a
    "Rain.wav" of the test's making, as a user's damaged file would be. */
class BundleWithOwnRain
{
public:
    BundleWithOwnRain()
    {
        const auto module = juce::File (ONDREL_VST3_MODULE);
        const auto copiedModule = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (module.getFileName());
        EXPECT_TRUE (copiedModule.getParentDirectory().createDirectory());
        EXPECT_TRUE (module.copyFileTo (copiedModule));
        EXPECT_TRUE (samples.createDirectory());
    }
    ~BundleWithOwnRain() { root.deleteRecursively(); }

    /** Loads the copy, with "Rain" chosen, wet only and full texture. */
    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormatManager& formats)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());
        if (found.size() != 1)
        {
            ADD_FAILURE() << "no plug-in in " << bundle.getFullPathName();
            return {};
        }
        juce::String error;
        auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance == nullptr)
            return {};
        set (*instance, "Carrier Type", "Rain");
        set (*instance, "Wet Only", "On");
        set (*instance, "Texture", "100");
        return instance;
    }

    static void set (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
    {
        for (auto* param : instance.getParameters())
            if (param->getName (100) == name)
                return param->setValueNotifyingHost (param->getValueForText (text));
        ADD_FAILURE() << "no parameter " << name;
    }

    const juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("OndrelBundle-" + juce::Uuid().toString()) };
    const juce::File bundle { root.getChildFile ("Ondrel.vst3") };
    const juce::File samples { bundle.getChildFile ("Contents/Resources/Samples") };
    const juce::File rain { samples.getChildFile ("Rain.wav") };
};

/** The output's DC and its RMS around it over some blocks of noise input. */
struct OutputLevel
{
    double mean = 0.0, ripple = 0.0;
    bool finite = true;
};

OutputLevel runBlocks (juce::AudioPluginInstance& instance, int blocks, juce::Random& noise)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    OutputLevel level;
    double sum = 0.0, squares = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.3f * (noise.nextFloat() - 0.5f));
        instance.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const double x = buffer.getSample (c, i);
                level.finite = level.finite && std::isfinite (x);
                sum += x;
                squares += x * x;
            }
        juce::Thread::sleep (1); // the worker loads the sample meanwhile
    }
    const double count = 2.0 * blocks * blockSize;
    level.mean = sum / count;
    level.ripple = std::sqrt (std::max (0.0, squares / count - level.mean * level.mean));
    return level;
}

/** Mono WAV bytes of the given sample data; the RIFF size counts declaredExtra
    bytes more, as a file cut off before its end still says. */
juce::MemoryBlock monoWav (int format, int bits, const void* data, int dataBytes, int declaredExtra = 0)
{
    juce::MemoryOutputStream out;
    const int frameBytes = bits / 8;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes + declaredExtra);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) format);
    out.writeShort (1);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) sampleRate * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    out.write (data, (size_t) dataBytes);
    return out.getMemoryBlock();
}

/** 32-bit float WAV bytes of the given mono sample bit patterns. */
juce::MemoryBlock monoFloatWav (const std::vector<juce::uint32>& words)
{
    constexpr int ieeeFloat = 3;
    return monoWav (ieeeFloat, 32, words.data(), (int) (words.size() * sizeof (juce::uint32)));
}

/** Loads the copy with its Rain.wav holding the bytes, prepares it and plays
    until the sample has loaded; heard is the level of the 50 blocks after. */
std::unique_ptr<juce::AudioPluginInstance> loadAndPlay (BundleWithOwnRain& copy, juce::AudioPluginFormatManager& formats,
                                                        const juce::MemoryBlock& rainBytes, juce::Random& noise,
                                                        OutputLevel& heard)
{
    EXPECT_TRUE (copy.rain.replaceWithData (rainBytes.getData(), rainBytes.getSize()));
    auto instance = copy.load (formats);
    if (instance == nullptr)
        return {};
    instance->prepareToPlay (sampleRate, blockSize);
    runBlocks (*instance, 50, noise);
    heard = runBlocks (*instance, 50, noise);
    return instance;
}
} // namespace

TEST_F (HostedOndrel, ADamagedFloatSampleNeitherStopsNorLatchesTheSound)
{
    // A 220 Hz sine with two samples at the edge of float's range, and random bytes.
    std::vector<juce::uint32> spiked ((size_t) sampleRate), randomBytes ((size_t) sampleRate);
    juce::Random random (23);
    for (size_t i = 0; i < spiked.size(); ++i)
    {
        float x = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) i / sampleRate);
        x = i == 1000 ? 3.0e38f : (i == 2000 ? -3.0e38f : x);
        std::memcpy (&spiked[i], &x, sizeof x);
        randomBytes[i] = (juce::uint32) random.nextInt();
    }

    for (const auto* words : { &spiked, &randomBytes })
    {
        const char* what = words == &spiked ? "sine with huge spikes" : "random bytes";
        BundleWithOwnRain copy;
        juce::Random noise (3);
        OutputLevel rain;
        auto instance = loadAndPlay (copy, formats, monoFloatWav (*words), noise, rain);
        ASSERT_NE (instance, nullptr);
        EXPECT_TRUE (rain.finite) << what;
        EXPECT_LT (std::abs (rain.mean), 0.05) << what << ": the output is stuck";
        EXPECT_GT (rain.ripple, 1.0e-3) << what << ": the damaged sample stays silent or stuck";

        // With the dry signal mixed in and another carrier, the sound is normal again.
        BundleWithOwnRain::set (*instance, "Wet Only", "Off");
        BundleWithOwnRain::set (*instance, "Carrier Type", "White");
        runBlocks (*instance, 20, noise); // past the carrier crossfade
        const auto white = runBlocks (*instance, 50, noise);
        EXPECT_LT (std::abs (white.mean), 0.05) << what << ", then White: the output is stuck";
        EXPECT_GT (white.ripple, 1.0e-3) << what << ", then White: the output is stuck or silent";
        instance->releaseResources();
    }
}

TEST_F (HostedOndrel, APipeNamedLikeASampleNeitherBlocksNorAbortsTheHost)
{
    BundleWithOwnRain copy;
    ASSERT_EQ (::mkfifo (copy.rain.getFullPathName().toRawUTF8(), 0600), 0);
    auto instance = copy.load (formats);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::Random noise (3);
    const auto level = runBlocks (*instance, 50, noise);
    EXPECT_EQ (level.ripple, 0.0) << "the pipe plays as a missing sample: silence";

    // A worker stuck in the pipe would hold each of these up for its 8 s stop
    // timeout, and then be killed, taking the host with it.
    const auto timed = [] (const std::function<void()>& step)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        step();
        return juce::Time::getMillisecondCounterHiRes() - start;
    };
    EXPECT_LT (timed ([&] { instance->prepareToPlay (sampleRate, blockSize); }), 2000.0);
    runBlocks (*instance, 10, noise);
    instance->releaseResources();
    EXPECT_LT (timed ([&] { instance.reset(); }), 2000.0);
}

TEST_F (HostedOndrel, ASampleCutOffInItsChunkListPlaysWhatItHolds)
{
    // A second of a 16-bit mono sine, then a list of cue labels the download
    // cut off: the list says 1000 bytes, the file ends inside its first label.
    std::vector<juce::int16> sine ((size_t) sampleRate);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (juce::int16) (16000.0 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) i / sampleRate));
    const int listLength = 1000;
    constexpr int pcm = 1;
    auto bytes = monoWav (pcm, 16, sine.data(), (int) (sine.size() * sizeof (juce::int16)), 8 + listLength);
    juce::MemoryOutputStream list (bytes, true);
    list.write ("LIST", 4);
    list.writeInt (listLength);
    list.write ("adtllabl", 8);
    list.writeInt (14);
    list.writeInt (1);
    list.write ("a cue", 5);
    list.flush();

    BundleWithOwnRain copy;
    juce::Random noise (3);
    OutputLevel rain;
    auto instance = loadAndPlay (copy, formats, bytes, noise, rain);
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (rain.finite);
    EXPECT_GT (rain.ripple, 1.0e-3) << "the audio before the cut stays silent";

    // A worker stuck in the file's chunks would hold these up for its 8 s stop
    // timeout, and then be killed, taking the host with it.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    instance->prepareToPlay (sampleRate, blockSize);
    instance->releaseResources();
    instance.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
}

// The order matters: DISPLAY must be settled before JUCE starts, which happens in
// HostEnvironment::SetUp inside RUN_ALL_TESTS. GoogleTest takes ownership of the environment and
// deletes it.
int main (int argc, char** argv)
{
    XDisplaySupport::keepHeadlessRunsHeadless();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new HostEnvironment());
    return RUN_ALL_TESTS();
}
