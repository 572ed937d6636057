#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace warble::test
{
    /** An LV2 session's state saved by Warble 1.0.0 (tests/fixtures/1.0.0/lv2-host-state.ttl, as
        lilv writes it), from before the parameters were ports: it holds no value for them. */
    inline std::string version100LV2State()
    {
        return juce::File (WARBLE_TEST_FIXTURES_DIR).getChildFile ("1.0.0/lv2-host-state.ttl").loadFileAsString().toStdString();
    }

    /** The values that state holds, every one away from its default. */
    inline const std::map<std::string, float> version100Values { { "waveBlend", 0.8f }, { "glideTime", 333.0f }, { "vibratoRate", 7.25f },
                                                                 { "filterBase", 0.6f }, { "filterMod", 0.25f }, { "resonance", 0.6f },
                                                                 { "volume", 0.45f }, { "reverb", 0.12f }, { "legato", 1.0f } };
}
