/*
 * Serves a host's main loop from the calling thread. watch and startTimer record descriptors and
 * timers in maps, and runOnce polls every watched descriptor until the earliest timer is due, then
 * calls back ready descriptors and due timers. Gathering due timers and copying callbacks first
 * lets any callback stop watching or timing anything.
 */
#include "HostMainLoop.h"

#include <algorithm>
#include <vector>

#include <poll.h>

namespace warble::test
{
    void HostMainLoop::watch (int fd, short events, ReadyCallback onReady)
    {
        watched[fd] = { events, std::move (onReady) };
    }

    bool HostMainLoop::stopWatching (int fd)
    {
        return watched.erase (fd) > 0;
    }

    void HostMainLoop::startTimer (TimerKey key, std::chrono::milliseconds period, std::function<void()> onDue)
    {
        // A zero period would leave a timer due again at once after each firing, so runOnce would
        // never wait.
        period = std::max (period, std::chrono::milliseconds (1));
        timers[key] = { period, std::chrono::steady_clock::now() + period, std::move (onDue) };
    }

    bool HostMainLoop::stopTimer (TimerKey key)
    {
        return timers.erase (key) > 0;
    }

    void HostMainLoop::runOnce (std::chrono::milliseconds longestWait)
    {
        using Clock = std::chrono::steady_clock;
        auto wakeUp = Clock::now() + longestWait;

        for (const auto& [key, timer] : timers)
            wakeUp = std::min (wakeUp, timer.due);

        std::vector<pollfd> polled;

        for (const auto& [fd, entry] : watched)
            polled.push_back ({ fd, entry.events, 0 });

        // An overdue timer gives a negative wait; clamping it to 0 stops poll from taking -1 as
        // waiting forever.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (wakeUp - Clock::now());
        poll (polled.data(), polled.size(), (int) std::max<std::chrono::milliseconds::rep> (wait.count(), 0));

        for (const auto& ready : polled)
        {
            // Copied: the callback may stop watching its own descriptor.
            if (const auto it = watched.find (ready.fd); ready.revents != 0 && it != watched.end())
                if (const auto onReady = it->second.onReady)
                    onReady (ready.revents);
        }

        std::vector<TimerKey> due;

        for (auto& [key, timer] : timers)
        {
            if (timer.due <= Clock::now())
            {
                due.push_back (key);
                // Rescheduled from now, not from the old due time, so a late turn never fires a
                // timer several times over.
                timer.due = Clock::now() + timer.period;
            }
        }

        // Looked up again because an earlier callback may have stopped this timer.
        for (const auto key : due)
            if (const auto it = timers.find (key); it != timers.end())
                if (const auto onDue = it->second.onDue)
                    onDue();
    }
}
