#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <vector>

namespace warble::test
{
    /** A JACK MIDI source of a test's own, as a sequencer or a keyboard's bridge is: it plays a
        list of events, each at its own frame, through a MIDI output port. The list is fixed
        before play(); the process callback only reads it. */
    class JackMidiPlayer
    {
    public:
        struct Event
        {
            /** Frames after the moment play() chose. */
            int64_t frame;
            juce::MidiMessage message;
        };

        explicit JackMidiPlayer (const juce::String& serverName, const char* clientName = "warble-test-midi")
        {
            jack_status_t status {};
            client = jack_client_open (clientName, (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                       serverName.toRawUTF8());

            if (client == nullptr)
                return;

            output = jack_port_register (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            jack_set_process_callback (client, process, this);
            jack_activate (client);
        }

        ~JackMidiPlayer()
        {
            if (client != nullptr)
            {
                jack_deactivate (client);
                jack_client_close (client);
            }
        }

        JackMidiPlayer (const JackMidiPlayer&) = delete;
        JackMidiPlayer& operator= (const JackMidiPlayer&) = delete;

        bool isOpen() const noexcept  { return client != nullptr; }

        bool connect (const juce::String& destinationPort)
        {
            return jack_connect (client, jack_port_name (output), destinationPort.toRawUTF8()) == 0;
        }

        /** Sets the events to play, in order of their frames; only before play(). */
        void setEvents (std::vector<Event> eventsToPlay)
        {
            jassert (! playing);
            events = std::move (eventsToPlay);
        }

        /** Plays the events from a moment a few periods ahead and returns JACK's frame time of
            that moment, the events' frame 0. */
        jack_nframes_t play()
        {
            const auto start = jack_frame_time (client) + 4 * jack_get_buffer_size (client);
            startFrame = start;
            next = 0;
            playing = true;
            return start;
        }

        bool isFinished() const noexcept  { return next.load() >= events.size(); }

        /** Events the port could not take (its buffer full). */
        int getDropped() const noexcept   { return dropped.load(); }

    private:
        static int process (jack_nframes_t frames, void* argument)
        {
            auto& self = *static_cast<JackMidiPlayer*> (argument);
            auto* buffer = jack_port_get_buffer (self.output, frames);
            jack_midi_clear_buffer (buffer);

            if (! self.playing)
                return 0;

            const auto cycleStart = (int64_t) jack_last_frame_time (self.client) - (int64_t) self.startFrame.load();
            auto index = self.next.load();

            for (; index < self.events.size(); ++index)
            {
                const auto& event = self.events[index];

                if (event.frame >= cycleStart + (int64_t) frames)
                    break;

                const auto offset = (jack_nframes_t) std::max<int64_t> (0, event.frame - cycleStart);

                if (jack_midi_event_write (buffer, offset, event.message.getRawData(), (size_t) event.message.getRawDataSize()) != 0)
                    ++self.dropped;
            }

            self.next = index;
            return 0;
        }

        jack_client_t* client = nullptr;
        jack_port_t* output = nullptr;
        std::vector<Event> events;
        std::atomic<bool> playing { false };
        std::atomic<jack_nframes_t> startFrame { 0 };
        std::atomic<size_t> next { 0 };
        std::atomic<int> dropped { 0 };
    };
}
