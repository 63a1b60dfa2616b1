/*
 * Shows one skill's description in full and in concise form and stores which of the two the player
 * picks. Creation puts a small record into the frame's parameter slot and makes five children,
 * which measuring and layout later find again by child code. A button click writes two preference
 * flags, tells the parent, then destroys the dialog if the parent has not done so. The record
 * lives from the create message to the destroy message, so code that fetches it must run between
 * the two.
 */
#include "Kv/Ui/Account/ActDlgConciseSkillTextOffer.h"

#include "Kv/Const/ConstSkill.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmSkHelpers.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

constexpr uint32_t ACT_OFFER_BUTTON_STYLE = 0x20300;
constexpr uint32_t ACT_OFFER_TEXT_STYLE = 0x300;
constexpr uint32_t ACT_OFFER_STYLE = FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;
// Texts fill the width; buttons keep their own, centred; each takes its height off the top.
constexpr uint32_t ACT_OFFER_PLACE_TEXT =
    FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_Y;
constexpr uint32_t ACT_OFFER_PLACE_BUTTON =
    FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_Y;
// The two masks share 272 and differ only in how they treat the width: 304 is 272 + 32, 274 is 272
// + 2.
static_assert(ACT_OFFER_PLACE_TEXT == 304 && ACT_OFFER_PLACE_BUTTON == 274);

struct ActOffer {
    FrameId frameId;
};

// Top to bottom: each child with the gap above it, in lines.
struct ActOfferRow {
    int32_t code;
    uint32_t place;
    float gapLines;
};
// The gaps add up to 0 + 2 + 1 + 2 + 1 = 6 lines, the same 6 that IActOfferMeasure adds to the
// height. Change both together, or the rows no longer fit the measured size.
constexpr ActOfferRow ACT_OFFER_ROWS[] = {
    {ACT_OFFER_CHILD_INTRO, ACT_OFFER_PLACE_TEXT, 0},
    {ACT_OFFER_CHILD_FULL_TEXT, ACT_OFFER_PLACE_TEXT, 2},
    {ACT_OFFER_CHILD_FULL, ACT_OFFER_PLACE_BUTTON, 1},
    {ACT_OFFER_CHILD_CONCISE_TEXT, ACT_OFFER_PLACE_TEXT, 2},
    {ACT_OFFER_CHILD_CONCISE, ACT_OFFER_PLACE_BUTTON, 1},
};

// The slot holds null before creation and again after destruction, so the assertion catches a call
// outside the dialog's life.
ActOffer* IActOfferGet(const FrameMsgHdr* hdr) {
    auto ptr = hdr->param ? static_cast<ActOffer*>(*hdr->param) : nullptr;
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

// The create parameter is the address of a local pointer, so it is valid only while FrameCreate
// runs.
void IActOfferButton(FrameId id, int32_t code, uint32_t text) {
    const char16_t* coded = TextEncodeId(text);
    FrameCreate(id, ACT_OFFER_BUTTON_STYLE, code, UiCtlBtnProc, &coded, nullptr);
}

void IActOfferText(FrameId id, int32_t code, const char16_t* coded) {
    FrameCreate(id, ACT_OFFER_TEXT_STYLE, code, CtlTextMlProc, &coded, nullptr);
}

// The sample: the skill's name and its top-rank description in one form.
void IActOfferSample(FrameId id, int32_t code, uint32_t text, bool concise) {
    const char16_t* name = TextEncodeId(ConstSkillGetData(ACT_OFFER_SKILL)->name);
    const char16_t* description = GmSkillGetTopRankDescription(ACT_OFFER_SKILL, concise);
    const TextParam params[] = {TextParamText(10, name), TextParamText(11, description),
                                TEXT_PARAM_END};
    IActOfferText(id, code, TextEncodeIdParams(text, params));
}

void IActOfferCreate(const FrameMsgHdr* hdr) {
    // The slot must exist and be empty: a second create would overwrite the first record and leak
    // it.
    ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
    auto offer = static_cast<ActOffer*>(MemAlloc(sizeof(ActOffer), MEM_FLAG_ZERO, __FILE__));
    offer->frameId = hdr->frameId;
    *hdr->param = offer;
    const FrameId id = hdr->frameId;
    // Creation order does not set the order on screen; ACT_OFFER_ROWS does, by child code.
    IActOfferButton(id, ACT_OFFER_CHILD_CONCISE, ACT_OFFER_TEXT_CONCISE);
    IActOfferButton(id, ACT_OFFER_CHILD_FULL, ACT_OFFER_TEXT_FULL);
    IActOfferText(id, ACT_OFFER_CHILD_INTRO, TextEncodeId(ACT_OFFER_TEXT_INTRO));
    IActOfferSample(id, ACT_OFFER_CHILD_CONCISE_TEXT, ACT_OFFER_TEXT_CONCISE_SAMPLE, true);
    IActOfferSample(id, ACT_OFFER_CHILD_FULL_TEXT, ACT_OFFER_TEXT_FULL_SAMPLE, false);
}

void IActOfferChoose(const FrameMsgHdr* hdr, const FrameNotifyMsg& note) {
    if (note.notifyId != CTL_BTN_NOTIFY_CLICKED ||
        (note.childCode != ACT_OFFER_CHILD_CONCISE && note.childCode != ACT_OFFER_CHILD_FULL))
        return;
    // The id is copied out first, because the parent may destroy the dialog while it is being
    // notified, and that frees the record.
    const FrameId id = IActOfferGet(hdr)->frameId;
    const bool concise = note.childCode == ACT_OFFER_CHILD_CONCISE;
    // Both flags are written before the parent hears of the choice, so it can already read the new
    // setting in its handler.
    PrefSetFlag(GM_SK_PREF_CONCISE, concise ? 1 : 0);
    PrefSetFlag(ACT_OFFER_PREF_PENDING, 0);
    FrameNotifyParent(id, concise ? ACT_OFFER_NOTIFY_CONCISE : ACT_OFFER_NOTIFY_FULL, nullptr,
                      nullptr);
    // The parent may have closed it already.
    if (FrameIsValid(id) && !FrameIsDestroying(id))
        FrameDestroy(id);
}

void IActOfferLayout(FrameId id, float width, float height) {
    const float line = FrameGetFontHeight(id);
    Rect2f margins = {0, 0, width, height};
    for (const ActOfferRow& row : ACT_OFFER_ROWS) {
        // With a line height of 16, the full sample starts 32 below the intro and its button 16
        // below that sample. A missing child takes no height, but its gap stays.
        FrameMarginsShrink(row.gapLines * line, FRAME_MARGINS_TOP, &margins);
        if (const FrameId child = FrameGetChild(id, row.code))
            FrameMarginsPlace(child, row.place, &margins, nullptr);
    }
}

Coord2f IActOfferMeasure(FrameId id, const FrameMeasureMsg& msg) {
    // Indexed by child code, which works because the two buttons are children 0 and 1. A button
    // that does not exist keeps a zero size.
    Coord2f buttons[2] = {};
    float width = ACT_OFFER_MIN_WIDTH;
    for (int32_t code : {ACT_OFFER_CHILD_CONCISE, ACT_OFFER_CHILD_FULL}) {
        if (const FrameId button = FrameGetChild(id, code))
            buttons[code] = FrameGetNaturalSize(button);
        width = std::max(width, buttons[code].x);
    }
    // The texts wrap at the buttons' width; the dialog is as wide as its widest child,
    // and never narrower than that width.
    Coord2f size = {width, 6 * FrameGetFontHeight(id) + buttons[0].y + buttons[1].y};
    // Each text is measured at the width found above. With buttons 120 and 450 wide that is 450;
    // with both under 400 it is ACT_OFFER_MIN_WIDTH.
    for (int32_t code :
         {ACT_OFFER_CHILD_INTRO, ACT_OFFER_CHILD_CONCISE_TEXT, ACT_OFFER_CHILD_FULL_TEXT}) {
        const FrameId text = FrameGetChild(id, code);
        const Coord2f measured = text ? FrameMeasure(text, {width, msg.availHeight}) : Coord2f{};
        size.x = std::max(size.x, measured.x);
        size.y += measured.y;
    }
    return size;
}

} // namespace

// Notifications and measuring end here with 0; the other messages also go on to FrameDefProc after
// their own handling.
int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->style |= ACT_OFFER_STYLE;
        break;
    case FRAME_MSG_CREATE:
        IActOfferCreate(hdr);
        break;
    case FRAME_MSG_CREATED:
        // A class pushed during the create walk would be missed by it.
        FrameAddClass(hdr->frameId, UiCtlDlgProc, uint32_t(0));
        break;
    case FRAME_MSG_DESTROY:
        // The record is freed before the slot is cleared, since the slot holds the only pointer to
        // it.
        MemFree(IActOfferGet(hdr));
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        if (param)
            IActOfferChoose(hdr, *static_cast<const FrameNotifyMsg*>(param));
        return 0;
    case FRAME_MSG_RESIZED: {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        IActOfferLayout(hdr->frameId, msg->clientWidth, msg->clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = IActOfferMeasure(hdr->frameId, *msg);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
