#pragma once

// The message thread's work, run by hand on the test's own thread: modal loops
// are off in this build, so JUCE's dispatch loop is not there to call.

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own message pump for one queued message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace MessageLoop
{
/** Runs every message already queued (async notifications, attachment updates). */
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message loop for at least the given time, so that timers get their turns. */
inline void runFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        pumpMessages();
        juce::Thread::sleep (1);
    }
    pumpMessages();
}

/** Runs the message loop until done() holds or the time limit passes; returns done(). */
template <typename Condition>
bool runUntil (Condition done, int timeLimitMilliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeLimitMilliseconds;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
    {
        pumpMessages();
        juce::Thread::sleep (1);
    }
    return done();
}
} // namespace MessageLoop
