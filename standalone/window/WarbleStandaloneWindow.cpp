/*
 * Builds the standalone application's window: a title bar with minimise and close buttons, plus an
 * Options button whose popup menu drives the InstrumentHost, the preset selection and the panel's
 * strip. The window owns the InstrumentPanel as its content and listens to its own key events with
 * the strip's musical typing. It listens to the host for change broadcasts, and lets held notes go
 * when the device is lost or the window stops being active, so no note hangs. Its position is read
 * from the settings when it opens and written back when it is destroyed.
 */
#include "WarbleStandaloneWindow.h"

#include "DetectableAutoRepeat.h"

#include "standalone/audio/InstrumentHost.h"
#include "standalone/presets/FactoryPresetMenu.h"

WarbleStandaloneWindow::WarbleStandaloneWindow (const juce::String& title, InstrumentHost& hostToShow,
                                                juce::PropertySet& settingsToUse)
    : juce::DocumentWindow (title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      host (hostToShow),
      settings (settingsToUse),
      presets (host.getProcessor(), settings)
{
    // False puts the two buttons on the right, which leaves the left of the title bar free for the
    // Options button that resized() places there.
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);

    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.setWantsKeyboardFocus (false);
    optionsButton.onClick = [this]
    {
        // The menu is asynchronous, so the window may be gone before a choice arrives; the
        // SafePointer then reads null, and a result of 0 means the menu was dismissed.
        createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (optionsButton),
                                           [safeThis = juce::Component::SafePointer<WarbleStandaloneWindow> (this)] (int result)
                                           {
                                               if (safeThis != nullptr && result != 0)
                                                   safeThis->handleOptionsMenuResult (result);
                                           });
    };

    panel = new InstrumentPanel (host, presets, settings.getBoolValue (showStripKey, true));
    // The window owns and deletes the panel, and is resized to fit it, so getWidth and getHeight
    // are known when getInitialPosition runs below.
    setContentOwned (panel, true);
    setResizable (false, false);

    // Typing plays wherever the keyboard focus is inside the window, a held key as one note.
    addKeyListener (&panel->getStrip().getMusicalTyping());
    // The result is not checked: where it fails, JUCE's own handling of repeats stays.
    makeKeyRepeatsDetectable();

    setTopLeftPosition (getInitialPosition());
    host.addChangeListener (this);
}

WarbleStandaloneWindow::~WarbleStandaloneWindow()
{
    // The listeners are removed first, so no callback reaches a panel that clearContentComponent
    // is about to delete.
    host.removeChangeListener (this);
    settings.setValue ("windowX", getX());
    settings.setValue ("windowY", getY());
    removeKeyListener (&panel->getStrip().getMusicalTyping());
    clearContentComponent();
}

juce::Point<int> WarbleStandaloneWindow::getInitialPosition() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* primary = displays.getPrimaryDisplay();

    if (primary == nullptr)
        return {};

    // This is a sentinel: a saved coordinate of exactly -100 counts as no saved position.
    constexpr int unset = -100;
    const auto x = settings.getIntValue ("windowX", unset);
    const auto y = settings.getIntValue ("windowY", unset);

    if (x != unset && y != unset)
    {
        // Kept on a screen that is still there.
        const auto limits = displays.getDisplayForRect ({ x, y, getWidth(), getHeight() })->userArea;
        // For a userArea of 0 to 1920 wide and a window 400 wide, a saved x of 1800 becomes 1520.
        // jmax keeps the upper bound from falling below the left edge when the window is wider
        // than the area.
        return { juce::jlimit (limits.getX(), juce::jmax (limits.getX(), limits.getRight() - getWidth()), x),
                 juce::jlimit (limits.getY(), juce::jmax (limits.getY(), limits.getBottom() - getHeight()), y) };
    }

    return primary->userArea.getCentre() - juce::Point<int> (getWidth() / 2, getHeight() / 2);
}

juce::PopupMenu WarbleStandaloneWindow::createOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSubMenu ("Factory presets", FactoryPresetMenu::create (presets.getIndex()));
    menu.addSeparator();
    menu.addItem (showStripItem, "Show keyboard strip", true, panel->isStripVisible());
    menu.addItem (resetItem, TRANS ("Reset to default state"));
    return menu;
}

void WarbleStandaloneWindow::handleOptionsMenuResult (int itemId)
{
    // Preset items are told apart from the MenuItem values only by this comparison, which needs
    // firstItemId to be above showStripItem. For example, firstItemId + 2 chooses preset 2.
    if (itemId >= FactoryPresetMenu::firstItemId)
    {
        presets.choose (itemId - FactoryPresetMenu::firstItemId);
        panel->getStrip().refresh();
        return;
    }

    switch (itemId)
    {
        case audioSettingsItem:
            host.showAudioSettingsDialog();
            break;

        case saveStateItem:
            host.askUserToSaveState();
            break;

        case loadStateItem:
            // The preset selection is cleared only once the callback receives a loaded file.
            host.askUserToLoadState ([this] (const juce::File&) { presets.clear(); });
            break;

        case showStripItem:
            panel->setStripVisible (! panel->isStripVisible());
            settings.setValue (showStripKey, panel->isStripVisible());
            break;

        case resetItem:
            host.resetToDefaultState();
            presets.clear();
            break;

        default:
            break;
    }

    // The strip is refreshed after every handled item, including unknown ids.
    panel->getStrip().refresh();
}

void WarbleStandaloneWindow::closeButtonPressed()
{
    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
}

void WarbleStandaloneWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    // Keys let go while another window has the keyboard never reach this one: no note may hang.
    if (panel != nullptr && ! isActiveWindow())
        panel->getStrip().releaseHeldNotes();
}

void WarbleStandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Notes held when the sound stopped would sound on when it comes back.
    if (host.getDeviceStatus() == InstrumentHost::DeviceStatus::lost)
        panel->getStrip().releaseHeldNotes();

    panel->getStrip().refresh();
}

void WarbleStandaloneWindow::resized()
{
    juce::DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}
