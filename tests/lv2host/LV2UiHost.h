#pragma once

#include "LilvPluginHost.h"

#include <lv2/ui/ui.h>

#include <map>
#include <string>
#include <vector>

namespace warble::test
{
    /** The UI side of an LV2 host, beside a LilvPluginHost's instance: it finds the plug-in's X11
        UI through lilv, opens its library and instantiates it through its LV2UI_Descriptor in an
        X11 window of the caller's, with the features a host gives an embedded UI (ui:parent,
        instance-access, urid:map, ui:idleInterface, the options with ui:scaleFactor, and
        ui:resize unless told not to), and drives it through its idle interface, as hosts do from
        their main loop. It takes the values the UI writes to the plug-in's control ports, and
        tells the UI of the ports' values through its port_event call. */
    class LV2UiHost
    {
    public:
        /** Opens the UI of the host's plug-in in this X11 window at the host's scale; check
            getError() first. */
        LV2UiHost (const LilvPluginHost& pluginHost, unsigned long parentWindow, float scale = 1.0f,
                   bool offerResize = true);

        /** Closes the UI (its descriptor's cleanup), as a host closes it. */
        ~LV2UiHost();

        LV2UiHost (const LV2UiHost&) = delete;
        LV2UiHost& operator= (const LV2UiHost&) = delete;

        /** Why the UI did not open, or a write from it that a control port cannot take. */
        const std::string& getError() const noexcept  { return error; }

        /** One turn of the host's main loop: the UI's idle call, then a host's frame of time. */
        void runMainLoopOnce();

        /** A control port's value, as a host tells its UI. */
        void sendPortEvent (uint32_t port, float value);

        /** What the UI wrote to the plug-in's control ports, in order: port index and value. */
        std::vector<std::pair<uint32_t, float>> portWrites;

        /** The sizes the UI asked the host for, through ui:resize. */
        std::vector<std::pair<int, int>> resizeRequests;

    private:
        static void writePort (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer);
        static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri);

        std::string error;
        void* library = nullptr;
        const LV2UI_Descriptor* descriptor = nullptr;
        LV2UI_Handle ui = nullptr;
        const LV2UI_Idle_Interface* idle = nullptr;

        std::map<std::string, LV2_URID> urids;
        LV2_URID_Map map { this, mapUri };
        LV2UI_Resize resize {};
        float scaleFactor = 1.0f;
        std::vector<LV2_Options_Option> options;
    };
}
