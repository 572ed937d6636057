#include <gtest/gtest.h>

#include "EmbeddedEditor.h"
#include "support/X11HostWindow.h"
#include "support/XErrorLog.h"

#include <X11/keysym.h>

#include <chrono>
#include <functional>

// Warble's editor as a guest in a host's window, in each format: a click, a double-click or a
// drag anywhere in it leaves the keyboard with the host while its controls answer the mouse as
// ever; opening and closing it on a display without a window manager meets no X error.
namespace
{
    using namespace warble::test;

    struct Point
    {
        int x, y;
    };

    // Where a user clicks the controls, in the editor's pixels at a scale of 1.
    constexpr Point waveKnob { 265, 85 };
    constexpr Point reverbKnob { 458, 186 };
    constexpr Point pad { 116, 150 };
    constexpr Point legatoSwitch { 260, 251 };

    constexpr int editorWidth = 500;
    constexpr std::uint32_t editorBackground = 0x030008;

    const Parameter reverb { "reverb", "Reverb" };
    const Parameter legato { "legato", "Legato" };
    constexpr double reverbDefault = 0.35;

    class EditorInHostWindow : public testing::TestWithParam<EditorHost>
    {
    protected:
        void openEditor (double scale = 1.0)
        {
            ASSERT_TRUE (window.isOpen()) << "no X display";
            editor = EmbeddedEditor::open (GetParam(), window.getWindow(), scale);
            ASSERT_TRUE (editor->getError().empty()) << editor->getError();

            // Shown once its window is in the host's and the background is painted into it.
            ASSERT_TRUE (runUntil ([&]
            {
                const auto embedded = window.embeddedWindow();
                return embedded != 0 && window.capture (embedded).at (4, 100) == editorBackground;
            })) << "the editor was not shown";
        }

        void closeEditor()
        {
            editor->close();
            ASSERT_TRUE (runUntil ([&] { return window.embeddedWindow() == 0; })) << "the editor stayed";
            editor.reset();
        }

        /** Turns the host's main loop until the condition holds; false at a deadline far beyond
            what a slow machine needs. */
        bool runUntil (const std::function<bool()>& condition)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

            while (! condition())
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;

                if (editor != nullptr)
                    editor->runMainLoopOnce();
            }

            return true;
        }

        /** A click on the switch, whose flip shows that the editor has handled every event the
            server sent it before. */
        void clickSwitchAndWaitForIt()
        {
            const auto before = editor->parameterValue (legato);
            window.click (legatoSwitch.x, legatoSwitch.y);
            ASSERT_TRUE (runUntil ([&] { return editor->parameterValue (legato) != before; }))
                << "the switch did not answer the click";
        }

        XErrorLog xErrors;
        X11HostWindow window { 1100, 640 };
        std::unique_ptr<EmbeddedEditor> editor;
    };

}

TEST_P (EditorInHostWindow, LeavesTheKeyboardWithTheHostWhileItsControlsAnswerTheMouse)
{
    openEditor();

    struct Action
    {
        const char* what;
        std::function<void()> perform;
        std::function<void()> check;
    };

    const Action actions[] = {
        { "a click on a knob",     [&] { window.click (waveKnob.x, waveKnob.y); }, [] {} },
        { "a click on the pad",    [&] { window.click (pad.x, pad.y); }, [] {} },
        { "a click on the switch", [] {}, [] {} },
        { "a drag up a knob",
          [&] { window.drag (reverbKnob.x, reverbKnob.y, reverbKnob.x, reverbKnob.y - 40); },
          [&] { EXPECT_GT (editor->parameterValue (reverb), reverbDefault + 0.1) << "the knob did not turn"; } },
        { "a double-click on that knob",
          [&] { window.click (reverbKnob.x, reverbKnob.y, 2); },
          [&] { EXPECT_NEAR (editor->parameterValue (reverb), reverbDefault, 1.0e-6) << "the knob is not back at its default"; } },
    };

    for (const auto& action : actions)
    {
        SCOPED_TRACE (action.what);
        window.takeKeyboardFocus();
        window.takeKeyPresses (XK_space);

        action.perform();
        clickSwitchAndWaitForIt();
        action.check();

        EXPECT_EQ (window.keyboardFocus(), window.getWindow()) << "the editor took the keyboard";

        // Typed with the pointer beside the editor: over it, the X server hands the keys to the
        // window under the pointer, whichever of the host's windows has the focus.
        window.movePointer (editorWidth * 2 + 40, 100);
        window.typeKey (XK_space);
        EXPECT_TRUE (runUntil ([&] { return window.takeKeyPresses (XK_space) > 0; })) << "the key did not reach the host";
    }

    EXPECT_EQ (xErrors.errors(), std::vector<std::string> {});
}

TEST_P (EditorInHostWindow, OpensAndClosesOnABareDisplayWithoutXErrors)
{
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE (opening);
        openEditor();
        window.click (pad.x, pad.y);
        closeEditor();
    }

    EXPECT_EQ (xErrors.errors(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P (Hosts, EditorInHostWindow,
                          testing::Values (EditorHost::clap, EditorHost::vst3, EditorHost::lv2),
                          [] (const auto& info) { return std::string (nameOf (info.param)); });
