/*
 * Shows the built CLAP plug-in's editor as an EmbeddedEditor. The constructor loads the plug-in
 * through ClapPluginHost, then creates an X11 editor, sets its scale, parents it into the given
 * window and shows it, stopping at the first step that fails and recording why. open becomes true
 * only when every step succeeds, and close() acts only then, so the destructor may call it
 * whatever happened.
 */
#include "EmbeddedEditor.h"

#include "clap/ClapPluginHost.h"

#include <cstring>

namespace warble::test
{
    namespace
    {
        /** The CLAP's editor as a CLAP host embeds it: create, set_scale, set_parent, show. */
        class ClapEmbeddedEditor final : public EmbeddedEditor
        {
        public:
            ClapEmbeddedEditor (X11Window parent, double scale)
                : host (WARBLE_BUILT_CLAP_FILE, WARBLE_CLAP_ID)
            {
                // A failed load leaves gui null and open false, so close() and the destructor do
                // nothing.
                if (! host.getError().empty())
                {
                    error = host.getError();
                    return;
                }

                gui = host.extension<clap_plugin_gui> (CLAP_EXT_GUI);
                const auto* plugin = host.getPlugin();
                clap_window window {};
                window.api = CLAP_WINDOW_API_X11;
                window.x11 = parent;

                // The false asks for an embedded editor, not a floating one.
                if (gui == nullptr || ! gui->create (plugin, CLAP_WINDOW_API_X11, false))
                    error = "the CLAP made no editor";
                else if (! gui->set_scale (plugin, scale))
                    error = "the CLAP refused the scale";
                else if (! gui->set_parent (plugin, &window) || ! gui->show (plugin))
                    error = "the CLAP's editor did not embed";
                else
                    open = true;
            }

            ~ClapEmbeddedEditor() override
            {
                close();
            }

            const std::string& getError() const override  { return error; }

            void runMainLoopOnce() override
            {
                host.runMainLoopOnce();
            }

            double parameterValue (const Parameter& parameter) override
            {
                const auto* params = host.extension<clap_plugin_params> (CLAP_EXT_PARAMS);

                // Parameters are matched by display name; a missing params extension ends the loop
                // at once.
                for (uint32_t index = 0; params != nullptr && index < params->count (host.getPlugin()); ++index)
                {
                    clap_param_info info {};

                    if (params->get_info (host.getPlugin(), index, &info) && std::strcmp (info.name, parameter.name) == 0)
                        return host.parameterValue (info.id);
                }

                // -1.0 when no parameter has that name or the plug-in has no params extension.
                return -1.0;
            }

            std::optional<std::pair<int, int>> sizeAskedFor() const override
            {
                const auto& requests = host.calls.guiResizeRequests;
                // Only the latest resize request counts; with none recorded the answer is 0 by 0.
                return requests.empty() ? std::pair<int, int> { 0, 0 } : std::pair<int, int> ((int) requests.back().first, (int) requests.back().second);
            }

            void close() override
            {
                if (! open)
                    return;

                // Resetting open afterwards makes a second close(), such as the destructor's after
                // an explicit one, do nothing.
                gui->hide (host.getPlugin());
                gui->destroy (host.getPlugin());
                open = false;
            }

        private:
            ClapPluginHost host;
            const clap_plugin_gui* gui = nullptr;
            std::string error;
            bool open = false;
        };
    }

    std::unique_ptr<EmbeddedEditor> openClapEditor (X11Window parent, double scale)
    {
        return std::make_unique<ClapEmbeddedEditor> (parent, scale);
    }
}
