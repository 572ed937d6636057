#pragma once

#include "support/ChildProgram.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

namespace warble::test
{
    /** Waits until the condition holds, checking it every 50 ms; false at the deadline. */
    template <typename Condition>
    bool waitUntil (Condition condition, int timeoutMs = 30000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (50);
        }

        return true;
    }

    /** A JACK server of a test's own, with the dummy driver (no sound card needed) at 48 kHz in
        periods of 256 samples, under a name no other test uses. Programs started with
        getSettings() find it as their default server. Like a musician's, it runs its clients'
        periods with real-time priority where the system allows it, above the kernel's interrupt
        threads (at 50), so that other work on the machine does not make them late: at JACK's
        default priority of 10, a virtual machine's interrupts alone made a period late every few
        seconds. */
    class JackTestServer
    {
    public:
        static constexpr double sampleRate = 48000.0;

        // A sanitizer's build stalls now and then for milliseconds (its audio callback at worst
        // 2.4 ms where the release build's takes 0.3), long enough for some period of 256 samples
        // (5.3 ms) to come too late: JACK counts an xrun and the period is lost. There, the
        // periods are four times as long.
       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        static constexpr int periodSize = 1024;
       #else
        static constexpr int periodSize = 256;
       #endif

        explicit JackTestServer (const juce::String& purpose)
            : name ("warble-" + purpose + "-" + juce::String (getpid()) + "-" + juce::String (++serversStarted))
        {
            settings.environment["JACK_DEFAULT_SERVER"] = name;
            settings.mergeStandardError = true;
            start();
        }

        ~JackTestServer()  { stop(); }

        /** Starts the server (again, after stop()) and waits until its playback ports exist. */
        bool start()
        {
            server = std::make_unique<ChildProgram> (juce::StringArray { "jackd", "--realtime", "--realtime-priority", "70", "--name", name, "-d", "dummy",
                                                                         "-r", juce::String ((int) sampleRate), "-p", juce::String (periodSize) },
                                                     settings);
            return running = waitUntil ([this] { return listPorts (false).contains ("system:playback_1"); });
        }

        /** Ends the server, as a user stopping it would, and waits until it has gone. */
        void stop()
        {
            if (server == nullptr)
                return;

            server->terminate();
            server->waitForExitOrKill (30000);
            server = nullptr;
            running = false;
        }

        /** The server killed at once, as when it crashes. */
        void kill()
        {
            if (server == nullptr)
                return;

            server->kill();
            server->waitForExitOrKill (30000);
            server = nullptr;
            running = false;
        }

        bool isRunning() const noexcept                      { return running; }
        const juce::String& getName() const noexcept         { return name; }
        juce::String getOutput() const                       { return server != nullptr ? server->getOutput() : juce::String(); }

        /** Settings for a program that is to use this server; add to them as needed. */
        const ChildProgram::Settings& getSettings() const noexcept  { return settings; }

        /** What jack_lsp lists: the ports, or with connections each port followed by those it is
            connected to, indented by three spaces. */
        juce::String listPorts (bool connections) const
        {
            ChildProgram lister (connections ? juce::StringArray { "jack_lsp", "-c" } : juce::StringArray { "jack_lsp" }, settings);
            return lister.waitForExitOrKill (30000) == 0 ? lister.getStandardOutput() : juce::String();
        }

        /** True once both of the application's outputs feed the playback ports. */
        bool warbleOutputsConnected() const
        {
            const auto connections = listPorts (true);
            return connections.contains ("Warble:out_1\n   system:playback_1")
                && connections.contains ("Warble:out_2\n   system:playback_2");
        }

    private:
        static inline int serversStarted = 0;

        juce::String name;
        ChildProgram::Settings settings;
        std::unique_ptr<ChildProgram> server;
        bool running = false;
    };

    /** Makes the test's own JACK server the one this process finds, for as long as it lives. */
    class ScopedJackServer
    {
    public:
        explicit ScopedJackServer (const JackTestServer& server)
        {
            if (const auto* current = std::getenv ("JACK_DEFAULT_SERVER"))
                previous = current;

            setenv ("JACK_DEFAULT_SERVER", server.getName().toRawUTF8(), 1);
        }

        ~ScopedJackServer()
        {
            if (previous.has_value())
                setenv ("JACK_DEFAULT_SERVER", previous->c_str(), 1);
            else
                unsetenv ("JACK_DEFAULT_SERVER");
        }

    private:
        std::optional<std::string> previous;
    };
}
