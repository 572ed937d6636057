#pragma once

#include "lv2host/LilvPluginHost.h"
#include "support/ParameterValues.h"

namespace warble::test
{
    /** The plug-in's state block, from the base64 text that JUCE's LV2 client stores under its
        StateString key when the host saves the plug-in's state. */
    inline juce::MemoryBlock heldStateBlock (LilvPluginHost& host)
    {
        juce::MemoryBlock block;
        block.fromBase64Encoding (host.storedStrings()[std::string (WARBLE_LV2_URI) + ":StateString"]);
        return block;
    }

    /** The nine values the plug-in holds, which its engine plays. */
    inline Values heldValues (LilvPluginHost& host)
    {
        return valuesInStateBlock (heldStateBlock (host));
    }
}
