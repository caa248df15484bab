/*
 * Builds the parameter list that the processor hands to its value tree state at construction.
 * Small tables of ranges and defaults are fed through two helpers, and the choice parameters are
 * added directly. The order of the add calls is the order hosts see, so the tables are split
 * wherever a switch or choice has to sit between sliders. IDs are also looked up by string in the
 * processor and stored in saved states, so renaming one breaks both.
 */
#include "ParameterLayout.h"

#include "CarrierTable.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// One row of a slider table. Rows are brace-initialised by position, so the field order here must
// match the order of the numbers in the tables.
struct FloatSpec
{
    const char* id;
    const char* name;
    // A skew below 1 gives the low end more of the slider's travel. Attack, 0.1 to 500 with skew
    // 0.4, reads about 88.5 at mid-travel instead of 250.
    float start, end, interval, skew, defaultValue;
};

void addFloat (Layout& layout, const FloatSpec& spec, bool automatable)
{
    // The layout takes ownership of the parameter.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { spec.id, 0 },
        spec.name,
        juce::NormalisableRange<float> { spec.start, spec.end, spec.interval, spec.skew },
        spec.defaultValue,
        juce::AudioParameterFloatAttributes().withAutomatable (automatable)));
}

// Switches start off and keep the default attributes, so hosts may automate them.
void addSwitch (Layout& layout, const char* id, const char* name)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, false));
}

juce::StringArray carrierChoices()
{
    juce::StringArray names;
    // A name's position becomes the parameter's value, so reordering the table changes what a
    // saved state selects.
    for (auto* name : Velmor::carrierNames)
        names.add (name);
    return names;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    // Named so that the calls below do not end in a bare true.
    constexpr bool automatable = true;
    for (const auto& spec : { FloatSpec { "texture", "Texture", 0.0f, 100.0f, 0.01f, 1.0f, 75.0f },
                              FloatSpec { "width", "Width", 0.0f, 200.0f, 0.1f, 1.0f, 100.0f },
                              FloatSpec { "brightness", "Brightness", 0.0f, 100.0f, 0.01f, 1.0f, 50.0f },
                              FloatSpec { "attack", "Attack", 0.1f, 500.0f, 0.1f, 0.4f, 2.0f },
                              FloatSpec { "decay", "Decay", 1.0f, 2000.0f, 1.0f, 0.4f, 100.0f },
                              FloatSpec { "sustain", "Sustain", 0.0f, 100.0f, 0.1f, 1.0f, 80.0f },
                              FloatSpec { "release", "Release", 10.0f, 5000.0f, 1.0f, 0.4f, 150.0f },
                              FloatSpec { "rangeLow", "Range Low", 20.0f, 2000.0f, 1.0f, 0.3f, 50.0f },
                              FloatSpec { "rangeHigh", "Range High", 2000.0f, 20000.0f, 1.0f, 0.3f, 18000.0f } })
        addFloat (layout, spec, automatable);

    // The default is an index: 0 picks the first carrier name.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "carrierType", 0 },
                                                              "Carrier Type", carrierChoices(), 0));
    addSwitch (layout, "staticMode", "Static Mode");
    // A float parameter, but its interval of 1 snaps it to whole numbers.
    addFloat (layout, { "rootNote", "Root Note", 36.0f, 96.0f, 1.0f, 1.0f, 60.0f }, automatable);
    addFloat (layout, { "damping", "Damping", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f }, automatable);
    // getBypassParameter finds this one by its ID and offers it to the host as the plug-in's
    // bypass.
    addSwitch (layout, "bypass", "Bypass");
    addSwitch (layout, "wetOnly", "Wet Only");
    addSwitch (layout, "freeze", "Freeze");
    for (const auto& spec : { FloatSpec { "pitch", "Pitch", -12.0f, 12.0f, 0.01f, 1.0f, 0.0f },
                              FloatSpec { "inputGain", "Input Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f },
                              FloatSpec { "outputGain", "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f } })
        addFloat (layout, spec, automatable);

    constexpr bool tuningOnly = false;
    // These defaults are tuned values rather than neutral ones; devLow, for example, starts at the
    // bottom of its range.
    for (const auto& spec : { FloatSpec { "devGain", "Dev Gain", -24.0f, 24.0f, 0.1f, 1.0f, 11.8f },
                              FloatSpec { "devLow", "Dev Low", -12.0f, 12.0f, 0.1f, 1.0f, -12.0f },
                              FloatSpec { "devMid", "Dev Mid", -12.0f, 12.0f, 0.1f, 1.0f, -2.3f },
                              FloatSpec { "devHigh", "Dev High", -12.0f, 12.0f, 0.1f, 1.0f, 7.6f },
                              FloatSpec { "devAnalysisQ", "Dev Anls Q", 0.5f, 2.0f, 0.01f, 1.0f, 0.79f },
                              FloatSpec { "devSynthesisQ", "Dev Synth Q", 0.3f, 1.0f, 0.01f, 1.0f, 0.84f },
                              FloatSpec { "devCarrierSat", "Dev Sat", 0.5f, 3.0f, 0.01f, 1.0f, 1.44f },
                              FloatSpec { "devTiltDepth", "Dev Tilt", 0.0f, 2.0f, 0.01f, 1.0f, 1.05f },
                              FloatSpec { "devCarrierHP", "Dev Carrier HP", 20.0f, 2000.0f, 1.0f, 0.3f, 425.0f },
                              FloatSpec { "devCarrierLP", "Dev Carrier LP", 1000.0f, 20000.0f, 1.0f, 0.5f, 20000.0f },
                              FloatSpec { "devCarrierMix", "Dev Carrier Mix", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f } })
        addFloat (layout, spec, tuningOnly);

    juce::StringArray bandCounts;
    for (auto count : bandCountChoices)
        bandCounts.add (juce::String (count));
    // The default 4 is an index, which selects the text "16". Saved states hold the index too, so
    // a new count inserted before the end of bandCountChoices would shift the later ones.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "devBandCount", 0 }, "Dev Band Count", bandCounts, 4,
        juce::AudioParameterChoiceAttributes().withAutomatable (tuningOnly)));

    // Being barred from automation comes from the flag passed below, not from the name: devDryDuck
    // shows as "Dry Duck" without the prefix, yet is treated like the rest.
    for (const auto& spec : { FloatSpec { "devCompThresh", "Dev Comp Thresh", -40.0f, 0.0f, 0.1f, 1.0f, -8.0f },
                              FloatSpec { "devCompRatio", "Dev Comp Ratio", 1.0f, 10.0f, 0.1f, 1.0f, 1.5f },
                              FloatSpec { "devCompAttack", "Dev Comp Attack", 1.0f, 100.0f, 0.1f, 0.4f, 30.0f },
                              FloatSpec { "devCompRelease", "Dev Comp Release", 10.0f, 1000.0f, 1.0f, 0.4f, 200.0f },
                              FloatSpec { "devOutputTrim", "Dev Output Trim", -12.0f, 12.0f, 0.1f, 1.0f, 0.0f },
                              FloatSpec { "devDryDuck", "Dry Duck", 0.0f, 100.0f, 1.0f, 1.0f, 100.0f } })
        addFloat (layout, spec, tuningOnly);

    return layout;
}
