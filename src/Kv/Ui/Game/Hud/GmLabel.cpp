// Labels: one frame per caption with two static texts, driven by three one-shot timers.
#include "Kv/Ui/Game/Hud/GmLabel.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t IGmLabelMissionName(uint32_t mission) {
    return ConstMissionGetClientData(mission)->word[MISSION_WORD_NAME];
}

// Leaves both outputs untouched when the mission has no location entry, so the caller starts them
// at null and reads them after a true answer.
bool IGmLabelHolder(uint32_t mission, const char16_t** name, const char16_t** tag) {
    const GuildClient::LocationEntry* entry = GuildCliLocationFind(mission);
    if (!entry)
        return false;
    *name = entry->name;
    *tag = entry->tag;
    return true;
}

// The initialisers are positional and must follow the member order of GmLabelCalls. Several
// neighbours share a signature, such as guildName and guildTag, so a swap would still compile and
// show the wrong text.
const GmLabelCalls s_gmLabelProductCalls = {
    MissionCliGetMission,      MissionCliGetMap,       IGmLabelMissionName,
    GmMissionGetDisplayType,   GuildCliGetMarkedGuildId, GuildCliGuildGetName,
    GuildCliGuildGetTag,       IGmLabelHolder,
};
// Never null: GmLabelTestSetCalls puts the product table back for a null argument, so callers use
// it without a check.
const GmLabelCalls* s_gmLabelCalls = &s_gmLabelProductCalls;

// The live labels, kept sorted.
TArray<FrameId> s_gmLabelLive;

constexpr uint32_t GM_LABEL_TEXT_STYLE = 0x24100;
constexpr int32_t GM_LABEL_FONT_TEXT = 10;
constexpr int32_t GM_LABEL_FONT_SUB = 8;
constexpr int32_t GM_LABEL_FONT_SUB_PLAIN = 9;
constexpr uint32_t GM_LABEL_FRAME_STYLE = 0x80;
enum : uint32_t {
    GM_LABEL_TIMER_IN = 0,
    GM_LABEL_TIMER_SUB = 1,
    GM_LABEL_TIMER_OUT = 2,
};

// What a label keeps between messages, allocated on create and freed on destroy. The create
// parameter lives on the creating function's stack, so later messages must read the times from
// here.
struct GmLabelState {
    uint32_t times; // hold << 16 | fade, whole seconds
    float hold, fade;
    int32_t subTextStyle;
};

// Rounds to the nearest whole second and caps at 0xFFFF, so that the fade cannot spill into the
// hold's half of the packed word. Zero, negative and NaN inputs give 0, and 2.5 gives 3.
uint32_t IGmLabelWhole(float seconds) {
    const float rounded = std::round(seconds);
    return rounded > 0 ? std::min(uint32_t(rounded), 0xFFFFu) : 0;
}

FrameId IGmLabelCreate(FrameId parent, int32_t code, const GmLabelData& data) {
    // Must come before the creation: a label adds itself to s_gmLabelLive while it handles
    // FRAME_MSG_CREATE, so the other order would fade the new one too.
    GmLabelFadeAll();
    return FrameCreate(parent, 0, code, GmLabelFrameProc, &data, nullptr);
}

void IGmLabelLiveRemove(FrameId frame) {
    const FrameId* begin = s_gmLabelLive.Ptr();
    const FrameId* end = begin + s_gmLabelLive.Count();
    const FrameId* at = std::lower_bound(begin, end, frame);
    // A label that GmLabelFadeAll has already dropped from the list is not found here, which is a
    // normal case.
    if (at == end || *at != frame)
        return;
    // Closes the gap and keeps the order: removing 5 from 3, 5, 9 moves 9 to index 1, then the
    // count is cut to 2.
    std::copy(at + 1, end, s_gmLabelLive.Ptr() + (at - begin));
    s_gmLabelLive.Shrink(s_gmLabelLive.Count() - 1);
}

} // namespace

// Several map types can share one text, so 1, 12 and 15 give 23682. The caller takes 0 as no
// sub-text and leaves its pointer null.
uint32_t GmLabelMapSubText(uint32_t mapType) {
    switch (mapType) {
    case 0:
        return 819;
    case 1:
    case 12:
    case 15:
        return 23682;
    case 2:
    case 14:
        return 23681;
    case 5:
    case 6:
        return 31435;
    case 7:
        return 818;
    case 8:
        return 1213;
    case 9:
        return 820;
    case 10:
        return 32240;
    case 11:
        return 31434;
    case 13:
        return 32241;
    case 18:
        return 71287;
    case 19:
        return 77605;
    default: // 3, 4 (built apart), 16, 17 and above 19
        return 0;
    }
}

FrameId GmLabelCreate(FrameId parent, int32_t code, const GmLabelRequest& request) {
    // Style 8 needs a non-empty sub-text and showSubText set; otherwise the label gets style 9. A
    // hold of 0 or below becomes the default 4 seconds.
    const bool sub = request.subText && request.subText[0] && request.showSubText;
    const GmLabelData data = {request.text,
                              request.subText,
                              sub ? GM_LABEL_FONT_SUB : GM_LABEL_FONT_SUB_PLAIN,
                              request.color,
                              0.0f,
                              request.hold > 0 ? request.hold : GM_LABEL_HOLD_DEFAULT,
                              GM_LABEL_FADE};
    return IGmLabelCreate(parent, code, data);
}

void GmLabelCreateMapName(FrameId parent) {
    const auto* calls = s_gmLabelCalls;
    const uint32_t mission = calls->mission();
    if (mission == CONST_MISSIONS) // no mission: no map to name
        return;
    // A number above CONST_MISSIONS is an error and logged, while the equal value above is the
    // quiet case. Both must leave before missionName, which dereferences the mission's client
    // data.
    if (mission > CONST_MISSIONS) {
        LogMsg(LOG_ERROR, "GmLabelCreateMapName: no mission %u", mission);
        return;
    }
    const uint32_t mapType = calls->mapType(mission);
    // Map types 2, 14 and 18 get a caption on whatever kind of map, other types on an outpost
    // only. Mission 646 gets none.
    if (mission == GM_LABEL_MISSION_NONE ||
        (mapType != 2 && mapType != 14 && mapType != 18 && calls->mapKind() != MISSION_MAP_OUTPOST))
        return;
    // One buffer per encoded text: the sub-text and the holder text are still read while the
    // joined text is built from them, and the results must last until the label is created.
    TextWordArray textWords, subWords, holderWords, joinedWords;
    const char16_t* text = TextEncodeIdTo(&textWords, calls->missionName(mission));
    const char16_t* sub = nullptr;
    int32_t style = GM_LABEL_FONT_SUB_PLAIN;
    if (mapType == 4) {
        const uint32_t guild = calls->hallGuild();
        if (!guild) {
            // The hall's guild comes from the server: without it the hall shows its name only.
            LogMsg(LOG_ERROR, "GmLabelCreateMapName: guild hall %u without its guild", mission);
        } else {
            // Either lookup can give null, which is replaced below so that text 510 still gets
            // both its parameters.
            const char16_t* name = calls->guildName(guild);
            const char16_t* tag = calls->guildTag(guild);
            const TextParam params[] = {TextParamText(7, name ? name : u""),
                                        TextParamText(8, tag ? tag : u""), TEXT_PARAM_END};
            sub = TextEncodeIdParamsTo(&subWords, 510, params);
            style = GM_LABEL_FONT_SUB;
        }
    } else if (const uint32_t id = GmLabelMapSubText(mapType)) {
        sub = TextEncodeIdTo(&subWords, id);
    }
    const char16_t *holderName = nullptr, *holderTag = nullptr;
    // A holder wraps whatever sub-text was chosen above. For a held map of type 2, text 23681
    // becomes parameter 10 of text 33061, and the holder's name and tag, encoded through text 510,
    // become parameter 11.
    if (calls->holder(mission, &holderName, &holderTag)) {
        const TextParam holderParams[] = {TextParamText(7, holderName ? holderName : u""),
                                          TextParamText(8, holderTag ? holderTag : u""),
                                          TEXT_PARAM_END};
        const char16_t* holder = TextEncodeIdParamsTo(&holderWords, 510, holderParams);
        const TextParam params[] = {TextParamText(10, sub ? sub : u""),
                                    TextParamText(11, holder), TEXT_PARAM_END};
        sub = TextEncodeIdParamsTo(&joinedWords, 33061, params);
        style = GM_LABEL_FONT_SUB;
    }
    // With a delay of 3, a hold of 6 and a fade of 2 seconds, the text starts to appear at 3 s,
    // the sub-text at 4 s, the fade-out starts at 9 s and the frame goes at about 11 s.
    const GmLabelData data = {text, sub, style, 0, GM_LABEL_MAP_DELAY, GM_LABEL_MAP_HOLD,
                              GM_LABEL_FADE};
    IGmLabelCreate(parent, 0, data);
}

void GmLabelFadeAll() {
    for (FrameId label : s_gmLabelLive) {
        // The timers go first, or a pending one could start another fade on a label that is
        // already on its way out.
        for (uint32_t timer : {GM_LABEL_TIMER_IN, GM_LABEL_TIMER_SUB, GM_LABEL_TIMER_OUT})
            FrameKillTimer(label, timer);
        FrameFadeOpacity(label, 1, 0, GM_LABEL_FADE_ALL, FRAME_FADE_DESTROY);
    }
    // The labels still exist while they fade but no longer count as live. Their later
    // FRAME_MSG_DESTROY finds nothing to remove.
    s_gmLabelLive.Clear();
}

// The pointer leads into the live array itself, so use it before the next label is created, faded
// or destroyed.
uint32_t GmLabelGetLive(const FrameId** labels) {
    *labels = s_gmLabelLive.Ptr();
    return s_gmLabelLive.Count();
}

uint32_t GmLabelGetTimes(FrameId label) {
    uint32_t times = 0;
    // The frame procedure writes the answer only if its state exists; otherwise the 0 set above is
    // returned.
    FrameSendMessage(label, FRAME_MSG_EX, nullptr, &times);
    return times;
}

int32_t GmLabelGetSubTextStyle(FrameId label) {
    uint32_t style = 0;
    FrameSendMessage(label, FRAME_MSG_EX + 1, nullptr, &style);
    return int32_t(style);
}

int GmLabelFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    // Null until FRAME_MSG_CREATE has stored the state and again after FRAME_MSG_DESTROY, so the
    // handlers below check it.
    auto* state = static_cast<GmLabelState*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->style |= GM_LABEL_FRAME_STYLE;
        break;
    case FRAME_MSG_CREATE: {
        const auto* data = *static_cast<const GmLabelData* const*>(param);
        ASSERT_MSG(data, "data.createParam");
        FrameSetMouseInputMask(frame, 0, ~0u);
        s_gmLabelLive.Add(frame);
        // IGmLabelLiveRemove searches by halving, so the list must be sorted again after each
        // addition.
        std::sort(s_gmLabelLive.Ptr(), s_gmLabelLive.Ptr() + s_gmLabelLive.Count());
        const struct {
            int32_t code;
            const char16_t* text;
            int32_t style;
        } children[] = {{GM_LABEL_CHILD_TEXT, data->text, GM_LABEL_FONT_TEXT},
                        {GM_LABEL_CHILD_SUB_TEXT, data->subText, data->subTextStyle}};
        for (const auto& c : children) {
            const FrameId text =
                FrameCreate(frame, GM_LABEL_TEXT_STYLE, c.code, CtlTextProc, nullptr, nullptr);
            if (!text)
                continue;
            FrameSetMouseInputMask(text, 0, ~0u);
            FrameSetTextStyle(text, c.style);
            // A child without text is still created, because the resize handler asserts that both
            // children exist.
            if (c.text && c.text[0])
                CtlTextSetCodedText(text, c.text);
            // Both texts start invisible and wait for their timers to fade them in.
            FrameSetOpacity(text, 0);
            FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR, &data->color, nullptr);
        }
        // A hold of 6 and a fade of 2 seconds are packed as 0x60002.
        state = new (MemAlloc(sizeof(GmLabelState), MEM_FLAG_ZERO, __FILE__)) GmLabelState{
            IGmLabelWhole(data->hold) << 16 | IGmLabelWhole(data->fade), data->hold, data->fade,
            data->subTextStyle};
        *hdr->param = state;
        FrameSetTimer(frame, GM_LABEL_TIMER_IN, data->delay);
        break;
    }
    case FRAME_MSG_DESTROY:
        IGmLabelLiveRemove(frame);
        if (state) {
            MemFree(state);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_EX:
    case FRAME_MSG_EX + 1:
        if (state && result)
            *static_cast<uint32_t*>(result) =
                hdr->msgId == FRAME_MSG_EX ? state->times : uint32_t(state->subTextStyle);
        return 0;
    case FRAME_MSG_TIMER: {
        const auto& timer = *static_cast<const FrameTimerMsg*>(param);
        if (!state)
            break;
        switch (timer.code) {
        case GM_LABEL_TIMER_IN:
            if (FrameId text = FrameGetChild(frame, GM_LABEL_CHILD_TEXT))
                FrameFadeOpacity(text, 0, 1, state->fade, FRAME_FADE_FROM_SOURCE);
            // Both timers count from the start of the text's fade-in, so the hold includes that
            // fade: a hold of 4 with a fade of 2 leaves the text fully visible for about 2
            // seconds.
            FrameSetTimer(frame, GM_LABEL_TIMER_SUB, GM_LABEL_SUB_TEXT_DELAY);
            FrameSetTimer(frame, GM_LABEL_TIMER_OUT, state->hold);
            break;
        case GM_LABEL_TIMER_SUB:
            if (FrameId sub = FrameGetChild(frame, GM_LABEL_CHILD_SUB_TEXT))
                FrameFadeOpacity(sub, 0, 1, state->fade, FRAME_FADE_FROM_SOURCE);
            break;
        case GM_LABEL_TIMER_OUT:
            // Fades the whole frame, so both texts vanish together, and destroys it at the end.
            // Until then the label stays in the live list.
            FrameFadeOpacity(frame, 1, 0, state->fade, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
            break;
        default:
            break;
        }
        return 0;
    }
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        const FrameId text = FrameGetChild(frame, GM_LABEL_CHILD_TEXT);
        const FrameId sub = FrameGetChild(frame, GM_LABEL_CHILD_SUB_TEXT);
        ASSERT_MSG(text, "textId");
        ASSERT_MSG(sub, "subTextId");
        const float w = size.clientWidth, h = size.clientHeight;
        const Coord2f textSize = FrameMeasure(text, {w, h});
        const Coord2f subSize = FrameMeasure(sub, {w, h});
        // Centres the pair as one block, sub-text at the smaller y. With h 200, text height 40,
        // sub-text height 20 and the gap of 12, the block is 72 high: the sub-text sits at 64 and
        // the text at 96.
        const float subY = h / 2 - (textSize.y + subSize.y + GM_LABEL_GAP) / 2;
        FrameSetRect(sub, {w / 2 - subSize.x / 2, subY}, subSize);
        FrameSetRect(text, {w / 2 - textSize.x / 2, subY + subSize.y + GM_LABEL_GAP}, textSize);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void GmLabelTestSetCalls(const GmLabelCalls* calls) {
    s_gmLabelCalls = calls ? calls : &s_gmLabelProductCalls;
}
