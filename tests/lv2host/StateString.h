#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Warble's state as JUCE's LV2 client stores it: the state block that every format saves, in
// JUCE's own base64, as the value of its StateString property. Read here without JUCE, so that a
// test whose process holds no JUCE of its own beside the plug-in's can read it too.
namespace warble::test
{
    /** JUCE's MemoryBlock::toBase64Encoding undone: the byte count, a dot, then six bits a
        character from its own alphabet, least significant bits first. Empty when the text is not
        that. */
    inline std::vector<uint8_t> stateBlockFromStateString (std::string_view text)
    {
        static constexpr std::string_view alphabet { ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+" };
        const auto dot = text.find ('.');
        size_t size = 0;

        if (dot == std::string_view::npos || std::from_chars (text.data(), text.data() + dot, size).ptr != text.data() + dot)
            return {};

        std::vector<uint8_t> bytes (size);
        size_t position = 0;

        for (const auto character : text.substr (dot + 1))
        {
            const auto value = alphabet.find (character);

            if (value == std::string_view::npos)
                return {};

            for (size_t bit = 0; bit < 6; ++bit, ++position)
                if (position / 8 < bytes.size() && ((value >> bit) & 1) != 0)
                    bytes[position / 8] = (uint8_t) (bytes[position / 8] | (1 << (position % 8)));
        }

        return bytes;
    }

    /** The parameter values a state block holds, by identifier: the block is "VC2!", the length
        of its text as a little-endian 32-bit number, then the text, XML whose PARAM elements hold
        the values (<PARAM id="reverb" value="0.35"/>). None when the block is not one. */
    inline std::map<std::string, float> valuesInStateBlock (const std::vector<uint8_t>& block)
    {
        constexpr size_t headerSize = 8;

        if (block.size() <= headerSize || std::string_view (reinterpret_cast<const char*> (block.data()), 4) != "VC2!")
            return {};

        const auto length = (size_t) block[4] | ((size_t) block[5] << 8) | ((size_t) block[6] << 16) | ((size_t) block[7] << 24);
        const std::string_view xml (reinterpret_cast<const char*> (block.data()) + headerSize, std::min (length, block.size() - headerSize));
        std::map<std::string, float> values;

        for (auto at = xml.find ("<PARAM "); at != std::string_view::npos; at = xml.find ("<PARAM ", at + 1))
        {
            const auto element = xml.substr (at, xml.find ("/>", at) - at);
            const auto attribute = [element] (std::string_view name)
            {
                const auto start = element.find (" " + std::string (name) + "=\"");

                if (start == std::string_view::npos)
                    return std::string_view();

                const auto valueStart = start + name.size() + 3;
                return element.substr (valueStart, element.find ('"', valueStart) - valueStart);
            };

            const auto text = attribute ("value");
            double value = 0.0;

            if (std::from_chars (text.data(), text.data() + text.size(), value).ec == std::errc())
                values[std::string (attribute ("id"))] = (float) value;
        }

        return values;
    }
}
