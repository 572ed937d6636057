#include "JackMessageFilter.h"

#include "JackLibrary.h"

#include <cstdio>

std::atomic<bool> JackMessageFilter::showMessages { false };

JackMessageFilter::JackMessageFilter (bool jackChosen)
{
    showMessages = jackChosen;

    // The handlers stay installed: they are plain functions, and the library stays loaded.
    if (const auto* jack = JackLibrary::get())
    {
        jack->setErrorFunction (forwardIfChosen);
        jack->setInfoFunction (forwardIfChosen);
    }
}

void JackMessageFilter::setJackChosen (bool jackChosen) noexcept
{
    showMessages = jackChosen;
}

void JackMessageFilter::forwardIfChosen (const char* message)
{
    if (showMessages)
        std::fprintf (stderr, "%s\n", message);
}
