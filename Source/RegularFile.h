#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Velmor
{
/** Whether the path names a regular file (after following symbolic links).
    Named pipes, devices and sockets are not: opening or reading one could
    block for ever. */
bool isRegularFile (const juce::File& file);

/** Opens a regular file for reading without ever blocking in the open: the
    file is opened non-blocking and checked once open, so a pipe or device
    swapped in after an earlier check is refused too. Null when the file is
    missing, unreadable or not a regular file. The stream's length is the
    file's when opened, and becomes where a read came up short if the file
    shrinks or a read fails, so the stream is then exhausted. */
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);
} // namespace Velmor
