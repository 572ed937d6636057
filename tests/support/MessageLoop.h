#pragma once

#include <juce_events/juce_events.h>

// JUCE's own step of its message loop, which an application's event loop runs.
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace warble::test
{
    /** Runs the message loop, as an application does, for so long. */
    inline void runMessageLoop (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /** Runs the message loop until the condition holds or the deadline passes. */
    template <typename Condition>
    bool runMessageLoopUntil (Condition&& condition, int deadlineMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + deadlineMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            runMessageLoop (10);
        }

        return true;
    }
}
