#pragma once

/** Keeps in memory, to the end of the program, the libraries that JUCE and ALSA load and unload
    as they go: libX11, and ALSA's plug-ins (PipeWire's among them). A library unloaded before the
    program ends leaves whatever it kept unreachable or unnamed, and leak checkers then report its
    memory as the program's own, from an unknown module; held to the end, as by a program linked
    to them, their memory stays theirs. Linux only; elsewhere these do nothing. */
class ResidentLibraries
{
public:
    /** libX11, which JUCE opens itself and closes at exit, with caches (its locale and resource
        databases) that it keeps for the life of the process. */
    static void keepX11();

    /** Every ALSA plug-in loaded now: call once an ALSA device is open, while its plug-ins are. */
    static void keepAlsaPlugIns();
};
