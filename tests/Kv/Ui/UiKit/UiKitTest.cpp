// The UI test kit's own injections and recorders: a drag from one frame to another by the
// mouse, the UI sounds asked for, and the chat lines sent and shown.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Ui/UiApi.h"

namespace {

struct UiKitDragSeen {
    std::vector<std::string> events;
};
UiKitDragSeen& UiKitDrag() {
    static UiKitDragSeen seen;
    return seen;
}

constexpr uint32_t UI_KIT_TEST_DRAG_KIND = 7;

// Starts a drag of its word when pressed.
int UiKitDragSourceProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN) {
        const uint32_t word = 42;
        FrameDragBegin(hdr->frameId, 0, 0, UI_KIT_TEST_DRAG_KIND, &word, sizeof(word));
        UiKitDrag().events.push_back("begin");
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_DRAG_END) {
        auto drag = static_cast<const FrameDragMsg*>(param);
        UiKitDrag().events.push_back("end " + std::to_string(drag->accepted));
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Takes any drop of the kind.
int UiKitDragTargetProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseInputMask(hdr->frameId, FRAME_MOUSE_MASK_DROP, 0);
    if (hdr->msgId == FRAME_MSG_DRAG_OVER || hdr->msgId == FRAME_MSG_DRAG_DROP) {
        auto drag = static_cast<const FrameDragMsg*>(param);
        if (drag->kind == UI_KIT_TEST_DRAG_KIND && drag->acceptOut)
            *drag->acceptOut = 1;
        if (hdr->msgId == FRAME_MSG_DRAG_DROP) {
            uint32_t word = 0;
            if (drag->data)
                std::memcpy(&word, drag->data, sizeof(word));
            UiKitDrag().events.push_back("drop " + std::to_string(word));
        }
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

using UiKitSelfTest = UiKitTest;

TEST_F(UiKitSelfTest, ADragCarriesItsDataFromFrameToFrame) {
    UiKitDrag() = {};
    const FrameId source = Make(UiKitDragSourceProc, 0, {50, 50});
    const FrameId target = FrameCreate(m_parent, 0, 1, UiKitDragTargetProc, nullptr, nullptr);
    FrameSetRect(target, {400, 300}, {80, 80});
    Drag(source, target);
    EXPECT_EQ(UiKitDrag().events, (std::vector<std::string>{"begin", "drop 42", "end 1"}));
    // A drop beside the target is not taken.
    UiKitDrag() = {};
    FrameSetRect(target, {700, 600}, {20, 20});
    Turn();
    MouseMove(Middle(source));
    MouseDown(Middle(source));
    MouseMove({300, 200}, 1);
    MouseUp({300, 200});
    EXPECT_EQ(UiKitDrag().events, (std::vector<std::string>{"begin", "end 0"}));
}

TEST_F(UiKitSelfTest, TheSoundsAndChatLinesOfTheUiAreRecorded) {
    RecordSounds();
    UiSoundPlay(u"ui/click.wav", false);
    UiSoundPlay(u"ui/open.wav", true);
    EXPECT_EQ(Sounds(), (std::vector<std::u16string>{u"ui/click.wav", u"ui/open.wav"}));

    RecordChat();
    Listen(UI_MSG_CHAT_MESSAGE);
    CommCliSendText(u"!hello", 3);
    const auto lines = ChatLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, u"!hello");
    EXPECT_TRUE(ChatLines().empty()) << "each line once";
    const TextParam params[] = {TextParamText(7, u"hello"), TEXT_PARAM_END};
    const std::u16string coded = TextEncodeIdParams(8, params);
    CommCliShowText(3, coded.c_str());
    ASSERT_EQ(Heard().size(), 1u) << "the line shown in the chat";
    EXPECT_EQ(Heard()[0].coded, coded);
    if (UI_KIT_DECODES) {
        EXPECT_EQ(Decoded(Heard()[0].coded), u"hello");
    }
}

// A command of a client module reaches the kit's game connection, unpacked as the
// server reads it.
TEST_F(UiKitSelfTest, TheGameMessagesOfTheClientModulesAreRecorded) {
    RecordGameMessages();
    MissionCliFeatRequest(5, 2);
    const std::vector<std::vector<uint8_t>> sent = GameMessages();
    ASSERT_EQ(sent.size(), 1u);
    uint32_t words[3] = {};
    ASSERT_EQ(sent[0].size(), sizeof(words));
    std::memcpy(words, sent[0].data(), sizeof(words));
    EXPECT_EQ(words[0], 0x8Cu);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(words[2], 2u);
    EXPECT_TRUE(GameMessages().empty()) << "each message once";
}

#if defined(_WIN32)
// Each variant of the message of the day lands as archive file 10, the last one written
// replacing the one before.
TEST_F(UiKitSelfTest, TheMessageOfTheDayVariantsAreFileTen) {
    for (uifix::Motd variant : {uifix::Motd::Mixed, uifix::Motd::Empty, uifix::Motd::Binary}) {
        WriteMotd(variant);
        uint32_t error = 0;
        HFile file = FileOpenArchiveId(m_archive, 10, 0, FILE_OPEN_READ, &error);
        ASSERT_TRUE(file) << error;
        uint32_t bytes = 0;
        const void* data = FileLockData(file, &bytes);
        const std::vector<uint8_t> want = uifix::MotdFile(variant).bytes;
        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                       static_cast<const uint8_t*>(data) + bytes),
                  want);
        FileUnlockData(file, data);
        HandleClose(file);
    }
}
#endif

} // namespace
