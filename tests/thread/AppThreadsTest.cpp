// The application's own threads meeting, as a user meets them: the message thread (the playing
// strip's notes into the MIDI collector, the device watch, the settings changing the device),
// JACK's process thread (its MIDI port, the player, the processor, the limiter) and JACK's own
// threads when the server goes away, on a real JACK server with the dummy driver. Run under
// ThreadSanitizer, any unsynchronised access fails the test.

#include "plugin/WarbleProcessor.h"
#include "standalone/audio/InstrumentHost.h"
#include "standalone/presets/PresetSelection.h"
#include "standalone/window/InstrumentPanel.h"
#include "support/JackTestServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

struct PlayingStripTestAccess
{
    static juce::MidiKeyboardState& played (PlayingStrip& strip)  { return strip.playedNotes; }
};

namespace
{
    using Status = InstrumentHost::DeviceStatus;
    using warble::test::runMessageLoop;
    using warble::test::runMessageLoopUntil;
    using warble::test::waitUntil;

    /** The strip played as its keys and typing play it, on the message thread, for so long. */
    void playTheStrip (PlayingStrip& strip, int milliseconds)
    {
        auto& keys = PlayingStripTestAccess::played (strip);
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        for (int note = 0; juce::Time::getMillisecondCounterHiRes() < end; ++note)
        {
            keys.noteOn (1, 48 + note % 24, 0.8f);
            runMessageLoop (3);
            keys.noteOff (1, 48 + note % 24, 0.0f);
        }
    }

    /** JACK's example sequencer, a program of its own, playing a loop of three notes every 50 ms
        into the application's MIDI port. (In this process, a JACK client's writes would reach the
        application through JACK's shared memory, whose synchronisation ThreadSanitizer cannot
        see.) */
    std::unique_ptr<warble::test::ChildProgram> startSequencer (const warble::test::JackTestServer& server)
    {
        auto sequencer = std::make_unique<warble::test::ChildProgram> (juce::StringArray { "jack_midiseq", "warble-threads-sequencer", "2400",
                                                                                           "0", "60", "600", "800", "64", "600", "1600", "67", "600" },
                                                                       server.getSettings());
        waitUntil ([&] { return server.listPorts (false).contains ("warble-threads-sequencer:out"); });
        warble::test::ChildProgram ({ "jack_connect", "warble-threads-sequencer:out", "Warble:midi_in" }, server.getSettings())
            .waitForExitOrKill (30000);
        return sequencer;
    }
}

TEST (AppThreads, StripAndJackMidiPlayWhileTheServerGoesAndComesBackAndTheSettingsChangeTheDevice)
{
    warble::test::JackTestServer server ("threads");
    ASSERT_TRUE (server.isRunning()) << server.getOutput();
    const warble::test::ScopedJackServer useServer (server);

    juce::PropertySet settings;
    InstrumentHost host (settings);
    ASSERT_EQ (host.getDeviceStatus(), Status::playing);
    // The instrument's editor with the strip under it, as the window holds them: the strip lights
    // the keys of the notes that the editor's keyboard state hears on the audio thread.
    PresetSelection presets (host.getProcessor(), settings);
    InstrumentPanel panel (host, presets, true);
    auto& strip = panel.getStrip();

    // Notes from the strip and from a JACK MIDI port at once.
    {
        const auto sequencer = startSequencer (server);
        ASSERT_TRUE (server.listPorts (true).contains ("warble-threads-sequencer:out\n   Warble:midi_in")) << server.listPorts (true);
        playTheStrip (strip, 1000);
    }

    // The server goes away while notes play, and a new one comes.
    {
        const auto sequencer = startSequencer (server);
        playTheStrip (strip, 200);
        server.kill();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return host.getDeviceStatus() == Status::lost; }, 5000));
    }

    playTheStrip (strip, 200);
    ASSERT_TRUE (server.start()) << server.getOutput();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.getDeviceStatus() == Status::playing; }));

    // The settings change the device while notes play: to ALSA (no card here) and back to JACK.
    {
        const auto sequencer = startSequencer (server);
        playTheStrip (strip, 200);
        host.getDeviceManager().setCurrentAudioDeviceType ("ALSA", true);
        playTheStrip (strip, 200);
        host.getDeviceManager().setCurrentAudioDeviceType ("JACK", true);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return host.getDeviceStatus() == Status::playing; }));
        playTheStrip (strip, 500);
    }

    strip.releaseHeldNotes();
    runMessageLoop (100);
}
