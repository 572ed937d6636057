/*
 * Loads a CLAP plug-in and plays the host's part around it. The constructor fills the `clap_host`
 * and each host-extension table with capture-less lambdas. Each lambda finds this object again
 * through `host_data` by way of `from()`. The constructor then opens the library, entry, factory
 * and plug-in in that order. A failure records `error` and leaves every later pointer null. Timer
 * and file-descriptor requests go to `mainLoop`, which `runMainLoopOnce()` turns, and that call
 * then serves the callbacks the plug-in asked for. `process()` wraps the caller's stereo buffers
 * in a `clap_process` block, and state passes through `MemoryStreams`.
 */
#include "ClapPluginHost.h"

#include <cstring>

#include <dlfcn.h>
#include <poll.h>

namespace warble::test
{
    namespace
    {
        /** A state as a host holds it in memory, written and read through CLAP's streams in the
            pieces the plug-in chooses. */
        struct MemoryStreams
        {
            // Holds the bytes written so far, or the state to be loaded; `readPosition` counts how
            // many of them `input()` has already handed out.
            std::vector<uint8_t> bytes;
            size_t readPosition = 0;

            clap_ostream output()
            {
                // A capture-less lambda converts to the plain function pointer the stream struct
                // holds, and `ctx` carries `this`, so the `MemoryStreams` must outlive the
                // returned stream; every write is taken whole and reported as its full size.
                return { this, [] (const clap_ostream* stream, const void* buffer, uint64_t size) -> int64_t
                {
                    auto& self = *static_cast<MemoryStreams*> (stream->ctx);
                    const auto* data = static_cast<const uint8_t*> (buffer);
                    self.bytes.insert (self.bytes.end(), data, data + size);
                    return (int64_t) size;
                } };
            }

            clap_istream input()
            {
                return { this, [] (const clap_istream* stream, void* buffer, uint64_t size) -> int64_t
                {
                    auto& self = *static_cast<MemoryStreams*> (stream->ctx);
                    // Clamped to what is left, so a read past the end copies nothing and returns
                    // 0: with 10 bytes and `readPosition` 8, asking for 4 gives 2, and the next
                    // call gives 0.
                    const auto count = std::min<uint64_t> (size, self.bytes.size() - self.readPosition);

                    // An empty state has no bytes to copy from, not even a pointer to them.
                    if (count > 0)
                        std::memcpy (buffer, self.bytes.data() + self.readPosition, count);

                    self.readPosition += count;
                    return (int64_t) count;
                } };
            }
        };
    }

    ClapPluginHost::ClapPluginHost (const std::string& clapFile, const std::string& pluginId)
    {
        // Every callback finds this object through `host_data`, which is why copying is deleted: a
        // copy's `clap_host` would still point at the original.
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "Warble test host";
        host.vendor = "KestrelWorks";
        host.url = "";
        host.version = "1.0.0";
        host.get_extension = getHostExtension;
        // Restart and callback requests are only counted; `request_process` is ignored because the
        // tests call `process()` themselves.
        host.request_restart = [] (const clap_host* h) { ++from (h).calls.requestRestart; };
        host.request_process = [] (const clap_host*) {};
        host.request_callback = [] (const clap_host* h) { ++from (h).calls.requestCallback; };

        hostParams.rescan = [] (const clap_host* h, clap_param_rescan_flags flags)
        {
            ++from (h).calls.paramsRescan;
            // Flags are OR-ed together, so a test sees every kind of rescan asked for since
            // creation, not just the last one.
            from (h).calls.paramsRescanFlags |= flags;
        };
        hostParams.clear = [] (const clap_host*, clap_id, clap_param_clear_flags) {};
        hostParams.request_flush = [] (const clap_host* h) { ++from (h).calls.paramsRequestFlush; };
        hostState.mark_dirty = [] (const clap_host* h) { ++from (h).calls.stateMarkDirty; };
        hostLog.log = [] (const clap_host* h, clap_log_severity, const char* message)
        {
            from (h).calls.logMessages.emplace_back (message);
        };

        // A host's window holds the editor; it takes any size the editor asks for.
        hostGui.resize_hints_changed = [] (const clap_host*) {};
        hostGui.request_resize = [] (const clap_host* h, uint32_t width, uint32_t height)
        {
            from (h).calls.guiResizeRequests.emplace_back (width, height);
            return true;
        };
        hostGui.request_show = [] (const clap_host*) { return true; };
        hostGui.request_hide = [] (const clap_host*) { return true; };
        hostGui.closed = [] (const clap_host*, bool) {};

        // Ids count up from 1 and are never reused; the timer's callback looks up the timer
        // extension each time it fires and does nothing if there is none.
        hostTimers.register_timer = [] (const clap_host* h, uint32_t periodMs, clap_id* timerId)
        {
            auto& self = from (h);
            const auto id = *timerId = self.nextTimerId++;
            self.mainLoop.startTimer (id, std::chrono::milliseconds (periodMs), [&self, id]
            {
                if (const auto* timers = self.extension<clap_plugin_timer_support> (CLAP_EXT_TIMER_SUPPORT))
                    timers->on_timer (self.plugin, id);
            });
            return true;
        };
        hostTimers.unregister_timer = [] (const clap_host* h, clap_id timerId)
        {
            return from (h).mainLoop.stopTimer (timerId);
        };

        hostFds.register_fd = [] (const clap_host* h, int fd, clap_posix_fd_flags_t flags)
        {
            from (h).watch (fd, flags);
            return true;
        };
        hostFds.modify_fd = [] (const clap_host* h, int fd, clap_posix_fd_flags_t flags)
        {
            // Modifying a descriptor that was never registered fails; a watched one is
            // re-registered with the new flags.
            if (! from (h).mainLoop.isWatching (fd))
                return false;

            from (h).watch (fd, flags);
            return true;
        };
        hostFds.unregister_fd = [] (const clap_host* h, int fd)
        {
            return from (h).mainLoop.stopWatching (fd);
        };

        // `RTLD_NOW` resolves every symbol at load, so a missing one fails here rather than in the
        // middle of a test.
        library = dlopen (clapFile.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
        {
            error = "dlopen failed: " + std::string (dlerror());
            return;
        }

        entry = static_cast<const clap_plugin_entry*> (dlsym (library, "clap_entry"));

        // `entry` is reset so the destructor calls `deinit()` only on an entry whose `init()`
        // succeeded.
        if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (clapFile.c_str()))
        {
            error = "no usable clap_entry in " + clapFile;
            entry = nullptr;
            return;
        }

        factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        plugin = factory != nullptr ? factory->create_plugin (factory, &host, pluginId.c_str()) : nullptr;

        // A plug-in that was created but failed `init()` is destroyed here and nulled, so the
        // destructor skips it while still closing the entry and library.
        if (plugin == nullptr || ! plugin->init (plugin))
        {
            error = "the factory made no plug-in " + pluginId;

            if (plugin != nullptr)
                plugin->destroy (plugin);

            plugin = nullptr;
        }
    }

    // Tears down in reverse order of creation: the plug-in is stopped and deactivated before it is
    // destroyed, and the library is closed last.
    ClapPluginHost::~ClapPluginHost()
    {
        if (plugin != nullptr)
        {
            deactivate();
            plugin->destroy (plugin);
        }

        if (entry != nullptr)
            entry->deinit();

        if (library != nullptr)
            dlclose (library);
    }

    // No `stop_processing` or `deactivate` calls are made; the flags are cleared so a later
    // `deactivate()` does not call into the destroyed plug-in.
    void ClapPluginHost::destroyPluginAsItIs()
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);

        plugin = nullptr;
        active = processing = false;
    }

    ClapPluginHost& ClapPluginHost::from (const clap_host* h)
    {
        return *static_cast<ClapPluginHost*> (h->host_data);
    }

    const void* ClapPluginHost::getHostExtension (const clap_host* h, const char* id)
    {
        auto& self = from (h);

        // Ids are C strings, so they are compared by content; any other extension gets nullptr.
        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)            return &self.hostParams;
        if (std::strcmp (id, CLAP_EXT_STATE) == 0)             return &self.hostState;
        if (std::strcmp (id, CLAP_EXT_LOG) == 0)               return &self.hostLog;
        if (std::strcmp (id, CLAP_EXT_GUI) == 0)               return &self.hostGui;
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)     return &self.hostTimers;
        if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)  return &self.hostFds;

        return nullptr;
    }

    bool ClapPluginHost::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
    {
        // Stops and deactivates first, so calling this again with a new sample rate goes through
        // deactivation before the plug-in is activated again.
        deactivate();
        active = plugin->activate (plugin, sampleRate, minFrames, maxFrames);
        return active;
    }

    void ClapPluginHost::deactivate()
    {
        if (processing)
            plugin->stop_processing (plugin);

        if (active)
            plugin->deactivate (plugin);

        processing = active = false;
    }

    // Has no null check, so it needs a created plug-in.
    void ClapPluginHost::runMainThreadCallback()
    {
        plugin->on_main_thread (plugin);
    }

    void ClapPluginHost::watch (int fd, clap_posix_fd_flags_t flags)
    {
        // Maps CLAP's flags onto `poll` events: READ|WRITE becomes POLLIN|POLLOUT, and no flags
        // means no events.
        const auto events = (short) (((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0) | ((flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0));

        mainLoop.watch (fd, events, [this, fd] (short revents)
        {
            clap_posix_fd_flags_t ready = 0;
            ready |= (revents & POLLIN) != 0 ? CLAP_POSIX_FD_READ : 0;
            ready |= (revents & POLLOUT) != 0 ? CLAP_POSIX_FD_WRITE : 0;
            // `poll` reports POLLERR and POLLHUP even when they were not asked for; either one
            // becomes CLAP's error flag.
            ready |= (revents & (POLLERR | POLLHUP)) != 0 ? CLAP_POSIX_FD_ERROR : 0;

            if (const auto* posixFds = extension<clap_plugin_posix_fd_support> (CLAP_EXT_POSIX_FD_SUPPORT))
                posixFds->on_fd (plugin, fd, ready);
        });
    }

    void ClapPluginHost::runMainLoopOnce (std::chrono::milliseconds longestWait)
    {
        mainLoop.runOnce (longestWait);

        // `requestCallback` is read again on each pass, so a callback the plug-in asks for from
        // inside `on_main_thread` is also served in this turn. For example, 3 requests since the
        // last turn give 3 calls.
        while (callbacksDone < calls.requestCallback)
        {
            ++callbacksDone;
            runMainThreadCallback();
        }
    }

    clap_process_status ClapPluginHost::process (float* left, float* right, uint32_t frames,
                                                 const ClapEventList& inEvents, ClapEventList* outEvents)
    {
        // Processing starts on the first block after activation; if `start_processing` fails, it
        // is tried again on the next block.
        if (! processing)
            processing = plugin->start_processing (plugin);

        // Points into the caller's buffers only for this call; the block has one stereo output and
        // no audio inputs.
        float* channels[] { left, right };
        clap_audio_buffer output {};
        output.data32 = channels;
        output.channel_count = 2;

        clap_process block {};
        block.steady_time = steadyTime;
        block.frames_count = frames;
        block.audio_outputs = &output;
        block.audio_outputs_count = 1;
        block.in_events = inEvents.asInput();
        // `discardedEvents` has room for nothing, so pushes fail when the caller passes no list.
        block.out_events = outEvents != nullptr ? outEvents->asOutput() : discardedEvents.asOutput();

        // Advances by each block's length, so two 512-frame blocks carry `steady_time` 0 and 512.
        steadyTime += frames;
        return plugin->process (plugin, &block);
    }

    clap_id ClapPluginHost::parameterId (uint32_t index) const
    {
        const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
        clap_param_info info {};
        // Gives CLAP_INVALID_ID when there is no params extension or `get_info` refuses the index.
        return params != nullptr && params->get_info (plugin, index, &info) ? info.id : CLAP_INVALID_ID;
    }

    double ClapPluginHost::parameterValue (clap_id id) const
    {
        const auto* params = extension<clap_plugin_params> (CLAP_EXT_PARAMS);
        double value = -1.0;

        // Gives -1.0 when there is no params extension or the plug-in does not know the id.
        if (params == nullptr || ! params->get_value (plugin, id, &value))
            return -1.0;

        return value;
    }

    std::vector<uint8_t> ClapPluginHost::saveState() const
    {
        MemoryStreams streams;
        const auto stream = streams.output();
        const auto* state = extension<clap_plugin_state> (CLAP_EXT_STATE);

        // Returns an empty vector when the plug-in has no state extension or `save` fails.
        if (state == nullptr || ! state->save (plugin, &stream))
            return {};

        return streams.bytes;
    }

    bool ClapPluginHost::loadState (const std::vector<uint8_t>& bytes) const
    {
        // Copies the bytes and reads them from the start, in whatever piece sizes the plug-in asks
        // for.
        MemoryStreams streams { bytes };
        const auto stream = streams.input();
        const auto* state = extension<clap_plugin_state> (CLAP_EXT_STATE);
        return state != nullptr && state->load (plugin, &stream);
    }
}
