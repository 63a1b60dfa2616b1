/*
 * Runs a message box made of child frames: an optional icon, a scrolling text, one to three
 * buttons chosen by style bits, and an optional check box. Creation builds the children, and the
 * message that follows it lets a skin add classes to them. Measuring and resizing go through one
 * layout routine, so the size asked for and the final placement follow the same steps. A button or
 * link click is passed to the parent and then ends the box, unless its style keeps it open. The
 * stock icons come from one image list shared by the boxes, which has to be set before a box is
 * created for its icon to be filled from it.
 */
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"

#include <algorithm>

namespace {

// The shared icons (one reference of our own) until the event context closes.
HFrameImageList s_dlgMsgImageList = nullptr;

constexpr uint32_t DLG_MSG_BUTTON_STYLE = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE |
                                          CTL_BTN_STYLE_PUSHLIKE | 0x200000; // at least 4.5 heights wide
constexpr uint32_t DLG_MSG_MESSAGE_STYLE =
    CTL_VIEW_STYLE_SCROLL_ON_RIGHT | FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
constexpr float DLG_MSG_BUTTON_MIN_WIDTH = 120;
constexpr float DLG_MSG_ICON_SIZE = 56;
// The buttons from the right edge leftwards.
constexpr int32_t s_dlgMsgButtonOrder[] = {DLG_MSG_CHILD_BTN2, DLG_MSG_CHILD_BTN5, DLG_MSG_CHILD_BTN4,
                                           DLG_MSG_CHILD_BTN6};

// Clearing the pointer matters as much as closing the handle: box creation tests it, and
// DlgMsgSetImageList would otherwise close the same reference again.
void IDlgMsgOnEventClose(const EventInfo*, const void*) {
    if (s_dlgMsgImageList) {
        HandleClose(s_dlgMsgImageList);
        s_dlgMsgImageList = nullptr;
    }
}

void IDlgMsgButton(FrameId id, int32_t code, uint32_t style) {
    FrameCreate(id, DLG_MSG_BUTTON_STYLE | style, code, CtlBtnProc, nullptr, nullptr);
}

// Style bits are tested in a fixed order, so the accept and dismiss pair wins over the two
// choices. With both choices and dismiss set, three buttons appear: BTN6 as default, BTN4 plain
// and BTN2 as cancel.
void IDlgMsgCreate(const FrameMsgHdr* hdr, const void* param) {
    FrameId id = hdr->frameId;
    uint32_t style = hdr->style;
    bool icon = style & DLG_MSG_STYLE_ICON_MASK;
    if (icon)
        FrameCreate(id, 0, DLG_MSG_CHILD_ICON, CtlImgProc, nullptr, nullptr);
    CtlViewFrameCreate page{0, CtlTextMlProc, nullptr};
    FrameCreate(id, DLG_MSG_MESSAGE_STYLE, DLG_MSG_CHILD_MESSAGE, CtlViewProc, &page, nullptr);
    if ((style & DLG_MSG_STYLE_BTN_ACCEPT) && (style & DLG_MSG_STYLE_BTN_DISMISS)) {
        IDlgMsgButton(id, DLG_MSG_CHILD_BTN5, CTL_BTN_STYLE_DEFAULT);
        IDlgMsgButton(id, DLG_MSG_CHILD_BTN2, CTL_BTN_STYLE_CANCEL);
    } else if ((style & DLG_MSG_STYLE_BTN_CHOICE1) && (style & DLG_MSG_STYLE_BTN_CHOICE2)) {
        IDlgMsgButton(id, DLG_MSG_CHILD_BTN6, CTL_BTN_STYLE_DEFAULT);
        if (style & DLG_MSG_STYLE_BTN_DISMISS) {
            IDlgMsgButton(id, DLG_MSG_CHILD_BTN4, 0);
            IDlgMsgButton(id, DLG_MSG_CHILD_BTN2, CTL_BTN_STYLE_CANCEL);
        } else {
            // Without a dismiss button the second choice takes the cancel role, so the box still
            // has a button for it.
            IDlgMsgButton(id, DLG_MSG_CHILD_BTN4, CTL_BTN_STYLE_CANCEL);
        }
    } else {
        // A lone button is both default and cancel. This branch also takes styles with no button
        // bit or just one choice bit, which give BTN2, so a box is not left without a button.
        IDlgMsgButton(id, (style & DLG_MSG_STYLE_BTN_ACCEPT) ? DLG_MSG_CHILD_BTN5 : DLG_MSG_CHILD_BTN2,
                      CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_CANCEL);
    }
    if (style & DLG_MSG_STYLE_BTN_CHECK)
        FrameCreate(id, CTL_BTN_STYLE_CHECK | FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE,
                    DLG_MSG_CHILD_CHECK, CtlBtnProc, nullptr, nullptr);
    // The box may be gone after its children were created; nothing below may look up a child of it
    // then.
    if (!FrameIsValid(id))
        return;
    // The parameter points to a pointer to the record, and the record begins with the message
    // text. A null at any of these steps leaves the message unset.
    auto record = param ? *static_cast<const void* const*>(param) : nullptr;
    if (CodedString text = record ? *static_cast<const CodedString*>(record) : nullptr)
        CtlTextMlSetCodedText(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE), text);
    FrameId iconId = icon ? FrameGetChild(id, DLG_MSG_CHILD_ICON) : 0;
    // Without an image list the icon child stays empty here, but the layout still reserves its
    // column because it looks only for the child.
    if (s_dlgMsgImageList && iconId) {
        // Bit 0x20000 is tested first, so a style with both bits takes image 2; 0x80000 alone
        // takes image 0, and neither takes image 1.
        uint32_t index = (style & 0x20000) ? 2 : (style & 0x80000) ? 0 : 1;
        CtlImgSetRecord image{};
        image.material = FrameImageListGetImage(s_dlgMsgImageList, index, &image.texExtent, &image.texOrigin);
        image.imageSize = FrameImageListGetImageDims(s_dlgMsgImageList);
        FrameSendMessage(iconId, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
        // The material reference from the lookup is held only for the message, so it is given back
        // once the message was sent.
        HandleCloseIfValid(image.material);
    }
}

// Asks the box itself for its skin by message, so that a class added to it can answer. DlgMsgProc
// leaves the result untouched, and the two null procedures then mean that no class is added.
void IDlgMsgSkin(FrameId id) {
    DlgMsgSkin skin{nullptr, nullptr};
    FrameSendMessage(id, DLG_MSG_MSG_GET_SKIN, nullptr, &skin);
    if (!FrameIsValid(id))
        return;
    if (skin.buttonProc) {
        // Relies on the button codes lying between BTN2 and BTN6. Codes without a child are
        // skipped, and a child with a code in this range gets the button class.
        for (int32_t code = DLG_MSG_CHILD_BTN2; code <= DLG_MSG_CHILD_BTN6; ++code) {
            if (FrameId child = FrameGetChild(id, code))
                FrameAddClass(child, skin.buttonProc, 0u);
        }
    }
    if (skin.messageProc) {
        if (FrameId child = FrameGetChild(id, DLG_MSG_CHILD_MESSAGE))
            FrameAddClass(child, skin.messageProc, 0u);
    }
}

// Translates a child's notification into one of the box's own. Links and buttons leave the switch
// and reach the closing step at the end; other cases return early. The style comes in as a copy,
// so it can still be read after the parent has destroyed the box.
void IDlgMsgNotify(FrameId id, uint32_t style, const FrameNotifyMsg& note) {
    uint32_t notifyId = 0;
    const void* data = nullptr;
    switch (note.childCode) {
    case DLG_MSG_CHILD_MESSAGE:
        if (note.notifyId != CTL_TEXTML_NOTIFY_ANCHOR_CLICKED)
            return;
        notifyId = DLG_MSG_NOTIFY_LINK;
        data = note.data;
        break;
    case DLG_MSG_CHILD_CHECK:
        if (note.notifyId == CTL_BTN_NOTIFY_CHECKED || note.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
            // The state travels in the pointer value itself, 1 or 0, and must not be dereferenced
            // by the parent.
            uintptr_t checked = note.notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0;
            FrameNotifyParent(id, DLG_MSG_NOTIFY_CHECK, reinterpret_cast<const void*>(checked), nullptr);
        }
        return; // the box stays
    case DLG_MSG_CHILD_BTN2:
    case DLG_MSG_CHILD_BTN4:
    case DLG_MSG_CHILD_BTN5:
    case DLG_MSG_CHILD_BTN6:
        if (note.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        notifyId = note.childCode == DLG_MSG_CHILD_BTN2   ? DLG_MSG_NOTIFY_BTN2
                   : note.childCode == DLG_MSG_CHILD_BTN4 ? DLG_MSG_NOTIFY_BTN4
                   : note.childCode == DLG_MSG_CHILD_BTN5 ? DLG_MSG_NOTIFY_BTN5
                                                          : DLG_MSG_NOTIFY_BTN6;
        break;
    default:
        return;
    }
    FrameNotifyParent(id, notifyId, data, nullptr);
    // The parent may have destroyed the box already.
    if (FrameIsValid(id) && !FrameIsDestroying(id) && !(style & DLG_MSG_STYLE_KEEP_OPEN))
        FrameDestroy(id);
}

// Places (or with `sizes` only measures) the children in the box's rectangle; the
// measured rows go to `sizes`: {width, height} of the buttons row, the check row, the
// message column with its margins and the icon column.
struct DlgMsgRows {
    Coord2f buttons{0, 0};
    Coord2f check{0, 0};
    // The width already includes the icon column and the right margin, so the caller must not add
    // the icon again.
    Coord2f message{0, 0};
    Coord2f icon{0, 0};
};

// Hands out the rectangle `f` piece by piece, so the order of the steps is the layout: buttons,
// icon, check box, then the message in what remains. The rows are added to, so they must come in
// zeroed.
void IDlgMsgArrange(FrameId id, Coord2f size, bool place, DlgMsgRows* rows) {
    // Both calls leave the child's size in `params`, which the sums below read.
    auto put = [&](FrameId child, uint32_t flags, Rect2f* f, FrameMarginsParams* params) {
        if (place)
            FrameMarginsPlace(child, flags, f, params);
        else
            FramePlaceInMargins(child, flags, f, params, 0);
    };
    Rect2f f{0, 0, size.x, size.y};
    float tallest = 0;
    for (int32_t code : s_dlgMsgButtonOrder) {
        FrameId button = FrameGetChild(id, code);
        if (!button)
            continue;
        FrameMarginsParams params{FRAME_MARGINS_WIDTH_MAX, DLG_MSG_BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        // Each button consumes its width from the right edge, so the next one lands to its left
        // and missing buttons leave no gap.
        put(button, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_X, &f, &params);
        tallest = std::max(tallest, params.height);
        rows->buttons.x += params.width;
    }
    rows->buttons.y = tallest;
    // The buttons used up width in `f`, so it starts afresh and loses only the height of the
    // tallest button.
    f = {0, 0, size.x, size.y};
    FrameMarginsShrink(tallest, FRAME_MARGINS_BOTTOM, &f);
    FrameId icon = FrameGetChild(id, DLG_MSG_CHILD_ICON);
    if (icon) {
        FrameMarginsParams params{FRAME_MARGINS_WIDTH_FIXED | FRAME_MARGINS_HEIGHT_FIXED, DLG_MSG_ICON_SIZE,
                                  DLG_MSG_ICON_SIZE, 0, 0, 0, 0};
        put(icon, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_X, &f, &params);
        FrameMarginsShrink(10, FRAME_MARGINS_LEFT, &f);
        // The column is 56 for the icon plus the gap of 10 just taken, 66 in all.
        rows->icon = {DLG_MSG_ICON_SIZE + 10, DLG_MSG_ICON_SIZE};
    }
    if (FrameId check = FrameGetChild(id, DLG_MSG_CHILD_CHECK)) {
        FrameMarginsShrink(10, FRAME_MARGINS_BOTTOM, &f);
        FrameMarginsParams params{};
        put(check, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_Y, &f, &params);
        FrameMarginsShrink(16, FRAME_MARGINS_BOTTOM, &f);
        // The row counts its margins: 10 below and 16 above, so a check box 20 high takes 46.
        // Without one, a plain margin of 14 stands in for the row.
        rows->check = {params.width, 10 + params.height + 16};
    } else {
        FrameMarginsShrink(14, FRAME_MARGINS_BOTTOM, &f);
        rows->check = {0, 14};
    }
    // Taken after the icon was placed, so it lowers only the message; the 10 comes back in the
    // message height below.
    FrameMarginsShrink(10, FRAME_MARGINS_TOP, &f);
    float side = 0;
    if (icon) {
        FrameMarginsShrink(20, FRAME_MARGINS_RIGHT, &f);
        side = 20;
    }
    if (FrameId message = FrameGetChild(id, DLG_MSG_CHILD_MESSAGE)) {
        FrameMarginsParams params{};
        put(message, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_Y, &f, &params);
        // With an icon, a text 250 wide asks for 250 + 20 + 66 = 336; without one it asks for just
        // 250.
        rows->message = {params.width + side + rows->icon.x, params.height + 10};
    }
}

void IDlgMsgSetLabel(FrameId id, int32_t code, CodedString text) {
    if (FrameId child = FrameGetChild(id, code))
        CtlBtnSetCodedText(child, text);
}

} // namespace

// Cases that return 0 are answered here in full; those that break also go on to FrameDefProc.
// Steps that can end the box check the id first, so the default procedure is not run on a frame
// that is gone.
int DlgMsgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = CtlDefDlgProc;
        *query->style |= FRAME_STYLE_POPUP | FRAME_STYLE_MODAL;
        break;
    }
    case FRAME_MSG_CREATE:
        IDlgMsgCreate(hdr, param);
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_CREATED:
        IDlgMsgSkin(id);
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_NOTIFY:
        IDlgMsgNotify(id, hdr->style, *static_cast<const FrameNotifyMsg*>(param));
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_RESIZED: {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        DlgMsgRows rows;
        IDlgMsgArrange(id, {msg->clientWidth, msg->clientHeight}, true, &rows);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        // The width offered to the children, not the final one: 360, or 560 for a wide box, plus
        // 40 with an icon.
        float width = ((hdr->style & DLG_MSG_STYLE_WIDE) ? 560.0f : 360.0f) +
                      ((hdr->style & DLG_MSG_STYLE_ICON_MASK) ? 40.0f : 0.0f);
        DlgMsgRows rows;
        IDlgMsgArrange(id, {width, msg->availHeight}, false, &rows);
        // Rows stack while icon and message stand side by side, so only the taller of those two
        // counts. With buttons 30 high, no check box and a message row of 110 beside a 56 icon,
        // the height is 14 + 30 + 110 = 154. The result is at least 330 by 130.
        Coord2f desired{std::max({rows.message.x, rows.check.x, rows.buttons.x}),
                        rows.check.y + rows.buttons.y + std::max(rows.message.y, rows.icon.y)};
        *msg->desired = {std::max(desired.x, 330.0f), std::max(desired.y, 130.0f)};
        return 0;
    }
    case DLG_MSG_MSG_GET_SKIN:
        return 0; // answered by a skin above
    case DLG_MSG_MSG_GET_CHECK:
        ASSERT_MSG(result, "isChecked");
        // Only a box created with this style has the check child that the next line reads.
        ASSERT_MSG(FrameTestStyles(id, DLG_MSG_STYLE_BTN_CHECK), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
        *static_cast<uintptr_t*>(result) = CtlGetMsg73(FrameGetChild(id, DLG_MSG_CHILD_CHECK));
        return 0;
    case DLG_MSG_MSG_SET_TEXT:
        CtlTextMlSetCodedText(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE), static_cast<CodedString>(param));
        FrameInvalidateSize(id);
        return 0;
    case DLG_MSG_MSG_SET_CHECK:
        ASSERT_MSG(FrameTestStyles(id, DLG_MSG_STYLE_BTN_CHECK), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
        // The parameter is the new state itself, not a pointer to it, as in the check
        // notification.
        CtlSetMsg72(FrameGetChild(id, DLG_MSG_CHILD_CHECK), reinterpret_cast<uintptr_t>(param));
        return 0;
    case DLG_MSG_MSG_SET_BTN2_TEXT:
    case DLG_MSG_MSG_SET_CHECK_TEXT:
    case DLG_MSG_MSG_SET_BTN4_TEXT:
    case DLG_MSG_MSG_SET_BTN5_TEXT:
    case DLG_MSG_MSG_SET_BTN6_TEXT: {
        int32_t code = hdr->msgId == DLG_MSG_MSG_SET_BTN2_TEXT    ? DLG_MSG_CHILD_BTN2
                       : hdr->msgId == DLG_MSG_MSG_SET_CHECK_TEXT ? DLG_MSG_CHILD_CHECK
                       : hdr->msgId == DLG_MSG_MSG_SET_BTN4_TEXT  ? DLG_MSG_CHILD_BTN4
                       : hdr->msgId == DLG_MSG_MSG_SET_BTN5_TEXT  ? DLG_MSG_CHILD_BTN5
                                                                  : DLG_MSG_CHILD_BTN6;
        IDlgMsgSetLabel(id, code, static_cast<CodedString>(param));
        // Setting the label may have ended the box. A new label can change the button's width, so
        // the box is measured again.
        if (FrameIsValid(id))
            FrameInvalidateSize(id);
        return 0;
    }
    case DLG_MSG_MSG_SET_ICON:
        if (FrameId icon = FrameGetChild(id, DLG_MSG_CHILD_ICON))
            FrameSendMessage(icon, CTL_IMG_MSG_SET_IMAGE, param, nullptr);
        if (FrameIsValid(id))
            FrameInvalidateSize(id);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void DlgMsgSetImageList(HandleRec* imageList) {
    ASSERT_MSG(imageList, "imageList");
    // The new reference is taken before the old one is closed, so passing the list already in use
    // cannot drop its last reference in between.
    HFrameImageList kept = HandleDuplicate(imageList);
    if (s_dlgMsgImageList)
        HandleClose(s_dlgMsgImageList);
    s_dlgMsgImageList = kept;
    // Removing first keeps one registration of the handler, however often the list is changed.
    EventHandlerRemove(EVENT_CLOSE, IDlgMsgOnEventClose);
    EventHandlerAdd(EVENT_CLOSE, IDlgMsgOnEventClose, 0);
}
