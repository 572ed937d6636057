/*
 * Scans a running JACK server for clients that take audio and creates a JackAudioDevice for one of
 * them. scanForDevices fills destinations and clientNames through a short-lived client and records
 * the server's rate and period size for createDevice; the other methods only read those lists, so
 * they offer nothing until a scan has found a server.
 */
#include "JackAudioDeviceType.h"

#include "JackAudioDevice.h"

JackAudioDeviceType::JackAudioDeviceType (JackMidiReceiver& midiReceiverToUse)
    : juce::AudioIODeviceType ("JACK"),
      midiReceiver (midiReceiverToUse)
{
}

void JackAudioDeviceType::scanForDevices()
{
    destinations.clear();
    clientNames.clear();

    const auto* jack = JackLibrary::get();

    if (jack == nullptr)
        return;

    jack_status_t status {};
    // JackNoStartServer means an absent server leaves both lists empty rather than launching one.
    auto* client = jack->clientOpen ("Warble scan", JackNoStartServer, &status);

    if (client == nullptr)
        return;

    serverSampleRate = (double) jack->getSampleRate (client);
    serverBufferSize = (int) jack->getBufferSize (client);

    if (const auto** ports = jack->getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput))
    {
        for (auto** port = ports; *port != nullptr; ++port)
        {
            const auto name = juce::String::fromUTF8 (*port);
            const auto owner = name.upToFirstOccurrenceOf (":", false, false);

            // The application's own ports are skipped, so a device never lists itself as a
            // destination.
            if (owner == JackAudioDevice::clientName)
                continue;

            if (! clientNames.contains (owner))
                clientNames.add (owner);

            destinations[owner].add (name);
        }

        jack->free (ports);
    }

    jack->clientClose (client);
}

juce::StringArray JackAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? juce::StringArray() : clientNames;
}

int JackAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    // With no client named system, indexOf gives -1 and jmax raises it to 0, the first client
    // found.
    return forInput ? -1 : juce::jmax (0, clientNames.indexOf (systemClient));
}

int JackAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput ? clientNames.indexOf (device->getName()) : -1;
}

juce::AudioIODevice* JackAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    const auto found = destinations.find (outputDeviceName);

    if (found == destinations.end())
        return nullptr;

    return new JackAudioDevice (outputDeviceName, found->second, serverSampleRate, serverBufferSize, midiReceiver);
}
