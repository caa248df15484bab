#pragma once

/** Counts heap calls (malloc, calloc, realloc, free and the aligned forms, which
    every operator new and delete reaches) made on the calling thread while armed.
    The program's own definitions replace the C library's, so calls from the
    loaded plug-in module are counted too. */
namespace HeapCallCounter
{
void arm() noexcept;
/** Disarms and returns the calls counted since arm(). */
long disarm() noexcept;
} // namespace HeapCallCounter
