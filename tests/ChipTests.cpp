// The channel and reference chips: what a chip shows for each Reader and stem state, the level
// text, the stem-type menu, drops, the strip's height, and the names the chips show for files.
#include "helpers/EditorTestKit.h"
#include "helpers/SlotsTestKit.h"

#include "processor/ToleranceStore.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
// Adds a temporary folder for the WAV files these tests write.
struct Chips : test::EditorFixture
{
    test::ScopedTempFolder files;
};

// none means no Reader is published; the other three come from the Reader's age set in the test.
enum class ReaderState
{
    none,
    live,
    stale,
    gone
};

enum class StemState
{
    empty,
    loaded,
    analysed
};

// The four ways a chip can paint its dot, in the order dotOf checks them.
enum class Dot
{
    live,
    stale,
    filled,
    outline
};

/** Which of the four dots the chip paints (the order of the paint's branches). */
Dot dotOf (const ChannelChip& chip)
{
    // Live is checked first, so a live Reader wins whatever stem is loaded.
    if (chip.live)
        return Dot::live;

    if (chip.stale)
        return Dot::stale;

    // Without a Reader, any content or analysis gives a filled dot; only a chip with neither shows
    // the outline.
    return (chip.hasContent || chip.analysed) ? Dot::filled : Dot::outline;
}
} // namespace

TEST_F (Chips, StatePerReaderAndStemSlot)
{
    // One row per Reader/stem combination, with every chip flag and status text that combination
    // must produce.
    struct Case
    {
        ReaderState reader;
        StemState stem;
        bool visible, live, stale, analysed;
        Dot dot;
        const char* status;
    };

    // A Reader's heartbeat is live up to 2 s old, stale up to 30 s, gone after that.
    const Case cases[] {
        { ReaderState::none, StemState::empty, false, false, false, false, Dot::outline, "empty  -  Stem 3" },
        { ReaderState::none, StemState::loaded, true, false, false, false, Dot::filled, "loaded  -  Stem 3" },
        { ReaderState::none, StemState::analysed, true, false, false, true, Dot::filled, "analyzed  -  Stem 3" },
        { ReaderState::live, StemState::empty, true, true, false, false, Dot::live, "-14.2 LUFS  -  Kick" },
        { ReaderState::live, StemState::analysed, true, true, false, true, Dot::live, "-14.2 LUFS  -  Kick" },
        { ReaderState::stale, StemState::empty, true, false, true, false, Dot::stale, "reader lost -- re-add or reopen project  -  Kick" },
        { ReaderState::stale, StemState::analysed, true, false, true, true, Dot::stale, "reader lost -- re-add or reopen project  -  Kick" },
        { ReaderState::gone, StemState::empty, false, false, false, false, Dot::outline, "empty  -  Stem 3" },
        { ReaderState::gone, StemState::loaded, true, false, false, false, Dot::filled, "loaded  -  Stem 3" },
    };

    const auto stemFile = writeSine (files["drums.wav"]);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("reader " + std::to_string ((int) c.reader) + ", stem " + std::to_string ((int) c.stem));
        // Each case gets its own block name, processor and editor, so no Reader published in one
        // case can be seen by the next.
        test::UniqueBlockName caseBlock;
        ReaderLink caseWriter { caseBlock.name };
        NuvraAudioProcessor caseProcessor { caseBlock.name };
        NuvraPluginEditor e (caseProcessor);
        e.stopTimer();

        if (c.reader != ReaderState::none)
        {
            // The Reader is created, claims channel 2, and publishes "Kick" with a momentary level
            // of -14.2.
            caseWriter.create();
            caseWriter.tryClaim (2);
            ReaderMeasures measures;
            measures.momentaryLufs = -14.2f;
            caseWriter.publish (2, "Kick", 4, measures, 10, 48000, heartbeat);
        }

        // Example ages: 2500 is past the 2 s limit and reads stale; 30001 is past 30 s and reads
        // as gone; 100 is live. For none, nothing reads the age.
        setReaderAge (c.reader == ReaderState::stale ? 2500.0 : c.reader == ReaderState::gone ? 30001.0 : 100.0);

        if (c.stem != StemState::empty)
        {
            // The stem goes into the same slot the Reader claimed, so both sources land on chip 2.
            ASSERT_TRUE (caseProcessor.getSlots().loadStemFile (2, stemFile));
            const bool analysed = c.stem == StemState::analysed;
            ASSERT_TRUE (test::changeStem (caseProcessor.getSlots(), 2, [analysed] (StemSlot& slot) { slot.analysed = analysed; }));
        }

        // One refresh copies the Reader and stem state into the chips.
        e.timerCallback();
        const auto& chip = *e.channelChips[2];
        EXPECT_EQ (chip.isVisible(), c.visible);
        // In every case hasContent equals visibility: a chip is shown only when something is on
        // it.
        EXPECT_EQ (chip.hasContent, c.visible);
        EXPECT_EQ (chip.live, c.live);
        EXPECT_EQ (chip.stale, c.stale);
        EXPECT_EQ (chip.analysed, c.analysed);
        EXPECT_EQ (dotOf (chip), c.dot);
        EXPECT_EQ (chip.statusText(), c.status);
    }
}

TEST (ChipLevelText, TextAndColourOfTheLevel)
{
    // Resets the process-wide UI state first, so the palette colours compared below come from that
    // state and not from an earlier test's scheme.
    test::resetProcessUiState();
    using P = ThemePalette;

    struct Case
    {
        float lufs;
        const char* text;
        juce::Colour colour;
    };

    // Bands by case: -69 and below is "no signal" in accent at 80%; above that up to -23 is
    // dimText; above -23 up to -9 is positive; by -5 it is red.
    const Case cases[] {
        { -70.0f, "no signal", P::accent.withAlpha (0.8f) },
        { -69.0f, "no signal", P::accent.withAlpha (0.8f) },
        { -68.9f, "-68.9 LUFS", P::dimText },
        { -23.0f, "-23.0 LUFS", P::dimText },
        { -22.9f, "-22.9 LUFS", P::positive },
        { -14.2f, "-14.2 LUFS", P::positive },
        { -9.0f, "-9.0 LUFS", P::positive },
        { -5.0f, "-5.0 LUFS", juce::Colour (0xffff5555) },
    };

    // With an empty name the status has no "  -  name" suffix, so only the level text is compared.
    ChannelChip chip (0);
    chip.name = {};
    chip.live = true;
    chip.hasContent = true;

    for (const auto& c : cases)
    {
        chip.loudnessLufs = c.lufs;
        EXPECT_EQ (chip.statusText(), c.text) << c.lufs;
        EXPECT_EQ (chip.statusColour(), c.colour) << c.lufs;
    }

    // Without a live Reader the level is not shown, whatever it holds.
    chip.live = false;
    // With content but no live Reader the chip says "loaded" in dimText, even though a level is
    // stored.
    chip.loudnessLufs = -5.0f;
    EXPECT_EQ (chip.statusText(), "loaded");
    EXPECT_EQ (chip.statusColour(), P::dimText);
}

TEST (ChipTypeLine, OverrideDetectedOrAskForOne)
{
    test::resetProcessUiState();
    using P = ThemePalette;
    ChannelChip chip (0);

    // With no type of any kind, the line asks for one in accent at 90%.
    EXPECT_EQ (chip.typeLineText(), "Set instrument");
    EXPECT_EQ (chip.typeLineColour(), P::accent.withAlpha (0.9f));

    // A detected type is shown with "Auto: ", and its colour is dimmer until the channel has
    // content.
    chip.detectedType = "lead_vocal";
    EXPECT_EQ (chip.typeLineText(), "Auto: Lead Vocal");
    EXPECT_EQ (chip.typeLineColour(), P::dimText.darker (0.2f)); // nothing on the channel
    chip.hasContent = true;
    EXPECT_EQ (chip.typeLineColour(), P::text);

    // An override is shown without the "Auto: " prefix and replaces the detected type.
    chip.typeOverride = "french_horn";
    EXPECT_EQ (chip.typeLineText(), "French Horn");
    EXPECT_EQ (chip.typeLineColour(), P::text);
}

TEST (InstrumentLabel, UnderscoresBecomeSpacesAndCapitals)
{
    // Each underscore becomes a space and the letter after it is capitalised, as is the first
    // letter; other letters keep their case. So "a__b" gives "A  B", and an empty id stays empty.
    const std::pair<const char*, const char*> cases[] {
        { "french_horn", "French Horn" }, { "kick", "Kick" },       { "", "" },
        { "a__b", "A  B" },               { "_x", " X" },           { "vocal_chop", "Vocal Chop" },
        { "mIxEd_case", "MIxEd Case" },   { "trailing_", "Trailing " },
    };

    for (const auto& [id, label] : cases)
        EXPECT_EQ (instrumentLabel (id), label) << id;
}

TEST (InstrumentCatalogue, EightGroupsFiftySixIds)
{
    // The eight group sizes must add up to 56 ids; the first and last groups are checked by name
    // and by one id each.
    const auto groups = buildInstrumentCatalogue();
    ASSERT_EQ (groups.size(), 8u);
    int ids = 0;

    for (const auto& group : groups)
        ids += group.ids.size();

    EXPECT_EQ (ids, 56);
    EXPECT_EQ (groups[0].name, "Percussion");
    EXPECT_EQ (groups[0].ids[0], "conga");
    EXPECT_EQ (groups[7].name, "FX & Transitions");
    EXPECT_EQ (groups[7].ids[4], "foley");
}

TEST (ChannelColours, SixteenRepeatingColours)
{
    // Chips 16–31 reuse the 16 colours in order.
    EXPECT_EQ (channelColours.size(), 16u);
    EXPECT_EQ (channelColours[0], 0xff4a8fe7u); // chips 0 and 16 share it
    EXPECT_EQ (channelColours[16 % 16], channelColours[0]);
    EXPECT_EQ (channelColours[7], 0xffc04040u);
    EXPECT_EQ (channelColours[15], 0xff9060c0u);
}

//==================================================================================================
namespace
{
// A flat record of one menu entry, with its nesting depth.
struct MenuItemInfo
{
    int id;
    juce::String text;
    bool ticked;
    int depth;
    bool header;
};

// Walks the menu depth-first: each submenu's items follow their parent item at depth + 1, so
// findItem searches every level.
void collectItems (const juce::PopupMenu& menu, std::vector<MenuItemInfo>& out, int depth = 0)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.itemID, item.text, item.isTicked, depth, item.isSectionHeader });

        if (item.subMenu != nullptr)
            collectItems (*item.subMenu, out, depth + 1);
    }
}

// Returns the first item with exactly that text, or nullptr; the pointer is valid only while the
// vector is unchanged.
const MenuItemInfo* findItem (const std::vector<MenuItemInfo>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;

    return nullptr;
}
} // namespace

TEST (ChipTypeMenu, ItemIdsAndTheTypeEachStandsFor)
{
    test::resetProcessUiState();
    ChannelChip chip (4);
    // catalogueWithout drops the listed types from the catalogue groups, so no type appears twice
    // in the menu.
    chip.typeList = { "bass", "drums", "kick", "pad", "vocal" };
    chip.instrumentGroups = catalogueWithout (chip.typeList);
    chip.detectedType = "kick";

    std::vector<MenuItemInfo> items;
    collectItems (chip.buildTypeMenu(), items);

    // With no override, item 1 is "Auto", labelled with the detected type.
    ASSERT_NE (findItem (items, "Auto (Kick)"), nullptr);
    EXPECT_EQ (findItem (items, "Auto (Kick)")->id, 1);
    EXPECT_TRUE (findItem (items, "Auto (Kick)")->ticked); // no override: automatic
    // List types take ids from 2 up, in list order: bass is 2 and vocal, the fifth, is 6.
    EXPECT_EQ (findItem (items, "Bass")->id, 2);
    EXPECT_EQ (findItem (items, "Vocal")->id, 6);
    ASSERT_NE (findItem (items, "More instruments"), nullptr);
    EXPECT_TRUE (findItem (items, "More instruments")->header);

    // The first submenu's ids are numbered from the type list's size + 2.
    EXPECT_EQ (findItem (items, "Conga")->id, 7);
    EXPECT_EQ (findItem (items, "Conga")->depth, 1);
    EXPECT_EQ (chip.extraTypeIds.size(), 56);
    EXPECT_EQ (chip.extraTypeIds[2], "shaker");

    struct Case
    {
        int result;
        bool stands;
        const char* type;
    };

    // Trace: 0 means dismissed; 1 is Auto, with an empty type; 9 is extraTypeIds[2] ("shaker"); 62
    // is the last extra ("foley"); 63 and -1 are out of range.
    const Case cases[] { { 0, false, "" },         { 1, true, "" },          { 2, true, "bass" },
                         { 6, true, "vocal" },     { 7, true, "conga" },     { 9, true, "shaker" },
                         { 62, true, "foley" },    { 63, false, "" },        { -1, false, "" } };

    for (const auto& c : cases)
    {
        // The placeholder shows whether typeForMenuResult writes the type; it is checked only when
        // the result stands for a type.
        juce::String type { "unchanged" };
        EXPECT_EQ (chip.typeForMenuResult (c.result, type), c.stands) << c.result;

        if (c.stands)
            EXPECT_EQ (type, c.type) << c.result;
    }

    // The menu's completion reports the type; "Auto" reports an empty one; 0 reports nothing.
    std::vector<std::pair<int, juce::String>> chosen;
    chip.onTypeChosen = [&chosen] (int index, const juce::String& type) { chosen.emplace_back (index, type); };
    // Results 9 and 1 report to onTypeChosen with the chip's index, 4; results 0 and 500 report
    // nothing.
    chip.typeMenuFinished (9);
    chip.typeMenuFinished (1);
    chip.typeMenuFinished (0);
    chip.typeMenuFinished (500);
    ASSERT_EQ (chosen.size(), 2u);
    EXPECT_EQ (chosen[0], std::make_pair (4, juce::String ("shaker")));
    EXPECT_EQ (chosen[1], std::make_pair (4, juce::String()));
}

TEST (ChipTypeMenu, TicksFollowTheOverride)
{
    test::resetProcessUiState();
    ChannelChip chip (0);
    chip.typeList = { "bass", "kick" };
    chip.instrumentGroups = catalogueWithout (chip.typeList);

    // Rebuilds the menu on each call, so the ticks follow the current override.
    const auto tickedTexts = [&chip]
    {
        std::vector<MenuItemInfo> items;
        collectItems (chip.buildTypeMenu(), items);
        juce::StringArray ticked;

        for (const auto& item : items)
            if (item.ticked)
                ticked.add (item.text);

        return ticked;
    };

    chip.typeOverride = "kick";
    EXPECT_EQ (tickedTexts(), juce::StringArray ({ "Kick" }));
    // An override found in the catalogue ticks both its submenu entry and its item.
    chip.typeOverride = "cello"; // the submenu and its item
    EXPECT_EQ (tickedTexts(), juce::StringArray ({ "Strings", "Cello" }));
    chip.typeOverride = "theremin"; // in neither list: nothing, not even "Auto"
    EXPECT_TRUE (tickedTexts().isEmpty());
    // With no override and no detected type, the Auto item is just "Auto" and is ticked.
    chip.typeOverride = {};
    EXPECT_EQ (tickedTexts(), juce::StringArray ({ "Auto" }));

    // Without catalogue ids left there is no "More instruments" section.
    chip.instrumentGroups.clear();
    std::vector<MenuItemInfo> items;
    collectItems (chip.buildTypeMenu(), items);
    EXPECT_EQ (findItem (items, "More instruments"), nullptr);
    EXPECT_TRUE (chip.extraTypeIds.isEmpty());
}

TEST_F (Chips, ClickOnTheTypeLineOpensTheMenuElsewhereReportsTheClick)
{
    auto& e = openEditor();
    e.stopTimer();
    publishReader (0, "Kick");
    e.timerCallback();

    auto& chip = *e.channelChips[0];
    ASSERT_TRUE (chip.isVisible());
    std::vector<int> clicks;
    chip.onClick = [&clicks] (int index) { clicks.push_back (index); };

    // Before the first paint there is no type line: every click is a click.
    const auto clickAt = [&chip] (juce::Point<int> p)
    {
        const auto time = juce::Time::getCurrentTime();
        juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, &chip, &chip, time, p.toFloat(), time, 1, false);
        chip.mouseUp (event);
    };

    // Before the first paint typeLineArea is empty, so even a click on the type line counts as a
    // plain click.
    clickAt ({ 60, 12 });
    EXPECT_EQ (clicks.size(), 1u);

    test::renderComponent (chip); // paints, which places the type line
    ASSERT_FALSE (chip.typeLineArea.isEmpty());
    // The type line starts at (42, 3) and is 20 px high, so (60, 12) falls inside it and (60, 40)
    // does not.
    EXPECT_EQ (chip.typeLineArea.getPosition(), juce::Point<int> (42, 3));
    EXPECT_EQ (chip.typeLineArea.getHeight(), 20);

    clickAt ({ 60, 12 });
    EXPECT_EQ (clicks.size(), 1u);
    // dismissAllActiveMenus returns true only if a menu was open, which shows the click opened the
    // type menu.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()); // the type menu was open

    clickAt ({ 60, 40 }); // the status line
    EXPECT_EQ (clicks.size(), 2u);

    // With no known types the type line opens no menu, and a click there counts as a plain click.
    chip.typeList.clear(); // no types known: the type line is just part of the chip
    clickAt ({ 60, 12 });
    EXPECT_EQ (clicks.size(), 3u);
}

TEST_F (Chips, DropsHandOnTheFirstPathWhateverItIs)
{
    auto& e = openEditor();
    const auto audio = writeSine (files["a.wav"]);
    files["b.wav"].create();
    const auto folder = files["folder"];
    ASSERT_TRUE (folder.createDirectory());

    // The test runs once for channel chip 7 and once for reference chip 2.
    for (juce::Component* component : { (juce::Component*) e.channelChips[7].get(), (juce::Component*) e.refChips[2].get() })
    {
        auto* target = dynamic_cast<juce::FileDragAndDropTarget*> (component);
        ASSERT_NE (target, nullptr);
        std::vector<std::pair<int, juce::File>> drops;
        const auto record = [&drops] (int index, const juce::File& file) { drops.emplace_back (index, file); };

        if (auto* chip = dynamic_cast<ChannelChip*> (component))
            chip->onFileDropped = record;
        else
            dynamic_cast<RefChip*> (component)->onFileDropped = record;

        // An empty drag is refused, but any path, even a folder's, is accepted for the drag.
        EXPECT_FALSE (target->isInterestedInFileDrag ({}));
        EXPECT_TRUE (target->isInterestedInFileDrag ({ folder.getFullPathName() }));

        // Of several paths, only the first is handed on. The empty and relative paths that follow
        // are dropped before they reach the callback.
        target->filesDropped ({ audio.getFullPathName(), files["b.wav"].getFullPathName(), folder.getFullPathName() }, 3, 4);
        target->filesDropped ({ "" }, 0, 0);
        target->filesDropped ({ "relative/path.wav" }, 0, 0);
        // A folder goes on to the owner, which refuses it and says so in the chat.
        target->filesDropped ({ folder.getFullPathName() }, 0, 0);

        ASSERT_EQ (drops.size(), 2u);
        EXPECT_EQ (drops[0].second, audio);
        EXPECT_EQ (drops[1].second, folder);
        // The callback gets the chip's own index.
        EXPECT_EQ (drops[0].first, component == e.refChips[2].get() ? 2 : 7);
    }
}

TEST_F (Chips, PreferredStripHeightFollowsTheVisibleChips)
{
    auto& e = openEditor();
    e.stopTimer();
    e.timerCallback();

    // Height is 32 + 48 per visible chip: 0 gives 32, 1 gives 80, 5 gives 272 and 32 gives 1568.
    for (const auto [visible, height] : { std::pair { 0, 32 }, { 1, 80 }, { 5, 272 }, { 32, 1568 } })
    {
        for (int i = 0; i < 32; ++i)
            e.channelChips[(size_t) i]->setVisible (i < visible);

        EXPECT_EQ (e.contextStrip.countVisibleChips(), visible);
        EXPECT_EQ (e.contextStrip.getPreferredHeight(), height) << visible;
    }
}
