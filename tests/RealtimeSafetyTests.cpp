// processBlock must never touch the heap. This file replaces the global
// allocation functions of the whole test program with counting versions; they
// count only on a thread that has armed them, so every other test is unaffected.

#include "CarrierTable.h"
#include "MessageLoop.h"
#include "PluginProcessor.h"
#include "SampleFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>
#include <new>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

// ThreadSanitizer brings its own allocator, which these replacements would
// bypass; the counting runs in the plain build only.
#if defined(__SANITIZE_THREAD__)
 #define ONDREL_COUNT_HEAP 0
#else
 #define ONDREL_COUNT_HEAP 1
#endif

namespace
{
thread_local bool heapCountingArmed = false;
thread_local long heapOperations = 0;
// Bytes this thread holds since it armed the counter (less what it frees of
// older memory), and the most it held at once.
thread_local long long heapBytesHeld = 0, heapBytesPeak = 0;

void noteHeapOperation() noexcept
{
    if (heapCountingArmed)
        ++heapOperations;
}

void noteHeapBytes (long long change) noexcept
{
    if (! heapCountingArmed)
        return;
    heapBytesHeld += change;
    heapBytesPeak = std::max (heapBytesPeak, heapBytesHeld);
}

#if ONDREL_COUNT_HEAP
void* allocateCounted (std::size_t size)
{
    noteHeapOperation();
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* allocateAlignedCounted (std::size_t size, std::align_val_t alignment)
{
    noteHeapOperation();
    void* memory = nullptr;
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    if (posix_memalign (&memory, align, size == 0 ? 1 : size) == 0)
        return memory;
    throw std::bad_alloc();
}

void releaseCounted (void* memory) noexcept
{
    if (memory != nullptr)
        noteHeapOperation();
    std::free (memory);
}
#endif // ONDREL_COUNT_HEAP

/** Counts the heap operations of this thread while it lives. */
class HeapOperationCounter
{
public:
    HeapOperationCounter()
    {
        heapOperations = 0;
        heapBytesHeld = heapBytesPeak = 0;
        heapCountingArmed = true;
    }
    ~HeapOperationCounter() { heapCountingArmed = false; }

    long count() const noexcept { return heapOperations; }
    /** The most heap memory the thread held at once, in bytes (glibc only). */
    long long peakBytes() const noexcept { return heapBytesPeak; }
};
} // namespace

#if ONDREL_COUNT_HEAP
// JUCE's own containers (HeapBlock, Array, AudioBuffer) use the C allocator
// directly, so on glibc the C allocation functions are counted as well.
#if defined(__GLIBC__)
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);
void* __libc_memalign (std::size_t, std::size_t);

void* noteAllocated (void* memory) noexcept
{
    noteHeapBytes ((long long) malloc_usable_size (memory));
    return memory;
}

void* malloc (std::size_t size) noexcept
{
    noteHeapOperation();
    return noteAllocated (__libc_malloc (size));
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteHeapOperation();
    return noteAllocated (__libc_calloc (count, size));
}

void* realloc (void* memory, std::size_t size) noexcept
{
    noteHeapOperation();
    const auto before = (long long) malloc_usable_size (memory);
    auto* moved = __libc_realloc (memory, size);
    if (moved != nullptr || size == 0)
        noteHeapBytes (-before);
    return noteAllocated (moved);
}

void free (void* memory) noexcept
{
    if (memory != nullptr)
        noteHeapOperation();
    noteHeapBytes (-(long long) malloc_usable_size (memory));
    __libc_free (memory);
}

int posix_memalign (void** memory, std::size_t alignment, std::size_t size) noexcept
{
    noteHeapOperation();
    *memory = noteAllocated (__libc_memalign (alignment, size));
    return *memory != nullptr ? 0 : ENOMEM;
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteHeapOperation();
    return noteAllocated (__libc_memalign (alignment, size));
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteHeapOperation();
    return noteAllocated (__libc_memalign (alignment, size));
}
}
#endif

void* operator new (std::size_t size) { return allocateCounted (size); }
void* operator new[] (std::size_t size) { return allocateCounted (size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedCounted (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedCounted (size, alignment); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateCounted (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateCounted (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedCounted (size, alignment); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedCounted (size, alignment); } catch (...) { return nullptr; }
}

void operator delete (void* memory) noexcept { releaseCounted (memory); }
void operator delete[] (void* memory) noexcept { releaseCounted (memory); }
void operator delete (void* memory, std::size_t) noexcept { releaseCounted (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { releaseCounted (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { releaseCounted (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { releaseCounted (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { releaseCounted (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { releaseCounted (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { releaseCounted (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { releaseCounted (memory); }
void operator delete (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { releaseCounted (memory); }
void operator delete[] (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { releaseCounted (memory); }
#endif // ONDREL_COUNT_HEAP

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

class AudioThreadRig
{
public:
    AudioThreadRig() : buffer (2, 4 * blockSize) { processor.prepareToPlay (sampleRate, blockSize); }

    void set (const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** Runs blocks with the counter armed and returns the heap operations they made. */
    long countHeapOperations (int blocks, int length = blockSize)
    {
        // The buffer is filled outside the armed span: only processBlock is measured.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, length);
        long total = 0;
        for (int b = 0; b < blocks; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < length; ++i)
                    block.setSample (channel, i, 0.3f * random.nextFloat() - 0.15f);

            const HeapOperationCounter counter;
            processor.processBlock (block, midi);
            total += counter.count();
        }
        return total;
    }

    VelmorAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 1 };
};

/** Runs measured blocks, with a host transport moving on, until done() or the
    time limit; adds their heap operations to total. */
bool runMeasuredUntil (AudioThreadRig& rig, SampleFixtures::ScriptedPlayHead& playHead, long& total,
                       const std::function<bool()>& done)
{
    return SampleFixtures::keepRunningUntil (done, [&]
    {
        total += rig.countHeapOperations (1);
        playHead.advance (blockSize, sampleRate);
    });
}
} // namespace

TEST (RealtimeSafety, TheCountingAllocatorSeesHeapUse)
{
    if (! ONDREL_COUNT_HEAP)
        GTEST_SKIP() << "heap counting is off under ThreadSanitizer";
    const HeapOperationCounter counter;
    auto vector = std::make_unique<std::vector<float>> (16);
    juce::HeapBlock<float> block (16);
    EXPECT_GE (counter.count(), 3);
}

TEST (RealtimeSafety, ProcessBlockNeverTouchesTheHeap)
{
    if (! ONDREL_COUNT_HEAP)
        GTEST_SKIP() << "heap counting is off under ThreadSanitizer";
    AudioThreadRig rig;

    // Every carrier, entered by a carrier change with its fade. The message
    // thread takes each change up before the next, as in a host, so every
    // change posts afresh.
    for (int carrier = 0; carrier < Velmor::numCarriers; ++carrier)
    {
        rig.set ("carrierType", (float) carrier);
        EXPECT_EQ (rig.countHeapOperations (3), 0) << "carrier " << carrier;
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return ! rig.processor.carrierChangePosted.load(); }));
    }

    struct Change
    {
        const char* id;
        float value;
    };
    // Each step switches one stage on, off or to a new setting.
    for (const auto& change : { Change { "carrierType", 0.0f }, Change { "pitch", 7.0f }, Change { "width", 0.0f },
                                Change { "brightness", 0.0f }, Change { "brightness", 100.0f },
                                Change { "devCarrierHP", 20.0f }, Change { "devCarrierLP", 2000.0f },
                                Change { "devLow", 0.0f }, Change { "devMid", 6.0f }, Change { "devCompRatio", 1.0f },
                                Change { "devCarrierMix", 50.0f }, Change { "devBandCount", 0.0f },
                                Change { "rangeLow", 400.0f }, Change { "freeze", 1.0f }, Change { "staticMode", 1.0f },
                                Change { "staticMode", 0.0f }, Change { "wetOnly", 1.0f }, Change { "inputGain", 12.0f },
                                Change { "outputGain", -12.0f }, Change { "devOutputTrim", 3.0f },
                                Change { "texture", 0.0f }, Change { "texture", 100.0f }, Change { "bypass", 1.0f },
                                Change { "bypass", 0.0f }, Change { "carrierType", 2.0f }, Change { "pitch", 0.0f } })
    {
        rig.set (change.id, change.value);
        EXPECT_EQ (rig.countHeapOperations (4), 0) << change.id << " = " << change.value;
    }

    // A host block longer than the prepared size runs in slices, still without the heap.
    EXPECT_EQ (rig.countHeapOperations (2, 4 * blockSize), 0);
}

TEST (RealtimeSafety, SampleCarriersAndLoopAdoptionNeverTouchTheHeap)
{
    if (! ONDREL_COUNT_HEAP)
        GTEST_SKIP() << "heap counting is off under ThreadSanitizer";
    SampleFixtures::TemporaryFolder folder;
    SampleFixtures::writeWav (folder.file (Velmor::sampleFileNames[0]), 1, sampleRate, 16, (int) sampleRate,
                              SampleFixtures::sine (220.0f, sampleRate));
    SampleFixtures::writeWav (folder.file (Velmor::sampleFileNames[3]), 2, 44100.0, 24, 4410,
                              SampleFixtures::sine (700.0f, 44100.0));

    SampleFixtures::ScriptedPlayHead playHead;
    AudioThreadRig rig;
    SampleFixtures::useSamplesFolder (rig.processor, folder.folder);
    rig.processor.setPlayHead (&playHead);
    auto& core = rig.processor.core;

    // A change to a tempo-tagged sample that is not loaded yet: the blocks post
    // the preload, attach the sample once the worker has published it, ask for a
    // loop and adopt it, all measured.
    long total = 0;
    rig.set ("carrierType", 4.0f);
    EXPECT_TRUE (runMeasuredUntil (rig, playHead, total, [&] { return core.adoptedRender != nullptr; }));
    total += rig.countHeapOperations (20);
    EXPECT_EQ (total, 0) << "loading and adopting a loop";

    // A new tempo drops the loop and adopts the next one.
    total = 0;
    playHead.bpm = 121.0;
    EXPECT_TRUE (runMeasuredUntil (rig, playHead, total, [&]
                                   { return core.adoptedRender != nullptr && core.adoptedRender->bpm == 121.0f; }));
    EXPECT_EQ (total, 0) << "a tempo change";

    // Static mode on a loaded sample, then a sample without a tempo, loaded while playing.
    rig.set ("staticMode", 1.0f);
    EXPECT_EQ (rig.countHeapOperations (4), 0) << "static mode";
    rig.set ("staticMode", 0.0f);
    total = 0;
    rig.set ("carrierType", 27.0f);
    EXPECT_TRUE (runMeasuredUntil (rig, playHead, total, [&] { return core.samplePlayers[3][0].source != nullptr; }));
    total += rig.countHeapOperations (4);
    EXPECT_EQ (total, 0) << "a sample without a tempo";

    rig.processor.setPlayHead (nullptr);
}

#if ONDREL_COUNT_HEAP && defined(__GLIBC__)
TEST (SampleSourceMemory, LoadingAFileTakesNoMoreThanTheCapCounts)
{
    // A million frames, mono and stereo: at most the three floats a frame the
    // cap counts, and a little for the reader.
    constexpr int frames = 1000000;
    constexpr long long readerAllowance = 1 << 20;
    SampleFixtures::TemporaryFolder folder;
    for (const int channels : { 1, 2 })
    {
        const auto file = folder.file ("long.wav");
        SampleFixtures::writeWav (file, channels, 48000.0, 16, frames, SampleFixtures::sine (220.0f, 48000.0));
        long long peak = 0;
        {
            HeapOperationCounter counter;
            const auto source = Velmor::loadSampleSource (file, 0.0f);
            peak = counter.peakBytes();
            ASSERT_NE (source, nullptr);
        }
        EXPECT_GT (peak, frames * Velmor::sourceBytesPerFrame) << channels << " channels: the counter sees the buffers";
        EXPECT_LE (peak, frames * Velmor::sourceBytesPerFrame + readerAllowance) << channels << " channels";
    }
}
#endif
