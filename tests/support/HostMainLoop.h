#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace warble::test
{
    /** A host's main loop, as plug-ins' editors on Linux rely on: the file descriptors a plug-in
        asked the host to watch and the timers it asked the host to call, served from the calling
        thread one turn at a time. Each format's host registers its plug-in's descriptors and timers
        here and calls the plug-in back as its format says. */
    class HostMainLoop
    {
    public:
        /** Called with poll's revents for the descriptor. */
        using ReadyCallback = std::function<void (short revents)>;

        /** Watches a descriptor for poll's events, in place of any watch on it before. */
        void watch (int fd, short events, ReadyCallback onReady);
        bool stopWatching (int fd);
        bool isWatching (int fd) const  { return watched.count (fd) > 0; }

        /** A timer, named by whatever the plug-in names it by (an ID, an object's address). */
        using TimerKey = std::uintptr_t;
        void startTimer (TimerKey key, std::chrono::milliseconds period, std::function<void()> onDue);
        bool stopTimer (TimerKey key);

        /** Waits at most this long for a descriptor to be ready or the next timer to be due, and
            calls back each that is; a callback may stop watching or timing anything. */
        void runOnce (std::chrono::milliseconds longestWait);

    private:
        struct Watched
        {
            short events;
            ReadyCallback onReady;
        };

        struct Timer
        {
            std::chrono::milliseconds period;
            std::chrono::steady_clock::time_point due;
            std::function<void()> onDue;
        };

        std::map<int, Watched> watched;
        std::map<TimerKey, Timer> timers;
    };

    /** Turns a host's main loop (a test host's runMainLoopOnce()) until the condition holds; false
        at a deadline far beyond what a slow machine needs. */
    template <typename Host, typename Condition>
    bool runMainLoopUntil (Host& host, Condition&& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            host.runMainLoopOnce();
        }

        return true;
    }

    /** Turns a host's main loop for a while, as it runs on between what the user does. */
    template <typename Host>
    void runMainLoopFor (Host& host, std::chrono::milliseconds duration)
    {
        for (const auto end = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < end;)
            host.runMainLoopOnce();
    }
}
