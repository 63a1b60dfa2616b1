/*
 * Shows the outcome of a purchase as an order line, a totals block and two buttons. A record that
 * arrives with FRAME_MSG_EX is split into an encoded text for the order line and a totals message
 * for the block, and the layout is then invalidated. Measuring and placing share one helper, so
 * the size the panel asks for and the rectangles it sets come from the same numbers. Button clicks
 * are passed to the parent as notifications, and the panel itself keeps no state between messages.
 */
#include "Kv/Ui/Store/StoreConfirm.h"

#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Net/Cli/KcApiStore.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Store/StoreCtl.h"

#include <algorithm>

namespace {

void IStoreConfirmCreate(FrameId id) {
    FrameCreate(id, STORE_CONFIRM_TEXT_STYLE, STORE_CONFIRM_CHILD_ORDER, CtlTextProc, nullptr, nullptr);
    FrameCreate(id, STORE_CONFIRM_TEXT_STYLE, STORE_CONFIRM_CHILD_TOTALS, StoreTotalsProc, nullptr, nullptr);
    CodedString shopOn = TextEncodeId(STORE_CONFIRM_TEXT_SHOP_ON);
    FrameCreate(id, STORE_CONFIRM_BTN_STYLE, STORE_CONFIRM_CHILD_SHOP_ON, UiCtlBtnProc, &shopOn, nullptr);
    CodedString leave = TextEncodeId(STORE_CONFIRM_TEXT_LEAVE);
    FrameCreate(id, STORE_CONFIRM_BTN_STYLE, STORE_CONFIRM_CHILD_LEAVE, UiCtlBtnProc, &leave, nullptr);
}

void IStoreConfirmShow(FrameId id, const KcStorePurchaseRecord& record) {
    char16_t number[16];
    // The longest result, "-2147483648", takes 11 characters and a terminator, so 16 are enough.
    StrPrintf(number, 16, u"%d", int32_t(record.w2));
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, number), TEXT_PARAM_END};
    CtlTextSetCodedText(FrameGetChild(id, STORE_CONFIRM_CHILD_ORDER),
                        TextEncodeIdParams(STORE_CONFIRM_TEXT_ORDER, params));
    // The initializers go by member position: w3 comes before w2 here, and w2 is the same number
    // the order line shows.
    StoreTotalsRecord totals = {record.error, record.w1, record.w3, record.w2, {}};
    std::copy(record.f, record.f + STORE_TOTALS_AMOUNTS, totals.amounts);
    FrameSendMessage(FrameGetChild(id, STORE_CONFIRM_CHILD_TOTALS), STORE_TOTALS_MSG_SET, &totals, nullptr);
    // The new text and amounts can change both children's sizes, so the old rectangles no longer
    // hold.
    FrameInvalidateLayout(id, 1);
}

// Spacing is counted in half, which is half a line height, so gaps follow the font.
struct StoreConfirmSizes {
    float half;
    Coord2f order, totals, button[2];
};

StoreConfirmSizes IStoreConfirmMeasure(FrameId id, float width) {
    StoreConfirmSizes sizes = {};
    sizes.half = FrameGetFontHeight(id) * 0.5f;
    sizes.order = FrameMeasure(FrameGetChild(id, STORE_CONFIRM_CHILD_ORDER), {width, 0});
    sizes.totals = FrameMeasure(FrameGetChild(id, STORE_CONFIRM_CHILD_TOTALS), {width, 0});
    sizes.button[0] = FrameMeasure(FrameGetChild(id, STORE_CONFIRM_CHILD_SHOP_ON), {0, 0});
    sizes.button[1] = FrameMeasure(FrameGetChild(id, STORE_CONFIRM_CHILD_LEAVE), {0, 0});
    return sizes;
}

// The order line at the top below a margin, the totals under it, the buttons at the
// bottom on either side of the middle with a gap of a line height between them.
void IStoreConfirmLayout(FrameId id, float width, float height) {
    // Coordinates grow upward from the bottom edge: the text is stacked down from height, and the
    // buttons sit at 0.
    const StoreConfirmSizes s = IStoreConfirmMeasure(id, width);
    float top = height - s.half;
    FrameSetRect(FrameGetChild(id, STORE_CONFIRM_CHILD_ORDER), {0, top - s.order.y}, {width, s.order.y});
    top -= s.order.y + 4.0f * s.half;
    const float totalsWidth = std::min(s.totals.x, width);
    FrameSetRect(FrameGetChild(id, STORE_CONFIRM_CHILD_TOTALS), {(width - totalsWidth) * 0.5f, top - s.totals.y},
                 {totalsWidth, s.totals.y});
    const float middle = width * 0.5f;
    // With width 400, half 8 and buttons 100 wide, this one starts at 92 and the other at 208, 16
    // apart.
    FrameSetRect(FrameGetChild(id, STORE_CONFIRM_CHILD_SHOP_ON), {middle - s.half - s.button[0].x, 0},
                 s.button[0]);
    FrameSetRect(FrameGetChild(id, STORE_CONFIRM_CHILD_LEAVE), {middle + s.half, 0}, s.button[1]);
}

} // namespace

int StoreConfirmProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IStoreConfirmCreate(id);
        break;
    case FRAME_MSG_EX:
        // Without a record nothing changes, but the message still counts as handled and does not
        // reach FrameDefProc.
        if (param)
            IStoreConfirmShow(id, *static_cast<const KcStorePurchaseRecord*>(param));
        return 0;
    case FRAME_MSG_NOTIFY: {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId != CTL_BTN_NOTIFY_CLICKED)
            break;
        if (notify->childCode == STORE_CONFIRM_CHILD_SHOP_ON) {
            FrameNotifyParent(id, STORE_CONFIRM_NOTIFY_SHOP_ON, nullptr, nullptr);
            StoreSoundClick();
        } else if (notify->childCode == STORE_CONFIRM_CHILD_LEAVE) {
            FrameNotifyParent(id, STORE_CONFIRM_NOTIFY_LEAVE, nullptr, nullptr);
            StoreSoundClick();
        }
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        IStoreConfirmLayout(id, resized->clientWidth, resized->clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const StoreConfirmSizes s = IStoreConfirmMeasure(id, measure->availWidth);
        const float buttons = s.button[0].x + s.button[1].x + 2.0f * s.half;
        *measure->desired = {std::max({s.order.x, s.totals.x, buttons}),
                             s.half + s.order.y + 4.0f * s.half + s.totals.y +
                                 std::max(s.button[0].y, s.button[1].y)};
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
