/*
 * Builds and runs the playing strip: the preset bar, the modulation wheel and the on-screen
 * keyboard. Mouse and typed notes land in playedNotes, whose listener methods turn them into MIDI
 * for the host's collector, as the wheel does; a 30 Hz timer reads the preset name, wheel
 * position, heard notes and device status back from the host, so the strip follows changes made
 * anywhere.
 */
#include "PlayingStrip.h"

#include "StripColours.h"
#include "plugin/WarbleProcessor.h"
#include "standalone/audio/InstrumentHost.h"
#include "standalone/presets/PresetSelection.h"

namespace
{
    constexpr int margin = 6;
    constexpr int barHeight = 22;
    constexpr int wheelWidth = 30;

    void styleLabel (juce::Label& label, float height, juce::Colour colour, juce::Justification justification)
    {
        label.setFont (StripColours::font (height));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (justification);
        label.setInterceptsMouseClicks (false, false);
    }
}

PlayingStrip::PlayingStrip (InstrumentHost& hostToPlay, PresetSelection& presetsToShow)
    : host (hostToPlay),
      presets (presetsToShow),
      keyboard (playedNotes, [this] (int note)
      {
          // The editor's keyboard state sees every note the processor is given, from any source.
          const auto* heard = host.getWarbleProcessor().keyboardState.load();
          // 0xffff masks all sixteen channels, so a note held on any channel lights its key;
          // before the processor's keyboard state exists nothing lights.
          return heard != nullptr && heard->isNoteOnForChannels (0xffff, note);
      })
{
    // The strip listens to its own state: every key pressed on screen or by typing comes back
    // through handleNoteOn and handleNoteOff.
    playedNotes.addListener (this);

    wheel.onMove = [this] (int position)
    {
        // Controller 1 is the modulation wheel, sent on the typing channel.
        sendToInstrument (juce::MidiMessage::controllerEvent (MusicalTyping::midiChannel, 1, position));
    };

    typing.onSettingsChanged = [this] { showTypingSettings(); };

    for (auto* button : { &previousPreset, &nextPreset })
    {
        button->setWantsKeyboardFocus (false);
        button->setColour (juce::TextButton::buttonColourId, StripColours::panel);
        button->setColour (juce::TextButton::textColourOffId, StripColours::accent);
        button->setColour (juce::ComboBox::outlineColourId, StripColours::outline);
        addAndMakeVisible (*button);
    }

    previousPreset.setTooltip ("Previous factory preset");
    nextPreset.setTooltip ("Next factory preset");
    // Refreshing right after the step shows the new name at once instead of at the next timer
    // tick.
    previousPreset.onClick = [this] { presets.step (-1); refresh(); };
    nextPreset.onClick = [this] { presets.step (1); refresh(); };

    styleLabel (presetName, 13.0f, StripColours::accent, juce::Justification::centredLeft);
    styleLabel (typingSettings, 11.0f, StripColours::text, juce::Justification::centredRight);
    styleLabel (deviceMessage, 11.0f, StripColours::warning, juce::Justification::centred);
    deviceMessage.setColour (juce::Label::backgroundColourId, StripColours::background.withAlpha (0.85f));
    deviceMessage.setMinimumHorizontalScale (1.0f);

    addAndMakeVisible (presetName);
    addAndMakeVisible (typingSettings);
    addAndMakeVisible (wheel);
    addAndMakeVisible (keyboard);
    addChildComponent (deviceMessage);

    showTypingSettings();
    refresh();
    startTimerHz (30);
}

PlayingStrip::~PlayingStrip()
{
    // Notes are let go while the listener is still attached, so their note-offs still reach the
    // instrument.
    releaseHeldNotes();
    playedNotes.removeListener (this);
}

void PlayingStrip::releaseHeldNotes()
{
    typing.releaseAll();
    keyboard.releaseMouseNote();
}

void PlayingStrip::sendToInstrument (juce::MidiMessage message)
{
    // The collector expects seconds on this high-resolution clock to place each message in the
    // coming block.
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    host.getMidiCollector().addMessageToQueue (message);
}

void PlayingStrip::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    sendToInstrument (juce::MidiMessage::noteOn (midiChannel, midiNoteNumber, velocity));
}

void PlayingStrip::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    sendToInstrument (juce::MidiMessage::noteOff (midiChannel, midiNoteNumber, velocity));
}

void PlayingStrip::showTypingSettings()
{
    // A base note of 60 reads KEYS C4, octave 4 naming middle C.
    typingSettings.setText ("KEYS " + juce::MidiMessage::getMidiNoteName (typing.getBaseNote(), true, true, 4)
                              + "  VEL " + juce::String (typing.getVelocity()),
                            juce::dontSendNotification);

    // The keyboard shows the typing keys' octave with one below and one above.
    keyboard.showFrom (typing.getBaseNote() - 12);
}

void PlayingStrip::refresh()
{
    presetName.setText (presets.getDisplayName(), juce::dontSendNotification);
    // The processor's value is scaled by 127 and rounded, so 0.25 shows as 32.
    wheel.showPosition (juce::roundToInt (host.getWarbleProcessor().modWheel.load() * 127.0f));
    keyboard.refreshHeardNotes();
    const auto status = host.getDeviceStatus();
    // Only the lost status picks the lost-device text; any other status short of playing shows the
    // no-device text.
    deviceMessage.setText (status == InstrumentHost::DeviceStatus::lost ? lostDeviceMessage : noDeviceMessage, juce::dontSendNotification);
    deviceMessage.setVisible (status != InstrumentHost::DeviceStatus::playing);
}

void PlayingStrip::timerCallback()
{
    refresh();
}

void PlayingStrip::paint (juce::Graphics& g)
{
    g.fillAll (StripColours::background);
    g.setColour (StripColours::outline);
    g.fillRect (0, 0, getWidth(), 1);
}

void PlayingStrip::resized()
{
    // One more pixel comes off the top for the outline that paint draws there.
    auto area = getLocalBounds().reduced (margin).withTrimmedTop (1);

    auto bar = area.removeFromTop (barHeight);
    previousPreset.setBounds (bar.removeFromLeft (barHeight));
    bar.removeFromLeft (2);
    nextPreset.setBounds (bar.removeFromLeft (barHeight));
    bar.removeFromLeft (margin);
    typingSettings.setBounds (bar.removeFromRight (150));
    presetName.setBounds (bar);

    area.removeFromTop (4);
    wheel.setBounds (area.removeFromLeft (wheelWidth));
    area.removeFromLeft (margin);
    keyboard.setBounds (area);
    // The message overlays the top 18 pixels of the keyboard rather than taking room of its own.
    deviceMessage.setBounds (keyboard.getBounds().withHeight (18));
}
