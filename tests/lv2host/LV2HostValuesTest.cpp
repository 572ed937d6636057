#include "lv2host/HeldValues.h"
#include "lv2host/Version100Session.h"
#include "presets/FactoryPresetBank.h"
#include "support/ParameterValues.h"
#include "support/Vst3Reference.h"

#include <gtest/gtest.h>

#include <lv2/core/lv2.h>
#include <lv2/units/units.h>

#include <cmath>

#ifdef WARBLE_BUILT_CLAP_FILE
 #include "clap/ClapPluginHost.h"
#endif

// The nine parameters of the built Warble.lv2 as an LV2 host that is not JUCE's reads and sets
// them: control input ports, through a small lilv host of the tests' own, as Ardour, jalv and
// Qtractor use them. What the plug-in holds is read from the state block its state interface
// saves, which is what the engine plays.
namespace
{
    using warble::test::LilvPluginHost;
    using warble::test::Values;
    using warble::test::expectValues;
    using warble::test::heldStateBlock;
    using warble::test::heldValues;
    using warble::test::presetValues;
    using warble::test::version100LV2State;
    using warble::test::version100Values;

    const auto& defaults = warble::test::defaultValues;

    std::unique_ptr<LilvPluginHost> openHost (double sampleRate = 48000.0, uint32_t blockSize = 512)
    {
        auto host = std::make_unique<LilvPluginHost> (WARBLE_BUILT_LV2_BUNDLE, WARBLE_LV2_URI, sampleRate, blockSize);
        EXPECT_EQ (host->getError(), "");
        return host;
    }

    /** The nine values in the host's ports. */
    Values portValues (const LilvPluginHost& host)
    {
        Values values;

        for (const auto& id : ParameterMap::getInstrumentParameterIds())
            values[id.toStdString()] = host.getControl (id.toStdString());

        return values;
    }

    void setPorts (LilvPluginHost& host, const Values& values)
    {
        for (const auto& [symbol, value] : values)
            host.setControl (symbol, value);
    }

    // Every value of a user's session differs from its default and from 1.0.0's fixture.
    const Values sessionValues { { "waveBlend", 0.3f }, { "glideTime", 250.0f }, { "vibratoRate", 7.5f },
                                 { "filterBase", 0.2f }, { "filterMod", 0.9f }, { "resonance", 0.55f },
                                 { "volume", 0.5f }, { "reverb", 0.65f }, { "legato", 1.0f } };

    /** Every parameter at the end of its range farthest from the given values. */
    Values farFrom (const Values& values, const LilvPluginHost& host)
    {
        Values far;

        for (const auto& port : host.controlInputs())
            if (const auto it = values.find (port.symbol); it != values.end())
                far[port.symbol] = it->second - port.minimum < port.maximum - it->second ? port.maximum : port.minimum;

        return far;
    }
}

TEST (LV2Ports, AsAHostReadsThemFromTheBundle)
{
    const auto host = openHost();
    ASSERT_EQ (host->getError(), "");

    struct Expected
    {
        uint32_t index;
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        const char* unit;
        std::vector<std::string> properties;
        std::map<float, std::string> scalePoints;
    };

    // The designated ports JUCE's client has always had, then the nine parameters in their order
    // with the VST3's names, real ranges and defaults.
    const std::vector<std::string> designated { "http://lv2plug.in/ns/ext/port-props#notOnGUI",
                                                LV2_CORE__connectionOptional, LV2_CORE__toggled };
    const Expected expected[] = {
        { 5,  "freeWheeling", "Free Wheeling", 0.0f, 1.0f, 0.0f, "", designated, {} },
        { 6,  "enabled",      "Enabled",       0.0f, 1.0f, 1.0f, "", designated, {} },
        { 7,  "waveBlend",    "Wave Blend",    0.0f, 1.0f, 0.15f, "", {}, {} },
        { 8,  "glideTime",    "Glide",         0.0f, 500.0f, 80.0f, LV2_UNITS__ms, {}, {} },
        { 9,  "vibratoRate",  "Vibrato Rate",  2.0f, 10.0f, 5.0f, LV2_UNITS__hz, {}, {} },
        { 10, "filterBase",   "Filter Base",   0.1f, 1.0f, 0.35f, "", {}, {} },
        { 11, "filterMod",    "Filter Mod",    0.0f, 1.0f, 0.7f, "", {}, {} },
        { 12, "resonance",    "Resonance",     0.0f, 1.0f, 0.35f, "", {}, {} },
        { 13, "volume",       "Volume",        0.0f, 1.0f, 0.7f, "", {}, {} },
        { 14, "reverb",       "Reverb",        0.0f, 1.0f, 0.35f, "", {}, {} },
        { 15, "legato",       "Legato",        0.0f, 1.0f, 0.0f, "", { LV2_CORE__integer, LV2_CORE__toggled },
          { { 0.0f, "Off" }, { 1.0f, "On" } } },
    };

    const auto ports = host->controlInputs();
    ASSERT_EQ (ports.size(), std::size (expected));

    for (size_t i = 0; i < ports.size(); ++i)
    {
        const auto& port = ports[i];
        const auto& want = expected[i];
        SCOPED_TRACE (want.symbol);
        EXPECT_EQ (port.index, want.index);
        EXPECT_EQ (port.symbol, want.symbol);
        EXPECT_EQ (port.name, want.name);
        EXPECT_FLOAT_EQ (port.minimum, want.minimum);
        EXPECT_FLOAT_EQ (port.maximum, want.maximum);
        EXPECT_FLOAT_EQ (port.defaultValue, want.defaultValue);
        EXPECT_EQ (port.unit, want.unit);
        EXPECT_EQ (port.properties, want.properties);
        EXPECT_EQ (port.scalePoints, want.scalePoints);

        // The host starts each port at its default, and the plug-in holds the same value.
        EXPECT_EQ (host->getControl (want.symbol), port.defaultValue);
    }

    host->runBlock();
    expectValues (heldValues (*host), defaults, "a new instance");

    // Each parameter is a port and nothing else: a host must not show it twice.
    EXPECT_TRUE (host->declaredProperties().empty());

    // Sessions name ports by index (Ardour's automation) and by symbol (lilv's states): the ports
    // that came before the parameters keep the indices they had in 1.0.0.
    const std::vector<std::string> symbolsByIndex { "audio_out_1", "audio_out_2", "in", "out", "latency", "freeWheeling",
                                                    "enabled", "waveBlend", "glideTime", "vibratoRate", "filterBase",
                                                    "filterMod", "resonance", "volume", "reverb", "legato" };
    EXPECT_EQ (host->portSymbols(), symbolsByIndex);
}

TEST (LV2Ports, EachPortMovedChangesExactlyItsParameterFromTheNextBlock)
{
    const auto host = openHost();
    ASSERT_EQ (host->getError(), "");
    host->runBlock();

    struct Move
    {
        const char* symbol;
        float portValue;
        float held;
    };

    // In turn, on one instance; a value outside the range is limited to it, and a port holding no
    // number leaves its parameter as it was.
    const Move moves[] = {
        { "waveBlend", 0.8f, 0.8f },     { "glideTime", 250.0f, 250.0f }, { "vibratoRate", 7.5f, 7.5f },
        { "filterBase", 0.6f, 0.6f },    { "filterMod", 0.25f, 0.25f },   { "resonance", 0.55f, 0.55f },
        { "volume", 0.5f, 0.5f },        { "reverb", 0.65f, 0.65f },      { "legato", 1.0f, 1.0f },
        { "glideTime", 900.0f, 500.0f }, { "filterBase", -4.0f, 0.1f },   { "legato", 0.0f, 0.0f },
        { "volume", std::nanf (""), 0.5f },
    };

    auto expected = defaults;

    for (const auto& move : moves)
    {
        const auto what = std::string (move.symbol) + " set to " + std::to_string (move.portValue);
        host->setControl (move.symbol, move.portValue);
        expectValues (heldValues (*host), expected, what + ", before the next block");

        host->runBlock();
        expected[move.symbol] = move.held;
        expectValues (heldValues (*host), expected, what);
    }
}

TEST (LV2Ports, UnchangedPortsDoNotOverrideARestoredState)
{
    // A session saved by this version holds the ports' values beside the plug-in's state.
    const auto saving = openHost();
    ASSERT_EQ (saving->getError(), "");
    setPorts (*saving, sessionValues);
    saving->runBlock();
    const auto savedState = saving->saveState();
    ASSERT_NE (savedState, nullptr);
    const auto savedHere = saving->stateToText (*savedState);

    struct Case
    {
        const char* what;
        bool restoredHere;     // else 1.0.0's, which has no value for these ports
        bool runningWithMovedPorts;
        const Values& expected;
    };

    const Case cases[] = {
        { "1.0.0's session state, in a new instance before its first block", false, false, version100Values },
        { "1.0.0's session state, in a running instance whose ports the host moved before", false, true, version100Values },
        { "a session state saved here, in a new instance", true, false, sessionValues },
        { "a session state saved here, in a running instance whose ports the host moved before", true, true, sessionValues },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto host = openHost();
        ASSERT_EQ (host->getError(), "");
        auto ports = defaults;

        if (c.runningWithMovedPorts)
        {
            ports = farFrom (c.expected, *host);
            setPorts (*host, ports);
            host->runBlock();
            ASSERT_NO_FATAL_FAILURE (expectValues (heldValues (*host), ports, "moved"));
        }

        const auto state = host->stateFromText (c.restoredHere ? savedHere : version100LV2State());
        ASSERT_TRUE (host->restoreState (state.get()));

        for (int block = 0; block < 3; ++block)
            host->runBlock();

        expectValues (heldValues (*host), c.expected, "held");
        expectValues (portValues (*host), c.restoredHere ? c.expected : ports, "in the ports");
        EXPECT_EQ (host->getError(), "");
    }
}

TEST (LV2Ports, EveryPresetGivesItsValuesThroughItsPortsAndThroughItsState)
{
    const auto& bank = FactoryPresetBank::getInstance();
    const auto host = openHost();
    ASSERT_EQ (host->getError(), "");
    const auto presets = host->presets();
    ASSERT_EQ (presets.size(), bank.getPresets().size());

    for (const auto& [presetUri, label] : presets)
    {
        const auto* preset = bank.find (label);
        ASSERT_NE (preset, nullptr) << label;
        const auto expected = presetValues (*preset);

        // A host that applies presets by their ports sets only those; one on lilv sets the ports
        // and restores the state. Either way from every parameter away from the preset's value.
        for (const auto byPortsOnly : { true, false })
        {
            const auto what = label + (byPortsOnly ? " applied by its port values" : " restored as lilv restores it");
            setPorts (*host, farFrom (expected, *host));
            host->runBlock();

            if (byPortsOnly)
            {
                const auto ports = host->presetPortValues (presetUri);
                expectValues (ports, expected, what + ": the preset's port values");
                setPorts (*host, ports);
            }
            else
            {
                ASSERT_TRUE (host->restorePreset (presetUri)) << presetUri;
            }

            host->runBlock();
            expectValues (heldValues (*host), expected, what);
            expectValues (portValues (*host), expected, what + ": the host's ports");
        }
    }

    EXPECT_EQ (host->getError(), "");
}

TEST (LV2Ports, RendersThroughThePortsEqualTheVst3sBitForBit)
{
    using warble::test::Automation;

    // The LV2 takes a port's new value at the start of the next block, as VST3 automation at the
    // start of the block that holds it.
    const std::vector<Automation> automation {
        { 0.2, "filterBase", 0.9 },
        { 0.2, "waveBlend", 0.8 },
        { 0.5, "volume", 0.3 },
        { 0.5, "glideTime", 10.0 },
        { 0.7, "legato", 1.0 },
        { 0.8, "vibratoRate", 9.0 },
        { 0.8, "filterMod", 0.1 },
        { 0.9, "reverb", 0.0 },
        { 0.9, "resonance", 0.95 },
    };
    const auto phrase = warble::test::referencePhrase();
    constexpr double seconds = 1.3;

    const auto renderLv2 = [&] (double rate, int blockSize, const std::vector<Automation>& changes)
    {
        const auto host = openHost (rate, (uint32_t) blockSize);
        const auto toSample = [rate] (double time) { return (int) std::llround (time * rate); };
        const auto& midi = phrase.getMidi();
        juce::AudioBuffer<float> take (2, toSample (seconds));
        int nextEvent = 0;
        size_t nextChange = 0;

        for (int position = 0; position < take.getNumSamples(); position += blockSize)
        {
            const auto frames = std::min (blockSize, take.getNumSamples() - position);

            for (; nextChange < changes.size() && toSample (changes[nextChange].seconds) < position + frames; ++nextChange)
                host->setControl (changes[nextChange].identifier.toStdString(), (float) changes[nextChange].value);

            for (; nextEvent < midi.getNumEvents() && toSample (midi.getEventPointer (nextEvent)->message.getTimeStamp()) < position + frames; ++nextEvent)
            {
                const auto& message = midi.getEventPointer (nextEvent)->message;
                host->queueMidi ((uint32_t) (toSample (message.getTimeStamp()) - position),
                                 { message.getRawData(), message.getRawData() + message.getRawDataSize() });
            }

            host->runBlock ((uint32_t) frames);

            for (int channel = 0; channel < 2; ++channel)
                take.copyFrom (channel, position, host->audioOutput (channel).data(), frames);
        }

        return take;
    };

    struct Case
    {
        double rate;
        int blockSize;
    };

    for (const auto& c : { Case { 48000.0, 256 }, Case { 44100.0, 512 }, Case { 96000.0, 64 } })
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, blocks of " + std::to_string (c.blockSize));
        const auto lv2 = renderLv2 (c.rate, c.blockSize, automation);
        EXPECT_EQ (warble::test::countDifferences (lv2, warble::test::renderVst3 (phrase, seconds, c.rate, c.blockSize, automation)), 0);

        // The automation is heard.
        EXPECT_GT (warble::test::countDifferences (lv2, renderLv2 (c.rate, c.blockSize, {})), lv2.getNumSamples() / 2);
    }
}

TEST (LV2Ports, AStateSavedHereLoadsInTheVst3AndTheClapAndBack)
{
    const auto lv2 = openHost();
    ASSERT_EQ (lv2->getError(), "");
    setPorts (*lv2, sessionValues);
    lv2->runBlock();
    const auto saved = heldStateBlock (*lv2);

    const auto vst3 = warble::test::loadVst3();
    ASSERT_NE (vst3, nullptr);
    warble::test::setVst3ComponentState (*vst3, saved);

    // Each holds the values, and saves the same block.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> savedAgain { { "VST3", warble::test::vst3ComponentState (*vst3) } };

   #ifdef WARBLE_BUILT_CLAP_FILE
    warble::test::ClapPluginHost clap (WARBLE_BUILT_CLAP_FILE, WARBLE_CLAP_ID);
    ASSERT_EQ (clap.getError(), "");
    ASSERT_TRUE (clap.loadState (saved));
    savedAgain.emplace_back ("CLAP", clap.saveState());
   #endif

    for (const auto& [format, other] : savedAgain)
    {
        SCOPED_TRACE (format);
        ASSERT_GE (other.size(), saved.size());
        EXPECT_TRUE (std::equal (saved.begin(), saved.end(), other.begin()));
    }

    // And back: the VST3's state, with other values, restored into a new LV2 instance as a host
    // restores a session's state.
    const ParameterMap vst3Parameters (*vst3);
    vst3Parameters.find ("volume")->setValueNotifyingHost (0.25f);
    vst3Parameters.find ("legato")->setValueNotifyingHost (0.0f);
    const auto changed = warble::test::vst3ComponentState (*vst3);
    const auto changedBlock = juce::MemoryBlock (changed.data(), changed.size());

    const auto restored = openHost();
    ASSERT_EQ (restored->getError(), "");
    const auto turtle = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "<urn:example:session> a pset:Preset ;\n"
                        "\tlv2:appliesTo <" WARBLE_LV2_URI "> ;\n"
                        "\tstate:state [ <" WARBLE_LV2_URI ":StateString> \"" + changedBlock.toBase64Encoding().toStdString() + "\" ] .\n";
    const auto state = restored->stateFromText (turtle);
    ASSERT_TRUE (restored->restoreState (state.get()));
    restored->runBlock();

    auto expected = sessionValues;
    expected["volume"] = 0.25f;
    expected["legato"] = 0.0f;
    expectValues (heldValues (*restored), expected, "the VST3's state in the LV2");
}
