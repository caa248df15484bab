// The carrier browser's pieces: favourites in the settings file, the category
// columns, the menu it builds and its rows.
#include "CarrierTable.h"
#include "editor/CarrierBrowserMenu.h"
#include "editor/CarrierCategories.h"
#include "editor/CarrierRow.h"
#include "editor/FavoriteCarriers.h"

#include <gtest/gtest.h>

namespace
{
using namespace Velmor;

// Stored text comes from a file that can hold anything, so the parser has to end in a usable set
// instead of failing. In the first case the second 3 collapses in the set, while 200 and -1 fall
// outside the carrier range and are dropped. The fifth case pins the upper edge: 115 is the last
// carrier index, so 116 goes, and so do numbers too large for an int. A semicolon is no separator,
// so reading "1;2;3" stops after the 1.
TEST (FavoriteCarriers, AnyStoredTextReadsAsAValidSet)
{
    struct Case { const char* text; std::set<int> favourites; };
    const Case cases[] {
        { "95,3,3,200,-1", { 3, 95 } },
        { "", {} },
        { "3,,17", { 0, 3, 17 } },  // an empty piece reads as 0, as atoi does
        { " 12abc,x,+7", { 0, 7, 12 } },
        { "115,116,99999999999999999999,-99999999999999999999", { 115 } },
        { "1;2;3", { 1 } },
        { "\xff\xfe garbage", { 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FavoriteCarriers::parse (juce::String::fromUTF8 (c.text)), c.favourites) << c.text;
}

TEST (FavoriteCarriers, FormatIsAscendingIndicesJoinedByCommasOnly)
{
    // The argument is a std::set, so the ascending order comes from the container however the
    // braces list the values.
    EXPECT_EQ (FavoriteCarriers::format ({ 95, 3, 17 }), "3,17,95");
    EXPECT_EQ (FavoriteCarriers::format ({}), "");
    EXPECT_EQ (FavoriteCarriers::format ({ 0 }), "0");
}

// Gives each test its own settings file in a temporary folder, so a run neither reads nor changes
// the user's real favourites.
class FavoriteSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        juce::PropertiesFile::Options options;
        options.applicationName = "Ondrel";
        options.filenameSuffix = "settings";
        options.folderName = folder.getFullPathName(); // an absolute folder is taken as it stands
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // The storage parameters have to be set before getUserSettings is called, because they
        // decide which file it opens.
        settings.setStorageParameters (options);
    }
    void TearDown() override
    {
        // Closing comes before deleting: a properties file saves pending changes when it is
        // destroyed, which could bring the folder back after its removal.
        settings.closeFiles();
        folder.deleteRecursively();
    }

    // Reads the value through a second PropertiesFile, so the answer comes from disk and not from
    // what the settings object holds in memory. The fallback text marks an absent key, which keeps
    // it apart from a stored value.
    juce::String storedOnDisk()
    {
        // Name, suffix and folder must match those in SetUp, since together they form the path; a
        // difference would open another file and report the key as missing.
        juce::PropertiesFile::Options options;
        options.applicationName = "Ondrel";
        options.filenameSuffix = "settings";
        options.folderName = folder.getFullPathName();
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return juce::PropertiesFile (options).getValue (FavoriteCarriers::settingsKey, "<missing>");
    }

    // Unique, as tests run side by side in several processes.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ondrel-favourites-" + juce::Uuid().toString());
    juce::ApplicationProperties settings;
};

TEST_F (FavoriteSettings, StarClickIsWrittenToTheFileAtOnce)
{
    auto* file = settings.getUserSettings();
    // Written raw, past the formatter, to stand for a file with a stray space, a duplicate and two
    // indices out of range.
    file->setValue (FavoriteCarriers::settingsKey, "95, 3,3,200,-1");
    ASSERT_TRUE (file->saveIfNeeded());
    auto favourites = FavoriteCarriers::load (settings);
    EXPECT_EQ (favourites, (std::set<int> { 3, 95 }));

    // No save is requested here, so the new text can be on disk only if setFavourite flushes it
    // itself. The rewrite also cleans the value: 200 and -1 are gone.
    FavoriteCarriers::setFavourite (settings, favourites, 17, true);
    EXPECT_EQ (storedOnDisk(), "3,17,95");

    // The removals have to add up: all three carriers disappear only if each call builds on the
    // result of the one before.
    for (const int carrier : { 3, 17, 95 })
        FavoriteCarriers::setFavourite (settings, favourites, carrier, false);
    EXPECT_EQ (storedOnDisk(), "");
    EXPECT_TRUE (FavoriteCarriers::load (settings).empty());
}

TEST (CarrierCategories, CoverEveryCarrierInIndexOrder)
{
    // Holds the index at which the next category must start, so a gap or an overlap fails at the
    // category where it occurs. With 15 carriers in the first category, the second has to start at
    // 15.
    int next = 0;
    for (const auto& category : carrierCategories)
    {
        EXPECT_EQ (category.firstIndex, next) << category.name;
        next += category.count;
    }
    EXPECT_EQ (next, numCarriers);
}

// Row counts of each column when a category of n rows is split.
std::vector<int> columnLengths (int n)
{
    const auto split = columnSplitFor (n);
    // Starts with one open column, and each break opens another. A break reported after the last
    // row would leave a trailing 0 and fail the comparisons below.
    std::vector<int> lengths { 0 };
    for (int i = 0; i < n; ++i)
    {
        ++lengths.back();
        if (split.breaksAfter (i, n))
            lengths.push_back (0);
    }
    return lengths;
}

TEST (CarrierCategories, LongCategoriesSplitIntoBalancedColumns)
{
    EXPECT_EQ (columnLengths (15), (std::vector<int> { 15 }));   // NOISE
    EXPECT_EQ (columnLengths (10), (std::vector<int> { 10 }));   // DYNAMIC, GLITCH
    // Columns fill to the rounded-up share and the last takes the rest: 40 over 3 gives 14, 14 and
    // 12.
    EXPECT_EQ (columnLengths (40), (std::vector<int> { 14, 14, 12 })); // TEXTURE
    EXPECT_EQ (columnLengths (21), (std::vector<int> { 11, 10 }));     // AMBIENCE
    EXPECT_EQ (columnLengths (20), (std::vector<int> { 10, 10 }));     // METALLIC
    // With the 20 above, this brackets the limit: 18 rows still stay in one column, 20 already
    // split.
    EXPECT_EQ (columnLengths (18), (std::vector<int> { 18 }));
    EXPECT_EQ (columnSplitFor (0).columns, 1);
}

class CarrierMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Item ids are the carrier index plus 1, because a ComboBox uses id 0 for no selection.
        for (int i = 0; i < numCarriers; ++i)
            carrierBox.addItem (carrierNames[(size_t) i], i + 1);
    }

    juce::PopupMenu build()
    {
        return CarrierBrowserMenu::build ({ carrierBox, favourites, nullptr, [this] (int carrier)
                                            {
                                                // The carrier is captured by value, since the
                                                // callback runs long after the factory call that
                                                // made it has returned.
                                                return [this, carrier] (bool on) { toggled.emplace_back (carrier, on); };
                                            } });
    }

    // Lists one menu level without descending into submenus. The pointers refer to items inside
    // the menu, so the menu must outlive the returned vector.
    static std::vector<const juce::PopupMenu::Item*> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<const juce::PopupMenu::Item*> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back (&it.getItem());
        return items;
    }

    juce::ComboBox carrierBox;
    std::set<int> favourites;
    std::vector<std::pair<int, bool>> toggled;
};

TEST_F (CarrierMenu, WithoutFavouritesOpensStraightOnTheCategories)
{
    const auto menu = build();
    const auto items = itemsOf (menu);
    // Six items means the categories alone: neither a favourites header nor a separator is added
    // when the set is empty.
    ASSERT_EQ (items.size(), 6u);
    const char* titles[] { "NOISE\t15", "DYNAMIC\t10", "TEXTURE\t40", "AMBIENCE\t21", "GLITCH\t10", "METALLIC\t20" };
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i]->text, titles[i]);
        ASSERT_NE (items[i]->subMenu, nullptr);
    }

    // Each category's rows carry id = carrier index + 1 and the carrier's name.
    int carrier = 0;
    // The carrier counter runs on across categories, so the rows must continue the index order
    // from one submenu to the next.
    for (const auto* category : items)
        for (const auto* row : itemsOf (*category->subMenu))
        {
            EXPECT_EQ (row->itemID, carrier + 1);
            EXPECT_EQ (row->text, carrierNames[(size_t) carrier]);
            auto* custom = dynamic_cast<CarrierRow*> (row->customComponent.get());
            ASSERT_NE (custom, nullptr);
            EXPECT_EQ (custom->name, carrierNames[(size_t) carrier]);
            ++carrier;
        }
    EXPECT_EQ (carrier, numCarriers);
}

TEST_F (CarrierMenu, FavouritesComeFirstAndOnlyValidOnesGetRows)
{
    favourites = { 3, 95, 500 };
    const auto menu = build();
    const auto items = itemsOf (menu);
    // One header, two favourite rows, one separator and six categories make 10; index 500 has no
    // carrier and gets no row.
    ASSERT_EQ (items.size(), 10u);
    EXPECT_TRUE (items[0]->isSectionHeader);
    EXPECT_EQ (items[0]->text, "FAVORITES");
    EXPECT_EQ (items[1]->itemID, 4);
    EXPECT_EQ (items[2]->itemID, 96);
    EXPECT_TRUE (items[3]->isSeparator);
    EXPECT_EQ (items[4]->text, "NOISE\t15");

    auto* favouriteRow = dynamic_cast<CarrierRow*> (items[1]->customComponent.get());
    ASSERT_NE (favouriteRow, nullptr);
    EXPECT_TRUE (favouriteRow->isFavorite);
}

TEST_F (CarrierMenu, SelectedCarrierTicksItsCategoryAndMarksItsRow)
{
    // The first two categories hold 15 and 10 carriers, so the third covers indices 25 to 64 and
    // contains 29.
    carrierBox.setSelectedId (30, juce::dontSendNotification); // carrier 29, in TEXTURE
    const auto menu = build();
    const auto items = itemsOf (menu);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ (items[i]->isTicked, i == 2) << items[i]->text;

    const auto rows = itemsOf (*items[2]->subMenu);
    ASSERT_EQ (rows.size(), 40u);
    for (const auto* row : rows)
        EXPECT_EQ (dynamic_cast<CarrierRow*> (row->customComponent.get())->isCurrent, row->itemID == 30);
    // Columns end after the 14th and 28th rows.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i]->shouldBreakAfter, i == 13 || i == 27) << i;
}

TEST_F (CarrierMenu, RowsReportTheirOwnCarrierWhenTheStarIsToggled)
{
    const auto menu = build();
    // The four categories before this one hold 15 + 10 + 40 + 21 = 86 carriers, so its third row
    // is carrier 88.
    const auto glitch = itemsOf (*itemsOf (menu)[4]->subMenu);
    auto* row = dynamic_cast<CarrierRow*> (glitch[2]->customComponent.get());
    ASSERT_NE (row, nullptr);
    row->onFavoriteToggled (true);
    EXPECT_EQ (toggled, (std::vector<std::pair<int, bool>> { { 88, true } }));
}

TEST (CarrierBrowserHover, ReopensOnlyWellAfterTheLastClose)
{
    using CarrierBrowserMenu::hoverMayReopen;
    EXPECT_FALSE (hoverMayReopen (10300, 10000));
    EXPECT_FALSE (hoverMayReopen (10450, 10000));
    EXPECT_TRUE (hoverMayReopen (10500, 10000));
    // The close time lies 256 ms before the 32-bit counter wraps, and 100 ms follow it. Unsigned
    // subtraction gives 356; a plain comparison of the two times would see the close as lying in
    // the future.
    EXPECT_FALSE (hoverMayReopen (100, 0xffffff00u)) << "356 ms across the counter's wrap is still too soon";
    EXPECT_TRUE (hoverMayReopen (1000, 0xffffff00u));
}

// Builds a single click without a drag, pressed and released at the same point. The coordinates
// are local to the target component.
juce::MouseEvent mouseUpAt (juce::Component& target, int x, int y)
{
    const juce::Point<float> p ((float) x, (float) y);
    return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, juce::Time::getCurrentTime(), p,
             juce::Time::getCurrentTime(), 1, false };
}

TEST (CarrierRowTest, StarZoneTogglesTheFavouriteOnly)
{
    std::vector<bool> reported;
    CarrierRow row ("Gendy", false, false, nullptr, [&] (bool on) { reported.push_back (on); });
    row.setSize (200, 37);
    // In a row 200 wide, the star zone is the rightmost 28 pixels: 172 is its first column and 199
    // its last. The second click reverses the first.
    row.mouseUp (mouseUpAt (row, 172, 18));
    row.mouseUp (mouseUpAt (row, 199, 18));
    EXPECT_EQ (reported, (std::vector<bool> { true, false }));
    EXPECT_FALSE (row.isFavorite);

    // Outside the star zone the click chooses the carrier (the menu closes) and never toggles.
    row.mouseUp (mouseUpAt (row, 171, 18));
    EXPECT_EQ (reported.size(), 2u);

    // An empty std::function throws when called, so the row has to toggle its own state without
    // calling it.
    CarrierRow withoutCallback ("Gendy", false, false, nullptr, nullptr);
    withoutCallback.setSize (200, 37);
    withoutCallback.mouseUp (mouseUpAt (withoutCallback, 190, 18));
    EXPECT_TRUE (withoutCallback.isFavorite);
}

TEST (CarrierRowTest, IdealSizeFitsTheNameAndTheStar)
{
    CarrierRow row ("Sizzle", false, false, nullptr, nullptr);
    int w = 0, h = 0;
    row.getIdealSize (w, h);
    auto font = juce::Font (17.5f, juce::Font::plain);
    // Kerning is a fraction of the font height, about 2.8 pixels per letter here, so leaving it
    // out would make the expected width too small.
    font.setExtraKerningFactor (0.16f);
    EXPECT_EQ (w, (int) std::ceil (font.getStringWidthFloat ("Sizzle")) + 84);
    EXPECT_EQ (h, 37);
}

juce::Image paintRow (CarrierRow& row, int w, int h)
{
    row.setSize (w, h);
    // The image starts fully transparent, so an alpha of 0 later proves that nothing was painted
    // there. Its size is kept at 1 or more because an image cannot be empty, and the software type
    // keeps pixels directly readable.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    row.paint (g);
    return image;
}

TEST (CarrierRowTest, CurrentRowHasTheHaloAndAFavouriteAFilledStar)
{
    CarrierRow current ("White", true, true, nullptr, nullptr);
    const auto image = paintRow (current, 200, 37);
    // W = 190, H = 35, cy = 18.5: the dot is centred on (21.6, 18.5), the star on (181, 18.5).
    EXPECT_EQ (image.getPixelAt (21, 18), juce::Colour (0xff7ce4ff));
    // This pixel lies about three to the left of the dot's centre. The halo is checked by opacity
    // and not by an exact colour.
    EXPECT_GT (image.getPixelAt (18, 18).getAlpha(), 150) << "halo";
    EXPECT_EQ (image.getPixelAt (181, 18), juce::Colour (0xffffd966));

    CarrierRow plain ("White", false, false, nullptr, nullptr);
    const auto idle = paintRow (plain, 200, 37);
    EXPECT_EQ (idle.getPixelAt (18, 18).getAlpha(), 0) << "no halo";
    EXPECT_EQ (idle.getPixelAt (181, 18).getAlpha(), 0) << "an outlined star is hollow";
    EXPECT_GT (idle.getPixelAt (181, 12).getAlpha(), 0) << "its outline reaches the top point";

    CarrierRow tiny ("White", true, true, nullptr, nullptr);
    // Three by one pixels leave no room for the dot or the star; painting merely has to return, as
    // no pixel is checked.
    paintRow (tiny, 3, 1);
}
} // namespace
