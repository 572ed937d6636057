#include "lv2host/HeldValues.h"
#include "lv2host/Version100Session.h"

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>

#include <thread>

// Warble's own window in an LV2 host, beside the plug-in run by the tests' lilv host: the window
// is opened through the plug-in's LV2 UI descriptor in an X11 window of the host's, as hosts embed
// it, on the X server the tests run on. The host's ports follow a knob or the switch moved in the
// window (the UI writes them), and the window's parameters follow the host's ports; what the
// plug-in holds is read from its state. Blocks run on a thread of their own, as a host's audio
// thread runs them beside its UI thread.
namespace
{
    using warble::test::LilvPluginHost;
    using warble::test::Values;
    using warble::test::expectValues;

    constexpr int editorWidth = 500, editorHeight = 280;

    // Xlib's default error handler ends the process, and JUCE's windows meet harmless errors on
    // an X server without a window manager (Xvfb); the handler is the process's, the plug-in's
    // connection included.
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }

    // Where the editor places its controls (500 x 280, fixed): the middle of the Reverb knob's
    // dial, the last of the second row, and of the Legato switch, below the knobs.
    constexpr int reverbKnobX = 458, reverbKnobY = 185;
    constexpr int legatoSwitchX = 278, legatoSwitchY = 251;

    constexpr uint32_t reverbPort = 14, legatoPort = 15, volumePort = 13;

    /** A host's window on the X server, the plug-in's UI embedded in it, and the host's side of
        the UI: its writes recorded, its port events sent, its idle call made as a host's main
        loop makes it. */
    class EditorHost
    {
    public:
        explicit EditorHost (LilvPluginHost& pluginHost)
        {
            XSetErrorHandler (ignoreXError);
            display = XOpenDisplay (nullptr);

            if (display == nullptr)
            {
                error = "no X display";
                return;
            }

            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, editorWidth, editorHeight, 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);

            library = dlopen ((std::string (WARBLE_BUILT_LV2_BUNDLE) + "/libWarble.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            const auto getDescriptor = library != nullptr ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"))
                                                          : nullptr;
            descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;

            if (descriptor == nullptr)
            {
                error = "no LV2 UI in libWarble.so";
                return;
            }

            LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (window) };
            LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, pluginHost.getInstanceHandle() };
            LV2_Feature mapFeature { LV2_URID__map, &map };
            LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
            const LV2_Feature* features[] { &parentFeature, &instanceFeature, &mapFeature, &idleFeature, nullptr };
            LV2UI_Widget widget = nullptr;

            ui = descriptor->instantiate (descriptor, WARBLE_LV2_URI, WARBLE_BUILT_LV2_BUNDLE, write, this, &widget, features);
            idle = ui != nullptr ? static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface)) : nullptr;

            if (ui == nullptr || idle == nullptr)
                error = "the UI did not open";
        }

        ~EditorHost()
        {
            if (ui != nullptr)
                descriptor->cleanup (ui);

            if (library != nullptr)
                dlclose (library);

            if (display != nullptr)
            {
                XDestroyWindow (display, window);
                XCloseDisplay (display);
            }
        }

        const std::string& getError() const noexcept  { return error; }

        /** A control port's value, as a host tells its UI. */
        void sendPortEvent (uint32_t port, float value)
        {
            descriptor->port_event (ui, port, sizeof (float), 0, &value);
        }

        /** The host's main loop, for a while: the UI's idle call about every 10 ms. */
        void runMainLoop (int milliseconds)
        {
            for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
                 std::chrono::steady_clock::now() < end;)
            {
                idle->idle (ui);
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }

        /** The main loop until the UI has written to the host at least so many times. */
        bool runUntilWrites (size_t count)
        {
            for (int turn = 0; turn < 1000 && writes.size() < count; ++turn)
                runMainLoop (10);

            return writes.size() >= count;
        }

        void movePointer (int x, int y)
        {
            XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
            XSync (display, False);
        }

        void pressButton (unsigned int button)
        {
            XTestFakeButtonEvent (display, button, True, CurrentTime);
            XTestFakeButtonEvent (display, button, False, CurrentTime);
            XSync (display, False);
        }

        /** What the UI wrote to the host's ports, in order: port index and value. */
        std::vector<std::pair<uint32_t, float>> writes;

    private:
        static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            auto& host = *static_cast<EditorHost*> (controller);

            if (protocol == 0 && size == sizeof (float))
                host.writes.emplace_back (port, *static_cast<const float*> (buffer));
            else
                host.error = "a write that is not a control port's value";
        }

        static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& urids = static_cast<EditorHost*> (handle)->urids;
            return urids.try_emplace (uri, (LV2_URID) urids.size() + 1).first->second;
        }

        std::string error;
        ::Display* display = nullptr;
        ::Window window = 0;
        void* library = nullptr;
        const LV2UI_Descriptor* descriptor = nullptr;
        LV2UI_Handle ui = nullptr;
        const LV2UI_Idle_Interface* idle = nullptr;
        std::map<std::string, LV2_URID> urids;
        LV2_URID_Map map { this, mapUri };
    };

    void runBlockOnAudioThread (LilvPluginHost& host)
    {
        std::thread audio ([&host] { host.runBlock(); });
        audio.join();
    }

    /** Every control input port's value sent to the UI, as hosts send them once it is open. */
    void sendEveryPort (EditorHost& editor, const LilvPluginHost& host)
    {
        for (const auto& port : host.controlInputs())
            editor.sendPortEvent (port.index, host.getControl (port.symbol));
    }

    std::unique_ptr<LilvPluginHost> openPlugin()
    {
        auto host = std::make_unique<LilvPluginHost> (WARBLE_BUILT_LV2_BUNDLE, WARBLE_LV2_URI);
        EXPECT_EQ (host->getError(), "");
        return host;
    }

    const auto& defaults = warble::test::defaultValues;
}

TEST (LV2Editor, FollowsTheHostsPortsAndWritesNoneOfThemBack)
{
    const auto plugin = openPlugin();
    runBlockOnAudioThread (*plugin);
    EditorHost editor (*plugin);
    ASSERT_EQ (editor.getError(), "");

    // The ports' values a host sends once the UI is open change nothing and are not echoed.
    sendEveryPort (editor, *plugin);
    editor.runMainLoop (300);
    expectValues (warble::test::heldValues (*plugin), defaults, "the window opened");

    // A port the host changes and tells the UI of: the parameter follows at once, before the
    // plug-in's next block.
    auto expected = defaults;
    plugin->setControl ("reverb", 0.9f);
    editor.sendPortEvent (reverbPort, 0.9f);
    expected["reverb"] = 0.9f;
    expectValues (warble::test::heldValues (*plugin), expected, "Reverb's port event");

    // A port the host changes before a block: the plug-in follows it in the block.
    plugin->setControl ("volume", 0.2f);
    runBlockOnAudioThread (*plugin);
    expected["volume"] = 0.2f;
    editor.sendPortEvent (volumePort, 0.2f);
    editor.runMainLoop (300);
    expectValues (warble::test::heldValues (*plugin), expected, "Volume's port in a block");

    EXPECT_TRUE (editor.writes.empty()) << "the window wrote " << editor.writes.size() << " values the host had set";
    EXPECT_EQ (editor.getError(), "");
}

TEST (LV2Editor, AKnobOrTheSwitchMovedInTheWindowMovesTheHostsPort)
{
    const auto plugin = openPlugin();
    runBlockOnAudioThread (*plugin);
    EditorHost editor (*plugin);
    ASSERT_EQ (editor.getError(), "");
    sendEveryPort (editor, *plugin);
    editor.runMainLoop (300);
    ASSERT_TRUE (editor.writes.empty());

    struct Move
    {
        const char* what;
        int x, y;
        unsigned int button;    // 1 a click, 4 the wheel turned up a notch
        const char* symbol;
        uint32_t port;
    };

    const Move moves[] = {
        { "the wheel turned on the Reverb knob", reverbKnobX, reverbKnobY, 4, "reverb", reverbPort },
        { "the Legato switch clicked", legatoSwitchX, legatoSwitchY, 1, "legato", legatoPort },
    };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.what);
        const auto before = warble::test::heldValues (*plugin).at (move.symbol);
        editor.writes.clear();
        editor.movePointer (move.x, move.y);
        editor.pressButton (move.button);
        ASSERT_TRUE (editor.runUntilWrites (1));
        editor.runMainLoop (200);

        // One write, of the port, with the value the plug-in now holds.
        ASSERT_EQ (editor.writes.size(), 1u);
        const auto [port, value] = editor.writes.front();
        EXPECT_EQ (port, move.port);
        EXPECT_NE (value, before);
        EXPECT_FLOAT_EQ (warble::test::heldValues (*plugin).at (move.symbol), value);

        // The host takes it into its port, and the plug-in's next block changes nothing more.
        plugin->setControl (move.symbol, value);
        runBlockOnAudioThread (*plugin);
        editor.runMainLoop (100);
        EXPECT_FLOAT_EQ (warble::test::heldValues (*plugin).at (move.symbol), value);
        EXPECT_EQ (editor.writes.size(), 1u);
    }

    EXPECT_EQ (editor.getError(), "");
}

TEST (LV2Editor, OpenedAfterAnOldSessionItBringsTheHostsPortsToTheRestoredValues)
{
    // A session saved by 1.0.0 restores only the plug-in's state: the host's ports keep their
    // defaults, which the plug-in does not follow, as they have not changed.
    const auto plugin = openPlugin();
    const auto state = plugin->stateFromText (warble::test::version100LV2State());
    ASSERT_TRUE (plugin->restoreState (state.get()));
    runBlockOnAudioThread (*plugin);

    EditorHost editor (*plugin);
    ASSERT_EQ (editor.getError(), "");
    sendEveryPort (editor, *plugin);
    ASSERT_TRUE (editor.runUntilWrites (warble::test::version100Values.size()));
    editor.runMainLoop (200);

    Values written;

    for (const auto& [port, value] : editor.writes)
        for (const auto& described : plugin->controlInputs())
            if (described.index == port)
                written[described.symbol] = value;

    EXPECT_EQ (editor.writes.size(), warble::test::version100Values.size());
    expectValues (written, warble::test::version100Values, "written to the host's ports");
    expectValues (warble::test::heldValues (*plugin), warble::test::version100Values, "held");

    // The host takes them: its ports and the plug-in agree, and nothing moves in the next block.
    for (const auto& [symbol, value] : written)
        plugin->setControl (symbol, value);

    runBlockOnAudioThread (*plugin);
    expectValues (warble::test::heldValues (*plugin), warble::test::version100Values, "held after the host took them");
    EXPECT_EQ (editor.getError(), "");
}
