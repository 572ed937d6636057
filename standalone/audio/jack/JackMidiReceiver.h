#pragma once

#include <juce_core/juce_core.h>

/** Where a JackAudioDevice hands the MIDI that arrived on its port during a period, before it asks
    for that period's audio: each event with its offset within the period. Called on JACK's
    process thread, so it must neither allocate nor take a lock. */
class JackMidiReceiver
{
public:
    virtual ~JackMidiReceiver() = default;

    virtual void receiveJackMidi (const juce::uint8* data, int numBytes, int sampleOffset) noexcept = 0;
};
