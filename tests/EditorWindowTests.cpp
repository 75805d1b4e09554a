// The editor window: scalable layout, header and tabs, genre picker, and the timer that mirrors
// Reader channels, stems and references into the chips.
#include "helpers/EditorTestKit.h"

#include "look/LogoImage.h"
#include "editor/ui/ReferenceName.h"
#include "processor/GenreList.h"
#include "processor/ToleranceStore.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
using Rect = juce::Rectangle<int>;

// Adds nothing to `test::EditorFixture`; the tests below use its `openEditor`, `editor`,
// `processor`, `publishReader` and `setReaderAge` and only need a suite name of their own.
struct EditorWindow : test::EditorFixture
{
};

// The layout one window size and chat font scale must produce. Every field except `w`, `h` and
// `fontScale` is an expected value read back from the editor after it has been laid out.
struct LayoutCase
{
    int w, h;
    float fontScale;
    // Expected `uiScale`. The cases fit the smaller of w / 1020 and h / 680, never below 0.65. For
    // example, 780x540 gives min (0.765, 0.794) = 780 / 1020, and 600x400 gives 0.588, which is
    // raised to 0.65.
    float u;
    // The cases fit header = max (trunc (52 x fontScale), trunc (64 x u)) and tabBar = max (trunc
    // (28 x fontScale), trunc (40 x u)). For example, at 1920x1200 trunc (64 x 1.765) = 112 wins,
    // at 780x540 the 52 floor wins over 48, and at XL 1.5 x 52 = 78.
    int header, tabBar;
    Rect genre, help, settings, spectrum;
    // Each tab is trunc (w / 3) wide and the last takes the remainder: 1000 gives 333, 333 and
    // 334.
    Rect tab0, tab1, tab2;
    // On the Stems tab the chat starts at the column divider x = w / 3, right under the tab bar,
    // and runs to the bottom-right corner. At 1020x680 that is 340, 64 + 40 = 104, 680 and 680 -
    // 104 = 576.
    Rect chatOnStems;
};

/** Open menus (each menu window is a modal component). */
int modalCount()
{
    // Counts every modal component, so an open popup menu and each of its submenu windows add one.
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}
} // namespace

TEST_F (EditorWindow, DefaultSizeAndLimits)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1020);
    EXPECT_EQ (e.getHeight(), 680);
    EXPECT_TRUE (e.isResizable());
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 780);
    EXPECT_EQ (constrainer->getMinimumHeight(), 540);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1920);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1200);
    EXPECT_EQ (e.currentTab, 0);
    // The editor installs its own `lookAndFeel` member on itself, and the genre button does not
    // set one of its own.
    EXPECT_EQ (&e.getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (&e.genreButton.getLookAndFeel(), &e.lookAndFeel); // children inherit it
    EXPECT_TRUE (e.isTimerRunning());
    // This 250 ms timer is what mirrors Reader channels, stems and references into the chips; the
    // other tests call `timerCallback` by hand instead of waiting for it.
    EXPECT_EQ (e.getTimerInterval(), 250);
}

TEST_F (EditorWindow, LayoutAtDefaultSizeAndBothLimits)
{
    const LayoutCase cases[] {
        { 1020, 680, 1.0f, 1.0f, 64, 40, { 99, 4, 132, 56 }, { 992, 2, 26, 60 }, { 932, 2, 56, 60 }, { 842, 4, 84, 56 },
          { 0, 64, 340, 40 }, { 340, 64, 340, 40 }, { 680, 64, 340, 40 }, { 340, 104, 680, 576 } },
        { 780, 540, 1.0f, 780.0f / 1020.0f, 52, 30, { 76, 4, 99, 44 }, { 760, 2, 18, 48 }, { 715, 2, 41, 48 }, { 647, 4, 62, 44 },
          { 0, 52, 260, 30 }, { 260, 52, 260, 30 }, { 520, 52, 260, 30 }, { 260, 82, 520, 458 } },
        { 1920, 1200, 1.0f, 1200.0f / 680.0f, 112, 70, { 171, 4, 239, 104 }, { 1870, 2, 48, 108 }, { 1765, 2, 101, 108 },
          { 1605, 4, 154, 104 }, { 0, 112, 640, 70 }, { 640, 112, 640, 70 }, { 1280, 112, 640, 70 }, { 640, 182, 1280, 1018 } },
        // Below the limits, as a host may force: the scale stops at 0.65.
        { 600, 400, 1.0f, 0.65f, 52, 28, { 65, 4, 83, 44 }, { 583, 2, 15, 48 }, { 544, 2, 35, 48 }, { 487, 4, 51, 44 },
          { 0, 52, 200, 28 }, { 200, 52, 200, 28 }, { 400, 52, 200, 28 }, { 200, 80, 400, 320 } },
        // Chat text XL: the header and tab bar grow with the font scale.
        { 1020, 680, 1.5f, 1.0f, 78, 42, { 99, 4, 132, 70 }, { 992, 2, 26, 74 }, { 932, 2, 56, 74 }, { 842, 4, 84, 70 },
          { 0, 78, 340, 42 }, { 340, 78, 340, 42 }, { 680, 78, 340, 42 }, { 340, 120, 680, 560 } },
        // The remainder of the width goes to Mastering.
        { 1000, 680, 1.0f, 1000.0f / 1020.0f, 62, 39, { 97, 4, 129, 54 }, { 973, 2, 25, 58 }, { 915, 2, 54, 58 }, { 827, 4, 82, 54 },
          { 0, 62, 333, 39 }, { 333, 62, 333, 39 }, { 666, 62, 334, 39 }, { 333, 101, 667, 579 } },
    };

    auto& e = openEditor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " fs " + juce::String (c.fontScale));
        // `globalFontScale` is process-wide, so it is set before the layout runs. The last case
        // puts it back to 1.0 for the tests that follow.
        globalFontScale = c.fontScale;
        e.setSize (c.w, c.h);
        // Called explicitly because `setSize` with an unchanged size does not lay out again. The
        // first case is already 1020x680, and only the font scale changes the layout there.
        e.resized();

        // A float compare, since the expected scale is itself a quotient such as 1200.0f / 680.0f.
        EXPECT_FLOAT_EQ (e.uiScale, c.u);
        EXPECT_EQ (e.headerHeight, c.header);
        EXPECT_EQ (e.tabBarHeight, c.tabBar);
        EXPECT_EQ (e.genreButton.getBounds(), c.genre);
        EXPECT_EQ (e.helpButton.getBounds(), c.help);
        EXPECT_EQ (e.settingsButton.getBounds(), c.settings);
        EXPECT_EQ (e.spectrumButton.getBounds(), c.spectrum);
        EXPECT_EQ (e.tabBounds[0], c.tab0);
        EXPECT_EQ (e.tabBounds[1], c.tab1);
        EXPECT_EQ (e.tabBounds[2], c.tab2);
        EXPECT_EQ (e.chat.getBounds(), c.chatOnStems);
        // The notice overlay and the walkthrough cover the whole window at every size.
        EXPECT_EQ (e.noticeOverlay.getBounds(), Rect (0, 0, c.w, c.h));
        EXPECT_EQ (e.walkthrough.getBounds(), Rect (0, 0, c.w, c.h));
    }
}

TEST_F (EditorWindow, ContentOfEachTab)
{
    auto& e = openEditor();

    // Stems: strip viewport over the left column, reference chips at its bottom.
    EXPECT_TRUE (e.stripViewport.isVisible());
    // The strip runs from under the tab bar (64 + 40 = 104) down to the reference row: 680 - 104 -
    // 36 = 540 high.
    EXPECT_EQ (e.stripViewport.getBounds(), Rect (0, 104, 340, 540));
    EXPECT_TRUE (e.contextStrip.vertical);
    EXPECT_FALSE (e.contextStrip.collapsed);

    // The three reference chips share the 340-wide column: trunc (340 / 3) = 113 each, in one
    // 36-high row at y = 644.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (e.refChips[(size_t) k]->getBounds(), Rect (k * 113, 644, 113, 36)) << k;

    // Full Mix and Mastering: reference row on top (capped at 200 wide), chat under it.
    for (const int tab : { 1, 2 })
    {
        // A synthetic press at the tab's centre goes straight to the editor's `mouseDown`, so no
        // real pointer or window focus is needed.
        e.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), e.tabBounds[(size_t) tab].getCentre().toFloat(),
                                       {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &e, &e, juce::Time::getCurrentTime(),
                                       e.tabBounds[(size_t) tab].getCentre().toFloat(), juce::Time::getCurrentTime(), 1, false));
        EXPECT_EQ (e.currentTab, tab);
        EXPECT_FALSE (e.stripViewport.isVisible());
        EXPECT_FALSE (e.contextStrip.vertical);
        EXPECT_TRUE (e.contextStrip.collapsed);

        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (e.refChips[(size_t) k]->getBounds(), Rect (k * 200, 104, 200, 36)) << k;

        // The chat takes the full width under that row: y = 104 + 36 = 140 and 680 - 140 = 540
        // high.
        EXPECT_EQ (e.chat.getBounds(), Rect (0, 140, 1020, 540));
    }

    // The chat panel keeps 120 pixels even when the content is 50 high.
    e.setSize (780, 130);
    e.resized();
    EXPECT_EQ (e.chat.getHeight(), 120);
    // Setting `currentTab` directly skips the click handler, so `resized` is called to lay out the
    // Stems column again.
    e.currentTab = 0;
    e.resized();
    EXPECT_EQ (e.chat.getHeight(), 120);
}

TEST_F (EditorWindow, TabClicksUseHalfOpenBounds)
{
    auto& e = openEditor();
    // Sends a press at the exact pixel given, to probe each edge of the tab bar.
    auto click = [&e] (int x, int y)
    {
        const juce::Point<float> p ((float) x, (float) y);
        e.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &e, &e, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false));
    };

    // Cases run in order and each starts from the tab the previous one left. The last two expect 2
    // because the press at 1019,103 chose Mastering and a press outside the bar changes nothing.
    // Edges are half-open: x 340 is already Full Mix, 339 is still Stems, and y 64 to 103 is the
    // bar.
    const struct
    {
        int x, y, tab;
    } cases[] { { 340, 64, 1 }, { 339, 103, 0 }, { 680, 70, 2 }, { 679, 70, 1 }, { 1019, 103, 2 },
                { 500, 104, 2 }, // below the tab bar: nothing
                { 500, 63, 2 } };  // in the header: nothing

    for (const auto& c : cases)
    {
        click (c.x, c.y);
        EXPECT_EQ (e.currentTab, c.tab) << c.x << "," << c.y;
    }
}

TEST_F (EditorWindow, StripHeightFollowsTheVisibleChips)
{
    auto& e = openEditor();
    // The viewport height of 400 is asserted first, so the strip heights below compare against a
    // known column. The header is 52 and the tab bar 29 at scale 507 / 680, with the reference row
    // below them.
    e.setSize (1020, 507); // column 400 high under the header, the tabs and the reference row
    ASSERT_EQ (e.stripViewport.getHeight(), 400);

    for (int i = 0; i < 5; ++i)
        publishReader (i, ("Track " + std::to_string (i + 1)).c_str());

    e.timerCallback();
    EXPECT_EQ (e.contextStrip.countVisibleChips(), 5);
    // A 32-pixel strip heading plus 48 per visible chip: 32 + 5 x 48 = 272. That is less than the
    // 400-high viewport, so the strip is stretched to fill it.
    EXPECT_EQ (e.contextStrip.getPreferredHeight(), 272);
    EXPECT_EQ (e.contextStrip.getHeight(), 400);
    // Chips are one pixel narrower than the viewport.
    EXPECT_EQ (e.channelChips[4]->getBounds(), Rect (0, 32 + 4 * 48, e.stripViewport.getWidth() - 1, 48));

    for (int i = 5; i < 10; ++i)
        publishReader (i, ("Track " + std::to_string (i + 1)).c_str());

    e.timerCallback();
    // Ten chips need 32 + 10 x 48 = 512, more than 400, so the strip keeps its preferred height
    // and only vertical scrolling appears.
    EXPECT_EQ (e.contextStrip.getHeight(), 512);
    EXPECT_TRUE (e.stripViewport.canScrollVertically());
    EXPECT_FALSE (e.stripViewport.canScrollHorizontally());
}

TEST_F (EditorWindow, GenreFromTheProjectOrTechHouse)
{
    // Each case gives the project's genre, the button caption and the genre the editor stores.
    // "Unknown" and an empty genre both fall back to Tech House, and the caption appends two
    // spaces and "v".
    const std::tuple<const char*, const char*, const char*> cases[] {
        { "Unknown", "Tech House  v", "Tech House" },
        { "", "Tech House  v", "Tech House" },
        { "Jazz", "Jazz  v", "Jazz" },
        { "Drum & Bass", "Drum & Bass  v", "Drum & Bass" },
    };

    for (const auto& [projectGenre, caption, stored] : cases)
    {
        // Set before the editor exists, since the editor reads the genre while it is built.
        processor.setSelectedGenre (projectGenre);
        auto& e = openEditor();
        EXPECT_EQ (e.genreButton.getButtonText(), caption);
        EXPECT_EQ (e.selectedGenre, stored);
        // The fallback is also written back to the processor, not just shown.
        EXPECT_EQ (processor.getSelectedGenre(), stored);
        editor.reset();
    }
}

TEST_F (EditorWindow, GenrePickerWritesTheGenreBack)
{
    processor.setSelectedGenre ("Techno");
    auto& e = openEditor();

    // Builds the genre menu afresh. It checks that every item is enabled and that the item texts
    // equal `GenreList` in order, then returns the ticked items as "text#itemID".
    auto tickedItems = [&e]
    {
        juce::StringArray ticked, all;
        const auto menu = e.buildGenreMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            all.add (it.getItem().text);
            EXPECT_TRUE (it.getItem().isEnabled);

            if (it.getItem().isTicked)
                ticked.add (it.getItem().text + "#" + juce::String (it.getItem().itemID));
        }

        EXPECT_EQ (all, GenreList);
        return ticked;
    };

    EXPECT_EQ (tickedItems(), juce::StringArray ({ "Techno#12" }));

    e.onGenreChosen (9); // Jazz
    EXPECT_EQ (e.selectedGenre, "Jazz");
    EXPECT_EQ (e.genreButton.getButtonText(), "Jazz  v");
    EXPECT_EQ (processor.getSelectedGenre(), "Jazz");
    EXPECT_EQ (tickedItems(), juce::StringArray ({ "Jazz#9" }));

    // Dismissed menus change nothing; the same genre again rewrites it.
    for (const int dismissed : { 0, -1 })
    {
        // Result 0 and -1 are how a dismissed menu reports, and neither touches the stored genre.
        e.onGenreChosen (dismissed);
        EXPECT_EQ (processor.getSelectedGenre(), "Jazz");
    }

    // The processor's genre is changed behind the editor's back. Choosing Jazz again, although the
    // editor already shows it, must still write it.
    processor.setSelectedGenre ("Pop");
    e.onGenreChosen (9);
    EXPECT_EQ (processor.getSelectedGenre(), "Jazz");

    e.onGenreChosen (18);
    EXPECT_EQ (processor.getSelectedGenre(), "Ambient");
    EXPECT_EQ (e.genreButton.getButtonText(), "Ambient  v");
}

TEST_F (EditorWindow, GenreButtonOpensTheMenuAndClosingTheEditorDismissesIt)
{
    auto& e = openEditor();
    // The menu only opens for an editor whose window is on screen and in front.
    ASSERT_TRUE (test::bringToForeground (e));
    ASSERT_EQ (modalCount(), 0);

    e.genreButton.triggerClick();
    // `triggerClick` opens the menu asynchronously, so messages are pumped until a modal component
    // exists.
    ASSERT_TRUE (test::pumpUntil ([] { return modalCount() > 0; }));

    // The menu stays open through several of its mouse checks until the editor goes, with the
    // display's pointer resting on its first item and another window opening beside it.
    const test::CrowdedMenu crowded (*test::findOpenMenu());
    ASSERT_TRUE (crowded.isCrowded());
    // A stretch of message handling lets the menu's periodic mouse checks run; the menu must
    // survive them.
    test::pumpMessages (300);
    ASSERT_GT (modalCount(), 0);

    // Destroying the editor must take its open menu with it. Since no item was picked, the genre
    // stays at the Tech House fallback the editor stored on opening.
    editor.reset(); // with the menu open
    EXPECT_TRUE (test::pumpUntil ([] { return modalCount() == 0; }));
    EXPECT_EQ (processor.getSelectedGenre(), "Tech House");
}

TEST_F (EditorWindow, ClosingOneEditorLeavesTheMenusOfAnotherEditorOpen)
{
    // Two NUVRA instances in one host, each with its editor on the screen and a menu open in it.
    test::UniqueBlockName otherBlock;
    // The second processor gets a block name of its own, so its Reader data is kept apart from
    // this fixture's processor.
    NuvraAudioProcessor otherProcessor { otherBlock.name };
    std::unique_ptr<NuvraPluginEditor> other (dynamic_cast<NuvraPluginEditor*> (otherProcessor.createEditor()));
    auto& mine = openEditor();

    // This editor last: its window holds the focus when the other one closes.
    for (auto* e : { other.get(), &mine })
    {
        // Both timers are stopped, so only the menu steps below act on the editors while messages
        // are pumped.
        e->stopTimer();
        ASSERT_TRUE (test::bringToForeground (*e));
    }

    mine.genreButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return modalCount() == 1; }));
    juce::Component::SafePointer<juce::Component> myMenu (juce::Component::getCurrentlyModalComponent());

    // The other editor's channel type menu (with its submenus) and its genre menu.
    other->channelChips[0]->showTypeMenu();
    other->genreButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return modalCount() == 3; }));
    // The most recently opened modal component is the other editor's genre menu, and it must
    // differ from this editor's menu.
    juce::Component::SafePointer<juce::Component> otherGenreMenu (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (otherGenreMenu.getComponent(), myMenu.getComponent());

    other.reset();
    // The result is not asserted; the checks below decide. The extra pump lets any pending
    // dismissals finish.
    test::pumpUntil ([] { return modalCount() < 3; }, 2000);
    test::pumpMessages (100);

    EXPECT_EQ (otherGenreMenu.getComponent(), nullptr) << "the closed editor's menus went with it";
    ASSERT_NE (myMenu.getComponent(), nullptr) << "this editor's menu is still open";
    EXPECT_TRUE (myMenu->isShowing());
    EXPECT_TRUE (myMenu->isCurrentlyModal (false));
    EXPECT_EQ (modalCount(), 1);

    // It still works: a choice reaches this editor, wherever the pointer rests.
    const test::CrowdedMenu crowded (*myMenu);
    ASSERT_TRUE (crowded.isCrowded());
    // Picks the item by its text while the other window and the pointer crowd the menu.
    ASSERT_TRUE (test::pickMenuItem ("Jazz"));
    ASSERT_TRUE (test::pumpUntil ([&] { return processor.getSelectedGenre() == "Jazz"; }, 5000));
    EXPECT_EQ (modalCount(), 0);
    EXPECT_EQ (mine.genreButton.getButtonText(), dropDownCaption ("Jazz"));
}

TEST_F (EditorWindow, ReaderAppearsGoesStaleAndGoesAway)
{
    auto& e = openEditor();
    // With no Reader published and no stem loaded, the first tick hides all chips.
    e.timerCallback();

    for (const auto& chip : e.channelChips)
        EXPECT_FALSE (chip->isVisible());

    publishReader (2, "Kick", -14.25f);
    // A Reader heartbeat 100 ms old counts as live.
    setReaderAge (100.0);
    e.timerCallback();
    auto& chip = *e.channelChips[2];
    EXPECT_TRUE (chip.isVisible());
    EXPECT_TRUE (chip.hasContent);
    EXPECT_TRUE (chip.live);
    EXPECT_FALSE (chip.stale);
    EXPECT_EQ (chip.name, "Kick");
    EXPECT_FLOAT_EQ (chip.loudnessLufs, -14.25f);
    EXPECT_EQ (chip.detectedType, ToleranceStore::instance().classifyStemName ("Kick"));
    EXPECT_FALSE (chip.detectedType.isEmpty());
    // The loudness is shown with one decimal (-14.25 appears as -14.2), followed by the name.
    EXPECT_EQ (chip.statusText(), "-14.2 LUFS  -  Kick");
    EXPECT_EQ (e.contextStrip.countVisibleChips(), 1);
    EXPECT_EQ (chip.getBounds(), Rect (0, 32, e.stripViewport.getWidth() - 1, 48));

    // At 2001 ms the chip goes stale. It keeps its name but drops the loudness to -70 and shows
    // the reader-lost text.
    setReaderAge (2001.0);
    e.timerCallback();
    EXPECT_TRUE (chip.isVisible());
    EXPECT_FALSE (chip.live);
    EXPECT_TRUE (chip.stale);
    EXPECT_EQ (chip.name, "Kick");
    EXPECT_FLOAT_EQ (chip.loudnessLufs, -70.0f);
    EXPECT_EQ (chip.statusText(), "reader lost -- re-add or reopen project  -  Kick");

    // At 30001 ms the chip is cleared and hidden, and its name returns to the slot's 1-based "Stem
    // 3".
    setReaderAge (30001.0);
    e.timerCallback();
    EXPECT_FALSE (chip.isVisible());
    EXPECT_FALSE (chip.hasContent);
    EXPECT_FALSE (chip.stale);
    EXPECT_EQ (chip.name, "Stem 3"); // back to the stem slot's name
    EXPECT_EQ (e.contextStrip.countVisibleChips(), 0);
}

TEST_F (EditorWindow, ChannelNamesOfStaleLiveAndStemChannels)
{
    auto& e = openEditor();
    test::ScopedTempFolder files;

    // A stale Reader without a name is "Ch N"; a live one without a name shows none.
    writer.create();
    // A claimed channel whose heartbeat was never published reads as stale. Its empty name is
    // shown as the 1-based "Ch 5".
    writer.tryClaim (4); // claimed, never published: heartbeat 0, stale
    publishReader (6, "");
    // A stem file with no Reader keeps its chip with the stem slot's name.
    ASSERT_TRUE (processor.getSlots().loadStemFile (9, EditorFixture::writeSine (files["bass.wav"])));
    e.timerCallback();

    EXPECT_TRUE (e.channelChips[4]->stale);
    EXPECT_EQ (e.channelChips[4]->name, "Ch 5");
    EXPECT_TRUE (e.channelChips[6]->live);
    EXPECT_EQ (e.channelChips[6]->name, "");
    EXPECT_TRUE (e.channelChips[9]->isVisible());
    EXPECT_FALSE (e.channelChips[9]->live);
    EXPECT_EQ (e.channelChips[9]->name, "Stem 10");
    EXPECT_EQ (e.channelChips[9]->statusText(), "loaded  -  Stem 10");

    // A live Reader on the stem's channel replaces the name.
    publishReader (9, "Bass DI");
    e.timerCallback();
    EXPECT_EQ (e.channelChips[9]->name, "Bass DI");
    EXPECT_TRUE (e.channelChips[9]->live);

    // The selected channel and the stem-type choice reach the chip.
    e.selectedChannel = 9;
    processor.setStemTypeOverride (9, "bass");
    e.timerCallback();
    EXPECT_TRUE (e.channelChips[9]->selected);
    EXPECT_EQ (e.channelChips[9]->typeOverride, "bass");
    EXPECT_FALSE (e.channelChips[4]->selected);
}

TEST_F (EditorWindow, ChipsGetTheKnowledgeBaseTypesWithoutCatalogueDuplicates)
{
    auto& e = openEditor();
    const auto types = ToleranceStore::instance().listStemTypes();
    ASSERT_FALSE (types.isEmpty());

    for (const auto& chip : e.channelChips)
    {
        // Every chip gets the full stem type list. Its instrument groups hold only ids missing
        // from that list, none of the groups is empty, and they hold at most 56 ids in total.
        EXPECT_EQ (chip->typeList, types);
        size_t ids = 0;

        for (const auto& group : chip->instrumentGroups)
        {
            EXPECT_FALSE (group.ids.isEmpty()) << group.name;

            for (const auto& id : group.ids)
                EXPECT_FALSE (types.contains (id)) << id;

            ids += (size_t) group.ids.size();
        }

        EXPECT_LE (ids, 56u);
    }
}

TEST_F (EditorWindow, ReferenceChipsShowTheLoadedFilesName)
{
    auto& e = openEditor();
    test::ScopedTempFolder files;
    ASSERT_TRUE (processor.getSlots().loadReferenceFile (1, EditorFixture::writeSine (files["my.song.final.wav"])));
    e.timerCallback();

    EXPECT_FALSE (e.refChips[0]->loaded);
    EXPECT_TRUE (e.refChips[1]->loaded);
    // Only the last extension is dropped, so "my.song.final.wav" shows as "my.song.final".
    EXPECT_EQ (e.refChips[1]->name, "my.song.final");

    processor.getSlots().clearReference (1);
    e.timerCallback();
    EXPECT_FALSE (e.refChips[1]->loaded);
    // Clearing the slot empties both the loaded flag and the name on the next tick.
    EXPECT_EQ (e.refChips[1]->name, "");
}

TEST (ReferenceDisplayName, LastPartWithoutItsExtension)
{
    // The name is taken after the last slash or backslash, and dots in folder names are ignored. A
    // name that starts with its only dot, such as ".wav", is kept whole.
    const std::pair<const char*, const char*> cases[] {
        { "C:\\Music\\song.final.wav", "song.final" },
        { "C:\\Music\\.wav", ".wav" },
        { "song.wav", "song" },
        { "no extension", "no extension" },
        { "/home/me/mixes/master v2.wav", "master v2" },
        { "/home/me.v2/track", "track" },
        { "C:\\Mix.old\\take", "take" },
        { "D:\\Refs\\Artist - Song (Master).mp3", "Artist - Song (Master)" },
        { "/home/me/Music/.wav", ".wav" },
        { "/home/me/Music/club.ref.flac", "club.ref" },
        { "/srv/a.b/c", "c" },
        { "relative.wav", "relative" },
        { "", "" },
    };

    for (const auto& [path, name] : cases)
        EXPECT_EQ (referenceDisplayName (path), name) << path;

    // A damaged project's text far longer than any path names no file: the chip shows its end,
    // never all of it.
    const auto cyrillic = juce::String::fromUTF8 ("\xd0\xb3");
    // A name of 500000 copies of one two-byte character plus ".wav". The result must be between
    // 401 and 1024 characters and made only of that character, so it is the tail of the name with
    // the extension gone.
    const auto overlong = "/" + juce::String::repeatedString (cyrillic, 500000) + ".wav";
    const auto shown = referenceDisplayName (overlong);
    EXPECT_LE (shown.length(), 1024);
    EXPECT_GT (shown.length(), 400);
    EXPECT_EQ (shown, juce::String::repeatedString (cyrillic, shown.length()));
}
