/*
 * Wraps an LV2 host and its UI host behind EmbeddedEditor. The plug-in is loaded first and the UI
 * built only if that worked, so error holds whichever step failed first. ui stays null after a
 * failed load or after close(), which is why the main loop and sizeAskedFor check it. Values are
 * read from the plug-in's held state by identifier, not through the UI.
 */
#include "EmbeddedEditor.h"

#include "lv2host/HeldValues.h"
#include "lv2host/LV2UiHost.h"

namespace warble::test
{
    namespace
    {
        /** The LV2's editor as an LV2 host embeds it: the plug-in instantiated through lilv, its
            X11 UI through the UI descriptor, given the instance and the host's window. */
        class Lv2EmbeddedEditor final : public EmbeddedEditor
        {
        public:
            Lv2EmbeddedEditor (X11Window parent, double scale, bool hostOffersResize)
                : host (WARBLE_BUILT_LV2_BUNDLE, WARBLE_LV2_URI),
                  offersResize (hostOffersResize)
            {
                error = host.getError();

                // Returning here leaves ui null, so later calls see no editor.
                if (! error.empty())
                    return;

                ui = std::make_unique<LV2UiHost> (host, parent, (float) scale, hostOffersResize);
                error = ui->getError();
            }

            const std::string& getError() const override  { return error; }

            void runMainLoopOnce() override
            {
                if (ui != nullptr)
                    ui->runMainLoopOnce();
            }

            double parameterValue (const Parameter& parameter) override
            {
                const auto values = heldValues (host);
                const auto it = values.find (parameter.id);
                // A missing identifier gives -1, outside the 0 to 1 range the tests read, so a
                // comparison fails instead of matching.
                return it != values.end() ? it->second : -1.0;
            }

            std::optional<std::pair<int, int>> sizeAskedFor() const override
            {
                if (! offersResize)
                    return std::nullopt;

                // With resize offered but no request yet, {0, 0} stands in, so a test's size check
                // fails rather than being skipped.
                return ui == nullptr || ui->resizeRequests.empty() ? std::pair<int, int> { 0, 0 } : ui->resizeRequests.back();
            }

            void close() override
            {
                // Only the UI goes; host keeps the instance, so parameterValue still works after
                // closing.
                ui.reset();
            }

        private:
            // Declared before ui, so ui, built from host, is destroyed first.
            LilvPluginHost host;
            std::unique_ptr<LV2UiHost> ui;
            bool offersResize;
            std::string error;
        };
    }

    std::unique_ptr<EmbeddedEditor> openLv2Editor (X11Window parent, double scale, bool hostOffersResize)
    {
        return std::make_unique<Lv2EmbeddedEditor> (parent, scale, hostOffersResize);
    }
}
