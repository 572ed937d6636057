#include "clap/ClapPluginHost.h"
#include "engine/RealtimeCallCounter.h"
#include "support/DenseMidiBlock.h"

#include <gtest/gtest.h>

#include <random>

// The CLAP wrapper's process() around the instrument's, as a host's audio thread calls it: no heap
// allocation and no lock, counted by this program's replacements of malloc, operator new and
// pthread_mutex_lock, which the loaded Warble.clap calls as well.
namespace
{
    using RealtimeCallCounter::Counts;
    using warble::test::ClapEventList;
    using warble::test::ClapPluginHost;

    constexpr uint32_t maxFrames = 1024;

    class ClapRealtime : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_NE (host.getPlugin(), nullptr) << host.getError();
            ASSERT_TRUE (host.activate (48000.0, 1, maxFrames));

            // The first blocks are not counted: a host's first calls may set things up.
            ClapEventList none;

            for (int i = 0; i < 4; ++i)
                host.process (left.data(), right.data(), maxFrames, none);

            RealtimeCallCounter::reset();
        }

        /** Renders blocks of random sizes (some of one sample) carrying dense MIDI, with the
            parameter events that addParameterEvents adds in place of one event in five, counting
            only inside process(). */
        template <typename AddParameterEvents>
        Counts renderCounted (int numBlocks, AddParameterEvents&& addParameterEvents)
        {
            std::mt19937 random (1234);
            ClapEventList events, sent;

            for (int block = 0; block < numBlocks; ++block)
            {
                events.clear();
                sent.clear();
                const auto frames = warble::test::denseMidiBlock (random, maxFrames,
                    [&] (uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) { events.midi (time, status, data1, data2); },
                    [&] (uint32_t time) { addParameterEvents (events, time, random); });

                const RealtimeCallCounter::ScopedCounting counting;
                host.process (left.data(), right.data(), frames, events, &sent);
            }

            return RealtimeCallCounter::totals();
        }

        ClapPluginHost host { WARBLE_BUILT_CLAP_FILE, WARBLE_CLAP_ID };
        std::vector<float> left = std::vector<float> (maxFrames), right = std::vector<float> (maxFrames);
    };
}

TEST_F (ClapRealtime, TheCounterSeesIntoThePlugIn)
{
    // A parameter's text is made with allocations, and a state saved under the wrapper's lock,
    // inside Warble.clap; the host's side of either call neither allocates nor locks.
    const auto* params = host.extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    char text[CLAP_NAME_SIZE] {};

    {
        const RealtimeCallCounter::ScopedCounting counting;
        EXPECT_TRUE (params->value_to_text (host.getPlugin(), host.parameterId (1), 80.0, text, sizeof (text)));
    }

    EXPECT_STREQ (text, "80.0");
    EXPECT_GT (RealtimeCallCounter::totals().allocations, 0);

    const auto* state = host.extension<clap_plugin_state> (CLAP_EXT_STATE);
    const clap_ostream discard { nullptr, [] (const clap_ostream*, const void*, uint64_t size) { return (int64_t) size; } };

    {
        const RealtimeCallCounter::ScopedCounting counting;
        EXPECT_TRUE (state->save (host.getPlugin(), &discard));
    }

    EXPECT_GT (RealtimeCallCounter::totals().mutexLocks, 0);
}

TEST_F (ClapRealtime, ProcessNeitherAllocatesNorLocksUnderDenseMidi)
{
    EXPECT_EQ (renderCounted (2000, [] (ClapEventList&, uint32_t, std::mt19937&) {}), Counts {});
}

TEST_F (ClapRealtime, ParameterEventsAllocateNothing)
{
    // A new value reaches the parameter's listeners, and the value-tree state's, each under
    // JUCE's own listener lock, uncontended here, as in JUCE's VST3 wrapper for VST3 automation.
    // Nothing else locks.
    std::vector<clap_id> ids;

    for (uint32_t index = 0; index < 9; ++index)
        ids.push_back (host.parameterId (index));

    long parameterEvents = 0;
    const auto counts = renderCounted (2000, [&] (ClapEventList& events, uint32_t time, std::mt19937& random)
    {
        events.parameter (time, ids[std::uniform_int_distribution<size_t> (0, ids.size() - 1) (random)],
                          std::uniform_real_distribution<double> (0.0, 1.0) (random));
        ++parameterEvents;
    });

    EXPECT_GT (parameterEvents, 1000);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    EXPECT_LE (counts.mutexLocks, 2 * parameterEvents);
}
