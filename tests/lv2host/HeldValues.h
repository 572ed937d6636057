#pragma once

#include "lv2host/LilvPluginHost.h"
#include "lv2host/StateString.h"

namespace warble::test
{
    /** The plug-in's state block, from the text that JUCE's LV2 client stores under its
        StateString key when the host saves the plug-in's state. */
    inline std::vector<uint8_t> heldStateBlock (LilvPluginHost& host)
    {
        return stateBlockFromStateString (host.storedStrings()[std::string (WARBLE_LV2_URI) + ":StateString"]);
    }

    /** The nine values the plug-in holds, which its engine plays, by identifier. */
    inline std::map<std::string, float> heldValues (LilvPluginHost& host)
    {
        return valuesInStateBlock (heldStateBlock (host));
    }
}
