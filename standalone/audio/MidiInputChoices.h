#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/** Which MIDI inputs the application opens by itself: every input it finds, at a start or when
    one is plugged in while it runs, except those the user switched off in the settings, which
    stay off across restarts. The inputs switched off are kept in the settings under
    "disabledMidiInputs", one identifier a line. */
class MidiInputChoices
{
public:
    explicit MidiInputChoices (juce::PropertySet& settingsToUse);

    /** Of the inputs available now, those that appeared since the last call (all of them at the
        first) and that the user has not switched off. */
    juce::Array<juce::MidiDeviceInfo> inputsToOpen (const juce::Array<juce::MidiDeviceInfo>& available);

    /** Takes what the settings show as the user's choice: each available input that is not
        enabled was switched off, each enabled one on. */
    void rememberChoice (const juce::Array<juce::MidiDeviceInfo>& available,
                         const std::function<bool (const juce::String& identifier)>& isEnabled);

    bool isSwitchedOff (const juce::String& identifier) const  { return switchedOff.contains (identifier); }

    static constexpr const char* settingsKey = "disabledMidiInputs";

private:
    juce::PropertySet& settings;
    juce::StringArray switchedOff;
    juce::Array<juce::MidiDeviceInfo> known;
};
