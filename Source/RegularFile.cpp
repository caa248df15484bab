#include "RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velmor
{
namespace
{
/** An input stream over a regular file's descriptor. Its length is the file's
    when opened, until a read comes up short (the file shrank, or reading
    failed): the stream then ends there, so a reader waiting for its end does
    not read nothing for ever. */
class RegularFileStream final : public juce::InputStream
{
public:
    RegularFileStream (int descriptor, juce::int64 length) noexcept : fd (descriptor), totalLength (length) {}
    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        newPosition = juce::jlimit ((juce::int64) 0, totalLength, newPosition);
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* bytes = static_cast<char*> (destination);
        int done = 0;
        while (done < maxBytes)
        {
            const auto got = ::read (fd, bytes + done, (size_t) (maxBytes - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (int) got;
        }
        position += done;
        if (done < maxBytes)
            totalLength = std::max (position, (juce::int64) 0);
        return done;
    }

private:
    const int fd;
    juce::int64 totalLength;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileStream)
};
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat status {};
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};

    // Once it is known to be a regular file, reads go back to plain blocking
    // ones, which a regular file serves from its data without waiting.
    struct stat status {};
    const int flags = ::fcntl (fd, F_GETFL);
    if (::fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode) || flags < 0
        || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (fd);
        return {};
    }
    return std::make_unique<RegularFileStream> (fd, (juce::int64) status.st_size);
}
} // namespace Velmor
