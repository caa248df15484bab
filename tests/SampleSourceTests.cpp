// Sample files as the sample carriers see them: the tempo tag, decoding and
// conditioning, malformed files, and the players that loop them.

#include "SampleFixtures.h"
#include "SamplePlayer.h"
#include "SampleSource.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SampleFixtures;

namespace
{
// Sums squares without dividing by the length, so two results compare only when their buffers are
// equally long, as a source's mono and stereo are. Summing in double keeps thousands of small
// float squares from losing precision.
double energyOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    double sum = 0.0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    return sum;
}

/** The bytes of a PCM WAV header followed by dataBytes bytes of a ramp; the
    header's fields may lie about the data. */
juce::MemoryBlock wavBytes (int channels, int rate, int bits, juce::uint32 declaredDataBytes, int dataBytes,
                            int format = 1)
{
    juce::MemoryOutputStream out;
    // The frame size follows from the arguments, even absurd ones: 2 channels of 16 bits give 4
    // bytes, while 0 bits give 0, which also zeroes the byte rate and block align fields below.
    const int frameBytes = channels * bits / 8;
    out.write ("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk and 8 of the
    // data chunk's header make 36, plus the data. The sum is made in 64 bits and clamped, because
    // 0xfffffff0 + 36 would wrap to 20 in 32 bits.
    out.writeInt ((int) (juce::uint32) std::min<juce::uint64> (36 + (juce::uint64) declaredDataBytes, 0xffffffffu));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort ((short) format);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) declaredDataBytes);
    // Writes the bytes really present, whatever the header declared. The cast keeps the low 8
    // bits, so the ramp wraps every 256 bytes.
    for (int i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i * 7));
    return out.getMemoryBlock();
}
} // namespace

TEST (SampleTempoTag, IsTheDigitRunJustBeforeBpm)
{
    struct Case
    {
        const char* name;
        float bpm;
    };
    // The tag matches in any letter case, and spaces or an opening bracket may stand between
    // number and tag, so "Take 2 (bpm)" gives 2. The digit run ends at the first non-digit going
    // backwards, so 92.5 gives 5. With two tags the first one counts, and 0 means no tempo.
    for (const auto& c : { Case { "Chorus 1 (120 BPM).wav", 120.0f }, Case { "Loop 120BPM.wav", 120.0f },
                           Case { "Loop 95bpm.wav", 95.0f }, Case { "Loop (87 Bpm).wav", 87.0f },
                           Case { "Bubbles 01.wav", 0.0f }, Case { "Three 120   bpm.wav", 120.0f },
                           // Only six characters before the tag are looked at.
                           Case { "Four 120    bpm.wav", 20.0f }, Case { "Six 120      bpm.wav", 0.0f },
                           Case { "Half 92.5 BPM.wav", 5.0f }, Case { "BPM first 120.wav", 0.0f },
                           Case { "Take 2 (bpm).wav", 2.0f },
                           Case { "(70 BPM) and (140 BPM).wav", 70.0f } })
        EXPECT_FLOAT_EQ (Velmor::tempoFromFileName (c.name), c.bpm) << c.name;
}

TEST (SampleLoading, MonoBecomesADecorrelatedPairOfTheFilesEnergy)
{
    TemporaryFolder folder;
    const auto file = folder.file ("mono.wav");
    writeWav (file, 1, 48000.0, 24, 4800, sine (440.0f, 48000.0));

    const auto source = Velmor::loadSampleSource (file, 120.0f);
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->getLength(), 4800);
    EXPECT_EQ (source->stereo.getNumSamples(), 4800);
    EXPECT_DOUBLE_EQ (source->sampleRate, 48000.0);
    EXPECT_FLOAT_EQ (source->bpm, 120.0f);

    const double fileEnergy = energyOf (source->mono, 0);
    EXPECT_NEAR (energyOf (source->stereo, 0), fileEnergy, 1e-3 * fileEnergy);
    EXPECT_NEAR (energyOf (source->stereo, 1), fileEnergy, 1e-3 * fileEnergy);

    // The energy checks above would also pass for two plain copies of the mono signal. Only a
    // clear difference between the channels, here over 0.05 on a sine of amplitude 0.5, shows that
    // they were decorrelated.
    float largestDifference = 0.0f;
    for (int i = 0; i < 4800; ++i)
        largestDifference = std::max (largestDifference,
                                      std::abs (source->stereo.getSample (0, i) - source->stereo.getSample (1, i)));
    EXPECT_GT (largestDifference, 0.05f);
}

TEST (SampleLoading, StereoKeepsItsChannelsAtTheEnergyOfTheirMix)
{
    TemporaryFolder folder;
    const auto identical = folder.file ("identical.wav");
    writeWav (identical, 2, 44100.0, 16, 2000, sine (300.0f, 44100.0));
    const auto source = Velmor::loadSampleSource (identical, 0.0f);
    ASSERT_NE (source, nullptr);
    // Compared exactly, not nearly: a stereo file whose channels happen to match must not get the
    // decorrelation a mono file gets.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (source->stereo.getSample (0, i), source->stereo.getSample (1, i)) << i;

    // Partly correlated channels: the pair is brought to the mix's energy.
    const auto partly = folder.file ("partly.wav");
    // The channels are sines one radian apart. Their average holds only about cos²(0.5) = 0.77 of
    // their mean energy, so channels left at file level would not match an averaged mix.
    writeWav (partly, 2, 44100.0, 24, 2000, [] (int channel, int i)
              { return channel == 0 ? 0.5f * (float) std::sin (0.05 * i) : 0.5f * (float) std::sin (0.05 * i + 1.0); });
    const auto matched = Velmor::loadSampleSource (partly, 0.0f);
    ASSERT_NE (matched, nullptr);
    const double mixEnergy = energyOf (matched->mono, 0);
    EXPECT_NEAR ((energyOf (matched->stereo, 0) + energyOf (matched->stereo, 1)) * 0.5, mixEnergy, 1e-3 * mixEnergy);
}

TEST (SampleLoading, MalformedFilesLoadWhatIsValidOrNothing)
{
    TemporaryFolder folder;
    // `length` is the least number of frames a loading case must yield; it is not compared for a
    // case that must be refused.
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool loads;
        int length;
    };
    const int tenMinutesAt1k = 600000;
    std::vector<Case> cases;
    cases.push_back ({ "empty file", {}, false, 0 });
    cases.push_back ({ "not a WAV", juce::MemoryBlock ("just some text, no audio", 24), false, 0 });
    // A valid header with no data still gives a source, of length 0, so a non-null source does not
    // imply that there are samples to play.
    cases.push_back ({ "header only", wavBytes (1, 48000, 16, 0, 0), true, 0 });
    // Declares 96000 bytes, or 48000 frames, but holds 2000 bytes, or 1000 frames of 2 bytes. The
    // next case holds 4000 bytes at 4 per frame, again 1000 frames.
    cases.push_back ({ "truncated data", wavBytes (1, 48000, 16, 96000, 2000), true, 1000 });
    cases.push_back ({ "huge declared length", wavBytes (2, 48000, 16, 0xfffffff0u, 4000), true, 1000 });
    cases.push_back ({ "zero rate", wavBytes (1, 0, 16, 2000, 2000), false, 0 });
    cases.push_back ({ "zero bits per sample", wavBytes (1, 48000, 0, 2000, 2000), false, 0 });
    cases.push_back ({ "compressed format tag", wavBytes (1, 48000, 16, 2000, 2000, 0x55), false, 0 });
    cases.push_back ({ "four channels", wavBytes (4, 48000, 16, 8000, 8000), true, 1000 });
    cases.push_back ({ "300 channels", wavBytes (300, 48000, 16, 60000, 60000), false, 0 });
    // 2000 channels of 32 bits make frames larger than JUCE's WAV reader reads at once.
    cases.push_back ({ "frames too large to read", wavBytes (2000, 48000, 32, 80000, 80000), false, 0 });
    // At 1000 Hz and one byte per frame, ten minutes take just 600000 bytes. This case and the
    // next pin the limit as inclusive: 600000 frames load, 600001 do not.
    cases.push_back ({ "ten minutes", wavBytes (1, 1000, 8, (juce::uint32) tenMinutesAt1k, tenMinutesAt1k), true,
                       tenMinutesAt1k });
    cases.push_back ({ "longer than ten minutes", wavBytes (1, 1000, 8, tenMinutesAt1k + 1, tenMinutesAt1k + 1),
                       false, 0 });

    for (const auto& c : cases)
    {
        const auto file = folder.file (juce::String (c.what) + ".wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize())) << c.what;
        const auto source = Velmor::loadSampleSource (file, 0.0f);
        EXPECT_EQ (source != nullptr, c.loads) << c.what;
        // EXPECT_EQ does not stop the test, so a wrong outcome can reach this point; skipping here
        // avoids dereferencing a null source and lets the remaining cases run.
        if (source == nullptr || ! c.loads)
            continue;
        // A truncated file loads what it holds; the header's extra frames are not invented.
        EXPECT_LE (source->getLength(), c.length + 22) << c.what;
        // Together with the check above this accepts a small range: 1000 to 1022 frames for the
        // truncated file, far from the 48000 its header declares.
        EXPECT_GE (source->getLength(), c.length) << c.what;
        EXPECT_EQ (source->stereo.getNumSamples(), source->getLength()) << c.what;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < source->getLength(); ++i)
                ASSERT_TRUE (std::isfinite (source->stereo.getSample (channel, i))) << c.what;
    }

    EXPECT_EQ (Velmor::loadSampleSource (folder.file ("missing.wav"), 0.0f), nullptr);
}

TEST (SampleLoading, NonFiniteSamplesInAFloatFileBecomeSilence)
{
    TemporaryFolder folder;
    const auto file = folder.file ("float.wav");
    // JUCE's WAV writer stores 32-bit samples as floats, so NaN and infinity survive in the file;
    // integer formats could not carry them to the loader.
    writeWav (file, 1, 48000.0, 32, 64, [] (int, int i)
              { return i == 10 ? std::numeric_limits<float>::quiet_NaN() : (i == 20 ? INFINITY : 0.1f); });
    const auto source = Velmor::loadSampleSource (file, 0.0f);
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->mono.getSample (0, 10), 0.0f);
    EXPECT_EQ (source->mono.getSample (0, 20), 0.0f);
    // The stereo pair is checked separately because it is conditioned further: one NaN left in an
    // energy sum would turn any gain derived from it, and then the whole channel, into NaN.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (source->stereo.getSample (channel, i)));
}

TEST (SampleConditioning, LimitPeakOnlyEverScalesDown)
{
    juce::AudioBuffer<float> quiet (2, 4), loud (2, 4);
    quiet.clear();
    loud.clear();
    quiet.setSample (1, 2, -0.25f);
    loud.setSample (1, 2, -1.0f);
    loud.setSample (0, 0, 0.5f);

    Velmor::limitPeak (quiet, 0.5f);
    Velmor::limitPeak (loud, 0.5f);
    EXPECT_FLOAT_EQ (quiet.getSample (1, 2), -0.25f);
    EXPECT_FLOAT_EQ (loud.getSample (1, 2), -0.5f);
    EXPECT_FLOAT_EQ (loud.getSample (0, 0), 0.25f);

    // A limit of zero leaves the buffer as it is instead of silencing it.
    Velmor::limitPeak (loud, 0.0f);
    EXPECT_FLOAT_EQ (loud.getSample (1, 2), -0.5f);
}

// Equal channels of 7 samples must come out still equal, so at this length no decorrelation takes
// place.
TEST (SampleConditioning, PseudoStereoLeavesTinyBuffersAlone)
{
    juce::AudioBuffer<float> tiny (2, 7);
    for (int i = 0; i < 7; ++i)
    {
        tiny.setSample (0, i, 0.1f * (float) i);
        tiny.setSample (1, i, 0.1f * (float) i);
    }
    Velmor::makePseudoStereo (tiny, 48000.0);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (tiny.getSample (0, i), tiny.getSample (1, i));
}

TEST (SamplePlayback, RateFollowsTheFileRateAndTheHostTempo)
{
    const auto tagged = makeSource (1000, 48000.0, 120.0f, [] (int, int) { return 0.0f; });
    const auto untagged = makeSource (1000, 48000.0, 0.0f, [] (int, int) { return 0.0f; });

    SamplePlayer player;
    // `outputRate` is set before setSource, which works out the playback rate from it: 48000 /
    // 96000 = 0.5 source samples per output sample.
    player.outputRate = 96000.0;
    player.setSource (untagged.get(), 0);
    EXPECT_DOUBLE_EQ (player.playbackRate, 0.5);
    EXPECT_EQ (player.loopBeats, 0.0);

    player.hostBpm = 130.0f;
    player.setSource (tagged.get(), 1);
    // The tempo ratio is divided in float here to match the player's rounding; a double division
    // would differ by more than EXPECT_DOUBLE_EQ allows. The loop lasts 1000 / 48000 s, times 2
    // beats per second at 120 BPM.
    EXPECT_DOUBLE_EQ (player.playbackRate, (double) (130.0f / 120.0f) * 0.5);
    EXPECT_DOUBLE_EQ (player.loopBeats, 1000.0 / 48000.0 * 2.0);

    // Writing `hostBpm` alone does not change the rate; refreshPlaybackRate applies it. A zero or
    // infinite tempo drops the tempo ratio and leaves only the file-to-output ratio.
    player.hostBpm = 0.0f;
    player.refreshPlaybackRate();
    EXPECT_DOUBLE_EQ (player.playbackRate, 0.5);

    player.hostBpm = INFINITY;
    player.refreshPlaybackRate();
    EXPECT_DOUBLE_EQ (player.playbackRate, 0.5);

    // Without a source the player returns silence and its rate goes back to 1, so nothing of the
    // previous loop's speed remains.
    player.setSource (nullptr, 0);
    EXPECT_EQ (player.nextSample(), 0.0f);
    EXPECT_DOUBLE_EQ (player.playbackRate, 1.0);
}

TEST (SamplePlayback, InterpolatesAcrossTheLoopsEnd)
{
    const auto source = makeSource (4, 48000.0, 0.0f, [] (int channel, int i)
                                    { return channel == 0 ? (float) (i + 1) : -(float) (i + 1); });
    SamplePlayer left, right;
    left.outputRate = right.outputRate = 48000.0;
    left.setSource (source.get(), 0);
    right.setSource (source.get(), 1);
    left.position = right.position = 3.75;
    // Position 3.75 lies between the last sample, 4, and the first, 1, giving 0.25 * 4 + 0.75 * 1
    // = 1.75. The step of 1 then leads to 4.75, which wraps to 0.75.
    EXPECT_FLOAT_EQ (left.nextSample(), 0.25f * 4.0f + 0.75f * 1.0f);
    EXPECT_FLOAT_EQ (right.nextSample(), -(0.25f * 4.0f + 0.75f * 1.0f));
    EXPECT_DOUBLE_EQ (left.position, 0.75);

    // A huge rate still wraps into the loop.
    left.playbackRate = 1.0e9 + 0.5;
    // From 0.75 the position jumps to 1000000001.25, so subtracting the loop length once would not
    // bring it back; the remainder modulo 4 is 1.25.
    left.nextSample();
    EXPECT_GE (left.position, 0.0);
    EXPECT_LT (left.position, 4.0);
}

TEST (SamplePlayback, LockedPlayersFollowTheHostsBeat)
{
    // A 2-beat loop at 120 BPM: 48000 samples at 48 kHz.
    const auto source = makeSource (48000, 48000.0, 120.0f, [] (int, int) { return 0.0f; });
    SamplePlayer player;
    player.outputRate = 96000.0;
    player.setSource (source.get(), 0);
    // Beat 10.5 is 0.5 beats into a 2-beat loop, a quarter of its length. The position counts
    // source samples, so the 96 kHz output rate plays no part.
    player.lockToHost (10.5);
    EXPECT_DOUBLE_EQ (player.position, 0.25 * 48000.0);
    // A host may report negative beats, as in a pre-roll. -0.5 wraps up to 1.5 beats, three
    // quarters of the loop, where a plain fmod would leave a negative position.
    player.lockToHost (-0.5);
    EXPECT_DOUBLE_EQ (player.position, 0.75 * 48000.0);
    // A NaN beat puts the player at the loop's start, keeping the position usable as an index.
    player.lockToHost (std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ (player.position, 0.0);
}
