#pragma once

#include "host/PluginBundleLoader.h"
#include "hosting/HostedInstrument.h"
#include "hosting/PerformanceRenderer.h"
#include "support/Phrase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace warble::test
{
    /** The built Warble.vst3, driven through JUCE's VST3 hosting as a DAW drives it, as the
        reference that the other formats are held to: what it renders and the state it saves. */
    inline std::unique_ptr<juce::AudioPluginInstance> loadVst3()
    {
        const PluginBundleLoader loader { juce::File (WARBLE_BUILT_VST3_BUNDLE) };
        return loader.foundPlugin() ? loader.createInstance() : nullptr;
    }

    /** A VST3 instance's component state, which holds the plug-in's own block (JUCE's hosting
        wraps it in XML, base64-encoded). */
    inline std::vector<uint8_t> vst3ComponentState (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock wrapped;
        instance.getStateInformation (wrapped);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize());

        juce::MemoryBlock component;

        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr
            || ! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
            return {};

        const auto* bytes = static_cast<const uint8_t*> (component.getData());
        return { bytes, bytes + component.getSize() };
    }

    inline void setVst3ComponentState (juce::AudioPluginInstance& instance, const std::vector<uint8_t>& state)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (state.data(), state.size()).toBase64Encoding());
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (xml, wrapped);
        instance.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
    }

    /** A parameter set to a real value at a time in seconds. */
    struct Automation
    {
        double seconds;
        juce::String identifier;
        double value;
    };

    /** Renders through the VST3 in blocks of one size; automation takes effect at the start of
        the block that holds its time, as a VST3 host delivers it. */
    inline juce::AudioBuffer<float> renderVst3 (const Phrase& phrase, double seconds, double rate, int blockSize,
                                                const std::vector<Automation>& automation = {})
    {
        juce::String error;
        auto instrument = HostedInstrument::load (juce::File (WARBLE_BUILT_VST3_BUNDLE), rate, blockSize, error);

        if (instrument == nullptr)
        {
            ADD_FAILURE() << error;
            return {};
        }

        EXPECT_TRUE (instrument->prepare (rate, blockSize, 2).wasOk());

        PerformanceRenderer renderer (instrument->getPlugin(), rate, blockSize);
        std::vector<PerformanceRenderer::ParameterChange> changes;

        for (const auto& change : automation)
        {
            auto normalised = 0.0f;
            EXPECT_TRUE (instrument->getParameters().toNormalised (change.identifier, change.value, normalised).wasOk());
            const auto blockStart = renderer.toSamplePosition (change.seconds) / blockSize * blockSize;
            changes.push_back ({ blockStart, instrument->getParameters().find (change.identifier), normalised });
        }

        juce::AudioBuffer<float> take (2, (int) renderer.toSamplePosition (seconds));
        int position = 0;

        const auto rendered = renderer.render (phrase.getMidi(), changes, take.getNumSamples(), [&] (juce::AudioBuffer<float>& block)
        {
            for (int channel = 0; channel < 2; ++channel)
                take.copyFrom (channel, position, block, channel, 0, block.getNumSamples());

            position += block.getNumSamples();
            return juce::Result::ok();
        }, nullptr);

        EXPECT_TRUE (rendered.wasOk()) << rendered.getErrorMessage();
        return take;
    }

    /** Counts differing samples, for a readable failure; -1 when the shapes differ. */
    inline int countDifferences (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
            return -1;

        int differences = 0;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                differences += a.getSample (channel, i) != b.getSample (channel, i) ? 1 : 0;

        return differences;
    }

    /** Gliding legato notes, a chord, a note shorter than any block but one and notes struck at
        odd samples; the mod wheel stays at 0, where the vibrato's random phase does not enter. */
    inline Phrase referencePhrase()
    {
        Phrase phrase;
        phrase.note (0.0, 0.31, 60, 100)
              .note (0.2503, 0.52, 67, 90)
              .note (0.50001, 0.5004, 72, 127)
              .chord (0.6117, { 48, 55, 64 }, 80)
              .noteOff (0.93, 48).noteOff (0.93, 55).noteOff (0.95, 64)
              .note (1.0, 1.1, 79, 60);
        return phrase;
    }
}
