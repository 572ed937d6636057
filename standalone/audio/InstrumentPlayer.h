#pragma once

#include "SafetyLimiter.h"
#include "jack/JackMidiReceiver.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** Plays the instrument's processor through an audio device, with its MIDI, and puts the safety
    limiter after it. MIDI comes two ways: time-stamped into the MIDI collector as it happens (the
    playing strip, ALSA's MIDI inputs), which places each message in the next block by its time,
    and from JACK's MIDI port with each event's offset within the period the next callback renders,
    which it keeps exactly.

    Like JUCE's processor player, which it stands in for so that JACK's events keep their offsets:
    it prepares the processor when a device starts, releases it when it stops, and runs it under
    the processor's callback lock. The audio callback allocates nothing and throws nothing. */
class InstrumentPlayer : public juce::AudioIODeviceCallback,
                         public juce::MidiInputCallback,
                         public JackMidiReceiver
{
public:
    explicit InstrumentPlayer (juce::AudioProcessor& processorToPlay);

    juce::MidiMessageCollector& getMidiCollector() noexcept  { return collector; }

    /** How many samples the device has asked for: a device that stops asking, or asks far faster
        than real time, has lost what drove it. */
    uint64_t getSamplesPlayed() const noexcept  { return samplesPlayed.load (std::memory_order_relaxed); }

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;
    void receiveJackMidi (const juce::uint8* data, int numBytes, int sampleOffset) noexcept override;

    /** Room kept for the MIDI of one block, so that the audio thread never needs more. */
    static constexpr int midiBytesPerBlock = 1 << 15;

private:
    juce::AudioProcessor& processor;
    juce::MidiMessageCollector collector;
    juce::MidiBuffer midi, periodMidi;
    SafetyLimiter limiter;

    // The processor's channels that the device has no output for.
    juce::AudioBuffer<float> spareChannels;
    int processorOutputs = 2;
    bool prepared = false;

    std::atomic<uint64_t> samplesPlayed { 0 };

    JUCE_DECLARE_NON_COPYABLE (InstrumentPlayer)
};
