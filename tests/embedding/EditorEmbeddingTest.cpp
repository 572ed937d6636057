#include <gtest/gtest.h>

#include "EmbeddedEditor.h"
#include "support/HostMainLoop.h"
#include "support/X11HostWindow.h"
#include "support/XErrorLog.h"

#include <X11/keysym.h>

#include <cmath>
#include <functional>

// Warble's editor as a guest in a host's window, in each format: a click, a double-click or a
// drag anywhere in it leaves the keyboard with the host while its controls answer the mouse as
// ever, and a value typed into a knob's box gives the keyboard back once it is entered; opening and closing it on a display without a window manager meets no X error; at a
// host's scale of 2 it is twice the size and drawn at that resolution.
namespace
{
    using namespace warble::test;

    struct Point
    {
        int x, y;
    };

    // Where a user clicks the controls, in the editor's pixels at a scale of 1.
    constexpr Point waveKnob { 265, 85 };
    constexpr Point waveValueBox { 265, 131 };
    constexpr Point reverbKnob { 458, 186 };
    constexpr Point pad { 116, 150 };
    constexpr Point legatoSwitch { 260, 251 };

    constexpr int editorWidth = 500, editorHeight = 280;
    constexpr std::uint32_t editorBackground = 0x030008;

    const Parameter wave { "waveBlend", "Wave Blend" };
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

        /** Turns the host's main loop, with the editor open, until the condition holds. */
        bool runUntil (const std::function<bool()>& condition)
        {
            return runMainLoopUntil (*editor, condition);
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

    /** A picture at a scale of 2 against one at 1: how far its 2 x 2 blocks, averaged, lie from
        the pixels at 1 (levels of 255), how many of those blocks hold detail (a picture at 1
        blown up has none), and the energy of its edges against the picture at 1 (about 2 when
        drawn at twice the resolution, with twice the rows; about 1 when blown up smoothly). */
    struct ScaleComparison
    {
        double meanDifference = 0, detailedBlocks = 0, edgeEnergyRatio = 0;
    };

    ScaleComparison compare (const X11HostWindow::Picture& one, const X11HostWindow::Picture& two)
    {
        const auto channel = [] (std::uint32_t pixel, int shift) { return (int) ((pixel >> shift) & 0xff); };
        const auto edgeEnergy = [&] (const X11HostWindow::Picture& picture)
        {
            double energy = 0;

            for (int y = 0; y < picture.height; ++y)
                for (int x = 1; x < picture.width; ++x)
                    for (const auto shift : { 0, 8, 16 })
                        energy += std::pow (channel (picture.at (x, y), shift) - channel (picture.at (x - 1, y), shift), 2);

            return energy;
        };

        ScaleComparison result;
        int detailed = 0;

        for (int y = 0; y < one.height; ++y)
        {
            for (int x = 0; x < one.width; ++x)
            {
                const std::uint32_t block[] { two.at (2 * x, 2 * y), two.at (2 * x + 1, 2 * y),
                                              two.at (2 * x, 2 * y + 1), two.at (2 * x + 1, 2 * y + 1) };

                for (const auto shift : { 0, 8, 16 })
                {
                    double sum = 0;

                    for (const auto pixel : block)
                        sum += channel (pixel, shift);

                    result.meanDifference += std::abs (sum / 4.0 - channel (one.at (x, y), shift));
                }

                if (block[1] != block[0] || block[2] != block[0] || block[3] != block[0])
                    ++detailed;
            }
        }

        const auto blocks = (double) (one.width * one.height);
        result.meanDifference /= blocks * 3;
        result.detailedBlocks = detailed / blocks;
        result.edgeEnergyRatio = edgeEnergy (two) / edgeEnergy (one);
        return result;
    }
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
        // The one time the editor takes the keyboard, as a text field does: while a value is typed.
        { "a value typed into a knob's box",
          [&]
          {
              window.click (waveValueBox.x, waveValueBox.y);
              ASSERT_TRUE (runUntil ([&] { return window.keyboardFocus() != window.getWindow(); })) << "the box took no keys";

              for (const auto key : { XK_0, XK_period, XK_5, XK_Return })
                  window.typeKey (key);

              ASSERT_TRUE (runUntil ([&] { return std::abs (editor->parameterValue (wave) - 0.5) < 1.0e-6; })) << "the value was not set";
              EXPECT_TRUE (runUntil ([&] { return window.keyboardFocus() == window.getWindow(); })) << "the host did not get its keyboard back";
          },
          [] {} },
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

TEST_P (EditorInHostWindow, IsTwiceTheSizeAndDrawnAtThatResolutionAtAHostsScaleOf2)
{
    openEditor (1.0);
    const auto one = window.capture (window.embeddedWindow());
    ASSERT_EQ (one.width, editorWidth);
    ASSERT_EQ (one.height, editorHeight);
    closeEditor();

    openEditor (2.0);
    const auto two = window.capture (window.embeddedWindow());
    ASSERT_EQ (two.width, editorWidth * 2);
    ASSERT_EQ (two.height, editorHeight * 2);

    // The host, where it can be asked, was asked for room for it.
    if (const auto asked = editor->sizeAskedFor())
        EXPECT_EQ (*asked, std::make_pair (editorWidth * 2, editorHeight * 2));

    // The same picture (about 0.6 levels apart in one run), with detail the picture at 1 lacks
    // (about 14 % of blocks) and edges as sharp as at 1 (a ratio of about 2.4).
    const auto comparison = compare (one, two);
    EXPECT_LT (comparison.meanDifference, 2.0);
    EXPECT_GT (comparison.detailedBlocks, 0.05);
    EXPECT_GT (comparison.edgeEnergyRatio, 1.7);
}

INSTANTIATE_TEST_SUITE_P (Hosts, EditorInHostWindow,
                          testing::Values (EditorHost::clap, EditorHost::vst3, EditorHost::lv2, EditorHost::lv2WithoutUiResize),
                          [] (const auto& info) { return std::string (nameOf (info.param)); });
