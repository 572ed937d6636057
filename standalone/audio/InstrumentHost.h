#pragma once

#include "InstrumentPlayer.h"
#include "MidiInputChoices.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class WarbleProcessor;

/** The instrument as the application runs it: one processor, played through an audio device by
    an InstrumentPlayer (with the safety limiter between the processor and the sound card), with
    every MIDI input opened (those plugged in later too). MIDI from the playing strip and from
    ALSA's MIDI inputs enters through the player's MIDI collector; JACK's MIDI port hands the
    player its events at their offsets.

    It keeps its settings in the application's property set: the audio set-up the user chose
    ("audioSetup"), the MIDI inputs the user switched off ("disabledMidiInputs"), the instrument's
    state ("filterState") and the last state file ("lastStateFile").

    Until the user chooses a device in the settings, it finds one at every start: JACK when a JACK
    server runs, its outputs connected to the system's playback ports, and otherwise the default
    ALSA device. When the device stops under it (the JACK server or PipeWire goes away, a card is
    unplugged) it closes it, says so through getDeviceStatus(), and opens it again by itself once
    it is back. */
class InstrumentHost : public juce::ChangeBroadcaster,
                       private juce::ChangeListener,
                       private juce::Timer
{
public:
    /** Whether to open an audio device: tests drive the callback themselves, with none open. */
    enum class AudioDevice { open, none };

    explicit InstrumentHost (juce::PropertySet& settingsToUse, AudioDevice audioDevice = AudioDevice::open);
    ~InstrumentHost() override;

    juce::AudioProcessor& getProcessor() noexcept           { return *processor; }
    WarbleProcessor& getWarbleProcessor() noexcept;
    juce::AudioDeviceManager& getDeviceManager() noexcept   { return deviceManager; }

    /** Where the playing strip sends its notes and wheel, time-stamped as they happen. */
    juce::MidiMessageCollector& getMidiCollector() noexcept  { return player.getMidiCollector(); }

    enum class DeviceStatus
    {
        playing,    // a device is open and running
        none,       // none could be opened
        lost        // one stopped under the application; it is opened again once it is back
    };

    /** Where sound goes now; a change is broadcast to this object's change listeners. */
    DeviceStatus getDeviceStatus() const noexcept  { return status; }

    /** The device type and name of the device that was lost, or that plays ("JACK: system"). */
    juce::String describeDevice() const;

    void savePluginState();
    void saveAudioDeviceState();

    /** Every parameter back to its default. */
    void resetToDefaultState();

    void showAudioSettingsDialog();
    void askUserToSaveState();
    /** Calls back with the file whose state was loaded; a file that holds no state changes
        nothing, and a message box says why. */
    void askUserToLoadState (std::function<void (const juce::File&)> onLoaded);

    /** Loads a state file as Load a saved state... does once the user has chosen it: the error
        to show, or an empty string once the state is loaded and the file remembered. */
    juce::String loadStateFile (const juce::File& file);

    /** The device callback, for tests that drive the instrument without a sound card. */
    juce::AudioIODeviceCallback& getAudioCallback() noexcept  { return player; }

    /** The JACK client that stands for the machine's own playback ports. */
    static constexpr const char* jackSystemClient = "system";

    /** How long a device may go without asking for audio before it counts as lost, at least. */
    static constexpr double silenceBeforeLossMs = 1000.0;

    /** How much faster than real time a device may ask for audio, over a second, before it
        counts as lost: one whose server is gone may be written to without ever waiting. */
    static constexpr double fastestRate = 3.0;

    static constexpr const char* audioSetupKey = "audioSetup";

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void initialiseAudio();
    void reloadPluginState();
    bool jackServerRuns();
    void connectJackOutputsIfUnconnected();
    void openNewMidiInputs();
    void watchAudioDevice();
    void handleDeviceLost();
    void reopenLostDevice();
    void showMessage (const juce::String& title, const juce::String& message);

    juce::PropertySet& settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    InstrumentPlayer player { *processor };
    juce::AudioDeviceManager deviceManager;

    DeviceStatus status = DeviceStatus::none;
    juce::String lostDevice, lostDeviceType;
    juce::AudioDeviceManager::AudioDeviceSetup lostSetup;
    juce::AudioIODevice* watchedDevice = nullptr;
    uint64_t samplesSeen = 0, samplesAtRateCheck = 0;
    double lastProgressMs = 0.0, rateCheckMs = 0.0, nextReopenMs = 0.0;

    // A set-up is saved only once the user has chosen it: one found at a start is looked for again.
    bool deviceChosenByUser = false;
    juce::Component::SafePointer<juce::Component> settingsDialog;

    MidiInputChoices midiInputs;
    int ticks = 0;

    std::unique_ptr<juce::FileChooser> stateFileChooser;
    juce::ScopedMessageBox messageBox;

    JUCE_DECLARE_NON_COPYABLE (InstrumentHost)
};
