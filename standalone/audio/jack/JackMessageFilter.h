#pragma once

#include <atomic>

/** Keeps the JACK library's messages off stderr unless JACK is the audio system chosen. Looking
    for audio devices, the application asks JACK for a server on every start, and without a running
    server the library reports that at length ("jack server is not running or cannot be started"),
    which only matters to someone who chose JACK.

    Does nothing where the JACK library is not installed. One instance at a time, created before
    the audio devices are scanned. */
class JackMessageFilter
{
public:
    explicit JackMessageFilter (bool jackChosen);

    void setJackChosen (bool jackChosen) noexcept;

private:
    static void forwardIfChosen (const char* message);

    // JACK may report from its own threads.
    static std::atomic<bool> showMessages;
};
