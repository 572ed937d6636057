#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace warble::test
{
    /** A small VST3 host on VST3's interfaces (the SDK's headers only: none of its hosting
        helpers and no JUCE in the path to the plug-in). It opens a .vst3 bundle's module with
        dlopen as a DAW does, makes the component and its controller from the factory and connects
        them, and opens the controller's editor in an X11 window of the caller's
        (IPlugView::attached with "X11EmbedWindowID"). The editor is offered the host's run loop
        through its frame, as Linux hosts offer it, and the calling thread serves it
        (runMainLoopOnce), as a host's main thread does. What the plug-in tells the host is
        recorded where the tests need it. */
    class Vst3PluginHost
    {
    public:
        /** Loads the bundle and makes the plug-in; check getError() before anything else. */
        explicit Vst3PluginHost (const std::string& bundlePath);
        ~Vst3PluginHost();

        Vst3PluginHost (const Vst3PluginHost&) = delete;
        Vst3PluginHost& operator= (const Vst3PluginHost&) = delete;

        const std::string& getError() const noexcept  { return error; }

        /** Opens the editor in this X11 window at the host's content scale; false, with the reason
            in getError(), when the plug-in refuses. */
        bool openEditor (unsigned long parentWindow, float scale);
        void closeEditor();

        /** One turn of the host's main loop: waits at most this long for one of the editor's file
            descriptors to be ready or its next timer to be due, and calls each handler that is. */
        void runMainLoopOnce (std::chrono::milliseconds longestWait = std::chrono::milliseconds (10));

        /** A parameter's normalised value as the controller reports it, by its title; -1 when no
            parameter has that title. */
        double parameterValue (const std::string& title) const;

        /** The sizes the editor asked the host's frame for (resizeView). */
        std::vector<std::pair<int, int>> resizeRequests;

        struct Plugin;

    private:
        std::string error;
        std::unique_ptr<Plugin> plugin;
    };
}
