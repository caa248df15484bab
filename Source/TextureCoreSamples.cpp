// The texture core's sample carriers: loading on the render worker, the
// hand-over to the audio thread, the per-block lock of the players to the host,
// and the adoption of rendered tempo-synced loops.

#include "TextureCore.h"

#include "RegularFile.h"

#include <cmath>
#include <new>

namespace
{
constexpr double loopFadeSeconds = 0.012;
constexpr float loopTempoTolerance = 0.1f;
constexpr float halfPi = 1.5707964f;

bool isSampleSlot (int slot) noexcept { return slot >= 0 && slot < Velmor::numSampleSlots; }
} // namespace

void TextureCore::prepareSampleCarriers()
{
    for (auto& players : samplePlayers)
    {
        for (auto& player : players)
        {
            player.outputRate = sampleRate;
            player.refreshPlaybackRate();
        }
    }

    // The worker is stopped while the core is prepared, so the hand-over starts
    // afresh without synchronisation; any earlier loop was rendered for the old rate.
    latestRender.store (nullptr, std::memory_order_relaxed);
    renderPublishCount.store (0, std::memory_order_relaxed);
    renderAckCount.store (0, std::memory_order_relaxed);
    renderPublishIndex = 0;
    for (auto& slot : renderSlots)
    {
        slot.buffer.setSize (2, 0);
        slot.positions[0] = slot.positions[1] = 0.0;
        slot.lastPpqValid = false;
    }

    dropAdoptedLoop();
    renderFade = 1.0f;
    renderFadeStep = 1.0f / (float) std::max (loopFadeSeconds * sampleRate, 1.0);
}

void TextureCore::ensureSampleLoaded (int slot)
{
    if (! isSampleSlot (slot))
        return;

    const juce::ScopedLock lock (coreLock);
    if (sampleSlots[(size_t) slot] != nullptr || samplesFolder == juce::File())
        return;

    const auto file = samplesFolder.getChildFile (Velmor::sampleFileNames[(size_t) slot]);
    // A pipe, device or socket under a sample's name counts as missing: opening
    // one could block this thread, and with it every later prepare, for ever.
    if (! Velmor::isRegularFile (file))
        return;

    std::shared_ptr<Velmor::SampleSource> source;
    try
    {
        source = Velmor::loadSampleSource (file, Velmor::tempoFromFileName (file.getFileName()));
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory for this file: the slot stays empty, the host lives on.
    }
    if (source == nullptr)
        return;

    sampleSlots[(size_t) slot] = source;
    publishedSources[(size_t) slot].store (source.get(), std::memory_order_release);
}

std::shared_ptr<const Velmor::SampleSource> TextureCore::loadedSample (int slot)
{
    if (! isSampleSlot (slot))
        return {};
    const juce::ScopedLock lock (coreLock);
    return sampleSlots[(size_t) slot];
}

void TextureCore::attachLoadedSamples() noexcept
{
    for (size_t slot = 0; slot < samplePlayers.size(); ++slot)
    {
        auto& players = samplePlayers[slot];
        if (players[0].source != nullptr)
            continue;

        // An empty file's record is looked at again every block and never attached.
        const auto* source = publishedSources[slot].load (std::memory_order_acquire);
        if (source != nullptr && source->getLength() > 0)
            for (int channel = 0; channel < numChannels; ++channel)
                players[(size_t) channel].setSource (source, channel);
    }
}

void TextureCore::lockSamplePlayers() noexcept
{
    const bool locking = hostIsPlaying && hostPpqValid && hostBpm > 0.0f;

    for (auto& players : samplePlayers)
    {
        for (auto& player : players)
        {
            player.hostBpm = hostBpm;
            if (player.source == nullptr)
                continue;
            player.refreshPlaybackRate();
            if (locking)
                player.lockToHost (hostPpqPosition);
        }
    }
}

void TextureCore::dropAdoptedLoop() noexcept
{
    adoptedRender = nullptr;
    renderLoopActive = false;
    adoptedRenderSlot = -1;
}

void TextureCore::adoptRenderedLoop (int carrier) noexcept
{
    const auto published = renderPublishCount.load (std::memory_order_acquire);
    auto* latest = latestRender.load (std::memory_order_acquire);
    const int slot = Velmor::sampleSlotOf (carrier);

    bool adopt = false;
    if (tempoSyncEnabled && isSampleSlot (slot))
    {
        const auto& player = samplePlayers[(size_t) slot][0];
        const bool eligible = hostPpqValid && hostBpm > 0.0f && player.source != nullptr
                              && player.source->bpm > 0.0f && player.source->getLength() > 0
                              && player.loopBeats > 0.0;
        const bool holding = adoptedRenderSlot == slot && adoptedRender != nullptr;
        adopt = eligible && (hostIsPlaying || holding) && latest != nullptr && latest->sampleSlot == slot
                && std::abs (latest->bpm - hostBpm) <= loopTempoTolerance;
    }

    if (adopt)
    {
        // A new adoption fades in from the player.
        if (latest != adoptedRender || slot != adoptedRenderSlot)
            renderFade = 0.0f;

        adoptedRender = latest;
        adoptedRenderSlot = slot;
        renderLoopActive = true;

        if (hostIsPlaying && latest->loopBeats > 0.0 && latest->buffer.getNumSamples() > 0)
            latest->lockToHost (hostPpqPosition);
        else
            latest->lastPpqValid = false; // stopped: the loop runs on, and relocks on restart
    }
    else
    {
        dropAdoptedLoop();
    }

    // From here on this thread holds latestRender's loop or none, which is what
    // lets the worker write the other one.
    renderAckCount.store (published, std::memory_order_release);
}

float TextureCore::nextSampleCarrierSample (int channel, int slot) noexcept
{
    auto& player = samplePlayers[(size_t) slot][(size_t) channel];

    if (! renderLoopActive || adoptedRender == nullptr || slot != adoptedRenderSlot)
        return player.nextSample();

    const float loop = adoptedRender->nextSample (channel);

    // The core runs channel by channel, so channel 1 follows the fade channel 0 left.
    if (channel == 0 && renderFade < 1.0f)
        renderFade = std::min (1.0f, renderFade + renderFadeStep);
    if (renderFade >= 1.0f)
        return loop;

    const float theta = juce::jlimit (0.0f, 1.0f, renderFade) * halfPi;
    return std::sin (theta) * loop + std::cos (theta) * player.nextSample();
}
