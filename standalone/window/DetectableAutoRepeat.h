#pragma once

/** Asks the X server to send a held key's repeats as presses alone ("detectable auto-repeat", a
    control XKB keeps for each client), instead of a release followed by a press for every repeat.

    Musical typing sounds a note from a key's press to its release. JUCE takes a release to be part
    of a repeat only when the repeated press is already waiting in its queue, and a running
    application often reads the release before the press has arrived: the note would be let go and
    struck again with every repeat. With repeats detectable, a held key stays down until it is
    really let go, however late a repeated press arrives.

    Call on the message thread once JUCE has its display. False where the X server has no XKB, or
    there is no display: JUCE's own guess then stays. */
bool makeKeyRepeatsDetectable();
