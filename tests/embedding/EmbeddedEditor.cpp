/*
 * Maps each EditorHost to a display name and to its format's opener. nameOf gives PrintTo, which
 * gtest calls to print a parameter, and the suite's test names; open hands off to each format's
 * factory, with both LV2 hosts sharing one opener that differs only in the resize flag.
 */
#include "EmbeddedEditor.h"

#include <ostream>

namespace warble::test
{
    const char* nameOf (EditorHost host)
    {
        switch (host)
        {
            case EditorHost::clap:               return "CLAP";
            case EditorHost::vst3:               return "VST3";
            case EditorHost::lv2:                return "LV2";
            case EditorHost::lv2WithoutUiResize: return "LV2HostWithoutUiResize";
        }

        // Reached only for a value outside the enum's four cases.
        return "";
    }

    void PrintTo (EditorHost host, std::ostream* stream)
    {
        *stream << nameOf (host);
    }

    std::unique_ptr<EmbeddedEditor> EmbeddedEditor::open (EditorHost host, X11Window parent, double scale)
    {
        switch (host)
        {
            case EditorHost::clap:               return openClapEditor (parent, scale);
            case EditorHost::vst3:               return openVst3Editor (parent, scale);
            case EditorHost::lv2:                return openLv2Editor (parent, scale, true);
            case EditorHost::lv2WithoutUiResize: return openLv2Editor (parent, scale, false);
        }

        // Like nameOf, this falls through only for an unlisted value.
        return nullptr;
    }
}
