#include "RecordedSound.h"
#include "render/RenderTestSupport.h"
#include "standalone/audio/SafetyLimiter.h"
#include "support/ChildProgram.h"
#include "support/JackMidiPlayer.h"
#include "support/JackRecorder.h"
#include "support/JackTestServer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

// The built application as a user meets it on a desktop that runs JACK: started with no saved
// settings on a JACK server (the dummy driver, so no sound card is needed) under an X server whose
// keyboard repeats held keys, as every desktop's does. It finds JACK and connects its outputs to
// the system's playback ports by itself; keys typed into its window with xdotool sound, recorded
// by a JACK client of the test's own, and are compared with what warble-render makes of the same
// notes.
namespace
{
    using warble::test::ChildProgram;
    using warble::test::levelDb;
    using warble::test::onsetFrom;
    using warble::test::strongestFrequency;
    using warble::test::JackRecorder;
    using warble::test::JackTestServer;
    using warble::test::waitUntil;

    constexpr double sampleRate = JackTestServer::sampleRate;
    constexpr int deadlineMs = 30000;

    /** A typed key as the test played it: which key, pressed or let go, and where the recording
        was when xdotool was started for it. */
    struct KeyEvent
    {
        char key;
        bool down;
        int recordedBefore;
    };

    /** The note musical typing plays for a key, with the octave and velocity it starts with. */
    int noteFor (char key)
    {
        const juce::String keys ("awsedftgyhujkolp;'");
        return 60 + keys.indexOfChar (key);
    }

    class AppOnJack : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isRunning()) << server.getOutput();
            ASSERT_TRUE (home.createDirectory());
            settings = server.getSettings();
            settings.environment["HOME"] = home.getFullPathName();

            app = std::make_unique<ChildProgram> (juce::StringArray { WARBLE_BUILT_STANDALONE }, settings);

            // Its outputs appear and are connected to the playback ports, with no settings to say so.
            ASSERT_TRUE (waitUntil ([&] { return server.warbleOutputsConnected(); })) << server.listPorts (true) << app->getOutput();

            recorder = std::make_unique<JackRecorder> (server.getName(), (int) sampleRate * 12);
            ASSERT_TRUE (recorder->isOpen());
            ASSERT_TRUE (recorder->connect ("Warble:out_"));

            juce::String windowId;
            ASSERT_TRUE (waitUntil ([&]
            {
                windowId = run ({ "xdotool", "search", "--name", "^Warble$" }).trim();
                return windowId.isNotEmpty();
            })) << app->getOutput();

            ASSERT_EQ (ChildProgram ({ "xdotool", "windowfocus", juce::StringArray::fromLines (windowId)[0] }, settings)
                           .waitForExitOrKill (deadlineMs), 0);

            // The keyboard repeats a held key as a desktop's does, only sooner, so that a test
            // need not hold it long: after 200 ms, 30 times a second. (The application is
            // connected by now, so the server keeps the setting.)
            ASSERT_EQ (ChildProgram ({ "xset", "r", "on" }, settings).waitForExitOrKill (deadlineMs), 0);
            ASSERT_EQ (ChildProgram ({ "xset", "r", "rate", "200", "30" }, settings).waitForExitOrKill (deadlineMs), 0);
            juce::Thread::sleep (500);
        }

        void TearDown() override
        {
            recorder = nullptr;

            if (app != nullptr)
            {
                app->terminate();
                EXPECT_EQ (app->waitForExitOrKill (deadlineMs), 0) << app->getOutput();
            }

            home.deleteRecursively();
        }

        juce::String run (const juce::StringArray& command) const
        {
            ChildProgram program (command, settings);
            return program.waitForExitOrKill (deadlineMs) == 0 ? program.getStandardOutput() : juce::String();
        }

        void key (char name, bool down)
        {
            keys.push_back ({ name, down, recorder != nullptr ? recorder->getLength() : 0 });
            ASSERT_EQ (ChildProgram ({ "xdotool", down ? "keydown" : "keyup", juce::String::charToString (name) }, settings)
                           .waitForExitOrKill (deadlineMs), 0);
        }

        /** Records while the keys are played: each pair is a key event and the time to wait after it. */
        void play (const std::vector<std::pair<std::pair<char, bool>, int>>& performance, int tailMs = 1000)
        {
            recorder->start();
            juce::Thread::sleep (300);

            for (const auto& [event, waitMs] : performance)
            {
                key (event.first, event.second);
                juce::Thread::sleep (waitMs);
            }

            juce::Thread::sleep (tailMs);
            recorder->stop();
            left = recorder->channel (0);
            right = recorder->channel (1);
        }

        /** What warble-render makes of the keys the test played, at the recording's timing: each
            event placed where the recording shows the first key's note begins, plus the time
            between the first key and this one. */
        std::vector<float> renderedKeys (int firstOnset) const
        {
            juce::MidiMessageSequence track;

            for (const auto& event : keys)
            {
                const auto seconds = (firstOnset + event.recordedBefore - keys.front().recordedBefore) / sampleRate;
                const auto note = noteFor (event.key);
                track.addEvent (event.down ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, note),
                                seconds);
            }

            return render (track);
        }

        /** What warble-render makes of these events, timed in seconds, at 48 kHz: the left channel.
            The MIDI file counts a tick a sample (24000 ticks a beat at 120 beats a minute), so that
            every event keeps its sample. */
        std::vector<float> render (const juce::MidiMessageSequence& events) const
        {
            RenderTestSupport::TemporaryFolder folder;
            juce::MidiMessageSequence track (events);

            for (auto* event : track)
                event->message.setTimeStamp (std::round (event->message.getTimeStamp() * sampleRate));

            track.updateMatchedPairs();
            const auto midi = folder.getFile ("played.mid");
            const auto wav = folder.getFile ("played.wav");
            RenderTestSupport::writeMidiFile (midi, { track }, (int) sampleRate / 2);
            ChildProgram renderer ({ WARBLE_RENDER_EXECUTABLE, "--midi", midi.getFullPathName(), "--out", wav.getFullPathName(),
                                     "--block", juce::String (JackTestServer::periodSize), "--tail", "2" },
                                   settings);
            EXPECT_EQ (renderer.waitForExitOrKill (deadlineMs), 0) << renderer.getOutput();

            const auto rendered = RenderTestSupport::readWav (wav);

            if (! rendered.has_value())
                return {};

            const auto* samples = rendered->audio.getReadPointer (0);
            return { samples, samples + rendered->audio.getNumSamples() };
        }

        /** Compares the recording's level with the rendering's in 50 ms windows from one sample to
            another: the largest difference in dB. */
        static double largestLevelDifference (const std::vector<float>& recorded, const std::vector<float>& rendered, int from, int to)
        {
            constexpr int window = (int) (sampleRate / 20);
            auto largest = 0.0;
            auto worstAt = from;

            for (auto start = from; start + window <= to; start += window)
            {
                const auto difference = std::abs (levelDb (recorded.data() + start, window) - levelDb (rendered.data() + start, window));

                if (difference > largest)
                {
                    largest = difference;
                    worstAt = start;
                }
            }

            std::cout << "largest level difference from warble-render: " << largest << " dB, at "
                      << worstAt / sampleRate << " s" << std::endl;
            return largest;
        }

        /** Events for a JACK MIDI client of the test's own to play into the application, each at
            its frame, and the same events as a sequence for warble-render, in seconds. */
        struct MidiTake
        {
            void add (int64_t frame, const juce::MidiMessage& message)
            {
                events.push_back ({ frame, message });
                sequence.addEvent (juce::MidiMessage (message, (double) frame / sampleRate));
            }

            std::vector<warble::test::JackMidiPlayer::Event> events;
            juce::MidiMessageSequence sequence;
        };

        /** Plays the take into Warble:midi_in and returns what the application played from the
            take's frame 0 for so many samples, the limiter's look-ahead taken off, after checking
            that the sequencer's port took every event and that the application kept its device.

            The server freewheels through the take, as it does when a host exports a session:
            every period then waits for all its clients, where in real time this machine's
            virtual processors now and then wake none of them in time and the period is lost to
            the recording, whatever the application does. The events pass through the same ports
            and the same callbacks at the same frames; the held-key tests and the PipeWire test
            hear MIDI and keys in real time. */
        std::vector<float> playIntoMidiPort (MidiTake& take, int64_t length)
        {
            std::stable_sort (take.events.begin(), take.events.end(), [] (const auto& a, const auto& b) { return a.frame < b.frame; });
            take.sequence.sort();

            warble::test::JackMidiPlayer sequencer (server.getName());
            EXPECT_TRUE (sequencer.connect ("Warble:midi_in")) << server.listPorts (false);
            sequencer.setEvents (take.events);

            recorder->start();
            juce::Thread::sleep (100);
            const auto played = sequencer.play();
            EXPECT_TRUE (recorder->setFreewheel (true));

            const auto wanted = (int64_t) (played - recorder->getStartFrame()) + limiterLatency() + length;
            EXPECT_TRUE (waitUntil ([&] { return sequencer.isFinished() && recorder->getLength() >= wanted; }, 60000));
            EXPECT_TRUE (recorder->setFreewheel (false));
            recorder->stop();

            EXPECT_EQ (sequencer.getDropped(), 0);
            EXPECT_FALSE (app->getOutput().contains ("lost the audio device")) << app->getOutput();

            const auto recorded = recorder->channel (0);
            const auto offset = (int64_t) (played - recorder->getStartFrame()) + limiterLatency();
            EXPECT_GT (offset, 0);

            if (offset <= 0 || (int64_t) recorded.size() < offset + length)
                return {};

            return { recorded.begin() + offset, recorded.begin() + offset + length };
        }

        /** How far the application's output lags the instrument's: the limiter's look-ahead. */
        static int limiterLatency()
        {
            SafetyLimiter limiter;
            limiter.prepare (sampleRate, 2);
            return limiter.getLatencySamples();
        }

        JackTestServer server { "app" };
        juce::File home { juce::File::createTempFile ("home") };
        ChildProgram::Settings settings;
        std::unique_ptr<ChildProgram> app;
        std::unique_ptr<JackRecorder> recorder;
        std::vector<KeyEvent> keys;
        std::vector<float> left, right;
    };
}

TEST_F (AppOnJack, FindsJackByItselfAndATypedKeySoundsAtItsPitch)
{
    // A held for a second and a half: middle C.
    play ({ { { 'a', true }, 1500 }, { { 'a', false }, 0 } });

    ASSERT_GT (left.size(), (size_t) sampleRate * 2);

    auto peak = 0.0f;
    auto energy = 0.0;

    for (const auto& samples : { left, right })
        for (const auto x : samples)
        {
            peak = std::max (peak, std::abs (x));
            energy += (double) x * x;
        }

    const auto rms = std::sqrt (energy / (2.0 * (double) left.size()));
    std::cout << "recorded " << left.size() / sampleRate << " s, peak " << juce::Decibels::gainToDecibels (peak)
              << " dBFS, RMS " << juce::Decibels::gainToDecibels ((float) rms) << " dBFS" << std::endl;
    EXPECT_GT (rms, juce::Decibels::decibelsToGain (-50.0)) << "the typed key made no sound";

    // From the key press (counted from before xdotool starts, to within a JACK period) to the first
    // sample of the note.
    const auto onset = onsetFrom (left, 0);
    ASSERT_GE (onset, 0);
    EXPECT_GE (onset, keys.front().recordedBefore) << "sound before the key was pressed";
    std::cout << "key press to sound: " << 1000.0 * (onset - keys.front().recordedBefore) / sampleRate
              << " ms (" << JackTestServer::periodSize << "-sample JACK periods at 48 kHz, xdotool's start included)" << std::endl;

    // A second of the held note, clear of its attack and of its release 1.5 s after the press.
    const auto heldStart = onset + (int) (0.25 * sampleRate);
    const auto second = (int) sampleRate;
    ASSERT_LE (heldStart + second, (int) left.size());
    const auto frequency = strongestFrequency (left.data() + heldStart, second, sampleRate);
    const auto cents = 1200.0 * std::log2 (frequency / 261.6256);
    std::cout << "strongest frequency " << frequency << " Hz, " << cents << " cents from middle C" << std::endl;
    EXPECT_LT (std::abs (cents), 5.0);

    // The set-up it found is no choice of the user's: the next start looks for JACK again.
    app->terminate();
    EXPECT_EQ (app->waitForExitOrKill (deadlineMs), 0) << app->getOutput();
    app = nullptr;
    const auto saved = home.getChildFile (".config/Warble.settings").loadFileAsString();
    EXPECT_TRUE (saved.contains ("filterState")) << saved;
    EXPECT_FALSE (saved.contains ("audioSetup")) << saved;
}

// Held past the repeat delay, a key keeps sounding its one note: the level of the recording
// follows warble-render's rendering of that note, where a note struck again with every repeat
// would swing by many decibels.
TEST_F (AppOnJack, AKeyHeldWhileTheKeyboardRepeatsItSoundsOneSteadyNote)
{
    play ({ { { 'a', true }, 3000 }, { { 'a', false }, 0 } });

    const auto onset = onsetFrom (left, keys.front().recordedBefore);
    ASSERT_GE (onset, 0) << "the typed key made no sound";
    const auto rendered = renderedKeys (onset);
    ASSERT_GE (rendered.size(), left.size());

    // From the end of the attack to just before the key is let go.
    const auto release = onset + keys.back().recordedBefore - keys.front().recordedBefore;
    EXPECT_LE (largestLevelDifference (left, rendered, onset + (int) (0.1 * sampleRate), release - (int) (0.1 * sampleRate)), 1.0);
}

// Two keys held together, the first let go while the keyboard repeats the second: the second
// note sounds on, unbroken, and the first ends.
TEST_F (AppOnJack, TwoKeysHeldAndOneLetGoWhileTheOtherRepeats)
{
    // C4 and A4, far enough apart that their beating averages out within a window.
    play ({ { { 'a', true }, 600 }, { { 'h', true }, 700 }, { { 'a', false }, 1800 }, { { 'h', false }, 0 } });

    const auto onset = onsetFrom (left, keys.front().recordedBefore);
    ASSERT_GE (onset, 0) << "the typed keys made no sound";
    const auto rendered = renderedKeys (onset);
    ASSERT_GE (rendered.size(), left.size());

    // While both sound, and while the second sounds alone once the first has faded (300 ms): each
    // stretch clear of the moments when a key goes down or up, whose times xdotool keeps only to
    // some milliseconds.
    const auto at = [&] (size_t event) { return onset + keys[event].recordedBefore - keys.front().recordedBefore; };
    const auto ms = [] (int milliseconds) { return (int) (milliseconds * sampleRate / 1000); };
    EXPECT_LE (largestLevelDifference (left, rendered, at (1) + ms (150), at (2) - ms (100)), 1.0);
    EXPECT_LE (largestLevelDifference (left, rendered, at (2) + ms (400), at (3) - ms (100)), 1.0);
}

// Eight typed keys struck as hard as musical typing strikes (velocity 127): the instrument alone
// goes over full scale with them, as warble-render shows, while what the application plays
// stays within the limiter's ceiling.
TEST_F (AppOnJack, ALoudChordStaysWithinFullScale)
{
    for (int step = 0; step < 3; ++step)
    {
        key ('v', true);
        key ('v', false);
    }

    keys.clear();
    const std::string chord ("asdfghjk");
    std::vector<std::pair<std::pair<char, bool>, int>> performance;

    for (const auto name : chord)
        performance.push_back ({ { name, true }, 0 });

    performance.back().second = 1500;

    for (const auto name : chord)
        performance.push_back ({ { name, false }, 0 });

    play (performance);

    juce::MidiMessageSequence sequence;

    for (const auto name : chord)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, noteFor (name), (juce::uint8) 127), 0.1);
        sequence.addEvent (juce::MidiMessage::noteOff (1, noteFor (name)), 1.6);
    }

    const auto peakOf = [] (const std::vector<float>& samples)
    {
        auto peak = 0.0f;

        for (const auto x : samples)
            peak = std::max (peak, std::abs (x));

        return peak;
    };

    const auto instrumentPeak = peakOf (render (sequence));
    const auto played = std::max (peakOf (left), peakOf (right));
    std::cout << "the chord peaks at " << juce::Decibels::gainToDecibels (instrumentPeak) << " dBFS through warble-render, "
              << juce::Decibels::gainToDecibels (played) << " dBFS from the application" << std::endl;
    ASSERT_GT (instrumentPeak, 1.0f) << "the chord does not go over full scale: it cannot show the limiter";
    EXPECT_GT (played, 0.5f) << "the chord made too little sound";
    EXPECT_LE (played, 1.0f);
}

// The JACK server is stopped under the playing application, as a user stops it: within 2 s its
// title and stderr say so. A new server started seconds later, after the application has looked
// for one in vain a few times, gets the application back by itself, its outputs connected as on
// a first start, and a typed key sounds at its pitch with nothing else done.
TEST_F (AppOnJack, SaysSoWhenTheJackServerStopsAndPlaysAgainOnceOneIsBack)
{
    recorder->start();
    key ('a', true);
    juce::Thread::sleep (300);
    recorder = nullptr;

    const auto stopped = juce::Time::getMillisecondCounterHiRes();
    server.stop();

    ASSERT_TRUE (waitUntil ([&]
    {
        return app->getOutput().contains ("warble: lost the audio device (JACK: system)")
            && run ({ "xdotool", "search", "--name", "^Warble - no audio device$" }).isNotEmpty();
    }, 5000)) << app->getOutput();

    const auto noticed = juce::Time::getMillisecondCounterHiRes() - stopped;
    std::cout << "server stopped to the title and stderr saying so: " << noticed << " ms" << std::endl;
    EXPECT_LT (noticed, 2000.0);
    key ('a', false);

    // A new server a while later, and nothing else done.
    juce::Thread::sleep (3000);
    ASSERT_TRUE (server.start()) << server.getOutput();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitUntil ([&] { return server.warbleOutputsConnected(); })) << server.listPorts (true) << app->getOutput();
    std::cout << "server back to the outputs connected again: " << juce::Time::getMillisecondCounterHiRes() - started << " ms" << std::endl;
    EXPECT_TRUE (waitUntil ([&] { return run ({ "xdotool", "search", "--name", "^Warble$" }).isNotEmpty(); }, 5000));
    EXPECT_TRUE (app->getOutput().contains ("warble: playing through JACK: system")) << app->getOutput();

    recorder = std::make_unique<JackRecorder> (server.getName(), (int) sampleRate * 6);
    ASSERT_TRUE (recorder->isOpen());
    ASSERT_TRUE (recorder->connect ("Warble:out_"));
    keys.clear();
    play ({ { { 'a', true }, 1500 }, { { 'a', false }, 0 } });

    const auto onset = onsetFrom (left, keys.front().recordedBefore);
    ASSERT_GE (onset, 0) << "the typed key made no sound";
    const auto frequency = strongestFrequency (left.data() + onset + (int) (0.25 * sampleRate), (int) sampleRate, sampleRate);
    EXPECT_LT (std::abs (1200.0 * std::log2 (frequency / 261.6256)), 5.0) << frequency << " Hz";
}

// MIDI from another program through JACK: a sequencer's phrase with notes, the mod wheel and an
// All Notes Off, played into Warble:midi_in by a JACK MIDI client of the test's own, is what
// warble-render makes of the same events sample for sample, after the limiter's look-ahead: every
// event at its own sample. (The wheel stays in its lowest fifth, where it sweeps the filter but
// brings in no vibrato, whose phase is new at random with every note.)
TEST_F (AppOnJack, PlaysAPhraseFromAJackMidiPortAtItsPitchesAndTimes)
{
    const auto at = [] (double seconds) { return (int64_t) std::lround (seconds * sampleRate); };
    struct Note { double on, off; int note; };
    const Note notes[] = { { 0.1003, 0.5, 60 }, { 0.6011, 1.0, 64 }, { 1.1007, 1.5, 67 }, { 1.6202, 1.98, 72 } };
    MidiTake take;

    for (const auto& note : notes)
    {
        take.add (at (note.on), juce::MidiMessage::noteOn (1, note.note, (juce::uint8) 100));
        take.add (at (note.off), juce::MidiMessage::noteOff (1, note.note));
    }

    // The wheel swept up under the third note and back, then a chord that only All Notes Off ends.
    for (int step = 0; step <= 8; ++step)
        take.add (at (1.15 + step * 0.025), juce::MidiMessage::controllerEvent (1, 1, step * 3));

    take.add (at (1.60), juce::MidiMessage::controllerEvent (1, 1, 0));

    for (const auto note : { 48, 55, 64 })
        take.add (at (2.10), juce::MidiMessage::noteOn (1, note, (juce::uint8) 90));

    take.add (at (2.60), juce::MidiMessage::allNotesOff (1));

    const auto recorded = playIntoMidiPort (take, at (3.2));
    const auto rendered = render (take.sequence);
    ASSERT_EQ (recorded.size(), (size_t) at (3.2));
    ASSERT_GE (rendered.size(), recorded.size());

    // Every event at its own sample, every note at its pitch: the same samples throughout.
    auto largestDifference = 0.0f;

    for (size_t i = 0; i < recorded.size(); ++i)
        largestDifference = std::max (largestDifference, std::abs (recorded[i] - rendered[i]));

    EXPECT_EQ (largestDifference, 0.0f);

    // All Notes Off ended the chord: half a second later only the reverb's tail is left.
    EXPECT_LT (levelDb (recorded.data() + at (3.1), 2400), levelDb (recorded.data() + at (2.5), 2400) - 20.0);
}

// A dense stream, two thousand events a second for five seconds (notes struck and let go, the
// wheel moving in its lowest fifth, where it sweeps the filter but brings in no vibrato), loses
// nothing: the recording is warble-render's rendering sample for sample, and no note hangs.
TEST_F (AppOnJack, ADenseJackMidiStreamLosesNothingAndLeavesNoNoteHanging)
{
    constexpr int eventsPerSecond = 2000, seconds = 5;
    constexpr int64_t spacing = (int64_t) sampleRate / eventsPerSecond;
    MidiTake take;

    // Every half millisecond one event: a new note struck, the note struck 3 ms before let go, or
    // the wheel moved; twelve keys in turn, so that no key is struck while it still sounds, soft
    // enough that the limiter never acts.
    const auto keyOf = [] (int round) { return 48 + (round % 12) * 2; };
    int64_t frame = 2400;

    for (int i = 0; i < eventsPerSecond * seconds; ++i, frame += spacing)
    {
        const auto round = i / 3;

        switch (i % 3)
        {
            case 0:  take.add (frame, juce::MidiMessage::noteOn (1, keyOf (round), (juce::uint8) (20 + round % 40))); break;
            case 1:  if (round >= 2) take.add (frame, juce::MidiMessage::noteOff (1, keyOf (round - 2))); break;
            default: take.add (frame, juce::MidiMessage::controllerEvent (1, 1, round % 25)); break;
        }
    }

    // The notes still held are let go after the stream.
    const auto lastRound = (eventsPerSecond * seconds - 1) / 3;

    for (const auto round : { lastRound - 2, lastRound - 1, lastRound })
        take.add (frame, juce::MidiMessage::noteOff (1, keyOf (round)));

    const auto end = frame;
    const auto length = end + (int64_t) sampleRate * 4;
    const auto recorded = playIntoMidiPort (take, length);
    const auto rendered = render (take.sequence);
    ASSERT_EQ (recorded.size(), (size_t) length);
    ASSERT_GE (rendered.size(), (size_t) end);
    auto largestDifference = 0.0f, peak = 0.0f;

    for (size_t i = 0; i < (size_t) end; ++i)
    {
        largestDifference = std::max (largestDifference, std::abs (recorded[i] - rendered[i]));
        peak = std::max (peak, std::abs (rendered[i]));
    }

    std::cout << take.events.size() << " events, peak " << juce::Decibels::gainToDecibels (peak) << " dBFS" << std::endl;
    EXPECT_LT (peak, 0.89f) << "the limiter would act";
    EXPECT_EQ (largestDifference, 0.0f);

    // 4 s after the stream the reverb's tail has died away: no note was left sounding.
    EXPECT_LT (levelDb (recorded.data() + length - 4800, 4800), -90.0) << "a note hangs";
}
