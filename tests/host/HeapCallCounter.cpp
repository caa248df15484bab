// Replaces the C library's allocation functions for this program (and so for
// every module it loads) with ones that count calls on an armed thread and then
// hand over to glibc's own implementation.
#include "HeapCallCounter.h"

#include <cstddef>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
}

namespace
{
// Static TLS of the program itself: reading it never allocates.
thread_local bool armed = false;
thread_local long calls = 0;

// Not inlined, so that a debugger can break on it to see where a counted call comes from.
[[gnu::noinline]] void countedCall() noexcept
{
    ++calls;
    asm volatile ("");
}

inline void count() noexcept
{
    if (armed)
        countedCall();
}
} // namespace

void HeapCallCounter::arm() noexcept
{
    calls = 0;
    armed = true;
}

long HeapCallCounter::disarm() noexcept
{
    armed = false;
    return calls;
}

extern "C"
{
void* malloc (size_t size)
{
    count();
    return __libc_malloc (size);
}

void* calloc (size_t count_, size_t size)
{
    count();
    return __libc_calloc (count_, size);
}

void* realloc (void* pointer, size_t size)
{
    count();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    if (pointer != nullptr)
        count();
    __libc_free (pointer);
}

void* memalign (size_t alignment, size_t size)
{
    count();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    count();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    count();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
}
}
