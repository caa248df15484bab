/*
 * Reduces a WAV file to three facts, its format bytes and the offset and length of its sample
 * data, and serves them as a new stream. walkChunks gathers the facts in a Layout with
 * bounds-checked reads. WellFormedWavStream then builds a header in memory and reads the samples
 * from the source on demand, so audio is never copied up front. Positions in the new stream count
 * from its own header, and read maps them back to offsets in the source.
 */
#include "WellFormedWav.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Velmor
{
namespace
{
// Packs the first character into the lowest byte, as word32 does with file bytes, so the two
// compare directly: "RIFF" gives 0x46464952.
constexpr juce::uint32 fourCC (const char (&name)[5]) noexcept
{
    return (juce::uint32) (juce::uint8) name[0] | (juce::uint32) (juce::uint8) name[1] << 8
           | (juce::uint32) (juce::uint8) name[2] << 16 | (juce::uint32) (juce::uint8) name[3] << 24;
}

constexpr int riffHeaderBytes = 12;
constexpr int chunkHeaderBytes = 8;
constexpr juce::uint32 minFormatBytes = 16;
// JUCE's reader reads no more of a format chunk than the extensible layout's 40 bytes.
constexpr juce::uint32 maxFormatBytes = 40;
constexpr juce::uint32 ds64Bytes = 28;
// In an RF64 file, this value in a 32-bit size field sends the reader to the ds64 chunk for the
// real size.
constexpr juce::uint32 unknownSize = 0xffffffffu;
// Real files have a handful of chunks; a file of thousands of tiny ones before
// its audio is damage, and walking it would only cost time.
constexpr int maxChunksWalked = 4096;

constexpr juce::uint16 pcmFormat = 1, floatFormat = 3, extensibleFormat = 0xfffe;

struct Layout
{
    juce::MemoryBlock format;
    juce::int64 dataStart = 0;
    juce::int64 dataBytes = 0;
};

// A short read counts as failure, so callers never look at a partly filled buffer.
bool readAt (juce::InputStream& in, juce::int64 position, void* destination, int bytes)
{
    return in.setPosition (position) && in.read (destination, bytes) == bytes;
}

juce::uint32 word32 (const juce::uint8* bytes) noexcept { return juce::ByteOrder::littleEndianInt (bytes); }
juce::uint64 word64 (const juce::uint8* bytes) noexcept { return juce::ByteOrder::littleEndianInt64 (bytes); }

/** Never more than the file holds from `from` on, and never negative. */
juce::int64 boundedSize (juce::uint64 size, juce::int64 from, juce::int64 fileBytes) noexcept
{
    // Compared unsigned, so a declared size above the signed 64-bit range is cut to the file
    // instead of turning negative. With 1000 bytes declared from offset 44 of a 500-byte file, the
    // result is 456.
    return (juce::int64) std::min (size, (juce::uint64) std::max ((juce::int64) 0, fileBytes - from));
}

std::optional<Layout> walkChunks (juce::InputStream& file)
{
    const auto fileBytes = file.getTotalLength();
    juce::uint8 riff[riffHeaderBytes];
    if (fileBytes < riffHeaderBytes || ! readAt (file, 0, riff, riffHeaderBytes) || word32 (riff + 8) != fourCC ("WAVE"))
        return {};

    const bool rf64 = word32 (riff) == fourCC ("RF64");
    if (! rf64 && word32 (riff) != fourCC ("RIFF"))
        return {};
    // An RF64 file's real sizes are in its ds64 chunk, which must come first.
    juce::int64 end = rf64 ? 0 : chunkHeaderBytes + boundedSize (word32 (riff + 4), chunkHeaderBytes, fileBytes);
    // Zero means ds64 gave no data size; the data chunk's own length then stands.
    juce::uint64 rf64DataBytes = 0;

    Layout layout;
    bool haveData = false;
    juce::int64 position = riffHeaderBytes;
    for (int chunk = 0; chunk < maxChunksWalked; ++chunk)
    {
        juce::uint8 header[chunkHeaderBytes];
        if (! readAt (file, position, header, chunkHeaderBytes))
            break;
        const auto type = word32 (header);
        const auto length = word32 (header + 4);
        const auto body = position + chunkHeaderBytes;
        juce::uint64 size = length;

        if (rf64 && chunk == 0)
        {
            // The first 8 bytes hold the RIFF size and the next 8 the data size. Until this chunk
            // is read, end is 0, so this branch has to come before the test against end.
            juce::uint8 ds64[ds64Bytes];
            if (type != fourCC ("ds64") || length < ds64Bytes || ! readAt (file, body, ds64, (int) ds64Bytes))
                return {};
            end = chunkHeaderBytes + boundedSize (word64 (ds64), chunkHeaderBytes, fileBytes);
            rf64DataBytes = word64 (ds64 + 8);
        }
        else if (position >= end)
        {
            break;
        }
        else if (type == fourCC ("fmt ") && layout.format.isEmpty())
        {
            // A 60-byte format chunk is kept as its first 40 bytes, yet all 60 must lie inside the
            // file.
            const auto kept = std::min (length, maxFormatBytes);
            if (length < minFormatBytes || body + length > fileBytes)
                return {};
            layout.format.setSize (kept);
            if (! readAt (file, body, layout.format.getData(), (int) kept))
                return {};
            const auto tag = juce::ByteOrder::littleEndianShort (layout.format.getData());
            if (tag != pcmFormat && tag != floatFormat && tag != extensibleFormat)
                return {};
        }
        else if (type == fourCC ("data") && ! haveData)
        {
            if (rf64 && rf64DataBytes > 0)
                size = rf64DataBytes;
            haveData = true;
            layout.dataStart = body;
            // Only the stored length is bounded; size keeps the declared value. If data comes
            // before the format chunk and claims to run past the file, the walk therefore ends
            // below without a format and the file is refused.
            layout.dataBytes = boundedSize (size, body, fileBytes);
        }

        if (haveData && ! layout.format.isEmpty())
            break;
        // A chunk (with its pad byte) that runs past the end of the file ends the
        // walk; the size is checked too, as the unsigned sum may have wrapped.
        const auto next = (juce::uint64) body + size + (size & 1);
        if (size > (juce::uint64) fileBytes || next > (juce::uint64) fileBytes)
            break;
        // next is at most the file length, so the cast is exact, and each turn moves on by at
        // least the 8 header bytes.
        position = (juce::int64) next;
    }

    if (layout.format.isEmpty())
        return {};
    return layout;
}

/** The header of its own making followed by the file's sample data. */
class WellFormedWavStream final : public juce::InputStream
{
public:
    WellFormedWavStream (std::unique_ptr<juce::InputStream> source, const Layout& layout)
        : file (std::move (source)), dataStart (layout.dataStart), dataBytes (layout.dataBytes)
    {
        juce::MemoryOutputStream out (header, false);
        const auto formatBytes = (juce::uint32) layout.format.getSize();
        const auto paddedFormat = formatBytes + (formatBytes & 1);
        // A 16-byte format gives 12 + 8 + 28 + 8 + 16 + 8 = 80 bytes.
        const auto headerBytes = (juce::int64) (riffHeaderBytes + chunkHeaderBytes + ds64Bytes
                                                + chunkHeaderBytes + paddedFormat + chunkHeaderBytes);
        out.write ("RF64", 4);
        out.writeInt ((int) unknownSize);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt ((int) ds64Bytes);
        // The RIFF size leaves out the first 8 bytes: an 80-byte header with 1000 data bytes gives
        // 1072.
        out.writeInt64 (headerBytes - chunkHeaderBytes + dataBytes); // RIFF size
        out.writeInt64 (dataBytes);
        out.writeInt64 (0); // sample count, unused
        out.writeInt (0);   // table length
        out.write ("fmt ", 4);
        out.writeInt ((int) formatBytes);
        out.write (layout.format.getData(), formatBytes);
        // The pad byte keeps the next chunk on an even offset and is not counted in the format
        // chunk's length.
        if (paddedFormat != formatBytes)
            out.writeByte (0);
        out.write ("data", 4);
        out.writeInt ((int) unknownSize);
        // Flushing trims the block to the bytes written; header.getSize() is the boundary between
        // header and data everywhere below.
        out.flush();
        jassert ((juce::int64) header.getSize() == headerBytes);
    }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + dataBytes; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    // Only moves the position, clamped to the stream; the source is not touched until read needs
    // it.
    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
        return true;
    }

    // One call may span both parts: with an 80-byte header, 100 bytes from position 70 are 10 of
    // header and 90 of samples.
    int read (void* destination, int maxBytes) override
    {
        auto* bytes = static_cast<char*> (destination);
        const auto headerBytes = (juce::int64) header.getSize();
        int done = 0;
        if (maxBytes > 0 && position < headerBytes)
        {
            done = (int) std::min ((juce::int64) maxBytes, headerBytes - position);
            std::memcpy (bytes, static_cast<const char*> (header.getData()) + position, (size_t) done);
            position += done;
        }

        const auto wanted = (int) std::min ((juce::int64) (maxBytes - done), getTotalLength() - position);
        if (wanted > 0)
        {
            const auto at = dataStart + (position - headerBytes);
            // Seeks only when the source is elsewhere, so sequential reads go straight on; a
            // failed seek counts as nothing read.
            const int got = file->getPosition() == at || file->setPosition (at) ? file->read (bytes + done, wanted) : 0;
            const int kept = std::max (0, got);
            done += kept;
            position += kept;
            // The file ended early (it shrank, or a read failed): so does the data.
            if (kept < wanted)
                dataBytes = position - headerBytes;
        }
        return done;
    }

private:
    std::unique_ptr<juce::InputStream> file;
    juce::MemoryBlock header;
    const juce::int64 dataStart;
    // Shrinks when a read falls short, which also lowers getTotalLength and lets isExhausted
    // become true.
    juce::int64 dataBytes;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (WellFormedWavStream)
};
} // namespace

// Takes ownership in every case: a refused file is destroyed here, an accepted one lives as long
// as the returned stream.
std::unique_ptr<juce::InputStream> wellFormedWavStream (std::unique_ptr<juce::InputStream> file)
{
    if (file == nullptr)
        return {};
    const auto layout = walkChunks (*file);
    if (! layout)
        return {};
    return std::make_unique<WellFormedWavStream> (std::move (file), *layout);
}
} // namespace Velmor
