/*
 * Builds the saved state of one factory preset. It creates a fresh instance of the plug-in, sets
 * each ranged parameter to the preset's value and then asks the processor for its state block.
 * Every ranged parameter must be given a value within its range, and every value the preset lists
 * must belong to a parameter; otherwise a failed Result names the preset and the parameter.
 * state.values lists each id and value in the processor's parameter order.
 */
#include "PresetStateMaker.h"

#include <memory>

juce::Result PresetStateMaker::makeState (const FactoryPresetBank::Preset& preset, PresetState& state)
{
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::StringArray parameterIds;
    state.values.clear();

    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        parameterIds.add (id);

        const auto found = std::find_if (preset.values.begin(), preset.values.end(),
                                         [&] (const auto& value) { return value.parameterId == id; });

        if (found == preset.values.end())
            return juce::Result::fail ("preset " + preset.name.quoted() + " does not set " + id);

        // The range is in single precision, as the parameter is.
        const auto& range = ranged->getNormalisableRange();
        const auto value = (float) found->value;

        if (value < range.start || value > range.end)
            return juce::Result::fail ("preset " + preset.name.quoted() + " sets " + id + " to " + juce::String (found->value)
                                       + ", outside " + juce::String (range.start) + " to " + juce::String (range.end));

        // Values are checked and stored in plain units, and converted to 0 to 1 only for the
        // parameter itself.
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
        state.values.emplace_back (id, value);
    }

    // Runs after every parameter has been set, so a preset naming an unknown id fails even when
    // all the real parameters are covered.
    for (const auto& value : preset.values)
        if (! parameterIds.contains (value.parameterId))
            return juce::Result::fail ("preset " + preset.name.quoted() + " sets " + value.parameterId
                                       + ", which the instrument does not have");

    state.block.reset();
    processor->getStateInformation (state.block);
    return juce::Result::ok();
}
