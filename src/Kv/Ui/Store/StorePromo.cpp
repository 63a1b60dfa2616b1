/*
 * Builds, lays out and paints a promotion panel whose children are found by fixed codes: 0 for the
 * big picture, 1 to 4 for the small ones, 5 to 16 for the texts. Creation fills the texts from a
 * table, taking the column for the cart's currency at that moment. Measuring and placing share one
 * layout pass, so the size asked for agrees with the rows set down. Background art is added when a
 * paint-done message reports the art layer, and the panel itself tests clicks against the headline
 * child. y grows upwards, so rows are placed by subtracting from the height.
 */
#include "Kv/Ui/Store/StorePromo.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreShopCart.h"

#include <algorithm>

namespace {

// ids is indexed by currency; style goes to FrameCreate and textStyle to FrameSetTextStyle.
struct StorePromoTextRow {
    uint32_t ids[NET_SHOP_CURS];
    uint32_t style;
    int32_t textStyle;
};
// Row i belongs to child code i + 5, so the order of the rows is the order of the texts on the
// page. Only the rows for codes 7 and 13 differ between currencies.
const StorePromoTextRow s_storePromoTexts[STORE_PROMO_TEXTS_LAST - STORE_PROMO_TEXTS_FIRST + 1] = {
    {{63737, 63737, 63737, 63737}, 0x24000, 8},
    {{75236, 75236, 75236, 75236}, 0x4000, 9},
    {{75240, 75240, 75241, 75242}, 0x4000, 7},
    {{63494, 63494, 63494, 63494}, 0, 0},
    {{63611, 63611, 63611, 63611}, 0, 0},
    {{63728, 63728, 63728, 63728}, 0, 0},
    {{63729, 63729, 63729, 63729}, 0, 0},
    {{63438, 63438, 63438, 63438}, 0, 7},
    {{63731, 63731, 63732, 63733}, 0, 0},
    {{63730, 63730, 63730, 63730}, 0, 7},
    {{63736, 63736, 63736, 63736}, 0, 0},
    {{63735, 63735, 63735, 63735}, 0, 7},
};

constexpr uint32_t STORE_PROMO_ART_BIG = 327193;
// The sides serve both as image size and as layout rectangle, so a change here moves the texts
// below as well.
constexpr float STORE_PROMO_BIG_SIDE = 256;
constexpr uint32_t STORE_PROMO_ART_SMALL = 327191;
constexpr float STORE_PROMO_SMALL_SIDE = 32;
constexpr int32_t STORE_PROMO_SMALL_PICTURES = 4;
constexpr uint32_t STORE_PROMO_TEXT_COLOUR = 0xFFFFFFFF;
constexpr uint32_t STORE_PROMO_TEXT_FLAGS = 16;
constexpr uint32_t STORE_PROMO_HOVER_INPUT = 0x10;
constexpr uint32_t STORE_PROMO_ART_BOTTOM = 341300;
constexpr uint32_t STORE_PROMO_ART_STRIP = 296979;
constexpr uint32_t STORE_PROMO_ART_FILL = 327189;
// A bit number, not a mask: the paint handlers test 1 << 5, that is 32, in the message's layers.
constexpr uint32_t STORE_PROMO_ART_LAYER = 5;
constexpr uint32_t STORE_PROMO_ART_FLAGS = 18;
constexpr uint32_t STORE_PROMO_ARROW_ART = 200548;
constexpr uint32_t STORE_PROMO_ARROW_BLEND = 7;
constexpr uint32_t STORE_PROMO_ARROW_FLAGS = 0xC12;

// When the texture yields no material the child still exists, without an image, and keeps its
// place in the layout.
void StorePromoPicture(FrameId parent, int32_t code, uint32_t art, float side) {
    FrameId picture = FrameCreate(parent, 0x300, code, CtlImgProc, nullptr, nullptr);
    if (!picture)
        return;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    if (HGrMaterial material = StoreMaterialFromTexture(path, false)) {
        CtlImgSetImage(picture, material, {side, side}, {1, 1}, {0, 0});
        HandleClose(material);
    }
}

void StorePromoCreate(FrameId id) {
    StoreShopCart* cart = nullptr;
    // cart stays null if nothing answers the broadcast; the texts then use currency column 0.
    FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
    uint32_t currency = cart ? cart->currency : 0;
    StorePromoPicture(id, 0, STORE_PROMO_ART_BIG, STORE_PROMO_BIG_SIDE);
    for (int32_t code = 1; code <= STORE_PROMO_SMALL_PICTURES; ++code)
        StorePromoPicture(id, code, STORE_PROMO_ART_SMALL, STORE_PROMO_SMALL_SIDE);
    for (int32_t code = STORE_PROMO_TEXTS_FIRST; code <= STORE_PROMO_TEXTS_LAST; ++code) {
        const StorePromoTextRow& row = s_storePromoTexts[code - STORE_PROMO_TEXTS_FIRST];
        CodedString text = TextEncodeId(StorePromoTextId(code, currency));
        FrameId child = FrameCreate(id, row.style, code, CtlTextProc, &text, nullptr);
        if (!child)
            continue;
        FrameSetTextStyle(child, row.textStyle);
        // Colour and flags travel as the pointer value itself, not as an address to read from.
        FrameSendMessage(child, CTL_TEXT_MSG_SET_COLOR, reinterpret_cast<const void*>(uintptr_t(STORE_PROMO_TEXT_COLOUR)),
                         nullptr);
        FrameSendMessage(child, CTL_TEXT_MSG_SET_FLAGS, reinterpret_cast<const void*>(uintptr_t(STORE_PROMO_TEXT_FLAGS)),
                         nullptr);
        if (code == STORE_PROMO_CHILD_HEADLINE) {
            // The headline gets the hover class and its own mouse input mask; the press that leads
            // home is handled in StorePromoProc.
            FrameAddClass(child, StoreHoverFrameProc, uint32_t{0});
            FrameSetMouseInputMask(child, STORE_PROMO_HOVER_INPUT, 0);
        } else if (code == 14 || code == 16) {
            // The arrow class is added to the text control of these two children, so one frame has
            // both the text and the art.
            FrameAddClass(child, StorePromoArrowProc, uint32_t{0});
        }
    }
    FrameAddClass(id, StorePanelFrameProc, uint32_t{0});
}

// The painted rectangle less 5 on the left and top and 10 at the bottom: the wide art
// along the bottom, the strip above it, the fill up to the top.
void StorePromoPaintArts(FrameId id, const Rect2f& frame) {
    // For a frame from (0, 0) to (1029, 600) this gives x 5..1029 and y 10..595, so w is 1024. The
    // bottom art then takes y 10..266, the strip 266..290 and the fill 290..595.
    const Rect2f r = {frame.x0 + 5, frame.y0 + 10, frame.x1, frame.y1 - 5};
    const float w = r.x1 - r.x0;
    // A quarter of the width keeps the 1024 by 256 art in proportion; the strip's height scales
    // with the width in the same way.
    const float bottom = w / 4;
    const float strip = w * 24 / 1024;
    UiCtlContentAddArt(id, {r.x0, r.y0, r.x1, r.y0 + bottom}, STORE_PROMO_ART_BOTTOM, {1024, 256}, 0,
                       STORE_PROMO_ART_FLAGS, STORE_PROMO_ART_LAYER, nullptr);
    UiCtlContentAddArt(id, {r.x0, r.y0 + bottom, r.x1, r.y0 + bottom + strip}, STORE_PROMO_ART_STRIP,
                       {32, 32}, 0, STORE_PROMO_ART_FLAGS, STORE_PROMO_ART_LAYER, nullptr, {32, 24});
    // On a panel too short for the lower two pieces the fill would have no height or a negative
    // one, so it is left out.
    if (r.y1 > r.y0 + bottom + strip)
        UiCtlContentAddArt(id, {r.x0, r.y0 + bottom + strip, r.x1, r.y1}, STORE_PROMO_ART_FILL, {256, 256}, 0,
                           STORE_PROMO_ART_FLAGS, STORE_PROMO_ART_LAYER, nullptr);
}

bool StorePromoInside(FrameId panel, FrameId child, float x, float y) {
    if (!child)
        return false;
    Coord2f size = {};
    FrameGetClientGeometry(child, nullptr, &size, nullptr, nullptr);
    // The point arrives in panel coordinates and is compared in the child's own, where the client
    // area starts at 0.
    const Coord2f at = FrameMapPoint(panel, {x, y}, child);
    return at.x >= 0 && at.y >= 0 && at.x < size.x && at.y < size.y;
}

// The big picture at the top left, the four small ones down its right, the texts in rows
// under the pictures.
Coord2f StorePromoLayout(FrameId id, float width, float height, bool place) {
    // With place false nothing is moved and the returned size does not depend on height, so
    // measuring can pass 0. The gap is half the font height, which makes the spacing follow the
    // text size.
    const float gap = FrameGetFontHeight(id) * 0.5f;
    float y = height - STORE_PROMO_BIG_SIDE;
    if (place) {
        FrameSetRect(FrameGetChild(id, 0), {0, y}, {STORE_PROMO_BIG_SIDE, STORE_PROMO_BIG_SIDE});
        for (int32_t code = 1; code <= STORE_PROMO_SMALL_PICTURES; ++code)
            FrameSetRect(FrameGetChild(id, code),
                         {STORE_PROMO_BIG_SIDE + gap, height - code * (STORE_PROMO_SMALL_SIDE + gap)},
                         {STORE_PROMO_SMALL_SIDE, STORE_PROMO_SMALL_SIDE});
    }
    float used = STORE_PROMO_BIG_SIDE;
    float widest = STORE_PROMO_BIG_SIDE + gap + STORE_PROMO_SMALL_SIDE;
    for (int32_t code = STORE_PROMO_TEXTS_FIRST; code <= STORE_PROMO_TEXTS_LAST; ++code) {
        FrameId child = FrameGetChild(id, code);
        const Coord2f size = FrameMeasure(child, {width, 0});
        // used is the distance from the panel's top to the bottom of the current row. With height
        // 700, gap 10 and a first text 20 high, used becomes 286 and the row sits at y 414..434,
        // ten below the big picture's bottom at 444.
        used += gap + size.y;
        widest = std::max(widest, size.x);
        if (place)
            FrameSetRect(child, {0, height - used}, {width, size.y});
    }
    return {widest, used};
}

} // namespace

// Code 13 with currency 2 picks row 8, column 2: text 63732. A code outside the text range gives
// 0.
uint32_t StorePromoTextId(int32_t code, uint32_t currency) {
    if (code < STORE_PROMO_TEXTS_FIRST || code > STORE_PROMO_TEXTS_LAST)
        return 0;
    // The cart keeps its currency below the limit; a wrong one shows the first column.
    if (currency >= NET_SHOP_CURS) {
        LogMsg(2, "StorePromoTextId (%d, %u): currency out of range", code, currency);
        currency = 0;
    }
    return s_storePromoTexts[code - STORE_PROMO_TEXTS_FIRST].ids[currency];
}

int StorePromoProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        StorePromoCreate(id);
        break;
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Art is added only when its layer is among those just painted.
        if (done->layers & (1u << STORE_PROMO_ART_LAYER))
            StorePromoPaintArts(id, done->frame);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse->button != 0)
            break;
        if (StorePromoInside(id, FrameGetChild(id, STORE_PROMO_CHILD_HEADLINE), mouse->x, mouse->y))
            FrameNotifyParent(id, STORE_PROMO_NOTIFY_HOME, nullptr, nullptr);
        // The click sound plays for a press of button 0 anywhere on the panel, not just on the
        // headline.
        StoreSoundClick();
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        StorePromoLayout(id, resized->clientWidth, resized->clientHeight, true);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired = StorePromoLayout(id, measure->availWidth, 0, false);
        // The desired size is complete at this point, so the message does not go on to
        // FrameDefProc.
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int StorePromoArrowProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & (1u << STORE_PROMO_ART_LAYER)) {
            // Widens the art by a quarter of the font height on both sides: a font height of 12
            // adds 3 left and 3 right.
            const float widen = FrameGetFontHeight(hdr->frameId) * 0.25f;
            const Rect2f rect = {done->frame.x0 - widen, done->frame.y0, done->frame.x1 + widen, done->frame.y1};
            // Stays 0 unless UiCtlContentAddArt hands back a model; the handle received is closed
            // below once the transform is set.
            HGrModel model = 0;
            UiCtlContentAddArt(hdr->frameId, rect, STORE_PROMO_ARROW_ART, {256, 64}, STORE_PROMO_ARROW_BLEND,
                               STORE_PROMO_ARROW_FLAGS, STORE_PROMO_ART_LAYER, &model, {256, 58});
            if (model) {
                // Mirrored: u runs from 1 to 0.
                GrTransformPush(GR_TRANSFORM_TEXTURE);
                GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
                // Together with the scale this maps u to 1 - u, so 0.25 samples 0.75, while v is
                // unchanged. The translation is issued first so that the scale does not negate it.
                GrTransformTranslate(GR_TRANSFORM_TEXTURE, {1, 0, 0});
                GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {-1, 1, 1});
                // Must come before the pop, while the mirrored transform is still the current one;
                // the pop then restores the previous transform for other drawing.
                GrModelSetTextureTransform(model, 0);
                GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
                HandleClose(model);
            }
        }
    }
    return FrameDefProc(hdr, param, result);
}
