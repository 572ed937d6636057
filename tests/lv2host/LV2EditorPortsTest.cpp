#include "lv2host/HeldValues.h"
#include "lv2host/LV2UiHost.h"
#include "lv2host/Version100Session.h"
#include "support/HostMainLoop.h"
#include "support/ParameterValues.h"
#include "support/X11HostWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

// Warble's own window in an LV2 host, beside the plug-in run by the tests' lilv host: the window
// is opened through the plug-in's LV2 UI descriptor in an X11 window of the host's, as hosts embed
// it, on the X server the tests run on. The host's ports follow a knob or the switch moved in the
// window (the UI writes them), and the window's parameters follow the host's ports; what the
// plug-in holds is read from its state. Blocks run on a thread of their own, as a host's audio
// thread runs them beside its UI thread.
namespace
{
    using namespace std::chrono_literals;
    using warble::test::LilvPluginHost;
    using warble::test::LV2UiHost;
    using warble::test::Values;
    using warble::test::X11HostWindow;
    using warble::test::expectValues;
    using warble::test::runMainLoopFor;
    using warble::test::runMainLoopUntil;

    constexpr int editorWidth = 500, editorHeight = 280;

    // Where the editor places its controls (500 x 280, fixed): the middle of the Reverb knob's
    // dial, the last of the second row, and of the Legato switch, below the knobs.
    constexpr int reverbKnobX = 458, reverbKnobY = 185;
    constexpr int legatoSwitchX = 278, legatoSwitchY = 251;

    constexpr uint32_t reverbPort = 14, legatoPort = 15, volumePort = 13;

    void runBlockOnAudioThread (LilvPluginHost& host)
    {
        std::thread audio ([&host] { host.runBlock(); });
        audio.join();
    }

    const auto& defaults = warble::test::defaultValues;

    /** The plug-in in the tests' lilv host, and a host's window on the X server for its UI. */
    class LV2Editor : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_EQ (plugin.getError(), "");
            ASSERT_TRUE (window.isOpen()) << "no X display";
        }

        /** After a block of the plug-in's, its UI opened in the window and told every control
            input port's value, as hosts tell a UI once it is open. */
        void openEditor()
        {
            runBlockOnAudioThread (plugin);
            editor = std::make_unique<LV2UiHost> (plugin, window.getWindow());
            ASSERT_EQ (editor->getError(), "");

            for (const auto& port : plugin.controlInputs())
                editor->sendPortEvent (port.index, plugin.getControl (port.symbol));
        }

        LilvPluginHost plugin { WARBLE_BUILT_LV2_BUNDLE, WARBLE_LV2_URI };
        X11HostWindow window { editorWidth, editorHeight };
        std::unique_ptr<LV2UiHost> editor;
    };
}

TEST_F (LV2Editor, FollowsTheHostsPortsAndWritesNoneOfThemBack)
{
    // The ports' values a host sends once the UI is open change nothing and are not echoed.
    ASSERT_NO_FATAL_FAILURE (openEditor());
    runMainLoopFor (*editor, 300ms);
    expectValues (warble::test::heldValues (plugin), defaults, "the window opened");

    // A port the host changes and tells the UI of: the parameter follows at once, before the
    // plug-in's next block.
    auto expected = defaults;
    plugin.setControl ("reverb", 0.9f);
    editor->sendPortEvent (reverbPort, 0.9f);
    expected["reverb"] = 0.9f;
    expectValues (warble::test::heldValues (plugin), expected, "Reverb's port event");

    // A port the host changes before a block: the plug-in follows it in the block.
    plugin.setControl ("volume", 0.2f);
    runBlockOnAudioThread (plugin);
    expected["volume"] = 0.2f;
    editor->sendPortEvent (volumePort, 0.2f);
    runMainLoopFor (*editor, 300ms);
    expectValues (warble::test::heldValues (plugin), expected, "Volume's port in a block");

    EXPECT_TRUE (editor->portWrites.empty()) << "the window wrote " << editor->portWrites.size() << " values the host had set";
    EXPECT_EQ (editor->getError(), "");
}

TEST_F (LV2Editor, AKnobOrTheSwitchMovedInTheWindowMovesTheHostsPort)
{
    ASSERT_NO_FATAL_FAILURE (openEditor());
    runMainLoopFor (*editor, 300ms);
    ASSERT_TRUE (editor->portWrites.empty());

    struct Move
    {
        const char* what;
        std::function<void()> perform;
        const char* symbol;
        uint32_t port;
    };

    const Move moves[] = {
        { "the wheel turned on the Reverb knob", [&] { window.turnWheelUp (reverbKnobX, reverbKnobY); }, "reverb", reverbPort },
        { "the Legato switch clicked", [&] { window.click (legatoSwitchX, legatoSwitchY); }, "legato", legatoPort },
    };

    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.what);
        const auto before = warble::test::heldValues (plugin).at (move.symbol);
        editor->portWrites.clear();
        move.perform();
        ASSERT_TRUE (runMainLoopUntil (*editor, [&] { return ! editor->portWrites.empty(); }));
        runMainLoopFor (*editor, 200ms);

        // One write, of the port, with the value the plug-in now holds.
        ASSERT_EQ (editor->portWrites.size(), 1u);
        const auto [port, value] = editor->portWrites.front();
        EXPECT_EQ (port, move.port);
        EXPECT_NE (value, before);
        EXPECT_FLOAT_EQ (warble::test::heldValues (plugin).at (move.symbol), value);

        // The host takes it into its port, and the plug-in's next block changes nothing more.
        plugin.setControl (move.symbol, value);
        runBlockOnAudioThread (plugin);
        runMainLoopFor (*editor, 100ms);
        EXPECT_FLOAT_EQ (warble::test::heldValues (plugin).at (move.symbol), value);
        EXPECT_EQ (editor->portWrites.size(), 1u);
    }

    EXPECT_EQ (editor->getError(), "");
}

TEST_F (LV2Editor, OpenedAfterAnOldSessionItBringsTheHostsPortsToTheRestoredValues)
{
    // A session saved by 1.0.0 restores only the plug-in's state: the host's ports keep their
    // defaults, which the plug-in does not follow, as they have not changed.
    const auto state = plugin.stateFromText (warble::test::version100LV2State());
    ASSERT_TRUE (plugin.restoreState (state.get()));

    ASSERT_NO_FATAL_FAILURE (openEditor());
    ASSERT_TRUE (runMainLoopUntil (*editor, [&] { return editor->portWrites.size() >= warble::test::version100Values.size(); }));
    runMainLoopFor (*editor, 200ms);

    Values written;

    for (const auto& [port, value] : editor->portWrites)
        for (const auto& described : plugin.controlInputs())
            if (described.index == port)
                written[described.symbol] = value;

    EXPECT_EQ (editor->portWrites.size(), warble::test::version100Values.size());
    expectValues (written, warble::test::version100Values, "written to the host's ports");
    expectValues (warble::test::heldValues (plugin), warble::test::version100Values, "held");

    // The host takes them: its ports and the plug-in agree, and nothing moves in the next block.
    for (const auto& [symbol, value] : written)
        plugin.setControl (symbol, value);

    runBlockOnAudioThread (plugin);
    expectValues (warble::test::heldValues (plugin), warble::test::version100Values, "held after the host took them");
    EXPECT_EQ (editor->getError(), "");
}
