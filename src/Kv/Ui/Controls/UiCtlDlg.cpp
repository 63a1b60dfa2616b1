/*
 * Draws and runs the common dialog frame: border, title bar, close button, sizing corner, tint and
 * the Escape key. The style bits in the frame's flags are read anew for each message and steer
 * painting, insets and hit testing, which use matching measures and must be changed together. A
 * dialog stores nothing here but its tint; the close button's image list is shared between dialogs
 * and lives from class init to class shutdown. UiCtlDlgFrameProc is a separate, thin class that
 * gives the engine's DlgMsgProc this UI's button and view procs.
 */
#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

namespace {

constexpr uint32_t DLG_ART_CLOSE = 134733;
constexpr uint32_t DLG_ART_UNTITLED = 134710;
constexpr uint32_t DLG_ART_TITLE_BAR = 134731;
constexpr uint32_t DLG_ART_BODY = 134712;
constexpr uint32_t DLG_ART_BODY_SIZE_TINTED = 158484;
constexpr uint32_t DLG_ART_BODY_SIZE_X = 293020;
constexpr uint32_t DLG_ART_BODY_SIZE_Y = 293021;
constexpr uint32_t DLG_ART_BODY_SIZE_XY = 134711;
constexpr uint32_t DLG_BORDER_LAYER = 1;
// The title with its hotkey text, in characters.
constexpr uint32_t DLG_TITLE_CHARS = 64;

// Null outside the span from class init to class shutdown; painting then leaves out the close
// button.
HFrameImageList s_imgList;

uint32_t IUiCtlDlgStyle(const FrameMsgHdr* hdr) {
    // A sizable dialog counts as titled even if the title style is not set, so painting, insets
    // and hit testing all treat it so.
    uint32_t style = hdr->flags & ~CLASS_FLAG_DISPATCHABLE;
    if (style & (UI_CTL_DLG_STYLE_SIZE_X | UI_CTL_DLG_STYLE_SIZE_Y))
        style |= UI_CTL_DLG_STYLE_TITLE;
    return style;
}

// The tint lives in the class-instance word.
uint32_t IUiCtlDlgTint(const FrameMsgHdr* hdr) {
    return uint32_t(reinterpret_cast<uintptr_t>(*hdr->param));
}

// The close button's offset from the frame's top-right corner.
Coord2f IUiCtlDlgCloseOffset(uint32_t style) {
    // The offset is for the button's top-right corner, with y upward. In a 300 by 200 frame the
    // titled button covers x 276 to 292 and y 182 to 198; the untitled one covers 274 to 290 and
    // 186 to 202, reaching 2 above the frame.
    return (style & UI_CTL_DLG_STYLE_TITLE) ? Coord2f{-8, -2} : Coord2f{-10, 2};
}

uint32_t IUiCtlDlgBodyArt(uint32_t style, uint32_t tint) {
    uint32_t sizing = style & (UI_CTL_DLG_STYLE_SIZE_X | UI_CTL_DLG_STYLE_SIZE_Y);
    if (!sizing)
        return DLG_ART_BODY;
    // A tint counts if its top byte is not zero: 0x80102030 does, 0x00102030 does not. It is
    // tested before the sizing direction, so a tinted sizable dialog has the same art for both
    // directions.
    if (tint >> 24)
        return DLG_ART_BODY_SIZE_TINTED;
    if (sizing == UI_CTL_DLG_STYLE_SIZE_X)
        return DLG_ART_BODY_SIZE_X;
    if (sizing == UI_CTL_DLG_STYLE_SIZE_Y)
        return DLG_ART_BODY_SIZE_Y;
    return DLG_ART_BODY_SIZE_XY;
}

// The image index: 0 at rest, 1 under the pointer, 2 pressed. A press whose pointer has left the
// button shows 0, because tracking is tested first.
uint32_t IUiCtlCloseImage(FrameId frameId) {
    uint32_t click = 0, track = 0;
    FrameNonClientGetElements(frameId, &click, &track);
    if (track != FRAME_NC_CLOSE)
        return 0;
    return click == FRAME_NC_CLOSE ? 2 : 1;
}

void IUiCtlDlgPaintTitle(FrameId frameId, uint32_t style, const Rect2f& frame) {
    const char16_t* title = FrameGetTitle(frameId);
    const char16_t* hotkey = FrameGetHotkeyText(frameId);
    char16_t text[DLG_TITLE_CHARS + 1];
    // A hotkey is added after the title, as in "Map  [M]", and is shown even if there is no title.
    // Text without a hotkey skips the buffer and its limit of 64 characters.
    if (hotkey && *hotkey) {
        StrPrintf(text, DLG_TITLE_CHARS + 1, u"%s  [%s]", title ? title : u"", hotkey);
        title = text;
    }
    if (!title)
        return;
    // The close button's left edge lies 24 inside the frame (8 offset plus 16 width), so 28 keeps
    // the text 4 clear of it.
    float right = frame.x1 - ((style & UI_CTL_DLG_STYLE_CLOSE) ? 28.0f : 16.0f);
    Rect2f rect{frame.x0 + 16, frame.y1 - 20, right, frame.y1};
    UiCtlContentAddText(frameId, title, FRAME_TEXT_ALL, rect, 20, 1, 0x40, 0xFFDCDCDC, nullptr,
                        nullptr, 3);
}

// Adds content just for the layers named in done.layers: 0x01 the tint, 0x02 the borders, 0x04 the
// close button, 0x08 the title. A change to one part can thus be repainted by clearing its layer
// alone.
void IUiCtlDlgPaint(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done) {
    FrameId id = hdr->frameId;
    uint32_t style = IUiCtlDlgStyle(hdr);
    uint32_t tint = IUiCtlDlgTint(hdr);
    const Rect2f& f = done.frame;
    // The border art reaches beyond the frame. A frame from (0, 0) to (200, 100) gives (-3, -5) to
    // (203, 112); with a title, the bar takes y 80 to 112 and the body -5 to 80.
    Rect2f r{f.x0 - 3, f.y0 - 5, f.x1 + 3, f.y1 + 12};
    if (!(style & UI_CTL_DLG_STYLE_TITLE)) {
        if (done.layers & 0x02) {
            uint32_t color = (style & UI_CTL_DLG_STYLE_TRANSLUCENT) ? 0x50FFFFFF : 0xFFFFFFFF;
            UiCtlContentAddBorder(id, r, DLG_ART_UNTITLED, {128, 128}, 7, 0, DLG_BORDER_LAYER,
                                  nullptr, color);
        }
    } else {
        Rect2f bar{r.x0, r.y1 - 32, r.x1, r.y1};
        Rect2f body{r.x0, r.y0, r.x1, r.y1 - 32};
        if (done.layers & 0x02)
            UiCtlContentAddBorder(id, bar, DLG_ART_TITLE_BAR, {128, 32}, 7, 0, DLG_BORDER_LAYER,
                                  nullptr);
        if ((done.layers & 0x01) && (tint >> 24))
            UiCtlContentAddColor(id, {body.x0 + 10, body.y0 + 14, body.x1 - 10, body.y1}, tint,
                                 0x3E0, 0);
        if (done.layers & 0x02)
            UiCtlContentAddBorder(id, body, IUiCtlDlgBodyArt(style, tint), {128, 128}, 7, 0,
                                  DLG_BORDER_LAYER, nullptr);
        if (done.layers & 0x08)
            IUiCtlDlgPaintTitle(id, style, f);
    }
    if ((style & UI_CTL_DLG_STYLE_CLOSE) && (done.layers & 0x04) && s_imgList) {
        Coord2f offset = IUiCtlDlgCloseOffset(style);
        float x1 = f.x1 + offset.x, y1 = f.y1 + offset.y;
        UiCtlContentAddImage(id, {x1 - 16, y1 - 16, x1, y1}, s_imgList, DLG_ART_CLOSE,
                             IUiCtlCloseImage(id), 2, nullptr);
    }
}

FrameInsets IUiCtlDlgInsets(uint32_t style) {
    FrameInsets insets{9, 10, 9, 3};
    if (!(style & UI_CTL_DLG_STYLE_NO_MARGIN)) {
        insets.left += 5;
        insets.bottom += 6;
        insets.right += 5;
        insets.top += 7;
    }
    // The title adds its 20 units to the top inset, margin included. The close button alone sets
    // the top outright, so there the margin style makes no difference to it.
    if (style & UI_CTL_DLG_STYLE_TITLE)
        insets.top += 20;
    else if (style & UI_CTL_DLG_STYLE_CLOSE)
        insets.top = 16; // the button's height less its offset of 2, plus 2
    return insets;
}

// Coordinates count from the bottom-left corner. The areas overlap, so the order decides: the
// sizing corner, then the close button, then the title strip. Outside them the result stays as the
// caller set it.
void IUiCtlDlgHitTest(uint32_t style, const FrameHitTestMsg& msg) {
    float x = msg.x, y = msg.y, w = msg.width, h = msg.height;
    uint32_t sizing = style & (UI_CTL_DLG_STYLE_SIZE_X | UI_CTL_DLG_STYLE_SIZE_Y);
    // The corner is 28 wide and 24 high: in a frame 300 wide, x from 272 up to 300 and y from 0 up
    // to 24.
    if (sizing && x >= w - 28 && x < w && y >= 0 && y < 24) {
        if (sizing == UI_CTL_DLG_STYLE_SIZE_X)
            *msg.result = FRAME_NC_RIGHT;
        else if (sizing == UI_CTL_DLG_STYLE_SIZE_Y)
            *msg.result = FRAME_NC_BOTTOM;
        else
            *msg.result = FRAME_NC_BOTTOM_RIGHT;
        return;
    }
    if (style & UI_CTL_DLG_STYLE_CLOSE) {
        Coord2f offset = IUiCtlDlgCloseOffset(style);
        float x1 = w + offset.x, y1 = h + offset.y;
        // Tested before the title because the button lies within the title strip; the other way
        // round, a click on it would count as the title.
        if (x >= x1 - 16 && x < x1 && y >= y1 - 16 && y < y1) {
            *msg.result = FRAME_NC_CLOSE;
            return;
        }
    }
    if ((style & UI_CTL_DLG_STYLE_TITLE) && x >= 0 && x < w && y >= h - 20 && y < h)
        *msg.result = FRAME_NC_TITLE;
}

} // namespace

// Escape is registered if both flags are nonzero and the player's preference doesn't forbid it.
// The flags may be masked style bits; any nonzero value counts as set.
void UiCtlDlgUpdateCloseHotkey(FrameId frameId, uint32_t closeFlag, uint32_t escapeFlag) {
    // Removed first, so that repeated updates keep one registration.
    FrameRemoveHotkey(frameId, KEY_ESCAPE, 0);
    if (closeFlag && escapeFlag && !PrefGetFlag(UI_CTL_DLG_PREF_NO_ESCAPE))
        FrameAddHotkey(frameId, KEY_ESCAPE, 0);
}

int UiCtlDlgFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = DlgMsgProc;
        break;
    case DLG_MSG_MSG_GET_SKIN:
        *static_cast<DlgMsgSkin*>(result) = {UiCtlBtnProc, UiCtlViewProc};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlDlgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    uint32_t style = IUiCtlDlgStyle(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_imgList, "!s_imgList");
        s_imgList = UiCtlImageListFromArt(0, 7, 18, {16, 16}, {64, 16}, DLG_ART_CLOSE, 3);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_imgList);
        s_imgList = nullptr;
        break;
    case FRAME_MSG_CREATE:
        UiCtlDlgUpdateCloseHotkey(id, style & UI_CTL_DLG_STYLE_CLOSE,
                                  !(style & UI_CTL_DLG_STYLE_NO_ESCAPE));
        FrameSubscribe(id, UI_MSG_PREF_FLAG);
        break;
    // The word holds a colour, not a pointer, so there is nothing to free.
    case FRAME_MSG_DESTROY:
        *hdr->param = nullptr;
        break;
    // Dialogs already open follow a change of the preference at once, through the same update as
    // on creation.
    case UI_MSG_PREF_FLAG:
        if (param && static_cast<const PrefMsg*>(param)->pref == UI_CTL_DLG_PREF_NO_ESCAPE)
            UiCtlDlgUpdateCloseHotkey(id, style & UI_CTL_DLG_STYLE_CLOSE,
                                      !(style & UI_CTL_DLG_STYLE_NO_ESCAPE));
        break;
    case FRAME_MSG_KEY_DOWN:
        if (static_cast<const FrameKeyMsg*>(param)->key == KEY_ESCAPE) {
            FrameClose(id);
            // Closing may have destroyed the frame, and the default handling must not run on it
            // then.
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    case FRAME_MSG_NONCLIENT_STATE:
        // `changed` has one bit for each non-client element. Dropping layer 0x04 alone redraws the
        // close button with its new image and leaves the rest.
        if (static_cast<const FrameNonClientStateMsg*>(param)->changed & (1u << FRAME_NC_CLOSE))
            FrameContentClearLayers(id, 0x04);
        break;
    case FRAME_MSG_NONCLIENT_MOVE_END:
    case FRAME_MSG_NONCLIENT_SIZE_END:
        if (!(style & UI_CTL_DLG_STYLE_NO_RECT_NOTIFY)) {
            FrameBroadcast(UI_MSG_DIALOG_RECT_CHANGED, &id, nullptr);
            // A listener to the broadcast may have destroyed the dialog.
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    case FRAME_MSG_PAINT_DONE:
        IUiCtlDlgPaint(hdr, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = IUiCtlDlgInsets(style);
        return 0;
    case FRAME_MSG_HIT_TEST:
        IUiCtlDlgHitTest(style, *static_cast<const FrameHitTestMsg*>(param));
        return 0;
    case UI_CTL_DLG_MSG_SET_COLOR: {
        uint32_t color = *static_cast<const uint32_t*>(param);
        // The tint affects both the colour layer and the choice of body art in the border layer,
        // so the whole content is cleared. Setting the same colour again repaints nothing.
        if (color != IUiCtlDlgTint(hdr)) {
            *hdr->param = reinterpret_cast<void*>(uintptr_t(color));
            FrameContentClear(id);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
