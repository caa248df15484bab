// Sample files as the sample carriers see them: the tempo tag, decoding and
// conditioning, malformed files, and the players that loop them.

#include "RegularFile.h"
#include "SampleFixtures.h"
#include "SamplePlayer.h"
#include "SampleSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace SampleFixtures;

namespace
{
// Sums the squares without dividing by the length, so two results compare only when both buffers
// hold the same number of samples. The sum runs in double so that thousands of small squares do
// not lose precision in a float total.
double energyOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    double sum = 0.0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    return sum;
}

/** The bytes of a WAV header followed by the given data; the header's fields
    may lie about the data. */
juce::MemoryBlock wavWithData (int channels, int rate, int bits, juce::uint32 declaredDataBytes,
                               const juce::MemoryBlock& data, int format)
{
    juce::MemoryOutputStream out;
    // Zero bits or a zero rate passes straight into the header, which is how the cases with broken
    // fields are made.
    const int frameBytes = channels * bits / 8;
    out.write ("RIFF", 4);
    // The RIFF size is the 36 header bytes after this field plus the declared data. The sum is
    // taken in 64 bits and capped: 36 + 0xfffffff0 would wrap to 20 in 32 bits, and the huge
    // length would look tiny.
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
    out.write (data.getData(), data.getSize());
    return out.getMemoryBlock();
}

/** A PCM WAV header followed by dataBytes bytes of a ramp. */
juce::MemoryBlock wavBytes (int channels, int rate, int bits, juce::uint32 declaredDataBytes, int dataBytes,
                            int format = 1)
{
    juce::MemoryBlock ramp ((size_t) dataBytes);
    // Seven is odd, so the bytes run through all 256 values before repeating: i = 37 gives 259,
    // which is stored as 3. The data is therefore not silence.
    for (int i = 0; i < dataBytes; ++i)
        ramp[(size_t) i] = (char) (i * 7);
    return wavWithData (channels, rate, bits, declaredDataBytes, ramp, format);
}

/** The WAV bytes with more bytes after them; the RIFF size counts declaredExtra
    more, as a download cut off before its end still says. */
juce::MemoryBlock withBytesAfter (juce::MemoryBlock wav, const juce::MemoryBlock& after, juce::uint32 declaredExtra)
{
    // The RIFF size leaves out its own eight leading bytes. A 244-byte WAV with 1008 declared
    // extra bytes states 1244, however few bytes really follow. The size is taken before the
    // append, so it does not count them twice.
    const auto declared = (juce::uint32) wav.getSize() - 8 + declaredExtra;
    wav.append (after.getData(), after.getSize());
    // Overwrites the RIFF size at bytes 4 to 7. The block came in by value, so the caller's WAV
    // stays intact for the next case.
    wav.copyFrom (&declared, 4, sizeof declared);
    return wav;
}

/** Chunk bytes: a four-letter type, a length (which may lie) and a body. */
juce::MemoryBlock chunk (const char* type, juce::uint32 length, const juce::MemoryBlock& body)
{
    juce::MemoryOutputStream out;
    out.write (type, 4);
    // The length is written as given and no pad byte is added after an odd body. A caller that
    // wants a well-formed odd chunk has to put the pad into the body itself.
    out.writeInt ((int) length);
    out.write (body.getData(), body.getSize());
    return out.getMemoryBlock();
}

/** A 16-bit mono RF64 file of the given data whose ds64 sizes say what the test wants. */
juce::MemoryBlock rf64Wav (juce::uint32 sizeField, juce::uint64 riffSize, juce::uint64 dataSize, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt ((int) sizeField);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    // The body is two 64-bit sizes, a 64-bit sample count and a 32-bit table length: 8 + 8 + 8 + 4
    // = 28 bytes.
    out.writeInt (28);
    out.writeInt64 ((juce::int64) riffSize);
    out.writeInt64 ((juce::int64) dataSize);
    out.writeInt64 (0);
    out.writeInt (0);
    const auto pcm = wavBytes (1, 48000, 16, 0, 0);
    // Skips the 12 bytes of RIFF, size and WAVE, then takes the 8-byte chunk header and its
    // 16-byte body.
    out.write (static_cast<const char*> (pcm.getData()) + 12, 24); // its format chunk
    out.write ("data", 4);
    // All ones in the 32-bit size says that the real data size stands in the ds64 chunk.
    out.writeInt (-1);
    out.write (data.getData(), data.getSize());
    return out.getMemoryBlock();
}

/** The bytes JUCE's writer for the given format makes of a short sine. */
juce::MemoryBlock encoded (juce::AudioFormat& format)
{
    juce::AudioBuffer<float> audio (1, 4800);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
    juce::MemoryBlock bytes;
    {
        // The writer owns the stream, and both must be gone before the block is read: finishing
        // the file and trimming the block to size happen as they are destroyed. The inner scope
        // forces that before the return.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 1, 16, {}, 0));
        if (writer == nullptr)
            return {};
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

/** Loads on a thread of its own and waits at most the limit, so a load that
    never returns fails the test instead of hanging the suite (the stuck thread
    is left behind). Empty when the load did not end in time. */
std::optional<std::shared_ptr<Velmor::SampleSource>> loadWithin (const juce::File& file, int limitMs)
{
    // Shared by the waiting test and the loading thread. Each holds its own shared_ptr, so a
    // thread that finishes after the test gave up still writes into live memory.
    struct Outcome
    {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        std::shared_ptr<Velmor::SampleSource> source;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread ([outcome, file]
                 {
                     // Loads before taking the lock. If the lock were held during the load, the
                     // waiting side could not get it back when its time ran out, and the limit
                     // would mean nothing.
                     auto source = Velmor::loadSampleSource (file, 0.0f);
                     const std::lock_guard<std::mutex> hold (outcome->lock);
                     outcome->source = std::move (source);
                     outcome->done = true;
                     outcome->ended.notify_all();
                 })
        .detach();
    std::unique_lock<std::mutex> hold (outcome->lock);
    // The predicate covers a load that ended before the wait began, whose notification nobody
    // heard, as well as spurious wake-ups.
    if (! outcome->ended.wait_for (hold, std::chrono::milliseconds (limitMs), [&] { return outcome->done; }))
        return {};
    // An optional holding a null pointer means that the load ended and refused the file, which
    // callers must tell apart from the empty optional of a timeout.
    return outcome->source;
}

constexpr int ieeeFloatFormat = 3;

/** A 32-bit float WAV of the given interleaved sample bit patterns. */
juce::MemoryBlock floatWav (int channels, const std::vector<juce::uint32>& words)
{
    // Takes raw bit patterns rather than floats so that NaNs and random words reach the file
    // unchanged. The declared size matches the data here: only the samples are hostile, not the
    // header.
    const juce::MemoryBlock data (words.data(), words.size() * sizeof (juce::uint32));
    return wavWithData (channels, 48000, 32, (juce::uint32) data.getSize(), data, ieeeFloatFormat);
}

juce::uint32 bitsOf (float x)
{
    juce::uint32 bits;
    // Copying the bytes keeps the exact pattern and avoids the undefined behaviour of reading a
    // float through an integer pointer.
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
} // namespace

TEST (SampleTempoTag, IsTheDigitRunJustBeforeBpm)
{
    // A bpm of 0 stands for a name without a usable tag.
    struct Case
    {
        const char* name;
        float bpm;
    };
    // In the "Four" name the six characters before the tag are "20" and four spaces, so the 1 is
    // lost and 20 comes out. With six spaces no digit is left. "92.5" gives 5 because the point
    // ends the digit run, "2 (bpm" shows that other characters may stand between number and tag,
    // and of two tags the first counts.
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

    // The tempo comes from the argument, not from the file: the name "mono.wav" has no tag, yet
    // the source must report 120.
    const auto source = Velmor::loadSampleSource (file, 120.0f);
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (source->getLength(), 4800);
    EXPECT_EQ (source->stereo.getNumSamples(), 4800);
    EXPECT_DOUBLE_EQ (source->sampleRate, 48000.0);
    EXPECT_FLOAT_EQ (source->bpm, 120.0f);

    const double fileEnergy = energyOf (source->mono, 0);
    // Each side must match the file on its own, within a tenth of a percent, so a loud left cannot
    // make up for a quiet right.
    EXPECT_NEAR (energyOf (source->stereo, 0), fileEnergy, 1e-3 * fileEnergy);
    EXPECT_NEAR (energyOf (source->stereo, 1), fileEnergy, 1e-3 * fileEnergy);

    float largestDifference = 0.0f;
    for (int i = 0; i < 4800; ++i)
        largestDifference = std::max (largestDifference,
                                      std::abs (source->stereo.getSample (0, i) - source->stereo.getSample (1, i)));
    // Equal energy would also hold for two plain copies. A gap above a tenth of the sine's 0.5
    // amplitude shows that the sides really differ.
    EXPECT_GT (largestDifference, 0.05f);
}

TEST (SampleLoading, StereoKeepsItsChannelsAtTheEnergyOfTheirMix)
{
    TemporaryFolder folder;
    const auto identical = folder.file ("identical.wav");
    writeWav (identical, 2, 44100.0, 16, 2000, sine (300.0f, 44100.0));
    // Exact equality between the sides shows that a file with two channels is not decorrelated as
    // a mono file is, and that both sides get the same gain.
    const auto source = Velmor::loadSampleSource (identical, 0.0f);
    ASSERT_NE (source, nullptr);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (source->stereo.getSample (0, i), source->stereo.getSample (1, i)) << i;

    // Partly correlated channels: the pair is brought to the mix's energy.
    const auto partly = folder.file ("partly.wav");
    // The channels are one radian apart. The mean of two such sines has cos(0.5) squared, about
    // 0.77, of the energy of either one, so a pair passed through unscaled would miss the
    // tolerance.
    writeWav (partly, 2, 44100.0, 24, 2000, [] (int channel, int i)
              { return channel == 0 ? 0.5f * (float) std::sin (0.05 * i) : 0.5f * (float) std::sin (0.05 * i + 1.0); });
    const auto matched = Velmor::loadSampleSource (partly, 0.0f);
    ASSERT_NE (matched, nullptr);
    const double mixEnergy = energyOf (matched->mono, 0);
    // Only the average of the two energies is compared with the mix; one side may differ from the
    // other.
    EXPECT_NEAR ((energyOf (matched->stereo, 0) + energyOf (matched->stereo, 1)) * 0.5, mixEnergy, 1e-3 * mixEnergy);
}

TEST (SampleLoading, MalformedFilesLoadWhatIsValidOrNothing)
{
    TemporaryFolder folder;
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        // Whether a source comes back at all. The length below counts frames, not bytes, and is
        // checked only for files that load.
        bool loads;
        int length;
    };
    // 600 seconds at 1000 Hz. The low rate and 8-bit mono keep the file at one byte per frame, so
    // 600000 serves as both byte count and frame count.
    const int tenMinutesAt1k = 600000;
    std::vector<Case> cases;
    cases.push_back ({ "empty file", {}, false, 0 });
    cases.push_back ({ "not a WAV", juce::MemoryBlock ("just some text, no audio", 24), false, 0 });
    // A valid header without audio gives a source of length 0, not a null pointer, so users of a
    // source must cope with an empty one.
    cases.push_back ({ "header only", wavBytes (1, 48000, 16, 0, 0), true, 0 });
    // The header promises 96000 bytes but only 2000 follow: at two bytes per frame that is 1000
    // frames.
    cases.push_back ({ "truncated data", wavBytes (1, 48000, 16, 96000, 2000), true, 1000 });
    cases.push_back ({ "huge declared length", wavBytes (2, 48000, 16, 0xfffffff0u, 4000), true, 1000 });
    cases.push_back ({ "zero rate", wavBytes (1, 0, 16, 2000, 2000), false, 0 });
    cases.push_back ({ "zero bits per sample", wavBytes (1, 48000, 0, 2000, 2000), false, 0 });
    cases.push_back ({ "compressed format tag", wavBytes (1, 48000, 16, 2000, 2000, 0x55), false, 0 });
    cases.push_back ({ "four channels", wavBytes (4, 48000, 16, 8000, 8000), true, 1000 });
    // The 60000 bytes are 100 whole frames of 600 bytes, so the refusal comes from the channel
    // count and not from missing data.
    cases.push_back ({ "300 channels", wavBytes (300, 48000, 16, 60000, 60000), false, 0 });
    // 2000 channels of 32 bits make frames larger than JUCE's WAV reader reads at once.
    cases.push_back ({ "frames too large to read", wavBytes (2000, 48000, 32, 80000, 80000), false, 0 });
    cases.push_back ({ "ten minutes", wavBytes (1, 1000, 8, (juce::uint32) tenMinutesAt1k, tenMinutesAt1k), true,
                       tenMinutesAt1k });
    // Together with the case before, this pins the limit: exactly ten minutes loads, one more
    // frame does not.
    cases.push_back ({ "longer than ten minutes", wavBytes (1, 1000, 8, tenMinutesAt1k + 1, tenMinutesAt1k + 1),
                       false, 0 });
    // Within ten minutes at 192 kHz, but more frames than the memory cap allows.
    const auto overTheCap = (int) (Velmor::maxSourceBytes / Velmor::sourceBytesPerFrame) + 1;
    cases.push_back ({ "over the memory cap", wavBytes (1, 192000, 8, (juce::uint32) overTheCap, overTheCap), false, 0 });

    // Chunk layouts on which JUCE's own parser never returns. 100 frames of audio,
    // then a list chunk whose labels the download did not bring in full.
    const auto hundredFrames = wavBytes (1, 48000, 16, 200, 200);
    // The label claims 14 bytes but only 9 follow, the 4-byte cue number and "a cue". The explicit
    // length of 17 is needed because the text holds zero bytes, at which a plain string would end.
    juce::MemoryBlock label ("labl\x0e\0\0\0" "\x01\0\0\0" "a cue", 17);
    // The list claims 1000 bytes and ends up with 21: "adtl" plus the 17 bytes of the label.
    const auto cutList = chunk ("LIST", 1000, juce::MemoryBlock ("adtl", 4));
    cases.push_back ({ "list chunk cut off by the end of the file",
                       withBytesAfter (hundredFrames, [&] { auto b = cutList; b.append (label.getData(), label.getSize()); return b; }(),
                                       8 + 1000),
                       true, 100 });
    // Whole, but of odd length, and the file ends where its pad byte would be.
    juce::MemoryBlock oddLabel ("labl\x09\0\0\0" "\x01\0\0\0" "a cue", 17);
    // Here the label's length of 9 is true, so the body is 4 + 17 = 21 bytes. RIFF pads odd chunks
    // to an even size, and the size passed below counts that pad byte although the file lacks it.
    auto oddListBody = juce::MemoryBlock ("adtl", 4);
    oddListBody.append (oddLabel.getData(), oddLabel.getSize());
    cases.push_back ({ "list chunk without its pad byte",
                       withBytesAfter (hundredFrames, chunk ("LIST", 21, oddListBody), 8 + 21 + 1), true, 100 });
    // A data size whose chunk end overflows: JUCE's parser starts again from the top.
    const juce::MemoryBlock pcm (static_cast<const char*> (hundredFrames.getData()) + 44, 200);
    // The largest signed 64-bit value: adding even a small file offset to it overflows. The load
    // must still find the 100 frames that are there.
    const juce::uint64 hugeSize = 0x7fffffffffffffffull;
    cases.push_back ({ "RF64 sizes that overflow", rf64Wav (4, hugeSize, hugeSize, pcm), true, 100 });
    // The data size of 200 bytes is true and gives 100 frames, while the RIFF size of 1000
    // overstates the 280-byte file and must not matter.
    cases.push_back ({ "RF64 whose data size is in its ds64", rf64Wav (0xffffffffu, 1000, 200, pcm), true, 100 });
    // Other formats under a .wav name are not decoded.
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat vorbis;
    cases.push_back ({ "FLAC stream", encoded (flac), false, 0 });
    cases.push_back ({ "Ogg Vorbis stream", encoded (vorbis), false, 0 });

    for (const auto& c : cases)
    {
        const auto file = folder.file (juce::String (c.what) + ".wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize())) << c.what;
        // Goes through the time limit because some of these layouts can trap a parser in an
        // endless loop.
        const auto loaded = loadWithin (file, 5000);
        if (! loaded)
        {
            // Records the failure and goes on, so one stuck file does not hide the results of the
            // cases after it.
            ADD_FAILURE() << c.what << ": the load never returned";
            continue;
        }
        const auto& source = *loaded;
        EXPECT_EQ (source != nullptr, c.loads) << c.what;
        // A wrong outcome has already been reported above. Stopping here keeps a null source from
        // being dereferenced.
        if (source == nullptr || ! c.loads)
            continue;
        // A truncated file loads what it holds; the header's extra frames are not invented.
        EXPECT_EQ (source->getLength(), c.length) << c.what;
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
    writeWav (file, 1, 48000.0, 32, 64, [] (int, int i)
              { return i == 10 ? std::numeric_limits<float>::quiet_NaN() : (i == 20 ? INFINITY : 0.1f); });
    const auto source = Velmor::loadSampleSource (file, 0.0f);
    ASSERT_NE (source, nullptr);
    // The bad samples must be exactly zero in the mono mix. Below, the stereo pair need only be
    // finite, because a pair derived from a mono file may hold sound where the mono sample is
    // silent.
    EXPECT_EQ (source->mono.getSample (0, 10), 0.0f);
    EXPECT_EQ (source->mono.getSample (0, 20), 0.0f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (source->stereo.getSample (channel, i)));
}

TEST (SampleLoading, HostileFloatFilesLoadFiniteAndWithinBounds)
{
    // A 220 Hz sine at 48 kHz, with or without spikes at the edge of float's range.
    constexpr int length = 4800;
    // Finite by itself, but float ends near 3.4e38, so adding two of these or squaring one in
    // float gives infinity. This catches arithmetic that checks its input but not its results.
    constexpr float huge = 3.0e38f;
    const auto sineAt = [] (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 48000.0); };
    const auto spiked = [&] (int i) { return i == 1000 ? huge : (i == 2000 ? -huge : sineAt (i)); };

    struct Case
    {
        const char* what;
        int channels;
        // Left empty in the random cases; calling an empty std::function throws.
        std::function<float (int channel, int i)> sample; // unused when random
        bool random = false;
        bool keepsTheSine = false;
    };
    const Case cases[] {
        { "mono sine with two huge spikes", 1, [&] (int, int i) { return spiked (i); }, false, true },
        { "stereo sine with two huge spikes", 2, [&] (int, int i) { return spiked (i); }, false, true },
        { "stereo, opposite huge channels", 2, [&] (int c, int i) { return i % 100 == 0 ? (c == 0 ? huge : -huge) : sineAt (i); }, false, true },
        { "stereo, huge on both channels", 2, [&] (int, int i) { return i % 3 == 0 ? huge : -huge; } },
        { "mono random bytes", 1, {}, true },
        { "stereo random bytes", 2, {}, true },
        { "mixed NaN, infinity and huge values", 2, [&] (int c, int i)
          { switch ((i + c) % 5) { case 0: return std::numeric_limits<float>::quiet_NaN(); case 1: return INFINITY;
                                   case 2: return -INFINITY; case 3: return huge; default: return sineAt (i); } } },
    };

    TemporaryFolder folder;
    // The fixed seed repeats the same bytes on each run. About one random word in 256 has all
    // exponent bits set and so is NaN or infinity: some 19 among 4800.
    juce::Random random (19);
    for (const auto& c : cases)
    {
        std::vector<juce::uint32> words ((size_t) (length * c.channels));
        // Interleaved order: for two channels, word 5 is channel 1 of frame 2.
        for (size_t k = 0; k < words.size(); ++k)
            words[k] = c.random ? (juce::uint32) random.nextInt() : bitsOf (c.sample ((int) k % c.channels, (int) k / c.channels));

        const auto file = folder.file (juce::String (c.what) + ".wav");
        const auto bytes = floatWav (c.channels, words);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << c.what;
        const auto source = Velmor::loadSampleSource (file, 0.0f);
        ASSERT_NE (source, nullptr) << c.what;
        ASSERT_EQ (source->getLength(), length) << c.what;

        for (const auto* buffer : { &source->mono, &source->stereo })
            for (int channel = 0; channel < buffer->getNumChannels(); ++channel)
                for (int i = 0; i < length; ++i)
                {
                    const float x = buffer->getSample (channel, i);
                    // Finiteness is tested before the bound so that a NaN is reported as such and
                    // not as a sample that is too large.
                    ASSERT_TRUE (std::isfinite (x)) << c.what << ", channel " << channel << ", sample " << i;
                    ASSERT_LE (std::abs (x), 2.0f * Velmor::maxSampleMagnitude) << c.what << ", sample " << i;
                }

        // Away from the damage the recording itself survives.
        if (c.keepsTheSine)
        {
            // These positions avoid 1000, 2000 and the multiples of 100, where the spikes sit. The
            // near-exact match also rules out scaling the whole file down to fit a spike, which
            // would leave the sine inaudible.
            for (const int i : { 10, 1501, 2501, 4001 })
                EXPECT_FLOAT_EQ (source->mono.getSample (0, i), sineAt (i)) << c.what << ", sample " << i;
        }
    }
}

TEST (SampleLoading, PipesDevicesAndFoldersLoadNothingWithoutBlocking)
{
    TemporaryFolder folder;
    const auto pipe = folder.file ("pipe.wav");
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto subfolder = folder.file ("folder.wav");
    ASSERT_TRUE (subfolder.createDirectory());

    for (const auto& path : { pipe, juce::File ("/dev/zero"), juce::File ("/dev/null"), subfolder })
    {
        EXPECT_FALSE (Velmor::isRegularFile (path)) << path.getFullPathName();

        // Loaded on a thread of its own: a blocking open on the pipe is freed by
        // opening its other end once the test has seen it block.
        std::atomic<bool> done { false };
        std::shared_ptr<Velmor::SampleSource> source;
        // The source is stored before the flag is set, and the test reads it only after the join,
        // so it needs no lock.
        std::thread loader ([&] { source = Velmor::loadSampleSource (path, 0.0f); done = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (! done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // This must not be an ASSERT: returning here would destroy a thread that is still
        // joinable, which ends the whole program.
        EXPECT_TRUE (done) << "the load blocked on " << path.getFullPathName();
        if (! done)
            ::close (::open (path.getFullPathName().toRawUTF8(), O_WRONLY));
        loader.join();
        EXPECT_EQ (source, nullptr) << path.getFullPathName();
    }

    const auto real = folder.file ("real.wav");
    writeWav (real, 1, 48000.0, 16, 100, sine (440.0f, 48000.0));
    EXPECT_TRUE (Velmor::isRegularFile (real));
    // The check has to look at what the link points to, not at the link itself.
    const auto link = folder.file ("link.wav");
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    EXPECT_TRUE (Velmor::isRegularFile (link)) << "a link to a sample counts as the sample";
    ASSERT_NE (Velmor::loadSampleSource (link, 0.0f), nullptr);
}

TEST (SampleLoading, AFileThatShrinksWhileOpenEndsTheStreamWhereItNowEnds)
{
    TemporaryFolder folder;
    const auto path = folder.file ("shrinking.wav");
    const juce::MemoryBlock zeros (4000, true);
    ASSERT_TRUE (path.replaceWithData (zeros.getData(), zeros.getSize()));
    const auto stream = Velmor::openRegularFile (path);
    ASSERT_NE (stream, nullptr);
    // Cuts the file from 4000 to 1000 bytes behind the open stream's back, so a length remembered
    // from opening is now wrong.
    ASSERT_EQ (::truncate (path.getFullPathName().toRawUTF8(), 1000), 0);

    // A reader that waits for the end would otherwise spin on reads of nothing.
    char bytes[3000];
    EXPECT_EQ (stream->read (bytes, 3000), 1000);
    EXPECT_TRUE (stream->isExhausted());
    // The stream must report the present 1000 bytes, not the 4000 it was opened with, or code that
    // counts down to the total length would never get there.
    EXPECT_EQ (stream->getTotalLength(), 1000);
    EXPECT_EQ (stream->read (bytes, 10), 0);
    EXPECT_TRUE (stream->isExhausted());

    // What the file still holds reads as before.
    ASSERT_TRUE (stream->setPosition (600));
    EXPECT_FALSE (stream->isExhausted());
    // From 600 to the new end at 1000 there are 400 bytes, whatever was asked for.
    EXPECT_EQ (stream->read (bytes, 3000), 400);
}

TEST (SampleConditioning, LimitPeakOnlyEverScalesDown)
{
    juce::AudioBuffer<float> quiet (2, 4), loud (2, 4);
    // A new AudioBuffer's samples are not initialised, so both are cleared before single peaks are
    // set.
    quiet.clear();
    loud.clear();
    quiet.setSample (1, 2, -0.25f);
    loud.setSample (1, 2, -1.0f);
    loud.setSample (0, 0, 0.5f);

    Velmor::limitPeak (quiet, 0.5f);
    Velmor::limitPeak (loud, 0.5f);
    EXPECT_FLOAT_EQ (quiet.getSample (1, 2), -0.25f);
    // The peak of 1.0 is negative and lies in the second channel, so magnitude over both channels
    // decides. The gain of 0.5 then applies to both: the 0.5 in the first channel becomes 0.25,
    // which keeps the balance.
    EXPECT_FLOAT_EQ (loud.getSample (1, 2), -0.5f);
    EXPECT_FLOAT_EQ (loud.getSample (0, 0), 0.25f);

    // A limit of zero leaves the buffer as it is rather than silencing it.
    Velmor::limitPeak (loud, 0.0f);
    EXPECT_FLOAT_EQ (loud.getSample (1, 2), -0.5f);
}

TEST (SampleConditioning, PseudoStereoLeavesTinyBuffersAlone)
{
    // Both channels hold the same ramp, so any decorrelation would show as a difference between
    // them.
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
    // The players receive bare pointers, so these shared pointers must live as long as a player
    // uses them.
    const auto tagged = makeSource (1000, 48000.0, 120.0f, [] (int, int) { return 0.0f; });
    const auto untagged = makeSource (1000, 48000.0, 0.0f, [] (int, int) { return 0.0f; });

    SamplePlayer player;
    player.outputRate = 96000.0;
    player.setSource (untagged.get(), 0);
    // 48000 / 96000: the file advances half a sample for each output sample. Without a tempo tag
    // the host's tempo plays no part and there is no loop length in beats.
    EXPECT_DOUBLE_EQ (player.playbackRate, 0.5);
    EXPECT_EQ (player.loopBeats, 0.0);

    player.hostBpm = 130.0f;
    player.setSource (tagged.get(), 1);
    // The tempo ratio is formed in float first, as bpm is a float, so that rounding agrees with
    // the expected value. The rate is about 0.54.
    EXPECT_DOUBLE_EQ (player.playbackRate, (double) (130.0f / 120.0f) * 0.5);
    // 1000 samples last 1000 / 48000 seconds, and 120 BPM is 2 beats a second, giving about 0.042
    // beats.
    EXPECT_DOUBLE_EQ (player.loopBeats, 1000.0 / 48000.0 * 2.0);

    player.hostBpm = 0.0f;
    // Changing hostBpm does nothing until the rate is refreshed. A tempo of zero or infinity must
    // fall back to the plain rate ratio, since multiplying by it would freeze the loop or break
    // the position.
    player.refreshPlaybackRate();
    EXPECT_DOUBLE_EQ (player.playbackRate, 0.5);

    player.hostBpm = INFINITY;
    player.refreshPlaybackRate();
    EXPECT_DOUBLE_EQ (player.playbackRate, 0.5);

    // Without a source the player gives silence and returns to a rate of 1, dropping the 0.5 of
    // the last file.
    player.setSource (nullptr, 0);
    EXPECT_EQ (player.nextSample(), 0.0f);
    EXPECT_DOUBLE_EQ (player.playbackRate, 1.0);
}

TEST (SamplePlayback, InterpolatesAcrossTheLoopsEnd)
{
    // The right side is the negated left, so a player reading the wrong channel gets the wrong
    // sign.
    const auto source = makeSource (4, 48000.0, 0.0f, [] (int channel, int i)
                                    { return channel == 0 ? (float) (i + 1) : -(float) (i + 1); });
    SamplePlayer left, right;
    left.outputRate = right.outputRate = 48000.0;
    left.setSource (source.get(), 0);
    right.setSource (source.get(), 1);
    left.position = right.position = 3.75;
    // Position 3.75 lies between the last sample, 4, and the first, 1, which gives 1.75. One step
    // further is 4.75, which wraps to 0.75 in a loop of 4.
    EXPECT_FLOAT_EQ (left.nextSample(), 0.25f * 4.0f + 0.75f * 1.0f);
    EXPECT_FLOAT_EQ (right.nextSample(), -(0.25f * 4.0f + 0.75f * 1.0f));
    EXPECT_DOUBLE_EQ (left.position, 0.75);

    // A huge rate still wraps into the loop.
    left.playbackRate = 1.0e9 + 0.5;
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
    player.lockToHost (10.5);
    // 10.5 beats is half a beat into the sixth pass of the 2-beat loop, a quarter of its length.
    // The position counts file samples, so the output rate of 96000 does not enter.
    EXPECT_DOUBLE_EQ (player.position, 0.25 * 48000.0);
    player.lockToHost (-0.5);
    // Hosts can report negative positions before the song's start. Half a beat before zero is 1.5
    // beats into the loop, so the remainder has to be brought back above zero.
    EXPECT_DOUBLE_EQ (player.position, 0.75 * 48000.0);
    player.lockToHost (std::numeric_limits<double>::quiet_NaN());
    // A position that is not a number restarts the loop, since a NaN kept here would become a bad
    // sample index.
    EXPECT_DOUBLE_EQ (player.position, 0.0);
}
