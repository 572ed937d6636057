#include "RecordedSound.h"
#include "render/RenderTestSupport.h"
#include "support/ChildProgram.h"
#include "support/PipeWireTestServer.h"

#include <gtest/gtest.h>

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
}

TEST (AppOnPipeWire, SaysSoWhenPipeWireStopsAndPlaysAgainOnceItIsBack)
{
    PipeWireTestServer server ("app");
    ASSERT_TRUE (server.isRunning()) << server.getOutput();

    RenderTestSupport::TemporaryFolder folder;
    auto settings = server.getSettings();
    settings.environment["HOME"] = folder.getFile ("home").getFullPathName();
    ChildProgram app ({ WARBLE_BUILT_STANDALONE }, settings);

    const auto run = [&] (const juce::StringArray& command)
    {
        ChildProgram program (command, settings);
        return program.waitForExitOrKill (deadlineMs) == 0 ? program.getStandardOutput() : juce::String();
    };

    const auto key = [&] (const char* name, bool down)
    {
        ASSERT_EQ (ChildProgram ({ "xdotool", down ? "keydown" : "keyup", name }, settings).waitForExitOrKill (deadlineMs), 0);
    };

    ASSERT_TRUE (waitUntil ([&] { return server.alsaPlaybackConnected(); })) << server.run ({ "pw-link", "--links" }) << app.getOutput();
    juce::String window;
    ASSERT_TRUE (waitUntil ([&] { return (window = run ({ "xdotool", "search", "--name", "^Warble$" }).trim()).isNotEmpty(); }))
        << app.getOutput();
    ASSERT_EQ (ChildProgram ({ "xdotool", "windowfocus", juce::StringArray::fromLines (window)[0] }, settings).waitForExitOrKill (deadlineMs), 0);

    // The server goes while a key holds a note.
    key ("a", true);
    juce::Thread::sleep (300);
    const auto killed = juce::Time::getMillisecondCounterHiRes();
    server.kill();

    ASSERT_TRUE (waitUntil ([&]
    {
        return app.getOutput().contains ("warble: lost the audio device (ALSA")
            && run ({ "xdotool", "search", "--name", "^Warble - no audio device$" }).isNotEmpty();
    }, 5000)) << app.getOutput();

    const auto noticed = juce::Time::getMillisecondCounterHiRes() - killed;
    std::cout << "PipeWire killed to the title and stderr saying so: " << noticed << " ms" << std::endl;
    EXPECT_LT (noticed, 2000.0);
    key ("a", false);

    // A new server, and nothing else done.
    ASSERT_TRUE (server.start()) << server.getOutput();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitUntil ([&] { return server.alsaPlaybackConnected(); })) << server.run ({ "pw-link", "--links" }) << app.getOutput();
    std::cout << "PipeWire back to the application's output connected again: " << juce::Time::getMillisecondCounterHiRes() - started
              << " ms" << std::endl;
    EXPECT_TRUE (waitUntil ([&] { return run ({ "xdotool", "search", "--name", "^Warble$" }).isNotEmpty(); }, 5000));

    const auto take = folder.getFile ("take.wav");
    auto recorder = server.record (take);
    juce::Thread::sleep (500);
    key ("a", true);
    juce::Thread::sleep (1500);
    key ("a", false);
    juce::Thread::sleep (500);
    recorder->terminate();
    // (pw-record ends with status 1 when it is stopped, its file complete.)
    recorder->waitForExitOrKill (deadlineMs);

    const auto recorded = RenderTestSupport::readWav (take);
    ASSERT_TRUE (recorded.has_value()) << recorder->getOutput();
    const auto* samples = recorded->audio.getReadPointer (0);
    const std::vector<float> left (samples, samples + recorded->audio.getNumSamples());
    const auto onset = warble::test::onsetFrom (left, 0);
    ASSERT_GE (onset, 0) << "the typed key made no sound";
    ASSERT_GE ((int) left.size(), onset + (int) (1.25 * sampleRate));

    const auto frequency = warble::test::strongestFrequency (left.data() + onset + (int) (0.25 * sampleRate), (int) sampleRate, sampleRate);
    EXPECT_LT (std::abs (1200.0 * std::log2 (frequency / 261.6256)), 5.0) << frequency << " Hz";

    app.terminate();
    EXPECT_EQ (app.waitForExitOrKill (deadlineMs), 0) << app.getOutput();
}

// Through PipeWire's JACK interface (pw-jack), as PipeWire users run JACK programs: the
// application's outputs reach the sink, and MIDI played into its port by JACK's example sequencer,
// itself run through pw-jack, sounds at its pitch.
TEST (AppOnPipeWire, PlaysMidiFromItsPortThroughPipeWiresJackInterface)
{
    PipeWireTestServer server ("jack");
    ASSERT_TRUE (server.isRunning()) << server.getOutput();

    RenderTestSupport::TemporaryFolder folder;
    auto settings = server.getSettings();
    settings.environment["HOME"] = folder.getFile ("home").getFullPathName();
    ChildProgram app ({ "pw-jack", WARBLE_BUILT_STANDALONE }, settings);

    ASSERT_TRUE (waitUntil ([&]
    {
        const auto links = server.run ({ "pw-link", "--links" });
        return links.contains ("Warble:out_1\n  |-> " + juce::String (PipeWireTestServer::sinkName) + ":playback_FL")
            && server.run ({ "pw-link", "--input" }).contains ("Warble:midi_in");
    })) << server.run ({ "pw-link", "--links" }) << app.getOutput();

    // Middle C for a quarter of every half second.
    ChildProgram sequencer ({ "pw-jack", "jack_midiseq", "warble-sequencer", "24000", "0", "60", "12000" }, settings);
    ASSERT_TRUE (waitUntil ([&] { return server.run ({ "pw-link", "--output" }).contains ("warble-sequencer:out"); }))
        << sequencer.getOutput();
    ASSERT_EQ (ChildProgram ({ "pw-link", "warble-sequencer:out", "Warble:midi_in" }, settings).waitForExitOrKill (deadlineMs), 0);

    const auto take = folder.getFile ("take.wav");
    auto recorder = server.record (take);
    juce::Thread::sleep (2000);
    recorder->terminate();
    recorder->waitForExitOrKill (deadlineMs);
    sequencer.terminate();
    sequencer.waitForExitOrKill (deadlineMs);

    const auto recorded = RenderTestSupport::readWav (take);
    ASSERT_TRUE (recorded.has_value()) << recorder->getOutput();
    const auto* samples = recorded->audio.getReadPointer (0);
    const std::vector<float> left (samples, samples + recorded->audio.getNumSamples());
    ASSERT_GE (warble::test::onsetFrom (left, 0), 0) << "the sequencer's notes made no sound\n" << app.getOutput();
    const auto frequency = warble::test::strongestFrequency (left.data(), (int) left.size(), sampleRate);
    EXPECT_LT (std::abs (1200.0 * std::log2 (frequency / 261.6256)), 5.0) << frequency << " Hz";

    app.terminate();
    EXPECT_EQ (app.waitForExitOrKill (deadlineMs), 0) << app.getOutput();
}
