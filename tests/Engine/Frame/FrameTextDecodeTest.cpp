#include "FrameTextTest.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"

#include <gmock/gmock.h>

#include <array>
#include <fstream>
#include <iterator>

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The text tests' string file (id 0 "Hello", id 2 "bee"), absent until a test lets it in.
std::vector<uint8_t> s_frameDecodeFile;
bool s_frameDecodePresent = false;

HFile FrameDecodeTestOpen(const char16_t*) {
    return s_frameDecodePresent ? reinterpret_cast<HFile>(uintptr_t(16)) : nullptr;
}
bool FrameDecodeTestIsReady(HFile) {
    return true;
}
const void* FrameDecodeTestLock(HFile, uint32_t* bytes) {
    *bytes = uint32_t(s_frameDecodeFile.size());
    return s_frameDecodeFile.data();
}
void FrameDecodeTestUnlock(HFile, const void*) {}
void FrameDecodeTestClose(HFile) {}
const TextFileProcs s_frameDecodeProcs = {FrameDecodeTestOpen, FrameDecodeTestIsReady, FrameDecodeTestLock,
                                          FrameDecodeTestUnlock, FrameDecodeTestClose};
void FrameDecodeTestDownload(uint32_t) {}

class FrameTextDecodeTest : public FrameTextTest {
protected:
    void SetUp() override {
        FrameTextTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/Engine/Text/data/decode.bin", std::ios::binary);
        ASSERT_TRUE(in);
        s_frameDecodeFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        s_frameDecodePresent = false;
        TextCacheSetFileProcs(&s_frameDecodeProcs);
        TextSetDownloadProc(FrameDecodeTestDownload, 32);
        MakeArchiveFileIdPath(100, m_path.data());
        m_pathPtr = m_path.data();
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, &m_pathPtr);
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
        PropContextDestroy(m_prop);
        PropContextSet(m_previous);
        TextCacheSetFileProcs(nullptr);
    }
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
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
    std::array<char16_t, FILE_ID_MAX_PATH> m_path{};
    const char16_t* m_pathPtr = nullptr;
};

TEST_F(FrameTextDecodeTest, TheLatestRequestWinsAndArrivesAsTextDecoded) {
    FrameId a = MakeG(0);
    FrameDecodeText(a, TextEncodeId(0), 7);
    FrameDecodeText(a, TextEncodeId(2), 7); // replaces the first
    FrameDecodeText(a, TextEncodeId(0), 8);
    EXPECT_EQ(FrameTextGetPendingDecodes(), 2u);
    TextUpdate(10);
    EXPECT_TRUE(Seen().empty());
    s_frameDecodePresent = true;
    TextUpdate(40);
    EXPECT_THAT(Seen(), UnorderedElementsAre(FrameTestFmt("%u:7:bee", a), FrameTestFmt("%u:8:Hello", a)));
    EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
    // Cached strings come before the request returns; a handler may ask again at once.
    g_frameHook = [a](char cls, const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == FRAME_MSG_TEXT_DECODED && static_cast<const FrameTextDecodedMsg*>(param)->text[0] == 'H')
            FrameDecodeText(a, TextEncodeId(2), 1);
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
    EXPECT_EQ(FrameTextGetPendingDecodes(), 1u);
    s_frameDecodePresent = true;
    TextUpdate(40);
    EXPECT_THAT(Seen(), ElementsAre(FrameTestFmt("%u:1:bee", a)));
    FrameDecodeText(a, TextEncodeId(0), 3);
    EXPECT_THAT(Seen(), ElementsAre(FrameTestFmt("%u:3:Hello", a)));
    EXPECT_DEATH(FrameDecodeText(a, nullptr, 1), "string");
}

} // namespace
