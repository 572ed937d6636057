#include "RecordedSound.h"
#include "render/RenderTestSupport.h"
#include "support/ChildProgram.h"
#include "support/PipeWireTestServer.h"

#include <gtest/gtest.h>

#include <functional>

// The built application on PipeWire, the sound server of current desktops: it plays through
// ALSA's default device, which PipeWire's ALSA plug-in takes to the server (a null sink here, so
// no sound card is needed). When the server goes away under it, it says so within 2 s; when a new
// one comes, it plays again by itself, and a typed key sounds at its pitch.
namespace
{
    using warble::test::ChildProgram;
    using warble::test::PipeWireTestServer;
    using warble::test::waitUntil;

    constexpr double sampleRate = 48000.0;
    constexpr int deadlineMs = 30000;

    class AppOnPipeWire : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isRunning()) << server.getOutput();
            settings = server.getSettings();
            settings.environment["HOME"] = folder.getFile ("home").getFullPathName();
        }

        void TearDown() override
        {
            if (app != nullptr)
            {
                app->terminate();
                EXPECT_EQ (app->waitForExitOrKill (deadlineMs), 0) << app->getOutput();
            }
        }

        /** Starts the application, through a command that runs it if one is given. */
        void startApp (juce::StringArray command = {})
        {
            command.add (WARBLE_BUILT_STANDALONE);
            app = std::make_unique<ChildProgram> (command, settings);
        }

        juce::String run (const juce::StringArray& command) const
        {
            ChildProgram program (command, settings);
            return program.waitForExitOrKill (deadlineMs) == 0 ? program.getStandardOutput() : juce::String();
        }

        void key (const char* name, bool down) const
        {
            ASSERT_EQ (ChildProgram ({ "xdotool", down ? "keydown" : "keyup", name }, settings).waitForExitOrKill (deadlineMs), 0);
        }

        /** What the sink plays while the action runs, and half a second after: the left channel. */
        std::vector<float> record (const std::function<void()>& whilePlaying) const
        {
            const auto take = folder.getFile ("take.wav");
            auto recorder = server.record (take);
            juce::Thread::sleep (500);
            whilePlaying();
            juce::Thread::sleep (500);
            recorder->terminate();

            // (pw-record ends with status 1 when it is stopped, its file complete.)
            recorder->waitForExitOrKill (deadlineMs);
            const auto recorded = RenderTestSupport::readWav (take);
            EXPECT_TRUE (recorded.has_value()) << recorder->getOutput();

            if (! recorded.has_value())
                return {};

            const auto* samples = recorded->audio.getReadPointer (0);
            return { samples, samples + recorded->audio.getNumSamples() };
        }

        static double centsFromMiddleC (double frequency)
        {
            return 1200.0 * std::log2 (frequency / 261.6256);
        }

        PipeWireTestServer server { "app" };
        RenderTestSupport::TemporaryFolder folder;
        ChildProgram::Settings settings;
        std::unique_ptr<ChildProgram> app;
    };
}

TEST_F (AppOnPipeWire, SaysSoWhenPipeWireStopsAndPlaysAgainOnceItIsBack)
{
    startApp();
    ASSERT_TRUE (waitUntil ([&] { return server.alsaPlaybackConnected(); })) << server.run ({ "pw-link", "--links" }) << app->getOutput();
    juce::String window;
    ASSERT_TRUE (waitUntil ([&] { return (window = run ({ "xdotool", "search", "--name", "^Warble$" }).trim()).isNotEmpty(); }))
        << app->getOutput();
    ASSERT_EQ (ChildProgram ({ "xdotool", "windowfocus", juce::StringArray::fromLines (window)[0] }, settings).waitForExitOrKill (deadlineMs), 0);

    // The server goes while a key holds a note.
    key ("a", true);
    juce::Thread::sleep (300);
    const auto killed = juce::Time::getMillisecondCounterHiRes();
    server.kill();

    ASSERT_TRUE (waitUntil ([&]
    {
        return app->getOutput().contains ("warble: lost the audio device (ALSA")
            && run ({ "xdotool", "search", "--name", "^Warble - no audio device$" }).isNotEmpty();
    }, 5000)) << app->getOutput();

    const auto noticed = juce::Time::getMillisecondCounterHiRes() - killed;
    std::cout << "PipeWire killed to the title and stderr saying so: " << noticed << " ms" << std::endl;
    EXPECT_LT (noticed, 2000.0);
    key ("a", false);

    // A new server a while later, after the application has looked for one in vain a few times,
    // and nothing else done.
    juce::Thread::sleep (3000);
    ASSERT_TRUE (server.start()) << server.getOutput();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitUntil ([&] { return server.alsaPlaybackConnected(); })) << server.run ({ "pw-link", "--links" }) << app->getOutput();
    std::cout << "PipeWire back to the application's output connected again: " << juce::Time::getMillisecondCounterHiRes() - started
              << " ms" << std::endl;
    EXPECT_TRUE (waitUntil ([&] { return run ({ "xdotool", "search", "--name", "^Warble$" }).isNotEmpty(); }, 5000));

    const auto left = record ([this]
    {
        key ("a", true);
        juce::Thread::sleep (1500);
        key ("a", false);
    });

    const auto onset = warble::test::onsetFrom (left, 0);
    ASSERT_GE (onset, 0) << "the typed key made no sound";
    ASSERT_GE ((int) left.size(), onset + (int) (1.25 * sampleRate));

    const auto frequency = warble::test::strongestFrequency (left.data() + onset + (int) (0.25 * sampleRate), (int) sampleRate, sampleRate);
    EXPECT_LT (std::abs (centsFromMiddleC (frequency)), 5.0) << frequency << " Hz";
}

// Through PipeWire's JACK interface (pw-jack), as PipeWire users run JACK programs: the
// application's outputs reach the sink, and MIDI played into its port by JACK's example sequencer,
// itself run through pw-jack, sounds at its pitch.
TEST_F (AppOnPipeWire, PlaysMidiFromItsPortThroughPipeWiresJackInterface)
{
    startApp ({ "pw-jack" });

    ASSERT_TRUE (waitUntil ([&]
    {
        const auto links = server.run ({ "pw-link", "--links" });
        return links.contains ("Warble:out_1\n  |-> " + juce::String (PipeWireTestServer::sinkName) + ":playback_FL")
            && server.run ({ "pw-link", "--input" }).contains ("Warble:midi_in");
    })) << server.run ({ "pw-link", "--links" }) << app->getOutput();

    // Middle C for a quarter of every half second.
    ChildProgram sequencer ({ "pw-jack", "jack_midiseq", "warble-sequencer", "24000", "0", "60", "12000" }, settings);
    ASSERT_TRUE (waitUntil ([&] { return server.run ({ "pw-link", "--output" }).contains ("warble-sequencer:out"); }))
        << sequencer.getOutput();
    ASSERT_EQ (ChildProgram ({ "pw-link", "warble-sequencer:out", "Warble:midi_in" }, settings).waitForExitOrKill (deadlineMs), 0);

    const auto left = record ([] { juce::Thread::sleep (1000); });
    sequencer.terminate();
    sequencer.waitForExitOrKill (deadlineMs);

    ASSERT_GE (warble::test::onsetFrom (left, 0), 0) << "the sequencer's notes made no sound\n" << app->getOutput();
    const auto frequency = warble::test::strongestFrequency (left.data(), (int) left.size(), sampleRate);
    EXPECT_LT (std::abs (centsFromMiddleC (frequency)), 5.0) << frequency << " Hz";
}
