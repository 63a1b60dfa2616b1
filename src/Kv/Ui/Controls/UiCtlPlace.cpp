/*
 * Keeps a handle frame and its sibling target frame in step, in both directions. PlaceOverTarget
 * lays the handle over the target, while OnMoved and OnKey carry the user's movement to the
 * target. All of them go through Anchor, which raises m_placing so that moves made by this code
 * are not taken for the user's. While the target is missing or has no size the handle waits: it
 * retries on updates and ignores moves until a placement succeeds. SaveWindowPref stores the
 * target's position, not the handle's, so the target must be placed first.
 */
#include "Kv/Ui/Controls/UiCtlPlace.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Options/DlgOptions.h"
#include "Kv/Ui/UiApi.h"

namespace {

constexpr uint32_t UI_CTL_PLACE_CLASS_STYLE = 0x20;
constexpr uint32_t UI_CTL_PLACE_NO_CENTRE_STYLE = 0x800;
constexpr float UI_CTL_PLACE_DASH_LIMIT = 64.0f; // squared: more than 8 pixels apart
constexpr uint32_t UI_CTL_PLACE_LAYER_OUTLINE = 0x01;
// Bit 3, the mask of UI_CTL_PLACE_TITLE_LAYER; the two must change together.
constexpr uint32_t UI_CTL_PLACE_LAYER_TITLE = 0x08;
constexpr uint32_t UI_CTL_PLACE_TITLE_LAYER = 3;

// Elements on the left side: dragging one moves x0, so x1 has to stay put.
bool IUiCtlPlaceKeepsX1(uint32_t element) {
    return element == FRAME_NC_TOP_LEFT || element == FRAME_NC_BOTTOM_LEFT || element == FRAME_NC_LEFT;
}

// Elements on the top side. y grows upwards, so dragging one leaves y, the bottom edge, where it
// is.
bool IUiCtlPlaceTakesY(uint32_t element) {
    return element == FRAME_NC_TOP_LEFT || element == FRAME_NC_TOP_RIGHT || element == FRAME_NC_TOP;
}

struct UiCtlPlace final : CtlInstance<UiCtlPlace> {
    bool m_waitingForClientPosition = false;
    bool m_placing = false; // the handle is being placed by this code, not by the user
    int32_t m_targetCode = 0;
    // The element last reported as pressed; OnMoved reads it to decide which edges stay fixed.
    uint32_t m_element = 0;
    uint32_t m_windowPref = 0;
    PrefWindow m_window = {};

    static void OnClassQuery(const FrameClassQuery* query) { *query->style |= UI_CTL_PLACE_CLASS_STYLE; }

    // Looked up on each call, so a target that appears or goes later is noticed. Callers must cope
    // with there being none.
    FrameId Target() const { return FrameGetChild(FrameGetParent(m_frameId), m_targetCode); }

    void OnCreate(const void* createParam);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
    void OnMeasure(const FrameMeasureMsg&) {}
    void PlaceOverTarget();
    void Wait();
    void Anchor(FrameId frame, Coord2f position, Coord2f size);
    void SaveWindowPref();
    void OnNonClientState(const FrameNonClientStateMsg& msg);
    void OnMoved(const FrameMovedMsg& msg);
    bool OnKey(uint32_t key);
    bool OnHitTest(const FrameHitTestMsg& msg) const;
    void Paint(const FramePaintDoneMsg& done);
};

void UiCtlPlace::OnCreate(const void* createParam) {
    ASSERT_MSG(createParam, "createParam");
    if (!createParam)
        return;
    const auto* create = static_cast<const UiCtlPlaceCreate*>(createParam);
    m_targetCode = create->targetCode;
    m_windowPref = create->windowPref;
    PrefGetWindow(m_windowPref, &m_window);
    PlaceOverTarget();
    // A target not laid out yet: the handle snaps onto it once it is.
    if (!m_waitingForClientPosition && FrameIsValid(m_frameId)) {
        Coord2f size = {};
        // PlaceOverTarget returns nothing, so its conditions are tested again here to learn
        // whether it could place the handle.
        const FrameId target = Target();
        if (target)
            FrameGetClientGeometry(target, nullptr, &size, nullptr, nullptr);
        if (!target || size.x == 0 || size.y == 0)
            Wait();
    }
    FrameSubscribe(m_frameId, UI_MSG_CUSTOMIZE_END);
    FrameSubscribe(m_frameId, UI_MSG_OPTIONS_CUSTOMIZE);
    FrameSubscribe(m_frameId, UI_MSG_PREF_WINDOW);
}

// Callers check m_waitingForClientPosition first, so the update subscription is taken once and
// PlaceOverTarget drops it once.
void UiCtlPlace::Wait() {
    m_waitingForClientPosition = true;
    FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
}

// Serves both the handle and the target. The no-centre style is read from the target in either
// case, so the two are anchored by the same rule; the target must exist.
void UiCtlPlace::Anchor(FrameId frame, Coord2f position, Coord2f size) {
    Coord2f parentSize = {};
    FrameGetClientGeometry(frame, nullptr, nullptr, &parentSize, nullptr);
    const float at[2] = {position.x, position.y};
    const float extent[2] = {size.x, size.y};
    const float parent[2] = {parentSize.x, parentSize.y};
    const bool noCentre = FrameGetStyle(Target()) & UI_CTL_PLACE_NO_CENTRE_STYLE;
    // The old value is restored, not false, so that a nested call cannot end the outer call's
    // guard early.
    const bool placing = m_placing;
    m_placing = true;
    FrameSetAnchoredRect(frame, position, size, UiCalcAnchorFlags(at, extent, parent, noCentre));
    m_placing = placing;
}

void UiCtlPlace::PlaceOverTarget() {
    const FrameId target = Target();
    if (!target)
        return;
    Coord2f position = {}, size = {};
    FrameGetClientGeometry(target, &position, &size, nullptr, nullptr);
    // No size means no layout yet; leaving here keeps a running wait alive for the next update.
    if (size.x == 0 || size.y == 0)
        return;
    Anchor(m_frameId, position, size);
    if (m_waitingForClientPosition) {
        m_waitingForClientPosition = false;
        FrameUnsubscribe(m_frameId, FRAME_MSG_UPDATE);
    }
}

void UiCtlPlace::SaveWindowPref() {
    const FrameId target = Target();
    if (!target)
        return;
    FramePosition position;
    FrameGetPosition(target, &position);
    PrefWindow window;
    PrefWindowFromPosition(m_windowPref, &position, &window);
    PrefSetWindow(m_windowPref, &window);
}

void UiCtlPlace::OnNonClientState(const FrameNonClientStateMsg& msg) {
    if (!Target())
        return;
    if (msg.click)
        FrameSetKeyFocus(m_frameId);
    if ((msg.flags & 0x01) && msg.click == FRAME_NC_TITLE)
        SaveWindowPref();
    m_element = msg.click;
    FrameContentClearLayers(m_frameId, UI_CTL_PLACE_LAYER_OUTLINE);
}

void UiCtlPlace::OnMoved(const FrameMovedMsg& msg) {
    const FrameId target = Target();
    if (m_placing || m_waitingForClientPosition || !target)
        return;
    // The target decides its own size. A dimension it measures as zero takes the handle's instead.
    Coord2f measured = FrameMeasure(target, {0, 0});
    if (measured.x == 0)
        measured.x = msg.width;
    if (measured.y == 0)
        measured.y = msg.height;
    // When the measured size differs from the handle's, the edge opposite the dragged one stays
    // fixed. With handle x 100, handle width 60 and target width 40, a left element gives x = 100
    // + 60 - 40 = 120, which keeps the right edge at 160; other elements keep x at 100. For y the
    // top edge stays fixed unless a top element is dragged.
    const float x = IUiCtlPlaceKeepsX1(m_element) ? msg.x + msg.width - measured.x : msg.x;
    const float y = IUiCtlPlaceTakesY(m_element) ? msg.y : msg.y + msg.height - measured.y;
    Anchor(target, {x, y}, measured);
    FrameContentClearLayers(m_frameId, UI_CTL_PLACE_LAYER_OUTLINE);
}

bool UiCtlPlace::OnKey(uint32_t key) {
    const float pixel = FrameGetPixelSize();
    Coord2f delta = {};
    switch (key) {
    case KEY_UP:
        delta.y = pixel;
        break;
    case KEY_DOWN:
        delta.y = -pixel;
        break;
    case KEY_LEFT:
        delta.x = -pixel;
        break;
    case KEY_RIGHT:
        delta.x = pixel;
        break;
    default:
        return false;
    }
    const FrameId target = Target();
    // An arrow key counts as handled even without a target, so it does not go on to the base
    // procedure.
    if (!target)
        return true;
    Coord2f position = {}, size = {};
    FrameGetClientGeometry(target, &position, &size, nullptr, nullptr);
    position = {position.x + delta.x, position.y + delta.y};
    Anchor(target, position, size);
    // The handle takes the new position but keeps its own size. Both moves go through Anchor, so
    // OnMoved does not answer them with another placement.
    Coord2f ownSize = {};
    FrameGetClientGeometry(m_frameId, nullptr, &ownSize, nullptr, nullptr);
    Anchor(m_frameId, position, ownSize);
    SaveWindowPref();
    return true;
}

bool UiCtlPlace::OnHitTest(const FrameHitTestMsg& msg) const {
    const Rect2f rect = {0, 0, msg.width, msg.height};
    auto inside = [&msg](const Rect2f& r) {
        return msg.x >= r.x0 && msg.x < r.x1 && msg.y >= r.y0 && msg.y < r.y1;
    };
    // The sizing squares come before the body because part of each lies inside the rectangle. On a
    // rectangle 100 wide the right-hand squares cover x 96 to 104, so points up to 4 outside it
    // still hit. Where squares overlap on a small rectangle, the lowest element number wins.
    for (uint32_t element = FRAME_NC_TOP_LEFT; element <= FRAME_NC_LEFT; ++element) {
        if (inside(UiCtlPlaceGetHandleRect(rect, element))) {
            *msg.result = element;
            return true;
        }
    }
    if (!inside(rect))
        return false;
    *msg.result = FRAME_NC_TITLE;
    return true;
}

void UiCtlPlace::Paint(const FramePaintDoneMsg& done) {
    const FrameId target = Target();
    if (!target)
        return;
    const FrameId id = m_frameId;
    const bool focus = FrameHasKeyFocus(id);
    if (done.layers & UI_CTL_PLACE_LAYER_OUTLINE) {
        uint32_t click = 0, track = 0;
        FrameNonClientGetElements(id, &click, &track);
        const uint32_t color = focus ? UI_CTL_PLACE_COLOR_FOCUS
                               : track ? UI_CTL_PLACE_COLOR_HOVER
                                       : UI_CTL_PLACE_COLOR_IDLE;
        Coord2f position = {}, size = {};
        FrameGetClientGeometry(target, &position, &size, nullptr, nullptr);
        // The target's position is relative to the parent it shares with the handle, so it is
        // mapped into the handle's coordinates before drawing.
        const Coord2f at = FrameMapPoint(FrameGetParent(id), position, id);
        UiCtlContentAddOutline(id, {at.x, at.y, at.x + size.x, at.y + size.y}, color,
                               UI_CTL_PLACE_SOLID, 0);
        const Rect2f& client = done.client;
        const float dx = size.x - (client.x1 - client.x0);
        const float dy = size.y - (client.y1 - client.y0);
        // The dashed outline shows a handle whose size the target did not take. Differences of 6
        // and 6 give 72 and draw it; 8 and 0 give exactly 64 and do not.
        if (dx * dx + dy * dy > UI_CTL_PLACE_DASH_LIMIT)
            UiCtlContentAddOutline(id, client, color, UI_CTL_PLACE_DASHED, 0);
        if (focus) {
            for (uint32_t element = FRAME_NC_TOP_LEFT; element <= FRAME_NC_LEFT; ++element)
                UiCtlContentAddOutline(id, UiCtlPlaceGetHandleRect(client, element), color,
                                       UI_CTL_PLACE_SOLID, 0);
        }
    }
    if (done.layers & UI_CTL_PLACE_LAYER_TITLE) {
        const char16_t* title = FrameGetTitle(target);
        const float pixel = FrameGetPixelSize();
        // All four edges move by one pixel, so the title box shifts up and right without
        // shrinking.
        const Rect2f& c = done.client;
        if (title && *title)
            UiCtlContentAddText(id, title, FRAME_TEXT_ALL,
                                {c.x0 + pixel, c.y0 + pixel, c.x1 + pixel, c.y1 + pixel}, 0,
                                FRAME_TEXT_STYLE_DEFAULT, 64, UI_CTL_PLACE_TITLE_COLOR, nullptr,
                                nullptr, UI_CTL_PLACE_TITLE_LAYER);
    }
}

void UiCtlPlace::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case UI_MSG_OPTIONS_CUSTOMIZE:
        FrameShow(m_frameId, uint32_t(reinterpret_cast<uintptr_t>(param) != 0));
        break;
    case UI_MSG_PREF_WINDOW: {
        auto msg = static_cast<const PrefMsg*>(param);
        // The new rectangle is not read at once: the handle waits for an update and then lays
        // itself over the target again. A wait already running is left alone.
        if (msg && msg->pref == m_windowPref && !m_waitingForClientPosition)
            Wait();
        break;
    }
    case FRAME_MSG_UPDATE:
        ASSERT_MSG(m_waitingForClientPosition, "m_waitingForClientPosition");
        PlaceOverTarget();
        break;
    case FRAME_MSG_NONCLIENT_STATE:
        OnNonClientState(*static_cast<const FrameNonClientStateMsg*>(param));
        break;
    case FRAME_MSG_MOVED:
        OnMoved(*static_cast<const FrameMovedMsg*>(param));
        break;
    case FRAME_MSG_KEY_FOCUS:
        // Outline colour and sizing squares depend on the focus, so the whole content is redrawn.
        FrameContentClear(m_frameId);
        break;
    case FRAME_MSG_NONCLIENT_MOVE_END:
    case FRAME_MSG_NONCLIENT_SIZE_END:
        // The target may have kept a size other than the one dragged, so the handle first snaps
        // back onto it.
        PlaceOverTarget();
        SaveWindowPref();
        break;
    case FRAME_MSG_PAINT_DONE:
        Paint(*static_cast<const FramePaintDoneMsg*>(param));
        break;
    default:
        break;
    }
}

} // namespace

Rect2f UiCtlPlaceGetHandleRect(const Rect2f& r, uint32_t element) {
    const float midX = (r.x0 + r.x1) * 0.5f;
    const float midY = (r.y0 + r.y1) * 0.5f;
    // y1 is the top edge, so top elements are centred on y1 and bottom ones on y0.
    Coord2f centre = {};
    switch (element) {
    case FRAME_NC_TOP_LEFT:
        centre = {r.x0, r.y1};
        break;
    case FRAME_NC_TOP_RIGHT:
        centre = {r.x1, r.y1};
        break;
    case FRAME_NC_BOTTOM_RIGHT:
        centre = {r.x1, r.y0};
        break;
    case FRAME_NC_BOTTOM_LEFT:
        centre = {r.x0, r.y0};
        break;
    case FRAME_NC_TOP:
        centre = {midX, r.y1};
        break;
    case FRAME_NC_RIGHT:
        centre = {r.x1, midY};
        break;
    case FRAME_NC_BOTTOM:
        centre = {midX, r.y0};
        break;
    case FRAME_NC_LEFT:
        centre = {r.x0, midY};
        break;
    case FRAME_NC_TITLE:
        return r;
    default:
        return {0, 0, 0, 0};
    }
    const float half = UI_CTL_PLACE_SIZE_HANDLE * 0.5f;
    return {centre.x - half, centre.y - half, centre.x + half, centre.y + half};
}

// Hit tests and keys are answered here because OnMessage returns nothing and so cannot report them
// as handled. Whatever is not answered goes on to Proc.
int UiCtlPlaceProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_CUSTOMIZE_END:
        // Returns straight after the destroy call, so nothing here touches the instance
        // afterwards.
        FrameDestroy(hdr->frameId);
        return 0;
    case FRAME_MSG_HIT_TEST:
        // The instance pointer is tested because this runs ahead of Proc and needs an object to
        // call.
        if (hdr->param && *hdr->param &&
            UiCtlPlace::Ptr(hdr)->OnHitTest(*static_cast<const FrameHitTestMsg*>(param)))
            return 0;
        break;
    case FRAME_MSG_KEY_DOWN:
        if (hdr->param && *hdr->param &&
            UiCtlPlace::Ptr(hdr)->OnKey(static_cast<const FrameKeyMsg*>(param)->key))
            return 1;
        break;
    default:
        break;
    }
    return UiCtlPlace::Proc(hdr, param, result);
}
