/*
 * Checks how the processor's state is saved and loaded. Some states are saved by one processor and
 * loaded by another. Others are built by hand: a donor's parameter tree becomes XML text, is
 * edited, and is packed into JUCE's binary wrapping with a chosen magic or length. The results are
 * read back as parameter values in real units and as properties of the tree's root, so both kinds
 * of saved data are covered.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock saveState (VelmorAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (VelmorAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// Takes the value in the parameter's own units and maps it to the 0 to 1 range that the setter
// expects. The id must exist, as the pointer is used unchecked.
void setParameter (VelmorAudioProcessor& processor, const char* id, float value)
{
    auto* param = processor.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Reads the unnormalised value, so it compares directly with what setParameter was given.
float parameterValue (VelmorAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** A state in JUCE's binary XML wrapping with an arbitrary text and length field. */
juce::MemoryBlock wrapped (const juce::String& text, std::optional<juce::uint32> lengthField = {}, const char* magic = "VC2!")
{
    juce::MemoryBlock block;
    block.append (magic, 4);
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating zero, which the length field leaves out.
    const auto bytes = (juce::uint32) utf8.sizeInBytes() - 1;
    // The field is little-endian on every platform. A given lengthField replaces the true count,
    // so a block can claim more or less text than it holds.
    const auto length = juce::ByteOrder::swapIfBigEndian (lengthField.value_or (bytes));
    block.append (&length, 4);
    block.append (utf8.getAddress(), bytes);
    // One byte closes the block, so its size is the text plus 9: 4 of magic, 4 of length and this
    // one.
    block.append ("", 1);
    return block;
}

juce::String stateXmlWithCarrier (VelmorAudioProcessor& processor, const juce::String& carrierValue)
{
    // Works on a copy, so the processor keeps its values. The carrier is written as text, which
    // lets a state hold numbers outside the table or no number at all. A fresh processor's tree
    // has no schemaVersion, so neither have these states.
    auto state = processor.parameters.copyState();
    for (auto child : state)
        if (child.getProperty ("id").toString() == "carrierType")
            child.setProperty ("value", carrierValue, nullptr);
    return state.createXml()->toString (juce::XmlElement::TextFormat().singleLine());
}
} // namespace

TEST (PluginState, SavedBytesAreJuceBinaryXmlOfTheParameterTree)
{
    VelmorAudioProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const char*> (block.getData());

    // Guards the reads and the subtraction below against a block with no text.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // Only the text is counted: the total less 4 bytes of magic, 4 of length and the terminator.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getIntAttribute ("schemaVersion"), 3);
    EXPECT_EQ (xml->getNumChildElements(), 37);

    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID();
        auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_EQ (child->getTagName(), "PARAM");
    }

    EXPECT_FALSE (processor.parameters.state.hasProperty ("schemaVersion")) << "saving must not stamp the live tree";
}

TEST (PluginState, RoundTripRestoresEveryParameterAndUiScale)
{
    VelmorAudioProcessor source;
    // The UI scale is a property of the root, not a parameter, so it is set on the tree itself.
    source.parameters.state.setProperty ("uiScale", 1.25, nullptr);
    setParameter (source, "texture", 42.5f);
    setParameter (source, "carrierType", 95.0f);
    setParameter (source, "decay", 777.0f);
    setParameter (source, "devTiltDepth", 1.5f);
    setParameter (source, "freeze", 1.0f);
    setParameter (source, "devBandCount", 2.0f);
    const auto saved = saveState (source);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    // Attributes follow the order in which properties were added: uiScale was set on the live
    // tree, schemaVersion joins during saving.
    EXPECT_EQ (xml->getAttributeName (0), "uiScale") << "root properties keep their order, uiScale first";
    EXPECT_EQ (xml->getAttributeName (1), "schemaVersion");

    VelmorAudioProcessor restored;
    loadState (restored, saved);
    for (auto* param : source.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        EXPECT_FLOAT_EQ (parameterValue (restored, ranged->getParameterID().toRawUTF8()),
                         parameterValue (source, ranged->getParameterID().toRawUTF8()))
            << ranged->getParameterID();
    }
    EXPECT_DOUBLE_EQ ((double) restored.parameters.state.getProperty ("uiScale"), 1.25);
    // Loading leaves the version on the live tree, whereas saving alone does not.
    EXPECT_EQ ((int) restored.parameters.state.getProperty ("schemaVersion"), 3);
    // Comparing bytes also catches a changed order of children or attributes, which the value
    // checks above would miss.
    EXPECT_EQ (saveState (restored), saved) << "a restored state saves back byte-identical";
}

TEST (PluginState, CarrierOutsideTheTableLoadsAsTheFirstCarrier)
{
    struct Case
    {
        const char* stored;
        float loaded;
    };
    // The last valid carrier is 115. Numbers outside the table are not clamped to the nearest end:
    // 200 gives 0, not 115. Text is read as a number, so "42.0" gives 42 and words give 0.
    for (const auto& c : { Case { "116", 0 }, Case { "200", 0 }, Case { "-1", 0 }, Case { "115", 115 },
                           Case { "42.0", 42 }, Case { "not a number", 0 } })
    {
        VelmorAudioProcessor source;
        setParameter (source, "texture", 12.0f);
        const auto state = wrapped (stateXmlWithCarrier (source, c.stored));

        VelmorAudioProcessor target;
        // Starting from 7 shows that a result of 0 was written by the load and not simply left in
        // place.
        setParameter (target, "carrierType", 7.0f);
        loadState (target, state);
        EXPECT_FLOAT_EQ (parameterValue (target, "carrierType"), c.loaded) << c.stored;
        EXPECT_FLOAT_EQ (parameterValue (target, "texture"), 12.0f) << "other parameters load unchanged";
    }
}

TEST (PluginState, MalformedDataLeavesThePreviousStateInForce)
{
    VelmorAudioProcessor donor;
    setParameter (donor, "texture", 10.0f);
    const auto validText = stateXmlWithCarrier (donor, "3");
    auto shortBlock = wrapped (validText);
    // Keeps the magic and the length field but none of the text.
    shortBlock.setSize (8);
    // 0x8000000A turns negative when read as a signed 32-bit integer.
    auto topBitLength = wrapped (validText, 0x80000000u + 10u);

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };
    const Case cases[] {
        { "empty", {} },
        { "eight bytes", shortBlock },
        { "wrong magic", wrapped (validText, {}, "VC1!") },
        { "zero length", wrapped (validText, 0u) },
        { "length with its top bit set", topBitLength },
        { "text that is not XML", wrapped ("this is not xml at all") },
        { "truncated XML", wrapped (validText.substring (0, validText.length() / 2)) },
        { "another root", wrapped (validText.replace ("<Parameters", "<Settings").replace ("</Parameters>", "</Settings>")) },
        { "random bytes", juce::MemoryBlock ("\x12\x34\x56\x78\x9a\xbc\xde\xf0\x11\x22\x33", 11) },
    };

    for (const auto& c : cases)
    {
        VelmorAudioProcessor processor;
        // These values differ from the donor's 10 and 3, so even a partly applied state would
        // show.
        setParameter (processor, "texture", 66.0f);
        setParameter (processor, "carrierType", 9.0f);
        processor.parameters.state.setProperty ("uiScale", 1.5, nullptr);

        loadState (processor, c.data);
        EXPECT_FLOAT_EQ (parameterValue (processor, "texture"), 66.0f) << c.what;
        EXPECT_FLOAT_EQ (parameterValue (processor, "carrierType"), 9.0f) << c.what;
        EXPECT_DOUBLE_EQ ((double) processor.parameters.state.getProperty ("uiScale"), 1.5) << c.what;
    }

    VelmorAudioProcessor processor;
    // The size claims 100 bytes, so a check of the size alone would not stop the read. Returning
    // without a crash is the whole test.
    processor.setStateInformation (nullptr, 100);
    SUCCEED() << "a null pointer is ignored";
}

TEST (PluginState, LenientWhereJuceIsLenient)
{
    VelmorAudioProcessor donor;
    setParameter (donor, "texture", 21.0f);
    const auto text = stateXmlWithCarrier (donor, "5");

    VelmorAudioProcessor caseDiffers;
    // Both tags change together, otherwise the XML would no longer be well formed.
    loadState (caseDiffers, wrapped (text.replace ("<Parameters", "<PARAMETERS").replace ("</Parameters>", "</PARAMETERS>")));
    EXPECT_FLOAT_EQ (parameterValue (caseDiffers, "texture"), 21.0f) << "the root name is compared without case";

    VelmorAudioProcessor longLength;
    loadState (longLength, wrapped (text, (juce::uint32) text.getNumBytesAsUTF8() + 5000u));
    EXPECT_FLOAT_EQ (parameterValue (longLength, "texture"), 21.0f) << "a length beyond the data reads what is present";
    EXPECT_FLOAT_EQ (parameterValue (longLength, "carrierType"), 5.0f);

    VelmorAudioProcessor unknownParts;
    // The replacement acts on every match, so an unknown child stands before each real one.
    loadState (unknownParts, wrapped (text.replace ("<PARAM ", "<PARAM id=\"noSuchParameter\" value=\"3\"/><PARAM ", false)));
    EXPECT_FLOAT_EQ (parameterValue (unknownParts, "texture"), 21.0f) << "unknown children change nothing";
}
