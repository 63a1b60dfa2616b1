/*
 * Keeps the chat log's scrolling list of line frames: chat messages become coded texts, each shown
 * by a line frame that fades out unless the log is held open. A message passes from
 * GmChatLogFrameProc through IGmChatLogOnChat to GmChatLogAddLine, which takes a new or the oldest
 * line frame and sends it the content. The line's text control hands the decoded text back for
 * rewriting, and disclaimers are fetched from the log by notification. A line's list code doubles
 * as its timer code, and its frame's user data holds its channel. Creation replays the stored log
 * before subscribing to new messages.
 */
#include "Kv/Ui/Game/Chat/GmChatLog.h"

#include "Kv/Account/Cli/AcctCliTemplate.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstTime.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Chat/GmChatLogText.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Options/DlgOptGeneral.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <new>

namespace {

constexpr uint32_t GM_CHAT_LOG_VIEW_STYLE = 0x92080;
constexpr uint32_t GM_CHAT_LOG_TEXT_STYLE = CTL_TEXTML_STYLE_CLICK_ON_PRESS | FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t GM_CHAT_LOG_TEXT_FLAGS = 24;
constexpr uint32_t GM_CHAT_LOG_ANCHOR_FLAGS = 24;
constexpr uint32_t GM_CHAT_LOG_ANCHOR_HOVER_COLOR = 0xFFFF0000;
constexpr float GM_CHAT_LOG_PAGE_INSET_LEFT = 12.0f;
constexpr uint32_t GM_CHAT_LOG_ANCHOR_TEXT_CHARS = 256;
constexpr uint32_t GM_CHAT_LOG_PLAYER_NAME_CHARS = 21;
// Stands in until the first SetContent gives a line its real channel.
constexpr uint32_t GM_CHAT_LOG_CHANNEL_INITIAL = 3;
constexpr uint32_t GM_CHAT_LOG_CHANNEL_PREFIXED = 13;
constexpr uint32_t GM_CHAT_LOG_CHANNEL_LOCAL = 1;
constexpr uint32_t GM_CHAT_LOG_CHANNEL_TEAM = 11;

// The frame subscribes to these at creation and GmChatLogFrameProc has a case for each; a new
// message needs both.
const uint32_t s_gmChatLogMsgs[] = {UI_MSG_CHAT_MESSAGE,        UI_MSG_CHAT_AGENT,
                                    UI_MSG_CHAT_NAME,           UI_MSG_CHAT_PLAIN,
                                    UI_MSG_CHAT_FILTER_CHANGED, UI_MSG_PREF_FLAG};

// Owned by the log frame: made on FRAME_MSG_CREATE, reached through hdr->param and freed on
// FRAME_MSG_DESTROY.
struct CGmChatLog {
    FrameId frame;
    // Lines made so far, which is also the code of the next new line. It grows to CHAT_LOG_SIZE
    // and then stays there, because from then on lines are reused.
    uint32_t itemCount;
    // Nonzero while the log is held open: timed-out lines stay visible and new lines do not scroll
    // the view.
    uint32_t held;
    // Decoded disclaimers indexed by template type, each stored with its terminator. An entry is
    // empty until its FRAME_MSG_TEXT_DECODED arrives.
    TArray<char16_t> disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES];
};

// Null until creation has stored the object and again after destruction has cleared it.
CGmChatLog* IGmChatLogGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CGmChatLog*>(*hdr->param) : nullptr;
}

FrameId IGmChatLogView(const CGmChatLog* log) {
    return FrameGetChild(log->frame, GM_CHAT_LOG_CHILD_VIEW);
}

FrameId IGmChatLogList(const CGmChatLog* log) {
    const FrameId view = IGmChatLogView(log);
    return view ? CtlViewGetPageFrame(view) : 0;
}

// The answer is preset to 0, so an item that writes no result counts as "no".
uint32_t IGmChatLogAsk(FrameId item, uint32_t msg) {
    uint32_t answer = 0;
    FrameSendMessage(item, msg, nullptr, &answer);
    return answer;
}

// Every line frame from the oldest.
template <class Visit> void IGmChatLogEach(FrameId list, Visit visit) {
    // Steps by list code, looking up the successor only after the visit, so a visitor must not
    // move or remove the item it is given. Clearing item before each lookup ends the loop when
    // there is no successor.
    FrameId item = 0;
    int32_t code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
    while (item) {
        visit(item, code);
        const int32_t at = code;
        item = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_AFTER, at, &item, &code);
    }
}

// The time travels as two 32-bit halves, which the line's SetContent joins again: 0x100000005 goes
// out as low 5 and high 1. The data lives on this stack frame, so the line has to use it during
// the send.
void IGmChatLogSetContent(FrameId item, const char16_t* text, uint32_t channel, uint64_t time) {
    const GmChatLogLineData data = {text, channel, uint32_t(time), uint32_t(time >> 32)};
    FrameSendMessage(item, GM_CHAT_LOG_LINE_MSG_SET_CONTENT, &data, nullptr);
}

// Leaves the timeout out of account; callers that care about it ask separately. The channel comes
// from the user data GmChatLogAddLine stored on the item.
bool IGmChatLogLineVisible(FrameId item) {
    return IGmChatLogAsk(item, GM_CHAT_LOG_LINE_MSG_HAS_TEXT) &&
           !ChatLogIsChannelHidden(uint32_t(FrameGetUserData(item)));
}

// Appends a line, making a frame until there are CHAT_LOG_SIZE of them and then recycling the
// oldest. With faded set, as for lines replayed at creation, the line starts transparent and
// already timed out, so it is seen once the log is held.
void GmChatLogAddLine(CGmChatLog* log, uint32_t channel, const char16_t* text, uint64_t time, bool faded) {
    ASSERT_MSG(log->itemCount <= CHAT_LOG_SIZE, "m_itemCount <= CHAT_LOG_SIZE");
    const FrameId view = IGmChatLogView(log);
    const FrameId list = IGmChatLogList(log);
    if (!list)
        return;
    FrameId item = 0;
    int32_t code = 0;
    if (log->itemCount < CHAT_LOG_SIZE) {
        // New codes run 0, 1, 2 and so on in list order; the time stamp refresh in
        // IGmChatLogPrefFlag relies on this.
        code = int32_t(log->itemCount);
        item = CtlFrameListAddItem(list, 0, code, GmChatLogLineProc, nullptr);
        if (!item)
            return;
        FrameSetMouseInputMask(item, 0, ~0u);
        ++log->itemCount;
    } else {
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
        ASSERT_MSG(item, "itemFrameId");
        if (!item)
            return;
        // Done before the move, while the oldest line still stands at the top with its old height.
        // A hidden line is left out of the correction.
        if (log->held && FrameIsShown(item)) {
            // The lines on screen stay put while the player reads back.
            CtlViewScrollInfo info = {};
            CtlViewGetScrollInfoY(view, &info);
            // With max 1000 and page size 200 the end is at 801: a reader at 500 who loses a
            // 14-high line from the top goes to 486, while one at 801 or beyond is not corrected.
            // The signed 64-bit sums may go below zero, as when the page is larger than the
            // content, and the new position is cut off at 0.
            if (int64_t(info.pos) < int64_t(info.max) - int64_t(info.pageSize) + 1) {
                Coord2f size = {};
                FrameGetClientGeometry(item, nullptr, &size, nullptr, nullptr);
                const int64_t height = std::lround(size.y);
                const int64_t pos = int64_t(info.pos) - height;
                CtlViewSetScrollY(view, uint32_t(pos > 0 ? pos : 0));
            }
        }
        // The item keeps its code when it moves, so the codes in list order stay one rising run
        // that wraps: after the first reuse they read 1, 2, up to CHAT_LOG_SIZE - 1, then 0.
        CtlFrameListMoveItem(list, code, CTL_FRAMELIST_RELATION_LAST, 0);
    }
    // Showing comes before the content because decoding can report the line as empty, which hides
    // it; a show afterwards would bring the empty line back.
    FrameShow(item, ChatLogIsChannelHidden(channel) ? 0 : 1);
    IGmChatLogSetContent(item, text, channel, time);
    // The flag is passed as the pointer value itself, not as an address. It has to be set for
    // fresh lines too, since a recycled frame still carries the timeout of its former text.
    FrameSendMessage(item, GM_CHAT_LOG_LINE_MSG_SET_TIMED_OUT, reinterpret_cast<const void*>(uintptr_t(faded)),
                     nullptr);
    // Zero seconds with equal start and end values sets the opacity at once, which also replaces a
    // fade left over from the frame's former line.
    FrameFadeOpacity(item, faded ? 0.0f : 1.0f, faded ? 0.0f : 1.0f, 0.0f, FRAME_FADE_FROM_SOURCE);
    // Unheld, the log follows its newest line; held, the reader's position is left alone.
    if (!log->held) {
        CtlViewScrollInfo info = {};
        CtlViewGetScrollInfoY(view, &info);
        CtlViewSetScrollY(view, uint32_t(info.max > 0 ? info.max : 0));
    }
    FrameSetUserData(item, channel);
    // A recycled code may still have its former line's timer running, which would time the new
    // text out too early.
    FrameKillTimer(log->frame, uint32_t(code));
    FrameSetTimer(log->frame, uint32_t(code), GM_CHAT_LOG_LINE_SECONDS);
}

// Switches between reading back and passive display. Holding brings every line that has text and
// an unhidden channel to full opacity, timed out or not; releasing hides those whose time ran out,
// including the ones that timed out during the hold without fading.
void IGmChatLogHold(CGmChatLog* log, uint32_t held) {
    log->held = held;
    const FrameId view = IGmChatLogView(log);
    const FrameId list = IGmChatLogList(log);
    for (FrameId frame : {view, list}) {
        if (!frame)
            continue;
        // Held, the view and its list take mouse input; otherwise they go back to the masks that
        // let none through, like the log frame itself.
        if (held)
            FrameSetMouseInputMask(frame, GM_CHAT_LOG_HELD_MOUSE_SET, GM_CHAT_LOG_HELD_MOUSE_CLEAR);
        else
            FrameSetMouseInputMask(frame, 0, ~0u);
    }
    if (view)
        CtlViewSetLayoutParam(view, held);
    if (!list)
        return;
    IGmChatLogEach(list, [&](FrameId item, int32_t) {
        bool visible;
        if (held) {
            FrameFadeOpacity(item, 1.0f, 1.0f, 0.0f, FRAME_FADE_FROM_SOURCE);
            visible = true;
        } else {
            // No fade is started here: a timed-out line vanishes at once, and the others stay
            // until their own timers fire.
            visible = !IGmChatLogAsk(item, GM_CHAT_LOG_LINE_MSG_IS_TIMED_OUT);
        }
        FrameShow(item, visible && IGmChatLogLineVisible(item) ? 1 : 0);
    });
}

// The last argument comes back as userValue in FRAME_MSG_TEXT_DECODED and picks the disclaimers
// entry, so 1 and 0 have to match the template types the lines ask for.
void IGmChatLogRequestDisclaimers(CGmChatLog* log) {
    FrameDecodeText(log->frame, TextEncodeId(GM_CHAT_LOG_TEXT_DISCLAIMER_EQUIP), 1);
    FrameDecodeText(log->frame, TextEncodeId(GM_CHAT_LOG_TEXT_DISCLAIMER_SKILL), 0);
}

void IGmChatLogPrefFlag(CGmChatLog* log, uint32_t pref) {
    const FrameId list = IGmChatLogList(log);
    if (!list)
        return;
    // A channel switch re-evaluates all lines without asking about their timeout, so lines that
    // had already faded also return at full opacity.
    if (pref >= GM_CHAT_LOG_PREF_CHANNEL_FIRST && pref <= GM_CHAT_LOG_PREF_CHANNEL_LAST) {
        IGmChatLogEach(list, [](FrameId item, int32_t) {
            FrameFadeOpacity(item, 1.0f, 1.0f, 0.0f, FRAME_FADE_FROM_SOURCE);
            FrameShow(item, IGmChatLogLineVisible(item) ? 1 : 0);
        });
    } else if (pref == GM_CHAT_LOG_PREF_TIME_STAMP) {
        // The store keeps its lines in the log's order: the first item holds the oldest.
        int32_t first = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, nullptr, &first);
        // Codes follow list order with a wrap, so counting on from the first item's code pairs
        // each stored text with its line. If the first code is 5, the third stored text goes to
        // code 7, and CHAT_LOG_SIZE - 1 is followed by 0.
        uint32_t code = uint32_t(first);
        uint32_t index = 0, channel = 0;
        uint64_t time = 0;
        while (const char16_t* text = ChatLogEnum(&index, &channel, &time)) {
            if (const FrameId item = CtlFrameListGetItemFrameId(list, int32_t(code % CHAT_LOG_SIZE)))
                IGmChatLogSetContent(item, text, channel, time);
            ++code;
        }
    }
}

// Handles what comes up through the view: its own page resize, and the notifications of single
// lines, which the frame list wraps in a CTL_FRAMELIST_NOTIFY_ITEM.
void GmChatLogOnNotify(CGmChatLog* log, const FrameNotifyMsg& note) {
    if (note.childCode != GM_CHAT_LOG_CHILD_VIEW)
        return;
    if (note.notifyId == CTL_VIEW_NOTIFY_PAGE_RESIZED) {
        const auto& resized = *static_cast<const CtlViewResizedNote*>(note.data);
        const CtlViewScrollInfo& old = resized.oldY;
        // A view that stood at the end stays there when the page changes size. With page size 200
        // and max growing from 1000 to 1014, position 801 becomes 815, while 800 counts as reading
        // back and is kept. An old page size of 0, before there was any layout, counts as being at
        // the end.
        if (!old.pageSize || int64_t(old.pos) >= int64_t(old.max) - int64_t(old.pageSize) + 1) {
            const int64_t end = int64_t(resized.newY.max) - int64_t(resized.newY.pageSize) + 1;
            CtlViewSetScrollY(IGmChatLogView(log), uint32_t(end > 0 ? end : 0));
        }
        return;
    }
    if (note.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !note.data)
        return;
    // The outer note's data is the line's own notification, so the ids and data below are those
    // the line sent.
    const auto& item = *static_cast<const FrameNotifyMsg*>(note.data);
    switch (item.notifyId) {
    case GM_CHAT_LOG_LINE_NOTIFY_DISCLAIMER: {
        const auto* query = static_cast<const GmChatLogDisclaimerQuery*>(item.data);
        ASSERT_MSG(query && query->templateType < GM_CHAT_LOG_TEMPLATE_TYPES,
                   "templateType < arrsize(m_decodedTemplateDisclaimers)");
        ASSERT_MSG(query && query->text, "decodedDisclaimerText");
        if (!query || query->templateType >= GM_CHAT_LOG_TEMPLATE_TYPES || !query->text)
            return;
        // The answer is written straight into the asking line's buffer during the notification. It
        // has to end in a terminator even when the disclaimer is not decoded yet, because the line
        // asserts on that.
        auto* out = static_cast<TArray<char16_t>*>(query->text);
        const TArray<char16_t>& text = log->disclaimers[query->templateType];
        out->SetCount(0);
        if (text.Count())
            out->Add(text.Ptr(), text.Count());
        else
            out->Add(u'\0');
        break;
    }
    case GM_CHAT_LOG_LINE_NOTIFY_WHISPER:
        FrameNotifyParent(log->frame, GM_CHAT_LOG_NOTIFY_WHISPER, item.data, nullptr);
        break;
    // The data points at the line's list code, which is what the list needs to hide it.
    case GM_CHAT_LOG_LINE_NOTIFY_EMPTY:
        if (item.data)
            CtlFrameListShowItem(IGmChatLogList(log), *static_cast<const int32_t*>(item.data), 0);
        break;
    default:
        break;
    }
}

// The chat messages: each becomes one coded line.
void IGmChatLogOnChat(CGmChatLog* log, uint32_t msg, const void* param) {
    uint32_t channel = 0;
    const char16_t* line = nullptr;
    switch (msg) {
    case UI_MSG_CHAT_MESSAGE: {
        const auto& chat = *static_cast<const CommCliChatMsg*>(param);
        channel = chat.channel;
        line = chat.text;
        break;
    }
    case UI_MSG_CHAT_AGENT: {
        const auto& chat = *static_cast<const CharCliChatAgentMsg*>(param);
        channel = chat.channel;
        const char16_t* sender = CharCliAgentGetName(chat.agent);
        if (!sender || !chat.text)
            break;
        // Parameters 10 and 11 carry coded text here and are validated before the line is kept; 7
        // and 8, used below, carry plain strings.
        const TextParam params[] = {TextParamText(10, sender), TextParamText(11, chat.text), TEXT_PARAM_END};
        if (TextValidateCoded(sender) && TextValidateCoded(chat.text))
            line = TextEncodeIdParams(GM_CHAT_LOG_TEXT_LINE, params);
        break;
    }
    case UI_MSG_CHAT_NAME: {
        const auto& chat = *static_cast<const CharCliChatNameMsg*>(param);
        channel = chat.channel;
        if (!chat.text || !TextValidateCoded(chat.text))
            break;
        const char16_t* name = chat.name ? chat.name : u"";
        // A tagged name is first built into a coded sender of its own, which then goes in as
        // parameter 10; an untagged one goes in directly as the plain parameter 7.
        if (chat.tag && chat.tag[0]) {
            const TextParam senderParams[] = {TextParamText(7, name), TextParamText(8, chat.tag),
                                              TEXT_PARAM_END};
            const char16_t* sender = TextEncodeIdParams(GM_CHAT_LOG_TEXT_NAME_SUFFIX, senderParams);
            const TextParam params[] = {TextParamText(10, sender), TextParamText(11, chat.text),
                                        TEXT_PARAM_END};
            line = TextEncodeIdParams(GM_CHAT_LOG_TEXT_LINE, params);
        } else {
            const TextParam params[] = {TextParamText(7, name), TextParamText(11, chat.text), TEXT_PARAM_END};
            line = TextEncodeIdParams(GM_CHAT_LOG_TEXT_LINE, params);
        }
        break;
    }
    case UI_MSG_CHAT_PLAIN: {
        const auto& chat = *static_cast<const CharCliChatPlainMsg*>(param);
        channel = chat.channel;
        const char16_t* sender = CharCliPlayerGetName(chat.player);
        if (!sender || !chat.text || !TextValidateCoded(sender) || !TextValidateCoded(chat.text))
            break;
        uint32_t textId = GM_CHAT_LOG_TEXT_LINE;
        // The observer wording applies to the team channel alone; an observer's lines on other
        // channels keep their usual form.
        if (channel == GM_CHAT_LOG_CHANNEL_TEAM && MissionCliIsObserver())
            textId = GM_CHAT_LOG_TEXT_LINE_OBSERVER;
        else if (channel == GM_CHAT_LOG_CHANNEL_LOCAL)
            textId = GM_CHAT_LOG_TEXT_LINE_LOCAL;
        const TextParam params[] = {TextParamText(10, sender), TextParamText(11, chat.text), TEXT_PARAM_END};
        line = TextEncodeIdParams(textId, params);
        break;
    }
    default:
        return;
    }
    // The range is checked before the channel is used for any lookup.
    if (channel >= COMM_TYPES) {
        LogMsg(LOG_ERROR, "GmChatLog: a line on channel %u dropped", channel);
        return;
    }
    // Comes before the check for a missing line, so a bad text on a channel that is not logged
    // raises no error.
    if (!ChatLogIsTypeLogged(channel))
        return;
    if (!line) {
        LogMsg(LOG_ERROR, "GmChatLog: a line without a valid text on channel %u dropped", channel);
        return;
    }
    GmChatLogAddLine(log, channel, line, TimeGetFileTime(), false);
}

void IGmChatLogCreate(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && !*hdr->param, "!obj");
    if (!hdr->param || *hdr->param)
        return;
    // The zeroed block matters: CGmChatLog gives itemCount and held no initial value. The object
    // is stored in hdr->param before the children are made, so that notifications they cause can
    // already find it.
    auto* log = new (MemAlloc(sizeof(CGmChatLog), MEM_FLAG_ZERO, __FILE__)) CGmChatLog;
    log->frame = hdr->frameId;
    for (TArray<char16_t>& text : log->disclaimers)
        text.SetChunk(128);
    *hdr->param = log;
    FrameSetMouseInputMask(hdr->frameId, 0, ~0u);

    const FrameId view = FrameCreate(hdr->frameId, GM_CHAT_LOG_VIEW_STYLE, GM_CHAT_LOG_CHILD_VIEW,
                                     UiCtlViewProc, nullptr, nullptr);
    if (view) {
        CtlViewCreatePage(view, 0, CtlFrameListProc, nullptr);
        if (const FrameId list = CtlViewGetPageFrame(view))
            FrameAddClass(list, GmChatLogPageProc, 0u);
    }
    uint32_t index = 0, channel = 0;
    uint64_t time = 0;
    // Stored lines come oldest first and go in as faded ones, so rebuilding the window does not
    // flash old chat on screen.
    while (const char16_t* text = ChatLogEnum(&index, &channel, &time)) {
        if (log->itemCount >= CHAT_LOG_SIZE && !IGmChatLogList(log))
            break;
        GmChatLogAddLine(log, channel, text, time, true);
    }
    IGmChatLogRequestDisclaimers(log);
    FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE_CHANGED);
    for (uint32_t msg : s_gmChatLogMsgs)
        FrameSubscribe(hdr->frameId, msg);
}

// ----- Line frames

uint32_t IGmChatLogCodeType(const char16_t* code) {
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    return AccountCliTemplateDecodeCode(code, &skill, &equip);
}

// One line of the log: a frame around a single text control. SetContent composes the coded text,
// OnNotify rewrites it once decoded and collects its template links, and OnLink later resolves
// clicks against those links.
class CGmChatLogLine : public CtlInstance<CGmChatLogLine> {
public:
    void OnCreate(const void*) {
        m_channel = GM_CHAT_LOG_CHANNEL_INITIAL;
        const FrameId text = FrameCreate(m_frameId, GM_CHAT_LOG_TEXT_STYLE, GM_CHAT_LOG_LINE_CHILD_TEXT,
                                         CtlTextMlProc, nullptr, nullptr);
        if (!text)
            return;
        FrameSetMouseInputMask(text, 0, ~0u);
        // Makes the control report its decoded text through CTL_TEXTML_NOTIFY_DECODED_HOOK;
        // without it neither the rewriting nor the link table would come about.
        FrameSendMessage(text, CTL_TEXTML_MSG_SET_DECODE_HOOK, reinterpret_cast<const void*>(1), nullptr);
        FrameSendMessage(text, CTL_TEXTML_MSG_SET_TEXT_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(GM_CHAT_LOG_TEXT_FLAGS)), nullptr);
        FrameSendMessage(text, CTL_TEXTML_MSG_SET_ANCHOR_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(GM_CHAT_LOG_ANCHOR_FLAGS)), nullptr);
        const uint32_t hover = GM_CHAT_LOG_ANCHOR_HOVER_COLOR;
        FrameSendMessage(text, CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR, &hover, nullptr);
    }
    // The text control fills the client area, and OnMeasure passes its wish on, so the line is as
    // high as its wrapped text plus insets.
    void OnResize(const FrameResizedMsg& msg) {
        if (const FrameId text = Text())
            FrameSetRect(text, {0, 0}, {msg.clientWidth, msg.clientHeight});
    }
    void OnMeasure(const FrameMeasureMsg& msg) {
        if (const FrameId text = Text())
            *msg.desired = FrameMeasure(text, {msg.availWidth, msg.availHeight});
    }
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
        switch (hdr->msgId) {
        case FRAME_MSG_GET_INSETS:
            if (result)
                *static_cast<FrameInsets*>(result) = {0, GmChatGetLineInset(TextGetLanguage()), 0, 0};
            break;
        // The insets depend on the language, so both layout and size have to be worked out afresh.
        case FRAME_MSG_LANGUAGE_CHANGED:
            FrameInvalidateLayout(m_frameId, 1);
            FrameInvalidateSize(m_frameId);
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(*static_cast<const FrameNotifyMsg*>(param));
            break;
        case GM_CHAT_LOG_LINE_MSG_REDECODE:
            if (const FrameId text = Text())
                CtlSendMsg71(text);
            break;
        case GM_CHAT_LOG_LINE_MSG_IS_TIMED_OUT:
            if (result)
                *static_cast<uint32_t*>(result) = m_timedOut;
            break;
        case GM_CHAT_LOG_LINE_MSG_SET_TIMED_OUT:
            // The parameter is the number itself, not a pointer to one.
            m_timedOut = uint32_t(reinterpret_cast<uintptr_t>(param));
            break;
        case GM_CHAT_LOG_LINE_MSG_SET_CONTENT:
            SetContent(*static_cast<const GmChatLogLineData*>(param));
            break;
        case GM_CHAT_LOG_LINE_MSG_HAS_TEXT:
            if (result)
                *static_cast<uint32_t*>(result) = m_empty ? 0 : 1;
            break;
        default:
            break;
        }
    }
    void OnDestroy() {
        m_links.links.Clear();
        m_links.chars.Clear();
    }

private:
    FrameId Text() const {
        return FrameGetChild(m_frameId, GM_CHAT_LOG_LINE_CHILD_TEXT);
    }

    // Builds the coded text in display order: time stamp and a space if the preference is on, the
    // prefix for channel 13, then the message. Both the channel and the cleared m_empty must be in
    // place before CtlTextMlSetCodedText, because the decode hook reads the one and may set the
    // other.
    void SetContent(const GmChatLogLineData& data) {
        m_empty = 0;
        const char16_t* coded;
        if (PrefGetFlag(GM_CHAT_LOG_PREF_TIME_STAMP)) {
            // The colour goes in as decimal digits; the largest 32-bit value has 10, so 16
            // characters leave room for the terminator.
            char16_t color[16];
            StrPrintf(color, 16, u"%u", GM_CHAT_LOG_TIME_STAMP_COLOR);
            const uint64_t time = uint64_t(data.timeHigh) << 32 | data.timeLow;
            const TextParam stamp[] = {TextParamText(7, color),
                                       TextParamText(11, ConstTimeFormatTimeOfDay(time, OsGetTimeFormatKind())),
                                       TEXT_PARAM_END};
            coded = TextEncodeIdParams(GM_CHAT_LOG_TEXT_TIME_STAMP, stamp);
            const TextParam space[] = {TextParamText(7, u" "), TEXT_PARAM_END};
            coded = TextConcatIdParams(coded, GM_CHAT_LOG_TEXT_LITERAL, space);
        } else {
            // Gives the concatenations below a coded text to start from when there is no stamp.
            coded = TextEncodeId(GM_CHAT_LOG_TEXT_EMPTY);
        }
        if (data.channel == GM_CHAT_LOG_CHANNEL_PREFIXED)
            coded = TextConcatId(coded, GM_CHAT_LOG_TEXT_CHANNEL_13);
        if (data.text)
            coded = TextConcatCoded(coded, data.text);
        m_channel = data.channel;
        const FrameId text = Text();
        if (!text)
            return;
        uint32_t color = 0;
        GmChatGetCommColor(&color, data.channel);
        FrameSendMessage(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
        GmChatGetCommAltColor(&color, data.channel);
        FrameSendMessage(text, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, &color, nullptr);
        CtlTextMlSetCodedText(text, coded);
    }

    // Callback of GmChatLogRewrite, with the line as user. The notification travels up to
    // GmChatLogOnNotify, which fills m_disclaimer before FrameNotifyParent returns. The returned
    // pointer leads into that buffer and holds only until the next query of the same line.
    static const char16_t* Disclaimer(void* user, uint32_t type) {
        auto* line = static_cast<CGmChatLogLine*>(user);
        line->m_disclaimer.SetCount(0);
        const GmChatLogDisclaimerQuery query = {type, &line->m_disclaimer};
        FrameNotifyParent(line->m_frameId, GM_CHAT_LOG_LINE_NOTIFY_DISCLAIMER, &query, nullptr);
        ASSERT_MSG(line->m_disclaimer.Count() && !*line->m_disclaimer.Top(),
                   "decodedDisclaimerText.Top() && !*decodedDisclaimerText.Top()");
        if (!line->m_disclaimer.Count() || *line->m_disclaimer.Top())
            return u"";
        return line->m_disclaimer.Ptr();
    }

    void OnNotify(const FrameNotifyMsg& note) {
        if (note.childCode != GM_CHAT_LOG_LINE_CHILD_TEXT)
            return;
        if (note.notifyId == CTL_TEXTML_NOTIFY_DECODED_HOOK && note.result) {
            // The result is the control's own text array, which the rewrite changes in place while
            // refilling m_links.
            auto* text = static_cast<TArray<char16_t>*>(note.result);
            uint32_t color = 0;
            GmChatGetCommColor(&color, m_channel);
            const GmChatLogRewriteEnv env = {m_channel, PrefGetChatFilterLevel(), color,
                                             IGmChatLogCodeType, Disclaimer, this};
            if (GmChatLogRewrite(text, env, &m_links)) {
                // A true result marks a line with nothing to show. The flag keeps later show
                // passes from revealing it, and the notification has the log hide it now.
                m_empty = 1;
                const int32_t code = FrameGetChildCode(m_frameId);
                FrameNotifyParent(m_frameId, GM_CHAT_LOG_LINE_NOTIFY_EMPTY, &code, nullptr);
            }
        } else if (note.notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED) {
            OnLink(uint32_t(reinterpret_cast<uintptr_t>(note.data)), note.result);
        }
    }

    // Sender links lead to a target or a whisper; other ids are looked up among the template links
    // that the last rewrite collected.
    void OnLink(uint32_t linkId, const void* second) {
        if (linkId == GM_CHAT_LOG_LINK_SENDER) {
            char16_t anchor[GM_CHAT_LOG_ANCHOR_TEXT_CHARS] = {};
            if (const FrameId text = Text())
                CtlTextMlGetAnchorText(text, linkId, anchor, GM_CHAT_LOG_ANCHOR_TEXT_CHARS);
            // The text control's second word is its double-click flag: a double click
            // targets the player, a single one starts a whisper.
            if (second && *static_cast<const uint32_t*>(second)) {
                char16_t name[GM_CHAT_LOG_PLAYER_NAME_CHARS];
                ChatCopyPlayerName(name, anchor, GM_CHAT_LOG_PLAYER_NAME_CHARS);
                // Player 0 means no such name, and agent 0 that the player has none; in either
                // case the double click does nothing.
                const uint32_t player = CharCliFindPlayerByName(name);
                const AgentId agent = player ? CharCliPlayerGetAgent(player) : 0;
                if (agent && AvValidate(agent)) {
                    FrameSetKeyFocus(0);
                    AvSetTarget(agent);
                }
            } else {
                // The anchor text is a local buffer, so whoever receives the whisper notification
                // has to copy a name it wants to keep.
                FrameNotifyParent(m_frameId, GM_CHAT_LOG_LINE_NOTIFY_WHISPER, anchor, nullptr);
            }
            return;
        }
        const TArray<char16_t>& chars = m_links.chars;
        for (const ChatLogTemplateLink& link : m_links.links) {
            if (link.linkId != linkId)
                continue;
            ASSERT_MSG(link.templateType < ACCOUNT_TEMPLATE_TYPES, "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
            // Links hold ranges into the shared chars array without terminators, hence the copies:
            // start 10 with 4 characters takes 10 to 13 and adds the terminator. Both copies die
            // after the broadcast, so receivers must not keep the pointers.
            TArray<char16_t> code(128);
            code.Add(chars.Ptr() + link.codeStart, link.codeChars);
            code.Add(u'\0');
            TArray<char16_t> name(32);
            name.Add(chars.Ptr() + link.nameStart, link.nameChars);
            name.Add(u'\0');
            const GmChatLogTemplateOpen open = {0, link.templateType, &code, name.Ptr()};
            FrameBroadcast(UI_MSG_TEMPLATE_CODE, &open, nullptr);
        }
    }

    uint32_t m_channel = GM_CHAT_LOG_CHANNEL_INITIAL;
    uint32_t m_timedOut = 0;
    // Set when the rewrite left nothing to show; cleared by new content.
    uint32_t m_empty = 0;
    GmChatLogLinks m_links;
    TArray<char16_t> m_disclaimer{128};
};

} // namespace

// Create and destroy come first because they make and remove the object the other cases need. Each
// message also goes on to FrameDefProc, handled here or not.
int GmChatLogFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IGmChatLogCreate(hdr);
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_DESTROY:
        if (CGmChatLog* log = IGmChatLogGet(hdr)) {
            // The object was built by placement new in MemAlloc memory, so destructor and MemFree
            // are separate steps.
            log->~CGmChatLog();
            MemFree(log);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    CGmChatLog* log = IGmChatLogGet(hdr);
    if (!log)
        return FrameDefProc(hdr, param, result);
    switch (hdr->msgId) {
    case GM_CHAT_LOG_MSG_HOLD:
        IGmChatLogHold(log, uint32_t(reinterpret_cast<uintptr_t>(param)));
        break;
    case FRAME_MSG_TIMER: {
        const auto& timer = *static_cast<const FrameTimerMsg*>(param);
        const FrameId list = IGmChatLogList(log);
        // The timer code is the line's list code; no item for it means nothing to time out.
        const FrameId item = list ? CtlFrameListGetItemFrameId(list, int32_t(timer.code)) : 0;
        if (!item)
            break;
        FrameSendMessage(item, GM_CHAT_LOG_LINE_MSG_SET_TIMED_OUT, reinterpret_cast<const void*>(1), nullptr);
        // During a hold only the flag is kept, and IGmChatLogHold hides the line on release.
        if (!log->held)
            FrameFadeOpacity(item, 1.0f, 0.0f, GM_CHAT_LOG_FADE_SECONDS, 0);
        break;
    }
    case FRAME_MSG_TEXT_DECODED: {
        const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(param);
        ASSERT_MSG(decoded.userValue < GM_CHAT_LOG_TEMPLATE_TYPES,
                   "templateType < arrsize(m_decodedTemplateDisclaimers)");
        if (decoded.userValue >= GM_CHAT_LOG_TEMPLATE_TYPES)
            break;
        TArray<char16_t>& text = log->disclaimers[decoded.userValue];
        text.SetCount(0);
        // The count includes the terminator, so even a null text is stored as one character and
        // passes the line's check.
        text.Add(decoded.text ? decoded.text : u"", StrLen(decoded.text ? decoded.text : u"") + 1);
        // Lines decoded earlier used the old or an empty disclaimer. They are decoded again only
        // after the new text is stored, since their hook asks for it at once.
        if (const FrameId list = IGmChatLogList(log))
            IGmChatLogEach(list, [](FrameId item, int32_t) {
                FrameSendMessage(item, GM_CHAT_LOG_LINE_MSG_REDECODE, nullptr, nullptr);
            });
        break;
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        // The stored disclaimers are in the former language; the answers replace them and redecode
        // the lines.
        IGmChatLogRequestDisclaimers(log);
        break;
    case FRAME_MSG_NOTIFY:
        GmChatLogOnNotify(log, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case UI_MSG_CHAT_MESSAGE:
    case UI_MSG_CHAT_AGENT:
    case UI_MSG_CHAT_NAME:
    case UI_MSG_CHAT_PLAIN:
        if (param)
            IGmChatLogOnChat(log, hdr->msgId, param);
        break;
    case UI_MSG_CHAT_FILTER_CHANGED:
        // The filter level is read during the rewrite, so present lines change only by being
        // decoded again.
        if (const FrameId list = IGmChatLogList(log))
            IGmChatLogEach(list, [](FrameId item, int32_t) {
                FrameSendMessage(item, GM_CHAT_LOG_LINE_MSG_REDECODE, nullptr, nullptr);
            });
        break;
    case UI_MSG_PREF_FLAG:
        if (param)
            IGmChatLogPrefFlag(log, static_cast<const PrefMsg*>(param)->pref);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmChatLogLineProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGmChatLogLine::Proc(hdr, param, result);
}

// Added to the list as a class. The default handling runs first and its insets are then
// overwritten, so the order matters.
int GmChatLogPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        int answer = FrameDefProc(hdr, param, result);
        if (result)
            *static_cast<FrameInsets*>(result) = {GM_CHAT_LOG_PAGE_INSET_LEFT, 0, 0, 0};
        return answer;
    }
    return FrameDefProc(hdr, param, result);
}

// For callers that hold only the frame id; 0 when the view or its page does not exist.
FrameId GmChatLogGetList(FrameId log) {
    const FrameId view = FrameGetChild(log, GM_CHAT_LOG_CHILD_VIEW);
    return view ? CtlViewGetPageFrame(view) : 0;
}
