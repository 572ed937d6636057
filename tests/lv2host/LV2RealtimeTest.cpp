#include "engine/RealtimeCallCounter.h"
#include "lv2host/LilvPluginHost.h"
#include "support/DenseMidiBlock.h"

#include <gtest/gtest.h>

#include <random>

// Warble.lv2's run() as a host's audio thread calls it, through the tests' lilv host: no heap
// allocation, and no lock but the one JUCE's LV2 client takes around every block (the processor's
// callback lock, as its VST3 wrapper takes it), counted by this program's replacements of malloc,
// operator new and pthread_mutex_lock, which the loaded plug-in calls as well. The plug-in reads
// its nine parameter ports at the start of every block.
namespace
{
    using RealtimeCallCounter::Counts;
    using warble::test::LilvPluginHost;

    constexpr uint32_t maxFrames = 1024;

    class LV2Realtime : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_EQ (host.getError(), "");

            for (const auto& port : host.controlInputs())
                if (port.index >= firstParameterPort)
                    parameterPorts.push_back (port);

            ASSERT_EQ (parameterPorts.size(), 9u);

            // The first blocks are not counted: a host's first calls may set things up, and so
            // may the first value that reaches a parameter's listeners.
            std::mt19937 random (99);

            for (int block = 0; block < 8; ++block)
            {
                movePorts (random, 9);
                host.runBlock();
            }

            RealtimeCallCounter::reset();
        }

        /** Sets so many ports, chosen at random, to new values in their ranges; returns how many. */
        int movePorts (std::mt19937& random, int howMany)
        {
            for (int i = 0; i < howMany; ++i)
            {
                const auto& port = parameterPorts[std::uniform_int_distribution<size_t> (0, parameterPorts.size() - 1) (random)];
                host.setControl (port.symbol, std::uniform_real_distribution<float> (port.minimum, port.maximum) (random));
            }

            return howMany;
        }

        /** Renders blocks of random sizes (some of one sample) carrying dense MIDI, with up to
            maxPortMoves ports moved before each block, counting only inside run(). */
        Counts renderCounted (int numBlocks, int maxPortMoves, long& portMoves)
        {
            std::mt19937 random (1234);

            for (int block = 0; block < numBlocks; ++block)
            {
                const auto frames = warble::test::denseMidiBlock (random, maxFrames, [this] (uint32_t time, uint8_t status, uint8_t data1, uint8_t data2)
                {
                    host.queueMidi (time, { status, data1, data2 });
                });

                if (maxPortMoves > 0)
                    portMoves += movePorts (random, std::uniform_int_distribution<int> (0, maxPortMoves) (random));

                host.prepareBlock();
                const RealtimeCallCounter::ScopedCounting counting;
                host.runPrepared (frames);
            }

            return RealtimeCallCounter::totals();
        }

        static constexpr uint32_t firstParameterPort = 7;
        LilvPluginHost host { WARBLE_BUILT_LV2_BUNDLE, WARBLE_LV2_URI, 48000.0, maxFrames };
        std::vector<LilvPluginHost::ControlPort> parameterPorts;
    };
}

TEST_F (LV2Realtime, TheCounterSeesIntoThePlugIn)
{
    // JUCE's LV2 client keeps room for 8 kB of MIDI a block; 2000 events overflow it and make it
    // allocate inside Warble.lv2's run(). The host's side was prepared before counting.
    for (uint32_t event = 0; event < 2000; ++event)
        host.queueMidi (event % maxFrames, { 0xb0, 1, (uint8_t) (event % 128) });

    host.prepareBlock();
    {
        const RealtimeCallCounter::ScopedCounting counting;
        host.runPrepared();
    }
    EXPECT_GT (RealtimeCallCounter::totals().allocations, 0);
}

TEST_F (LV2Realtime, ReadingThePortsAllocatesNothingAndLocksOnlyTheCallbackLock)
{
    // In blocks of every length up to the longest, as hosts that split their cycles run them.
    long portMoves = 0;
    const auto blocks = 2000;
    EXPECT_EQ (renderCounted (blocks, 0, portMoves), (Counts { 0, 0, blocks }));
}

TEST_F (LV2Realtime, MovedPortsAllocateNothing)
{
    // A port's new value reaches the parameter's listeners, the value-tree state's among them,
    // under JUCE's own listener lock, uncontended here, as in JUCE's VST3 wrapper for VST3
    // automation. Nothing else locks.
    long portMoves = 0;
    const auto blocks = 2000;
    const auto counts = renderCounted (blocks, 3, portMoves);

    EXPECT_GT (portMoves, 1000);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    EXPECT_LE (counts.mutexLocks, blocks + 2 * portMoves);
}
