#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

/** The JACK library's functions that the application uses, loaded when the application first
    asks for them. JACK is optional: a machine without its library plays through ALSA, so the
    library is opened at run time rather than linked. */
struct JackLibrary
{
    /** The library, or nullptr when it is not installed. Loaded once, kept to the end. */
    static const JackLibrary* get();

    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&::jack_get_buffer_size) getBufferSize = nullptr;
    decltype (&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&::jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype (&::jack_set_xrun_callback) setXRunCallback = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_port_unregister) portUnregister = nullptr;
    decltype (&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&::jack_port_name) portName = nullptr;
    decltype (&::jack_port_get_latency_range) portGetLatencyRange = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_free) free = nullptr;
    decltype (&::jack_midi_get_event_count) midiGetEventCount = nullptr;
    decltype (&::jack_midi_event_get) midiEventGet = nullptr;
    decltype (&::jack_set_error_function) setErrorFunction = nullptr;
    decltype (&::jack_set_info_function) setInfoFunction = nullptr;
};
