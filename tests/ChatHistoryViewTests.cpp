// The chat's message list: heights from the text renderer, the per-row height cache, what a paint
// draws, and pictures of a long conversation in every colour scheme.
#include "chat/ui/ChatHistoryComponent.h"
#include "look/ThemePalette.h"
#include "service/ChatLimits.h"

#include "helpers/GuiTestKit.h"

#include <gtest/gtest.h>

using namespace nuvra;

namespace
{
/** Each test starts and ends with the Dark palette and the normal text scale. */
struct ChatHistoryView : test::GuiFixture
{
};

juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** A conversation that uses every line rule, three languages, a 2,000-character message and a
    word longer than any bubble. */
ChatMessages longConversation()
{
    juce::String longMessage;

    while (longMessage.length() < 2000)
        longMessage << "The low end sits at -9.5 dB below the kick, so the bass and kick share 60 Hz; "
                       "a 2 dB cut at 250 Hz and 120ms of release keep it moving. ";

    return {
        { "How does my mix sound? The kick feels weak.", true },
        { utf8 ("FULL MIX OVERVIEW\n"
          "Your mix reads -11.8 LUFS integrated with a true peak of -0.4 dBTP.\n"
          "---\n"
          "LOW END\n"
          "- Kick: sits at -14 dBFS RMS, 3 dB under the bass\n"
          "- Bass: crest 9.1 dB, width 12%\n"
          "\xe2\x80\xa2 Cut 3 dB at 300 Hz on the pads\n"
          "-- SEVERITY: HIGH\n"
          "-- note: the sub below 40 Hz is 6 dB hot\n"
          "Next Steps\n"
          "RMS: -14 dBFS\n"
          "**NOTE:** check the low end in mono\n"
          "====\n"
          "Loudness range 6.2 LU, short-term range 4 dB."), false },
        { utf8 ("Wie klingt der Bass? Größere Wärme wäre schön, die Höhen sind zu schärf."), true },
        { utf8 ("KLANGBALANCE\nDer Bass liegt bei -16 LUFS und übertönt die Gitarre um 4 dB.\n- Absenkung: 2 dB bei 250 Hz für mehr Klarheit\nSchöne Grüße"), false },
        { utf8 ("¿Cómo suena la voz? ¿Está demasiado brillante?"), true },
        { utf8 ("ANÁLISIS DE LA VOZ\nLa voz está a -18 LUFS con un pico de -3 dBTP.\n- Reducción: 3 dB a 5 kHz para suavizar la sibilancia\nEn resumen, muy bien."), false },
        { utf8 ("Hoe klinkt de mix? Is het geheel één geheel?"), true },
        { utf8 ("MIXBALANS\nDe mix zit op -10 LUFS; de basdrum is 2 dB te zacht.\n- Verhoog 1.5 dB op 60 Hz voor meer druk\nTot ziens, ruïne café"), false },
        { "Detailed notes\n" + longMessage.trimEnd(), false },
        { "Word check\nHere is a very long word: " + juce::String::repeatedString ("Supercalifragilistic", 12) + " and then normal text again.", false },
        { "thanks!", true },
    };
}
} // namespace

TEST_F (ChatHistoryView, EmptyViewAndEmptyMessageHeights)
{
    ChatHistoryComponent view;
    view.setSize (400, 10);
    view.layoutMessages();
    EXPECT_EQ (view.getHeight(), 60);

    view.appendMessage ({}, false);
    // Bubble max(10 + 24 + 0, 30) = 34, row 46, plus 10 above and 10 below.
    EXPECT_EQ (view.getHeight(), 10 + 46 + 10);

    ChatHistoryComponent::Row row { { {}, true } };
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (image);
    EXPECT_EQ (view.drawMessage (g, row, 0, 380, true), 46);
}

TEST_F (ChatHistoryView, NoWidthLeavesTheHeightAlone)
{
    ChatHistoryComponent view;
    view.setBounds (0, 0, 0, 123);
    view.appendMessage ("hello", true);
    view.layoutMessages();
    EXPECT_EQ (view.getHeight(), 123);
    EXPECT_EQ (view.getNumMeasurements(), 0);
}

TEST_F (ChatHistoryView, RowHeightsFollowTheTextAndTheScale)
{
    ChatHistoryComponent view;
    view.setSize (400, 10);

    juce::Image image (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (image);

    struct Case
    {
        const char* text;
        bool fromUser;
        float scale;
        int expected;
    };

    // Row height = int (max (10 s + 24 + T, 30) + 12), T the text block's height (19 s per line).
    const std::vector<Case> cases {
        { "hello", true, 1.0f, (int) (10 + 24 + 19 + 12) },
        { "hello\n\nthere", true, 1.0f, (int) (10 + 24 + 19 + 9.5f + 19 + 12) },
        { "hello", true, 1.5f, (int) (15 + 24 + 28.5f + 12) },
        { "---", true, 1.25f, (int) (12.5f + 24 + 0.6f * 23.75f + 12) },
        { "hello", true, 1.1f, (int) (10 + 24 + 19 + 12) }, // not a chat scale: taken as 1.0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        globalFontScale = c.scale;
        ChatHistoryComponent::Row row { { c.text, c.fromUser } };
        EXPECT_EQ (view.drawMessage (g, row, 0, 380, true), c.expected);
    }
}

TEST_F (ChatHistoryView, LayoutMeasuresOnlyNewOrStaleRows)
{
    ChatHistoryComponent view;
    view.setSize (400, 10);

    for (int i = 0; i < 20; ++i)
        view.appendMessage ("message " + juce::String (i) + "\n- with a bullet at -3 dB", i % 2 == 0);

    EXPECT_EQ (view.getNumMeasurements(), 20); // each append measured only its own row
    const auto height = view.getHeight();

    view.layoutMessages();
    EXPECT_EQ (view.getNumMeasurements(), 20);

    // Painting in the steady state measures nothing and changes no height.
    juce::Image canvas (juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g (canvas);
        view.paintEntireComponent (g, false);
    }
    EXPECT_EQ (view.getNumMeasurements(), 20);

    globalFontScale = 1.5f;
    view.layoutMessages();
    EXPECT_EQ (view.getNumMeasurements(), 40);
    EXPECT_GT (view.getHeight(), height);

    globalFontScale = 1.1f; // read as 1.0: every row is stale again, once
    view.layoutMessages();
    view.layoutMessages();
    EXPECT_EQ (view.getNumMeasurements(), 60);
    EXPECT_EQ (view.getHeight(), height);

    view.setSize (300, view.getHeight()); // a new width re-measures every row
    EXPECT_EQ (view.getNumMeasurements(), 80);

    view.setMessages (view.getMessages());
    EXPECT_EQ (view.getNumMeasurements(), 100);
    EXPECT_EQ (view.getMessages().size(), 20u);
    EXPECT_TRUE (view.getMessages()[0].fromUser);
    EXPECT_FALSE (view.getMessages()[1].fromUser);
}

TEST_F (ChatHistoryView, UserAtTheRightAssistantAtTheLeft)
{
    ChatHistoryComponent view;
    view.setSize (400, 10);
    view.appendMessage ("from the user", true);
    view.appendMessage ("from NUVRA", false);

    juce::Image canvas (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (canvas);
        view.paintEntireComponent (g, false);
    }

    // The user's avatar (fixed 0xFF1E2130) at x = w - 16 = 364.., the assistant's (accentDark) at 10..
    const auto userAvatar = canvas.getPixelAt (364 + 13, 10 + 3);
    EXPECT_EQ (userAvatar, juce::Colour (0xff1e2130));
    const auto firstRowHeight = 10 + 24 + 19 + 12;
    const auto assistantAvatar = canvas.getPixelAt (10 + 3, 10 + firstRowHeight + 13);
    EXPECT_EQ (assistantAvatar, ThemePalette::accentDark);
}

TEST_F (ChatHistoryView, LongConversationInEveryScheme)
{
    ChatHistoryComponent view;
    view.setSize (520, 10);
    view.setMessages (longConversation());

    for (auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::highContrast, NuvraColourScheme::light, NuvraColourScheme::colourBlind })
    {
        applySchemePalette (scheme);
        const auto image = test::snapshot (view, "ChatHistoryView-long-" + getColourSchemeNames()[(int) scheme].replaceCharacter (' ', '-'));

        // The scheme's inset behind the bubbles, the assistant's bubble in its control colour.
        EXPECT_TRUE (test::pixelIs (image, 2, 2, ThemePalette::inset));
        EXPECT_TRUE (test::pixelIs (image, 300, 10 + 65 + 40, ThemePalette::control));
        EXPECT_GT (test::countPixelsUnlike (image, view.getLocalBounds(), ThemePalette::inset), 20000);
    }
}

TEST_F (ChatHistoryView, PaintDrawsOnlyTheRowsInTheClip)
{
    ChatHistoryComponent view;
    view.setSize (400, 10);

    for (int i = 0; i < 200; ++i)
        view.appendMessage ("row " + juce::String (i), false);

    // A paint of a small window far down draws its rows and leaves the rest of the image alone.
    juce::Image canvas (juce::Image::ARGB, 400, view.getHeight(), true);
    {
        juce::Graphics g (canvas);
        g.reduceClipRegion (0, 5000, 400, 200);
        view.paintEntireComponent (g, false);
    }

    EXPECT_EQ (canvas.getPixelAt (200, 100).getAlpha(), 0);
    EXPECT_EQ (canvas.getPixelAt (2, 5100), ThemePalette::inset);
    EXPECT_LE (view.getNumTextLayouts(), 5) << "only the rows in the clip are laid out for drawing";

    // A paint of everything lays every row out, and only the rows painted last keep their text.
    {
        juce::Graphics g (canvas);
        view.paintEntireComponent (g, false);
    }

    EXPECT_GE (view.getNumTextLayouts(), 200);
    EXPECT_EQ (view.getNumRowsLaidOut(), ChatHistoryComponent::maxRowsLaidOut);

    view.setMessages ({ { "one", true } });
    EXPECT_EQ (view.getNumRowsLaidOut(), 0);
}

TEST_F (ChatHistoryView, ARepaintDrawsTheLaidOutTextAgain)
{
    ChatHistoryComponent view;
    view.setSize (520, 10);
    view.appendMessage ("LOW END\nThe kick sits at -14 dBFS.\n- Cut 3 dB at 300 Hz", false);

    juce::Image canvas (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    const auto paint = [&]
    {
        juce::Graphics g (canvas);
        view.paintEntireComponent (g, false);
    };

    paint();
    EXPECT_EQ (view.getNumTextLayouts(), 1);
    const auto darkBubble = canvas.getPixelAt (300, 20);

    // A repaint, and a repaint in another colour scheme, draw the same layout in the colours of now.
    paint();
    applySchemePalette (NuvraColourScheme::light);
    paint();
    EXPECT_EQ (view.getNumTextLayouts(), 1);
    EXPECT_NE (canvas.getPixelAt (300, 20), darkBubble);
    EXPECT_EQ (canvas.getPixelAt (300, 20), ThemePalette::control);

    // A new width lays the text out again.
    view.setSize (400, view.getHeight());
    canvas = juce::Image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    paint();
    EXPECT_EQ (view.getNumTextLayouts(), 2);
}

TEST_F (ChatHistoryView, LongWordAndLongestMessageInEveryScheme)
{
    // What the chat keeps of a 1 MiB answer of markup, and headings and lines that are one long word.
    juce::String markup;

    while (markup.length() < 2 * ChatLimits::maxMessageLength)
        markup << "## LOW END AND SUB\n- Kick: sits at -14 dBFS RMS, 3 dB under the bass\n-- SEVERITY: HIGH\n"
                  "The **bass** reads -12.5 dBFS RMS, so **cut 3 dB at 300 Hz** and keep 120ms of release.\n---\n";

    const auto word = juce::String::repeatedString ("Supercalifragilistic", 75);
    const ChatMessages messages {
        { word, false },
        { "Word\nA long one: " + word + " and then normal text again.", false },
        { word, true },
        { ChatLimits::fitMessage (markup), false },
    };

    ChatHistoryComponent view;
    view.setSize (520, 10);
    view.setMessages (messages);
    ASSERT_LT (view.getHeight(), 40000);

    for (auto scheme : { NuvraColourScheme::dark, NuvraColourScheme::highContrast, NuvraColourScheme::light, NuvraColourScheme::colourBlind })
    {
        applySchemePalette (scheme);
        const auto name = getColourSchemeNames()[(int) scheme].replaceCharacter (' ', '-');
        const auto image = test::renderComponent (view);

        // The top with the long words, and the end of the longest message with its note.
        test::writeSnapshot (image.getClippedImage ({ 0, 0, 520, 1400 }), "ChatHistoryView-longWords-" + name);
        test::writeSnapshot (image.getClippedImage ({ 0, image.getHeight() - 700, 520, 700 }), "ChatHistoryView-longestEnd-" + name);

        // Nothing is drawn right of the bubbles: every word was cut to the text box.
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 520 - 9; x < 520; ++x)
                ASSERT_TRUE (test::coloursClose (image.getPixelAt (x, y), ThemePalette::inset)) << name << " " << x << "," << y;
    }
}
