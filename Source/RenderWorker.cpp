#include "PluginProcessor.h"

#include "LoopRenderer.h"

#include <new>
#include <optional>

namespace
{
/** A rendered loop waiting for the audio thread to acknowledge the previous
    publication, tagged with the request it answers. */
struct PendingLoop
{
    Velmor::RenderedLoop loop;
    int request = 0;
    int sampleSlot = -1;
    float bpm = 0.0f;
};

/** Writes the loop into the render slot that latestRender does not name and
    publishes it. Only called while renderAckCount equals renderPublishCount, so
    the audio thread holds no reference to that slot. Without memory for the
    slot's buffer nothing is published. */
void publish (TextureCore& core, PendingLoop& pending)
{
    auto& slot = core.renderSlots[(size_t) (core.renderPublishIndex & 1)];
    const int length = pending.loop.buffer.getNumSamples();
    try
    {
        slot.buffer.setSize (2, length, false, false, true);
    }
    catch (const std::bad_alloc&)
    {
        // A failed resize leaves the buffer pointing at memory it has freed; an
        // empty one is safe to resize next time. Nothing is published, and as
        // with a render without memory the sample keeps playing resampled.
        slot.buffer = juce::AudioBuffer<float>();
        return;
    }
    for (int channel = 0; channel < 2; ++channel)
        slot.buffer.copyFrom (channel, 0, pending.loop.buffer, channel, 0, length);
    slot.loopBeats = pending.loop.loopBeats;
    slot.bpm = pending.bpm;
    slot.sampleSlot = pending.sampleSlot;
    slot.positions[0] = slot.positions[1] = 0.0;
    slot.lastPpqValid = false;

    core.latestRender.store (&slot, std::memory_order_release);
    core.renderPublishIndex ^= 1;
    core.renderPublishCount.fetch_add (1, std::memory_order_release);
}
} // namespace

VelmorAudioProcessor::RenderWorker::RenderWorker (TextureCore& coreToServe)
    : juce::Thread ("Velmor Render"),
      core (&coreToServe)
{
}

void VelmorAudioProcessor::RenderWorker::run()
{
    // Requests wake the worker through notify(); the timed wait bounds how late
    // a missed wake-up or a stop request is seen.
    constexpr int idleWaitMs = 200;

    // Restarted from scratch with every start of the thread, so after a prepare
    // (which withdrew every published loop) the current request is served again.
    int lastPreloadCount = 0;
    int lastRenderCount = -1;
    std::optional<PendingLoop> pending;
    const std::function<bool()> shouldStop = [this] { return threadShouldExit(); };

    while (! threadShouldExit())
    {
        if (const int preloads = preloadRequestCount.load (std::memory_order_acquire); preloads != lastPreloadCount)
        {
            lastPreloadCount = preloads;
            core->ensureSampleLoaded (preloadSlotRequest.load (std::memory_order_relaxed));
        }

        if (const int renders = renderRequestCount.load (std::memory_order_acquire); renders != lastRenderCount)
        {
            lastRenderCount = renders;
            pending.reset();
            const int slot = renderSlotRequest.load (std::memory_order_relaxed);
            const float bpm = renderBpmRequest.load (std::memory_order_relaxed);

            if (slot < 0)
            {
                core->latestRender.store (nullptr, std::memory_order_release);
                core->renderPublishCount.fetch_add (1, std::memory_order_release);
            }
            else
            {
                core->ensureSampleLoaded (slot);
                // The copy keeps the sample alive for the whole render, without the lock.
                if (const auto source = core->loadedSample (slot))
                {
                    try
                    {
                        if (auto loop = Velmor::renderTempoLoop (*source, bpm, core->sampleRate, shouldStop))
                            pending = PendingLoop { std::move (*loop), renders, slot, bpm };
                    }
                    catch (const std::bad_alloc&)
                    {
                        // No memory for this loop: the sample keeps playing resampled.
                    }
                }
            }
        }

        if (pending)
        {
            if (renderRequestCount.load (std::memory_order_acquire) != pending->request)
            {
                pending.reset(); // a newer request supersedes it
            }
            else if (core->renderAckCount.load (std::memory_order_acquire)
                     == core->renderPublishCount.load (std::memory_order_relaxed))
            {
                publish (*core, *pending);
                pending.reset();
            }
        }

        if (threadShouldExit())
            return;
        wait (idleWaitMs);
    }
}
