/*
 * Loads the built VST3 through JUCE's VST3 hosting and exercises its editor under X11. Each test
 * gets a freshly loaded and prepared instance from the fixture. In the first test, AudioThread
 * keeps feeding notes into processBlock, so editors are opened and closed while audio runs. The
 * paint test uses Xlib to find the plug-in's embedded window by its size and reads one pixel from
 * it. Because painting happens on the message loop, the tests keep pumping it while they wait.
 */
#include "support/XErrorLog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <thread>

namespace
{
    // The deepest viewable window of the given size under `window`: a hosted editor's own window
    // is embedded below the host's.
    ::Window findWindowOfSize (::Display* display, ::Window window, int width, int height)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;

        // A zero return means the query failed and no child list was allocated, so the window
        // counts as not found.
        if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
            return 0;

        ::Window found = 0;

        // The search is depth-first: a child's descendants are checked before the child itself, so
        // the deepest match is kept, and the loop stops at the first match.
        for (unsigned int i = 0; i < numChildren && found == 0; ++i)
        {
            found = findWindowOfSize (display, children[i], width, height);

            XWindowAttributes attributes;

            // IsViewable also needs every ancestor to be mapped, so a hidden window of the right
            // size is skipped.
            if (found == 0 && XGetWindowAttributes (display, children[i], &attributes) != 0
                && attributes.width == width && attributes.height == height && attributes.map_state == IsViewable)
                found = children[i];
        }

        // The child list comes from XQueryTree and is freed only after the recursion has finished
        // reading it.
        if (children != nullptr)
            XFree (children);

        return found;
    }

    unsigned long pixelAt (::Display* display, ::Window window, int x, int y)
    {
        // This is a one-by-one image; XGetImage gives null when the window or point can't be read,
        // and that reads as pixel 0.
        auto* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return 0;

        const auto pixel = XGetPixel (image, 0, 0);
        XDestroyImage (image);
        // Only the low 24 bits are kept, so any higher byte in a 32-bit pixel cannot break the
        // comparison with the expected colour.
        return pixel & 0xffffff;
    }

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;

    // Plays notes into the hosted plug-in, block after block, until stopped.
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p)
        {
            // The thread member is declared last, so plugin, running and blocksDone are already
            // set up when run() starts.
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            // Joining here means the plug-in must outlive this object; in the test, TearDown
            // releases the plug-in only after the test body's AudioThread is gone.
            running.store (false);
            thread.join();
        }

        int blocks() const  { return blocksDone.load(); }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            int step = 0;

            while (running.load())
            {
                // Each block holds one note, cycling through MIDI 48–71, plus a controller 1 value
                // cycling 0–127. For example, step 30 plays note 54 and sends controller value 30,
                // and the note ends at sample 96 of the 128-sample block.
                const auto note = 48 + step % 24;
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, step % 128), 16);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 96);
                plugin.processBlock (buffer, midi);
                ++step;
                // The count lets the test confirm that blocks were really processed while editors
                // opened and closed.
                blocksDone.fetch_add (1);

                // Roughly real time, so the message thread gets its share of two cores.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        juce::AudioPluginInstance& plugin;
        std::atomic<bool> running { true };
        std::atomic<int> blocksDone { 0 };
        std::thread thread;
    };

    class HostedEditor : public testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // JUCE installs no handler of its own outside an application.
            warble::test::XErrorLog::install();
        }

        void SetUp() override
        {
            juce::OwnedArray<juce::PluginDescription> found;
            // A failed assertion in SetUp ends SetUp, and gtest then skips the test body.
            format.findAllTypesForFile (found, WARBLE_BUILT_VST3_BUNDLE);
            ASSERT_EQ (found.size(), 1);

            juce::String error;
            plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
            ASSERT_NE (plugin, nullptr) << error;

            plugin->enableAllBuses();
            plugin->prepareToPlay (sampleRate, blockSize);
        }

        void TearDown() override
        {
            // plugin is null here if SetUp failed before or at createInstanceFromDescription.
            if (plugin != nullptr)
                plugin->releaseResources();
        }

        static void pumpMessages (int milliseconds)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        }

        juce::VST3PluginFormat format;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };
}

TEST_F (HostedEditor, OpensAt500By280AndClosesWhileAudioRuns)
{
    ASSERT_TRUE (plugin->hasEditor());

    AudioThread audio (*plugin);

    // Forty open/close cycles: every fourth one waits 60 ms for messages, the others 15 ms.
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE (i);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 500);
        EXPECT_EQ (editor->getHeight(), 280);

        {
            juce::DocumentWindow window ("Warble", juce::Colours::black, juce::DocumentWindow::closeButton, true);
            // Non-owned content leaves the editor to the unique_ptr; clearing it before the window
            // goes keeps the window from holding a deleted component.
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);

            // The plug-in's own JUCE runs its messages, painting included, through this loop.
            pumpMessages (i % 4 == 0 ? 60 : 15);

            EXPECT_TRUE (editor->isShowing());
            EXPECT_EQ (editor->getWidth(), 500);
            EXPECT_EQ (editor->getHeight(), 280);

            window.clearContentComponent();
        }

        editor.reset();
        EXPECT_EQ (plugin->getActiveEditor(), nullptr);
        pumpMessages (5);
    }

    EXPECT_GT (audio.blocks(), 0);
}

TEST_F (HostedEditor, PaintsIntoItsEmbeddedWindow)
{
    std::unique_ptr<::Display, decltype (&XCloseDisplay)> display (XOpenDisplay (nullptr), &XCloseDisplay);
    ASSERT_NE (display, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    {
        juce::DocumentWindow window ("Warble", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);

        // On Linux the peer's native handle is the X window ID, which becomes the root of the
        // search.
        const auto hostWindow = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

        // Wait, with a generous deadline, for the plug-in to embed its window and paint the
        // background, 0x030008, into it.
        ::Window pluginWindow = 0;
        unsigned long background = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        // The loop polls until the expected colour shows or ten seconds pass; both expectations
        // below report what was last seen.
        while (background != 0x030008 && juce::Time::getMillisecondCounter() < deadline)
        {
            pumpMessages (20);
            pluginWindow = findWindowOfSize (display.get(), hostWindow, 500, 280);

            if (pluginWindow != 0)
                background = pixelAt (display.get(), pluginWindow, 5, 100);
        }

        EXPECT_NE (pluginWindow, 0u);
        EXPECT_EQ (background, 0x030008u);

        window.clearContentComponent();
    }

    // Closed as a host closes it, with its message loop still running afterwards.
    editor.reset();
    // Pumping after the reset lets any messages the closing editor posted run while the loop is
    // still alive.
    pumpMessages (20);
}
