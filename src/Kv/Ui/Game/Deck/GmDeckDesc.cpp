// The skill panel's mode toggle and its description page: the eight skills of the
// agent's bar, each with its full description.
#include "Kv/Ui/Game/Deck/GmDeck.h"

#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/GmSkHelpers.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// ----- Toggle

constexpr uint32_t GM_DECK_TOGGLE_ART = 0x1043F9F;
constexpr uint32_t GM_DECK_TOGGLE_STYLE = CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_PRESS;
constexpr Coord2u GM_DECK_TOGGLE_ART_DIMS = {64, 64}, GM_DECK_TOGGLE_IMAGE_DIMS = {64, 16};
// The 64 by 64 art is cut into images of 64 by 16, so 64 / 16 gives the four states that the paint
// step chooses between.
constexpr uint32_t GM_DECK_TOGGLE_IMAGES = 4;
constexpr float GM_DECK_TOGGLE_DROP = 5; // the image hangs below the button
constexpr Coord2f GM_DECK_TOGGLE_SIZE = {64, 12};

// One list shared by the toggles of this class: it exists from class init to class shutdown, and
// painting relies on it in between.
HFrameImageList s_gmDeckToggleImages;

// ----- Description page

constexpr uint32_t GM_DECK_DESC_CHILD_STYLE = 0x300;
constexpr int32_t GM_DECK_DESC_TEXT_FIRST = GM_DECK_DESC_SLOTS;
constexpr uint32_t GM_DECK_TEXT_LITERAL = 8;
constexpr uint32_t GM_DECK_TEXT_SLOT = 58889, GM_DECK_TEXT_SLOT_EMPTY = 58888;
constexpr uint32_t GM_DECK_TEXT_SLOT_EMPTY_CHAPTER5 = 78940;
constexpr uint32_t GM_DECK_PREF_CONCISE = 50;
constexpr uint32_t GM_DECK_DESC_ANCHOR_LIST = 1;
constexpr float GM_DECK_DESC_IMAGE = 48, GM_DECK_DESC_GAP = 6;

// The page subscribes to these when it is created. GmDeckDescPageProc has a case for each, so a
// message added here needs a case there too.
constexpr uint32_t s_gmDeckDescUiMsgs[] = {UI_MSG_ATTRIB, UI_MSG_SKILL_BAR, UI_MSG_TITLE,
                                           UI_MSG_PREF_FLAG};

// State of one page, created with the frame and reached through the frame's param slot. Agent 0
// means that no agent is shown, and all eight slots then read as empty.
struct GmDeckDescPage {
    FrameId frame;
    AgentId agent;
};

// Frame messages take a pointer, so the number itself travels as the pointer value. It is never an
// address and must not be dereferenced by the receiver.
const void* IGmDeckDescWord(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

// Passes the literal as parameter 7 of a text id, so that raw markup can stand in the same coded
// string as texts named by their ids.
void IGmDeckDescLiteral(TextWordArray* out, const char16_t* literal) {
    const TextParam params[] = {TextParamText(7, literal), TEXT_PARAM_END};
    TextAppendIdParamsTrusted(out, GM_DECK_TEXT_LITERAL, params);
}

// Refills one slot's image and text from the agent's bar. The skill is read through the
// GmDeckCalls table, and without an agent it is 0. A missing image is passed over, while a missing
// text ends the work before any string is built.
void IGmDeckDescShowSlot(const GmDeckDescPage& page, uint32_t slot) {
    const uint32_t skill = page.agent ? GmDeckGetCalls()->hotKey(page.agent, slot) : 0;
    if (FrameId image = FrameGetChild(page.frame, int32_t(slot))) {
        FrameSendMessage(image, GM_SK_IMAGE_MSG_AGENT, IGmDeckDescWord(page.agent), nullptr);
        FrameSendMessage(image, GM_SK_IMAGE_MSG_SKILL, IGmDeckDescWord(skill), nullptr);
    }
    const FrameId text = FrameGetChild(page.frame, GM_DECK_DESC_TEXT_FIRST + int32_t(slot));
    if (!text)
        return;
    TextWordArray coded;
    IGmDeckDescLiteral(&coded, u"<c=#B0B0B0>");
    // The character client keeps only skills of the table on the bar.
    if (skill) {
        // The name is built as a coded string of its own because it goes into the slot text as a
        // parameter. The parameter holds a pointer into this array, so the array must live until
        // the slot text has been appended.
        TextWordArray name;
        IGmDeckDescLiteral(&name, u"<c=@Label>");
        TextAppendId(&name, ConstSkillGetData(skill)->name);
        IGmDeckDescLiteral(&name, u"</c>");
        // The description is worked out for the agent's rank in the skill, which is why an
        // attribute change has to refresh the page.
        const char16_t* description = page.agent
                                          ? GmSkGetDescription(skill, GmSkGetRank(skill, page.agent))
                                          : GmSkGetDescriptionMax(skill);
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, name.Ptr()),
                                    TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1, description),
                                    TEXT_PARAM_END};
        TextAppendIdParams(&coded, GM_DECK_TEXT_SLOT, params);
    } else {
        TextAppendId(&coded, GmDeckGetCalls()->chapter5() ? GM_DECK_TEXT_SLOT_EMPTY_CHAPTER5
                                                          : GM_DECK_TEXT_SLOT_EMPTY);
    }
    // Closes the colour opened before the branch. Both branches must therefore leave their own
    // tags balanced.
    IGmDeckDescLiteral(&coded, u"</c>");
    CtlTextMlSetCodedText(text, coded.Ptr());
}

// Refills all the slots and then invalidates both layout and size, because a longer or shorter
// text changes its row's height and with it the height of the whole page.
void IGmDeckDescShow(const GmDeckDescPage& page) {
    for (uint32_t slot = GM_DECK_DESC_SLOTS; slot-- > 0;)
        IGmDeckDescShowSlot(page, slot);
    FrameInvalidateLayout(page.frame, 1);
    FrameInvalidateSize(page.frame);
}

// Rows from the top: the image on the left, its text beside it. Returns the height taken.
float IGmDeckDescPlace(FrameId frame, float w, float h, bool place) {
    // A width of 300 leaves 300 - 48 - 6 = 246 for the text. Below 54 the result would be
    // negative, so it is held at 0.
    const float textWidth = std::max(0.0f, w - GM_DECK_DESC_IMAGE - GM_DECK_DESC_GAP);
    float used = 0;
    // Counts from 7 down to 0, so slot 7 takes the top row and slot 0 the bottom one. The test
    // before the decrement ends the loop without the unsigned counter wrapping into the body.
    for (uint32_t slot = GM_DECK_DESC_SLOTS; slot-- > 0;) {
        const FrameId image = FrameGetChild(frame, int32_t(slot));
        const FrameId text = FrameGetChild(frame, GM_DECK_DESC_TEXT_FIRST + int32_t(slot));
        const float textHeight = text ? FrameMeasure(text, {textWidth, 0}).y : 0;
        // A row is never lower than its image: a text 30 high still takes 48, one of 70 takes 70.
        const float row = std::max(GM_DECK_DESC_IMAGE, textHeight);
        // Heights grow upwards, so rows start at h and move down by what is used. With h = 600 and
        // a first row of 70, the next top is 600 - 70 - 6 = 524.
        const float top = std::max(h, 0.0f) - used;
        // Measuring and placing share this walk, so the height reported to the parent matches the
        // rows laid out later.
        if (place) {
            if (image)
                FrameSetRect(image, {0, top - GM_DECK_DESC_IMAGE},
                             {GM_DECK_DESC_IMAGE, GM_DECK_DESC_IMAGE});
            if (text)
                FrameSetRect(text, {GM_DECK_DESC_IMAGE + GM_DECK_DESC_GAP, top - textHeight},
                             {textWidth, textHeight});
        }
        // The last row, slot 0, gets no gap after it. Eight rows of image height take 8 * 48 + 7 *
        // 6 = 426.
        used += row + (slot ? GM_DECK_DESC_GAP : 0);
    }
    return used;
}

} // namespace

// Builds on UiCtlBtnProc, named as the base in the class query, and replaces its painting, insets
// and size. Messages not answered here go on to FrameDefProc.
int GmDeckToggleProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= GM_DECK_TOGGLE_STYLE;
        *query->baseProc = UiCtlBtnProc;
        break;
    }
    case FRAME_MSG_CLASS_INIT:
        // Class init and shutdown must come in pairs: a second init would overwrite a list that is
        // still open.
        ASSERT_MSG(!s_gmDeckToggleImages, "!s_imageList");
        s_gmDeckToggleImages = UiCtlImageListFromArt(17, 7, 26, GM_DECK_TOGGLE_IMAGE_DIMS,
                                                     GM_DECK_TOGGLE_ART_DIMS, GM_DECK_TOGGLE_ART,
                                                     GM_DECK_TOGGLE_IMAGES);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(s_gmDeckToggleImages, "s_imageList");
        HandleClose(s_gmDeckToggleImages);
        s_gmDeckToggleImages = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (paint->first == 0) {
            // The checked state adds 2 and hovering adds 1, giving 0 to 3: a checked button under
            // the mouse uses image 3.
            const uint32_t image = (CtlGetMsg73Raw(id) ? 2 : 0) + (FrameIsHovered(id) ? 1 : 0);
            // With the button's y0 at 0, the image runs from -5 to 11, so it reaches past the
            // lower edge of the button.
            const float y0 = paint->rect.y0 - GM_DECK_TOGGLE_DROP;
            const Rect2f rect = {paint->rect.x0, y0, paint->rect.x0 + GM_DECK_TOGGLE_IMAGE_DIMS.x,
                                 y0 + GM_DECK_TOGGLE_IMAGE_DIMS.y};
            UiCtlContentAddImage(id, rect, s_gmDeckToggleImages, GM_DECK_TOGGLE_ART, image,
                                 paint->layer, paint->modelOut);
            return 0;
        }
        // The image is the whole button.
        if (paint->first == 1)
            return 0;
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 0;
    case FRAME_MSG_MEASURE:
        if (auto measure = static_cast<const FrameMeasureMsg*>(param); measure->desired)
            *measure->desired = GM_DECK_TOGGLE_SIZE;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

HandleRec* GmDeckToggleTestGetImageList() {
    return s_gmDeckToggleImages;
}

// The page pointer is null before creation and after destruction, so the cases that use the state
// test it first.
int GmDeckDescPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    auto* page = static_cast<GmDeckDescPage*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        page = new (MemAlloc(sizeof(GmDeckDescPage), MEM_FLAG_ZERO, __FILE__)) GmDeckDescPage{frame, 0};
        *hdr->param = page;
        // The children must exist before the first show, which finds them by id. The agent is
        // still 0 then, so the page starts with eight empty slots.
        for (int32_t slot = 0; slot < int32_t(GM_DECK_DESC_SLOTS); ++slot) {
            FrameCreate(frame, GM_DECK_DESC_CHILD_STYLE, slot, GmCtlSkImageProc, nullptr, nullptr);
            FrameCreate(frame, GM_DECK_DESC_CHILD_STYLE, GM_DECK_DESC_TEXT_FIRST + slot, CtlTextMlProc,
                        nullptr, nullptr);
        }
        IGmDeckDescShow(*page);
        for (uint32_t msg : s_gmDeckDescUiMsgs)
            FrameSubscribe(frame, msg);
        return 0;
    case FRAME_MSG_DESTROY:
        if (page) {
            *hdr->param = nullptr;
            // Freed without a destructor call, which is enough while the struct holds plain values
            // only. A member that owns something would need one.
            MemFree(page);
        }
        break;
    case GM_DECK_MSG_AGENT:
        // The parameter is the agent id itself. Repeating the current agent skips the refill and
        // the new layout.
        if (page && page->agent != AgentId(uintptr_t(param))) {
            page->agent = AgentId(uintptr_t(param));
            IGmDeckDescShow(*page);
        }
        return 1;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        // Accepts a click from any of the eight texts, children 8 to 15, on the anchor numbered 1.
        // It just sets the list-mode preference; the page does not switch the view itself.
        if (notify->childCode >= GM_DECK_DESC_TEXT_FIRST &&
            notify->childCode < GM_DECK_DESC_TEXT_FIRST + int32_t(GM_DECK_DESC_SLOTS) &&
            notify->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED &&
            uintptr_t(notify->data) == GM_DECK_DESC_ANCHOR_LIST) {
            PrefSetFlag(GM_DECK_PREF_LIST_MODE, 1);
            return 1;
        }
        break;
    }
    case UI_MSG_ATTRIB:
    case UI_MSG_SKILL_BAR:
        // Both carry the agent first.
        if (page && param && page->agent && *static_cast<const uint32_t*>(param) == page->agent)
            IGmDeckDescShow(*page);
        return 1;
    // Refreshes whichever agent is shown, since no agent is read from this message.
    case UI_MSG_TITLE:
        if (page)
            IGmDeckDescShow(*page);
        return 1;
    // Of the preference flags only the concise one leads to a refill here.
    case UI_MSG_PREF_FLAG:
        if (const auto* pref = static_cast<const PrefMsg*>(param);
            page && pref && pref->pref == GM_DECK_PREF_CONCISE)
            IGmDeckDescShow(*page);
        return 1;
    case FRAME_MSG_MEASURE: {
        // The page takes the width offered and reports the height its rows need at that width. The
        // height passed in affects positions alone, so 0 will do for measuring.
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {measure.availWidth,
                                IGmDeckDescPlace(frame, measure.availWidth, 0, false)};
        return 1;
    }
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        IGmDeckDescPlace(frame, size.clientWidth, size.clientHeight, true);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
