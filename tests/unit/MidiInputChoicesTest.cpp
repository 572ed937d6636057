#include "standalone/audio/MidiInputChoices.h"

#include <gtest/gtest.h>

// Which MIDI inputs the application opens by itself, across the inputs coming and going and the
// application starting again with the settings it saved. (This machine has no ALSA sequencer, so
// the inputs are described here rather than plugged in.)
namespace
{
    const juce::MidiDeviceInfo keyboard { "Keyboard", "20:0" }, pads { "Pads", "24:0" }, sequencer { "Sequencer", "128:0" };

    juce::StringArray names (const juce::Array<juce::MidiDeviceInfo>& inputs)
    {
        juce::StringArray result;

        for (const auto& input : inputs)
            result.add (input.name);

        return result;
    }
}

TEST (MidiInputChoices, OpensEveryInputItFindsButThoseTheUserSwitchedOffEvenAfterARestart)
{
    juce::PropertySet settings;

    {
        MidiInputChoices choices (settings);

        // A first start opens every input there is; an input plugged in later opens at once.
        EXPECT_EQ (names (choices.inputsToOpen ({ keyboard, pads })), juce::StringArray ({ "Keyboard", "Pads" }));
        EXPECT_EQ (names (choices.inputsToOpen ({ keyboard, pads })), juce::StringArray());
        EXPECT_EQ (names (choices.inputsToOpen ({ keyboard, pads, sequencer })), juce::StringArray ({ "Sequencer" }));

        // The user switches the pads off in the settings.
        choices.rememberChoice ({ keyboard, pads, sequencer }, [] (const juce::String& id) { return id != pads.identifier; });

        // Unplugged and plugged in again, they stay off.
        EXPECT_EQ (names (choices.inputsToOpen ({ keyboard, sequencer })), juce::StringArray());
        EXPECT_EQ (names (choices.inputsToOpen ({ keyboard, pads, sequencer })), juce::StringArray());
    }

    // The next start opens the others, not the pads; switched on again, they open from then on.
    {
        MidiInputChoices choices (settings);
        EXPECT_EQ (names (choices.inputsToOpen ({ keyboard, pads, sequencer })), juce::StringArray ({ "Keyboard", "Sequencer" }));

        choices.rememberChoice ({ keyboard, pads, sequencer }, [] (const juce::String&) { return true; });
        EXPECT_FALSE (choices.isSwitchedOff (pads.identifier));
    }

    {
        MidiInputChoices choices (settings);
        EXPECT_EQ (names (choices.inputsToOpen ({ keyboard, pads })), juce::StringArray ({ "Keyboard", "Pads" }));
    }

    // An input the user switched off that is not plugged in keeps its choice.
    {
        MidiInputChoices choices (settings);
        choices.rememberChoice ({ keyboard, pads }, [] (const juce::String& id) { return id != keyboard.identifier; });
        choices.rememberChoice ({ pads }, [] (const juce::String&) { return true; });
        EXPECT_TRUE (choices.isSwitchedOff (keyboard.identifier));
    }
}
