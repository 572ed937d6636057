#include "lv2host/StateString.h"
#include "presets/FactoryPresetBank.h"
#include "support/ParameterValues.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <iostream>

// The built Warble.lv2 in Debian's Ardour 7.3, run headless through its Lua interpreter
// (ardour7-lua, on Ardour's dummy audio backend), as a user meets it in Ardour's own controls:
// added to a MIDI track, its generic controls read the defaults; after the Glass Pad preset,
// its values; a value set from Ardour and an automation lane played back reach the plug-in and
// are there again in the reopened session.
namespace
{
    using warble::test::Values;
    using warble::test::expectValues;

    // The plug-in's ports as Ardour names them (their names) and numbers them (their indices).
    const std::pair<const char*, int> ports[] = {
        { "Wave Blend", 7 }, { "Glide", 8 }, { "Vibrato Rate", 9 }, { "Filter Base", 10 }, { "Filter Mod", 11 },
        { "Resonance", 12 }, { "Volume", 13 }, { "Reverb", 14 }, { "Legato", 15 },
    };

    const std::map<juce::String, juce::String> idsByName {
        { "Wave Blend", "waveBlend" }, { "Glide", "glideTime" }, { "Vibrato Rate", "vibratoRate" },
        { "Filter Base", "filterBase" }, { "Filter Mod", "filterMod" }, { "Resonance", "resonance" },
        { "Volume", "volume" }, { "Reverb", "reverb" }, { "Legato", "legato" },
    };

    // Lua that prints every generic control's value on one line: "label: Name=value;...".
    juce::String luaShowFunction()
    {
        juce::String ports;

        for (const auto& [name, index] : ::ports)
            ports << "{ \"" << name << "\", " << index << " }, ";

        return "local ports = { " + ports + "}\n"
               "local function control (insert, port)\n"
               "  return insert:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)\n"
               "end\n"
               "local function show (label, insert)\n"
               "  local line = label .. \":\"\n"
               "  for _, p in ipairs (ports) do\n"
               "    line = line .. string.format (\"%s=%.9g;\", p[1], control (insert, p[2]):get_value ())\n"
               "  end\n"
               "  print (line)\n"
               "end\n";
    }

    /** The values of the line printed with the label, by parameter identifier. */
    Values shown (const juce::String& output, const juce::String& label)
    {
        Values values;
        const auto line = output.fromFirstOccurrenceOf ("\n" + label + ":", false, false).upToFirstOccurrenceOf ("\n", false, false);

        for (const auto& pair : juce::StringArray::fromTokens (line, ";", ""))
            if (pair.contains ("="))
                values[idsByName.at (pair.upToFirstOccurrenceOf ("=", false, false)).toStdString()] = pair.fromFirstOccurrenceOf ("=", false, false).getFloatValue();

        return values;
    }

    warble::test::ProgramRun runArdourLua (const juce::File& script, const juce::String& lua)
    {
        EXPECT_TRUE (script.replaceWithText (lua));
        warble::test::ChildProgram::Settings settings;
        settings.mergeStandardError = true;
        // Only this build's bundle, not an installed Warble.lv2 with the same URI.
        settings.environment["LV2_PATH"] = juce::File (WARBLE_BUILT_LV2_BUNDLE).getParentDirectory().getFullPathName();
        return warble::test::runProgram ({ "ardour7-lua", script.getFullPathName() }, settings, 120000);
    }

    /** The plug-in's own values in the state Ardour saved for it with the session. */
    Values heldInSavedSession (const juce::File& sessionFolder)
    {
        const auto states = sessionFolder.getChildFile ("plugins").findChildFiles (juce::File::findFiles, true, "state.ttl");

        if (states.size() != 1)
        {
            ADD_FAILURE() << states.size() << " plug-in states in " << sessionFolder.getFullPathName();
            return {};
        }

        const auto encoded = states[0].loadFileAsString().fromFirstOccurrenceOf (":StateString> \"", false, false)
                                                         .upToFirstOccurrenceOf ("\"", false, false);
        const auto block = warble::test::stateBlockFromStateString (encoded.toStdString());
        EXPECT_FALSE (block.empty()) << states[0].getFullPathName();
        return warble::test::valuesInStateBlock (block);
    }
}

TEST (Ardour, ControlsReadThePlugInsValuesAndTheSessionKeepsThem)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("warble-ardour-" + juce::Uuid().toString(), {}, false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto session = folder.getChildFile ("session");
    const auto sessionPath = session.getFullPathName().quoted();

    // Added to a MIDI track; Glass Pad loaded; Reverb set from Ardour's control; Filter Mod
    // automated from 0.1 to 0.9 over half a second and played for a second and a half; saved.
    // Ardour 7.3's interpreter does not end after a session is closed and another opened, so
    // the session is reopened by a second one.
    const auto created = runArdourLua (folder.getChildFile ("create.lua"),
        "AudioEngine:set_backend (\"None (Dummy)\", \"\", \"\")\n"
        "assert (create_session (" + sessionPath + ", \"session\", 48000))\n"
        + luaShowFunction() +
        "local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType (\"midi\"), 1), ARDOUR.ChanCount (ARDOUR.DataType (\"audio\"), 2),\n"
        "                                      true, ARDOUR.PluginInfo (), nil, nil, 1, \"Warble\", ARDOUR.PresentationInfo.max_order,\n"
        "                                      ARDOUR.TrackMode.Normal, true, false)\n"
        "local proc = ARDOUR.LuaAPI.new_plugin (Session, \"" WARBLE_LV2_URI "\", ARDOUR.PluginType.LV2, \"\")\n"
        "assert (not proc:isnil ())\n"
        "tracks:front ():add_processor_by_index (proc, 0, nil, true)\n"
        "local insert = proc:to_insert ()\n"
        "show (\"added\", insert)\n"
        "local plugin = insert:plugin (0)\n"
        "plugin:load_preset (plugin:preset_by_label (\"Glass Pad\"))\n"
        "show (\"glass pad\", insert)\n"
        "control (insert, 14):set_value (0.65, PBD.GroupControlDisposition.NoGroup)\n"
        "local filterMod = control (insert, 11)\n"
        "filterMod:alist ():add (Temporal.timepos_t (0), 0.1, false, true)\n"
        "filterMod:alist ():add (Temporal.timepos_t (24000), 0.9, false, true)\n"
        "filterMod:set_automation_state (ARDOUR.AutoState.Play)\n"
        "Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)\n"
        "ARDOUR.LuaAPI.usleep (1500000)\n"
        "Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)\n"
        "ARDOUR.LuaAPI.usleep (300000)\n"
        "show (\"played\", insert)\n"
        "Session:save_state (\"\", false, false, false, false, false)\n");
    ASSERT_EQ (created.exitCode, 0) << created.output;

    const auto reopened = runArdourLua (folder.getChildFile ("reopen.lua"),
        "AudioEngine:set_backend (\"None (Dummy)\", \"\", \"\")\n"
        "assert (load_session (" + sessionPath + ", \"session\"))\n"
        + luaShowFunction() +
        "show (\"reopened\", Session:route_by_name (\"Warble\"):nth_plugin (0):to_insert ())\n");
    ASSERT_EQ (reopened.exitCode, 0) << reopened.output;

    const auto glassPad = warble::test::presetValues (*FactoryPresetBank::getInstance().find ("Glass Pad"));

    auto played = glassPad;
    played["reverb"] = 0.65f;
    played["filterMod"] = 0.9f;

    // Reopened, the playhead stands at the start, where the automation lane reads 0.1.
    auto reopenedValues = played;
    reopenedValues["filterMod"] = 0.1f;

    expectValues (shown (created.output, "added"), warble::test::defaultValues, "added to a track");
    expectValues (shown (created.output, "glass pad"), glassPad, "after Glass Pad");
    expectValues (shown (created.output, "played"), played, "Reverb set and Filter Mod played");
    expectValues (shown (reopened.output, "reopened"), reopenedValues, "the reopened session");

    // The plug-in took the value set in Ardour and the automation from its ports.
    expectValues (heldInSavedSession (session), played, "held by the plug-in when the session was saved");

    if (HasFailure())
        std::cout << created.output << reopened.output;

    folder.deleteRecursively();
}
