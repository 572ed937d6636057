#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace warble::test
{
    /** A JACK client of a test's own that records two input ports into memory, as floats, from
        start() until stop() or until its room is full. The recording begins at a period's start;
        getStartFrame() says which frame of JACK's clock that is, so that it can be set against
        the times at which a JackMidiPlayer played its events. */
    class JackRecorder
    {
    public:
        JackRecorder (const juce::String& serverName, int maxSamples, const char* clientName = "warble-test-recorder")
            : left ((size_t) maxSamples), right ((size_t) maxSamples)
        {
            jack_status_t status {};
            client = jack_client_open (clientName, (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                       serverName.toRawUTF8());

            if (client == nullptr)
                return;

            inputs[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            inputs[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            jack_set_process_callback (client, process, this);
            jack_activate (client);
        }

        ~JackRecorder()
        {
            if (client != nullptr)
            {
                jack_deactivate (client);
                jack_client_close (client);
            }
        }

        JackRecorder (const JackRecorder&) = delete;
        JackRecorder& operator= (const JackRecorder&) = delete;

        bool isOpen() const noexcept  { return client != nullptr; }

        /** Connects the ports whose names are the prefix followed by 1 and 2 to the inputs. */
        bool connect (const juce::String& sourcePrefix)
        {
            return jack_connect (client, (sourcePrefix + "1").toRawUTF8(), jack_port_name (inputs[0])) == 0
                && jack_connect (client, (sourcePrefix + "2").toRawUTF8(), jack_port_name (inputs[1])) == 0;
        }

        void start()  { recording = true; }
        void stop()   { recording = false; }

        /** Makes the server run its clients' periods one after another as fast as they finish,
            without waiting for the clock, as a host does to export a session; or back again.
            The server leaves freewheeling by itself when this client closes. */
        bool setFreewheel (bool on)  { return jack_set_freewheel (client, on ? 1 : 0) == 0; }

        /** How many samples have been recorded so far. */
        int getLength() const noexcept  { return recorded.load(); }

        /** JACK's frame time of the first recorded sample (valid once something is recorded). */
        jack_nframes_t getStartFrame() const noexcept  { return startFrame.load(); }

        /** One channel of what was recorded. */
        std::vector<float> channel (int index) const
        {
            const auto& samples = index == 0 ? left : right;
            return { samples.begin(), samples.begin() + recorded.load() };
        }

    private:
        static int process (jack_nframes_t frames, void* argument)
        {
            auto& self = *static_cast<JackRecorder*> (argument);

            if (! self.recording)
                return 0;

            const auto* l = static_cast<const float*> (jack_port_get_buffer (self.inputs[0], frames));
            const auto* r = static_cast<const float*> (jack_port_get_buffer (self.inputs[1], frames));
            const auto start = (size_t) self.recorded.load();

            if (start == 0)
                self.startFrame = jack_last_frame_time (self.client);

            const auto count = std::min ((size_t) frames, self.left.size() - start);
            std::copy (l, l + count, self.left.begin() + (long) start);
            std::copy (r, r + count, self.right.begin() + (long) start);
            self.recorded += (int) count;
            return 0;
        }

        jack_client_t* client = nullptr;
        jack_port_t* inputs[2] {};
        std::vector<float> left, right;
        std::atomic<bool> recording { false };
        std::atomic<int> recorded { 0 };
        std::atomic<jack_nframes_t> startFrame { 0 };
    };
}
