/*
 * Opens libjack at run time and fills one JackLibrary with every JACK function the application
 * calls. open resolves the symbols in turn and yields nullptr if the library or any single symbol
 * is missing, so a caller gets either every pointer set or none; get runs open once, on its first
 * call.
 */
#include "JackLibrary.h"

#include <dlfcn.h>

#include <memory>

namespace
{
    template <typename Function>
    bool load (void* library, Function& function, const char* name)
    {
        // The cast takes its type from the member's decltype, so each symbol name has to match the
        // declaration of the member it is loaded into.
        function = reinterpret_cast<Function> (dlsym (library, name));
        return function != nullptr;
    }

    std::unique_ptr<JackLibrary> open()
    {
        auto* handle = dlopen ("libjack.so.0", RTLD_LAZY);

        if (handle == nullptr)
            return {};

        auto library = std::make_unique<JackLibrary>();
        auto& l = *library;

        // The && chain stops at the first missing symbol, and a partly filled library is dropped
        // rather than returned.
        const auto complete = load (handle, l.clientOpen, "jack_client_open")
                           && load (handle, l.clientClose, "jack_client_close")
                           && load (handle, l.activate, "jack_activate")
                           && load (handle, l.deactivate, "jack_deactivate")
                           && load (handle, l.getSampleRate, "jack_get_sample_rate")
                           && load (handle, l.getBufferSize, "jack_get_buffer_size")
                           && load (handle, l.setProcessCallback, "jack_set_process_callback")
                           && load (handle, l.onInfoShutdown, "jack_on_info_shutdown")
                           && load (handle, l.setXRunCallback, "jack_set_xrun_callback")
                           && load (handle, l.portRegister, "jack_port_register")
                           && load (handle, l.portUnregister, "jack_port_unregister")
                           && load (handle, l.portGetBuffer, "jack_port_get_buffer")
                           && load (handle, l.portName, "jack_port_name")
                           && load (handle, l.portGetLatencyRange, "jack_port_get_latency_range")
                           && load (handle, l.connect, "jack_connect")
                           && load (handle, l.getPorts, "jack_get_ports")
                           && load (handle, l.free, "jack_free")
                           && load (handle, l.midiGetEventCount, "jack_midi_get_event_count")
                           && load (handle, l.midiEventGet, "jack_midi_event_get")
                           && load (handle, l.setErrorFunction, "jack_set_error_function")
                           && load (handle, l.setInfoFunction, "jack_set_info_function");

        // Never closed: JACK's threads and handlers may call into it until the program ends.
        return complete ? std::move (library) : nullptr;
    }
}

const JackLibrary* JackLibrary::get()
{
    // A function-local static: opened once even if several threads call get first, and a failed
    // open stays nullptr for the rest of the run.
    static const auto library = open();
    return library.get();
}
