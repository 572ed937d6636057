/*
 * Keeps the switched-off identifiers both in memory and in the settings. inputsToOpen reports
 * inputs that are new since the previous listing, and rememberChoice rewrites the switched-off
 * list from the dialog's state.
 */
#include "MidiInputChoices.h"

MidiInputChoices::MidiInputChoices (juce::PropertySet& settingsToUse)
    : settings (settingsToUse),
      switchedOff (juce::StringArray::fromLines (settings.getValue (settingsKey)))
{
    switchedOff.removeEmptyStrings();
}

juce::Array<juce::MidiDeviceInfo> MidiInputChoices::inputsToOpen (const juce::Array<juce::MidiDeviceInfo>& available)
{
    juce::Array<juce::MidiDeviceInfo> toOpen;

    for (const auto& input : available)
        if (! known.contains (input) && ! isSwitchedOff (input.identifier))
            toOpen.add (input);

    // An input that is unplugged and plugged in again counts as new and is reopened.
    known = available;
    return toOpen;
}

void MidiInputChoices::rememberChoice (const juce::Array<juce::MidiDeviceInfo>& available,
                                       const std::function<bool (const juce::String&)>& isEnabled)
{
    for (const auto& input : available)
    {
        if (isEnabled (input.identifier))
            switchedOff.removeString (input.identifier);
        else
            switchedOff.addIfNotAlreadyThere (input.identifier);
    }

    // An empty list removes the key rather than storing an empty value.
    if (switchedOff.isEmpty())
        settings.removeValue (settingsKey);
    else
        settings.setValue (settingsKey, switchedOff.joinIntoString ("\n"));
}
