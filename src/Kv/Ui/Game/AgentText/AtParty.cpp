/*
 * Builds and arranges a small mark over a player from its create record: a name control for fewer
 * than two players, otherwise a number with an icon. AtPartyFrameProc keeps the AtParty instance
 * in the frame's parameter slot and routes create, measure and resize to it, while messages it
 * does not handle go to AtBaseDefProc. Measure and Layout rest on the same margins and must change
 * together. The icon list is shared by the marks, so AtPartyInitialize has to run before a mark
 * for two or more players is created.
 */
#include "Kv/Ui/Game/AgentText/AtParty.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/GmStandIn.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// The icon list: one 16 x 16 image cut from the art file.
constexpr uint32_t AT_PARTY_LIST_FORMAT = 17;
constexpr uint32_t AT_PARTY_LIST_WORD = 7;
constexpr uint32_t AT_PARTY_LIST_FLAGS = 0;
// Measure and Layout reserve this size, so it has to match the 16 x 16 images that
// AtPartyInitialize cuts.
constexpr float AT_PARTY_ICON = 16.0f;
constexpr uint32_t AT_PARTY_NAME_STYLE = 0xA300;
constexpr uint32_t AT_PARTY_ICON_STYLE = 0x300;
constexpr uint32_t AT_PARTY_COUNT_STYLE = 0xA4000;
constexpr uint32_t AT_PARTY_TEXT_FORMAT = 16;
// The player-name control's class messages: player, colour (a pointer), text format.
constexpr uint32_t AT_PARTY_NAME_MSG_PLAYER = 75;
constexpr uint32_t AT_PARTY_NAME_MSG_COLOR = 72;
constexpr uint32_t AT_PARTY_NAME_MSG_FORMAT = 74;

HFrameImageList s_iconList;

// Class messages before the create have no instance slot.
AtParty* IAtPartyGet(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    // The slot holds an AtBase pointer, so the way back goes through AtBase too; a direct cast
    // from void would rely on both addresses being equal.
    return static_cast<AtParty*>(static_cast<AtBase*>(*hdr->param));
}

// The number travels as the pointer value itself, so the receiver must not dereference it.
const void* IAtPartyWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

} // namespace

void AtPartyInitialize() {
    // A second start without AtPartyDestroy in between would overwrite the handle and lose the
    // first list.
    ASSERT_MSG(!s_iconList, "!s_iconList");
    s_iconList = UiCtlImageListFromArt(AT_PARTY_LIST_FORMAT, AT_PARTY_LIST_WORD,
                                       AT_PARTY_LIST_FLAGS, {16, 16}, {16, 16}, AT_PARTY_ICON_ART, 1);
}

void AtPartyDestroy() {
    HandleCloseIfValid(s_iconList);
    // Resetting the handle lets AtPartyInitialize pass its assert when the module starts again.
    s_iconList = HFrameImageList();
}

HFrameImageList AtPartyIconList() {
    return s_iconList;
}

void AtParty::Create(const AtPartyCreate& create) {
    m_agent = CharCliPlayerGetAgent(create.playerId);
    ASSERT_MSG(!m_text.Count(), "!m_text.Count()");
    m_color = create.color;
    // Counts 0 and 1 both show the name; 2 is the first that shows a number.
    if (create.count < 2) {
        const FrameId name = FrameCreate(m_frame, AT_PARTY_NAME_STYLE, AT_PARTY_CHILD_NAME,
                                         GmPlayerNameProc, nullptr, nullptr);
        FrameSendMessage(name, AT_PARTY_NAME_MSG_PLAYER, IAtPartyWord(create.playerId), nullptr);
        // The colour goes by address, unlike the player and the format, which are passed as the
        // pointer value.
        FrameSendMessage(name, AT_PARTY_NAME_MSG_COLOR, &m_color, nullptr);
        FrameSendMessage(name, AT_PARTY_NAME_MSG_FORMAT, IAtPartyWord(AT_PARTY_TEXT_FORMAT),
                         nullptr);
    } else {
        const CtlImageListImage icon = {s_iconList, 0};
        FrameCreate(m_frame, AT_PARTY_ICON_STYLE, AT_PARTY_CHILD_ICON, CtlImageListProc, &icon,
                    nullptr);
        const FrameId count = FrameCreate(m_frame, AT_PARTY_COUNT_STYLE, AT_PARTY_CHILD_COUNT,
                                          CtlTextProc, nullptr, nullptr);
        // No length is passed along, so TEXT_PARAM_END has to close the list.
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, create.count),
                                    TEXT_PARAM_END};
        CtlTextSetCodedText(count, TextEncodeIdParams(AT_PARTY_TEXT_COUNT, params));
        CtlSetMsg75(count, m_color);
        FrameSendMessage(count, CTL_TEXT_MSG_SET_FLAGS, IAtPartyWord(AT_PARTY_TEXT_FORMAT), nullptr);
    }
    FrameSetTextStyle(m_frame, 0);
    Hide();
    m_flags |= AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE | AT_FLAG_ABOVE_HEAD;
}

Coord2f AtParty::Measure(Coord2f available) {
    // Create makes either the count or the name, so at most one of the two lookups finds a child.
    FrameId text = FrameGetChild(m_frame, AT_PARTY_CHILD_COUNT);
    if (!text)
        text = FrameGetChild(m_frame, AT_PARTY_CHILD_NAME);
    Coord2f size = text ? FrameMeasure(text, available) : Coord2f{0.0f, 0.0f};
    if (FrameGetChild(m_frame, AT_PARTY_CHILD_ICON)) {
        // One unit separates text and icon, and the return adds a margin of 2 on each side. A 20 x
        // 12 count gives 20 + 17 + 4 = 41 wide and 16 + 4 = 20 high.
        size.x += AT_PARTY_ICON + 1.0f;
        size.y = std::max(size.y, AT_PARTY_ICON);
    }
    return {size.x + 4.0f, size.y + 4.0f};
}

void AtParty::Layout(float width, float height) {
    FrameId text = FrameGetChild(m_frame, AT_PARTY_CHILD_COUNT);
    if (!text)
        text = FrameGetChild(m_frame, AT_PARTY_CHILD_NAME);
    float x = 2.0f;
    if (text) {
        const Coord2f size = FrameMeasure(text, {width, height});
        FrameSetRect(text, {2.0f, (height - size.y) / 2.0f}, size);
        // Text starts at 2, so size.x + 3 is its end plus the gap of 1. For the 20 wide count in a
        // 41 wide mark the icon spans 23 to 39 and leaves the right margin of 2.
        x = size.x + 3.0f;
    }
    if (const FrameId icon = FrameGetChild(m_frame, AT_PARTY_CHILD_ICON))
        FrameSetRect(icon, {x, (height - AT_PARTY_ICON) / 2.0f}, {AT_PARTY_ICON, AT_PARTY_ICON});
}

int AtPartyFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto* party = new AtParty(hdr->frameId);
        *hdr->param = static_cast<AtBase*>(party);
        // The parameter is the address of the create pointer, hence the extra dereference.
        const auto* create = *static_cast<const AtPartyCreate* const*>(param);
        ASSERT_MSG(create, "msg.createParam");
        if (create)
            party->Create(*create);
        return 1;
    }
    case FRAME_MSG_DESTROY:
        // The slot is cleared after the delete, so IAtPartyGet then yields null instead of a
        // dangling pointer.
        delete IAtPartyGet(hdr);
        *hdr->param = nullptr;
        return 1;
    case FRAME_MSG_PAINT_DONE:
        // A party mark draws no background.
        return 1;
    case FRAME_MSG_RESIZED:
        if (AtParty* party = IAtPartyGet(hdr)) {
            const auto& resized = *static_cast<const FrameResizedMsg*>(param);
            party->Layout(resized.clientWidth, resized.clientHeight);
        }
        return 1;
    case FRAME_MSG_MEASURE:
        if (AtParty* party = IAtPartyGet(hdr)) {
            const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
            *measure.desired = party->Measure({measure.availWidth, measure.availHeight});
        }
        return 1;
    default:
        return AtBaseDefProc(hdr, param, result);
    }
}
