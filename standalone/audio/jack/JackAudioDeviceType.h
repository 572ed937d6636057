#pragma once

#include "JackMidiReceiver.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>

/** JACK as an audio system of the application, in place of JUCE's: each output "device" is a
    JACK client with audio input ports (the system's playback ports are "system"), and the device
    it creates is a JackAudioDevice, which adds a MIDI input port and notices the server going
    away. Inputs are not offered: the instrument takes no audio in.

    Lists nothing where the JACK library is not installed or no server runs; scanning again
    finds a server started since. */
class JackAudioDeviceType : public juce::AudioIODeviceType
{
public:
    /** Where the devices it creates send the MIDI that arrives on their MIDI input port. */
    explicit JackAudioDeviceType (JackMidiReceiver& midiReceiver);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override  { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** The client that stands for the machine's own playback ports. */
    static constexpr const char* systemClient = "system";

private:
    JackMidiReceiver& midiReceiver;

    // Each client that takes audio, with its input ports' full names in JACK's order.
    std::map<juce::String, juce::StringArray> destinations;
    juce::StringArray clientNames;
    double serverSampleRate = 0.0;
    int serverBufferSize = 0;

    JUCE_DECLARE_NON_COPYABLE (JackAudioDeviceType)
};
