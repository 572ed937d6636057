#include "JackAudioDevice.h"

JackAudioDevice::JackAudioDevice (const juce::String& outputClientName, const juce::StringArray& destinationPortNames,
                                  double serverSampleRate, int serverBufferSize, JackMidiReceiver& midiReceiverToUse)
    : juce::AudioIODevice (outputClientName, "JACK"),
      jack (*JackLibrary::get()),
      destinationPorts (destinationPortNames),
      midiReceiver (midiReceiverToUse),
      sampleRate (serverSampleRate),
      bufferSize (serverBufferSize)
{
}

JackAudioDevice::~JackAudioDevice()
{
    close();
}

juce::StringArray JackAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;

    for (const auto& port : destinationPorts)
        names.add (port.fromFirstOccurrenceOf (":", false, false));

    return names;
}

juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
    // The server runs at one rate and one period size; its clients follow them.
    return { sampleRate };
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    return { bufferSize };
}

juce::String JackAudioDevice::open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int)
{
    close();
    lastError.clear();
    serverGone = false;

    jack_status_t status {};
    client = jack.clientOpen (clientName, JackNoStartServer, &status);

    if (client == nullptr)
        return lastError = "No JACK server is running";

    sampleRate = (double) jack.getSampleRate (client);
    bufferSize = (int) jack.getBufferSize (client);

    activeOutputs = outputChannels;

    for (int channel = 0; channel <= activeOutputs.getHighestBit(); ++channel)
        if (activeOutputs[channel])
            outputPorts.push_back (jack.portRegister (client, ("out_" + juce::String (channel + 1)).toRawUTF8(),
                                                      JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

    midiInput = jack.portRegister (client, midiInputName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    outputBuffers.assign (outputPorts.size(), nullptr);

    if (std::find (outputPorts.begin(), outputPorts.end(), nullptr) != outputPorts.end() || midiInput == nullptr)
    {
        close();
        return lastError = "JACK refused the application's ports";
    }

    jack.setProcessCallback (client, process, this);
    jack.setXRunCallback (client, countXRun, this);
    jack.onInfoShutdown (client, serverShutDown, this);

    if (jack.activate (client) != 0)
    {
        close();
        return lastError = "JACK would not start the application's client";
    }

    // Each output to the port of the same number on the chosen client, as a first start expects.
    for (int channel = 0, port = 0; channel <= activeOutputs.getHighestBit(); ++channel)
        if (activeOutputs[channel])
            jack.connect (client, jack.portName (outputPorts[(size_t) port++]), destinationPorts[channel].toRawUTF8());

    return {};
}

void JackAudioDevice::close()
{
    stop();

    if (client == nullptr)
        return;

    // A client whose server has gone is only freed: there is nothing left to deactivate or
    // unregister. Otherwise its ports go first (PipeWire's JACK library frees them only then).
    if (! serverGone)
    {
        jack.deactivate (client);

        for (auto* port : outputPorts)
            if (port != nullptr)
                jack.portUnregister (client, port);

        if (midiInput != nullptr)
            jack.portUnregister (client, midiInput);
    }

    jack.clientClose (client);
    client = nullptr;
    outputPorts.clear();
    outputBuffers.clear();
    midiInput = nullptr;
}

void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! isOpen() || newCallback == callback.load())
        return;

    stop();

    if (newCallback != nullptr)
    {
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }
}

void JackAudioDevice::stop()
{
    auto* previous = callback.exchange (nullptr);

    if (previous == nullptr)
        return;

    // A period that read the previous callback before the exchange finishes with it first. The
    // process callback never waits for this thread.
    while (inCallback.load())
        juce::Thread::sleep (1);

    previous->audioDeviceStopped();
}

int JackAudioDevice::getOutputLatencyInSamples()
{
    if (client == nullptr || outputPorts.empty())
        return 0;

    jack_latency_range_t range {};
    jack.portGetLatencyRange (outputPorts.front(), JackPlaybackLatency, &range);
    return (int) range.max;
}

int JackAudioDevice::process (jack_nframes_t numFrames, void* device)
{
    auto& self = *static_cast<JackAudioDevice*> (device);

    for (size_t port = 0; port < self.outputPorts.size(); ++port)
        self.outputBuffers[port] = static_cast<float*> (self.jack.portGetBuffer (self.outputPorts[port], numFrames));

    // Raised before the callback is read, so that stop(), which clears the callback and then
    // reads this flag, cannot miss a period still using the old callback.
    self.inCallback = true;

    if (auto* current = self.callback.load())
    {
        self.takeMidi (numFrames);
        current->audioDeviceIOCallbackWithContext (nullptr, 0, self.outputBuffers.data(), (int) self.outputBuffers.size(),
                                                   (int) numFrames, {});
    }
    else
    {
        for (auto* buffer : self.outputBuffers)
            std::fill (buffer, buffer + numFrames, 0.0f);
    }

    self.inCallback = false;
    return 0;
}

void JackAudioDevice::takeMidi (jack_nframes_t numFrames)
{
    auto* buffer = jack.portGetBuffer (midiInput, numFrames);
    const auto count = jack.midiGetEventCount (buffer);

    if (count == 0)
        return;

    for (uint32_t index = 0; index < count; ++index)
    {
        jack_midi_event_t event {};

        if (jack.midiEventGet (&event, buffer, index) != 0 || event.size == 0)
            continue;

        // Whole channel messages only.
        const auto status = event.buffer[0];

        if (status < 0x80 || status >= 0xf0 || (int) event.size != juce::MidiMessage::getMessageLengthFromFirstByte (status))
            continue;

        midiReceiver.receiveJackMidi (event.buffer, (int) event.size, (int) juce::jmin (event.time, numFrames - 1));
    }
}

int JackAudioDevice::countXRun (void* device)
{
    ++static_cast<JackAudioDevice*> (device)->xruns;
    return 0;
}

void JackAudioDevice::serverShutDown (jack_status_t, const char*, void* device)
{
    // Called from one of JACK's threads once the client is dead: no JACK call may follow here.
    static_cast<JackAudioDevice*> (device)->serverGone = true;
}
