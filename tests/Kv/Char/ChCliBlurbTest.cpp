// The blurb list: copies of the texts in order, an empty one dropped with a log line, the
// additions and the clearing told to the UI; and the display getters the UI's portraits
// ask about agents the server never described.
#include "ChCliTestFixture.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliBlurb.h"

#include <string>
#include <vector>

namespace {

// Additions and clearings share this list, so it also keeps their order. An addition is stored as
// its flags and text, a clearing as flags ~0 with an empty text.
std::vector<std::pair<uint32_t, std::u16string>> g_chBlurbHeard;

// The texts are copied while the message is handled, so a later clearing of the blurbs can't touch
// what was heard.
int ChBlurbListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_BLURB_ADDED) {
        const auto& blurb = *static_cast<const CharCliBlurb*>(param);
        g_chBlurbHeard.push_back({blurb.flags, blurb.codedText});
    } else if (hdr->msgId == UI_MSG_BLURB_CLEARED)
        g_chBlurbHeard.push_back({~0u, u""});
    return FrameDefProc(hdr, param, result);
}

// Walks the blurbs with an index that CharCliBlurbEnum moves on by itself. At the end the index
// must equal the number of blurbs, and one more call must still fail.
std::vector<std::pair<uint32_t, std::u16string>> ChBlurbList() {
    std::vector<std::pair<uint32_t, std::u16string>> list;
    uint32_t index = 0;
    CharCliBlurb blurb;
    while (CharCliBlurbEnum(&index, &blurb))
        list.push_back({blurb.flags, blurb.codedText});
    EXPECT_EQ(index, list.size());
    EXPECT_FALSE(CharCliBlurbEnum(&index, &blurb)) << "still at the end";
    return list;
}

} // namespace

TEST_F(CharCliTest, BlurbsAreCopiedListedAndCleared) {
    g_chBlurbHeard.clear();
    const FrameId listener = FrameCreate(0, 0, 0, ChBlurbListener, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_BLURB_ADDED);
    FrameSubscribe(listener, UI_MSG_BLURB_CLEARED);
    CharCliBlurbClear();
    // The clearing just above is itself broadcast to the listener, so its entry is thrown away
    // before the real checks.
    g_chBlurbHeard.clear();

    char16_t text[] = u"\x0108\x0101\x0100";
    CharCliBlurbAdd(text, CHAR_BLURB_FLAG_HEADING);
    // Changes the caller's buffer after the first addition. A blurb that kept the pointer would
    // now read 0x109 instead of 0x108.
    text[0] = u'\x0109';
    CharCliBlurbAdd(text, 0);
    m_log.Take();
    CharCliBlurbAdd(u"", 0);
    CharCliBlurbAdd(nullptr, 0);
    EXPECT_NE(m_log.Take().find("without text"), std::string::npos);
    const std::vector<std::pair<uint32_t, std::u16string>> expected = {
        {CHAR_BLURB_FLAG_HEADING, u"\x0108\x0101\x0100"}, {0, u"\x0109\x0101\x0100"}};
    EXPECT_EQ(ChBlurbList(), expected) << "copies, not the caller's buffer";
    EXPECT_EQ(g_chBlurbHeard, expected);

    CharCliBlurbClear();
    EXPECT_TRUE(ChBlurbList().empty());
    EXPECT_EQ(g_chBlurbHeard.back().first, ~0u);
    FrameDestroy(listener);
}

TEST_F(CharCliTest, DisplayGettersAnswerZeroForAgentsNeverDescribed) {
    // Zero, a number above 16 bits and the largest id: none has a display record here, so the
    // getters must answer without one.
    for (AgentId agent : {AgentId(0), AgentId(70000), AgentId(0xFFFFFFFF)}) {
        EXPECT_EQ(CharCliAgentGetAppearance(agent), 0u) << agent;
        EXPECT_EQ(CharCliAgentGetEquipModel(agent, 4), 0u) << agent;
        EXPECT_EQ(CharCliAgentGetEquipDye(agent, 0), 0u) << agent;
    }
}
