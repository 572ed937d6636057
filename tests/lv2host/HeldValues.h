#pragma once

#include "lv2host/LilvPluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <string>

namespace warble::test
{
    /** The values a state block (Warble's "VC2!" block) holds, by parameter identifier. */
    inline std::map<std::string, float> valuesInStateBlock (const juce::MemoryBlock& block)
    {
        std::map<std::string, float> values;

        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
            for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id").toStdString()] = (float) param->getDoubleAttribute ("value");

        return values;
    }

    /** The plug-in's state block, from the base64 text that JUCE's LV2 client stores under its
        StateString key when the host saves the plug-in's state. */
    inline juce::MemoryBlock heldStateBlock (LilvPluginHost& host)
    {
        juce::MemoryBlock block;
        block.fromBase64Encoding (host.storedStrings()[std::string (WARBLE_LV2_URI) + ":StateString"]);
        return block;
    }

    /** The nine values the plug-in holds, which its engine plays. */
    inline std::map<std::string, float> heldValues (LilvPluginHost& host)
    {
        return valuesInStateBlock (heldStateBlock (host));
    }
}
