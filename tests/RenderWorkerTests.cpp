// The processor with its render worker running, driven like a host with a
// scripted transport: samples load in the background and tempo-tagged ones are
// replaced by loops for the host tempo, without the audio thread ever waiting.

#include "CarrierTable.h"
#include "SampleFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include <sys/stat.h>

using namespace SampleFixtures;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 256;
constexpr int taggedCarrier = 4; // slot 0, "Chorus 1 (120 BPM).wav"
constexpr int untaggedCarrier = 27; // slot 3, "Bubbles 02.wav"
constexpr int workerStopTimeoutMs = 8000;

/** A processor reading its samples from a folder of the test's own. */
class WorkerRig
{
public:
    explicit WorkerRig (const juce::File& folder)
    {
        useSamplesFolder (processor, folder);
        processor.setPlayHead (&playHead);
        set ("wetOnly", 1.0f);
        set ("texture", 100.0f);
    }

    ~WorkerRig() { processor.setPlayHead (nullptr); }

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** One host block of noise; returns its output peak. */
    float block()
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.2f * (random.nextFloat() - 0.5f));
        processor.processBlock (buffer, midi);
        playHead.advance (blockSize, hostRate);
        return std::max (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
    }

    /** Peak of some blocks, the worker given a moment between them. */
    float peakOfBlocks (int blocks)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            peak = std::max (peak, block());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return peak;
    }

    bool runUntil (const std::function<bool()>& done, int limitMs = 20000)
    {
        return keepRunningUntil (done, [this] { block(); }, limitMs);
    }

    const RenderSlot* latest() const { return processor.core.latestRender.load (std::memory_order_acquire); }

    ScriptedPlayHead playHead;
    VelmorAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    juce::Random random { 7 };
};

/** How long step took, in milliseconds. */
long long elapsedMs (const std::function<void()>& step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
}

void writeTaggedFile (const TemporaryFolder& folder, double seconds)
{
    writeWav (folder.file (Velmor::sampleFileNames[0]), 1, hostRate, 16, (int) (seconds * hostRate),
              sine (220.0f, hostRate));
}
} // namespace

TEST (RenderWorker, LoadsASampleAndAdoptsALoopForTheHostTempo)
{
    TemporaryFolder folder;
    writeTaggedFile (folder, 2.0); // four beats at 120 BPM
    WorkerRig rig (folder.folder);
    rig.set ("carrierType", (float) taggedCarrier);
    rig.playHead.bpm = 120.0;
    rig.processor.prepareToPlay (hostRate, blockSize);

    ASSERT_TRUE (rig.runUntil ([&] { return rig.processor.core.adoptedRender != nullptr; }));
    const auto* loop = rig.processor.core.adoptedRender;
    EXPECT_FLOAT_EQ (loop->bpm, 120.0f);
    EXPECT_EQ (loop->sampleSlot, 0);
    EXPECT_DOUBLE_EQ (loop->loopBeats, 4.0);
    EXPECT_EQ (loop->buffer.getNumSamples(), (int) (2.0 * 2.0 * hostRate));

    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
        peak = std::max (peak, rig.block());
    EXPECT_GT (peak, 0.01f) << "the sample carrier sounds";

    // A tempo change of 0.1 BPM or more asks for a new loop; the old one is
    // dropped at once and the player plays until the new one arrives.
    rig.playHead.bpm = 119.0;
    rig.block();
    // A worker quick enough may already have handed over the new loop within that block.
    if (const auto* next = rig.processor.core.adoptedRender)
    {
        EXPECT_FLOAT_EQ (next->bpm, 119.0f) << "the 120 BPM loop must not play on";
    }
    ASSERT_TRUE (rig.runUntil ([&] { return rig.processor.core.adoptedRender != nullptr; }));
    EXPECT_FLOAT_EQ (rig.processor.core.adoptedRender->bpm, 119.0f);
    EXPECT_EQ (rig.processor.core.adoptedRender->buffer.getNumSamples(),
               (int) std::llround (60.0 / 119.0 * 4.0 * 2.0 * hostRate));

    // A new prepare withdraws every loop; the worker renders the current request again.
    rig.processor.prepareToPlay (hostRate, blockSize);
    EXPECT_EQ (rig.latest(), nullptr);
    ASSERT_TRUE (rig.runUntil ([&] { return rig.processor.core.adoptedRender != nullptr; }));
    EXPECT_FLOAT_EQ (rig.processor.core.adoptedRender->bpm, 119.0f);

    // A carrier without a sample asks for no loop, and the published one is withdrawn.
    rig.set ("carrierType", 0.0f);
    ASSERT_TRUE (rig.runUntil ([&] { return rig.latest() == nullptr; }));
    EXPECT_EQ (rig.processor.core.adoptedRender, nullptr);
}

TEST (RenderWorker, ASampleWithoutTempoPlaysWithoutALoop)
{
    TemporaryFolder folder;
    writeWav (folder.file (Velmor::sampleFileNames[3]), 2, 44100.0, 24, 22050, sine (500.0f, 44100.0));
    WorkerRig rig (folder.folder);
    rig.set ("carrierType", (float) untaggedCarrier);
    rig.processor.prepareToPlay (hostRate, blockSize);

    ASSERT_TRUE (rig.runUntil ([&] { return rig.processor.core.samplePlayers[3][0].source != nullptr; }));
    float peak = 0.0f;
    for (int b = 0; b < 40; ++b)
        peak = std::max (peak, rig.block());
    EXPECT_GT (peak, 0.01f);
    EXPECT_EQ (rig.latest(), nullptr);
    EXPECT_DOUBLE_EQ (rig.processor.core.samplePlayers[3][0].playbackRate, 44100.0 / 96000.0);
}

TEST (RenderWorker, MissingAndMalformedFilesLeaveTheCarrierSilent)
{
    TemporaryFolder folder;
    // Slot 0's file is garbage; slot 3's file does not exist.
    ASSERT_TRUE (folder.file (Velmor::sampleFileNames[0]).replaceWithText ("RIFF but not really a wave file"));
    for (const int carrier : { taggedCarrier, untaggedCarrier })
    {
        WorkerRig rig (folder.folder);
        rig.set ("carrierType", (float) carrier);
        rig.processor.prepareToPlay (hostRate, blockSize);
        EXPECT_EQ (rig.peakOfBlocks (60), 0.0f) << carrier;
        EXPECT_EQ (rig.processor.core.loadedSample (Velmor::sampleSlotOf (carrier)), nullptr);
    }
}

TEST (RenderWorker, APipeNamedLikeASampleCountsAsMissing)
{
    // A worker stuck opening the pipe would hold up the next prepare for the
    // whole stop timeout, and then be killed.
    TemporaryFolder folder;
    const auto pipe = folder.file (Velmor::sampleFileNames[0]);
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    WorkerRig rig (folder.folder);
    rig.set ("carrierType", (float) taggedCarrier);
    rig.processor.prepareToPlay (hostRate, blockSize);
    EXPECT_EQ (rig.peakOfBlocks (60), 0.0f);

    EXPECT_LT (elapsedMs ([&] { rig.processor.prepareToPlay (hostRate, blockSize); }), 2000) << "the worker was blocked";
    EXPECT_EQ (rig.processor.core.loadedSample (0), nullptr);

    // Once a real file takes the pipe's place, it loads.
    pipe.deleteFile();
    writeTaggedFile (folder, 1.0);
    rig.set ("carrierType", 0.0f);
    rig.block();
    rig.set ("carrierType", (float) taggedCarrier);
    EXPECT_TRUE (rig.runUntil ([&] { return rig.processor.core.loadedSample (0) != nullptr; }));
}

TEST (RenderWorker, PrepareToPlayDuringAStretchStopsTheWorkerInTime)
{
    // A stretch of 100 s of audio runs for seconds; the worker looks for a
    // stop every 64 frames, a few milliseconds apart, and so stops long before.
    constexpr int stopBoundMs = 1000;
    TemporaryFolder folder;
    writeTaggedFile (folder, 100.0);
    WorkerRig rig (folder.folder);
    rig.set ("carrierType", (float) taggedCarrier);
    rig.playHead.bpm = 100.0;

    // A prepare with no worker running yet: what a prepare costs by itself.
    const auto idlePrepareMs = elapsedMs ([&] { rig.processor.prepareToPlay (hostRate, blockSize); });

    // Once the sample is attached, the next block asks for the stretched loop.
    ASSERT_TRUE (rig.runUntil ([&] { return rig.processor.core.samplePlayers[0][0].source != nullptr; }));
    rig.block();
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    ASSERT_EQ (rig.latest(), nullptr) << "the stretch should still be running";

    EXPECT_LT (elapsedMs ([&] { rig.processor.prepareToPlay (hostRate, blockSize); }), idlePrepareMs + stopBoundMs);
    EXPECT_TRUE (rig.processor.renderWorker.isThreadRunning());

    // The restarted worker serves the same request again, by itself: no block
    // runs, so no newer request could make the loop obsolete. Stopped during
    // that stretch, with nothing else to withdraw its loop, it publishes nothing.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    ASSERT_EQ (rig.latest(), nullptr) << "the stretch should still be running";
    EXPECT_LT (elapsedMs ([&] { rig.processor.renderWorker.stopThread (workerStopTimeoutMs); }), stopBoundMs);
    EXPECT_EQ (rig.latest(), nullptr) << "an abandoned stretch publishes nothing";
}

TEST (RenderWorker, RenderRequestsCarryTheTempoRoundedToATenthOfABeat)
{
    TemporaryFolder folder;
    writeTaggedFile (folder, 2.0);
    WorkerRig rig (folder.folder);
    rig.set ("carrierType", (float) taggedCarrier);
    rig.playHead.bpm = 119.96;
    rig.processor.prepareToPlay (hostRate, blockSize);
    ASSERT_TRUE (rig.runUntil ([&] { return rig.processor.core.samplePlayers[0][0].source != nullptr; }));
    rig.block();

    auto& worker = rig.processor.renderWorker;
    EXPECT_EQ (worker.renderBpmRequest.load(), 120.0f);
    EXPECT_EQ (worker.renderSlotRequest.load(), 0);

    // Only a move of the rounded tempo asks again.
    struct Step
    {
        double hostBpm;
        float requested;
        bool asksAgain;
    };
    for (const auto& step : { Step { 120.04, 120.0f, false }, Step { 120.06, 120.1f, true },
                              Step { 120.149, 120.1f, false }, Step { 95.35, 95.4f, true } })
    {
        const int before = worker.renderRequestCount.load();
        rig.playHead.bpm = step.hostBpm;
        rig.block();
        EXPECT_EQ (worker.renderRequestCount.load() != before, step.asksAgain) << step.hostBpm;
        EXPECT_FLOAT_EQ (worker.renderBpmRequest.load(), step.requested) << step.hostBpm;
    }
}

TEST (RenderWorker, ANewerRequestDropsTheLoopOfTheOlderOne)
{
    TemporaryFolder folder;
    writeTaggedFile (folder, 4.0);
    WorkerRig rig (folder.folder);
    rig.set ("carrierType", (float) taggedCarrier);
    rig.playHead.bpm = 100.0; // stretched: slow
    rig.processor.prepareToPlay (hostRate, blockSize);
    ASSERT_TRUE (rig.runUntil ([&] { return rig.processor.core.samplePlayers[0][0].source != nullptr; }));
    rig.block();
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    rig.playHead.bpm = 120.0; // resampled: quick, asked while the stretch runs
    std::set<float> published;
    ASSERT_TRUE (rig.runUntil ([&]
    {
        if (const auto* loop = rig.latest())
            published.insert (loop->bpm);
        return rig.processor.core.adoptedRender != nullptr;
    }));
    EXPECT_EQ (published, std::set<float> { 120.0f }) << "the 100 BPM loop was never published";
    EXPECT_FLOAT_EQ (rig.processor.core.adoptedRender->bpm, 120.0f);
}

TEST (RenderWorker, StaticModeSetsTheLoopAsideAndGivesItBackAfterwards)
{
    TemporaryFolder folder;
    writeTaggedFile (folder, 2.0);
    WorkerRig rig (folder.folder);
    rig.set ("carrierType", (float) taggedCarrier);
    rig.processor.prepareToPlay (hostRate, blockSize);
    ASSERT_TRUE (rig.runUntil ([&] { return rig.processor.core.adoptedRender != nullptr; }));

    rig.set ("staticMode", 1.0f);
    rig.block();
    EXPECT_EQ (rig.processor.core.adoptedRender, nullptr);
    EXPECT_FALSE (rig.processor.core.renderLoopActive);
    float peak = 0.0f;
    for (int b = 0; b < 20; ++b)
        peak = std::max (peak, rig.block());
    EXPECT_GT (peak, 1e-4f) << "static mode plays the sample from its players";

    rig.set ("staticMode", 0.0f);
    rig.block();
    EXPECT_NE (rig.processor.core.adoptedRender, nullptr);
}
