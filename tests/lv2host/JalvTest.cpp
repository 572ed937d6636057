#include "presets/FactoryPresetBank.h"
#include "support/ChildProgram.h"
#include "support/JackMidiPlayer.h"
#include "support/JackRecorder.h"
#include "support/JackTestServer.h"
#include "support/ParameterValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

// The built Warble.lv2 in a host that is not built on JUCE, as a user drives it: Debian's jalv on
// a JACK server with the dummy driver, typed into from its console. It lists the nine controls
// at their defaults, sets one by its symbol (heard in a recording made by the test's own JACK
// client) and applies a factory preset found by its name.
namespace
{
    using warble::test::ChildProgram;
    using warble::test::JackMidiPlayer;
    using warble::test::JackRecorder;
    using warble::test::JackTestServer;
    using warble::test::Values;
    using warble::test::expectValues;
    using warble::test::waitUntil;

    constexpr double sampleRate = JackTestServer::sampleRate;
    const juce::String clientName = "warble-jalv";

    /** jalv's console, the output of each command apart. Its output is a pipe here, which the C
        library would fill before passing on: stdbuf has it passed on line by line, as on a
        terminal. */
    class JalvConsole
    {
    public:
        explicit JalvConsole (const JackTestServer& server)
            : jalv ({ "stdbuf", "-oL", "jalv", "-x", "-n", clientName, WARBLE_LV2_URI }, settingsFor (server))
        {
        }

        ChildProgram& program() noexcept  { return jalv; }

        /** Types the command and returns what jalv wrote until the line that holds the last
            text of its answer is complete. */
        juce::String command (const juce::String& line, const juce::String& lastText)
        {
            const auto before = jalv.getOutput().length();
            jalv.type (line + "\n");
            juce::String answer;
            waitUntil ([&]
            {
                answer = jalv.getOutput().substring (before);
                return answer.contains (lastText) && answer.fromLastOccurrenceOf (lastText, false, false).containsChar ('\n');
            });
            return answer;
        }

        /** The controls' values, as `controls` prints them ("symbol = value" lines). */
        Values controls()
        {
            Values values;

            for (const auto& line : juce::StringArray::fromLines (command ("controls", "legato = ")))
                if (line.contains (" = "))
                    values[line.upToFirstOccurrenceOf (" = ", false, false).fromLastOccurrenceOf ("> ", false, false).trim().toStdString()]
                        = line.fromFirstOccurrenceOf (" = ", false, false).getFloatValue();

            return values;
        }

    private:
        static ChildProgram::Settings settingsFor (const JackTestServer& server)
        {
            auto settings = server.getSettings();
            settings.typedInput = true;
            // Only this build's bundle, not an installed Warble.lv2 with the same URI.
            settings.environment["LV2_PATH"] = juce::File (WARBLE_BUILT_LV2_BUNDLE).getParentDirectory().getFullPathName();
            return settings;
        }

        ChildProgram jalv;
    };

    double rms (const std::vector<float>& samples, size_t from, size_t to)
    {
        double sum = 0.0;

        for (auto i = from; i < to; ++i)
            sum += (double) samples[i] * samples[i];

        return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
    }
}

TEST (Jalv, SetsTheControlsBySymbolAndAppliesAPresetByName)
{
    JackTestServer server ("jalv");
    ASSERT_TRUE (server.isRunning()) << server.getOutput();

    JalvConsole jalv (server);
    ASSERT_TRUE (waitUntil ([&] { return server.listPorts (false).contains (clientName + ":audio_out_2"); }))
        << jalv.program().getOutput();

    // The nine controls at their defaults, by their symbols.
    expectValues (jalv.controls(), warble::test::defaultValues, "jalv's controls at first");

    // A held note, recorded before and after Volume is set from the console.
    JackRecorder recorder (server.getName(), (int) sampleRate * 8);
    JackMidiPlayer player (server.getName());
    ASSERT_TRUE (recorder.isOpen() && player.isOpen());
    ASSERT_TRUE (recorder.connect (clientName + ":audio_out_"));
    ASSERT_TRUE (player.connect (clientName + ":in"));
    player.setEvents ({ { 0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) } });
    player.play();
    recorder.start();

    const auto recordedSeconds = [&] (double seconds) { return waitUntil ([&] { return recorder.getLength() >= (int) (seconds * sampleRate); }); };
    ASSERT_TRUE (recordedSeconds (1.5));
    const auto switchedAt = (size_t) recorder.getLength();
    jalv.command ("volume = 0.1", "volume = 0.1");
    ASSERT_TRUE (recordedSeconds (3.0));
    recorder.stop();

    const auto left = recorder.channel (0);
    const auto window = (size_t) (0.4 * sampleRate);
    ASSERT_GE (left.size(), switchedAt + 2 * window);
    const auto before = rms (left, switchedAt - window, switchedAt);
    const auto after = rms (left, left.size() - window, left.size());
    std::cout << "  held note's RMS at Volume 0.7: " << juce::Decibels::gainToDecibels (before) << " dBFS, at 0.1: "
              << juce::Decibels::gainToDecibels (after) << " dBFS\n";
    EXPECT_GT (before, 0.01) << "the held note is not heard";
    EXPECT_LT (after, before * 0.5) << "Volume 0.1 is not heard: " << before << " then " << after;
    EXPECT_GT (after, 0.0) << "the note stopped";
    EXPECT_NEAR (jalv.controls()["volume"], 0.1, 1.0e-6);

    // A preset chosen by its name from jalv's list, applied by its URI as the console takes it.
    const auto& glassPad = *FactoryPresetBank::getInstance().find ("Glass Pad");
    const auto listed = jalv.command ("presets", "(Glass Pad)");
    juce::String presetUri;

    for (const auto& line : juce::StringArray::fromLines (listed))
        if (line.endsWith ("(Glass Pad)"))
            presetUri = line.upToFirstOccurrenceOf (" (", false, false).fromLastOccurrenceOf ("> ", false, false).trim();

    ASSERT_TRUE (presetUri.isNotEmpty()) << listed;
    jalv.command ("preset " + presetUri, "legato = ");

    expectValues (jalv.controls(), warble::test::presetValues (glassPad), "jalv's controls after Glass Pad");

    jalv.program().terminate();
    EXPECT_TRUE (jalv.program().waitForExit (10000).has_value());

    if (HasFailure())
        std::cout << jalv.program().getOutput();
}
