#include "InstrumentHost.h"

#include "plugin/WarbleProcessor.h"

#if JUCE_LINUX
 #include "jack/JackAudioDevice.h"
 #include "jack/JackAudioDeviceType.h"
#endif

namespace
{
    constexpr int stereoOutputChannels = 2;
    constexpr int watchIntervalMs = 250;
    constexpr double reopenIntervalMs = 1000.0;

    // A saved state is a few hundred bytes; anything this large is no state.
    constexpr juce::int64 largestStateFile = 1 << 20;

    std::unique_ptr<juce::AudioProcessor> createStandaloneProcessor()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        created->disableNonMainBuses();
        created->setRateAndBufferSizeDetails (44100.0, 512);
        return created;
    }
}

InstrumentHost::InstrumentHost (juce::PropertySet& settingsToUse, AudioDevice audioDevice)
    : settings (settingsToUse),
      processor (createStandaloneProcessor()),
      midiInputs (settings)
{
    deviceChosenByUser = settings.getXmlValue (audioSetupKey) != nullptr;

   #if JUCE_LINUX
    // JUCE's own device types (ALSA) first, then JACK as the application plays it.
    deviceManager.getAvailableDeviceTypes();
    auto jack = std::make_unique<JackAudioDeviceType> (player);
    jack->scanForDevices();
    deviceManager.addAudioDeviceType (std::move (jack));
   #endif

    deviceManager.addAudioCallback (&player);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    if (audioDevice == AudioDevice::open)
        initialiseAudio();

    status = deviceManager.getCurrentAudioDevice() != nullptr ? DeviceStatus::playing : DeviceStatus::none;

    deviceManager.addChangeListener (this);

    reloadPluginState();

    // A keyboard plugged in while the application runs plays at once, without a trip to the
    // settings.
    openNewMidiInputs();
    watchAudioDevice();
    startTimer (watchIntervalMs);
}

InstrumentHost::~InstrumentHost()
{
    stopTimer();
    deviceManager.removeChangeListener (this);
    saveAudioDeviceState();
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (&player);
    deviceManager.closeAudioDevice();
}

WarbleProcessor& InstrumentHost::getWarbleProcessor() noexcept
{
    return static_cast<WarbleProcessor&> (*processor);
}

void InstrumentHost::initialiseAudio()
{
    auto savedSetup = deviceChosenByUser ? settings.getXmlValue (audioSetupKey) : nullptr;

    // Until the user chooses, every start finds JACK when its server runs: a desktop set up for
    // JACK expects every audio program there, and the ALSA device is then usually held by the
    // server.
    if (savedSetup == nullptr && jackServerRuns())
    {
        savedSetup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        savedSetup->setAttribute ("deviceType", "JACK");
        savedSetup->setAttribute ("audioOutputDeviceName", jackSystemClient);
    }

    deviceManager.initialise (0, stereoOutputChannels, savedSetup.get(), true);
    connectJackOutputsIfUnconnected();
}

bool InstrumentHost::jackServerRuns()
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            return ! type->getDeviceNames (false).isEmpty();

    return false;
}

void InstrumentHost::connectJackOutputsIfUnconnected()
{
    if (deviceManager.getCurrentAudioDeviceType() != "JACK" || status == DeviceStatus::lost)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();

    if (setup.outputDeviceName.isNotEmpty() && deviceManager.getCurrentAudioDevice() != nullptr)
        return;

    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return;

    // The clients were listed when the application started, perhaps before the JACK server did.
    type->scanForDevices();
    const auto clients = type->getDeviceNames (false);

    if (clients.isEmpty())
        return;

    // The device connects its outputs to the ports of the client chosen as its output.
    setup.outputDeviceName = clients.contains (jackSystemClient) ? juce::String (jackSystemClient) : clients[0];
    setup.useDefaultOutputChannels = true;
    deviceManager.setAudioDeviceSetup (setup, true);
}

void InstrumentHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // What changes while the settings are showing is the user's choice.
    if (settingsDialog != nullptr)
    {
        deviceChosenByUser = true;
        midiInputs.rememberChoice (juce::MidiInput::getAvailableDevices(),
                                   [this] (const juce::String& id) { return deviceManager.isMidiInputDeviceEnabled (id); });
    }

    connectJackOutputsIfUnconnected();

    if (deviceManager.getCurrentAudioDevice() != nullptr)
        status = DeviceStatus::playing;
    else if (status == DeviceStatus::playing)
        status = DeviceStatus::none;

    sendChangeMessage();
}

void InstrumentHost::timerCallback()
{
    watchAudioDevice();

    // Listing the MIDI inputs asks the system each time: twice a second is soon enough.
    if (++ticks % 2 == 0)
        openNewMidiInputs();
}

void InstrumentHost::openNewMidiInputs()
{
    for (const auto& input : midiInputs.inputsToOpen (juce::MidiInput::getAvailableDevices()))
        deviceManager.setMidiInputDeviceEnabled (input.identifier, true);
}

void InstrumentHost::watchAudioDevice()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        watchedDevice = nullptr;

        if (status == DeviceStatus::lost && now >= nextReopenMs)
            reopenLostDevice();

        return;
    }

    const auto samples = player.getSamplesPlayed();

    if (device != watchedDevice)
    {
        watchedDevice = device;
        samplesSeen = samplesAtRateCheck = samples;
        lastProgressMs = rateCheckMs = now;
        return;
    }

    // A JACK server says when it goes. It keeps the time itself, and runs its clients far faster
    // than real time while it freewheels, as it does when a session is exported.
    bool keepsItsOwnTime = false;

   #if JUCE_LINUX
    if (auto* jack = dynamic_cast<JackAudioDevice*> (device); jack != nullptr)
    {
        if (jack->hasServerGone())
        {
            handleDeviceLost();
            return;
        }

        keepsItsOwnTime = true;
    }
   #endif

    // A device that stops asking for audio without a word is lost; so is one that asks far
    // faster than real time (ALSA's default device through PipeWire, once the PipeWire server is
    // gone, takes every write at once).
    const auto sampleRate = juce::jmax (1.0, device->getCurrentSampleRate());

    if (samples != samplesSeen)
    {
        samplesSeen = samples;
        lastProgressMs = now;
    }
    else if (now - lastProgressMs > juce::jmax (silenceBeforeLossMs, 4000.0 * device->getCurrentBufferSizeSamples() / sampleRate))
    {
        handleDeviceLost();
        return;
    }

    if (! keepsItsOwnTime && now - rateCheckMs >= 1000.0)
    {
        const auto rate = (double) (samples - samplesAtRateCheck) / ((now - rateCheckMs) * 0.001 * sampleRate);
        samplesAtRateCheck = samples;
        rateCheckMs = now;

        if (rate > fastestRate)
            handleDeviceLost();
    }
}

void InstrumentHost::handleDeviceLost()
{
    lostDevice = describeDevice();
    lostDeviceType = deviceManager.getCurrentAudioDeviceType();
    lostSetup = deviceManager.getAudioDeviceSetup();
    status = DeviceStatus::lost;
    deviceManager.closeAudioDevice();
    watchedDevice = nullptr;
    nextReopenMs = juce::Time::getMillisecondCounterHiRes() + reopenIntervalMs;

    // The notes that were sounding were never let go; the keys lit for them go dark. The voices
    // start afresh when a device prepares the instrument again.
    if (auto* heard = getWarbleProcessor().keyboardState.load())
        heard->reset();

    sendChangeMessage();
}

void InstrumentHost::reopenLostDevice()
{
    nextReopenMs = juce::Time::getMillisecondCounterHiRes() + reopenIntervalMs;

    // Each attempt asks for the set-up that was lost: the device manager forgets the device's
    // name once an attempt has failed. A type chosen since in the settings is left alone.
    if (lostSetup.outputDeviceName.isEmpty() || deviceManager.getCurrentAudioDeviceType() != lostDeviceType)
        return;

    // The server may be a new one, with its clients listed anew.
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        type->scanForDevices();

    deviceManager.setAudioDeviceSetup (lostSetup, false);
}

juce::String InstrumentHost::describeDevice() const
{
    if (status == DeviceStatus::lost)
        return lostDevice;

    const auto setup = deviceManager.getAudioDeviceSetup();
    return deviceManager.getCurrentAudioDeviceType() + (setup.outputDeviceName.isNotEmpty() ? ": " + setup.outputDeviceName : juce::String());
}

void InstrumentHost::savePluginState()
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    settings.setValue ("filterState", state.toBase64Encoding());
}

void InstrumentHost::reloadPluginState()
{
    juce::MemoryBlock state;

    if (state.fromBase64Encoding (settings.getValue ("filterState")) && state.getSize() > 0)
        processor->setStateInformation (state.getData(), (int) state.getSize());
}

void InstrumentHost::saveAudioDeviceState()
{
    if (deviceChosenByUser)
        settings.setValue (audioSetupKey, deviceManager.createStateXml().get());
}

void InstrumentHost::resetToDefaultState()
{
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    settings.removeValue ("filterState");
}

void InstrumentHost::showAudioSettingsDialog()
{
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 0, 0, stereoOutputChannels,
                                                                          true, false, true, false);
    selector->setSize (500, 450);
    settingsDialog = selector.get();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (selector.release());
    options.dialogTitle = TRANS ("Audio/MIDI Settings");
    options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void InstrumentHost::showMessage (const juce::String& title, const juce::String& message)
{
    messageBox = juce::AlertWindow::showScopedAsync (juce::MessageBoxOptions::makeOptionsOk (juce::AlertWindow::WarningIcon, title, message),
                                                     nullptr);
}

void InstrumentHost::askUserToSaveState()
{
    stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Save current state"),
                                                            juce::File (settings.getValue ("lastStateFile")));
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;

    stateFileChooser->launchAsync (flags, [this] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();

        if (file == juce::File())
            return;

        juce::MemoryBlock state;
        processor->getStateInformation (state);

        if (! file.replaceWithData (state.getData(), state.getSize()))
        {
            showMessage (TRANS ("Error whilst saving"), TRANS ("Couldn't write to the specified file!"));
            return;
        }

        settings.setValue ("lastStateFile", file.getFullPathName());
    });
}

void InstrumentHost::askUserToLoadState (std::function<void (const juce::File&)> onLoaded)
{
    stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"),
                                                            juce::File (settings.getValue ("lastStateFile")));
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    stateFileChooser->launchAsync (flags, [this, onLoaded = std::move (onLoaded)] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();

        if (file == juce::File())
            return;

        if (const auto error = loadStateFile (file); error.isNotEmpty())
            showMessage (TRANS ("Error whilst loading"), error);
        else if (onLoaded != nullptr)
            onLoaded (file);
    });
}

juce::String InstrumentHost::loadStateFile (const juce::File& file)
{
    juce::MemoryBlock state;

    if (file.getSize() > largestStateFile)
        return file.getFileName() + " is too large to be a saved state of Warble. Nothing was changed.";

    if (! file.loadFileAsData (state))
        return file.getFileName() + " could not be read. Nothing was changed.";

    if (WarbleProcessor::readState (state.getData(), (int) state.getSize()) == nullptr)
        return file.getFileName() + " holds no saved state of Warble, or a damaged one. Nothing was changed.";

    processor->setStateInformation (state.getData(), (int) state.getSize());
    settings.setValue ("lastStateFile", file.getFullPathName());
    return {};
}
