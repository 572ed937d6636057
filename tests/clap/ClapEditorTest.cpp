#include <gtest/gtest.h>

#include "clap/ClapPluginHost.h"
#include "support/HostMainLoop.h"
#include "support/X11HostWindow.h"

// The editor of the built Warble.clap embedded as a CLAP host embeds it: in an X11 window of the
// host's, at its fixed size, hidden and shown again as hosts hide it.
namespace
{
    using warble::test::ClapPluginHost;
    using warble::test::X11HostWindow;
    using warble::test::runMainLoopUntil;

    /** The plug-in in the tests' CLAP host, its gui extension, and the host's window for it. */
    class ClapEditor : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE (plugin, nullptr) << host.getError();
            ASSERT_NE (gui, nullptr);
            ASSERT_TRUE (parent.isOpen());
            window.api = CLAP_WINDOW_API_X11;
            window.x11 = parent.getWindow();
        }

        ClapPluginHost host { WARBLE_BUILT_CLAP_FILE, WARBLE_CLAP_ID };
        const clap_plugin* plugin = host.getPlugin();
        const clap_plugin_gui* gui = host.extension<clap_plugin_gui> (CLAP_EXT_GUI);
        X11HostWindow parent { 800, 600 };
        clap_window window {};    // the parent as CLAP names it
    };
}

TEST_F (ClapEditor, EmbedsInAnX11WindowAtAFixedSizeOf500By280)
{
    EXPECT_TRUE (gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (plugin, CLAP_WINDOW_API_X11, true));

    // Opened and closed twice, as a host does when the user shows the editor again.
    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE (opening);
        ASSERT_TRUE (gui->create (plugin, CLAP_WINDOW_API_X11, false));

        uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (plugin, &width, &height));
        EXPECT_EQ (width, 500u);
        EXPECT_EQ (height, 280u);

        // It cannot be resized, and says so when asked for its resize hints.
        EXPECT_FALSE (gui->can_resize (plugin));
        clap_gui_resize_hints hints { true, true, true, 1, 1 };
        ASSERT_TRUE (gui->get_resize_hints (plugin, &hints));
        EXPECT_FALSE (hints.can_resize_horizontally);
        EXPECT_FALSE (hints.can_resize_vertically);
        EXPECT_FALSE (hints.preserve_aspect_ratio);

        EXPECT_TRUE (gui->set_parent (plugin, &window));
        EXPECT_TRUE (gui->show (plugin));

        // The editor's window is now the one child of the host's.
        EXPECT_TRUE (runMainLoopUntil (host, [&] { return parent.embeddedWindow() != 0; }));
        const auto size = parent.sizeOf (parent.embeddedWindow());
        EXPECT_EQ (size.width, 500);
        EXPECT_EQ (size.height, 280);

        EXPECT_TRUE (gui->hide (plugin));
        gui->destroy (plugin);
    }

    EXPECT_EQ (host.calls.logMessages, std::vector<std::string> {});
}

TEST_F (ClapEditor, HidesAndShowsItsWindowWhenTheHostSays)
{
    ASSERT_TRUE (gui->create (plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE (gui->set_parent (plugin, &window));
    ASSERT_TRUE (gui->show (plugin));
    ASSERT_TRUE (runMainLoopUntil (host, [&] { return parent.embeddedWindow() != 0; }));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        EXPECT_TRUE (gui->hide (plugin));
        EXPECT_TRUE (runMainLoopUntil (host, [&] { return parent.embeddedWindow() == 0; })) << "still shown";

        EXPECT_TRUE (gui->show (plugin));
        EXPECT_TRUE (runMainLoopUntil (host, [&] { return parent.embeddedWindow() != 0; })) << "not shown again";
    }

    gui->destroy (plugin);
    EXPECT_EQ (host.calls.logMessages, std::vector<std::string> {});
}
