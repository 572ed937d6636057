#pragma once

#include "support/ChildProgram.h"
#include "support/JackTestServer.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace warble::test
{
    /** A PipeWire server of a test's own, as a desktop runs it (PipeWire, its session manager
        WirePlumber and a session bus), with a null sink as its only output, so that no sound card
        is needed: ALSA's default device reaches it through PipeWire's ALSA plug-in. Its runtime,
        configuration and state live in a folder of its own; programs started with getSettings()
        find it. */
    class PipeWireTestServer
    {
    public:
        static constexpr const char* sinkName = "warble-test-sink";

        explicit PipeWireTestServer (const juce::String& purpose)
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("warble-pipewire-" + purpose + "-" + juce::String (getpid()), {}, false))
        {
            // PipeWire wants its runtime folder private, as a desktop session's is.
            const auto runtime = folder.getChildFile ("runtime");
            runtime.createDirectory();
            chmod (runtime.getFullPathName().toRawUTF8(), 0700);

            const auto sinkConfiguration = folder.getChildFile ("config/pipewire/pipewire.conf.d/warble-test-sink.conf");
            sinkConfiguration.create();
            sinkConfiguration.replaceWithText (juce::String ("context.objects = [\n"
                                                "    { factory = adapter\n"
                                                "      args = { factory.name = support.null-audio-sink\n"
                                                "               node.name = \"") + sinkName + "\"\n"
                                  "               media.class = \"Audio/Sink\"\n"
                                  "               audio.position = [ FL FR ]\n"
                                  "               object.linger = true } }\n"
                                  "]\n");

            settings.environment["XDG_RUNTIME_DIR"] = runtime.getFullPathName();
            settings.environment["XDG_CONFIG_HOME"] = folder.getChildFile ("config").getFullPathName();
            settings.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + folder.getChildFile ("bus").getFullPathName();
            settings.mergeStandardError = true;

            auto serverSettings = settings;
            serverSettings.environment["HOME"] = folder.getFullPathName();
            bus = std::make_unique<ChildProgram> (juce::StringArray { "dbus-daemon", "--session", "--nofork",
                                                                      "--address=" + settings.environment["DBUS_SESSION_BUS_ADDRESS"] },
                                                  serverSettings);
            waitUntil ([this] { return folder.getChildFile ("bus").exists(); });
            start();
        }

        ~PipeWireTestServer()
        {
            kill();

            if (bus != nullptr)
            {
                bus->terminate();
                bus->waitForExitOrKill (30000);
            }

            // (JUCE's recursive delete leaves sockets, and so their folder, behind.)
            std::error_code ignored;
            std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
        }

        /** Starts PipeWire and WirePlumber (again, after kill()) and waits until the null sink is
            the default output. */
        bool start()
        {
            auto serverSettings = settings;
            serverSettings.environment["HOME"] = folder.getFullPathName();
            pipewire = std::make_unique<ChildProgram> (juce::StringArray { "pipewire" }, serverSettings);
            sessionManager = std::make_unique<ChildProgram> (juce::StringArray { "wireplumber" }, serverSettings);

            return running = waitUntil ([this]
            {
                return run ({ "wpctl", "inspect", "@DEFAULT_AUDIO_SINK@" }).contains (juce::String ("node.name = \"") + sinkName + "\"");
            });
        }

        /** PipeWire and its session manager killed at once, as when they crash. */
        void kill()
        {
            for (auto* program : { pipewire.get(), sessionManager.get() })
            {
                if (program != nullptr)
                {
                    program->kill();
                    program->waitForExitOrKill (30000);
                }
            }

            pipewire = nullptr;
            sessionManager = nullptr;
            running = false;
        }

        bool isRunning() const noexcept  { return running; }

        juce::String getOutput() const
        {
            return (pipewire != nullptr ? pipewire->getOutput() : juce::String())
                 + (sessionManager != nullptr ? sessionManager->getOutput() : juce::String());
        }

        /** Settings for a program that is to use this server; add to them as needed. */
        const ChildProgram::Settings& getSettings() const noexcept  { return settings; }

        /** A command's standard output, run against this server; empty if it failed. */
        juce::String run (const juce::StringArray& command) const
        {
            ChildProgram program (command, settings);
            return program.waitForExitOrKill (30000) == 0 ? program.getStandardOutput() : juce::String();
        }

        /** True once an ALSA program's output (PipeWire's ALSA plug-in names it "ALSA Playback")
            feeds both channels of the null sink. */
        bool alsaPlaybackConnected() const
        {
            const auto links = run ({ "pw-link", "--links" });
            return links.contains (juce::String (sinkName) + ":playback_FL\n  |<- ALSA Playback:output_FL")
                && links.contains (juce::String (sinkName) + ":playback_FR\n  |<- ALSA Playback:output_FR");
        }

        /** Records what the null sink plays, as 32-bit float stereo at 48 kHz, until the program is
            terminated. */
        std::unique_ptr<ChildProgram> record (const juce::File& wav) const
        {
            return std::make_unique<ChildProgram> (juce::StringArray { "pw-record", "--target", sinkName, "-P", "stream.capture.sink=true",
                                                                       "--rate", "48000", "--channels", "2", "--format", "f32",
                                                                       wav.getFullPathName() },
                                                   settings);
        }

    private:
        juce::File folder;
        ChildProgram::Settings settings;
        std::unique_ptr<ChildProgram> bus, pipewire, sessionManager;
        bool running = false;
    };
}
