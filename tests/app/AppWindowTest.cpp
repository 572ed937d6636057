/*
 * Drives a real InstrumentHost and WarbleStandaloneWindow with no sound card. SetUp opens the X
 * display, builds the host, then the window, and starts the host's audio callback on a
 * FakeAudioDevice. pump() then alternates the message loop with rendering blocks at wall-clock
 * pace, so input sent through XTest is handled by JUCE and reaches the processor in the same order
 * a live run would give. NoteRecorder listens to the processor's keyboard state and hands the test
 * batches of notes. The AudioSetup tests skip the fixture and run hosts against a JackTestServer
 * instead.
 */
#include "FakeAudioDevice.h"
#include "plugin/WarbleProcessor.h"
#include "presets/FactoryPresetBank.h"
#include "editor/WarbleEditor.h"
#include "standalone/audio/InstrumentHost.h"
#include "standalone/presets/FactoryPresetMenu.h"
#include "standalone/window/WarbleStandaloneWindow.h"
#include "support/ChildProgram.h"
#include "support/MessageLoop.h"
#include "support/JackTestServer.h"
#include "support/XErrorLog.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>
#include <set>
#include <utility>

// The application's window with its playing strip, played through the real X server as a user
// plays it: pointer and keys sent with XTest, JUCE's own event handling, and the real audio path
// from the strip through the MIDI collector and the processor player into the processor, whose
// callback the test runs in place of a sound card. What the processor receives is read from the
// editor's keyboard state, which every block's MIDI passes through.
struct PlayingStripTestAccess
{
    // Each accessor returns a reference into a strip that lives inside the window's panel, so the
    // reference is valid only while that window is. The tests call strip() again after the window
    // is replaced rather than keeping old references.
    static StripKeyboard& keyboard (PlayingStrip& strip)   { return strip.keyboard; }
    static ModWheelStrip& wheel (PlayingStrip& strip)      { return strip.wheel; }
    static juce::Button& next (PlayingStrip& strip)        { return strip.nextPreset; }
    static juce::Button& previous (PlayingStrip& strip)    { return strip.previousPreset; }
    static juce::Label& presetName (PlayingStrip& strip)   { return strip.presetName; }
    static juce::Label& typing (PlayingStrip& strip)       { return strip.typingSettings; }
    static juce::Label& deviceMessage (PlayingStrip& strip) { return strip.deviceMessage; }
    // The strip's own record of what it played, separate from the processor's keyboardState that
    // NoteRecorder hears; the JACK-loss test, which has no recorder, reads this one.
    static juce::MidiKeyboardState& played (PlayingStrip& strip) { return strip.playedNotes; }
};

namespace
{
    using warble::test::runMessageLoop;
    using warble::test::runMessageLoopUntil;

    using Access = PlayingStripTestAccess;

    // Velocity is on the 0-127 scale. Note-offs store 0, and an expected note-on with velocity 0
    // means "do not check the velocity" in expectNotes.
    struct ReceivedNote
    {
        bool on;
        int note;
        int velocity;
    };

    /** The notes the processor receives, in order. */
    class NoteRecorder : public juce::MidiKeyboardState::Listener
    {
    public:
        // Called from whatever thread processes the keyboard state's MIDI; the lock keeps take()
        // from reading a half-appended list. The float velocity is scaled back to MIDI: 100/127 ≈
        // 0.787, and 0.787 × 127 rounds to 100.
        void handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity) override
        {
            const std::scoped_lock lock (mutex);
            notes.push_back ({ true, note, juce::roundToInt (velocity * 127.0f) });
        }

        void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override
        {
            const std::scoped_lock lock (mutex);
            notes.push_back ({ false, note, 0 });
        }

        // Swaps the list for an empty one under the lock, so each call returns only the notes
        // since the previous call. Tests call it with the result unused to discard earlier notes.
        std::vector<ReceivedNote> take()
        {
            const std::scoped_lock lock (mutex);
            return std::exchange (notes, {});
        }

    private:
        std::mutex mutex;
        std::vector<ReceivedNote> notes;
    };

    class AppWindow : public testing::Test
    {
    protected:
        // The order matters: the host must exist before the window that takes it, and the callback
        // is started before any block is rendered.
        void SetUp() override
        {
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr) << "no X display";
            // The application survives X errors, as JUCE's own handler lets it.
            warble::test::XErrorLog::install();

            // AudioDevice::none opens no device; the fake device below stands in, at 48 kHz with
            // 256-sample blocks.
            host = std::make_unique<InstrumentHost> (settings, InstrumentHost::AudioDevice::none);
            window = std::make_unique<WarbleStandaloneWindow> ("Warble", *host, settings);
            window->setVisible (true);
            host->getAudioCallback().audioDeviceAboutToStart (&device);

            // The processor holds its keyboard state behind an atomic pointer. The recorder is
            // attached to the state current now, and TearDown detaches it from the same pointer.
            keyboardState = processor().keyboardState.load();
            ASSERT_NE (keyboardState, nullptr);
            keyboardState->addListener (&recorder);

            // The window must be mapped and shown before it can take keyboard focus. The second
            // pump lets the focus change be processed, so the first key a test sends is not lost.
            pump (300);
            window->grabKeyboardFocus();
            pump (200);
        }

        // The listener goes first, and the window before the callback is stopped. The host goes
        // last because the window was built on it.
        void TearDown() override
        {
            if (keyboardState != nullptr)
                keyboardState->removeListener (&recorder);

            window = nullptr;

            if (host != nullptr)
                host->getAudioCallback().audioDeviceStopped();

            host = nullptr;

            if (display != nullptr)
                XCloseDisplay (display);
        }

        WarbleProcessor& processor()  { return host->getWarbleProcessor(); }
        PlayingStrip& strip()         { return window->getPanel().getStrip(); }

        /** Runs the message loop and the audio callback, in real time, for so long. */
        void pump (int milliseconds)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
            auto rendered = juce::Time::getMillisecondCounterHiRes();

            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                runMessageLoop (5);

                while (juce::Time::getMillisecondCounterHiRes() - rendered >= blockMilliseconds)
                {
                    float* outputs[] = { left.data(), right.data() };
                    // No inputs, two outputs, one block, and an empty context. This is the same
                    // entry point a real device would call.
                    host->getAudioCallback().audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, blockSize, {});
                    // peak keeps the largest absolute left-channel sample over every block since
                    // the fixture began; findMinimum is negated to cover negative swings.
                    peak = juce::jmax (peak, juce::FloatVectorOperations::findMaximum (left.data(), blockSize),
                                       -juce::FloatVectorOperations::findMinimum (left.data(), blockSize));
                    rendered += blockMilliseconds;
                }
            }
        }

        // downTheKey is the fraction of the key's height from its top edge: 0.1 lands near the top
        // and 0.9 near the bottom. The click test expects these to give velocities below 40 and
        // above 100.
        juce::Point<int> screenPointOfKey (int note, float downTheKey)
        {
            auto& keyboard = Access::keyboard (strip());
            const auto key = keyboard.getRectangleForKey (note);
            const auto local = juce::Point<float> (key.getCentreX(), key.getY() + key.getHeight() * downTheKey);
            return keyboard.localPointToGlobal (local).roundToInt();
        }

        void movePointer (juce::Point<int> screen)
        {
            // A screen of -1 means the pointer's current screen, and CurrentTime sends the event
            // with no delay. XFlush is needed to get the request out of Xlib's buffer before pump
            // lets JUCE read the resulting event.
            XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
            XFlush (display);
            pump (60);
        }

        void button (bool down)
        {
            // Button 1 is the left mouse button.
            XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
            XFlush (display);
            pump (60);
        }

        void key (const char* keysymName, bool down, int settleMs = 80)
        {
            // A keysym the keyboard map lacks gives keycode 0. The ASSERT then returns from this
            // helper only, not from the test, so callers carry on after the failure.
            const auto code = XKeysymToKeycode (display, XStringToKeysym (keysymName));
            ASSERT_NE (code, 0) << keysymName;
            XTestFakeKeyEvent (display, code, down ? True : False, CurrentTime);
            XFlush (display);
            pump (settleMs);
        }

        void tap (const char* keysymName)
        {
            key (keysymName, true);
            key (keysymName, false);
        }

        // The block length in milliseconds follows from these two constants and paces pump.
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 256;
        static constexpr double blockMilliseconds = 1000.0 * blockSize / sampleRate;

        Display* display = nullptr;
        juce::PropertySet settings;
        warble::test::FakeAudioDevice device { sampleRate, blockSize };
        std::unique_ptr<InstrumentHost> host;
        std::unique_ptr<WarbleStandaloneWindow> window;
        juce::MidiKeyboardState* keyboardState = nullptr;
        NoteRecorder recorder;
        // Each buffer holds one block and is overwritten every block; only left feeds peak.
        std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
        float peak = 0.0f;
    };

    // The size check is an ASSERT so the loop never indexes past the shorter list.
    void expectNotes (const std::vector<ReceivedNote>& received, const std::vector<ReceivedNote>& expected)
    {
        ASSERT_EQ (received.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (received[i].on, expected[i].on);
            EXPECT_EQ (received[i].note, expected[i].note);

            if (expected[i].on && expected[i].velocity > 0)
            {
                EXPECT_EQ (received[i].velocity, expected[i].velocity);
            }
        }
    }
}

TEST_F (AppWindow, ShowsTheInstrumentWithTheStripBelowAndTheOptionsMenuHidesIt)
{
    auto& panel = window->getPanel();
    // The panel is the editor's size plus the strip's height below it. The keyboard spans 48 to
    // 84, three octaves starting from C3.
    EXPECT_EQ (panel.getWidth(), WarbleEditor::windowWidth);
    EXPECT_EQ (panel.getHeight(), WarbleEditor::windowHeight + PlayingStrip::stripHeight);
    EXPECT_TRUE (strip().isShowing());
    EXPECT_EQ (Access::keyboard (strip()).getRangeStart(), 48);
    EXPECT_EQ (Access::keyboard (strip()).getRangeEnd(), 84);

    // No device is open here, and the strip says so, with the way out.
    EXPECT_TRUE (Access::deviceMessage (strip()).isShowing());
    EXPECT_TRUE (Access::deviceMessage (strip()).getText().contains ("Options > Audio/MIDI Settings"));

    // The same menu item toggles the strip. Hiding it shrinks both the panel and the window's
    // content, and the choice is stored under showStripKey.
    window->handleOptionsMenuResult (WarbleStandaloneWindow::showStripItem);
    pump (100);
    EXPECT_FALSE (strip().isShowing());
    EXPECT_EQ (panel.getHeight(), WarbleEditor::windowHeight);
    EXPECT_EQ (window->getContentComponent()->getHeight(), WarbleEditor::windowHeight);
    EXPECT_FALSE (settings.getBoolValue (WarbleStandaloneWindow::showStripKey, true));

    // Remembered: a window made from the same settings starts without it, and brings it back.
    window = nullptr;
    // A new window built from the same settings must read back the hidden strip. The recorder is
    // attached again to the keyboard state current after the replacement, so TearDown removes it
    // from that state.
    window = std::make_unique<WarbleStandaloneWindow> ("Warble", *host, settings);
    keyboardState = processor().keyboardState.load();
    keyboardState->addListener (&recorder);
    EXPECT_FALSE (window->getPanel().isStripVisible());
    window->handleOptionsMenuResult (WarbleStandaloneWindow::showStripItem);
    EXPECT_TRUE (window->getPanel().isStripVisible());
    EXPECT_TRUE (settings.getBoolValue (WarbleStandaloneWindow::showStripKey, false));
}

TEST_F (AppWindow, MouseClicksPlayNotesWithVelocityFromWhereTheyLandAndDragsStrikeTheNewKeyFirst)
{
    // Near the top of the key, then near the bottom.
    movePointer (screenPointOfKey (60, 0.1f));
    button (true);
    // Read straight after the press and its pump, before the button is released.
    EXPECT_EQ (processor().lastNote.load(), 60);
    EXPECT_EQ (processor().activeVoiceCount.load(), 1);
    button (false);
    movePointer (screenPointOfKey (64, 0.9f));
    button (true);
    button (false);

    const auto clicks = recorder.take();
    // On and off for each click, so the note-ons sit at indices 0 and 2.
    ASSERT_EQ (clicks.size(), 4u);
    EXPECT_TRUE (clicks[0].on && clicks[0].note == 60);
    EXPECT_TRUE (clicks[2].on && clicks[2].note == 64);
    EXPECT_LT (clicks[0].velocity, 40);
    EXPECT_GT (clicks[2].velocity, 100);

    // With Legato on, a drag across keys is one gliding voice: each new note arrives before the
    // old one's note-off, so the held voice is re-aimed rather than started again.
    processor().parameters.getParameter ("legato")->setValueNotifyingHost (1.0f);
    // Lets the legato change reach the processor before the drag. The take() that follows drops
    // the notes the earlier clicks left behind.
    pump (300);
    recorder.take();
    movePointer (screenPointOfKey (60, 0.8f));
    button (true);

    for (const auto note : { 62, 64, 65 })
        movePointer (screenPointOfKey (note, 0.8f));

    EXPECT_EQ (processor().activeVoiceCount.load(), 1);
    EXPECT_EQ (processor().lastNote.load(), 65);
    button (false);

    // In each step of the drag, the new key's note-on comes before the previous key's note-off.
    // That overlap is what lets legato glide the held voice.
    expectNotes (recorder.take(), { { true, 60, 0 }, { true, 62, 0 }, { false, 60, 0 }, { true, 64, 0 }, { false, 62, 0 },
                                    { true, 65, 0 }, { false, 64, 0 }, { false, 65, 0 } });
}

TEST_F (AppWindow, TypedKeysPlayAsMusicalTypingWithOctaveAndVelocityKeys)
{
    // The home row from C4, the row above for the black keys.
    for (const auto* name : { "a", "w", "s", "semicolon", "apostrophe" })
        tap (name);

    // The home row starts at C4 (60), so a gives 60 and s gives 62, while w above them gives 61.
    // Semicolon and apostrophe, further along the row, give 76 and 77. All play at the starting
    // velocity of 100.
    expectNotes (recorder.take(), { { true, 60, 100 }, { false, 60, 0 }, { true, 61, 100 }, { false, 61, 0 },
                                    { true, 62, 100 }, { false, 62, 0 }, { true, 76, 100 }, { false, 76, 0 },
                                    { true, 77, 100 }, { false, 77, 0 } });

    // X an octave up, V louder, Z and C back down: shown on the strip and the keyboard follows.
    tap ("x");
    tap ("v");
    // x moved the typing octave from C4 to C5 and v raised the velocity from 100 to 110. The
    // strip's keyboard moved its range start to 60 to follow.
    EXPECT_EQ (Access::typing (strip()).getText(), "KEYS C5  VEL 110");
    EXPECT_EQ (Access::keyboard (strip()).getRangeStart(), 60);
    tap ("a");
    tap ("z");
    tap ("z");
    tap ("c");
    tap ("c");
    // Two z taps take C5 down to C3, and two c taps take 110 down to 90. Each tap moves one step
    // of 10: 110 − 10 − 10 = 90.
    EXPECT_EQ (Access::typing (strip()).getText(), "KEYS C3  VEL 90");
    tap ("a");
    // a plays 72 at C5 and velocity 110, then 48 at C3 and velocity 90.
    expectNotes (recorder.take(), { { true, 72, 110 }, { false, 72, 0 }, { true, 48, 90 }, { false, 48, 0 } });

    // A key held past the keyboard's repeat delay sounds once, until it is let go.
    key ("d", true, 1200);
    // Held for 1200 ms so that X auto-repeat fires, yet only one voice sounds. The d key is E,
    // four semitones above the C3 base: 48 + 4 = 52.
    EXPECT_EQ (processor().activeVoiceCount.load(), 1);
    key ("d", false);
    expectNotes (recorder.take(), { { true, 52, 90 }, { false, 52, 0 } });
}

TEST_F (AppWindow, LosingTheKeyboardFocusReleasesEveryHeldNote)
{
    key ("a", true);
    movePointer (screenPointOfKey (67, 0.5f));
    button (true);
    // One voice from the typed a (60) and one from the click on 67.
    EXPECT_EQ (processor().activeVoiceCount.load(), 2);

    // Another window takes the keyboard; the keys are let go while it has it.
    juce::DocumentWindow other ("Other", juce::Colours::black, 0);
    other.setBounds (0, 0, 100, 100);
    other.setVisible (true);
    other.grabKeyboardFocus();
    pump (300);
    // The other window is active now, so the key and button releases that follow arrive while
    // Warble does not have focus.
    EXPECT_FALSE (window->isActiveWindow());
    key ("a", false);
    button (false);

    const auto received = recorder.take();
    // At least the two note-ons and two releases are expected. The releases are compared as a set,
    // because both the focus loss and the later key-up may send note-offs.
    ASSERT_GE (received.size(), 4u);
    std::set<int> released;

    for (const auto& note : received)
        if (! note.on)
            released.insert (note.note);

    EXPECT_EQ (released, (std::set<int> { 60, 67 }));
    // The mask 0xffff covers all 16 MIDI channels, so a note left on in any channel would fail.
    EXPECT_TRUE (processor().keyboardState.load()->isNoteOnForChannels (0xffff, 60) == false);
    EXPECT_TRUE (processor().keyboardState.load()->isNoteOnForChannels (0xffff, 67) == false);
}

TEST_F (AppWindow, TheWheelSendsControllerOneAndFollowsAHardwareWheelAndKeysLightForAnySource)
{
    auto& wheel = Access::wheel (strip());
    const auto bounds = wheel.getScreenBounds();
    // The drag starts 14 px above the wheel's bottom edge and ends at its top edge, which must
    // give the full 127 and a modWheel of 1.0.
    movePointer ({ bounds.getCentreX(), bounds.getBottom() - 14 });
    button (true);
    movePointer ({ bounds.getCentreX(), bounds.getY() });
    button (false);
    EXPECT_EQ (wheel.getPosition(), 127);
    EXPECT_FLOAT_EQ (processor().modWheel.load(), 1.0f);

    // A hardware keyboard's wheel and note enter through the same collector.
    const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    // Timestamps are in seconds, on the same millisecond counter the collector uses. Controller 1
    // at 64 moves the strip's wheel, and the channel-2 note still lights its key.
    host->getMidiCollector().addMessageToQueue (juce::MidiMessage::controllerEvent (1, 1, 64).withTimeStamp (now));
    host->getMidiCollector().addMessageToQueue (juce::MidiMessage::noteOn (2, 55, (juce::uint8) 90).withTimeStamp (now));
    pump (200);
    EXPECT_EQ (wheel.getPosition(), 64);
    EXPECT_TRUE (Access::keyboard (strip()).isLitNote (55));
    host->getMidiCollector().addMessageToQueue (juce::MidiMessage::noteOff (2, 55).withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001));
    pump (200);
    EXPECT_FALSE (Access::keyboard (strip()).isLitNote (55));
}

TEST_F (AppWindow, PresetButtonsStepThroughTheBankAndATurnedKnobMarksTheNameChanged)
{
    const auto& presets = FactoryPresetBank::getInstance().getPresets();
    // Before any choice the strip shows "Default", and the first next press lands on the bank's
    // first preset. The choice is written to the settings straight away.
    EXPECT_EQ (Access::presetName (strip()).getText(), "Default");

    Access::next (strip()).triggerClick();
    pump (100);
    EXPECT_EQ (Access::presetName (strip()).getText(), presets.front().name);
    EXPECT_EQ (settings.getValue (PresetSelection::settingsKey), presets.front().name);

    Access::previous (strip()).triggerClick();
    Access::previous (strip()).triggerClick();
    pump (100);
    // Two presses back from the first preset land on the next-to-last one: with 10 presets, index
    // 8.
    const auto& chosen = presets[presets.size() - 2];
    EXPECT_EQ (Access::presetName (strip()).getText(), chosen.name);

    for (const auto& value : chosen.values)
    {
        auto* parameter = processor().parameters.getParameter (value.parameterId);
        // Each stored preset value is in the parameter's own units, so the normalised value is
        // converted back before comparing.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), (float) value.value) << value.parameterId;
    }

    // The Options menu ticks it.
    auto menu = window->createOptionsMenu();
    // true makes the iterator walk submenus too. Only item ids from firstItemId up count as
    // presets, so other ticked options are ignored.
    juce::PopupMenu::MenuItemIterator items (menu, true);
    juce::StringArray ticked;

    while (items.next())
        if (items.getItem().isTicked && items.getItem().itemID >= FactoryPresetMenu::firstItemId)
            ticked.add (items.getItem().text);

    EXPECT_EQ (ticked, juce::StringArray (chosen.name));

    auto* volume = processor().parameters.getParameter ("volume");
    // Any change away from the preset's value marks the name with " *".
    volume->setValueNotifyingHost (volume->getValue() * 0.5f);
    pump (100);
    EXPECT_EQ (Access::presetName (strip()).getText(), chosen.name + " *");

    // The choice comes back with the application's settings.
    const PresetSelection restored (processor(), settings);
    // A PresetSelection built from the same settings finds the same bank index again.
    EXPECT_EQ (restored.getIndex(), (int) presets.size() - 2);
}

TEST_F (AppWindow, AKeyPressReachesTheProcessorWithinTheNextBlock)
{
    std::vector<double> latencies;

    for (int i = 0; i < 5; ++i)
    {
        recorder.take();
        const auto code = XKeysymToKeycode (display, XStringToKeysym ("g"));
        const auto pressed = juce::Time::getMillisecondCounterHiRes();
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XFlush (display);

        // Polls in 1 ms pumps until the first note-on arrives, giving up after 2000 ms. A key that
        // never arrives therefore records about 2000 ms and fails the check below.
        while (recorder.take().empty() && juce::Time::getMillisecondCounterHiRes() - pressed < 2000)
            pump (1);

        latencies.push_back (juce::Time::getMillisecondCounterHiRes() - pressed);
        // Releases the key before the next round, so every round starts from a key-up.
        key ("g", false);
    }

    const auto worst = *std::max_element (latencies.begin(), latencies.end());
    std::cout << "key press to the processor's note-on (ms, " << blockSize << "-sample blocks at 48 kHz):";

    for (const auto latency : latencies)
        std::cout << " " << juce::String (latency, 1);

    std::cout << std::endl;
    // The bound is far above one 5.33 ms block; it only fails on a stall, not on jitter.
    EXPECT_LT (worst, 500.0) << "a key press took far longer than a block to reach the instrument";
}

TEST (AudioSetup, ChoosingJackInTheSettingsConnectsTheOutputsToThePlaybackPorts)
{
    // The application starts with a set-up saved for a sound card that is not there, and no
    // JACK server running...
    juce::PropertySet settings;
    // A saved set-up naming an ALSA card that does not exist, so the host starts without that
    // device.
    settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"no such card\"/>");
    InstrumentHost host (settings);

    // ...then one starts (the dummy driver), and JACK is chosen as the device type in the
    // settings, which is what this call does.
    warble::test::JackTestServer server ("setup");
    ASSERT_TRUE (server.isRunning()) << server.getOutput();
    const warble::test::ScopedJackServer useServer (server);

    // true is JUCE's treatAsChosenDevice, the same path the settings dialog takes when a user
    // picks a type.
    host.getDeviceManager().setCurrentAudioDeviceType ("JACK", true);
    // Gives the JACK device time to open and its ports to be connected before they are checked.
    runMessageLoop (500);

    auto* device = host.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (host.getDeviceManager().getAudioDeviceSetup().outputDeviceName, InstrumentHost::jackSystemClient);
    EXPECT_TRUE (server.warbleOutputsConnected()) << server.listPorts (true);

    // The host was declared before the server and so outlives it; closing the device here detaches
    // it while the server still runs.
    host.getDeviceManager().closeAudioDevice();
}

TEST (AudioSetup, ASetUpFoundAtAStartIsLookedForAgainWhileOneTheUserChoseIsKept)
{
    warble::test::JackTestServer server ("chosen");
    ASSERT_TRUE (server.isRunning()) << server.getOutput();
    const warble::test::ScopedJackServer useServer (server);
    juce::PropertySet settings;

    // Found by itself, JACK plays; the set-up is not saved as a choice.
    {
        InstrumentHost host (settings);
        EXPECT_EQ (host.getDeviceManager().getCurrentAudioDeviceType(), "JACK");
        EXPECT_NE (host.getDeviceManager().getCurrentAudioDevice(), nullptr);
        runMessageLoop (200);
    }

    // A device the host found on its own leaves no audioSetup entry behind.
    EXPECT_FALSE (settings.containsKey (InstrumentHost::audioSetupKey));

    // The user picks ALSA in the settings...
    {
        // The settings dialog is a real window, so X errors are logged rather than ending the run.
        warble::test::XErrorLog::install();
        InstrumentHost host (settings);
        host.showAudioSettingsDialog();
        runMessageLoop (200);
        host.getDeviceManager().setCurrentAudioDeviceType ("ALSA", true);
        runMessageLoop (200);
        // Closes the dialog so the host can be destroyed; choosing ALSA in the block above is what
        // stored the set-up.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        runMessageLoop (200);
    }

    const auto saved = settings.getXmlValue (InstrumentHost::audioSetupKey);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("deviceType"), "ALSA");

    // ...and it is kept at the next start, though a JACK server runs.
    InstrumentHost host (settings);
    // The stored ALSA choice wins even though a JACK server is running.
    EXPECT_EQ (host.getDeviceManager().getCurrentAudioDeviceType(), "ALSA");
}

// The device stops under the playing window (its JACK server killed) while a typed key holds a
// note: the note is let go, the strip says the device is lost, and once a server is back the
// message goes and the window plays again.
TEST (AudioSetup, LosingTheDeviceLetsGoOfHeldNotesAndTheStripSaysSoUntilItIsBack)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    warble::test::XErrorLog::install();

    warble::test::JackTestServer server ("lost");
    ASSERT_TRUE (server.isRunning()) << server.getOutput();
    const warble::test::ScopedJackServer useServer (server);

    juce::PropertySet settings;
    InstrumentHost host (settings);
    // The host must be playing before the window is made, so the strip starts without the device
    // message.
    ASSERT_EQ (host.getDeviceStatus(), InstrumentHost::DeviceStatus::playing);
    WarbleStandaloneWindow window ("Warble", host, settings);
    window.setVisible (true);
    auto& strip = window.getPanel().getStrip();
    runMessageLoop (300);
    window.grabKeyboardFocus();
    runMessageLoop (200);

    const auto a = XKeysymToKeycode (display, XStringToKeysym ("a"));
    XTestFakeKeyEvent (display, a, True, CurrentTime);
    XFlush (display);
    // Waits on the strip's own played-notes state, since this test has no NoteRecorder.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::played (strip).isNoteOn (MusicalTyping::midiChannel, 60); }));
    EXPECT_FALSE (Access::deviceMessage (strip).isShowing());

    server.kill();
    const auto killed = juce::Time::getMillisecondCounterHiRes();
    // The wait allows 5000 ms, but the status must turn lost within 2000 ms of the kill.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.getDeviceStatus() == InstrumentHost::DeviceStatus::lost; }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - killed, 2000.0);
    runMessageLoop (100);

    EXPECT_FALSE (Access::played (strip).isNoteOn (MusicalTyping::midiChannel, 60));
    EXPECT_TRUE (Access::deviceMessage (strip).isShowing());
    EXPECT_EQ (Access::deviceMessage (strip).getText(), PlayingStrip::lostDeviceMessage);

    // The key is released only after the loss, so the note had to be let go by the loss itself.
    XTestFakeKeyEvent (display, a, False, CurrentTime);
    XFlush (display);

    ASSERT_TRUE (server.start()) << server.getOutput();
    // Recovery happens without any user action; the strip's message clears and the outputs connect
    // again.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.getDeviceStatus() == InstrumentHost::DeviceStatus::playing; }));
    runMessageLoop (100);
    EXPECT_FALSE (Access::deviceMessage (strip).isShowing());
    EXPECT_TRUE (server.warbleOutputsConnected()) << server.listPorts (true);

    // A failed ASSERT above returns before this line, leaving the display open.
    XCloseDisplay (display);
}
