#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace warble::test
{
    /** One block of dense MIDI, as the realtime tests of the formats' own hosts hand it to the
        plug-in: a random length from one sample to maxFrames, and up to 40 events at random frames
        within it, in order, each a note on or off, a mod wheel move or a pitch bend on any
        channel, given to addMidi (frame, status, data1, data2). With addOther, one event in five
        is the caller's own instead, given to it with its frame. Returns the block's length. */
    inline uint32_t denseMidiBlock (std::mt19937& random, uint32_t maxFrames,
                                    const std::function<void (uint32_t, uint8_t, uint8_t, uint8_t)>& addMidi,
                                    const std::function<void (uint32_t)>& addOther = {})
    {
        const auto frames = std::uniform_int_distribution<uint32_t> (1, maxFrames) (random);
        std::vector<uint32_t> times (std::uniform_int_distribution<size_t> (0, 40) (random));

        for (auto& time : times)
            time = std::uniform_int_distribution<uint32_t> (0, frames - 1) (random);

        std::sort (times.begin(), times.end());

        for (const auto time : times)
        {
            const auto channel = (uint8_t) std::uniform_int_distribution<int> (0, 15) (random);
            const auto data = (uint8_t) std::uniform_int_distribution<int> (0, 127) (random);

            switch (std::uniform_int_distribution<int> (0, addOther ? 4 : 3) (random))
            {
                case 0:  addMidi (time, (uint8_t) (0x90 | channel), data, 100); break;
                case 1:  addMidi (time, (uint8_t) (0x80 | channel), data, 0); break;
                case 2:  addMidi (time, (uint8_t) (0xb0 | channel), 1, data); break;
                case 3:  addMidi (time, (uint8_t) (0xe0 | channel), 0, data); break;
                default: addOther (time); break;
            }
        }

        return frames;
    }
}
