// The carrier browser and the title menu on a real editor: what their
// callbacks do, and that a menu which outlives its editor does nothing.
// The cases that need a menu on screen run when there is an X display
// (ctest runs them under Xvfb); they also write the pictures of the panel with
// its menus open into the build folder.

#include "EditorTestSupport.h"
#include "XDisplaySupport.h"
#include "editor/CarrierRow.h"
#include "editor/EditorScale.h"
#include "editor/TitleMenu.h"

using namespace EditorTesting;

namespace
{
const XDisplaySupport::WindowManagerAtoms windowManagerAtoms;

using EditorPointer = VelmorAudioProcessorEditor::EditorPointer;

juce::Point<int> sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }

// The position is in the target's own coordinates and also serves as the mouse-down position. A
// drag is therefore expressed by the last argument alone, not by a distance between two points.
juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<int> position, bool dragged = false)
{
    const auto p = position.toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, p, now, 1, dragged };
}

class EditorMenus : public ::testing::Test
{
protected:
    void SetUp() override { editor = std::make_unique<VelmorAudioProcessorEditor> (processor); }
    void TearDown() override { editor.reset(); }

    juce::String storedFavourites()
    {
        // Opens the file afresh on each call, so it sees what is on disk rather than values an
        // editor holds in memory. The fallback text tells an absent key from an empty list, which
        // is what remains after the last star is removed.
        juce::PropertiesFile file (settings.file(), {});
        return file.getValue ("favoriteCarriers", "<missing>");
    }

    // Declared before the processor and the editor, so it is constructed first and destroyed last;
    // both live entirely within its lifetime.
    TemporarySettings settings;
    VelmorAudioProcessor processor;
    std::unique_ptr<VelmorAudioProcessorEditor> editor;
};

TEST_F (EditorMenus, ChosenCarrierReachesTheParameterThroughTheComboBox)
{
    // Set by hand, since no menu is shown here; the callback is expected to clear it.
    editor->carrierMenuOpen = true;
    const auto before = juce::Time::getMillisecondCounter();
    VelmorAudioProcessorEditor::handleCarrierMenuResult (EditorPointer (editor.get()), 41);
    EXPECT_FALSE (editor->carrierMenuOpen);
    EXPECT_GE (editor->carrierMenuClosedAt, before);
    pumpMessages();
    EXPECT_EQ (editor->carrierBox.getSelectedId(), 41);
    // Menu results and combo box ids count from 1 and the parameter from 0, so result 41 selects
    // id 41 and carrier 40. Result 0 is what JUCE reports for a dismissed menu.
    EXPECT_EQ ((int) parameterValue (processor, "carrierType"), 40);

    // Dismissed: the browser closes and the carrier stays.
    editor->carrierMenuOpen = true;
    VelmorAudioProcessorEditor::handleCarrierMenuResult (EditorPointer (editor.get()), 0);
    pumpMessages();
    EXPECT_FALSE (editor->carrierMenuOpen);
    EXPECT_EQ ((int) parameterValue (processor, "carrierType"), 40);
}

TEST_F (EditorMenus, StarClicksAreStoredAtOnceAndSeenByTheNextOpening)
{
    // The list has a duplicate and two values that match no carrier, 200 and -1. Reading it must
    // leave just 3 and 95. It is written before the new editor is made, so that editor starts from
    // this file.
    settings.write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                    "  <VALUE name=\"favoriteCarriers\" val=\"95,3,3,200,-1\"/>\n</PROPERTIES>\n");
    editor = std::make_unique<VelmorAudioProcessorEditor> (processor);
    editor->buildCarrierBrowser();
    EXPECT_EQ (editor->favoriteSet, (std::set<int> { 3, 95 }));

    // Favourites are carrier numbers counted from 0, like the parameter. The last argument gives
    // the new state of the star: true adds the carrier and false removes it.
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer (editor.get()), 17, true);
    EXPECT_EQ (storedFavourites(), "3,17,95");
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer (editor.get()), 95, false);
    EXPECT_EQ (storedFavourites(), "3,17");

    // Another editor stars carrier 7: this one's next opening shows it, and its
    // own next star click keeps it.
    VelmorAudioProcessor otherProcessor;
    VelmorAudioProcessorEditor other (otherProcessor);
    other.buildCarrierBrowser();
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer (&other), 7, true);
    EXPECT_EQ (storedFavourites(), "3,7,17");
    editor->buildCarrierBrowser();
    EXPECT_EQ (editor->favoriteSet, (std::set<int> { 3, 7, 17 }));
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer (editor.get()), 40, true);
    EXPECT_EQ (storedFavourites(), "3,7,17,40");

    // A star clicked in a browser that opened before the other editor's click
    // keeps that click too.
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer (&other), 8, true);
    // This editor last knew 3, 7, 17 and 40, and has not reopened its browser since the other one
    // added 8. Writing back its own set would lose the 8, so a click has to apply its one change
    // to the stored list: 3 goes, and 7, 8, 17 and 40 remain.
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (EditorPointer (editor.get()), 3, false);
    EXPECT_EQ (storedFavourites(), "7,8,17,40");
    EXPECT_EQ (editor->favoriteSet, (std::set<int> { 7, 8, 17, 40 }));
}

TEST_F (EditorMenus, CallbacksOfAClosedEditorDoNothing)
{
    // Taken while the editor still exists. The callbacks are static and receive this pointer, so
    // they can find out for themselves that the editor has gone.
    const EditorPointer gone (editor.get());
    const auto favouritesBefore = storedFavourites();
    editor.reset();
    VelmorAudioProcessorEditor::handleCarrierMenuResult (gone, 12);
    VelmorAudioProcessorEditor::toggleFavoriteCarrier (gone, 17, true);
    // These results would otherwise store the default size, clear it, resize to two of the presets
    // and copy the diagnostics.
    for (int result : { 2, 3, 5, 8, 9 })
        VelmorAudioProcessorEditor::handleTitleMenuResult (gone, result);
    pumpMessages();
    // Still the starting carrier; result 12 on a live editor would have set 11.
    EXPECT_EQ ((int) parameterValue (processor, "carrierType"), 0);
    EXPECT_EQ (storedFavourites(), favouritesBefore);
}

TEST_F (EditorMenus, SizePresetsAndTheDefaultSize)
{
    const EditorPointer pointer (editor.get());
    // The widths are 75, 100, 125 and 150 percent of 308. Heights follow from 517 and are rounded:
    // 517 * 1.25 = 646.25 gives 646, and 517 * 1.5 = 775.5 gives 776.
    const std::pair<int, juce::Point<int>> presets[] { { 5, { 231, 388 } }, { 6, { 308, 517 } },
                                                       { 7, { 385, 646 } }, { 8, { 462, 776 } } };
    for (const auto& [id, size] : presets)
    {
        VelmorAudioProcessorEditor::handleTitleMenuResult (pointer, id);
        EXPECT_EQ (sizeOf (*editor), size) << id;
    }

    // Preset 7 comes first so that the stored default differs from the 308 by 517 that result 3
    // goes back to; otherwise the reset below could pass without doing its work.
    VelmorAudioProcessorEditor::handleTitleMenuResult (pointer, 7);
    VelmorAudioProcessorEditor::handleTitleMenuResult (pointer, 2);
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (385, 646)) << "storing the default does not resize";
    {
        juce::PropertiesFile file (settings.file(), {});
        EXPECT_DOUBLE_EQ (file.getDoubleValue ("defaultUiScale"), (double) 0.6875f);
    }

    VelmorAudioProcessorEditor::handleTitleMenuResult (pointer, 3);
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (308, 517));
    // A new PropertiesFile, because the one above had loaded its values before the key was
    // removed.
    juce::PropertiesFile file (settings.file(), {});
    EXPECT_FALSE (file.containsKey ("defaultUiScale"));

    // Result 0 is a dismissed menu; the other numbers must leave the size alone too.
    for (int ignored : { 0, 1, 4, 10, 101, 102 })
        VelmorAudioProcessorEditor::handleTitleMenuResult (pointer, ignored);
    EXPECT_EQ (sizeOf (*editor), juce::Point<int> (308, 517));
}

TEST_F (EditorMenus, DiagnosticsDescribeThisInstance)
{
    processor.setPlayConfigDetails (2, 2, 44100.0, 256);
    // At the upper limit the text must read 150%, so the percentage is relative to the default
    // size and not the raw scale value.
    editor->setUiScale (Velmor::EditorScale::upperLimit);
    EXPECT_EQ (editor->diagnosticsText(),
               Velmor::TitleMenu::diagnosticsText (processor.wrapperType, 44100.0, 256, editor->getUiScale()));
    EXPECT_TRUE (editor->diagnosticsText().contains ("Sample rate: 44100 Hz  Buffer: 256 smp\nUI scale: 150%\n"));
}

TEST_F (EditorMenus, TitleShowsAPointingHand)
{
    auto& canvas = editor->canvas;
    // Both points share x = 280 and differ in height: y = 30 lies in the title and y = 70 below
    // it. The second move checks that the hand is taken away again.
    canvas.mouseMove (mouseEventAt (canvas, { 280, 30 }));
    EXPECT_EQ (canvas.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    canvas.mouseMove (mouseEventAt (canvas, { 280, 70 }));
    EXPECT_EQ (canvas.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

// --- With a display: real menus on screen. ---

void pumpFor (int milliseconds)
{
    // Menus open and close through timers and window events that arrive over time, so one pass
    // over the message queue is not enough. A duration of 0 returns without handling a single
    // message.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
    {
        pumpMessages();
        juce::Thread::sleep (5);
    }
}

std::vector<juce::Component*> openMenuWindows (const juce::Component& editor)
{
    std::vector<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    // Each open menu or submenu is a desktop window of its own, so every showing window other than
    // the editor counts as a menu. The pointers are valid only while those menus exist: call this
    // again after anything that may close one.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &editor && c->isShowing())
            menus.push_back (c);
    return menus;
}

juce::Rectangle<int> screenArea (juce::Component& c) { return c.localAreaToGlobal (c.getLocalBounds()); }

/** The editor and every open menu as they stand on the screen, on black. */
juce::Image pictureWithMenus (juce::Component& editor)
{
    // The picture covers the union of all the windows, since a menu may reach beyond the editor.
    // Everything is then drawn relative to its corner: with the editor at x = 40 and a menu at x =
    // 30, the editor lands at 10 and the menu at 0.
    auto area = screenArea (editor);
    const auto menus = openMenuWindows (editor);
    for (auto* menu : menus)
        area = area.getUnion (screenArea (*menu));

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (picture);
    g.fillAll (juce::Colours::black);
    g.drawImageAt (snapshot (editor), editor.getScreenX() - area.getX(), editor.getScreenY() - area.getY());
    for (auto* menu : menus)
    {
        const auto onScreen = screenArea (*menu);
        // A menu may be shown scaled, so its own width can differ from its width on screen: 200
        // units covering 300 pixels give 1.5. The jmax avoids dividing by zero for a menu without
        // width.
        const auto scale = (float) onScreen.getWidth() / (float) juce::jmax (1, menu->getWidth());
        g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds(), true, scale),
                       onScreen.getX() - area.getX(), onScreen.getY() - area.getY());
    }
    return picture;
}

class EditorMenusOnScreen : public EditorMenus
{
protected:
    void SetUp() override
    {
        // GoogleTest calls TearDown even after a skip here, so TearDown has to cope with an editor
        // that was not created; resetting an empty pointer does nothing.
        if (! XDisplaySupport::haveDisplay())
            GTEST_SKIP() << "needs an X display (ctest runs this under Xvfb)";
        EditorMenus::SetUp();
        show();
    }

    void show()
    {
        // Gives the editor its native window. Without this step getPeer below would return null.
        editor->addToDesktop (0);
        editor->setTopLeftPosition (40, 40);
        editor->setVisible (true);
        // Without a window manager nothing gets focus by itself, and menus close
        // when the application is not in front.
        editor->getPeer()->grabFocus();
        pumpFor (100);
    }

    void TearDown() override
    {
        // Dismissal is completed through messages, so they are pumped before the base class
        // destroys the editor; the menus' callbacks then run while it still exists.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpFor (50);
        EditorMenus::TearDown();
    }
};

TEST_F (EditorMenusOnScreen, HoverReopensTheBrowserOnlyAfterAPause)
{
    auto& hotspot = editor->pocketHotspot;
    // The closing time is set back by hand instead of waiting. 300 ms after closing, hovering must
    // not reopen the browser, and 500 ms after it must, so the limit lies between the two.
    editor->carrierMenuClosedAt = juce::Time::getMillisecondCounter() - 300;
    hotspot.mouseEnter (mouseEventAt (hotspot, { 10, 10 }));
    EXPECT_FALSE (editor->carrierMenuOpen);
    EXPECT_TRUE (openMenuWindows (*editor).empty());

    editor->carrierMenuClosedAt = juce::Time::getMillisecondCounter() - 500;
    hotspot.mouseEnter (mouseEventAt (hotspot, { 10, 10 }));
    EXPECT_TRUE (editor->carrierMenuOpen);
    pumpFor (50);
    EXPECT_EQ (openMenuWindows (*editor).size(), 1u);

    // While it shows, clicks on the hotspot open nothing more.
    hotspot.mouseUp (mouseEventAt (hotspot, { 10, 10 }));
    pumpFor (50);
    EXPECT_EQ (openMenuWindows (*editor).size(), 1u);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
    EXPECT_FALSE (editor->carrierMenuOpen) << "the completion callback ran";

    // A drag that ends on the hotspot does not open it.
    hotspot.mouseUp (mouseEventAt (hotspot, { 10, 10 }, true));
    EXPECT_FALSE (editor->carrierMenuOpen);
}

TEST_F (EditorMenusOnScreen, PressOnTheNameKeepsTheBrowserThatHoverOpened)
{
    // Moves the real X pointer, so presses pass through JUCE's own handling of clicks outside a
    // menu. Calling mouseUp on the hotspot directly would bypass that.
    XDisplaySupport::FakePointer pointer;
    if (! pointer.isAvailable())
        GTEST_SKIP() << "needs the XTest extension";
    auto& canvas = editor->canvas;
    const auto name = canvas.localPointToGlobal (editor->pocketHotspot.getBounds().getCentre());
    const auto emptyPanel = canvas.localPointToGlobal (juce::Point<int> (70, 700)); // beside the menu
    // With heldMs = 0 press and release follow each other with no messages handled in between;
    // with 80 the menu has time to react to the press alone. The wait after the release leaves
    // time for a wrong closing or reopening to show.
    auto click = [&] (int heldMs)
    {
        pointer.setLeftButton (true);
        pumpFor (heldMs);
        pointer.setLeftButton (false);
        pumpFor (300);
    };

    // Starts away from the name, so that the next move really enters the hotspot and triggers the
    // hover.
    pointer.moveTo (emptyPanel.x, emptyPanel.y);
    pumpFor (100);
    pointer.moveTo (name.x, name.y);
    pumpFor (200);
    ASSERT_TRUE (editor->carrierMenuOpen) << "hovering opens the browser";
    ASSERT_EQ (openMenuWindows (*editor).size(), 1u);

    for (int heldMs : { 0, 80 }) // a quick click, and a slow one
    {
        click (heldMs);
        EXPECT_TRUE (editor->carrierMenuOpen) << heldMs;
        EXPECT_EQ (openMenuWindows (*editor).size(), 1u) << "the click on the name left the browser open";
    }

    // A click anywhere else still closes it.
    pointer.moveTo (emptyPanel.x, emptyPanel.y);
    pumpFor (100);
    click (0);
    EXPECT_FALSE (editor->carrierMenuOpen);
    EXPECT_TRUE (openMenuWindows (*editor).empty());
}

CarrierRow* firstRowOf (juce::Component& menuWindow)
{
    // Rows are custom components inside the menu's items, hence two levels below the window.
    // Headers and separators hold no CarrierRow and are passed over. With favourites stored, the
    // first one found is the first favourite; null means the menu has no rows.
    for (auto* item : menuWindow.getChildren())
        for (auto* child : item->getChildren())
            if (auto* row = dynamic_cast<CarrierRow*> (child))
                return row;
    return nullptr;
}

TEST_F (EditorMenusOnScreen, StarKeepsTheMenuOpenAndTheNameChoosesTheCarrier)
{
    juce::PropertiesFile favourites (settings.file(), {});
    favourites.setValue ("favoriteCarriers", "17");
    // Written out at once, because the browser opened below reads the list from the file.
    favourites.saveIfNeeded();

    editor->showCarrierBrowser();
    pumpFor (50);
    auto menus = openMenuWindows (*editor);
    ASSERT_EQ (menus.size(), 1u);
    auto* row = firstRowOf (*menus[0]);
    ASSERT_NE (row, nullptr);
    ASSERT_EQ (row->name, editor->carrierBox.getItemText (17));

    // A release 5 pixels from the right edge hits the star; one at x = 40, further down, hits the
    // name. The row stays usable between these clicks because the star leaves its menu open.
    row->mouseUp (mouseEventAt (*row, { row->getWidth() - 5, row->getHeight() / 2 }));
    pumpFor (50);
    EXPECT_EQ (openMenuWindows (*editor).size(), 1u) << "the star leaves the menu open";
    // The only favourite was removed, so the key is present with an empty value.
    EXPECT_EQ (storedFavourites(), "");
    row->mouseUp (mouseEventAt (*row, { row->getWidth() - 5, row->getHeight() / 2 }));
    EXPECT_EQ (storedFavourites(), "17");

    row->mouseUp (mouseEventAt (*row, { 40, row->getHeight() / 2 }));
    pumpFor (50);
    EXPECT_TRUE (openMenuWindows (*editor).empty());
    EXPECT_FALSE (editor->carrierMenuOpen);
    // Carrier 17 has combo box id 18, as ids start at 1.
    EXPECT_EQ (editor->carrierBox.getSelectedId(), 18);
    EXPECT_EQ ((int) parameterValue (processor, "carrierType"), 17);
}

TEST_F (EditorMenusOnScreen, BrowserOutlivingItsEditorDoesNothing)
{
    editor->showCarrierBrowser();
    pumpFor (50);
    ASSERT_EQ (openMenuWindows (*editor).size(), 1u);
    // The browser's completion callback may still arrive after this, which is why messages are
    // pumped before the carrier is checked.
    editor.reset(); // closing the editor dismisses its menus
    pumpFor (50);
    EXPECT_EQ ((int) parameterValue (processor, "carrierType"), 0);
}

TEST_F (EditorMenusOnScreen, TitleClickOpensTheMenuOnlyInsideTheTitle)
{
    auto& canvas = editor->canvas;
    // Three releases that must open nothing: one to the right of the title, one below it, and one
    // inside it that ends a drag.
    canvas.mouseUp (mouseEventAt (canvas, { 365, 30 }));
    canvas.mouseUp (mouseEventAt (canvas, { 200, 64 }));
    canvas.mouseUp (mouseEventAt (canvas, { 280, 30 }, true));
    pumpFor (50);
    EXPECT_TRUE (openMenuWindows (*editor).empty());

    canvas.mouseUp (mouseEventAt (canvas, { 195, 12 }));
    pumpFor (50);
    const auto menus = openMenuWindows (*editor);
    ASSERT_EQ (menus.size(), 1u);
    // Centred on the panel, just below the title zone.
    const auto menuArea = screenArea (*menus[0]);
    const auto canvasArea = canvas.localAreaToGlobal (canvas.getLocalBounds());
    // Two pixels of tolerance, as scaling to screen coordinates rounds both areas.
    EXPECT_NEAR (menuArea.getCentreX(), canvasArea.getCentreX(), 2);
    EXPECT_GE (menuArea.getY(), canvas.localAreaToGlobal (Velmor::TitleMenu::titleArea).getBottom());
}

TEST_F (EditorMenusOnScreen, CopyDiagnosticsPutsTheTextOnTheClipboard)
{
    VelmorAudioProcessorEditor::handleTitleMenuResult (EditorPointer (editor.get()), 9);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), editor->diagnosticsText());
}

TEST_F (EditorMenusOnScreen, PicturesWithTheMenusOpen)
{
    // Favourites give the browser's top level rows of its own; the TEXTURE
    // category, which holds the selected carrier, is opened by hovering over it.
    juce::PropertiesFile favourites (settings.file(), {});
    favourites.setValue ("favoriteCarriers", "3,17,95");
    favourites.saveIfNeeded();
    // The synchronous notification runs the box's listeners before the call returns. Id 30 is
    // carrier 29.
    editor->carrierBox.setSelectedId (30, juce::sendNotificationSync);
    pumpFor (100);

    editor->showCarrierBrowser();
    pumpFor (100);
    auto menus = openMenuWindows (*editor);
    ASSERT_EQ (menus.size(), 1u);
    auto* browser = menus[0];
    ASSERT_EQ (browser->getNumChildComponents(), 11); // header, 3 favourites, separator, 6 categories
    // Child 0 is the header, 1 to 3 are the favourites and 4 is the separator, so the categories
    // start at 5 and TEXTURE is the third. A change in the number of favourites above shifts this
    // index.
    auto* texture = browser->getChildComponent (7);
    juce::Desktop::getInstance().setMousePosition (texture->localPointToGlobal (texture->getLocalBounds().getCentre()));
    // Long enough for the submenu to open, as JUCE waits a moment before it follows a hover.
    pumpFor (600);
    EXPECT_EQ (openMenuWindows (*editor).size(), 2u) << "the TEXTURE rows opened";
    writePng (pictureWithMenus (*editor), "editor-carrier-browser");

    juce::PopupMenu::dismissAllActiveMenus();
    // Lets the browser and its submenu go before the title menu opens; a leftover window would
    // spoil the count of one below and appear in the picture.
    pumpFor (100);
    juce::Desktop::getInstance().setMousePosition (editor->getScreenBounds().getCentre());
    editor->showTitleMenu();
    pumpFor (100);
    ASSERT_EQ (openMenuWindows (*editor).size(), 1u);
    writePng (pictureWithMenus (*editor), "editor-title-menu");
}
} // namespace
