// The match-teams panel and its cards. The panel keeps the circle it lays its cards on;
// a card keeps nothing: its team token is its child code and its state its children.
#include "Kv/Ui/Game/Match/GmMatch.h"

#include "Kv/Const/ConstColor.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliTeam.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDistrict.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t GM_MATCH_CARD_STYLE = 0x100;
constexpr uint32_t GM_MATCH_NAME_STYLE = 0x100, GM_MATCH_REGION_STYLE = 0x80100;
constexpr uint32_t GM_MATCH_STANDING_STYLE = 0x100, GM_MATCH_CAPE_STYLE = 0xF100;
constexpr int32_t GM_MATCH_NAME_FONT = 8, GM_MATCH_REGION_FONT = 7, GM_MATCH_STANDING_FONT = 0;
// As an unsigned value this is 0xFFFFFF7F, every bit set except bit 7.
constexpr uint32_t GM_MATCH_CAPE_PARTS = uint32_t(-129);
// The largest value, so that teams without a rank sort behind every ranked one.
constexpr uint32_t GM_MATCH_UNRANKED = 0xFFFFFFFF;
// Texts start at 96 + 4 = 100, just beyond the cape square.
constexpr float GM_MATCH_TEXT_X = GM_MATCH_CAPE_SIDE + 4, GM_MATCH_TEXT_GAP = 4;
constexpr uint32_t GM_MATCH_TIMER_GONE = 2; // a card made for no team
constexpr float GM_MATCH_TWO_PI = 6.28318530717958647692f;

// Written when the panel is created and read at each layout. It holds no resources, so freeing the
// memory is enough to end it.
struct GmMatchPanel {
    FrameId frame;
    float angleStep;
    float radius;
};

struct GmMatchEntry {
    uint32_t token;
    uint32_t rank;
};

// The create message starts with the creator's own pointer, so one dereference yields it; a null
// message yields null.
const void* IGmMatchCreateParam(const void* param) {
    return param ? *static_cast<const void* const*>(param) : nullptr;
}

bool IGmMatchIsMatchType(uint32_t type) {
    return type == 3 || type == 12 || type == 16;
}

void IGmMatchPanelCreate(GmMatchPanel* panel, const TArray<uint32_t>& tokens) {
    const FrameId frame = panel->frame;
    // Clears every mouse input bit, so the panel itself takes no mouse input; the cards and their
    // children do the same.
    FrameSetMouseInputMask(frame, 0, ~0u);
    TArray<GmMatchEntry> entries;
    for (uint32_t i = 0; i < tokens.Count(); ++i) {
        const uint32_t party = MissionCliFindTeam(tokens[i], 0);
        if (!party) {
            // The tokens are the server's: a team it never described gets no card.
            LogMsg(LOG_ERROR, "GmMatch: team %u unknown", tokens[i]);
            continue;
        }
        const uint32_t rank = MissionCliTeamGetRank(party);
        // The client reports rank 0 for an unranked team, which would otherwise sort first.
        entries.Add(GmMatchEntry{tokens[i], rank ? rank : GM_MATCH_UNRANKED});
    }
    // The stable sort keeps teams of equal rank, and all unranked ones, in the order of the token
    // list.
    std::stable_sort(entries.Ptr(), entries.Ptr() + entries.Count(),
                     [](const GmMatchEntry& a, const GmMatchEntry& b) { return a.rank < b.rank; });
    const uint32_t count = entries.Count();
    // The step is based on the cards to be made, not on the tokens received, so a skipped team
    // leaves no hole in the circle. Four cards give a quarter turn each.
    panel->angleStep = count ? GM_MATCH_TWO_PI / float(count) : 0;
    panel->radius = GmMatchRadius(count);
    for (uint32_t k = 0; k < count; ++k) {
        // With three teams the cards start at 2.0, 2.2 and 2.4 seconds; with two both start at
        // 2.0. The card gets a pointer to this local and so has to read it during its own
        // creation.
        const float delay = GM_MATCH_FIRST_DELAY + (count > 2 ? GM_MATCH_DELAY_STEP * float(k) : 0);
        FrameCreate(frame, GM_MATCH_CARD_STYLE, int32_t(entries[k].token), GmMatchTeamCardProc,
                    &delay, nullptr);
    }
    // Without a card the panel would wait for a last card that never goes. It is still
    // being made: it goes at its next timer turn.
    if (!FrameGetRelative(frame, FRAME_RELATION_FIRST, 0))
        FrameSetTimer(frame, 0, 0);
}

// Places the centre of card k at k steps around the middle of the panel. For four teams in an 800
// by 600 area the radius is 200 and the centres are (600, 300), (400, 500), (200, 300) and (400,
// 100). Half the measured size is then taken off, so a 300 by 96 card centred on (600, 300) is set
// at (450, 252).
void IGmMatchPanelLayout(const GmMatchPanel& panel, float w, float h) {
    uint32_t k = 0;
    for (FrameId card = FrameGetRelative(panel.frame, FRAME_RELATION_FIRST, 0); card;
         card = FrameGetRelative(panel.frame, FRAME_RELATION_NEXT, card), ++k) {
        const Coord2f size = FrameMeasure(card, {w, h});
        const float angle = float(k) * panel.angleStep;
        const float cx = w / 2 + std::cos(angle) * panel.radius;
        const float cy = h / 2 + std::sin(angle) * panel.radius;
        FrameSetRect(card, {cx - size.x / 2, cy - size.y / 2}, size);
    }
}

// Makes one text child without mouse input and returns 0 if the frame could not be made. The
// string must already be in coded form: plain text ids go through TextEncodeId first.
FrameId IGmMatchText(FrameId card, int32_t code, uint32_t style, int32_t font,
                     const char16_t* coded) {
    const FrameId text = FrameCreate(card, style, code, CtlTextProc, nullptr, nullptr);
    if (!text)
        return 0;
    FrameSetTextStyle(text, font);
    FrameSetMouseInputMask(text, 0, ~0u);
    CtlTextSetCodedText(text, coded);
    return text;
}

void IGmMatchCardCreate(FrameId card, const float* delay) {
    ASSERT_MSG(delay, "data.createParam");
    FrameSetMouseInputMask(card, 0, ~0u);
    // The panel passed the team token as child code, which is why the card needs no state of its
    // own.
    const uint32_t token = uint32_t(FrameGetChildCode(card));
    const uint32_t party = MissionCliFindTeam(token, 0);
    if (!party) {
        LogMsg(LOG_ERROR, "GmMatch: card for team %u, which is unknown", token);
        // The card is still being created here, so it is destroyed from its timer message instead
        // of directly.
        FrameSetTimer(card, GM_MATCH_TIMER_GONE, 0);
        return;
    }
    IGmMatchText(card, GM_MATCH_CARD_CHILD_NAME, GM_MATCH_NAME_STYLE, GM_MATCH_NAME_FONT,
                 MissionCliTeamGetName(party));
    IGmMatchText(card, GM_MATCH_CARD_CHILD_REGION, GM_MATCH_REGION_STYLE, GM_MATCH_REGION_FONT,
                 TextEncodeId(UiGetRegionTextId(MissionCliTeamGetRegion(party))));

    const uint32_t rank = MissionCliTeamGetRank(party);
    // This buffer has to outlive the encoding of the standing line below, which takes a pointer to
    // its text as a parameter.
    TextWordArray rankText;
    if (rank) {
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, rank),
                                    TEXT_PARAM_END};
        TextEncodeIdParamsTo(&rankText, GM_MATCH_TEXT_RANK, params);
    } else {
        TextEncodeIdTo(&rankText, GM_MATCH_TEXT_UNRANKED);
    }
    // A rating of 0 is shown as the default of 1000.
    uint32_t rating = MissionCliTeamGetRating(party);
    if (!rating)
        rating = GM_MATCH_DEFAULT_RATING;
    const TextParam standing[] = {
        TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, rankText.Ptr()),
        TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, rating), TEXT_PARAM_END};
    IGmMatchText(card, GM_MATCH_CARD_CHILD_STANDING, GM_MATCH_STANDING_STYLE,
                 GM_MATCH_STANDING_FONT,
                 TextEncodeIdParams(MissionCliGetMissionType() == 16 ? GM_MATCH_TEXT_STANDING_TYPE_16
                                                                    : GM_MATCH_TEXT_STANDING,
                                    standing));

    if (FrameId cape = FrameCreate(card, GM_MATCH_CAPE_STYLE, GM_MATCH_CARD_CHILD_CAPE, GmDollProc,
                                   nullptr, nullptr)) {
        FrameAddClass(cape, UiCtlPanelProc, UI_CTL_PANEL_FLAG_OVERLAY);
        FrameSetMouseInputMask(cape, 0, ~0u);
        FrameSetRect(cape, {0, 0}, {GM_MATCH_CAPE_SIDE, GM_MATCH_CAPE_SIDE});
        const uint32_t color = MissionCliTeamGetColor(party);
        const GmDollViewMsg view = {1, 1};
        // The cape starts as invisible as the card; the update message raises both together.
        const float opacity = 0;
        FrameSendMessage(cape, DOLL_MSG_SET_PARTS,
                         reinterpret_cast<const void*>(uintptr_t(GM_MATCH_CAPE_PARTS)), nullptr);
        // Colour 0 is the server's "none": the panel keeps its own background then.
        if (color) {
            uint32_t argb = 0;
            ConstColorGetTeamArgb(&argb, color);
            // The colour is split from the high byte down, so 0xFF204060 becomes 255, 32, 64, 96.
            const GmDollBackgroundMsg background = {uint8_t(argb >> 24), uint8_t(argb >> 16),
                                                    uint8_t(argb >> 8), uint8_t(argb), 1};
            FrameSendMessage(cape, DOLL_MSG_SET_BACKGROUND, &background, nullptr);
        }
        FrameSendMessage(cape, DOLL_MSG_SET_COLORS, MissionCliTeamGetTabard(party), nullptr);
        // The colour number itself travels in the pointer argument, unlike the view and opacity
        // messages, which pass addresses.
        FrameSendMessage(cape, DOLL_MSG_SET_TEAM_COLOR, reinterpret_cast<const void*>(uintptr_t(color)),
                         nullptr);
        FrameSendMessage(cape, DOLL_MSG_SET_VIEW, &view, nullptr);
        FrameSendMessage(cape, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
    }
    FrameSetOpacity(card, 0);
    // Updates are needed for the whole life of the card, because each one copies its current
    // opacity to the cape.
    FrameSubscribe(card, FRAME_MSG_UPDATE);
    // Timer 0 starts the chain of fade-in, hold and fade-out in the card's timer message.
    FrameSetTimer(card, 0, *delay);
}

// Stacks the texts beside the cape from y = 96 towards 0, name first. With heights of 20, 15 and
// 14 they are set at y 76, 57 and 39, a gap of 4 between them. At the card's own width of 300 the
// texts have 300 - 96 - 4 = 200 to wrap in.
void IGmMatchCardLayout(FrameId card, float w) {
    const Coord2f avail = {w - GM_MATCH_CAPE_SIDE - GM_MATCH_TEXT_GAP, 0};
    float y = GM_MATCH_CARD_H;
    for (int32_t code : {GM_MATCH_CARD_CHILD_NAME, GM_MATCH_CARD_CHILD_REGION,
                         GM_MATCH_CARD_CHILD_STANDING}) {
        const FrameId text = FrameGetChild(card, code);
        if (!text)
            continue;
        Coord2f size = FrameMeasure(text, avail);
        // A long name is cut to two lines of its font so that it leaves room for the region and
        // standing.
        if (code == GM_MATCH_CARD_CHILD_NAME)
            size.y = std::min(size.y, 2 * FrameGetFontHeight(text));
        else
            y -= GM_MATCH_TEXT_GAP;
        y -= size.y;
        FrameSetRect(text, {GM_MATCH_TEXT_X, y}, size);
    }
}

} // namespace

// Up to two teams give 100, three or four give 200, and five or more give 240.
float GmMatchRadius(uint32_t teams) {
    return teams <= 2 ? 100.0f : teams <= 4 ? 200.0f : 240.0f;
}

void GmMatchCreate(FrameId parent) {
    if (MissionCliGetMap() != MISSION_MAP_GAME || !IGmMatchIsMatchType(MissionCliGetMissionType()))
        return;
    // The list lives only in this call, so the panel must take what it needs while it is being
    // created.
    TArray<uint32_t> tokens(64);
    MissionCliGetTeamTokens(&tokens);
    if (tokens.Count() > 1)
        FrameCreate(parent, GM_MATCH_PANEL_STYLE, GM_MATCH_PANEL_CODE, GmMatchPanelProc, &tokens,
                    nullptr);
}

int GmMatchPanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* panel = static_cast<GmMatchPanel*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto* tokens = static_cast<const TArray<uint32_t>*>(IGmMatchCreateParam(param));
        ASSERT_MSG(tokens, "data.createParam");
        ASSERT_MSG(tokens->Count(), "teamCount");
        // The state is stored in the frame's slot before the cards are made, so a message that
        // reaches the panel meanwhile finds it.
        panel = new (MemAlloc(sizeof(GmMatchPanel), MEM_FLAG_ZERO, __FILE__))
            GmMatchPanel{hdr->frameId, 0, 0};
        *hdr->param = panel;
        IGmMatchPanelCreate(panel, *tokens);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        if (panel) {
            MemFree(panel);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_RESIZED:
        if (panel) {
            const auto& size = *static_cast<const FrameResizedMsg*>(param);
            IGmMatchPanelLayout(*panel, size.clientWidth, size.clientHeight);
        }
        break;
    // The only timer the panel sets is the one for a panel without cards, so the code needs no
    // check.
    case FRAME_MSG_TIMER:
        FrameDestroy(hdr->frameId);
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        // First and last are equal when one child is linked or none is, which covers a last card
        // that still counts while it is going. The fade takes no time and is used for its destroy
        // flag.
        if (notify->notifyId == FRAME_NOTIFY_CHILD_DESTROYED &&
            FrameGetRelative(hdr->frameId, FRAME_RELATION_FIRST, 0) ==
                FrameGetRelative(hdr->frameId, FRAME_RELATION_LAST, 0))
            FrameFadeOpacity(hdr->frameId, 0, 0, 0, FRAME_FADE_DESTROY);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmMatchTeamCardProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId card = hdr->frameId;
    switch (hdr->msgId) {
    // Names the tip control as the card's base class; the default procedure still runs afterwards.
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlTipProc;
        break;
    case FRAME_MSG_CREATE:
        IGmMatchCardCreate(card, static_cast<const float*>(IGmMatchCreateParam(param)));
        return 0;
    case FRAME_MSG_UPDATE:
        // The cape is 3-D: it fades with the card only when told.
        if (FrameId cape = FrameGetChild(card, GM_MATCH_CARD_CHILD_CAPE)) {
            const float opacity = FrameGetOpacity(card);
            FrameSendMessage(cape, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
        }
        break;
    // The hold timer starts together with the fade-in, not after it, so a card is fully visible
    // for 10 - 1 = 9 seconds. A card with a delay of 2 seconds begins to fade out at 12 and is
    // gone at 12.5, when the fade destroys it.
    case FRAME_MSG_TIMER: {
        const uint32_t code = static_cast<const FrameTimerMsg*>(param)->code;
        if (code == 0) {
            FrameFadeOpacity(card, 0, 1, GM_MATCH_FADE_IN, 0);
            FrameSetTimer(card, 1, GM_MATCH_HOLD);
        } else if (code == 1) {
            FrameFadeOpacity(card, 1, 0, GM_MATCH_FADE_OUT, FRAME_FADE_DESTROY);
        } else if (code == GM_MATCH_TIMER_GONE) {
            FrameDestroy(card);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        // The size is fixed and ignores the space offered; the panel's layout centres the card by
        // it.
        if (measure.desired)
            *measure.desired = {GM_MATCH_CARD_W, GM_MATCH_CARD_H};
        return 1;
    }
    case FRAME_MSG_RESIZED:
        IGmMatchCardLayout(card, static_cast<const FrameResizedMsg*>(param)->clientWidth);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
