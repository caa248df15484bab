// The editor window: the scale it opens at and its limits, the per-user
// settings file, and every control bound to its parameter.

#include "FloatBits.h"
#include "EditorTestSupport.h"
#include "editor/CanvasLayout.h"
#include "editor/EditorScale.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace EditorTesting;
namespace Scale = Velmor::EditorScale;
using EditorPointer = VelmorAudioProcessorEditor::EditorPointer;

namespace
{
juce::Point<int> sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }

// The 560 by 940 canvas at scales 0.4125, 0.55 and 0.825, rounded to whole pixels: 940 * 0.4125 =
// 387.75 gives 388, and 940 * 0.825 = 775.5 gives 776.
const juce::Point<int> lowerSize { 231, 388 }, standardSize { 308, 517 }, upperSize { 462, 776 };

// Restores a state as a host would, with the scale written as text. The property is set on a copy,
// so the live state changes only when setStateInformation reads the finished block back.
void loadStateWithUiScale (VelmorAudioProcessor& processor, const juce::String& uiScale)
{
    auto state = processor.parameters.copyState();
    state.setProperty ("uiScale", uiScale, nullptr);
    juce::MemoryBlock block;
    processor.copyXmlToBinary (*state.createXml(), block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The editor is not a member: a test opens it after preparing the settings file or the state,
// since the opening size is chosen during construction. The settings folder is declared first so
// that it is redirected before any editor exists and outlives those opened in a test.
class EditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<VelmorAudioProcessorEditor> open()
    {
        return std::make_unique<VelmorAudioProcessorEditor> (processor);
    }

    // Reads the processor's state tree directly, which shows the value and the type the editor
    // left there.
    juce::var storedUiScale() const { return processor.parameters.state.getProperty ("uiScale"); }

    TemporarySettings settings;
    VelmorAudioProcessor processor;
};
} // namespace

TEST (EditorScaleTest, LimitsAreSinglePrecisionProductsOfTheStandardScale)
{
    // Bits are compared because the last one matters. 0.55f times 0.75 or 1.5 falls exactly
    // halfway between mantissas ending in 33 and 34 and rounds to the even 34, while the literals
    // 0.4125f and 0.825f would end in 33.
    EXPECT_EQ (bitsOf (Scale::standard), 0x3F0CCCCDu);
    EXPECT_EQ (bitsOf (Scale::lowerLimit), 0x3ED33334u);
    EXPECT_EQ (bitsOf (Scale::upperLimit), 0x3F533334u);
}

TEST_F (EditorTest, NewInstanceWithoutSettingsOpensAtTheStandardScaleAndStoresIt)
{
    EXPECT_FALSE (settings.file().exists());
    auto editor = open();
    EXPECT_EQ (sizeOf (*editor), standardSize);
    // The stored double holds the widened float, which differs from the double literal 0.55, hence
    // the cast on the expected side.
    EXPECT_EQ ((double) storedUiScale(), (double) 0.55f);
    EXPECT_FLOAT_EQ (editor->getUiScale(), 0.55f);
    // The canvas keeps its full size in its own coordinates at any scale; the window shows it
    // smaller through a transform.
    EXPECT_EQ (editor->canvas.getBounds(), juce::Rectangle<int> (0, 0, 560, 940));
}

TEST_F (EditorTest, NewInstanceOpensAtTheUsersDefaultScaleLimited)
{
    // Text that is not a number, and empty text, count as 0 and so land on the lower limit,
    // whereas "nan" falls back to the standard scale and "inf" is limited to the upper one. Inside
    // the limits the value is used as it is: 0.6875 gives 385 by 646.25, rounded to 646.
    const struct
    {
        const char* stored;
        juce::Point<int> size;
    } cases[] = {
        { "2.0", upperSize },   { "0.1", lowerSize },      { "0.6875", { 385, 646 } }, { "0", lowerSize },
        { "1e300", upperSize }, { "junk", lowerSize },     { "nan", standardSize },    { "inf", upperSize },
        { "-3", lowerSize },    { "", lowerSize },
    };
    for (const auto& c : cases)
    {
        settings.writeDefaultScale (c.stored);
        // A new processor for each case, because an instance that has once opened an editor
        // carries its own scale, and that takes precedence over the user's default.
        VelmorAudioProcessor freshInstance;
        VelmorAudioProcessorEditor editor (freshInstance);
        EXPECT_EQ (sizeOf (editor), c.size) << "defaultUiScale \"" << c.stored << "\"";
    }
}

// An unreadable file counts as having no default at all, so the result is the standard size, not
// the lower limit that an unreadable value in a sound file gives.
TEST_F (EditorTest, SettingsFileThatIsNotXmlReadsAsEmpty)
{
    for (const char* junk : { "\x01\x02garbage", "<PROPERTIES><VALUE name=", "" })
    {
        settings.write (junk);
        VelmorAudioProcessor freshInstance;
        VelmorAudioProcessorEditor editor (freshInstance);
        EXPECT_EQ (sizeOf (editor), standardSize);
    }
}

TEST_F (EditorTest, RestoredUiScaleWinsOverTheUsersDefault)
{
    // Both values lie within the limits, so the size shows which one was used: 0.8 would open at
    // 448 by 752.
    settings.writeDefaultScale ("0.8");
    loadStateWithUiScale (processor, "0.6875");
    auto editor = open();
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (385, 646));
}

TEST_F (EditorTest, UiScaleOfAnyTypeInTheStateOpensAValidWindow)
{
    // As with the user's default, text that does not parse counts as 0 and is limited, while "nan"
    // gives the standard scale.
    const struct
    {
        const char* stored;
        juce::Point<int> size;
    } loaded[] = { { "abc", lowerSize },  { "nan", standardSize }, { "-inf", lowerSize },
                   { "1e308", upperSize }, { "0", lowerSize },      { "", lowerSize } };
    for (const auto& c : loaded)
    {
        loadStateWithUiScale (processor, c.stored);
        auto editor = open();
        EXPECT_EQ (sizeOf (*editor), c.size) << "uiScale \"" << c.stored << "\"";
    }

    juce::Array<juce::var> list { 1.0, 2.0 };
    // The var takes a counted reference to the object, which frees it when the last var holding it
    // goes.
    auto* object = new juce::DynamicObject();
    const juce::var oddValues[] = { juce::var (list), juce::var (object), juce::var (true), juce::var ((juce::int64) 7),
                                    juce::var (juce::MemoryBlock (4, true)), juce::var() };
    for (const auto& value : oddValues)
    {
        // Set straight on the live tree, because a trip through XML would turn the values into
        // text and the editor would never meet these types.
        processor.parameters.state.setProperty ("uiScale", value, nullptr);
        auto editor = open();
        EXPECT_GE (editor->getWidth(), lowerSize.x);
        EXPECT_LE (editor->getWidth(), upperSize.x);
        // One pixel of slack, since width and height are rounded to whole pixels separately.
        EXPECT_NEAR (editor->getHeight(), editor->getWidth() * 940.0 / 560.0, 1.0);
        // Opening replaces the odd value with a proper double, so the next save writes a usable
        // scale.
        EXPECT_TRUE (storedUiScale().isDouble());
    }
}

TEST_F (EditorTest, HostResizeScalesTheCanvasAndStoresTheRatio)
{
    auto editor = open();
    // 420 / 560 and 705 / 940 are both 0.75, which a float holds exactly, so transform and stored
    // value can be compared without a tolerance.
    editor->setSize (420, 705);
    EXPECT_EQ (editor->canvas.getTransform(), juce::AffineTransform::scale (0.75f));
    EXPECT_EQ ((double) storedUiScale(), 0.75);
    EXPECT_EQ (editor->canvas.getBounds(), juce::Rectangle<int> (0, 0, 560, 940));

    // The host's limits and aspect.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 231);
    EXPECT_EQ (constrainer->getMinimumHeight(), 388);
    EXPECT_EQ (constrainer->getMaximumWidth(), 462);
    EXPECT_EQ (constrainer->getMaximumHeight(), 776);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 560.0 / 940.0);
}

TEST_F (EditorTest, HostSizesOffTheAspectShowTheWholeCanvasCentredOnThePanelColour)
{
    auto editor = open();
    auto& e = *editor;
    // JUCE's getComponentAt finds nothing in a hidden component, and the knob check below depends
    // on it.
    e.setVisible (true);
    // The scale is the smaller of width / 560 and height / 940, kept within the limits. For 412 by
    // 551 these are 0.736 and 0.586, so the height decides; for 900 by 1116 both exceed the upper
    // limit, which then applies.
    const struct
    {
        juce::Point<int> window;
        float scale;
    } cases[] = { { { 412, 551 }, 551.0f / 940.0f }, // Ardour's view below its toolbar
                  { { 700, 766 }, 766.0f / 940.0f },
                  { { 900, 1116 }, Scale::upperLimit },
                  { { 200, 200 }, Scale::lowerLimit } }; // too small even at the lower limit
    for (const auto& c : cases)
    {
        e.setSize (c.window.x, c.window.y);
        const auto window = e.getLocalBounds().toFloat();
        const auto onScreen = e.getLocalArea (&e.canvas, e.canvas.getLocalBounds().toFloat());
        const auto label = juce::String (c.window.x) + " x " + juce::String (c.window.y);
        EXPECT_FLOAT_EQ (e.getUiScale(), c.scale) << label;
        EXPECT_EQ ((double) storedUiScale(), (double) c.scale) << label;
        EXPECT_NEAR (onScreen.getWidth(), 560.0f * c.scale, 0.01f) << label;
        EXPECT_NEAR (onScreen.getHeight(), 940.0f * c.scale, 0.01f) << label;
        // The left margin has to equal the right one: at 412 by 551 the canvas is about 328 wide,
        // leaving some 42 pixels on either side. One pixel is allowed for rounding the position.
        EXPECT_NEAR (onScreen.getX(), window.getRight() - onScreen.getRight(), 1.0f) << label << ": centred across";
        EXPECT_NEAR (onScreen.getY(), window.getBottom() - onScreen.getBottom(), 1.0f) << label << ": centred down";
        // At 200 by 200 the canvas still measures 231 by 388 and sticks out of the window, so
        // neither the view nor the knobs can be checked there.
        if (c.scale > Scale::lowerLimit)
        {
            EXPECT_TRUE (window.expanded (0.5f).contains (onScreen)) << label << ": the whole canvas is in view";
            // The lowest knobs are where the mouse finds them.
            for (juce::Component* knob : std::initializer_list<juce::Component*> { &e.widthKnob, &e.pitchKnob })
                EXPECT_EQ (e.getComponentAt (e.getLocalArea (knob, knob->getLocalBounds()).getCentre()), knob) << label;
        }
    }

    // The loop ended on the smallest window, so the size is set again. The two sampled points, 10
    // and 401 across, lie inside the margins of about 42 pixels.
    e.setSize (412, 551);
    const auto picture = snapshot (e);
    writePng (picture, "editor-in-a-wider-host-412x551");
    EXPECT_EQ (picture.getPixelAt (10, 275), Velmor::CanvasLayout::canvasFill) << "the margin";
    EXPECT_EQ (picture.getPixelAt (401, 275), Velmor::CanvasLayout::canvasFill) << "the margin";
}

// A scale passed in code is treated differently from a stored one: zero, negative, infinite and
// NaN values give the standard scale instead of a limit. Positive finite values are limited as
// usual, so 0.3 gives the lower size and 9 the upper.
TEST_F (EditorTest, SetUiScaleLimitsAndReplacesNonsense)
{
    auto editor = open();
    const struct
    {
        float scale;
        juce::Point<int> size;
    } cases[] = { { 0.0f, standardSize },
                  { std::numeric_limits<float>::quiet_NaN(), standardSize },
                  { -1.0f, standardSize },
                  { std::numeric_limits<float>::infinity(), standardSize },
                  { 0.3f, lowerSize },
                  { 0.6875f, { 385, 646 } },
                  { 9.0f, upperSize },
                  { Scale::lowerLimit, lowerSize },
                  { Scale::upperLimit, upperSize } };
    for (const auto& c : cases)
    {
        editor->setUiScale (c.scale);
        EXPECT_EQ (sizeOf (*editor), c.size) << "scale " << c.scale;
    }
}

TEST_F (EditorTest, DefaultScaleRoundTripsThroughTheSettingsFile)
{
    {
        auto editor = open();
        // 3.0 is beyond the upper limit, and reading the default back must already give the
        // limited value.
        editor->setDefaultUiScale (3.0f);
        EXPECT_TRUE (settings.file().existsAsFile());
        EXPECT_FLOAT_EQ (editor->getDefaultUiScale(), Scale::upperLimit);
    }

    const auto xml = juce::parseXML (settings.file());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");

    // A processor that has no scale of its own yet, so its editor must take the default from the
    // file the first editor left behind.
    VelmorAudioProcessor freshInstance;
    {
        VelmorAudioProcessorEditor editor (freshInstance);
        EXPECT_EQ (sizeOf (editor), upperSize);
        editor.clearDefaultUiScale();
    }
    // With the default cleared, a further new instance is back at the standard size; freshInstance
    // could not show this, as it already holds its own scale.
    VelmorAudioProcessor anotherInstance;
    VelmorAudioProcessorEditor editor (anotherInstance);
    EXPECT_EQ (sizeOf (editor), standardSize);
}

TEST_F (EditorTest, SettingsWritesKeepWhatOtherInstancesStored)
{
    // Opens the file anew on each call, so it sees what is on disk and not what an editor holds in
    // memory. The fallback text tells an absent key from an empty value.
    auto readStored = [this] (const char* key)
    { return juce::PropertiesFile (settings.file(), {}).getValue (key, "<missing>"); };
    auto editor = open(); // has read the still empty file

    // Another instance stores favourites; this one stores its default size.
    VelmorAudioProcessor otherProcessor;
    VelmorAudioProcessorEditor other (otherProcessor);
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer (&other), 14, true);
    // This editor read the file before the favourite was stored. Writing back its own old copy
    // would lose the 14, so a write has to start from the file's current contents.
    editor->setDefaultUiScale (0.6875f);
    EXPECT_EQ (readStored ("favoriteCarriers"), "14");
    EXPECT_EQ (readStored ("defaultUiScale"), juce::String ((double) 0.6875f));

    // The other clears the default; this one's star click neither brings it
    // back nor drops the other's favourite.
    other.clearDefaultUiScale();
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer (editor.get()), 40, true);
    EXPECT_EQ (readStored ("favoriteCarriers"), "14,40");
    EXPECT_EQ (readStored ("defaultUiScale"), "<missing>");

    // The file changed on disk by any other program while the editor is open.
    settings.write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                    "  <VALUE name=\"favoriteCarriers\" val=\"1,2,14\"/>\n</PROPERTIES>\n");
    // The same rule for a change no editor made: both storing and clearing the default must leave
    // the new list of favourites as it stands.
    editor->setDefaultUiScale (0.55f);
    EXPECT_EQ (readStored ("favoriteCarriers"), "1,2,14");
    editor->clearDefaultUiScale();
    EXPECT_EQ (readStored ("favoriteCarriers"), "1,2,14");
    EXPECT_EQ (readStored ("defaultUiScale"), "<missing>");

    // A damaged file is no one's settings: it is written afresh, not kept for ever.
    settings.write ("not a settings file");
    editor->setDefaultUiScale (0.6875f);
    EXPECT_EQ (readStored ("defaultUiScale"), juce::String ((double) 0.6875f));
}

// The child takes the write lock, reports it through a pipe and holds it for 300 ms before
// overwriting the file. The editor's write must wait for the lock and then merge with what it
// finds, so both values survive. Without the wait the child's copy would land last and wipe out
// the default scale.
TEST_F (EditorTest, SettingsWriteWaitsForAnotherProcessWritingTheFile)
{
    auto editor = open();
    // Made before the fork, so that the child has a ready path and needs nothing more from the
    // fixture.
    const auto path = settings.file().getFullPathName().toStdString();
    int lockTaken[2];
    ASSERT_EQ (pipe (lockTaken), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Another process that read the file before this editor's write and
        // writes its own copy back a moment later.
        juce::InterProcessLock lock (Velmor::EditorSettings::writeLockName);
        lock.enter();
        // One byte tells the parent that the lock is held; without it the parent might write first
        // and the test would prove nothing.
        const char taken = 1;
        [[maybe_unused]] const auto written = write (lockTaken[1], &taken, 1);
        usleep (300 * 1000);
        if (auto* file = std::fopen (path.c_str(), "w"))
        {
            std::fputs ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"favoriteCarriers\" val=\"1,2,14\"/>\n</PROPERTIES>\n",
                        file);
            std::fclose (file);
        }
        // Released only after the file is closed, so whoever gets the lock next reads the complete
        // contents.
        lock.exit();
        // Leaves without running destructors or the rest of the test program; a normal return
        // would have the child delete the settings folder the parent is still using.
        _exit (0);
    }
    // Without the write end here, a child that dies before writing ends the read.
    close (lockTaken[1]);
    char taken = 0;
    ASSERT_EQ (read (lockTaken[0], &taken, 1), 1);
    editor->setDefaultUiScale (0.6875f);
    int status = 0;
    // Reaps the child and makes sure its write is over before the file is judged.
    waitpid (child, &status, 0);
    close (lockTaken[0]);

    juce::PropertiesFile stored (settings.file(), {});
    EXPECT_EQ (stored.getValue ("favoriteCarriers"), "1,2,14");
    EXPECT_DOUBLE_EQ (stored.getDoubleValue ("defaultUiScale"), (double) 0.6875f);
}

TEST_F (EditorTest, ClearingAbsentDefaultLeavesTheFileAlone)
{
    {
        // The inner block closes the editor before the check, so a write made on closing would be
        // noticed as well.
        auto editor = open();
        editor->clearDefaultUiScale();
    }
    EXPECT_FALSE (settings.file().exists());

    settings.write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES/>\n");
    // The whole text is compared, so even a rewrite that merely changes the layout of the file
    // fails.
    const auto before = settings.file().loadFileAsString();
    {
        auto editor = open();
        editor->clearDefaultUiScale();
    }
    EXPECT_EQ (settings.file().loadFileAsString(), before);
}

TEST_F (EditorTest, ReopenedEditorKeepsItsInstanceSize)
{
    auto editor = open();
    editor->setUiScale (0.6875f);
    // The old editor is gone before the new one opens, so the size can only come from what the
    // processor kept.
    editor.reset();
    editor = open();
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (385, 646));

    // The size travels with the saved state.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    VelmorAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    VelmorAudioProcessorEditor restoredEditor (restored);
    EXPECT_EQ (sizeOf (restoredEditor), juce::Point<int> (385, 646));
}

TEST_F (EditorTest, ControlsSitAtTheirPlacesOnTheCanvas)
{
    auto editor = open();
    auto& e = *editor;
    // Bounds are in canvas coordinates, which do not depend on the window's scale. The carrier row
    // is filled without gaps: the chevrons and the hotspot take 38 + 164 + 38 = 240 pixels from
    // 162 on. The carrier box has no area, yet it holds the selection the chevrons change.
    const struct
    {
        juce::Component* control;
        juce::Rectangle<int> bounds;
    } places[] = { { &e.textureKnob, { 111, 170, 336, 336 } },  { &e.releaseKnob, { 116, 596, 96, 96 } },
                   { &e.brightnessKnob, { 352, 596, 96, 96 } }, { &e.widthKnob, { 116, 753, 96, 96 } },
                   { &e.pitchKnob, { 351, 753, 96, 96 } },      { &e.bypassButton, { 26, 88, 121, 50 } },
                   { &e.wetOnlyButton, { 416, 88, 121, 50 } },  { &e.prevButton, { 162, 87, 38, 52 } },
                   { &e.nextButton, { 364, 87, 38, 52 } },      { &e.pocketHotspot, { 200, 87, 164, 52 } },
                   { &e.carrierBox, { 0, 0, 0, 0 } },           { &e.inputFader, { 22, 222, 26, 280 } },
                   { &e.outputFader, { 512, 222, 26, 280 } } };
    for (const auto& place : places)
    {
        EXPECT_EQ (place.control->getParentComponent(), &e.canvas) << place.control->getName();
        EXPECT_EQ (place.control->getBounds(), place.bounds) << place.control->getComponentID();
    }
    EXPECT_EQ (e.carrierRowArea, juce::Rectangle<int> (162, 87, 240, 52));
    EXPECT_EQ (e.inputMeterArea, juce::Rectangle<int> (31, 222, 9, 280));
    EXPECT_EQ (e.outputMeterArea, juce::Rectangle<int> (523, 222, 9, 280));

    // On screen they scale with the window: the TEXTURE knob at the standard scale.
    const auto onScreen = e.getLocalArea (&e.textureKnob, e.textureKnob.getLocalBounds());
    // The scaled area is widened to whole pixels: down the canvas, 170 to 506 becomes 93.5 to
    // 278.3 and so 93 to 279, a height of 186, while the width comes to 185.
    EXPECT_EQ (onScreen, juce::Rectangle<int> (61, 93, 185, 186));

    EXPECT_TRUE ((bool) e.textureKnob.getProperties()["ondrelHero"]);
    // The property keeps a fraction that whole-number bounds cannot: 163.6, where the bounds put
    // the centre at 164. The cast matches a float widened to double.
    EXPECT_DOUBLE_EQ ((double) e.releaseKnob.getProperties()["ondrelCx"], (double) 163.6f);
    EXPECT_DOUBLE_EQ ((double) e.pitchKnob.getProperties()["ondrelCy"], (double) 801.2f);
    EXPECT_EQ (e.inputFader.getComponentID(), "inFader");
    EXPECT_EQ (e.outputFader.getComponentID(), "outFader");
    EXPECT_EQ (e.prevButton.getComponentID(), "prevChev");
    EXPECT_EQ (e.nextButton.getComponentID(), "nextChev");
    // The captions exist but are not shown; their text is still kept up to date, as the brightness
    // caption shows.
    for (auto* label : { &e.textureLabel, &e.widthLabel, &e.brightnessLabel, &e.releaseLabel, &e.pitchLabel })
        EXPECT_FALSE (label->isVisible());
    EXPECT_EQ (e.textureKnob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (e.inputFader.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (&e.textureKnob.getLookAndFeel(), &e.panelLookAndFeel);
}

TEST_F (EditorTest, EverySliderFollowsItsParameterBothWays)
{
    auto editor = open();
    // The two values of a row differ, so the second check cannot pass on what the first direction
    // left behind. A null text skips the text check, as for the two faders.
    const struct
    {
        juce::Slider* slider;
        const char* id;
        double fromHost, fromEditor;
        const char* text;
    } bindings[] = {
        { &editor->textureKnob, "texture", 40.0, 60.0, "60.00%" },
        { &editor->widthKnob, "width", 30.0, 120.0, "120.0%" },
        { &editor->brightnessKnob, "brightness", 20.0, 70.0, "70.00%" },
        { &editor->releaseKnob, "release", 300.0, 900.0, "900 ms" },
        { &editor->pitchKnob, "pitch", -5.0, 7.0, "+7 st" },
        { &editor->inputFader, "inputGain", -6.0, 3.0, nullptr },
        { &editor->outputFader, "outputGain", 4.0, -9.0, nullptr },
    };
    for (const auto& b : bindings)
    {
        setParameter (processor, b.id, (float) b.fromHost);
        EXPECT_NEAR (b.slider->getValue(), b.fromHost, 0.01) << b.id;
        // Synchronous notification brings the change to the parameter before the call returns, so
        // no messages need pumping here.
        b.slider->setValue (b.fromEditor, juce::sendNotificationSync);
        EXPECT_NEAR (parameterValue (processor, b.id), b.fromEditor, 0.01) << b.id;
        if (b.text != nullptr)
        {
            EXPECT_EQ (b.slider->getTextFromValue (b.slider->getValue()), juce::String (b.text)) << b.id;
        }
    }

    // Double-click returns to the parameter's own default.
    EXPECT_TRUE (editor->releaseKnob.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (editor->releaseKnob.getDoubleClickReturnValue(), 150.0);
}

TEST_F (EditorTest, TogglesAndCarrierFollowTheirParametersBothWays)
{
    auto editor = open();
    for (auto [button, id] : { std::pair { &editor->bypassButton, "bypass" }, std::pair { &editor->wetOnlyButton, "wetOnly" } })
    {
        setParameter (processor, id, 1.0f);
        EXPECT_TRUE (button->getToggleState()) << id;
        button->setToggleState (false, juce::sendNotificationSync);
        EXPECT_EQ (parameterValue (processor, id), 0.0f) << id;
    }

    EXPECT_EQ (editor->carrierBox.getNumItems(), Velmor::numCarriers);
    EXPECT_EQ (editor->carrierBox.getItemText (0), juce::String (Velmor::carrierNames[0]));
    EXPECT_EQ (editor->carrierBox.getItemText (115), juce::String (Velmor::carrierNames[115]));

    setParameter (processor, "carrierType", 80.0f);
    // Item IDs are the carrier's index plus one, because JUCE reserves ID 0 for no selection:
    // carrier 80 is ID 81, and ID 12 sets carrier 11.
    EXPECT_EQ (editor->carrierBox.getSelectedId(), 81);
    editor->carrierBox.setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (parameterValue (processor, "carrierType"), 11.0f);
}

TEST_F (EditorTest, ChevronsStepThroughTheCarriersWithoutWrapping)
{
    auto editor = open();
    // The first two rows are the ends of the list, where a further step must stay put: 1 has no
    // predecessor and 116 no successor.
    const struct
    {
        int startId;
        bool next;
        int expectedId;
    } steps[] = { { 1, false, 1 }, { 116, true, 116 }, { 5, true, 6 }, { 5, false, 4 }, { 2, false, 1 }, { 115, true, 116 } };
    for (const auto& step : steps)
    {
        setParameter (processor, "carrierType", (float) (step.startId - 1));
        (step.next ? editor->nextButton : editor->prevButton).triggerClick();
        // triggerClick only posts a message; the click happens when the queue is pumped, so the
        // checks have to come after this.
        pumpMessages();
        EXPECT_EQ (editor->carrierBox.getSelectedId(), step.expectedId) << step.startId << (step.next ? " next" : " prev");
        EXPECT_EQ (parameterValue (processor, "carrierType"), (float) (step.expectedId - 1));
    }
}

TEST_F (EditorTest, BrightnessCaptionFollowsTheCarrier)
{
    auto editor = open();
    EXPECT_EQ (editor->brightnessLabel.getText(), "BRIGHTNESS");
    namespace BuiltInCarrier = Velmor::BuiltInCarrier;
    // Five carriers give the knob a caption of its own; the others listed, white and 40, show the
    // general one.
    const struct
    {
        int carrier;
        const char* caption;
    } cases[] = { { BuiltInCarrier::geiger, "COUNT" },     { BuiltInCarrier::velvet, "DENSITY" },
                  { BuiltInCarrier::crush, "CRUSH" },      { BuiltInCarrier::resonant, "CUTOFF" },
                  { BuiltInCarrier::sizzle, "SHAPE" },     { BuiltInCarrier::white, "BRIGHTNESS" },
                  { 40, "BRIGHTNESS" } };
    for (const auto& c : cases)
    {
        setParameter (processor, "carrierType", (float) c.carrier);
        // The caption is refreshed on the editor's timer tick, which is called by hand so that the
        // test need not wait for a real one.
        editor->timerCallback();
        EXPECT_EQ (editor->brightnessLabel.getText(), c.caption) << c.carrier;
    }
    EXPECT_EQ (juce::String (Velmor::CanvasLayout::brightnessCaptionFor (0)), "BRIGHTNESS");
}

TEST (MeterLawTest, ProportionsOfFullScale)
{
    using Velmor::CanvasLayout::meterProportion;
    EXPECT_FLOAT_EQ (meterProportion (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (meterProportion (2.0f), 1.0f);
    // The values fit a scale linear in decibels over 60 dB: 0.5 is -6.02 dB, and 1 - 6.02 / 60 =
    // 0.8997. By the same law 0.001, at -60 dB, is 0. Levels above full scale stop at 1; zero and
    // negative ones, which have no logarithm, give 0.
    EXPECT_NEAR (meterProportion (0.5f), 0.8997f, 1e-4f);
    EXPECT_FLOAT_EQ (meterProportion (0.001f), 0.0f);
    EXPECT_FLOAT_EQ (meterProportion (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (meterProportion (-1.0f), 0.0f);
}

TEST_F (EditorTest, PeakHoldEmptiesAbout57TicksAfterSilence)
{
    auto editor = open();
    // The peak is written directly in place of running audio. One tick passes it to the hold, and
    // the level is then set to 0 so that the following ticks show nothing but the fall.
    processor.inputPeakLeft = 1.0f;
    editor->timerCallback();
    processor.inputPeakLeft = 0.0f;
    int ticks = 0;
    // The bound of 1000 makes a hold that never empties fail the count instead of hanging the
    // test.
    while (editor->inputPeakHold[0] >= 0.0001f && ticks < 1000)
    {
        editor->timerCallback();
        ++ticks;
    }
    // A constant factor of 0.85 per tick gives this count: 56 ticks leave about 0.00011, and the
    // 57th leaves 0.000095, just under the threshold.
    EXPECT_EQ (ticks, 57);
    EXPECT_FLOAT_EQ (editor->panelLookAndFeel.heroGlow, editor->lastGlow);
}
