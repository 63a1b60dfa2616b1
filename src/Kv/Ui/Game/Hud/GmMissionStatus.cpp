// The mission status panel and its entries. An entry is rebuilt whole from each request:
// its skin, clock, text and buttons follow the request's flags and timer type.
#include "Kv/Ui/Game/Hud/GmMissionStatus.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstTime.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliClock.h"
#include "Kv/Mission/Cli/MsCliTourn.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/GmStandIn.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>

namespace {

// Party id 0 stands for having no party.
bool IGmStatusHasParty() {
    return PartyCliGetOwnPartyId() != 0;
}

// Reports two things apart: hasLeader says whether the party has a leader entry, while the
// returned name is what the character client gives for that player. Redirect logs an error for a
// missing leader but swaps in a substitute text for a missing name.
const char16_t* IGmStatusLeaderName(bool* hasLeader) {
    const PartyClient::PlayerEntry* leader = PartyCliGetPlayer(0, 0);
    *hasLeader = leader != nullptr;
    return leader ? CharCliPlayerGetName(leader->playerId) : nullptr;
}

// The mission clock's time; 0 without a clock.
uint32_t IGmStatusMissionMs() {
    uint32_t ms = 0;
    return MissionCliClockGetRemaining(&ms) ? ms : 0;
}

// Filled by position, so the order here has to follow the field order of GmMissionStatusCalls.
const GmMissionStatusCalls s_gmStatusProductCalls = {
    MissionCliGetMap, MissionCliGetMissionType, IGmStatusHasParty,  PartyCliIsLeader,
    PartyCliIsFlag40, IGmStatusLeaderName,      IGmStatusMissionMs, PartyCliCancelWait,
};
// Both classes reach party and mission state through this pointer, so a table set by
// GmMissionStatusTestSetCalls takes effect from the next call on.
const GmMissionStatusCalls* s_gmStatusCalls = &s_gmStatusProductCalls;

constexpr uint32_t GM_STATUS_ENTRY_STYLE = 0x300;
constexpr uint32_t GM_STATUS_BUTTON_STYLE = 0x20300;
constexpr uint32_t GM_STATUS_CLOCK_STYLE = 0x80300;
constexpr uint32_t GM_STATUS_TEXT_STYLE = 0x4300;
constexpr int32_t GM_STATUS_TEXT_STYLE_ID = 8;
constexpr uint32_t GM_STATUS_TEXT_FORMAT = 8;
constexpr uint32_t GM_STATUS_NOTIFY_CLICK = 6;
constexpr uint32_t GM_STATUS_BUTTON_MSG_FLASH = 78;
constexpr uint32_t GM_STATUS_TIMER = 0;
constexpr uint32_t GM_STATUS_ENTRY_MSG_FLAGS = 72; // result word: the flags (tests)
// The clock entry gets no button 1 in a mission of this type.
constexpr uint32_t GM_STATUS_MISSION_TYPE_NO_START = 4;
constexpr uint32_t GM_STATUS_PLACE =
    FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER; // 0x112
constexpr float GM_STATUS_GAP = 10;
constexpr float GM_STATUS_ENTRY_GAP = 4;
// Upper limit of the text's width, applied by TextWidth; shorter text keeps its own width.
constexpr float GM_STATUS_TEXT_WIDTH = 300;
constexpr float GM_STATUS_BUTTON_WIDTH = 100;
constexpr float GM_STATUS_FADE = 0.25f;
const uint32_t GM_STATUS_BUTTON_TEXTS[3] = {GM_STATUS_TEXT_BUTTON0, GM_STATUS_TEXT_BUTTON1,
                                            GM_STATUS_TEXT_BUTTON2};

const void* IGmStatusWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// The plain text frame's insets (the other skin is the tooltip's).
int IGmStatusPlainSkinProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const int answer = FrameDefProc(hdr, param, result);
    if (hdr->msgId == FRAME_MSG_GET_INSETS && result)
        *static_cast<FrameInsets*>(result) = {7, 9, 7, 9};
    return answer;
}

// A child that is being destroyed counts as absent. Replacing a frame under the same code relies
// on this: after FrameDestroy the old frame must not be found, reused or laid out.
FrameId IGmStatusLive(FrameId parent, int32_t code) {
    const FrameId child = FrameGetChild(parent, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// One entry of the panel. Request stores the value, flags and timer type, then brings the skin,
// clock, text and buttons into line with them; from then on timer ticks drive UpdateClock, which
// may rebuild the buttons when the flash state changes. Layout looks the children up by code on
// each pass, so no child ids are kept that could go stale.
class GmMissionStatusEntry final : public UiCtlInstance {
public:
    // hdr.param points to the slot holding the instance, so messages that come while there is no
    // instance are left unhandled. Returning false means the message is not one of this class's.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<GmMissionStatusEntry*>(Ptr(hdr));
        switch (hdr.msgId) {
        case GM_STATUS_ENTRY_MSG_REQUEST:
            ASSERT_MSG(param, "msg");
            if (param)
                self->Request(*static_cast<const GmMissionStatusRequest*>(param));
            break;
        case GM_STATUS_ENTRY_MSG_FLAGS:
            if (result)
                *static_cast<uint32_t*>(result) = self->m_flags;
            break;
        case UI_MSG_STATUS_BUTTON2_STATE:
            // Word 0 enables the button; a non-zero word or a null parameter disables it. The
            // query in RebuildButtons reads its answer the same way.
            if (const FrameId button = self->Child(GM_STATUS_ENTRY_BUTTON_FIRST + 2))
                FrameEnable(button, param && *static_cast<const uint32_t*>(param) == 0);
            break;
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    // The state of button 2 arrives as a broadcast, which reaches this frame through the
    // subscription.
    void OnCreate(const void*) override { FrameSubscribe(m_frameId, UI_MSG_STATUS_BUTTON2_STATE); }

    void OnNotify(const void* param) override {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId != GM_STATUS_NOTIFY_CLICK)
            return;
        // Copied to a local because the broadcasts pass its address: a receiver may send this
        // entry a new request, or destroy it, while the message is still going round.
        const uint32_t value = m_value;
        switch (notify->childCode) {
        case GM_STATUS_ENTRY_BUTTON_FIRST:
            FrameBroadcast(UI_MSG_STATUS_BUTTON0, &value, nullptr);
            break;
        case GM_STATUS_ENTRY_BUTTON_FIRST + 1:
            // Disabled before the call so that a second click cannot cancel again. This class does
            // not enable it later; RebuildButtons replaces it with a new frame.
            FrameEnable(notify->frameId, 0);
            s_gmStatusCalls->cancelWait();
            break;
        case GM_STATUS_ENTRY_BUTTON_FIRST + 2:
            FrameBroadcast(UI_MSG_STATUS_BUTTON2, &value, nullptr);
            break;
        default:
            break;
        }
    }

    void OnTimer(const void* param) override {
        const auto* timer = static_cast<const FrameTimerMsg*>(param);
        // The timer type is checked too, so a tick that still arrives after a request without a
        // clock does nothing.
        if (timer && timer->code == GM_STATUS_TIMER && m_timerType != GM_STATUS_TIMER_NONE)
            UpdateClock(timer->seconds, false);
    }

    void OnResized(const void* param) override {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        Rect2f margins = {0, 0, resized.clientWidth, resized.clientHeight};
        if (const FrameId text = Child(GM_STATUS_ENTRY_TEXT)) {
            // The width is fixed to the capped text width, and OnMeasure uses the same parameters,
            // so the text wraps alike in both passes.
            FrameMarginsParams params = {FRAME_MARGINS_WIDTH_FIXED, TextWidth(text), 0, 0, 0, 0, 0};
            FrameMarginsPlace(text, GM_STATUS_PLACE, &margins, &params);
            // The gap belongs to the text: without a text frame the next child starts at the top
            // edge.
            FrameMarginsShrink(GM_STATUS_ENTRY_GAP, FRAME_MARGINS_TOP, &margins);
        }
        if (const FrameId clock = Child(GM_STATUS_ENTRY_CLOCK)) {
            FrameMarginsPlace(clock, GM_STATUS_PLACE, &margins, nullptr);
            FrameMarginsShrink(GM_STATUS_ENTRY_GAP, FRAME_MARGINS_TOP, &margins);
        }
        ForButtons([&](FrameId button) {
            FrameMarginsParams params = {
                FRAME_MARGINS_WIDTH_MAX, GM_STATUS_BUTTON_WIDTH, 0, 0, 0, 0, 0};
            FrameMarginsPlace(button, GM_STATUS_PLACE, &margins, &params);
        });
    }

    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        // Without a place for the answer there is nothing to work out.
        if (!measure.desired)
            return;
        Rect2f margins = {0, 0, measure.availWidth, measure.availHeight};
        Coord2f size = {0, 0};
        if (const FrameId text = Child(GM_STATUS_ENTRY_TEXT)) {
            FrameMarginsParams params = {FRAME_MARGINS_WIDTH_FIXED, TextWidth(text), 0, 0, 0, 0, 0};
            FrameMarginsMeasure(text, GM_STATUS_PLACE, &margins, &size, &params);
            FrameMarginsConsume(GM_STATUS_ENTRY_GAP, FRAME_MARGINS_TOP, &margins, &size);
        }
        if (const FrameId clock = Child(GM_STATUS_ENTRY_CLOCK))
            FrameMarginsMeasure(clock, GM_STATUS_PLACE, &margins, &size, nullptr);
        ForButtons([&](FrameId button) {
            FrameMarginsParams params = {
                FRAME_MARGINS_WIDTH_MAX, GM_STATUS_BUTTON_WIDTH, 0, 0, 0, 0, 0};
            FrameMarginsMeasure(button, GM_STATUS_PLACE, &margins, &size, &params);
        });
        *measure.desired = size;
    }

    uint32_t m_value = 0;
    uint32_t m_flags = 0;
    // Works as a cache key: Request swaps the skin class when the newly derived number differs
    // from this one.
    uint32_t m_skin = 0; // 0 none, else the flags' skin bit plus one
    // What FrameAddClass returned for the current skin; meaningful while m_skin is not 0, and
    // needed to remove that class again.
    uint32_t m_skinIndex = 0;
    uint32_t m_timerType = GM_STATUS_TIMER_NONE;
    // Seconds with their fraction, so that short ticks add up without rounding loss. It holds the
    // time left or the time passed, depending on m_timerType.
    double m_time = 0;
    // The whole second last handled by UpdateClock. The start value -1 cannot come from a clock
    // time, as none of the timer types goes below 0.
    int64_t m_second = -1;

private:
    FrameId Child(int32_t code) const { return IGmStatusLive(m_frameId, code); }

    static float TextWidth(FrameId text) {
        // For example, a text measuring 420 gets 300 and one measuring 180 keeps 180.
        return std::min(FrameMeasure(text, {0, 0}).x, GM_STATUS_TEXT_WIDTH);
    }

    // Button 2, button 0 while shown, button 1, as the flags have them.
    template <class F> void ForButtons(F&& place) {
        // This is the stacking order: each placed button uses up height from the top, so button 2
        // comes above button 0 and button 0 above button 1. Measuring and placing share the order
        // by going through here.
        for (int32_t code : {2, 0, 1})
            if (const FrameId button = Child(GM_STATUS_ENTRY_BUTTON_FIRST + code))
                place(button);
    }

    // Applies a request on top of the entry's present state, reusing the clock and text frames
    // where they exist. The value and flags are stored first because the later steps, UpdateClock
    // and RebuildButtons among them, read the members and not the message.
    void Request(const GmMissionStatusRequest& msg) {
        ASSERT_MSG(msg.clockSeconds == 0 || msg.timerType != GM_STATUS_TIMER_NONE,
                   "msg.clockSeconds == 0 || msg.timerType != TIMER_TYPE_NONE");
        m_value = msg.value;
        m_flags = msg.flags;
        // Gives 1 for the plain skin and 2 for the tip skin, leaving 0 to mean that no skin class
        // has been added yet.
        const uint32_t skin = 1 + ((m_flags & GM_STATUS_FLAG_TIP_SKIN) ? 1 : 0);
        if (skin != m_skin) {
            // The old class goes before the new one is added; otherwise both skins would act on
            // the frame. On the first request m_skin is 0 and there is nothing to remove.
            if (m_skin)
                FrameRemoveClass(m_frameId, m_skinIndex);
            m_skinIndex =
                FrameAddClass(m_frameId, skin == 2 ? UiCtlTipProc : IGmStatusPlainSkinProc, 0u);
            m_skin = skin;
        }
        // Sent after the skin is in place, since the tip class has to be on the frame to receive
        // the colour.
        if (m_skin == 2 && (m_flags & GM_STATUS_FLAG_TINT))
            FrameSendMessage(m_frameId, UI_CTL_DLG_MSG_SET_COLOR, &GM_STATUS_TINT_COLOR, nullptr);
        // Stops the ticking of the previous request. UpdateClock sets the timer again if the new
        // request has a clock.
        FrameKillTimer(m_frameId, GM_STATUS_TIMER);
        m_timerType = msg.timerType;
        // A countdown starts at the requested seconds and a count-up at 0. For the mission timer
        // the 0 is a placeholder that UpdateClock overwrites at once.
        m_time = m_timerType == GM_STATUS_TIMER_COUNTDOWN ? double(msg.clockSeconds) : 0.0;
        if (m_timerType != GM_STATUS_TIMER_NONE) {
            // The clock frame must exist before UpdateClock, which writes the time into it.
            if (!Child(GM_STATUS_ENTRY_CLOCK))
                CreateText(GM_STATUS_ENTRY_CLOCK, GM_STATUS_CLOCK_STYLE);
            // Forced because m_second may already equal the new second from an earlier request;
            // without it a newly created clock would stay blank until the next change. No time has
            // elapsed, so a countdown shows its full value first.
            UpdateClock(0, true);
        } else if (const FrameId clock = Child(GM_STATUS_ENTRY_CLOCK))
            FrameDestroy(clock);
        if (msg.text) {
            const FrameId text = Child(GM_STATUS_ENTRY_TEXT)
                                     ? Child(GM_STATUS_ENTRY_TEXT)
                                     : CreateText(GM_STATUS_ENTRY_TEXT, GM_STATUS_TEXT_STYLE);
            if (text)
                CtlTextSetCodedText(text, msg.text);
        } else if (const FrameId text = Child(GM_STATUS_ENTRY_TEXT))
            FrameDestroy(text);
        // Last, because UpdateClock may have changed the flash flag in m_flags, and because the
        // size invalidation at its end also covers the skin, clock and text changes made above.
        RebuildButtons();
    }

    FrameId CreateText(int32_t code, uint32_t style) {
        const FrameId text = FrameCreate(m_frameId, style, code, CtlTextProc, nullptr, nullptr);
        if (text) {
            FrameSetTextStyle(text, GM_STATUS_TEXT_STYLE_ID);
            // The format travels as the pointer's value itself, not as the address of a word.
            FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS, IGmStatusWord(GM_STATUS_TEXT_FORMAT),
                             nullptr);
        }
        return text;
    }

    // Advances the clock by the elapsed seconds and refreshes the display when the rounded second
    // changes, or when forced. The mission timer ignores elapsed and reads the time afresh, so it
    // does not drift from the mission clock.
    void UpdateClock(float elapsed, bool force) {
        switch (m_timerType) {
        case GM_STATUS_TIMER_COUNTDOWN:
            // Held at 0, so an expired countdown stays at 0 while the timer goes on, and the
            // unsigned cast for the display below gets no negative value.
            m_time = std::max(0.0, m_time - double(elapsed));
            break;
        case GM_STATUS_TIMER_COUNT_UP:
            m_time += double(elapsed);
            break;
        case GM_STATUS_TIMER_MISSION:
            // Milliseconds to seconds: 90500 becomes 90.5, which the rounding below shows as 91.
            m_time = double(s_gmStatusCalls->missionTimeMs()) / 1000.0;
            break;
        default:
            return;
        }
        // Rounds to the nearest second, halves upwards here. A countdown going from 10.4 to 9.6
        // still shows 10, so nothing is redrawn; at 9.4 it turns to 9.
        const int64_t second = std::llround(m_time);
        if (second != m_second || force) {
            m_second = second;
            // Flashing concerns button 0 beside a countdown; with other timers the flag stays as
            // the request set it.
            if ((m_flags & GM_STATUS_FLAG_BUTTON0) && m_timerType == GM_STATUS_TIMER_COUNTDOWN) {
                const uint32_t flash =
                    second <= int64_t(GM_STATUS_FLASH_SECONDS) ? GM_STATUS_FLAG_FLASH : 0;
                // The buttons are rebuilt when the flash state flips, not on each second below the
                // limit. A rebuild per second would keep replacing the button under the player's
                // pointer.
                if (flash != (m_flags & GM_STATUS_FLAG_FLASH)) {
                    m_flags = (m_flags & ~GM_STATUS_FLAG_FLASH) | flash;
                    RebuildButtons();
                }
            }
            if (const FrameId clock = Child(GM_STATUS_ENTRY_CLOCK))
                CtlTextSetCodedText(clock, ConstTimeEncodeDuration(uint32_t(second)));
        }
        // Set again on each pass, which keeps the ticks coming. An entry without a timer has
        // already returned above.
        FrameSetTimer(m_frameId, GM_STATUS_TIMER, GM_STATUS_TICK);
    }

    // Replaces all three button frames from m_flags. New frames lose any enabled or flashing
    // state, so both are set up again here.
    void RebuildButtons() {
        for (int32_t code = 0; code < 3; ++code)
            if (const FrameId button = Child(GM_STATUS_ENTRY_BUTTON_FIRST + code))
                FrameDestroy(button);
        // Indexed by button number, in step with GM_STATUS_BUTTON_TEXTS and the child codes.
        const uint32_t wanted[3] = {GM_STATUS_FLAG_BUTTON0, GM_STATUS_FLAG_BUTTON1,
                                    GM_STATUS_FLAG_BUTTON2};
        for (int32_t code = 0; code < 3; ++code) {
            if (!(m_flags & wanted[code]))
                continue;
            const char16_t* coded = TextEncodeId(GM_STATUS_BUTTON_TEXTS[code]);
            const FrameId button =
                FrameCreate(m_frameId, GM_STATUS_BUTTON_STYLE, GM_STATUS_ENTRY_BUTTON_FIRST + code,
                            UiCtlBtnProc, &coded, nullptr);
            // A button that could not be created is skipped; the others are still made.
            if (!button)
                continue;
            if (code == 0 && (m_flags & GM_STATUS_FLAG_FLASH)) {
                const float flash = 0.5f;
                FrameSendMessage(button, GM_STATUS_BUTTON_MSG_FLASH, &flash, nullptr);
            }
            if (code == 2) {
                // Stays 0 when nothing answers the query, which leaves the button enabled. Asking
                // is needed because the new frame has missed any state broadcast sent before it
                // existed.
                uint32_t busy = 0;
                FrameBroadcast(UI_MSG_STATUS_BUTTON2_QUERY, nullptr, &busy);
                FrameEnable(button, busy == 0);
            }
        }
        FrameInvalidateSize(m_frameId);
    }
};

// Turns mission, party and tournament broadcasts into up to three kinds of entry, of which two at
// most are present at a time. The message cases go through Add, Remove or Redirect; these update
// the default child's visibility and invalidate the size, and OnMeasure and OnResized then arrange
// whatever children are live.
class GmMissionStatusPanel final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<GmMissionStatusPanel*>(Ptr(hdr));
        const auto* words = static_cast<const uint32_t*>(param);
        switch (hdr.msgId) {
        case GM_STATUS_MSG_FADE_IN:
            // The pointer's value is the switch: null turns fading off. It affects entries added
            // afterwards, not those already shown.
            self->m_fadeIn = param != nullptr;
            break;
        case UI_MSG_CLOCK_CLEAR:
            self->Remove(GM_STATUS_CHILD_CLOCK);
            break;
        case UI_MSG_CLOCK_SET: {
            const auto* msg = static_cast<const MissionCliClockMsg*>(param);
            if (!msg)
                break;
            // Button 1 is offered to a party leader in an outpost, unless the mission type rules
            // it out.
            const bool start = s_gmStatusCalls->mapKind() == MISSION_MAP_OUTPOST &&
                               s_gmStatusCalls->missionType() != GM_STATUS_MISSION_TYPE_NO_START &&
                               s_gmStatusCalls->hasParty() && s_gmStatusCalls->isLeader();
            const uint32_t flags =
                (msg->flag0 ? GM_STATUS_FLAG_TIP_SKIN : 0) | (start ? GM_STATUS_FLAG_BUTTON1 : 0);
            // The seconds are 0 because the mission timer reads its own time; with flag1 set the
            // entry shows its text without a clock.
            self->Add(GM_STATUS_CHILD_CLOCK, msg->text, 0,
                      msg->flag1 ? GM_STATUS_TIMER_NONE : GM_STATUS_TIMER_MISSION, flags, 0);
            break;
        }
        case UI_MSG_PARTY_STARTED:
            if (words)
                self->Redirect(words[0]);
            break;
        case UI_MSG_STATUS_REDIRECT_TEXT: {
            const auto* msg = static_cast<const GmMissionStatusRedirectMsg*>(param);
            // A missing or empty text is the request to take the entry away.
            if (!msg || !msg->text || !*msg->text) {
                self->Remove(GM_STATUS_CHILD_REDIRECT);
                break;
            }
            const uint32_t seconds = Seconds(msg->seconds);
            // The timer type depends on the raw word, the seconds on the checked one. A word of 0
            // gives no clock, while -5 is not 0 and so gives a countdown that stands at 0.
            self->Add(GM_STATUS_CHILD_REDIRECT, msg->text, seconds,
                      msg->seconds ? GM_STATUS_TIMER_COUNTDOWN : GM_STATUS_TIMER_NONE,
                      msg->flags ? GM_STATUS_FLAG_BUTTON1 : 0, 0);
            break;
        }
        case UI_MSG_STATUS_REDIRECT_CLEAR:
            // Acts on word 0 alone. If the party has already started, the general redirect text
            // takes the place of the removed one, except for the leader, whom Redirect turns away.
            if (words && words[0] == 0) {
                self->Remove(GM_STATUS_CHILD_REDIRECT);
                if (s_gmStatusCalls->partyStarted())
                    self->Redirect(1);
            }
            break;
        case UI_MSG_TOURN_BANNER: {
            const auto* msg = static_cast<const MissionCliTournBannerMsg*>(param);
            if (!msg || !msg->text || !*msg->text) {
                self->Remove(GM_STATUS_CHILD_PARTY_WAIT);
                break;
            }
            // The banner's id becomes the entry's value, which buttons 0 and 2 later send along in
            // their broadcasts.
            self->Add(GM_STATUS_CHILD_PARTY_WAIT, msg->text, Seconds(msg->remaining),
                      msg->remaining ? GM_STATUS_TIMER_COUNTDOWN : GM_STATUS_TIMER_NONE,
                      GmMissionStatusWaitFlags(msg->kind), msg->id);
            break;
        }
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    // Creates the default child, which ShowDefault later hides and shows, and subscribes to the
    // broadcasts handled above. GM_STATUS_MSG_FADE_IN is not among them, so it has to be sent to
    // this frame directly.
    void OnCreate(const void*) override {
        FrameCreate(m_frameId, 0, GM_STATUS_CHILD_DEFAULT, ScoreBoxFrameProc, nullptr, nullptr);
        for (uint32_t msg : {uint32_t(UI_MSG_CLOCK_CLEAR), uint32_t(UI_MSG_CLOCK_SET),
                             uint32_t(UI_MSG_PARTY_STARTED), uint32_t(UI_MSG_STATUS_REDIRECT_TEXT),
                             uint32_t(UI_MSG_STATUS_REDIRECT_CLEAR), uint32_t(UI_MSG_TOURN_BANNER)})
            FrameSubscribe(m_frameId, msg);
    }

    // Second half of the fade that Add starts: entries added before the tick wait at opacity 0 and
    // then begin fading at the same moment.
    void OnTimer(const void* param) override {
        const auto* timer = static_cast<const FrameTimerMsg*>(param);
        if (!timer || timer->code != GM_STATUS_TIMER)
            return;
        // Every child made transparent comes in together.
        for (int32_t code = GM_STATUS_CHILD_DEFAULT; code <= GM_STATUS_CHILD_CLOCK; ++code)
            if (const FrameId child = IGmStatusLive(m_frameId, code))
                if (FrameGetOpacity(child) < 1)
                    FrameFadeOpacity(child, 0, 1, GM_STATUS_FADE, FRAME_FADE_FROM_SOURCE);
    }

    // Places the entries along the top edge and the default child below them. A default child
    // wider than tall puts the entries side by side; otherwise, or with no default child (0 < 0 is
    // false), they are stacked.
    void OnResized(const void* param) override {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        const float w = resized.clientWidth, h = resized.clientHeight;
        const FrameId redirect = Entry(GM_STATUS_CHILD_REDIRECT);
        const FrameId wait = Entry(GM_STATUS_CHILD_PARTY_WAIT);
        const FrameId clock = Entry(GM_STATUS_CHILD_CLOCK);
        // Add keeps to this limit, and the left and right places below depend on it: three entries
        // would overlap.
        ASSERT_MSG(!(redirect && clock && wait), "!(redirectFrame && gameClock && partyWait)");
        const FrameId def = IGmStatusLive(m_frameId, GM_STATUS_CHILD_DEFAULT);
        const Coord2f d = def ? FrameMeasure(def, {w, h}) : Coord2f{0, 0};
        // Height taken up by the entries, including a gap below them.
        float band = 0;
        if (d.y < d.x) {
            const FrameId present[3] = {redirect, wait, clock};
            uint32_t n = 0;
            for (FrameId entry : present)
                n += entry != 0;
            for (uint32_t i = 0; i < 3; ++i) {
                const FrameId entry = present[i];
                if (!entry)
                    continue;
                const Coord2f s = FrameMeasure(entry, {w, h});
                float x;
                // A single entry is centred; two stand 5 either side of the middle. With w 800, a
                // redirect 200 wide goes to 400 - 200 - 5 = 195 and ends at 395, and the clock
                // starts at 405. The wait entry takes whichever side the other entry leaves free:
                // right of a redirect, left of a clock.
                if (n == 1)
                    x = w / 2 - s.x / 2;
                else if (entry == redirect)
                    x = w / 2 - s.x - 5;
                else if (entry == clock)
                    x = w / 2 + 5;
                else
                    x = redirect ? w / 2 + 5 : w / 2 - s.x - 5;
                FrameSetRect(entry, {x, h - s.y}, s);
                // Side by side, the tallest entry counts: heights 40 and 60 give a band of 70.
                band = std::max(band, s.y + GM_STATUS_GAP);
            }
        } else {
            Rect2f margins = {0, 0, w, h};
            for (FrameId entry : {redirect, clock, wait}) {
                if (!entry)
                    continue;
                FrameMarginsParams params = {};
                // Fills in params.height, which the band needs afterwards. Stacked heights add up:
                // 40 and 30 give 50 + 40 = 90.
                FrameMarginsPlace(entry, GM_STATUS_PLACE, &margins, &params);
                FrameMarginsShrink(GM_STATUS_GAP, FRAME_MARGINS_TOP, &margins);
                band += params.height + GM_STATUS_GAP;
            }
        }
        // A hidden default child keeps its old rectangle. ShowDefault and the size invalidation
        // come together in Add and Remove, so it is placed afresh when it reappears.
        if (def && FrameIsShown(def))
            FrameSetRect(def, {(w - d.x) / 2, h - band - d.y}, d);
    }

    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (!measure.desired)
            return;
        const FrameId def = IGmStatusLive(m_frameId, GM_STATUS_CHILD_DEFAULT);
        const Coord2f d = def ? FrameMeasure(def, {0, 0}) : Coord2f{0, 0};
        // The same test as in OnResized, so that the measured arrangement is the one that gets
        // placed.
        const bool wide = d.y < d.x;
        Coord2f size = {0, 0};
        uint32_t n = 0;
        for (int32_t code : {1, 2, 3}) {
            const FrameId entry = Entry(code);
            if (!entry)
                continue;
            const Coord2f s = FrameMeasure(entry, {0, 0});
            // The first entry found brings no gap: side by side, widths 200 and 100 come to 200 +
            // 10 + 100 = 310.
            const float gap = n++ ? GM_STATUS_GAP : 0;
            if (wide)
                size = {size.x + gap + s.x, std::max(size.y, s.y)};
            else
                size = {std::max(size.x, s.x), size.y + gap + s.y};
        }
        if (def && FrameIsShown(def))
            size.y += d.y + GM_STATUS_GAP;
        *measure.desired = {std::max(size.x, measure.availWidth),
                            std::max(size.y, measure.availHeight)};
    }

    bool m_fadeIn = false;

private:
    FrameId Entry(int32_t code) const { return IGmStatusLive(m_frameId, code); }

    // A countdown from the server below 0 is shown at 0.
    static uint32_t Seconds(uint32_t word) {
        // The word arrives unsigned, so a negative count looks huge: 0xFFFFFFFF reads as -1 here
        // and gives 0 instead of a countdown of over a century.
        if (int32_t(word) < 0) {
            LogMsg(LOG_ERROR, "GmMissionStatus: countdown of %d seconds", int32_t(word));
            return 0;
        }
        return word;
    }

    // Puts a new entry under the code, replacing a present one. The text is borrowed for the
    // length of the call; Redirect passes one from a local array that is gone afterwards.
    void Add(int32_t code, const char16_t* text, uint32_t seconds, uint32_t timerType,
             uint32_t flags, uint32_t value) {
        // The panel holds at most two entries: a third from the server is refused.
        uint32_t others = 0;
        // The entry being replaced is left out of the count. With redirect and clock present, a
        // new clock text is accepted and a wait entry is refused. Checking before Remove leaves
        // the panel untouched by a refusal.
        for (int32_t other : {1, 2, 3})
            others += other != code && Entry(other);
        if (others == 2) {
            LogMsg(LOG_ERROR, "GmMissionStatus: entry %d refused beside two others", code);
            return;
        }
        Remove(code);
        const FrameId entry = FrameCreate(m_frameId, GM_STATUS_ENTRY_STYLE, code,
                                          GmMissionStatusEntryProc, nullptr, nullptr);
        if (!entry)
            return;
        if (m_fadeIn) {
            // Kept invisible until the timer fires and OnTimer starts the fade.
            FrameSetOpacity(entry, 0);
            FrameSetTimer(m_frameId, GM_STATUS_TIMER, GM_STATUS_TICK);
        }
        // A coded text from the server that does not parse is shown as none.
        if (text && !TextValidateCoded(text)) {
            // The entry itself stays, with its clock and buttons; a null text means that Request
            // makes no text frame.
            LogMsg(LOG_ERROR, "GmMissionStatus: entry %d's text is not coded", code);
            text = nullptr;
        }
        // Seconds are passed on for a countdown alone, which also meets the entry's assertion that
        // a request without a timer carries none. The tip skin is added whatever the caller's
        // flags say.
        const GmMissionStatusRequest request = {timerType == GM_STATUS_TIMER_COUNTDOWN ? seconds
                                                                                       : 0,
                                                0,
                                                flags | GM_STATUS_FLAG_TIP_SKIN,
                                                text,
                                                timerType,
                                                value};
        FrameSendMessage(entry, GM_STATUS_ENTRY_MSG_REQUEST, &request, nullptr);
        ShowDefault();
        FrameInvalidateSize(m_frameId);
    }

    // May be called for an entry that is not there. The default child is checked afterwards, when
    // the dying entry no longer counts as live.
    void Remove(int32_t code) {
        if (const FrameId entry = Entry(code))
            FrameDestroy(entry);
        ShowDefault();
        FrameInvalidateSize(m_frameId);
    }

    // A redirect or wait entry hides the default child; a clock entry leaves it visible.
    void ShowDefault() {
        if (const FrameId def = IGmStatusLive(m_frameId, GM_STATUS_CHILD_DEFAULT))
            FrameShow(def, !Entry(GM_STATUS_CHILD_REDIRECT) && !Entry(GM_STATUS_CHILD_PARTY_WAIT));
    }

    // Shows members of the party a text naming their leader, or removes it for flag 0. For the
    // leader it returns at once, leaving any present redirect entry alone.
    void Redirect(uint32_t flag) {
        if (s_gmStatusCalls->isLeader())
            return;
        if (!flag) {
            Remove(GM_STATUS_CHILD_REDIRECT);
            return;
        }
        bool hasLeader = false;
        const char16_t* name = s_gmStatusCalls->leaderName(&hasLeader);
        if (!hasLeader)
            LogMsg(LOG_ERROR, "GmMissionStatus: the party has no leader");
        // Declared outside the condition because name may point into it until the text below has
        // been encoded.
        TArray<char16_t> unknown;
        if (!name || !TextValidateCoded(name))
            name = TextEncodeIdTo(&unknown, GM_STATUS_TEXT_UNKNOWN_PLAYER);
        const TextParam params[] = {TextParamText(10, name), TEXT_PARAM_END};
        TArray<char16_t> text;
        TextEncodeIdParamsTo(&text, GM_STATUS_TEXT_REDIRECT, params);
        // The text array has to outlive this call, since Add and the request it sends use its
        // memory directly.
        Add(GM_STATUS_CHILD_REDIRECT, text.Ptr(), 0, GM_STATUS_TIMER_NONE, GM_STATUS_FLAG_REDIRECT,
            0);
    }
};

} // namespace

int GmMissionStatusFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<GmMissionStatusPanel>(hdr, param, result);
}

int GmMissionStatusEntryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<GmMissionStatusEntry>(hdr, param, result);
}

// Maps the banner's bits to entry flags: bit 1 moves up to the flag of value 8, bit 2 gives button
// 2, and bit 0 gives the tint and button 0 together. So 3 becomes 8 plus tint and button 0, and 6
// becomes 8 plus button 2. The shift depends on the flag's numeric value, unlike the named ones.
uint32_t GmMissionStatusWaitFlags(uint32_t flags) {
    return ((flags & 2) << 2) | ((flags & 4) ? GM_STATUS_FLAG_BUTTON2 : 0) |
           ((flags & 1) ? GM_STATUS_FLAG_TINT | GM_STATUS_FLAG_BUTTON0 : 0);
}

// The table is kept by address, not copied, so it must stay alive until another one, or null, is
// set.
void GmMissionStatusTestSetCalls(const GmMissionStatusCalls* calls) {
    s_gmStatusCalls = calls ? calls : &s_gmStatusProductCalls;
}

// Gives the entry's current flags, including a flash flag that UpdateClock has changed since the
// request; 0 if the message goes unanswered.
uint32_t GmMissionStatusTestGetFlags(FrameId entry) {
    uint32_t flags = 0;
    FrameSendMessage(entry, GM_STATUS_ENTRY_MSG_FLAGS, nullptr, &flags);
    return flags;
}
