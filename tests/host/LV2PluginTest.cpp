#include "host/PluginBundleLoader.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <map>

// Loads the built Warble.lv2 through JUCE's LV2 hosting, as an LV2 host does, and checks that it
// is the same instrument as the VST3: identity, the nine parameters, MIDI in, stereo out and the
// state block. Also reads the bundle with Debian's lv2info, which parses its Turtle files.
namespace
{
    struct OwnParameter
    {
        const char* id;
        const char* name;
        float minimum;
        float maximum;
        float defaultValue;
    };

    const OwnParameter ownParameters[] = {
        { "waveBlend",   "Wave Blend",   0.0f, 1.0f,   0.15f },
        { "glideTime",   "Glide",        0.0f, 500.0f, 80.0f },
        { "vibratoRate", "Vibrato Rate", 2.0f, 10.0f,  5.0f },
        { "filterBase",  "Filter Base",  0.1f, 1.0f,   0.35f },
        { "filterMod",   "Filter Mod",   0.0f, 1.0f,   0.7f },
        { "resonance",   "Resonance",    0.0f, 1.0f,   0.35f },
        { "volume",      "Volume",       0.0f, 1.0f,   0.7f },
        { "reverb",      "Reverb",       0.0f, 1.0f,   0.35f },
        { "legato",      "Legato",       0.0f, 1.0f,   0.0f },
    };

    class LV2Plugin : public testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            loader = std::make_unique<warble::test::PluginBundleLoader> (juce::File (WARBLE_BUILT_LV2_BUNDLE));
        }

        static void TearDownTestSuite()
        {
            loader = nullptr;
        }

        void SetUp() override
        {
            ASSERT_TRUE (loader->foundPlugin()) << loader->describeFailure();
        }

        // JUCE's LV2 hosting names a control port's parameter "sym:" and the port's symbol, which
        // is the parameter's identifier.
        static std::map<juce::String, juce::AudioPluginInstance::HostedParameter*> ownParametersOf (juce::AudioPluginInstance& instance)
        {
            std::map<juce::String, juce::AudioPluginInstance::HostedParameter*> result;

            for (int index = 0; index < instance.getParameters().size(); ++index)
                if (auto* hosted = instance.getHostedParameter (index))
                    for (const auto& own : ownParameters)
                        if (hosted->getParameterID() == juce::String ("sym:") + own.id)
                            result[own.id] = hosted;

            return result;
        }

        static inline std::unique_ptr<warble::test::PluginBundleLoader> loader;
    };

    using warble::test::runProgram;

    int countOccurrences (const juce::String& text, const juce::String& part)
    {
        int count = 0;

        for (auto index = text.indexOf (part); index >= 0; index = text.indexOf (index + part.length(), part))
            ++count;

        return count;
    }
}

TEST_F (LV2Plugin, DescriptionShowsTheInstrument)
{
    const auto& description = loader->getDescription();
    EXPECT_EQ (description.name, "Warble");
    EXPECT_EQ (description.manufacturerName, "KestrelWorks");
    EXPECT_EQ (description.pluginFormatName, "LV2");
    EXPECT_EQ (description.fileOrIdentifier, WARBLE_LV2_URI);
    EXPECT_TRUE (description.isInstrument);

    const auto instance = loader->createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Warble");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_F (LV2Plugin, ParametersAsTheHostSeesThem)
{
    const auto instance = loader->createInstance();
    ASSERT_NE (instance, nullptr);
    const auto params = ownParametersOf (*instance);
    ASSERT_EQ (params.size(), std::size (ownParameters));

    for (const auto& own : ownParameters)
    {
        SCOPED_TRACE (own.id);
        auto* param = params.at (own.id);
        EXPECT_EQ (param->getName (100), own.name);

        // The host shows the real range; its normalised values are linear in it, as the
        // plug-in's own are. The switch reads "Off" and "On" (below).
        if (! param->isBoolean())
        {
            EXPECT_FLOAT_EQ (param->getText (0.0f, 100).getFloatValue(), own.minimum);
            EXPECT_FLOAT_EQ (param->getText (1.0f, 100).getFloatValue(), own.maximum);
        }

        const auto normalisedDefault = (own.defaultValue - own.minimum) / (own.maximum - own.minimum);
        EXPECT_NEAR (param->getDefaultValue(), normalisedDefault, 1.0e-5f);
        EXPECT_NEAR (param->getValue(), normalisedDefault, 1.0e-5f);
    }

    EXPECT_TRUE (params.at ("legato")->isBoolean());
    EXPECT_EQ (params.at ("legato")->getText (0.0f, 100), "Off");
    EXPECT_EQ (params.at ("legato")->getText (1.0f, 100), "On");
}

TEST_F (LV2Plugin, StateSavedByOneInstanceRestoresIntoAnother)
{
    juce::MemoryBlock saved;
    {
        const auto source = loader->createInstance();
        ASSERT_NE (source, nullptr);

        // JUCE's LV2 hosting makes a new instance of the plug-in in prepareToPlay, from a state
        // of the old one that holds no value set since its last block: values are set once the
        // instance is prepared, as a running host sets them. The plug-in takes them from its
        // ports in the next block.
        source->prepareToPlay (48000.0, 512);
        auto params = ownParametersOf (*source);
        params["glideTime"]->setValue (0.5f);
        params["vibratoRate"]->setValue (0.25f);
        params["legato"]->setValue (1.0f);
        params["reverb"]->setValue (0.0f);
        warble::test::renderPeak (*source, 1, 512, {});
        source->getStateInformation (saved);
        source->releaseResources();
    }

    // The plug-in's state travels as its own state block ("VC2!" and the parameters as XML),
    // in the text form JUCE's LV2 client writes.
    const auto stateText = saved.toString();
    const auto key = juce::String (WARBLE_LV2_URI) + ":StateString";
    ASSERT_TRUE (stateText.contains (key)) << stateText;
    const auto encoded = stateText.fromFirstOccurrenceOf (key, false, false)
                                  .fromFirstOccurrenceOf ("\"", false, false)
                                  .upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (encoded)) << encoded;
    ASSERT_GT (block.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 4), "VC2!");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByAttribute ("id", "glideTime"), nullptr) << xml->toString();
    EXPECT_DOUBLE_EQ (xml->getChildByAttribute ("id", "glideTime")->getDoubleAttribute ("value"), 250.0);

    const auto restored = loader->createInstance();
    ASSERT_NE (restored, nullptr);
    restored->prepareToPlay (48000.0, 512);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    // The host reads the restored values from the ports' values saved beside the plug-in's state.
    warble::test::renderPeak (*restored, 1, 512, {});
    restored->releaseResources();
    auto params = ownParametersOf (*restored);

    EXPECT_FLOAT_EQ (params["glideTime"]->getText (params["glideTime"]->getValue(), 100).getFloatValue(), 250.0f);
    EXPECT_FLOAT_EQ (params["vibratoRate"]->getText (params["vibratoRate"]->getValue(), 100).getFloatValue(), 4.0f);
    EXPECT_EQ (params["legato"]->getText (params["legato"]->getValue(), 100), "On");
    EXPECT_FLOAT_EQ (params["reverb"]->getValue(), 0.0f);
    EXPECT_NEAR (params["volume"]->getValue(), 0.7f, 1.0e-5f);
}

TEST_F (LV2Plugin, ProcessesSilentUntilPlayed)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto instance = loader->createInstance (rate, 256);
        ASSERT_NE (instance, nullptr);
        warble::test::expectSilentUntilPlayed (*instance, rate);
    }
}

TEST_F (LV2Plugin, Lv2infoReadsTheBundle)
{
    // LV2_PATH holds only this build's bundle, so an installed Warble cannot answer instead.
    warble::test::ChildProgram::Settings onlyThisBuild;
    onlyThisBuild.environment["LV2_PATH"] = juce::File (WARBLE_BUILT_LV2_BUNDLE).getParentDirectory().getFullPathName();

    const auto run = runProgram ({ "lv2info", WARBLE_LV2_URI }, onlyThisBuild);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto& text = run.output;

    // lilv reports every Turtle syntax or data error it meets.
    EXPECT_FALSE (text.containsIgnoreCase ("error")) << text;
    EXPECT_TRUE (text.contains ("Name:              Warble")) << text;
    EXPECT_TRUE (text.contains ("Author:            KestrelWorks")) << text;

    // Stereo out; MIDI in through the control atom port.
    EXPECT_EQ (countOccurrences (text, "Type:        http://lv2plug.in/ns/lv2core#AudioPort\n\t\t             http://lv2plug.in/ns/lv2core#OutputPort"), 2) << text;
    EXPECT_EQ (countOccurrences (text, "http://lv2plug.in/ns/lv2core#AudioPort"), 2) << text;
    EXPECT_TRUE (text.contains ("Type:        http://lv2plug.in/ns/ext/atom#AtomPort\n\t\t             http://lv2plug.in/ns/lv2core#InputPort")) << text;

    // The parameters are control input ports, named by their identifiers, with their ranges.
    for (const auto& own : ownParameters)
    {
        const auto port = text.fromFirstOccurrenceOf (juce::String ("Symbol:      ") + own.id + "\n", false, false)
                              .upToFirstOccurrenceOf ("\tPort ", false, false);
        EXPECT_TRUE (port.contains (juce::String ("Name:        ") + own.name + "\n")) << own.id << " in " << text;
        EXPECT_TRUE (port.contains ("Minimum:     " + juce::String (own.minimum, 6) + "\n")) << own.id << " in " << text;
        EXPECT_TRUE (port.contains ("Maximum:     " + juce::String (own.maximum, 6) + "\n")) << own.id << " in " << text;
    }

    EXPECT_EQ (countOccurrences (text, "Type:        http://lv2plug.in/ns/lv2core#ControlPort\n\t\t             http://lv2plug.in/ns/lv2core#InputPort"),
               (int) std::size (ownParameters) + 2) << "the nine, free-wheeling and enabled: " << text;
}
