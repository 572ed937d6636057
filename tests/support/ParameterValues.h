#pragma once

#include "presets/FactoryPresetBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

// The instrument's nine values as the tests compare them, whichever format or host they come from.
namespace warble::test
{
    /** Parameter values by identifier, which is also the symbol of each parameter's LV2 port. */
    using Values = std::map<std::string, float>;

    inline const Values defaultValues { { "waveBlend", 0.15f }, { "glideTime", 80.0f }, { "vibratoRate", 5.0f },
                                        { "filterBase", 0.35f }, { "filterMod", 0.7f }, { "resonance", 0.35f },
                                        { "volume", 0.7f }, { "reverb", 0.35f }, { "legato", 0.0f } };

    /** Values compared as the plug-in holds them, limited and snapped to their steps in single
        precision (0.55 is held as 0.550000011920929), or as a host prints them. */
    inline void expectValues (const Values& actual, const Values& expected, const std::string& what)
    {
        EXPECT_EQ (actual.size(), expected.size()) << what;

        for (const auto& [id, value] : expected)
        {
            const auto it = actual.find (id);

            if (it == actual.end())
                ADD_FAILURE() << what << ": no value for " << id;
            else
                EXPECT_NEAR (it->second, value, 1.0e-5f * std::max (1.0f, std::abs (value))) << what << ": " << id;
        }
    }

    /** The values a factory preset gives. */
    inline Values presetValues (const FactoryPresetBank::Preset& preset)
    {
        Values values;

        for (const auto& value : preset.values)
            values[value.parameterId.toStdString()] = (float) value.value;

        return values;
    }
}
