/*
 * Drives the processor from the device's callback: audioDeviceAboutToStart prepares it and sizes
 * the buffers, and each callback gathers the block's MIDI from the collector and from the JACK
 * events stored since the last period. It then runs the processor under its callback lock and
 * passes the device's outputs through the limiter. The prepared flag keeps the processor from
 * being released twice or played before it is prepared.
 */
#include "InstrumentPlayer.h"

InstrumentPlayer::InstrumentPlayer (juce::AudioProcessor& processorToPlay)
    : processor (processorToPlay)
{
    // Room is reserved up front, so adding up to midiBytesPerBlock of events in the callback never
    // has to grow these buffers.
    midi.ensureSize (midiBytesPerBlock);
    periodMidi.ensureSize (midiBytesPerBlock);
}

void InstrumentPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto sampleRate = device->getCurrentSampleRate();
    const auto blockSize = juce::jmax (1, device->getCurrentBufferSizeSamples());
    const auto deviceOutputs = device->getActiveOutputChannels().countNumberOfSetBits();

    // A start with no stop before it releases the earlier preparation first.
    if (prepared)
        processor.releaseResources();

    // Stereo, or mono into a single output.
    processorOutputs = deviceOutputs == 1 ? 1 : 2;
    processor.setPlayConfigDetails (0, processorOutputs, sampleRate, blockSize);
    processor.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay (sampleRate, blockSize);
    prepared = true;

    spareChannels.setSize (processorOutputs, juce::jmax (blockSize, 8192));
    collector.reset (sampleRate);
    midi.clear();
    periodMidi.clear();
    limiter.prepare (sampleRate, deviceOutputs);
}

void InstrumentPlayer::audioDeviceStopped()
{
    if (prepared)
        processor.releaseResources();

    prepared = false;
}

void InstrumentPlayer::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    collector.addMessageToQueue (message);
}

void InstrumentPlayer::receiveJackMidi (const juce::uint8* data, int numBytes, int sampleOffset) noexcept
{
    periodMidi.addEvent (data, numBytes, sampleOffset);
}

void InstrumentPlayer::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                         float* const* outputChannelData, int numOutputChannels,
                                                         int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Counted even when nothing can play, so that the host sees the device is still asking for
    // audio.
    samplesPlayed.fetch_add ((uint64_t) juce::jmax (0, numSamples), std::memory_order_relaxed);

    midi.clear();
    collector.removeNextBlockOfMessages (midi, numSamples);
    // JACK events keep their offsets. Clearing periodMidi afterwards makes each event render only
    // once.
    midi.addEvents (periodMidi, 0, numSamples, 0);
    periodMidi.clear();

    // The processor writes into the device's outputs, and into spare channels where the device
    // has fewer than it needs.
    float* channels[2] {};
    // For example, a device with no outputs asking for 10000 samples exceeds 8192, and the block
    // is silenced.
    auto playable = prepared && (numOutputChannels >= processorOutputs || numSamples <= spareChannels.getNumSamples());

    for (int channel = 0; channel < processorOutputs; ++channel)
        channels[channel] = channel < numOutputChannels ? outputChannelData[channel]
                                                        : spareChannels.getWritePointer (channel);

    for (int channel = processorOutputs; channel < numOutputChannels; ++channel)
        juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    if (playable)
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        // Suspension is checked under the lock, so it cannot change between the check and
        // processBlock.
        playable = ! processor.isSuspended();

        if (playable)
        {
            juce::AudioBuffer<float> buffer (channels, processorOutputs, numSamples);
            processor.processBlock (buffer, midi);
        }
    }

    if (! playable)
        for (int channel = 0; channel < juce::jmin (processorOutputs, numOutputChannels); ++channel)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    // The limiter runs on silent blocks too, which keeps its delay line moving.
    limiter.process (outputChannelData, numOutputChannels, numSamples);
}
