// The stems-list request body on fixed inputs, byte for byte.
#include "chat/ui/ChatComponent.h"
#include "processor/NuvraAudioProcessor.h"

#include "helpers/ChatPanelTestKit.h"
#include "helpers/GuiTestKit.h"
#include "helpers/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

using namespace nuvra;
using namespace nuvra::test;

namespace
{
struct StemsListBody : GuiFixture
{
    UniqueBlockName block;
    NuvraAudioProcessor processor { block.name };
    RecordingRequestSender* sender = nullptr;
    std::unique_ptr<ChatComponent> panel = makeRecordingPanel (processor, sender);

    ~StemsListBody() override
    {
        panel.reset();
        runPostedMessages();
    }
};
} // namespace

TEST_F (StemsListBody, StaysByteForByteOnFixedInputs)
{
    panel->sendStemsList ("01 Kick.wav \"punchy\"\nBass.wav", "Ref A.mp3", "Techno");
    ASSERT_EQ (sender->sent.size(), 1u);
    EXPECT_EQ (sender->sent[0].body,
               "{\"model\":\"gpt-4o\",\"temperature\":0,\"seed\":42,\"messages\":[{\"role\":\"user\",\"content\":\"Here are my stems "
               "to analyze:\\n\\n01 Kick.wav \\\"punchy\\\"\\nBass.wav\\nReference tracks for comparison:\\nRef A.mp3\\n\\nGenre "
               "context: Techno\"}],\"nuvra\":{\"kind\":\"stems\",\"slots\":{}}}");
    EXPECT_EQ (sender->sent[0].context.kind, "stems");

    // In another answer language the body carries both language slots; pinned by its digest. (The
    // next stems list goes out once the first has its answer.)
    sender->sent[0].onComplete ({ true, "Stems fine." });
    pumpUntil ([this] { return ! panel->getSession().isBusy(); });
    panel->getSession().setLanguage ("Deutsch", true);
    panel->sendStemsList ("Kick.wav\tlead", {}, {});
    ASSERT_EQ (sender->sent.size(), 2u);
    const auto& german = sender->sent[1].body;
    EXPECT_EQ ((int) german.getNumBytesAsUTF8(), 4133);
    EXPECT_EQ (juce::SHA256 (german.toRawUTF8(), german.getNumBytesAsUTF8()).toHexString(),
               "e69209201c078eb63bb2acf9e69e01db18219a83fe2a3c5f82b0ea5d88dec709");
}
