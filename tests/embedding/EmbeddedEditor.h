#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace warble::test
{
    /** The hosts that embed the editor: one of each format, and an LV2 host that cannot be asked
        to resize the UI's window (it offers no ui:resize, and reads the window's size). */
    enum class EditorHost { clap, vst3, lv2, lv2WithoutUiResize };

    /** An X11 window's ID (Xlib's Window), kept apart from Xlib's macros. */
    using X11Window = unsigned long;

    const char* nameOf (EditorHost host);

    /** Names the host in a parameterised test's name. */
    void PrintTo (EditorHost host, std::ostream* stream);

    /** A parameter as hosts know it: the LV2's state names it by its identifier, the CLAP and
        the VST3 list it by its name. */
    struct Parameter
    {
        const char* id;
        const char* name;
    };

    /** One instance of a built plug-in with its editor embedded in a host's X11 window, the way a
        host of its format does it, through the format's own C API and no JUCE of the tests': the
        CLAP through clap_plugin_gui, the VST3 through IPlugView::attached with an X11 window ID,
        the LV2 through its UI descriptor with ui:parent and instance-access. The host's main loop
        runs only when the test turns it, serving the plug-in's file descriptors and timers (or,
        for the LV2, its idle interface), so that the editor handles the X server's events exactly
        as hosts make it. */
    class EmbeddedEditor
    {
    public:
        /** Opens the editor in `parent` at a host's scale (1 or 2); check getError() first. */
        static std::unique_ptr<EmbeddedEditor> open (EditorHost host, X11Window parent, double scale = 1.0);

        virtual ~EmbeddedEditor() = default;

        virtual const std::string& getError() const = 0;

        /** One turn of the host's main loop. */
        virtual void runMainLoopOnce() = 0;

        /** A parameter's value as the host reads it from the plug-in. Those the tests read range
            from 0 to 1, so the formats' plain and normalised values agree. */
        virtual double parameterValue (const Parameter& parameter) = 0;

        /** The size the editor last asked the host for, or none where it could not ask (an LV2
            host without ui:resize). */
        virtual std::optional<std::pair<int, int>> sizeAskedFor() const = 0;

        /** Closes the editor as the host closes it; the instance stays. */
        virtual void close() = 0;
    };

    // Each format's host, in a file of its own.
    std::unique_ptr<EmbeddedEditor> openClapEditor (X11Window parent, double scale);
    std::unique_ptr<EmbeddedEditor> openVst3Editor (X11Window parent, double scale);
    std::unique_ptr<EmbeddedEditor> openLv2Editor (X11Window parent, double scale, bool hostOffersResize);
}
