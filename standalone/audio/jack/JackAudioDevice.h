#pragma once

#include "JackLibrary.h"
#include "JackMidiReceiver.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

/** The application as a JACK client: while open, a client named "Warble" with an audio output
    port for each output channel (out_1, out_2), connected to the chosen client's input ports in
    order, and a MIDI input port (midi_in) that any JACK MIDI source can be connected to.

    MIDI arriving on midi_in goes to a receiver during the same period, each event with its offset
    within the period, before the audio callback renders that period. Only whole channel messages
    are taken; the instrument answers nothing else.

    When the JACK server stops, or throws the client out, the device says so through
    hasServerGone() and plays nothing more; whoever owns it closes it, which frees the client.
    The process callback allocates nothing and takes no lock: the audio callback is handed over
    through an atomic pointer, and stop() waits until a period that still uses the old one ends. */
class JackAudioDevice : public juce::AudioIODevice
{
public:
    /** The client to play into, with the full names of its audio input ports, as the device type
        found them; the server's rate and period size when it was scanned. */
    JackAudioDevice (const juce::String& outputClientName, const juce::StringArray& destinationPorts,
                     double serverSampleRate, int serverBufferSize, JackMidiReceiver& midiReceiver);
    ~JackAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override  { return {}; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override                  { return bufferSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                               { return client != nullptr; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override                            { return isOpen() && callback.load() != nullptr && ! hasServerGone(); }
    juce::String getLastError() override                 { return lastError; }

    int getCurrentBufferSizeSamples() override           { return bufferSize; }
    double getCurrentSampleRate() override               { return sampleRate; }
    int getCurrentBitDepth() override                    { return 32; }
    juce::BigInteger getActiveOutputChannels() const override  { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override   { return {}; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override              { return 0; }
    int getXRunCount() const noexcept override           { return xruns.load(); }

    /** True once the server has shut the client down: it stopped, or threw the client out. */
    bool hasServerGone() const noexcept                  { return serverGone.load(); }

    /** The client's name and its MIDI input port's, as other JACK clients see them. */
    static constexpr const char* clientName = "Warble";
    static constexpr const char* midiInputName = "midi_in";

private:
    static int process (jack_nframes_t numFrames, void* device);
    static int countXRun (void* device);
    static void serverShutDown (jack_status_t, const char*, void* device);

    void takeMidi (jack_nframes_t numFrames);

    const JackLibrary& jack;
    juce::StringArray destinationPorts;
    JackMidiReceiver& midiReceiver;

    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> outputPorts;
    jack_port_t* midiInput = nullptr;
    std::vector<float*> outputBuffers;
    juce::BigInteger activeOutputs;
    double sampleRate;
    int bufferSize;
    juce::String lastError;

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inCallback { false }, serverGone { false };
    std::atomic<int> xruns { 0 };

    JUCE_DECLARE_NON_COPYABLE (JackAudioDevice)
};
