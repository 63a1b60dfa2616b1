/*
 * Asks for encoded strings on behalf of frames and checks which texts come back as
 * FRAME_MSG_TEXT_DECODED. The string file is installed but held back until Deliver, so requests
 * can be replaced or cancelled while they wait. A hook turns each message into
 * "frame:userValue:text" in m_seen, which Seen empties between steps.
 */
#include "FrameTextTest.h"

#include "Engine/Controls/CtlStringFileTest.h"
#include "Engine/Text/Text.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class FrameTextDecodeTest : public FrameTextTest {
protected:
    void SetUp() override {
        FrameTextTest::SetUp();
        ASSERT_TRUE(m_file.Install("tests/Engine/Text/data/decode.bin"));
        g_frameGeomHook = [this](const FrameMsgHdr* hdr, const void* param, void*) {
            if (hdr->msgId != FRAME_MSG_TEXT_DECODED)
                return;
            auto msg = static_cast<const FrameTextDecodedMsg*>(param);
            m_seen.push_back(FrameTestFmt("%u:%u:", hdr->frameId, msg->userValue) + Utf8(msg->text));
        };
    }
    void TearDown() override {
        FrameTextTest::TearDown(); // frames end first: their requests are cancelled
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        m_file.EndContext();
        m_file.Uninstall();
    }
    // Lets the string file in and delivers every waiting decoding.
    void Deliver() { m_file.Deliver(); }
    // Narrows each unit to one char, so it is right for ASCII text only. The text must end in a
    // zero unit.
    static std::string Utf8(const char16_t* text) {
        std::string out;
        for (; *text; ++text)
            out += char(*text);
        return out;
    }
    std::vector<std::string> Seen() {
        std::vector<std::string> seen;
        seen.swap(m_seen);
        return seen;
    }

    std::vector<std::string> m_seen;

private:
    // The text tests' string file (id 0 "Hello", id 2 "bee"), absent until a test lets it in.
    CtlStringFile m_file;
};

TEST_F(FrameTextDecodeTest, TheLatestRequestWinsAndArrivesAsTextDecoded) {
    FrameId a = MakeG(0);
    FrameDecodeText(a, TextEncodeId(0), 7);
    FrameDecodeText(a, TextEncodeId(2), 7); // replaces the first
    FrameDecodeText(a, TextEncodeId(0), 8);
    // A request is keyed by frame and user value: the second 7 took the first one's place, while 8
    // waits beside it.
    EXPECT_EQ(FrameTextGetPendingDecodes(), 2u);
    TextUpdate(10);
    EXPECT_TRUE(Seen().empty());
    Deliver();
    // The two texts may arrive in either order.
    EXPECT_THAT(Seen(), UnorderedElementsAre(FrameTestFmt("%u:7:bee", a), FrameTestFmt("%u:8:Hello", a)));
    EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
    // Cached strings come before the request returns; a handler may ask again at once.
    g_frameHook = [a](char cls, const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == FRAME_MSG_TEXT_DECODED && static_cast<const FrameTextDecodedMsg*>(param)->text[0] == 'H')
            FrameDecodeText(a, TextEncodeId(2), 1);
        // The handler asks for "bee" before it passes "Hello" on to be recorded, so the nested
        // answer stands first in the list.
        return FrameGeomAnswer(cls, hdr, param, result);
    };
    FrameDecodeText(a, TextEncodeId(0), 1);
    g_frameHook = FrameGeomAnswer;
    EXPECT_THAT(Seen(), ElementsAre(FrameTestFmt("%u:1:bee", a), FrameTestFmt("%u:1:Hello", a)));
    EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
}

TEST_F(FrameTextDecodeTest, AFrameTakesItsRequestsWithIt) {
    FrameId a = MakeG(0);
    FrameId b = MakeG(a);
    FrameDecodeText(b, TextEncodeId(0), 1);
    FrameDecodeText(b, TextEncodeId(2), 2);
    FrameDecodeText(a, TextEncodeId(2), 1);
    FrameDestroy(b);
    // Three requests were waiting; the two of b went with it, although a asked for the same string
    // as one of them.
    EXPECT_EQ(FrameTextGetPendingDecodes(), 1u);
    Deliver();
    EXPECT_THAT(Seen(), ElementsAre(FrameTestFmt("%u:1:bee", a)));
    FrameDecodeText(a, TextEncodeId(0), 3);
    // No Deliver is needed here: the file is already in, so the text arrives during the call.
    EXPECT_THAT(Seen(), ElementsAre(FrameTestFmt("%u:3:Hello", a)));
    EXPECT_DEATH(FrameDecodeText(a, nullptr, 1), "string");
}

} // namespace
