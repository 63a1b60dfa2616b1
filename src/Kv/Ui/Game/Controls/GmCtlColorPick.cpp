/*
 * Shows a grid of colour swatches and keeps at most one of them chosen. The picker frame owns an
 * image list with one tinted picture per colour, and each child swatch is a button that draws its
 * picture together with art shared by the class. A click arrives as a child notification, which
 * the picker turns into its own select message before it tells its parent. Swatches borrow their
 * image lists through a private message that follows every rebuild, and each update steps the
 * spring that sizes the next paint. Class init must run before the first picker is created,
 * because the build takes its tint mask from the class art.
 */
#include "Kv/Ui/Game/Controls/GmCtlColorPick.h"

#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Ui/Controls/UiCtlAnimSelection.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Smooth.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrTexture.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr uint32_t COLOR_PICK_ART = 175123;
constexpr uint32_t COLOR_PICK_FORMAT = 17;
constexpr uint32_t COLOR_PICK_MATERIAL_WORD = 7;
constexpr uint32_t COLOR_PICK_LIST_FLAGS = 402;
constexpr Coord2u COLOR_PICK_IMAGE = {32, 32};
constexpr Coord2u COLOR_PICK_ART_DIMS = {128, 32};
// Art of 128 by 32 cut into cells of 32 by 32 gives four in one row. Cells 0 and 2 back the
// swatches at rest and lit, and cell 3 is the mask that gets tinted.
constexpr uint32_t COLOR_PICK_ART_IMAGES = 4;
constexpr uint32_t COLOR_PICK_FRAME_REST = 0;
constexpr uint32_t COLOR_PICK_FRAME_LIT = 2;
constexpr uint32_t COLOR_PICK_MASK = 3;
constexpr uint32_t COLOR_PICK_ITEM_FLAGS = 0x20000000;
// The swatch answers this and the next message before its button base sees them, so the numbers
// must stay clear of the button's own messages.
constexpr uint32_t COLOR_SWATCH_MSG_SET = FRAME_MSG_EX + 11;
constexpr uint32_t COLOR_SWATCH_MSG_TEST_SCALE = FRAME_MSG_EX + 12; // result: float
constexpr uint32_t COLOR_SWATCH_BUTTON_STYLE = 0x70000;
constexpr int32_t COLOR_SWATCH_MARKER = 0;
constexpr int32_t COLOR_SWATCH_MARKER_LAYER = 2;

// Loaded at class init and closed at class shutdown. Pickers pass the handle to their swatches,
// which do not close it.
HFrameImageList sm_colorPickImageList;

// State of one picker, kept in the frame's parameter slot from create to destroy. Index i means
// the same thing everywhere: colour i, child code i and picture i of the list.
struct GmCtlColorPick {
    FrameId frameId;
    // Index of the checked swatch, or -1 for none.
    int32_t selection;
    // Set at creation and not changed later, so a new colour array must have this many entries.
    uint32_t count;
    uint32_t blankFirst;
    uint32_t guildPalette;
    uint32_t rows;
    // Owned by the picker and closed when it is destroyed.
    HFrameImageList swatches;
};

// Payload of the private set message. Both lists are lent: the swatch keeps the handles but does
// not close them.
struct GmCtlColorSwatchSet {
    HFrameImageList classList;
    HFrameImageList swatchList;
    uint32_t blank;
};

struct GmCtlColorSwatch {
    FrameId frameId;
    HFrameImageList classList;
    HFrameImageList swatchList;
    // Index into swatchList, handed over as the create parameter.
    uint32_t image;
    uint32_t blank;
    // Paint chooses the target and update moves the value towards it; the value multiplies the
    // drawn size.
    SmoothSpring scale;
};

// Algorithm of the pictures: the mask tinted per colour into the swatch list.
void IGmCtlColorPickBuild(GmCtlColorPick* pick, const uint32_t* colors, int32_t selection) {
    // A null array is accepted only when there are no colours, since the loop then never reads it.
    ASSERT_MSG(colors || !pick->count, "colors");
    ASSERT_MSG(selection < 0 || uint32_t(selection) < pick->count,
               "colorIndex < m_colorCount");
    Coord2f texDims = {}, texPos = {};
    // Extracted once and duplicated for each colour, because the adjustment below changes the
    // texture it is given.
    HGrTexture mask =
        FrameImageListExtractImage(sm_colorPickImageList, COLOR_PICK_MASK, &texDims, &texPos);
    // The old check is cleared before the loop sets the new one. If both are swatch 2, clearing
    // afterwards would leave nothing checked. The first build arrives with -1 and clears nothing.
    if (pick->selection >= 0)
        FrameSendMessage(FrameGetChild(pick->frameId, pick->selection), CTL_BTN_MSG_SET_CHECK,
                         reinterpret_cast<const void*>(uintptr_t(0)), nullptr);
    for (uint32_t i = 0; i < pick->count; ++i) {
        HGrTexture tinted = GrTextureDuplicate(mask);
        ConstColorShift shift = {};
        // The same packed word means different things in the two palettes, so the flag fixed at
        // creation chooses the decoder.
        if (pick->guildPalette)
            ConstColorGuildGetShiftPacked(colors[i], &shift);
        else
            ConstItemColorDecode(colors[i], COLOR_PICK_ITEM_FLAGS, 0, &shift);
        GrTextureAdjust(tinted, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                        shift.lightness);
        FrameImageListBltImage(pick->swatches, i, tinted, {0, 0}, 0, 0);
        HandleClose(tinted);
        const FrameId swatch = FrameGetChild(pick->frameId, int32_t(i));
        // Only swatch 0 can be blank. Its picture is still tinted and stored, which keeps list
        // indices equal to colour indices.
        const GmCtlColorSwatchSet set = {sm_colorPickImageList, pick->swatches,
                                         i == 0 ? pick->blankFirst : 0};
        // Sent even when the handles are unchanged, because the swatch clears its content on
        // receipt and so redraws with the new picture.
        FrameSendMessage(swatch, COLOR_SWATCH_MSG_SET, &set, nullptr);
        if (int32_t(i) == selection)
            FrameSendMessage(swatch, CTL_BTN_MSG_SET_CHECK,
                             reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    }
    HandleClose(mask);
    pick->selection = selection;
}

void IGmCtlColorPickLayout(const GmCtlColorPick& pick, float w, float h) {
    // Written as a negated comparison so that a NaN size is refused as well as zero or negative
    // ones.
    if (!(w > 0.0f && h > 0.0f) || !pick.count)
        return;
    uint32_t perRow = 0;
    float side = 0.0f;
    GmCtlColorPickGrid(pick.count, pick.rows, w, h, &perRow, &side);
    for (uint32_t i = 0; i < pick.count; ++i) {
        const uint32_t row = i / perRow, column = i % perRow;
        // Row 0 gets the highest y and each later row lies one side lower. With five per row, side
        // 25 and h 50, swatch 7 is row 1, column 2 and goes to (50, 0).
        FrameSetRect(FrameGetChild(pick.frameId, int32_t(i)),
                     {float(column) * side, h - float(row + 1) * side}, {side, side});
    }
}

// For messages that need a live picker; a missing object is a programming error here.
GmCtlColorPick* IGmCtlColorPickGet(const FrameMsgHdr* hdr) {
    auto pick = hdr->param ? static_cast<GmCtlColorPick*>(*hdr->param) : nullptr;
    ASSERT_MSG(pick, "obj");
    return pick;
}

// Null is a normal answer: the swatch procedure calls this for every message, including those that
// come before its object exists.
GmCtlColorSwatch* IGmCtlColorSwatchGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<GmCtlColorSwatch*>(*hdr->param) : nullptr;
}

void IGmCtlColorSwatchPaint(GmCtlColorSwatch* s, const FramePaintDoneMsg& done) {
    const FrameId id = s->frameId;
    uintptr_t checked = 0, latched = 0;
    FrameSendMessage(id, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    FrameSendMessage(id, CTL_BTN_MSG_GET_PUSHED, nullptr, &latched);
    const FrameId marker = FrameGetChild(id, COLOR_SWATCH_MARKER);
    // Checked or held down shows the marker and lights the swatch. Hover or key focus lights it
    // without the marker.
    bool lit;
    if (checked || latched) {
        FrameShow(marker, 1);
        lit = true;
    } else {
        FrameShow(marker, 0);
        lit = FrameIsHovered(id) || FrameHasKeyFocus(id);
    }
    // Only the target changes here, so the size does not jump; updates carry the value there over
    // several frames.
    s->scale.target = lit ? 1.0f : GM_CTL_COLOR_SWATCH_REST;
    FrameSetLayer(id, lit ? 1 : 0);
    // No lists have arrived before the first set message, so there is nothing to draw yet.
    if (!s->classList)
        return;
    const Rect2f& c = done.client;
    const float cx = (c.x0 + c.x1) * 0.5f, cy = (c.y0 + c.y1) * 0.5f;
    // Scaling the half extents keeps the picture centred. A client 40 wide at 0.85 gives a half
    // width of 17, so the picture spans 3 to 37.
    const float hw = (c.x1 - c.x0) * 0.5f * s->scale.value;
    const float hh = (c.y1 - c.y0) * 0.5f * s->scale.value;
    const Rect2f rect = {cx - hw, cy - hh, cx + hw, cy + hh};
    FrameContentAddImageListImage(id, rect, s->classList,
                                  lit ? COLOR_PICK_FRAME_LIT : COLOR_PICK_FRAME_REST, 1, nullptr);
    // The blank swatch shows the class art alone, without a tinted picture.
    if (!s->blank)
        FrameContentAddImageListImage(id, rect, s->swatchList, s->image, 0, nullptr);
}

} // namespace

// Rounds the column count up so that every swatch fits, then takes the largest square that fits
// both ways. Ten swatches in 2 rows over 200 by 50 give 5 per row and a side of min(40, 25) = 25.
void GmCtlColorPickGrid(uint32_t count, uint32_t rows, float w, float h, uint32_t* perRow,
                        float* side) {
    ASSERT_MSG(rows, "rows");
    // An empty grid still reports one per row, which keeps the division below defined.
    const uint32_t p = count ? (count + rows - 1) / rows : 1;
    *perRow = p;
    *side = std::min(w / float(p), h / float(rows));
}

int GmCtlColorPickProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!sm_colorPickImageList, "!sm_imageList");
        sm_colorPickImageList =
            UiCtlImageListFromArt(COLOR_PICK_FORMAT, COLOR_PICK_MATERIAL_WORD, COLOR_PICK_LIST_FLAGS,
                                  COLOR_PICK_IMAGE, COLOR_PICK_ART_DIMS, COLOR_PICK_ART,
                                  COLOR_PICK_ART_IMAGES);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(sm_colorPickImageList, "sm_imageList");
        HandleClose(sm_colorPickImageList);
        sm_colorPickImageList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        auto create = static_cast<const GmCtlColorPickCreate*>(
            *static_cast<const void* const*>(param));
        ASSERT_MSG(create, "msg.createParam");
        ASSERT_MSG(create->rows, "rows");
        // Selection starts at -1 so that the first build has no old check to clear.
        auto pick = new (MemAlloc(sizeof(GmCtlColorPick), MEM_FLAG_ZERO, __FILE__))
            GmCtlColorPick{hdr->frameId, -1, create->count, create->blankFirst,
                           create->guildPalette, create->rows, nullptr};
        *hdr->param = pick;
        pick->swatches = FrameImageListCreate(COLOR_PICK_FORMAT, COLOR_PICK_MATERIAL_WORD,
                                              COLOR_PICK_LIST_FLAGS, COLOR_PICK_IMAGE, 0);
        // The children must exist before the build, which looks each one up by index to send it
        // its lists. The picture index travels in the pointer-sized create parameter.
        for (uint32_t i = 0; i < pick->count; ++i) {
            const uintptr_t image = FrameImageListAllocImage(pick->swatches);
            FrameCreate(hdr->frameId, 0, int32_t(i), GmCtlColorSwatchProc,
                        reinterpret_cast<const void*>(image), nullptr);
        }
        IGmCtlColorPickBuild(pick, create->colors, create->selection);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (auto pick = static_cast<GmCtlColorPick*>(*hdr->param)) {
            HandleClose(pick->swatches);
            MemFree(pick);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        IGmCtlColorPickLayout(*IGmCtlColorPickGet(hdr), resized->clientWidth,
                              resized->clientHeight);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        GmCtlColorPick* pick = IGmCtlColorPickGet(hdr);
        // The sign is tested before the cast, since a negative child code would turn into a huge
        // unsigned index.
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICKED && notify->childCode >= 0 &&
            uint32_t(notify->childCode) < pick->count) {
            const uint32_t index = uint32_t(notify->childCode);
            // The selection changes before the parent hears of it, so a parent that asks for the
            // selection inside the notification gets the new index.
            FrameSendMessage(hdr->frameId, GM_CTL_COLOR_PICK_MSG_SELECT,
                             reinterpret_cast<const void*>(uintptr_t(index)), nullptr);
            FrameNotifyParent(hdr->frameId, GM_CTL_COLOR_PICK_NOTIFY_CHOSEN, &index, nullptr);
            return 1;
        }
        break;
    }
    // Widened through a signed type, so -1 fills the whole word and reads back as -1 after a
    // signed cast.
    case GM_CTL_COLOR_PICK_MSG_GET_SELECTION:
        *static_cast<uintptr_t*>(result) = uintptr_t(intptr_t(IGmCtlColorPickGet(hdr)->selection));
        return 1;
    // Selects without notifying the parent; only a click does that. The index must be below count,
    // so clearing the selection goes through the set-colours message with -1.
    case GM_CTL_COLOR_PICK_MSG_SELECT: {
        GmCtlColorPick* pick = IGmCtlColorPickGet(hdr);
        const uint32_t colorIndex = uint32_t(reinterpret_cast<uintptr_t>(param));
        ASSERT_MSG(colorIndex < pick->count, "colorIndex < m_colorCount");
        if (pick->selection >= 0 && uint32_t(pick->selection) != colorIndex)
            FrameSendMessage(FrameGetChild(hdr->frameId, pick->selection), CTL_BTN_MSG_SET_CHECK,
                             reinterpret_cast<const void*>(uintptr_t(0)), nullptr);
        FrameSendMessage(FrameGetChild(hdr->frameId, int32_t(colorIndex)), CTL_BTN_MSG_SET_CHECK,
                         reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
        pick->selection = int32_t(colorIndex);
        return 1;
    }
    // Reuses the existing swatches and list: pictures are blitted over in place and no child is
    // created.
    case GM_CTL_COLOR_PICK_MSG_SET_COLORS: {
        ASSERT_MSG(param, "data");
        auto set = static_cast<const GmCtlColorPickSetColors*>(param);
        IGmCtlColorPickBuild(IGmCtlColorPickGet(hdr), set->colors, set->selection);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Sits between the swatch and the button, keeping the button's clicks and check state while
// holding back its look.
int GmCtlColorSwatchBaseProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = CtlBtnProc;
        *query->style |= COLOR_SWATCH_BUTTON_STYLE;
        // The swatch's create parameter is its image, no label of the button's.
        *query->baseCreateParam = nullptr;
        break;
    }
    // Answered here so that the button neither paints itself nor sets insets around the swatch
    // picture.
    case FRAME_MSG_PAINT:
    case FRAME_MSG_GET_INSETS:
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmCtlColorSwatchProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    GmCtlColorSwatch* s = IGmCtlColorSwatchGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = GmCtlColorSwatchBaseProc;
        *query->baseCreateParam = nullptr;
        break;
    }
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!s, "!obj");
        s = new (MemAlloc(sizeof(GmCtlColorSwatch), MEM_FLAG_ZERO, __FILE__)) GmCtlColorSwatch{};
        s->frameId = hdr->frameId;
        // Picture 0 arrives as a null pointer and is valid, so the parameter is read as a number
        // and not tested.
        s->image = uint32_t(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param)));
        // Target and value both start at the rest scale, so a new swatch does not animate until it
        // is lit.
        s->scale = {GM_CTL_COLOR_SWATCH_SMOOTH_TIME, GM_CTL_COLOR_SWATCH_REST,
                    GM_CTL_COLOR_SWATCH_REST, 0.0f};
        *hdr->param = s;
        const FrameId marker = FrameCreate(hdr->frameId, 0, COLOR_SWATCH_MARKER,
                                           UiCtlAnimSelectionProc, nullptr, nullptr);
        FrameShow(marker, 0);
        FrameSetLayer(marker, COLOR_SWATCH_MARKER_LAYER);
        // The marker covers the whole swatch, so it must ignore the mouse for clicks to reach the
        // button.
        FrameSetMouseInputMask(marker, 0, ~0u);
        FrameSubscribe(hdr->frameId, FRAME_MSG_UPDATE);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (s) {
            MemFree(s);
            *hdr->param = nullptr;
        }
        break;
    case COLOR_SWATCH_MSG_SET: {
        auto set = static_cast<const GmCtlColorSwatchSet*>(param);
        s->classList = set->classList;
        s->swatchList = set->swatchList;
        s->blank = set->blank;
        FrameContentClear(hdr->frameId);
        return 1;
    }
    case COLOR_SWATCH_MSG_TEST_SCALE:
        *static_cast<float*>(result) = s->scale.value;
        return 1;
    // The marker follows the full client area, not the spring's scale.
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        FrameSetRect(FrameGetChild(hdr->frameId, COLOR_SWATCH_MARKER), {0, 0},
                     {resized->clientWidth, resized->clientHeight});
        break;
    }
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (s && (done->layers & 1))
            IGmCtlColorSwatchPaint(s, *done);
        break;
    }
    // Negative or NaN time counts as zero. Content is cleared on each update, even at rest, so
    // that the next paint uses the new scale and reads hover and focus afresh.
    case FRAME_MSG_UPDATE:
        if (s) {
            const float elapsed = static_cast<const FrameUpdateMsg*>(param)->elapsed;
            SmoothSpringUpdate(&s->scale, elapsed > 0.0f ? elapsed : 0.0f);
            FrameContentClear(hdr->frameId);
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Returns 0 when the frame does not answer the message.
float GmCtlColorSwatchTestGetScale(FrameId swatch) {
    float scale = 0.0f;
    FrameSendMessage(swatch, COLOR_SWATCH_MSG_TEST_SCALE, nullptr, &scale);
    return scale;
}
