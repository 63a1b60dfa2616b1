// The chat log on the UI kit: lines from the chat messages, the 512 frames and their
// reuse, the line timer and fade, the hold flag, hidden channels, replayed lines, time
// stamps, the line's rewrite hook, and its links.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Account/Cli/AcctCliTemplate.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Chat/CtFilter.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Chat/GmChatLog.h"
#include "Kv/Ui/Game/Chat/GmChatLogText.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Options/DlgOptGeneral.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Kv/Const/ConstTime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The log's parent: keeps the notifications the log sends it.
struct GmChatLogTestParent {
    std::vector<std::u16string> whispers;
};
GmChatLogTestParent& GmChatLogTestSeen() {
    static GmChatLogTestParent seen;
    return seen;
}
int GmChatLogTestParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (note.notifyId == GM_CHAT_LOG_NOTIFY_WHISPER && note.data)
            GmChatLogTestSeen().whispers.push_back(static_cast<const char16_t*>(note.data));
    }
    return FrameDefProc(hdr, param, result);
}

// The template links' broadcast.
struct GmChatLogTestOpened {
    uint32_t zero, type;
    std::u16string code, name;
};
std::vector<GmChatLogTestOpened>& GmChatLogTestOpens() {
    static std::vector<GmChatLogTestOpened> opens;
    return opens;
}
int GmChatLogTestOpenProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_TEMPLATE_CODE) {
        const auto& open = *static_cast<const GmChatLogTemplateOpen*>(param);
        const auto* code = static_cast<const TArray<char16_t>*>(open.code);
        GmChatLogTestOpens().push_back({open.zero, open.templateType, code->Ptr(), open.name});
    }
    return FrameDefProc(hdr, param, result);
}

// The player lines' text as the character client broadcast it.
std::u16string& GmChatLogTestPlainText() {
    static std::u16string text;
    return text;
}
int GmChatLogTestPlainProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_PLAIN) {
        const auto& chat = *static_cast<const CharCliChatPlainMsg*>(param);
        GmChatLogTestPlainText() = chat.text ? chat.text : u"";
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class GmChatLogTest : public UiKitTest {
protected:
    void SetUp() override {
        // The character client's players name the senders.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        UiKitTest::SetUp();
        for (uint32_t pref = GM_CHAT_LOG_PREF_CHANNEL_FIRST; pref <= GM_CHAT_LOG_PREF_CHANNEL_LAST; ++pref)
            PrefSetFlag(pref, 0);
        PrefSetFlag(GM_CHAT_LOG_PREF_TIME_STAMP, 0);
        GmChatLogTestSeen() = {};
        GmChatLogTestOpens().clear();
        static const ChatLogTestSeams seams = {
            [](uint32_t, EventHandler, int32_t) {},
            [](uint32_t, EventHandler) {},
            [](uint32_t, uint32_t) {},
            [] {},
        };
        ChatLogTestSetSeams(&seams);
        m_owner = FrameCreate(m_parent, 0, 7, GmChatLogTestParentProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {400, 300});
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        ChatLogDestroy();
        ChatLogTestSetSeams(nullptr);
        ChatFilterTestReset(nullptr);
        for (uint32_t pref = GM_CHAT_LOG_PREF_CHANNEL_FIRST; pref <= GM_CHAT_LOG_PREF_CHANNEL_LAST; ++pref)
            PrefSetFlag(pref, 0);
        PrefSetFlag(GM_CHAT_LOG_PREF_TIME_STAMP, 0);
        UiKitTest::TearDown();
    }
    FrameId Make() {
        m_log = FrameCreate(m_owner, 0, 4, GmChatLogFrameProc, nullptr, u"Log");
        FrameSetRect(m_log, {0, 0}, {400, 300});
        Turn();
        return m_log;
    }
    FrameId List() const {
        return GmChatLogGetList(m_log);
    }
    static void Say(uint32_t channel, const char16_t* coded) {
        const CommCliChatMsg msg = {channel, coded};
        FrameBroadcast(UI_MSG_CHAT_MESSAGE, &msg, nullptr);
    }
    // The item codes from the oldest line.
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> codes;
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
        while (item) {
            codes.push_back(code);
            const int32_t at = code;
            item = 0;
            CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_RELATION_AFTER, at, &item, &code);
        }
        return codes;
    }
    FrameId Item(int32_t code) const {
        return CtlFrameListGetItemFrameId(List(), code);
    }
    static FrameId TextOf(FrameId item) {
        return FrameGetChild(item, GM_CHAT_LOG_LINE_CHILD_TEXT);
    }
    // The coded text the line's control was given.
    std::u16string CodedOf(int32_t code) const {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(TextOf(Item(code)), &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    static uint32_t Ask(FrameId item, uint32_t msg) {
        uint32_t answer = 7;
        FrameSendMessage(item, msg, nullptr, &answer);
        return answer;
    }
    // The text control's decoded-text hook as it runs after a decode.
    static std::u16string Hook(FrameId item, const std::u16string& decoded) {
        TArray<char16_t> text;
        text.Add(decoded.data(), uint32_t(decoded.size()));
        text.Add(u'\0');
        FrameNotifyParent(TextOf(item), CTL_TEXTML_NOTIFY_DECODED_HOOK, nullptr, &text);
        return text.Ptr();
    }
    // The coded pieces joined as the text service joins them.
    static std::u16string Join(std::initializer_list<std::u16string> pieces) {
        std::u16string out;
        for (const std::u16string& piece : pieces)
            out = out.empty() ? piece : std::u16string(TextConcatCoded(out.c_str(), piece.c_str()));
        return out;
    }
    static std::u16string Line(uint32_t textId, const TextParam* params) {
        return Join({TextEncodeId(GM_CHAT_LOG_TEXT_EMPTY), TextEncodeIdParams(textId, params)});
    }

    FrameId m_owner = 0;
    FrameId m_log = 0;
};

// 512 frames at most: the 513th line reuses the oldest frame, and the codes in list order
// run on consecutively modulo 512.
TEST_F(GmChatLogTest, FiveHundredTwelveFramesThenTheOldestIsReused) {
    Make();
    const std::u16string coded = TextEncodeId(3);
    for (uint32_t i = 0; i < CHAT_LOG_SIZE; ++i)
        Say(0, coded.c_str());
    std::vector<int32_t> codes = Codes();
    ASSERT_EQ(codes.size(), CHAT_LOG_SIZE);
    EXPECT_EQ(codes.front(), 0);
    EXPECT_EQ(codes.back(), 511);
    const FrameId oldest = Item(0);
    const std::u16string last = TextEncodeId(4);
    Say(2, last.c_str());
    Say(2, last.c_str());
    codes = Codes();
    ASSERT_EQ(codes.size(), CHAT_LOG_SIZE) << "no frame past 512";
    for (uint32_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], int32_t((2 + i) % CHAT_LOG_SIZE)) << i;
    EXPECT_EQ(Item(0), oldest) << "the same frame, moved to the end";
    EXPECT_EQ(FrameGetUserData(oldest), 2u) << "the channel is the item's word";
    EXPECT_EQ(CodedOf(0), Join({TextEncodeId(GM_CHAT_LOG_TEXT_EMPTY), last}));
}

// A held log that the player scrolled up keeps its lines where they are when the oldest
// frame is reused; one at the end follows the new end.
TEST_F(GmChatLogTest, HeldAndScrolledUpTheVisibleLinesStayPut) {
    Make();
    const std::u16string coded = TextEncodeId(3);
    for (uint32_t i = 0; i < CHAT_LOG_SIZE; ++i)
        Say(0, coded.c_str());
    FrameSendMessage(m_log, GM_CHAT_LOG_MSG_HOLD, reinterpret_cast<const void*>(1), nullptr);
    Turn();
    const FrameId view = FrameGetChild(m_log, GM_CHAT_LOG_CHILD_VIEW);
    CtlViewScrollInfo info = {};
    CtlViewGetScrollInfoY(view, &info);
    ASSERT_GT(info.max, int32_t(info.pageSize)) << "the lines overflow the view";
    CtlViewSetScrollY(view, 200);
    Turn();
    Coord2f size = {};
    FrameGetClientGeometry(Item(0), nullptr, &size, nullptr, nullptr);
    ASSERT_GT(size.y, 0.0f);
    Say(0, coded.c_str());
    CtlViewGetScrollInfoY(view, &info);
    EXPECT_EQ(info.pos, uint32_t(200 - std::lround(size.y)));
}

// A line shows for 18.5 s, then fades over 2.5 s; holding brings every line back opaque
// and letting go hides the timed-out ones.
TEST_F(GmChatLogTest, LinesTimeOutFadeAndComeBackWhileHeld) {
    Make();
    const std::u16string coded = TextEncodeId(3);
    Say(0, coded.c_str());
    const FrameId line = Item(0);
    EXPECT_TRUE(FrameIsShown(line));
    EXPECT_EQ(FrameGetOpacity(line), 1.0f);
    Turn(18.4f);
    EXPECT_EQ(Ask(line, GM_CHAT_LOG_LINE_MSG_IS_TIMED_OUT), 0u);
    EXPECT_EQ(FrameGetOpacity(line), 1.0f);
    Turn(0.2f);
    EXPECT_EQ(Ask(line, GM_CHAT_LOG_LINE_MSG_IS_TIMED_OUT), 1u);
    Turn(1.25f);
    EXPECT_NEAR(FrameGetOpacity(line), 0.5f, 0.1f) << "half way through the fade";
    Turn(1.3f);
    EXPECT_EQ(FrameGetOpacity(line), 0.0f);

    // A second line, still new.
    Say(0, coded.c_str());
    const FrameId fresh = Item(1);
    FrameSendMessage(m_log, GM_CHAT_LOG_MSG_HOLD, reinterpret_cast<const void*>(1), nullptr);
    for (FrameId frame : {FrameGetChild(m_log, GM_CHAT_LOG_CHILD_VIEW), List()})
        EXPECT_EQ(F(frame)->mouse.m_mask, GM_CHAT_LOG_HELD_MOUSE_SET);
    EXPECT_TRUE(FrameIsShown(line));
    EXPECT_EQ(FrameGetOpacity(line), 1.0f);
    // Held, a timing-out line does not fade.
    Turn(18.6f);
    Turn(2.5f);
    EXPECT_EQ(FrameGetOpacity(fresh), 1.0f);
    FrameSendMessage(m_log, GM_CHAT_LOG_MSG_HOLD, nullptr, nullptr);
    for (FrameId frame : {FrameGetChild(m_log, GM_CHAT_LOG_CHILD_VIEW), List()})
        EXPECT_EQ(F(frame)->mouse.m_mask, 0u);
    EXPECT_FALSE(FrameIsShown(line));
    EXPECT_FALSE(FrameIsShown(fresh));
    // A new line restarts its timer: reusing a code kills the old one first.
    Say(0, coded.c_str());
    EXPECT_TRUE(FrameIsShown(Item(2)));
}

// Channel 7 is never logged; a hidden channel's line is added hidden, and its flag
// shows every line of it at once; the flags also bring timed-out lines back.
TEST_F(GmChatLogTest, HiddenChannelsAndTheFlags) {
    Make();
    const std::u16string coded = TextEncodeId(3);
    Say(7, coded.c_str());
    EXPECT_TRUE(Codes().empty());
    const struct {
        uint32_t channel, pref;
    } rows[] = {{0, 4}, {1, 9}, {11, 9}, {3, 8}, {6, 6}, {9, 7}, {12, 10}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channel);
        PrefSetFlag(row.pref, 1);
        Say(row.channel, coded.c_str());
        const FrameId item = Item(Codes().back());
        EXPECT_FALSE(FrameIsShown(item));
        PrefSetFlag(row.pref, 0);
        EXPECT_TRUE(FrameIsShown(item));
    }
    Say(2, coded.c_str());
    const FrameId plain = Item(Codes().back());
    Turn(18.6f);
    Turn(2.6f);
    EXPECT_EQ(FrameGetOpacity(plain), 0.0f);
    PrefSetFlag(4, 1);
    EXPECT_EQ(FrameGetOpacity(plain), 1.0f) << "a channel flag makes timed-out lines visible again";
    EXPECT_TRUE(FrameIsShown(plain));
    EXPECT_FALSE(FrameIsShown(Item(0)));
}

// The chat messages' lines, as coded texts asserted as ids and parameters.
TEST_F(GmChatLogTest, TheFourChatMessagesBuildTheirLines) {
    Make();
    const std::u16string text = TextEncodeId(3);
    const TextParam literal[] = {TextParamText(7, u"Bee"), TEXT_PARAM_END};
    const std::u16string sender = TextEncodeIdParams(8, literal);

    Say(5, text.c_str());
    EXPECT_EQ(CodedOf(0), Join({TextEncodeId(1), text}));

    const CharCliChatNameMsg named = {u"Ann", text.c_str(), u"Lead", 5};
    FrameBroadcast(UI_MSG_CHAT_NAME, &named, nullptr);
    {
        const TextParam suffix[] = {TextParamText(7, u"Ann"), TextParamText(8, u"Lead"), TEXT_PARAM_END};
        const std::u16string who = TextEncodeIdParams(2067, suffix);
        const TextParam params[] = {TextParamText(10, who.c_str()), TextParamText(11, text.c_str()),
                                    TEXT_PARAM_END};
        EXPECT_EQ(CodedOf(1), Line(1643, params));
    }
    const CharCliChatNameMsg bare = {u"Ann", text.c_str(), u"", 5};
    FrameBroadcast(UI_MSG_CHAT_NAME, &bare, nullptr);
    {
        const TextParam params[] = {TextParamText(7, u"Ann"), TextParamText(11, text.c_str()), TEXT_PARAM_END};
        EXPECT_EQ(CodedOf(2), Line(1643, params));
    }
    // A line whose text is no valid coded text is logged and dropped.
    const char16_t broken[] = {0x0001, 0};
    const CharCliChatNameMsg bad = {u"Ann", broken, u"", 5};
    Logged();
    FrameBroadcast(UI_MSG_CHAT_NAME, &bad, nullptr);
    EXPECT_EQ(Codes().size(), 3u);
    EXPECT_NE(Logged().find("dropped"), std::string::npos);
    // A channel past the comm types is the server's mistake: logged and dropped.
    Say(COMM_TYPES, text.c_str());
    EXPECT_EQ(Codes().size(), 3u);
    EXPECT_NE(Logged().find("channel 15"), std::string::npos);
    (void)sender;
}

// Channel 13 puts its text in front; pref 86 puts the coloured time stamp in front of
// every line at once.
TEST_F(GmChatLogTest, TimeStampsAndTheChannel13Prefix) {
    ChatLogCreate();
    const std::u16string text = TextEncodeId(3);
    ChatLogAdd(text.c_str(), 13);
    ChatLogAdd(text.c_str(), 2);
    Make();
    EXPECT_EQ(CodedOf(0), Join({TextEncodeId(1), TextEncodeId(57736), text}));
    uint32_t index = 0, channel = 0;
    uint64_t time = 0;
    ASSERT_TRUE(ChatLogEnum(&index, &channel, &time));
    PrefSetFlag(GM_CHAT_LOG_PREF_TIME_STAMP, 1);
    const TextParam stamp[] = {TextParamText(7, u"3372220415"),
                               TextParamText(11, ConstTimeFormatTimeOfDay(time, OsGetTimeFormatKind())),
                               TEXT_PARAM_END};
    const TextParam space[] = {TextParamText(7, u" "), TEXT_PARAM_END};
    const std::u16string prefix = Join({TextEncodeIdParams(100270, stamp), TextEncodeIdParams(8, space)});
    EXPECT_EQ(CodedOf(0), Join({prefix, TextEncodeId(57736), text}));
    EXPECT_EQ(CodedOf(1).substr(0, 3), prefix.substr(0, 3));
    PrefSetFlag(GM_CHAT_LOG_PREF_TIME_STAMP, 0);
    EXPECT_EQ(CodedOf(1), Join({TextEncodeId(1), text}));
}

// The store's lines come back at creation, timed out and invisible.
TEST_F(GmChatLogTest, ReplayedLinesStartTimedOutAndInvisible) {
    ChatLogCreate();
    const std::u16string text = TextEncodeId(3);
    for (uint32_t i = 0; i < 3; ++i)
        ChatLogAdd(text.c_str(), i);
    Make();
    ASSERT_EQ(Codes().size(), 3u);
    for (int32_t code = 0; code < 3; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Ask(Item(code), GM_CHAT_LOG_LINE_MSG_IS_TIMED_OUT), 1u);
        EXPECT_EQ(FrameGetOpacity(Item(code)), 0.0f);
        EXPECT_EQ(FrameGetUserData(Item(code)), uint32_t(code));
    }
    FrameSendMessage(m_log, GM_CHAT_LOG_MSG_HOLD, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_EQ(FrameGetOpacity(Item(2)), 1.0f);
}

// The line rewrites its decoded text; a line the filter empties hides and says so until
// the next visibility pass finds it non-empty.
TEST_F(GmChatLogTest, TheDecodedHookRewritesAndAnEmptyLineHides) {
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\nspam = Suppress\n");
    Make();
    const std::u16string text = TextEncodeId(3);
    Say(0, text.c_str());
    const FrameId line = Item(0);
    EXPECT_EQ(Hook(line, u"<a=1>Ann</a>: <quote>hi <b>"), u"<a=1>Ann</a>: <quote=6>hi <b>");
    EXPECT_EQ(Ask(line, GM_CHAT_LOG_LINE_MSG_HAS_TEXT), 1u);
    EXPECT_EQ(Hook(line, u"<a=1>Ann</a>: <quote>spam"), u"");
    EXPECT_EQ(Ask(line, GM_CHAT_LOG_LINE_MSG_HAS_TEXT), 0u);
    EXPECT_FALSE(FrameIsShown(line));
    FrameSendMessage(m_log, GM_CHAT_LOG_MSG_HOLD, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_FALSE(FrameIsShown(line)) << "empty stays hidden";
    // New content clears the empty flag.
    const GmChatLogLineData data = {text.c_str(), 0, 0, 0};
    FrameSendMessage(line, GM_CHAT_LOG_LINE_MSG_SET_CONTENT, &data, nullptr);
    EXPECT_EQ(Ask(line, GM_CHAT_LOG_LINE_MSG_HAS_TEXT), 1u);
}

// The sender's name: a single click asks the chat window for a whisper; a template link
// broadcasts its type, code and filtered name.
TEST_F(GmChatLogTest, LinksWhisperAndOpenTemplates) {
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\ndarn = Censor\n");
    const FrameId opener = FrameCreate(m_parent, 0, 9, GmChatLogTestOpenProc, nullptr, nullptr);
    FrameSubscribe(opener, UI_MSG_TEMPLATE_CODE);
    Make();
    const std::u16string text = TextEncodeId(3);
    Say(0, text.c_str());
    const FrameId line = Item(0);
    // A skill code the account client decodes.
    AccountTemplateDataSkill skill{};
    skill.profPrimary = 1;
    TArray<char16_t> skillCode;
    AccountCliTemplateEncodeSkill(skill, &skillCode);
    const std::u16string code = skillCode.Ptr();
    const std::u16string decoded = u"<a=1>Ann</a>: <quote>[darn;" + code + u"]";
    Hook(line, decoded);
    uint32_t single = 0;
    FrameNotifyParent(TextOf(line), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, reinterpret_cast<const void*>(1),
                      &single);
    ASSERT_EQ(GmChatLogTestSeen().whispers.size(), 1u);
    FrameNotifyParent(TextOf(line), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, reinterpret_cast<const void*>(2),
                      nullptr);
    FrameNotifyParent(TextOf(line), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, reinterpret_cast<const void*>(3),
                      nullptr);
    FrameDestroy(opener);
    ASSERT_EQ(GmChatLogTestOpens().size(), 1u) << "link 3 does not exist";
    EXPECT_EQ(GmChatLogTestOpens()[0].zero, 0u);
    EXPECT_EQ(GmChatLogTestOpens()[0].type, 0u);
    EXPECT_EQ(GmChatLogTestOpens()[0].code, code);
    EXPECT_EQ(GmChatLogTestOpens()[0].name, u"----");
}

// Wall-clock milliseconds; the best of several runs keeps the machine's load out.
double GmChatLogTestMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A log that comes up over a full store (512 lines replayed) and a burst of 100 lines
// each fit one 16.7 ms frame with the layout turn that follows (the best of five); the
// Windows build is the product's (the host build runs under the sanitizers and
// only prints its figures).
TEST_F(GmChatLogTest, AFullReplayAndABurstFitOneFrame) {
    ChatLogCreate();
    const std::u16string text = TextEncodeId(3);
    for (uint32_t i = 0; i < CHAT_LOG_SIZE; ++i)
        ChatLogAdd(text.c_str(), i % 7);
    double replay = 1e9, burst = 1e9;
    for (int run = 0; run < 5; ++run) {
        const double start = GmChatLogTestMs();
        Make();
        const double made = GmChatLogTestMs();
        ASSERT_EQ(Codes().size(), CHAT_LOG_SIZE);
        const double burstStart = GmChatLogTestMs();
        for (uint32_t i = 0; i < 100; ++i)
            Say(2, text.c_str());
        Turn();
        const double burstEnd = GmChatLogTestMs();
        replay = std::min(replay, made - start);
        burst = std::min(burst, burstEnd - burstStart);
        FrameDestroy(m_log);
        Turn();
    }
    std::printf("chat log: 512-line replay %.2f ms, 100-line burst %.2f ms (frame 16.7 ms)\n", replay,
                burst);
#if defined(_WIN32)
    EXPECT_LT(replay, 16.7);
    EXPECT_LT(burst, 16.7);
#endif
}

// The character client's player lines, from its chat updates as the server's messages
// drive them: the team channel while observing and the local channel have texts of their
// own; a line whose sender the client does not know is logged and dropped.
TEST_F(GmChatLogTest, PlayerLinesFromTheCharacterClient) {
    CharCliPlayerAdd(5, 9, 0, 0, 0, 0, u"Ann");
    const FrameId heard = FrameCreate(m_parent, 0, 9, GmChatLogTestPlainProc, nullptr, nullptr);
    FrameSubscribe(heard, UI_MSG_CHAT_PLAIN);
    Make();
    const struct {
        uint32_t channel;
        bool observer;
        uint32_t textId;
    } rows[] = {{5, false, 1643}, {1, false, 36304}, {11, false, 1643}, {11, true, 1644}, {1, true, 36304}};
    int32_t code = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channel * 10 + row.observer);
        MissionCliTestSetObserver(row.observer);
        // The server's text is coded: a literal here.
        const TextParam said[] = {TextParamText(7, u"hi there"), TEXT_PARAM_END};
        CharCliChatAppend(std::u16string(TextEncodeIdParams(8, said)).c_str());
        CharCliChatFromPlayerPlain(5, row.channel);
        ASSERT_FALSE(GmChatLogTestPlainText().empty());
        const TextParam params[] = {TextParamText(10, CharCliPlayerGetName(5)),
                                    TextParamText(11, GmChatLogTestPlainText().c_str()), TEXT_PARAM_END};
        ASSERT_EQ(int32_t(Codes().size()), code + 1);
        EXPECT_EQ(CodedOf(code), Line(row.textId, params));
        ++code;
    }
    MissionCliTestSetObserver(false);
    Logged();
    const CharCliChatPlainMsg stranger = {77, u"\x103", 5};
    FrameBroadcast(UI_MSG_CHAT_PLAIN, &stranger, nullptr);
    EXPECT_EQ(int32_t(Codes().size()), code);
    EXPECT_NE(Logged().find("dropped"), std::string::npos);
    FrameDestroy(heard);
}
