/*
 * Wraps a VST3 host loaded from the built bundle behind EmbeddedEditor. The view is opened in the
 * constructor only if loading worked, and the open flag records whether a closeEditor call is
 * still owed. close() runs from both the test and the destructor; the flag makes the second call
 * do nothing. Parameters are looked up by name.
 */
#include "EmbeddedEditor.h"

#include "vst3host/Vst3PluginHost.h"

namespace warble::test
{
    namespace
    {
        /** The VST3's editor as a VST3 host embeds it: createView, the content scale, attached. */
        class Vst3EmbeddedEditor final : public EmbeddedEditor
        {
        public:
            Vst3EmbeddedEditor (X11Window parent, double scale)
                : host (WARBLE_BUILT_VST3_BUNDLE)
            {
                if (host.getError().empty())
                    open = host.openEditor (parent, (float) scale);

                // Read after the open attempt, so it also reports a failure to open the view.
                error = host.getError();
            }

            ~Vst3EmbeddedEditor() override
            {
                // Closes the view while host, a member, still exists.
                close();
            }

            const std::string& getError() const override  { return error; }

            void runMainLoopOnce() override
            {
                host.runMainLoopOnce();
            }

            double parameterValue (const Parameter& parameter) override
            {
                return host.parameterValue (parameter.name);
            }

            std::optional<std::pair<int, int>> sizeAskedFor() const override
            {
                // {0, 0} when the plug-in made no request.
                return host.resizeRequests.empty() ? std::pair<int, int> { 0, 0 } : host.resizeRequests.back();
            }

            void close() override
            {
                if (open)
                    host.closeEditor();

                open = false;
            }

        private:
            Vst3PluginHost host;
            std::string error;
            bool open = false;
        };
    }

    std::unique_ptr<EmbeddedEditor> openVst3Editor (X11Window parent, double scale)
    {
        return std::make_unique<Vst3EmbeddedEditor> (parent, scale);
    }
}
