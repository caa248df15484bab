// A rendered loop taking over from its sample players: the beat lock, the
// 12 ms fade, and when the texture core adopts, holds or drops a loop.

#include "SampleFixtures.h"
#include "TextureCore.h"

#include <gtest/gtest.h>

using namespace SampleFixtures;

namespace
{
// A stereo loop with one constant value, so a test can tell from a single output sample whether
// the loop is playing. Tempo and sample slot are left to publish.
RenderSlot makeLoop (int length, double beats, float value = 0.0f)
{
    RenderSlot slot;
    slot.buffer.setSize (2, length);
    slot.buffer.clear();
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (slot.buffer.getWritePointer (channel), value, length);
    slot.loopBeats = beats;
    return slot;
}
} // namespace

TEST (LoopLock, SnapsOnTheFirstBlockAndOnJumpsAndOtherwiseCorrectsGently)
{
    auto loop = makeLoop (96000, 4.0);
    // The first lock has no earlier host position to compare with, so it snaps: 10.5 beats wrapped
    // into 4 is 2.5, times 24000 samples gives 60000.
    loop.lockToHost (10.5);
    EXPECT_DOUBLE_EQ (loop.positions[0], 60000.0);
    EXPECT_DOUBLE_EQ (loop.positions[1], 60000.0);

    struct Step
    {
        const char* what;
        double ppq;
        double positionBefore;
        double expected;
    };
    // 4 beats = 96000 samples, so one beat is 24000 samples.
    for (const auto& step : {
             Step { "100 samples behind: 2 % of the error", 10.5 + 1.0 / 12.0, 61900.0, 61902.0 },
             Step { "back by half a beat: snap", 10.0, 1234.0, 48000.0 },
             Step { "forward by 1.5 beats: snap", 11.5, 1234.0, 84000.0 },
             // Target 12000 lies 24000 ahead of 84000 across the wrap.
             Step { "forward by exactly one beat: soft", 12.5, 84000.0, 84000.0 + 0.02 * 24000.0 },
         })
    {
        // Only channel 0 is displaced. Channel 1 still holds its old position, so the equality
        // below shows that the lock brings both channels to the same place.
        loop.positions[0] = step.positionBefore;
        loop.lockToHost (step.ppq);
        EXPECT_NEAR (loop.positions[0], step.expected, 1e-6) << step.what;
        EXPECT_EQ (loop.positions[1], loop.positions[0]) << step.what;
    }
}

TEST (LoopLock, TheErrorTakesTheShortWayRound)
{
    auto loop = makeLoop (1000, 1.0);
    loop.lockToHost (0.95);
    loop.positions[0] = 990.0;
    loop.lockToHost (1.01); // target 10, just past the wrap
    // From 990 to 10 is 20 samples forward across the wrap, and 2 % of that is 0.4. Going the long
    // way, 980 back, would give 970.4 instead.
    EXPECT_NEAR (loop.positions[0], 990.4, 1e-9);

    loop.positions[0] = 5.0;
    loop.lockToHost (1.985); // target 985, just before the wrap
    // The host moved on by 0.975 beats, just under the one-beat limit, so this is a soft
    // correction too: 20 samples back, times 0.02, takes 5 to 4.6.
    EXPECT_NEAR (loop.positions[0], 4.6, 1e-9);
}

namespace
{
constexpr double coreRate = 96000.0;
constexpr int taggedCarrier = 4; // slot 0
constexpr int otherSampleCarrier = 5; // slot 1
constexpr int taggedSlot = 0, otherSlot = 1;

/** A texture core with samples in two slots, put there as the worker would. */
class LoopAdoption : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core.prepare (coreRate);
        // One second at 120 BPM, so two beats. The constant 0.5 here and -0.25 in the other source
        // identify which player is heard; the other source has tempo 0, meaning no tempo tag.
        tagged = makeSource (48000, 48000.0, 120.0f, [] (int, int) { return 0.5f; });
        other = makeSource (4800, 48000.0, 0.0f, [] (int, int) { return -0.25f; });
        // The shared pointers in sampleSlots own the sources, while publishedSources carries bare
        // pointers to them. Both must be filled before attachLoadedSamples hands the sources to
        // the players.
        core.sampleSlots[taggedSlot] = tagged;
        core.sampleSlots[otherSlot] = other;
        core.publishedSources[taggedSlot].store (tagged.get(), std::memory_order_release);
        core.publishedSources[otherSlot].store (other.get(), std::memory_order_release);
        core.attachLoadedSamples();

        restoreHost();
    }

    // Puts back the host state under which a loop can be adopted. Tests that change it call this
    // again before the next loop.
    void restoreHost()
    {
        core.tempoSyncEnabled = true;
        core.hostBpm = 120.0f;
        core.hostPpqValid = true;
        core.hostIsPlaying = true;
        core.hostPpqPosition = 0.0;
    }

    // The slot's fields are written first, then the pointer, then the count, so a reader that sees
    // the new count with acquire order also sees a finished slot. The core gets a bare pointer:
    // the slot must outlive its use there.
    void publish (RenderSlot& slot, float bpm, int sampleSlot = taggedSlot)
    {
        slot.bpm = bpm;
        slot.sampleSlot = sampleSlot;
        core.latestRender.store (&slot, std::memory_order_release);
        core.renderPublishCount.fetch_add (1, std::memory_order_release);
    }

    TextureCore core;
    std::shared_ptr<Velmor::SampleSource> tagged, other;
};
} // namespace

TEST_F (LoopAdoption, FadesFromThePlayerIntoTheLoopIn12Milliseconds)
{
    auto loop = makeLoop (96000, 2.0, 1.0f);
    publish (loop, 120.0f);
    core.adoptRenderedLoop (taggedCarrier);
    ASSERT_EQ (core.adoptedRender, &loop);
    // The acknowledged count catches up with the published one once the core has dealt with the
    // latest publication.
    EXPECT_EQ (core.renderAckCount.load(), core.renderPublishCount.load());

    const int fadeSamples = 1152; // 12 ms at 96 kHz
    const float step = 1.0f / (float) fadeSamples;
    float fade = 0.0f;
    for (int i = 0; i < fadeSamples + 10; ++i)
    {
        // The fade advances before it is used, so the first sample already contains a little of
        // the loop. Adding up steps in float, as here, keeps the expected curve close to the
        // core's own.
        fade = std::min (1.0f, fade + step);
        const float theta = fade * 1.5707964f;
        // Sine and cosine weights keep the summed power constant for unrelated signals. Two
        // constants of the same sign add up higher in the middle: at half fade, 0.7071 * 1 +
        // 0.7071 * 0.5 = 1.061.
        const float expected = fade >= 1.0f ? 1.0f : std::sin (theta) * 1.0f + std::cos (theta) * 0.5f;
        ASSERT_NEAR (core.nextCarrierSample (0, taggedCarrier, 0.5f, 0.0f), expected, 1e-4f) << i;
    }
    EXPECT_EQ (core.renderFade, 1.0f);

    // Channel 1 uses the fade channel 0 left; other sample carriers keep their players.
    EXPECT_FLOAT_EQ (core.nextCarrierSample (1, taggedCarrier, 0.5f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (core.nextCarrierSample (0, otherSampleCarrier, 0.5f, 0.0f), -0.25f);
}

TEST_F (LoopAdoption, HoldsWhileStoppedAndRelocksOnRestart)
{
    auto loop = makeLoop (96000, 2.0);
    publish (loop, 120.0f);
    core.hostPpqPosition = 0.5;
    core.adoptRenderedLoop (taggedCarrier);
    // Two beats fill 96000 samples, so half a beat is 24000.
    EXPECT_DOUBLE_EQ (loop.positions[0], 24000.0);

    core.hostIsPlaying = false;
    loop.positions[0] = 100.0;
    core.adoptRenderedLoop (taggedCarrier);
    EXPECT_EQ (core.adoptedRender, &loop) << "a stopped host keeps the loop";
    EXPECT_DOUBLE_EQ (loop.positions[0], 100.0) << "and lets it run freely";

    core.hostIsPlaying = true;
    // Since the last lock the host has moved by just a quarter beat, which would normally be a
    // soft correction from 100 to 818. Landing on 36000 shows that the stop made the core forget
    // the earlier lock.
    core.hostPpqPosition = 0.75;
    core.adoptRenderedLoop (taggedCarrier);
    EXPECT_DOUBLE_EQ (loop.positions[0], 36000.0) << "the first playing block snaps to the target";
}

TEST_F (LoopAdoption, DropsTheLoopWhenItNoLongerMatches)
{
    struct Case
    {
        const char* what;
        std::function<void (TextureCore&)> change;
        int carrier;
    };
    const std::vector<Case> cases {
        { "tempo moved by more than 0.1 BPM", [] (TextureCore& c) { c.hostBpm = 120.2f; }, taggedCarrier },
        { "host reports no position", [] (TextureCore& c) { c.hostPpqValid = false; }, taggedCarrier },
        { "host reports no tempo", [] (TextureCore& c) { c.hostBpm = 0.0f; }, taggedCarrier },
        { "another carrier", [] (TextureCore&) {}, otherSampleCarrier },
        { "loop withdrawn", [] (TextureCore& c) { c.latestRender.store (nullptr); c.renderPublishCount.fetch_add (1); },
          taggedCarrier },
        { "tempo sync not armed", [] (TextureCore& c) { c.tempoSyncEnabled = false; }, taggedCarrier },
    };

    for (const auto& c : cases)
    {
        restoreHost();
        // A new loop for each case, adopted first, so that the drop afterwards is due to the one
        // change. It stays alive until the core has let go of it.
        auto loop = makeLoop (96000, 2.0, 1.0f);
        publish (loop, 120.0f);
        core.adoptRenderedLoop (taggedCarrier);
        ASSERT_EQ (core.adoptedRender, &loop) << c.what;

        c.change (core);
        core.adoptRenderedLoop (c.carrier);
        EXPECT_EQ (core.adoptedRender, nullptr) << c.what;
        EXPECT_FALSE (core.renderLoopActive) << c.what;
        // A withdrawal counts as a publication with a null pointer and must be acknowledged like
        // one.
        EXPECT_EQ (core.renderAckCount.load(), core.renderPublishCount.load()) << c.what;
        // The player sounds again at once, without a fade.
        EXPECT_FLOAT_EQ (core.nextCarrierSample (0, taggedCarrier, 0.5f, 0.0f), 0.5f) << c.what;
    }

    // A loop for another slot, or published while the host is stopped, is not taken over.
    restoreHost();
    auto foreign = makeLoop (96000, 2.0);
    publish (foreign, 120.0f, otherSlot);
    core.adoptRenderedLoop (taggedCarrier);
    EXPECT_EQ (core.adoptedRender, nullptr);
    auto early = makeLoop (96000, 2.0);
    publish (early, 120.0f);
    // Stopping keeps a loop that was already adopted, as the test above shows, but blocks taking
    // over a new one.
    core.hostIsPlaying = false;
    core.adoptRenderedLoop (taggedCarrier);
    EXPECT_EQ (core.adoptedRender, nullptr);
}

TEST_F (LoopAdoption, PlayersFollowTheHostTempoAndBeatEveryBlock)
{
    // The block's lock loop runs inside process, before the layout.
    juce::AudioBuffer<float> input (2, 16), output (2, 16);
    input.clear();
    TextureCore::BlockSettings settings;
    settings.texture = 0.5f;
    settings.releaseNorm = 0.01f;
    settings.amount = 0.5f;
    // The other sample is the one drawn, yet the checks look at the tagged slot's player: it has
    // to be locked even when its carrier is not in use. As it is not drawn, its position stays
    // exactly on the lock target after the block.
    settings.carrier = settings.secondCarrier = otherSampleCarrier;
    settings.attackMs = 5.0f;
    core.hostBpm = 130.0f;
    core.hostPpqPosition = 1.5; // 2-beat sample: three quarters in
    core.process (input, output, settings);
    const auto& player = core.samplePlayers[taggedSlot][0];
    // 0.5 is the 48 kHz file rate over the 96 kHz core rate. The tempo ratio is divided in float
    // and then widened; dividing in double would give a slightly different number.
    EXPECT_DOUBLE_EQ (player.playbackRate, (double) (130.0f / 120.0f) * 0.5);
    EXPECT_DOUBLE_EQ (player.position, 36000.0);

    core.hostIsPlaying = false;
    // A lock to beat 0 would move the player to position 0, so an unchanged 36000 proves that none
    // took place.
    core.hostPpqPosition = 0.0;
    core.process (input, output, settings);
    EXPECT_DOUBLE_EQ (player.position, 36000.0) << "a stopped host leaves the players running freely";
}
