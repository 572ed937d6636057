/*
 * Runs the standalone program from start to exit. initialise works in a fixed order: it answers
 * the command line, checks the settings file, pins libraries, starts the Linux signal and JACK
 * message watchers, builds the host, opens a window if there is a display, and then listens to the
 * host. shutdown tears these down in reverse, with the window going before the host it refers to.
 * Each change the host broadcasts reaches showAudioDeviceStatus, which updates the title and
 * prints only when the status differs from the one last reported.
 */
#include "WarbleStandaloneApp.h"

#include "ResidentLibraries.h"
#include "SettingsFileCheck.h"
#include "StandaloneCommandLine.h"
#include "standalone/audio/InstrumentHost.h"
#include "standalone/window/WarbleStandaloneWindow.h"

#include <cstdio>
#include <utility>


WarbleStandaloneApp::WarbleStandaloneApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    // ~/.config on Linux; elsewhere the user's application data folder that JUCE chooses.
   #if JUCE_LINUX
    options.folderName = "~/.config";
   #endif
    options.osxLibrarySubFolder = "Application Support";
    properties.setStorageParameters (options);
}

WarbleStandaloneApp::~WarbleStandaloneApp() = default;

const juce::String WarbleStandaloneApp::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String WarbleStandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

bool WarbleStandaloneApp::moreThanOneInstanceAllowed()
{
    return true;
}

void WarbleStandaloneApp::anotherInstanceStarted (const juce::String&)
{
}

void WarbleStandaloneApp::initialise (const juce::String&)
{
    // Asked for help or the version, the program answers and ends before opening anything.
    if (const StandaloneCommandLine commandLine (getCommandLineParameterArray()); commandLine.endsProgram())
    {
        setApplicationReturnValue (commandLine.answer());
        quit();
        return;
    }

    // Before JUCE reads the settings: a damaged file is kept aside, and one that cannot be read
    // is never written over.
    const SettingsFileCheck settingsCheck (properties.getStorageParameters().getDefaultFile());

    // This runs before anything calls getUserSettings, which savedSettingsChooseJack and the host
    // do, so the settings object is created with doNotSave already set.
    if (settingsCheck.getResult() == SettingsFileCheck::Result::unreadable)
    {
        auto options = properties.getStorageParameters();
        options.doNotSave = true;
        properties.setStorageParameters (options);
    }

    // The message is printed after the "warble: " prefix with its first letter lowered, so "The
    // settings file ..." becomes "warble: the settings file ...".
    if (const auto& message = settingsCheck.getMessage(); message.isNotEmpty())
        std::fprintf (stderr, "warble: %s%s\n", message.substring (0, 1).toLowerCase().toRawUTF8(),
                      message.substring (1).toRawUTF8());

    ResidentLibraries::keepX11();

   #if JUCE_LINUX
    // SIGTERM and Ctrl+C take the same path as a quit from the desktop, so the instrument's state
    // is saved.
    terminationWatcher = std::make_unique<TerminationSignalWatcher> ([this] { systemRequestedQuit(); });
    // Seeded from the saved device type before the host opens any device.
    jackMessageFilter = std::make_unique<JackMessageFilter> (savedSettingsChooseJack());
   #endif

    host = std::make_unique<InstrumentHost> (*properties.getUserSettings());

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fprintf (stderr, "warble: no display; playing without a window (SIGTERM or Ctrl+C ends it)\n");
    }
    else
    {
        window = std::make_unique<WarbleStandaloneWindow> (getApplicationName(), *host, *properties.getUserSettings());
        window->setVisible (true);

        // The box lives in settingsMessage, so it stays open past the end of initialise.
        if (settingsCheck.getMessage().isNotEmpty())
            settingsMessage = juce::AlertWindow::showScopedAsync (juce::MessageBoxOptions::makeOptionsOk (juce::AlertWindow::WarningIcon,
                                                                      "Settings not read", settingsCheck.getMessage()),
                                                                  nullptr);
    }

    // Registered after the window exists, and then called once by hand, so the title and stderr
    // reflect the device opened during startup.
    host->addChangeListener (this);
    showAudioDeviceStatus();
}

void WarbleStandaloneApp::shutdown()
{
    // host is still null when initialise ended early on a help or version request.
    if (host != nullptr)
        host->removeChangeListener (this);

    window = nullptr;
    host = nullptr;
    // Saved last; with doNotSave set for an unreadable file, this leaves that file untouched.
    properties.saveIfNeeded();

   #if JUCE_LINUX
    jackMessageFilter = nullptr;
    terminationWatcher = nullptr;
   #endif
}

void WarbleStandaloneApp::systemRequestedQuit()
{
    if (host != nullptr)
        host->savePluginState();

    // An open dialog (the settings, a file chooser) is dismissed first; quitting follows once it
    // has gone.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Quitting is tried again after 100 ms through the application instance rather than this,
        // so the state is saved again and the dialogs checked again until none are left.
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

void WarbleStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showAudioDeviceStatus();
}

#if JUCE_LINUX
bool WarbleStandaloneApp::savedSettingsChooseJack()
{
    const auto setup = properties.getUserSettings()->getXmlValue ("audioSetup");
    return setup != nullptr && setup->getStringAttribute ("deviceType") == "JACK";
}
#endif

void WarbleStandaloneApp::showAudioDeviceStatus()
{
    using Status = InstrumentHost::DeviceStatus;
    const auto status = host->getDeviceStatus();

   #if JUCE_LINUX
    // While a lost server is looked for, the library's complaint that it is not running would come
    // with every look.
    jackMessageFilter->setJackChosen (host->getDeviceManager().getCurrentAudioDeviceType() == "JACK" && status != Status::lost);
   #endif

    if (window != nullptr)
        window->setName (getApplicationName() + (status == Status::playing ? "" : noAudioDeviceSuffix));

    // reportedStatus starts at -1, so the first call always reports, except that a device already
    // playing at startup prints nothing, because previous is still negative.
    const auto previous = std::exchange (reportedStatus, (int) status);

    if (previous == (int) status)
        return;

    // Without a window there is no settings dialog to send the user to.
    switch (status)
    {
        case Status::none:
            std::fprintf (stderr, "warble: no audio device: no sound card was found, or it is in use by another program. %s\n",
                          window != nullptr ? "Choose one under Options > Audio/MIDI Settings once it is available."
                                            : "Free the device, or connect one, and start warble again.");
            break;

        case Status::lost:
            std::fprintf (stderr, "warble: lost the audio device (%s): its server stopped or it went away. "
                                  "Warble plays again as soon as it is back.\n",
                          host->describeDevice().toRawUTF8());
            break;

        case Status::playing:
            // Pinned each time playing begins, since that is when the open device's ALSA plug-ins
            // are loaded.
            ResidentLibraries::keepAlsaPlugIns();

            if (previous >= 0)
                std::fprintf (stderr, "warble: playing through %s\n", host->describeDevice().toRawUTF8());
            break;
    }
}

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new WarbleStandaloneApp();
}
