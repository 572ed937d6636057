#pragma once

#include <juce_core/juce_core.h>

/** Looks at the application's settings file before JUCE reads it. JUCE reads a file it cannot
    parse as no settings, and writes over it on the way out; its XML parser also trusts its input
    (text that is not UTF-8 can make it read past its buffer, some malformed documents send it into
    an endless loop). So the file is read here first, through the same guard as the instrument's
    saved states: a damaged one (not the XML the application writes, cut short, binary, an entity
    bomb, far too large) is moved aside under the same name with ".damaged" added, and the
    application starts with its defaults. A file that cannot be read at all is left alone, and
    must not be written over. */
class SettingsFileCheck
{
public:
    enum class Result
    {
        good,         // absent, or the settings JUCE will read
        setAside,     // damaged, and kept under keptAs
        unreadable    // left where it is: do not save over it
    };

    /** Checks the file and moves it aside when it is damaged. */
    explicit SettingsFileCheck (const juce::File& settingsFile);

    Result getResult() const noexcept          { return result; }
    const juce::File& getKeptAs() const noexcept { return keptAs; }

    /** What to tell the user, once; empty when the file was good. */
    const juce::String& getMessage() const noexcept  { return message; }

    /** Larger than any settings file the application writes, by far. */
    static constexpr juce::int64 largestSettingsFile = 1 << 20;

private:
    juce::String findDamage (const juce::File& file, bool& readable) const;

    Result result = Result::good;
    juce::File keptAs;
    juce::String message;
};
