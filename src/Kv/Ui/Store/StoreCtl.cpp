/*
 * Window procedures and helpers shared by the store's pages: a skinned button, panel and hover
 * borders, text fields, price and totals displays, an error line and an image that flies across
 * the screen. Each procedure handles its own messages and hands the rest to FrameDefProc, so
 * behaviour is built by layering classes on frames. The button and the flying image keep their
 * state in the frame's param slot from create to destroy, and hold a render subscription only
 * while they animate. The image lists are shared by all frames of a class, so class init must run
 * before the first create or paint. Totals feed their price children by message, then measure and
 * lay out the rows still shown.
 */
#include "Kv/Ui/Store/StoreCtl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Smooth.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/UiApi.h"

#include <algorithm>
#include <new>

// Indexed by the result of StoreButtonGetSkin. The same index picks the image list in
// s_storeBtnSkins, so both tables must keep the same order.
const uint32_t g_storeBtnSkinArt[STORE_BTN_SKINS] = {200541, 200542, 200543, 200544, 200547};

namespace {

// Image 0 is the normal face, 1 hovered, 2 selected and 3 the pulse overlay.
constexpr uint32_t s_storeBtnImages = 4; // 64 x 64 images of a 128 x 128 art
// One list per skin, shared by every button: filled at class init, closed and nulled at class
// shutdown.
HFrameImageList s_storeBtnSkins[STORE_BTN_SKINS];

// Per-button state, allocated at FRAME_MSG_CREATE and freed at FRAME_MSG_DESTROY.
struct StoreButton {
    // Its value is the opacity of the pulse overlay as a fraction; the render handler swings its
    // target between 0 and 1.
    SmoothSpring spring;
    // Owned handle to the overlay drawn by the last paint, null when there is none. It must be
    // closed before it is replaced or the button is freed.
    HGrModel pulseModel;
    // Also tells whether the render subscription is held, so change it only through
    // IStoreButtonPulse.
    bool pulse;
    // Set by a click; only STORE_BTN_MSG_SELECT clears it again.
    bool selected;
};

StoreButton* IStoreButtonGet(const FrameMsgHdr* hdr) {
    auto button = static_cast<StoreButton*>(*hdr->param);
    ASSERT_MSG(button, "button");
    return button;
}

// The create message's param points to a slot that holds the creator's own pointer, hence the
// extra dereference. Null comes back if either level is null.
const void* IStoreCreateParam(const void* param) {
    return param ? *static_cast<const void* const*>(param) : nullptr;
}

void IStoreButtonCaptionColor(FrameId id) {
    uint32_t color = STORE_BTN_CAPTION_DISABLED;
    if (FrameIsEnabled(id))
        color = FrameIsHovered(id) ? STORE_BTN_CAPTION_HOVER : STORE_BTN_CAPTION;
    // The colour travels by value inside the pointer argument, not as an address.
    if (FrameId caption = FrameGetChild(id, 0))
        FrameSendMessage(caption, CTL_TEXT_MSG_SET_COLOR, reinterpret_cast<const void*>(uintptr_t(color)),
                         nullptr);
    // The button's face depends on the same enabled and hovered states as the caption, so it has
    // to be painted again too.
    FrameContentClear(id);
}

void IStoreButtonPaint(const FrameMsgHdr* hdr, StoreButton* button, const FramePaintDoneMsg& done) {
    const FrameId id = hdr->frameId;
    const uint32_t skin = StoreButtonGetSkin(hdr->style);
    const bool enabled = FrameIsEnabled(id);
    const bool hovered = FrameIsHovered(id);
    // Hovering wins over being selected, and a disabled button always uses image 0. The selected
    // image needs an explicit skin 0 or skin 4 style bit: a style without skin bits also gets skin
    // 0, but never image 2.
    uint32_t image = 0;
    if (enabled && hovered)
        image = 1;
    else if (enabled && button->selected && (hdr->style & (STORE_BTN_STYLE_SKIN0 | STORE_BTN_STYLE_SKIN4)))
        image = 2;
    // A square as high or as wide as the frame allows, in the skin's corner.
    const Rect2f& frame = done.frame;
    // A frame 200 wide and 40 high gives a side of 40.
    const float side = std::min(frame.x1 - frame.x0, frame.y1 - frame.y0);
    Rect2f square = {frame.x0, frame.y0, frame.x0 + side, frame.y0 + side};
    // Skins 1 to 3 hang on the right edge: in the 200 by 40 frame the square spans x 160 to 200,
    // where skins 0 and 4 span 0 to 40.
    if (skin >= 1 && skin <= 3)
        square = {frame.x1 - side, frame.y0, frame.x1, frame.y0 + side};
    const uint32_t art = g_storeBtnSkinArt[skin];
    // Only layers whose bit is set in done.layers are filled; the face is layer 0.
    if (done.layers & 1) {
        UiCtlContentAddImage(id, square, s_storeBtnSkins[skin], art, image, 0, nullptr, {128, 128},
                             enabled ? 0xFFFFFFFF : STORE_BTN_DISABLED_TINT);
    }
    // The handle from the previous paint has to be closed here, because the call below writes a
    // new one into the same field.
    if (button->pulseModel) {
        HandleClose(button->pulseModel);
        button->pulseModel = nullptr;
    }
    if (button->pulse && (done.layers & (1u << STORE_BTN_LAYER_PULSE))) {
        UiCtlContentAddImage(id, square, s_storeBtnSkins[skin], art, 3, STORE_BTN_LAYER_PULSE,
                             &button->pulseModel, {128, 128});
        // Gives the new overlay the current pulse strength at once, rather than leaving it at its
        // initial alpha until the next render message.
        if (button->pulseModel)
            GrModelSetAlpha(button->pulseModel, uint32_t(button->spring.value * 255.0f));
    }
}

// Starts or stops the pulse. A request for the current state returns early, which keeps subscribe
// and unsubscribe paired and lets a running pulse keep its phase. Stopping also releases the
// overlay, which is why destroy goes through here.
void IStoreButtonPulse(FrameId id, StoreButton* button, bool on) {
    if (on == button->pulse)
        return;
    button->pulse = on;
    if (on) {
        // The spring is rewritten whole, so nothing of an earlier pulse carries over.
        button->spring = {0.5f, 0.0f, 1.0f, 0.0f};
        FrameSubscribe(id, FRAME_MSG_RENDER);
    } else {
        FrameUnsubscribe(id, FRAME_MSG_RENDER);
        if (button->pulseModel) {
            HandleClose(button->pulseModel);
            button->pulseModel = nullptr;
        }
    }
    FrameContentClear(id);
}

// Shared by the mouse and STORE_BTN_MSG_CLICK. The button is marked selected before the parent
// hears of it, so a parent that answers with STORE_BTN_MSG_SELECT has the last word. The state
// pointer is not used after the notification.
void IStoreButtonClick(FrameId id, StoreButton* button) {
    button->selected = true;
    FrameNotifyParent(id, FRAME_NOTIFY_EX, nullptr, nullptr);
    FrameContentClear(id);
    StoreSoundClick();
}

// Totals: amounts 0..4, labels 5..9; which amount of the record each amount child shows.
constexpr uint32_t s_storeTotalsTexts[STORE_TOTALS_AMOUNTS] = {34893, 34885, 34880, 34883, 34881};
// Child 0 shows amounts[2] and child 2 shows amounts[0]; the others match their own index.
constexpr uint32_t s_storeTotalsAmount[STORE_TOTALS_AMOUNTS] = {2, 1, 0, 3, 4};
constexpr uint32_t s_storeTotalsLabelStyle = 0x8300;

// Passes each amount to its price child and hides the rows that are not due.
void IStoreTotalsSet(FrameId id, const StoreTotalsRecord* record) {
    for (uint32_t child = 0; child < STORE_TOTALS_AMOUNTS; ++child) {
        const float amount = record->amounts[s_storeTotalsAmount[child]];
        // Starts zeroed, so only the slot of the record's currency carries the amount.
        StorePriceRecord price = {};
        price.currency = record->currency;
        // Keeps an unknown currency from writing past the price array; every price then stays
        // zero.
        if (record->currency < NET_SHOP_CURS)
            price.price[record->currency] = amount;
        FrameId amountFrame = FrameGetChild(id, int32_t(child));
        FrameSendMessage(amountFrame, STORE_PRICE_MSG_SET, &price, nullptr);
        // The grand total (2) and the last row (4) always show; the others only when due.
        const bool shown = child == 2 || child == 4 || amount > 0.0f;
        // An amount and its label must be shown or hidden together, since measuring looks only at
        // the amount. With amounts[1] at 0, child 1 and label 6 both disappear.
        FrameShow(amountFrame, shown);
        FrameShow(FrameGetChild(id, int32_t(child + STORE_TOTALS_AMOUNTS)), shown);
    }
    // New texts and hidden rows change both the wanted size and the row positions, so each is
    // invalidated.
    FrameInvalidateSize(id);
    FrameInvalidateLayout(id, 1);
}

// Rows top to bottom as (amount child, its label); a hidden row takes no room.
constexpr uint32_t s_storeTotalsRows[STORE_TOTALS_AMOUNTS] = {2, 1, 0, 3, 4};

// Result of one measuring pass. The arrays are indexed by row from the top, not by child number,
// and the entries of hidden rows stay zero.
struct StoreTotalsSizes {
    Coord2f label[STORE_TOTALS_AMOUNTS]; // by row
    Coord2f amount[STORE_TOTALS_AMOUNTS];
    bool shown[STORE_TOTALS_AMOUNTS];
    float labelWidth, amountWidth, height, gap;
};

// Used for the desired size as well as for the layout, so both work from the same row heights and
// gaps.
StoreTotalsSizes IStoreTotalsMeasure(FrameId id) {
    StoreTotalsSizes sizes = {};
    sizes.gap = FrameGetFontHeight(id) * 0.5f;
    uint32_t rows = 0;
    for (uint32_t row = 0; row < STORE_TOTALS_AMOUNTS; ++row) {
        const uint32_t child = s_storeTotalsRows[row];
        const FrameId amount = FrameGetChild(id, int32_t(child));
        sizes.shown[row] = FrameIsShown(amount);
        if (!sizes.shown[row])
            continue;
        sizes.amount[row] = FrameMeasure(amount, {0, 0});
        sizes.label[row] =
            FrameMeasure(FrameGetChild(id, int32_t(child + STORE_TOTALS_AMOUNTS)), {0, 0});
        sizes.labelWidth = std::max(sizes.labelWidth, sizes.label[row].x);
        sizes.amountWidth = std::max(sizes.amountWidth, sizes.amount[row].x);
        // A row is as high as the taller of its label and amount.
        sizes.height += std::max(sizes.label[row].y, sizes.amount[row].y);
        ++rows;
    }
    // Gaps lie only between rows: three rows of 20 with a gap of 8 give 60 + 16 = 76. Without the
    // check, rows - 1 would wrap to a huge unsigned number when nothing is shown.
    if (rows)
        sizes.height += sizes.gap * float(rows - 1);
    return sizes;
}

// Labels at the left, amounts right-aligned at the right edge, from the top down.
void IStoreTotalsLayout(FrameId id, float width, float height) {
    const StoreTotalsSizes sizes = IStoreTotalsMeasure(id);
    // Y grows upwards, so the first row starts at the full height. With height 76, rows of 20 and
    // a gap of 8, the rows span 56 to 76, 28 to 48 and 0 to 20.
    float top = height;
    for (uint32_t row = 0; row < STORE_TOTALS_AMOUNTS; ++row) {
        // A hidden row leaves top alone, so the next one moves up into its place.
        if (!sizes.shown[row])
            continue;
        const uint32_t child = s_storeTotalsRows[row];
        const float rowHeight = std::max(sizes.label[row].y, sizes.amount[row].y);
        FrameSetRect(FrameGetChild(id, int32_t(child + STORE_TOTALS_AMOUNTS)),
                     {0, top - rowHeight}, {sizes.label[row].x, rowHeight});
        FrameSetRect(FrameGetChild(id, int32_t(child)),
                     {width - sizes.amount[row].x, top - rowHeight}, {sizes.amount[row].x, rowHeight});
        top -= rowHeight + sizes.gap;
    }
}

// Shared by all error frames, from class init to class shutdown.
HFrameImageList sm_imageList; // the error icons

// The icon at the left, vertically centred; the text after half a font height.
void IStoreErrorLayout(FrameId id, float width, float height) {
    const float half = FrameGetFontHeight(id) * 0.5f;
    // At height 48 the icon is 32 with 8 above and below; at height 20 it shrinks to 20 and fills
    // the height.
    const float icon = std::min(32.0f, height);
    FrameSetRect(FrameGetChild(id, 0), {0, (height - icon) * 0.5f}, {icon, icon});
    // The clamp keeps the text width from going negative in a frame narrower than icon and gap.
    FrameSetRect(FrameGetChild(id, 1), {icon + half, 0}, {std::max(width - icon - half, 0.0f), height});
}

// State of one flying image, from its create to its destroy message.
struct StoreFly {
    // A copy, so the creator's record need not outlive the create call.
    StoreFlyRecord record;
    // Built once at create from the record's file id and read by each paint.
    char16_t path[FILE_ID_MAX_PATH];
    SmoothSpring spring;
    // True as long as the render subscription is held.
    bool flying;
};

StoreFly* IStoreFlyGet(const FrameMsgHdr* hdr) {
    auto fly = static_cast<StoreFly*>(*hdr->param);
    ASSERT_MSG(fly, "fly");
    return fly;
}

} // namespace

// The order of the tests decides when several skin bits are set: 0, 4, 2, 1, 3. A style with both
// SKIN1 and SKIN2 therefore gives 2, and one with no skin bit gives 0.
uint32_t StoreButtonGetSkin(uint32_t style) {
    if (style & STORE_BTN_STYLE_SKIN0)
        return 0;
    if (style & STORE_BTN_STYLE_SKIN4)
        return 4;
    if (style & STORE_BTN_STYLE_SKIN2)
        return 2;
    if (style & STORE_BTN_STYLE_SKIN1)
        return 1;
    if (style & STORE_BTN_STYLE_SKIN3)
        return 3;
    return 0;
}

// The button's own messages and an accepted mouse press end here with 0; everything else,
// including create, destroy and paint, also goes on to FrameDefProc.
int StoreButtonProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        for (uint32_t skin = 0; skin < STORE_BTN_SKINS; ++skin) {
            // A second init without a shutdown would overwrite live handles.
            ASSERT_MSG(!s_storeBtnSkins[skin], "!s_storeBtnSkins");
            s_storeBtnSkins[skin] = UiCtlImageListFromArt(17, 7, 18, {64, 64}, {128, 128},
                                                          g_storeBtnSkinArt[skin], s_storeBtnImages);
        }
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        for (HFrameImageList& list : s_storeBtnSkins) {
            HandleCloseIfValid(list);
            // Nulled so that a later class init passes its assertion.
            list = nullptr;
        }
        break;
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!button");
        *hdr->param = new (MemAlloc(sizeof(StoreButton), MEM_FLAG_ZERO, __FILE__)) StoreButton{};
        // The creator passes the caption itself as the pointer, while the text control expects the
        // address of one, hence the local variable. Without a caption the text child is still
        // created, so a colour can always be sent to child 0.
        CodedString caption = static_cast<CodedString>(IStoreCreateParam(param));
        FrameId text = FrameCreate(id, 0, 0, CtlTextProc, caption ? &caption : nullptr, nullptr);
        if (hdr->style & (STORE_BTN_STYLE_SKIN0 | STORE_BTN_STYLE_SKIN4))
            FrameSetTextStyle(text, 7);
        // Hover and enable messages report changes only, so the first colour has to be set here.
        IStoreButtonCaptionColor(id);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (auto button = static_cast<StoreButton*>(*hdr->param)) {
            // Must come before the memory is freed: it drops the render subscription and closes
            // the overlay handle kept in the state.
            IStoreButtonPulse(id, button, false);
            MemFree(button);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_PAINT_DONE:
        IStoreButtonPaint(hdr, IStoreButtonGet(hdr), *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_HOVER_CHANGED:
    case FRAME_MSG_ENABLE:
        IStoreButtonCaptionColor(id);
        break;
    case FRAME_MSG_RENDER: {
        StoreButton* button = IStoreButtonGet(hdr);
        SmoothSpringUpdate(&button->spring, static_cast<const FrameRenderMsg*>(param)->elapsed);
        // Turns round at 0.9 and 0.1 instead of waiting for the ends, which a spring approaches
        // ever more slowly. Between the two marks the target is left alone, so the pulse keeps its
        // direction.
        if (button->spring.value > 0.9f)
            button->spring.target = 0.0f;
        else if (button->spring.value < 0.1f)
            button->spring.target = 1.0f;
        // There is no overlay until the pulse layer has been painted. The clamp keeps an
        // overshooting spring within alpha 0 to 255.
        if (button->pulseModel)
            GrModelSetAlpha(button->pulseModel,
                            uint32_t(std::clamp(button->spring.value, 0.0f, 1.0f) * 255.0f));
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        // Only button 0 on an enabled frame counts as a click; other presses take the default
        // path.
        if (static_cast<const FrameMouseMsg*>(param)->button == 0 && FrameIsEnabled(id)) {
            IStoreButtonClick(id, IStoreButtonGet(hdr));
            return 0;
        }
        break;
    // A click sent by code takes the same steps as the mouse, but without the enabled check.
    case STORE_BTN_MSG_CLICK:
        IStoreButtonClick(id, IStoreButtonGet(hdr));
        return 0;
    case STORE_BTN_MSG_PULSE:
        // The flag is carried in the pointer itself: null is off, anything else on.
        IStoreButtonPulse(id, IStoreButtonGet(hdr), reinterpret_cast<uintptr_t>(param) != 0);
        return 0;
    // Changes the look only: no sound and no notification to the parent, so a parent may send it
    // while handling a click.
    case STORE_BTN_MSG_SELECT:
        IStoreButtonGet(hdr)->selected = reinterpret_cast<uintptr_t>(param) != 0;
        FrameContentClear(id);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Draws a panel border around the frame it is added to and insets the content by 5 on each side.
int StorePanelFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {5, 5, 5, 5};
        return 0;
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Bit 1 stands for layer 1, the layer the border is added to below.
        if (!(done->layers & 2))
            break;
        const uint32_t art = (hdr->flags & 1) ? STORE_ART_PANEL_ALT : STORE_ART_PANEL;
        const Rect2f& f = done->frame;
        // The border art reaches beyond the frame by a different amount on each side: a frame of
        // 0, 0, 100, 50 is drawn as -13, -26, 111, 66.
        const Rect2f grown = {f.x0 - 13, f.y0 - 26, f.x1 + 11, f.y1 + 16};
        UiCtlContentAddBorder(hdr->frameId, grown, art, {128, 128}, 7, 0, 1, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Draws a border 4 units outside the frame while it is hovered. The two cases depend on each
// other: paint looks at the hover state, and a hover change clears the content so that paint runs
// again.
int StoreHoverFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // 0x20 is the bit of layer 5, where the border goes.
        if (!(done->layers & 0x20) || !FrameIsHovered(hdr->frameId))
            break;
        const Rect2f& f = done->frame;
        UiCtlContentAddBorder(hdr->frameId, {f.x0 - 4, f.y0 - 4, f.x1 + 4, f.y1 + 4},
                              STORE_ART_HOVER, {32, 32}, 7, 0, 5, nullptr);
        break;
    }
    case FRAME_MSG_HOVER_CHANGED:
        FrameContentClear(hdr->frameId);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Meant to sit on top of an edit box as an added class. Returning 0 without calling FrameDefProc
// is what swallows a character, as the classes below never see it.
int StoreEditProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Markup characters never reach the field: what the player types is sent as text.
    if (hdr->msgId == FRAME_MSG_CHAR) {
        const uint32_t ch = static_cast<const FrameCharMsg*>(param)->ch;
        if (ch == u'<' || ch == u'>')
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Creates a labelled edit field and returns the compound frame, or 0 if that fails. The style goes
// to the compound and editStyle to the control inside; use StoreFieldGetEdit to reach the box
// itself.
FrameId StoreFieldCreate(FrameId parent, uint32_t style, int32_t code, uint32_t editStyle, uint32_t caption,
                         uint32_t chars) {
    const UiCtlLabelEditCreate create = {editStyle, TextEncodeId(caption)};
    FrameId field = FrameCreate(parent, style, code, UiCtlLabelEditProc, &create, nullptr);
    if (!field)
        return 0;
    // The characters typed reach the edit box, not the compound around it.
    if (FrameId edit = StoreFieldGetEdit(field))
        FrameAddClass(edit, StoreEditProc, uint32_t{0});
    // The limit sent is one more than chars, so 64 sends 65. With chars 0 nothing is sent and the
    // control keeps its own limit.
    if (chars)
        FrameSendMessage(field, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<const void*>(uintptr_t(chars + 1)),
                         nullptr);
    return field;
}

FrameId StoreBorderCreate(FrameId page) {
    const FrameId border = FrameCreate(page, 0x300, STORE_CHILD_BORDER, FrameDefProc, nullptr, nullptr);
    if (border) {
        FrameAddClass(border, UiCtlPanelProc, uint32_t{0});
        // StoreBorderFit stretches the border over the whole page, so it must take no mouse input
        // or it would catch clicks meant for the fields.
        FrameSetMouseInputMask(border, 0, 0xFFFFFFFFu);
    }
    return border;
}

// Call it whenever the page's size changes, as the border does not follow by itself here. A page
// without a border is left alone.
void StoreBorderFit(FrameId page, Coord2f size) {
    if (const FrameId border = FrameGetChild(page, STORE_CHILD_BORDER))
        FrameSetRect(border, {0, 0}, size);
}

// Passes a zero field through as 0, so the result of a failed create can be handed in directly.
FrameId StoreFieldGetEdit(FrameId field) {
    // The labelled field's box is its child 0.
    return field ? FrameGetChild(field, 0) : 0;
}

// A markup text that shows a price. The record is turned into coded text at create or on
// STORE_PRICE_MSG_SET and is not kept, so any change of amount or currency needs a new message.
int StorePriceProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        // The markup text starts empty: the price record is no coded text.
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = CtlTextMlProc;
        *query->baseCreateParam = nullptr;
        break;
    }
    case FRAME_MSG_CREATE:
        // The markup text below exists already: its create ran first.
        if (auto record = static_cast<const StorePriceRecord*>(IStoreCreateParam(param)))
            CtlTextMlSetCodedText(hdr->frameId, StorePriceFormat(record));
        break;
    case STORE_PRICE_MSG_SET:
        CtlTextMlSetCodedText(hdr->frameId,
                              StorePriceFormat(static_cast<const StorePriceRecord*>(param)));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int StoreTotalsProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The amounts are created without a record and stay empty until STORE_TOTALS_MSG_SET
        // arrives.
        for (uint32_t child = 0; child < STORE_TOTALS_AMOUNTS; ++child)
            FrameCreate(id, 0, int32_t(child), StorePriceProc, nullptr, nullptr);
        // A label's child number is its amount's plus STORE_TOTALS_AMOUNTS; showing, measuring and
        // layout all rely on that offset.
        for (uint32_t child = 0; child < STORE_TOTALS_AMOUNTS; ++child) {
            CodedString label = TextEncodeId(s_storeTotalsTexts[child]);
            FrameCreate(id, s_storeTotalsLabelStyle, int32_t(child + STORE_TOTALS_AMOUNTS),
                        CtlTextProc, &label, nullptr);
        }
        break;
    case STORE_TOTALS_MSG_SET:
        IStoreTotalsSet(id, static_cast<const StoreTotalsRecord*>(param));
        return 0;
    case FRAME_MSG_MEASURE: {
        // Three gaps separate the columns: labels 80 wide, amounts 50 and a gap of 8 ask for 80 +
        // 50 + 24 = 154.
        const StoreTotalsSizes sizes = IStoreTotalsMeasure(id);
        *static_cast<const FrameMeasureMsg*>(param)->desired = {
            sizes.labelWidth + sizes.amountWidth + 3.0f * sizes.gap, sizes.height};
        return 0;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        IStoreTotalsLayout(id, resized->clientWidth, resized->clientHeight);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// An icon with a text beside it. The text is fixed at create, while the icon can be switched later
// by STORE_ERROR_MSG_ICON.
int StoreErrorProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!sm_imageList, "!sm_imageList");
        sm_imageList = UiCtlImageListFromArt(17, 7, 18, {32, 32}, {64, 64}, STORE_ART_ERROR, 4);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(sm_imageList, "sm_imageList");
        HandleClose(sm_imageList);
        sm_imageList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        // The list comes from class init; image 1 is the icon shown until a message changes it.
        const CtlImageListImage image = {sm_imageList, 1};
        FrameCreate(id, 0, 0, CtlImageListProc, &image, nullptr);
        // The creator passes the address of a text id, which is read only during create; null
        // selects text 100298.
        auto textId = static_cast<const uint32_t*>(IStoreCreateParam(param));
        CodedString text = TextEncodeId(textId ? *textId : 100298);
        FrameCreate(id, 0, 1, CtlTextProc, &text, nullptr);
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        IStoreErrorLayout(id, resized->clientWidth, resized->clientHeight);
        break;
    }
    // Param is only a flag: null shows image 1, anything else image 3.
    case STORE_ERROR_MSG_ICON:
        FrameSendMessage(FrameGetChild(id, 0), CTL_IMAGELIST_MSG_SET_INDEX,
                         reinterpret_cast<const void*>(uintptr_t(param ? 3 : 1)), nullptr);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Place of the flying image at progress t. The result holds x, y, width and height, not two
// corners. Size goes linearly from startSize to a square of endHeight. Position follows the
// straight line plus a swing that is zero at t 0, 0.5 and 1, so both ends are met exactly. From
// (0, 0) at 64 by 64 to (400, 200) with endHeight 32, t 0.25 gives x 100 - 32 = 68, y 50 + 32 = 82
// and a size of 56 by 56; at 0.75 the swing goes the other way.
Rect2f StoreFlyPlace(const StoreFlyRecord& r, float t) {
    const float w = r.startSize.x + (r.endHeight - r.startSize.x) * t;
    const float h = r.startSize.y + (r.endHeight - r.startSize.y) * t;
    constexpr double pi = 3.14159265358979323846;
    const float x = r.startPos.x + (r.endPos.x - r.startPos.x) * t +
                    float(MathCos(2 * pi * t + pi / 2)) * r.startSize.x / 2;
    const float y = r.startPos.y + (r.endPos.y - r.startPos.y) * t +
                    float(MathSin(2 * pi * t)) * r.startSize.y / 2;
    return {x, y, w, h};
}

// Moves its own frame: create subscribes to render messages, each one advances the spring and
// places the frame, and arrival ends the subscription and starts a fade.
int StoreFlyImageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!fly");
        auto fly = new (MemAlloc(sizeof(StoreFly), MEM_FLAG_ZERO, __FILE__)) StoreFly{};
        *hdr->param = fly;
        if (auto record = static_cast<const StoreFlyRecord*>(IStoreCreateParam(param)))
            fly->record = *record;
        MakeArchiveFileIdPath(fly->record.fileId, fly->path);
        fly->spring = {STORE_FLY_SECONDS, 0.0f, 1.0f, 0.0f};
        fly->flying = true;
        // The image passes over other controls and must not take the mouse from them.
        FrameSetMouseInputMask(id, 0, 0xFFFFFFFFu);
        FrameSubscribe(id, FRAME_MSG_RENDER);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (auto fly = static_cast<StoreFly*>(*hdr->param)) {
            // An image that has arrived has already unsubscribed.
            if (fly->flying)
                FrameUnsubscribe(id, FRAME_MSG_RENDER);
            MemFree(fly);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & (1u << STORE_FLY_LAYER))
            FrameContentAddArt(id, done->frame, IStoreFlyGet(hdr)->path, {256, 256}, {0, 0},
                               {256, 256}, 7, 0, STORE_FLY_LAYER, nullptr);
        break;
    }
    case FRAME_MSG_RENDER: {
        StoreFly* fly = IStoreFlyGet(hdr);
        SmoothSpringUpdate(&fly->spring, static_cast<const FrameRenderMsg*>(param)->elapsed);
        const float t = fly->spring.value;
        const Rect2f place = StoreFlyPlace(fly->record, t);
        // The members named x1 and y1 carry the width and height here, which is what FrameSetRect
        // takes as its second pair.
        FrameSetRect(id, {place.x0, place.y0}, {place.x1, place.y1});
        // A spring only creeps up to its target, so the flight counts as over at this threshold.
        // Clearing flying keeps destroy from unsubscribing a second time. The frame fades out but
        // is not destroyed here.
        if (t > STORE_FLY_FADE_AT) {
            fly->flying = false;
            FrameUnsubscribe(id, FRAME_MSG_RENDER);
            FrameFadeOpacity(id, 1.0f, 0.0f, STORE_FLY_SECONDS, FRAME_FADE_FROM_SOURCE);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Builds a one-layer material from a texture file, with the texture adjusted first when dimmed.
// Returns null if the texture cannot be created; otherwise the caller owns the returned handle.
HGrMaterial StoreMaterialFromTexture(const char16_t* path, bool dimmed) {
    HGrTexture texture = GrTextureCreateFromFile(path, dimmed ? 112 : 48);
    if (!texture)
        return nullptr;
    if (dimmed)
        GrTextureAdjust(texture, 0.0f, 1.0f, 0.0f, 0.3f, 0.8f);
    const uint32_t texOp = 7, layerFlags = 18;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 992, 0);
    // This function's own texture handle is released whether or not the material was created.
    HandleClose(texture);
    return material;
}

// Reached through IStoreButtonClick, so clicks by mouse and by message sound alike.
void StoreSoundClick() {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(STORE_SOUND_CLICK, path);
    UiSoundPlay(path, false);
}
