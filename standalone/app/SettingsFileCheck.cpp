/*
 * Checks the settings file before it is parsed and files it under one of three results. The
 * constructor asks findDamage for a reason and a readable flag. A readable file with a reason is
 * renamed beside itself with ".damaged" added, under a name not yet taken. A file that cannot be
 * read, or whose rename fails, is reported as unreadable and left in place. Only the constructor
 * sets result, keptAs and message.
 */
#include "SettingsFileCheck.h"

#include "plugin/StateTextGuard.h"

SettingsFileCheck::SettingsFileCheck (const juce::File& settingsFile)
{
    // An absent file stays good with an empty message. A directory gets past this test, and
    // findDamage then reports it as unreadable.
    if (! settingsFile.existsAsFile() && ! settingsFile.isDirectory())
        return;

    auto readable = true;
    const auto damage = findDamage (settingsFile, readable);

    if (readable && damage.isEmpty())
        return;

    const auto name = settingsFile.getFullPathName();

    if (readable)
    {
        keptAs = settingsFile.getSiblingFile (settingsFile.getFileName() + ".damaged").getNonexistentSibling();

        if (settingsFile.moveFileTo (keptAs))
        {
            result = Result::setAside;
            message = "The settings file " + name + " was damaged (" + damage + "). It is kept as " + keptAs.getFullPathName()
                    + ", and Warble starts with its default settings.";
            return;
        }
    }

    // Reached both for a file that cannot be read and for one whose move failed, so keptAs is
    // cleared.
    result = Result::unreadable;
    keptAs = juce::File();
    message = "The settings file " + name + " could not be read" + (damage.isNotEmpty() ? " (" + damage + ")" : juce::String())
            + ". Warble starts with its default settings and leaves the file as it is.";
}

juce::String SettingsFileCheck::findDamage (const juce::File& file, bool& readable) const
{
    juce::MemoryBlock contents;
    // A short read counts as unreadable rather than damaged, so a partly loaded file is never
    // moved aside.
    readable = file.existsAsFile() && file.loadFileAsData (contents) && (juce::int64) contents.getSize() == file.getSize();

    if (! readable)
        return {};

    // Checked first, so neither the text guard nor the parser ever sees more than 1 << 20 =
    // 1048576 bytes.
    if (contents.getSize() > (size_t) largestSettingsFile)
        return "far larger than any settings file Warble writes";

    const auto* text = static_cast<const char*> (contents.getData());
    const auto size = (int) contents.getSize();

    if (! warble::isSafeStateText (text, size))
        return "not the XML that Warble writes";

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, size));

    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return "no settings of Warble's";

    return {};
}
