/*
 * Runs the store's catalogue page: a category list at the left, two details panels that take turns
 * at the front, the list's header and the item tiles. A click on a tile goes out as broadcasts
 * rather than direct calls. The page answers an item broadcast by flipping its panels, and the
 * list answers a category broadcast by sliding out, refilling out of view and sliding back. The
 * page and the list each keep their own copy of the current category and item, which those
 * broadcasts keep in step. Movement, and the refill after a category change, happen only in render
 * messages, so both frames must stay subscribed to them.
 */
#include "Kv/Ui/Store/StoreCatalog.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Smooth.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlAnimSelection.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreDetails.h"
#include "Kv/Ui/Store/StoreFile.h"
#include "Kv/Ui/Store/StoreShopCart.h"

#include <algorithm>

namespace {

constexpr uint32_t STORE_CATALOG_NO_ITEM = 0xFFFFFFFF;
// Has the same number as STORE_CATALOG_TILE_MSG_SHOW_ITEM. The two do not clash because each is
// sent straight to one kind of frame, page or tile; neither may be broadcast.
constexpr uint32_t STORE_CATALOG_MSG_GET_CATEGORY = FRAME_MSG_EX + 1; // result: u32*
constexpr int32_t STORE_CATALOG_NO_CATEGORY = -1;
constexpr uint32_t STORE_CATALOG_NOTIFY_ADDED = STORE_DETAILS_NOTIFY_ADDED;
// The page sends this to its own parent and gets a rectangle back. STORE_NOTIFY_CLOSED is also 6
// but goes from the store frame to the store's parent, so the sender tells them apart.
constexpr uint32_t STORE_CATALOG_ASK_CART_BUTTON = 6;
constexpr uint32_t STORE_CATALOG_FADE_HIDDEN = 4;
constexpr uint32_t STORE_CATALOG_VIEW_STYLE = 0x20300;
constexpr int32_t STORE_CATALOG_TITLE_STYLE = 8;
constexpr float STORE_CATALOG_MARKER_SIDE = 16;
// Below this the list counts as out of view. At 0.01 it is still displaced by 99% of the root's
// height, so the refill need not wait for the spring to reach exactly 0.
constexpr float STORE_CATALOG_SPRING_DONE = 0.01f;
// Upper bound of the child codes probed after a refill, 0 to 99. A tile with a higher code would
// not be told the current item.
constexpr int32_t STORE_CATALOG_TILE_CODES = 100;
constexpr uint32_t STORE_CATALOG_TILE_MSG_SHOW_ITEM = FRAME_MSG_EX + 1;
// Page layout: the list column, the gap beside it and the margins around the details.
constexpr float STORE_CATALOG_LIST_WIDTH = 290;
// List x is value * 330 - 340. At 0 the list spans -340 to -50, wholly left of the page; at 1 it
// spans -10 to 280.
constexpr float STORE_CATALOG_LIST_SLIDE = 330;
constexpr float STORE_CATALOG_LIST_HIDDEN = 340;
constexpr float STORE_CATALOG_TOP = 66;
constexpr float STORE_CATALOG_DETAILS_GAP = 25;
// Covers the 25 gap left of the details and an equal margin on the right: a panel at x = 290 + 25
// with the full width w - 340 ends at w - 25.
constexpr float STORE_CATALOG_DETAILS_SPARE_W = 50;
constexpr float STORE_CATALOG_DETAILS_SPARE_H = 75 + 110;
constexpr float STORE_CATALOG_LIST_X = 10;

// Reads the 32-bit payload of a message; a message without one yields the fallback, so callers
// need no null check.
uint32_t IStoreCatalogWord(const void* param, uint32_t fallback) {
    return param ? *static_cast<const uint32_t*>(param) : fallback;
}

// The answer is preset to none, so the result is still defined when no frame answers the
// broadcast.
uint32_t IStoreCatalogAskCategory() {
    uint32_t category = STORE_CATEGORY_NONE;
    FrameBroadcast(STORE_MSG_GET_CATEGORY, nullptr, &category);
    return category;
}

// The frame is made before the material is loaded, so a failed creation leaves no handle to
// release. If the material cannot be had, the image frame stays, just without a picture.
void IStoreCatalogMarker(FrameId parent, int32_t code) {
    FrameId image = FrameCreate(parent, 0x300, code, CtlImgProc, nullptr, nullptr);
    if (!image)
        return;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(STORE_CATALOG_ART_MARKER, path);
    if (HGrMaterial material = StoreMaterialFromTexture(path, false)) {
        CtlImgSetImage(image, material, {STORE_CATALOG_MARKER_SIDE, STORE_CATALOG_MARKER_SIDE},
                       {1, 1}, {0, 0});
        HandleClose(material);
    }
}

// ---- Catalogue page ----

class CStoreCatalogPage : public UiCtlInstance {
public:
    // The broadcasts return false after they are handled, which leaves them unanswered here; only
    // the two messages meant for the page itself set the answer and return true.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnRender(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void ShowCategory(uint32_t category);
    void ShowItem(uint32_t item);
    void Fly(const FrameNotifyMsg& notify);

    // Starting with panel 2 at the front makes the first item come in on panel 1, since ShowItem
    // fills the panel that is not at the front.
    int32_t m_front = STORE_CATALOG_CHILD_DETAILS_2;
    int32_t m_category = STORE_CATALOG_NO_CATEGORY;
    // Indexed by child code minus one, so the two details codes must stay 1 and 2. A value of 0
    // puts a panel beyond the right edge, 1 at its resting place.
    SmoothSpring m_slide[2] = {{STORE_CATALOG_DETAILS_SECONDS, 0, 0, 0},
                               {STORE_CATALOG_DETAILS_SECONDS, 0, 0, 0}};
    uint32_t m_item = STORE_CATALOG_NO_ITEM;
    SmoothSpring m_list = {STORE_CATALOG_LIST_SECONDS, 0, 0, 0};
};

bool CStoreCatalogPage::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                                     int* answer) {
    // The slot holds the instance pointer. Messages that arrive while it is empty must stop here,
    // before Ptr is used.
    if (!hdr.param || !*hdr.param)
        return false;
    auto page = static_cast<CStoreCatalogPage*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_MSG_CATEGORY_SHOWN:
        page->ShowCategory(IStoreCatalogWord(param, STORE_CATEGORY_NONE));
        return false;
    case STORE_MSG_SHOW_ITEM:
        page->ShowItem(IStoreCatalogWord(param, STORE_CATALOG_NO_ITEM));
        return false;
    case STORE_CATALOG_MSG_RESET:
        // Forgetting the category matters for the next broadcast: ShowCategory ignores a repeat,
        // so a return to the same category would otherwise go unnoticed. The cart is told to
        // collapse whatever the category was.
        if (page->m_category == 0 || page->m_category == 1) {
            page->m_category = STORE_CATEGORY_NONE;
            page->m_list.target = 0;
        }
        FrameBroadcast(STORE_MSG_COLLAPSE_CART, nullptr, nullptr);
        break;
    case STORE_CATALOG_MSG_GET_CATEGORY:
        if (result)
            *static_cast<uint32_t*>(result) = uint32_t(page->m_category);
        break;
    default:
        return false;
    }
    *answer = 0;
    return true;
}

void CStoreCatalogPage::OnCreate(const void* createParam) {
    // The page's own create parameter goes on to its list and panels.
    const void* param = createParam ? *static_cast<const void* const*>(createParam) : nullptr;
    if (FrameId list = FrameCreate(m_frameId, STORE_CATALOG_LIST_STYLE, STORE_CATALOG_CHILD_LIST,
                                   StoreCatalogListProc, param, nullptr))
        FrameAddClass(list, StorePanelFrameProc, uint32_t{0});
    // Both panels exist from the start and begin at opacity 0, so ShowItem only has to move and
    // fade them. If one view cannot be made, the other is still set up.
    for (int32_t code : {STORE_CATALOG_CHILD_DETAILS_1, STORE_CATALOG_CHILD_DETAILS_2}) {
        FrameId view = FrameCreate(m_frameId, STORE_CATALOG_DETAILS_STYLE, code, UiCtlViewProc,
                                   nullptr, nullptr);
        if (!view)
            continue;
        CtlViewCreatePage(view, 0, StoreDetailsProc, param);
        FrameAddClass(view, StorePanelFrameProc, uint32_t{0});
        FrameFadeOpacity(view, 0, 0, 0, STORE_CATALOG_FADE_HIDDEN);
    }
    // Asks for the current category because a change broadcast before this page existed was
    // missed; later changes come through the subscriptions below.
    ShowCategory(IStoreCatalogAskCategory());
    FrameSubscribe(m_frameId, FRAME_MSG_RENDER);
    FrameSubscribe(m_frameId, STORE_MSG_SHOW_ITEM);
    FrameSubscribe(m_frameId, STORE_MSG_CATEGORY_SHOWN);
}

void CStoreCatalogPage::ShowCategory(uint32_t category) {
    if (int32_t(category) == m_category)
        return;
    m_category = int32_t(category);
    m_list.target = 0;
}

// The front flips between the two panels: the old one slides out and fades while the
// new one comes in with the item.
void CStoreCatalogPage::ShowItem(uint32_t item) {
    // A repeated item must not flip the panels, or the same details would slide out and in again.
    // This also drops a "no item" message that comes before the first choice.
    if (item == m_item)
        return;
    m_item = item;
    const int32_t old = m_front;
    m_front = old == STORE_CATALOG_CHILD_DETAILS_1 ? STORE_CATALOG_CHILD_DETAILS_2
                                                   : STORE_CATALOG_CHILD_DETAILS_1;
    // For the first item the old front is 2 and the new one 1, so m_slide[0] heads for 1 and
    // m_slide[1] for 0. Only the targets change here; OnRender moves the panels.
    m_slide[m_front - 1].target = 1;
    m_slide[old - 1].target = 0;
    FrameFadeOpacity(Child(old), 1, 0, STORE_CATALOG_DETAILS_SECONDS, 0);
    FrameFadeOpacity(Child(m_front), 0, 1, STORE_CATALOG_DETAILS_SECONDS, 0);
    if (item == STORE_CATALOG_NO_ITEM)
        return;
    // The item came as a broadcast that the store frame hears too (it changes its scene):
    // telling it again would only repeat the scene and the music.
    FrameSendMessage(CtlViewGetPageFrame(Child(m_front)), STORE_DETAILS_MSG_SHOW, &item, nullptr);
}

void CStoreCatalogPage::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if ((notify->childCode == STORE_CATALOG_CHILD_DETAILS_1 ||
         notify->childCode == STORE_CATALOG_CHILD_DETAILS_2) &&
        notify->notifyId == STORE_CATALOG_NOTIFY_ADDED && notify->data)
        Fly(*notify);
}

// The picture starts where the panel's description is and ends over the middle of the
// navigation bar's cart button.
void CStoreCatalogPage::Fly(const FrameNotifyMsg& notify) {
    StoreFlyRecord record = *static_cast<const StoreFlyRecord*>(notify.data);
    FrameId panel = CtlViewGetPageFrame(Child(notify.childCode));
    record.startPos =
        FrameMapPoint(panel ? panel : Child(notify.childCode), record.startPos, m_frameId);
    // Zeroed first, so without an answer from the parent the flight ends at the origin with no
    // size. A button from x 400 to 460 and y 10 to 40 gives the end point (430, 10) and a size of
    // 60 by 30.
    Rect2f button = {};
    FrameNotifyParent(m_frameId, STORE_CATALOG_ASK_CART_BUTTON, nullptr, &button);
    record.endPos = {(button.x0 + button.x1) * 0.5f, button.y0};
    record.endWidth = button.x1 - button.x0;
    record.endHeight = button.y1 - button.y0;
    if (FrameId fly = FrameCreate(m_frameId, STORE_CATALOG_FLY_STYLE, STORE_CATALOG_CHILD_FLY,
                                  StoreFlyImageProc, &record, nullptr))
        FrameSetLayer(fly, STORE_CATALOG_FLY_LAYER);
}

// The frame system's coordinates rise from the bottom: the list hangs from 66 below the
// top down to the bottom, the details sit 25 above the bottom.
void CStoreCatalogPage::OnRender(const void* param) {
    const float dt = param ? static_cast<const FrameRenderMsg*>(param)->elapsed : 0.0f;
    SmoothSpringUpdate(&m_slide[0], dt);
    SmoothSpringUpdate(&m_slide[1], dt);
    SmoothSpringUpdate(&m_list, dt);
    Coord2f size = {};
    FrameGetClientGeometry(m_frameId, nullptr, &size, nullptr, nullptr);
    const float w = size.x;
    const float h = size.y;
    FrameSetRect(Child(STORE_CATALOG_CHILD_LIST),
                 {m_list.value * STORE_CATALOG_LIST_SLIDE - STORE_CATALOG_LIST_HIDDEN, 0},
                 {STORE_CATALOG_LIST_WIDTH, std::max(0.0f, h - STORE_CATALOG_TOP)});
    for (int32_t code : {STORE_CATALOG_CHILD_DETAILS_1, STORE_CATALOG_CHILD_DETAILS_2}) {
        FrameId view = Child(code);
        // The clamps keep a small window from giving negative sizes. With w = 1000 and h = 700 a
        // panel gets at most 660 by 515, and a larger measured size is cut to that.
        const Coord2f avail = {
            std::max(0.0f, w - STORE_CATALOG_LIST_WIDTH - STORE_CATALOG_DETAILS_SPARE_W),
            std::max(0.0f, h - STORE_CATALOG_DETAILS_SPARE_H)};
        Coord2f measured = FrameMeasure(view, avail);
        measured = {std::min(measured.x, avail.x), std::min(measured.y, avail.y)};
        // With w = 1000 a hidden panel sits at x = 1315, one halfway in at 815 and the front one
        // at 315.
        const float x = (1 - m_slide[code - 1].value) * w + STORE_CATALOG_LIST_WIDTH +
                        STORE_CATALOG_DETAILS_GAP;
        FrameSetRect(view, {x, STORE_CATALOG_DETAILS_GAP}, measured);
    }
}

// ---- Catalogue list ----

class CStoreCatalogList : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnRender(const void* param) override;
    void OnResized(const void* param) override;

    void Fill();

private:
    FrameId View() const { return FrameGetChild(m_frameId, STORE_CATALOG_LIST_CHILD_VIEW); }
    void Refill();
    void Place();
    void CategoryShown(uint32_t category);

    // Value and target both start at 0, so the first render message already finds the list out of
    // view and makes the first fill; OnCreate therefore does not fill.
    SmoothSpring m_spring = {STORE_CATALOG_LIST_SECONDS, 0, 0, 0};
    uint32_t m_category = STORE_CATEGORY_NONE;
    uint32_t m_item = STORE_CATALOG_NO_ITEM;
    // The client size from the last resize, kept because Place also runs from render messages,
    // which do not carry it.
    Coord2f m_size = {};
};

// Returns false in every case: the list only reacts to these messages and leaves them unanswered.
// Cart and mission changes refill in place, while a new locale calls Fill directly and so returns
// to the top.
bool CStoreCatalogList::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int*) {
    if (!hdr.param || !*hdr.param)
        return false;
    auto list = static_cast<CStoreCatalogList*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_CATALOG_UI_MSG_MISSIONS:
    case STORE_MSG_CART_ADDED:
    case STORE_MSG_CART_REMOVED:
    case STORE_MSG_CART_COUNT:
        list->Refill();
        break;
    case STORE_MSG_CATEGORY_SHOWN:
        list->CategoryShown(IStoreCatalogWord(param, STORE_CATEGORY_NONE));
        break;
    case STORE_MSG_SHOW_ITEM:
        // Only remembered here. Tiles that already exist hear the broadcast themselves; OnRender
        // hands the value to those found after a refill.
        list->m_item = IStoreCatalogWord(param, STORE_CATALOG_NO_ITEM);
        break;
    case STORE_MSG_LOCALE_APPLIED:
        list->Fill();
        break;
    default:
        break;
    }
    return false;
}

void CStoreCatalogList::OnCreate(const void*) {
    m_category = IStoreCatalogAskCategory();
    if (FrameId view =
            FrameCreate(m_frameId, STORE_CATALOG_VIEW_STYLE, STORE_CATALOG_LIST_CHILD_VIEW,
                        UiCtlViewProc, nullptr, nullptr)) {
        CtlViewCreateHeader(view, 0, StoreCatalogHeaderProc, nullptr);
        CtlViewCreatePage(view, 0, CtlFrameListProc, nullptr);
    }
    for (uint32_t msgId : {uint32_t(FRAME_MSG_RENDER), STORE_CATALOG_UI_MSG_MISSIONS,
                           STORE_MSG_CART_ADDED, STORE_MSG_CATEGORY_SHOWN, STORE_MSG_SHOW_ITEM,
                           STORE_MSG_CART_REMOVED, STORE_MSG_CART_COUNT, STORE_MSG_LOCALE_APPLIED})
        FrameSubscribe(m_frameId, msgId);
}

// The scroll position survives a refill.
void CStoreCatalogList::Refill() {
    CtlViewScrollInfo info = {};
    CtlViewGetScrollInfoY(View(), &info);
    Fill();
    CtlViewSetScrollY(View(), info.pos);
}

// Starts the slide out and leaves the filling to OnRender. If the list is already on its way out,
// only m_category changes: going from 0 to 1 and back to 0 during one slide leads to a single
// refill, for category 0.
void CStoreCatalogList::CategoryShown(uint32_t category) {
    if (category == m_category)
        return;
    m_category = category;
    if (m_spring.target != 0) {
        m_spring.target = 0;
        const uint32_t none = STORE_CATEGORY_NONE;
        FrameSendMessage(CtlViewGetHeaderFrame(View()), STORE_CATALOG_HEADER_MSG_SET, &none,
                         nullptr);
    }
}

// Rebuilds the list from m_category. With no category, or one past the table, it returns before
// anything is destroyed, so the former contents, scroll position and title stay.
void CStoreCatalogList::Fill() {
    if (m_category == STORE_CATEGORY_NONE)
        return;
    if (m_category >= ConstStoreGetCategoryCount()) {
        LogMsg(2, "StoreCatalogFill (%u): no such category", m_category);
        return;
    }
    FrameId page = CtlViewGetPageFrame(View());
    FrameDestroyChildren(page);
    CtlViewSetScrollY(View(), 0);
    // The run holds positions in the store's ordering, not item numbers, and its last position is
    // included; ConstStoreGetOrdered turns each position into an item.
    const ConstStoreCategory* run = ConstStoreGetCategory(m_category);
    for (uint32_t pos = run->first; pos <= run->last; ++pos) {
        const uint32_t item = ConstStoreGetOrdered(pos);
        // No item is listed, so no tile is ever made here.
        if (!StoreShopListingAccepts(item))
            continue;
    }
    FrameSendMessage(CtlViewGetHeaderFrame(View()), STORE_CATALOG_HEADER_MSG_SET, &m_category,
                     nullptr);
}

// The list drops in from above as the spring rises; once it is out of view it refills
// for the new category and comes back.
void CStoreCatalogList::OnRender(const void* param) {
    const float dt = param ? static_cast<const FrameRenderMsg*>(param)->elapsed : 0.0f;
    SmoothSpringUpdate(&m_spring, dt);
    // Both conditions are needed: the value alone is also near 0 just after the list starts coming
    // back, and the target alone is 0 while the list is still in view. Setting the target to 1
    // first makes this run once per slide.
    if (m_spring.target == 0 && m_spring.value < STORE_CATALOG_SPRING_DONE) {
        m_spring.target = 1;
        Fill();
        FrameId page = CtlViewGetPageFrame(View());
        // A tile learns the current item only by message, and the broadcast may have come before
        // the tile was made. Codes without a frame are skipped.
        for (int32_t code = 0; code < STORE_CATALOG_TILE_CODES; ++code) {
            if (FrameId tile = CtlFrameListGetItemFrameId(page, code))
                FrameSendMessage(tile, STORE_CATALOG_TILE_MSG_SHOW_ITEM, &m_item, nullptr);
        }
    }
    Place();
}

// Places the view by the height of the root, frame 0, not of the list, so that it clears the whole
// screen. With a root 800 high, spring values 0, 0.25 and 1 give y = 800, 600 and 0.
void CStoreCatalogList::Place() {
    Coord2f root = {};
    FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
    FrameSetRect(View(), {STORE_CATALOG_LIST_X, (1 - m_spring.value) * root.y}, m_size);
}

void CStoreCatalogList::OnResized(const void* param) {
    auto resized = static_cast<const FrameResizedMsg*>(param);
    m_size = {resized->clientWidth, resized->clientHeight};
    Place();
}

// ---- List header ----

class CStoreCatalogHeader : public UiCtlInstance {
public:
    // Takes only the set message and answers it. A missing payload counts as no category and fades
    // the title out.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != STORE_CATALOG_HEADER_MSG_SET || !hdr.param || !*hdr.param)
            return false;
        static_cast<CStoreCatalogHeader*>(Ptr(hdr))->Set(
            IStoreCatalogWord(param, STORE_CATEGORY_NONE));
        *answer = 0;
        return true;
    }
    void OnCreate(const void*) override {
        if (FrameId title = FrameCreate(m_frameId, 0, STORE_CATALOG_HEADER_CHILD_TITLE, CtlTextProc,
                                        nullptr, nullptr)) {
            FrameSetTextStyle(title, STORE_CATALOG_TITLE_STYLE);
            // The title starts invisible, since it has no text until Set gives it one and fades it
            // in.
            FrameSetOpacity(title, 0);
        }
        IStoreCatalogMarker(m_frameId, STORE_CATALOG_HEADER_CHILD_IMAGE);
    }
    // The image at the left, the title after half a font height.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // With a font height of 14 the gap is 7 and the title starts at x = 23. In a header 27
        // high the 16-unit image sits at y = 5.5, centred.
        const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
        const float h = resized->clientHeight;
        FrameSetRect(FrameGetChild(m_frameId, STORE_CATALOG_HEADER_CHILD_IMAGE),
                     {0, (h - STORE_CATALOG_MARKER_SIDE) * 0.5f},
                     {STORE_CATALOG_MARKER_SIDE, STORE_CATALOG_MARKER_SIDE});
        const float x = STORE_CATALOG_MARKER_SIDE + gap;
        FrameSetRect(FrameGetChild(m_frameId, STORE_CATALOG_HEADER_CHILD_TITLE), {x, 0},
                     {std::max(0.0f, resized->clientWidth - x), h});
    }
    // Takes all the width offered; the height is the taller of title and image plus half a font
    // height. A title 20 high with a font height of 14 gives 27, and an empty title still leaves
    // room for the image.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const float gap = FrameGetFontHeight(m_frameId) * 0.5f;
        const Coord2f text = FrameMeasure(
            FrameGetChild(m_frameId, STORE_CATALOG_HEADER_CHILD_TITLE), {measure->availWidth, 0});
        *measure->desired = {measure->availWidth,
                             std::max(text.y, STORE_CATALOG_MARKER_SIDE) + gap};
    }

private:
    // With no category the old text stays while it fades, so the title does not go blank at once.
    // Otherwise the text is changed first and then faded in from 0; any category other than 0 gets
    // the second text.
    void Set(uint32_t category) {
        FrameId title = FrameGetChild(m_frameId, STORE_CATALOG_HEADER_CHILD_TITLE);
        if (category == STORE_CATEGORY_NONE) {
            FrameFadeOpacity(title, 1, 0, STORE_CATALOG_LIST_SECONDS, 0);
            return;
        }
        CtlTextSetCodedText(title, TextEncodeId(category == 0 ? STORE_CATALOG_TEXT_CATEGORY_0
                                                              : STORE_CATALOG_TEXT_CATEGORY_1));
        FrameFadeOpacity(title, 0, 1, STORE_CATALOG_LIST_SECONDS, 0);
    }
};

// ---- Item tile ----

constexpr uint32_t STORE_TILE_STYLE_NO_MARKER = 0x2000;
constexpr uint32_t STORE_TILE_STYLE_WIDE = 0x4000;
constexpr uint32_t STORE_TILE_NAME_STYLE = 0x4300;
constexpr int32_t STORE_TILE_NAME_TEXT_STYLE = 1;
constexpr uint32_t STORE_TILE_SELECTION_STYLE = 0x1380;
constexpr uint32_t STORE_TILE_HOVER_INPUT = 0x10;
constexpr float STORE_TILE_WIDTH = 128;
constexpr float STORE_TILE_WIDTH_WIDE = 200;

// The picture's size by item: a few have their own, packs and kind 1 are portraits.
Coord2f IStoreTilePictureSize(uint32_t item, const ConstStoreItem* record) {
    if (item == 54)
        return {230, 230};
    if (item == 56 || (record->kind != 1 && record->kind != 3))
        return {256, 256};
    return {185, 256};
}

// Shows one item. Its children have fixed codes: 0 picture, 1 name, 2 selection, 3 marker. Picture
// and selection may come and change later than the tile, so the layout looks up each child and
// skips those that are absent.
class CStoreItemTile : public UiCtlInstance {
public:
    // The messages handled here carry a 32-bit value, so one without a payload is dropped at the
    // start. A ready file counts only if it is this tile's own and its picture has not been set
    // yet.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int*) {
        if (!hdr.param || !*hdr.param || !param)
            return false;
        auto tile = static_cast<CStoreItemTile*>(Ptr(hdr));
        if (hdr.msgId == STORE_MSG_SHOW_ITEM || hdr.msgId == STORE_CATALOG_TILE_MSG_SHOW_ITEM)
            tile->Select(*static_cast<const uint32_t*>(param));
        else if (hdr.msgId == STORE_MSG_FILE_READY &&
                 *static_cast<const uint32_t*>(param) == tile->File() && !tile->m_shown)
            tile->ShowPicture();
        return false;
    }
    void OnCreate(const void* param) override {
        // The parameter points to a pointer to the item number, hence the two steps. A null inner
        // pointer or a number outside the table makes a tile with no children and no
        // subscriptions, which also ignores clicks.
        const uint32_t* item =
            param ? static_cast<const uint32_t*>(*static_cast<const void* const*>(param)) : nullptr;
        m_item = item && *item < CONST_STORE_ITEMS ? *item : STORE_CATALOG_NO_ITEM;
        if (m_item == STORE_CATALOG_NO_ITEM) {
            LogMsg(2, "StoreItemTileProc: no store item");
            return;
        }
        const ConstStoreItem* record = ConstStoreGetItem(m_item);
        CodedString name = TextEncodeId(record->nameTextId);
        if (FrameId text =
                FrameCreate(m_frameId, STORE_TILE_NAME_STYLE, 1, CtlTextProc, &name, nullptr))
            FrameSetTextStyle(text, STORE_TILE_NAME_TEXT_STYLE);
        if (!FrameTestStyles(m_frameId, STORE_TILE_STYLE_NO_MARKER))
            IStoreCatalogMarker(m_frameId, 3);
        if (FrameId picture = FrameCreate(m_frameId, 0, 0, CtlImgProc, nullptr, u"ImgItem")) {
            FrameAddClass(picture, StoreHoverFrameProc, uint32_t{0});
            FrameSetMouseInputMask(picture, STORE_TILE_HOVER_INPUT, 0);
        }
        // If the file is already there the picture is set now; otherwise the tile waits for
        // STORE_MSG_FILE_READY, for which it subscribes next.
        if (StoreFileIsReady(File()))
            ShowPicture();
        FrameSubscribe(m_frameId, STORE_MSG_FILE_READY);
        FrameSubscribe(m_frameId, STORE_MSG_SHOW_ITEM);
    }
    void OnMouseDown(const void* param) override {
        if (!param || static_cast<const FrameMouseMsg*>(param)->button != 0 ||
            m_item == STORE_CATALOG_NO_ITEM)
            return;
        // Category and item are copied before the first broadcast, so the second does not depend
        // on what the handlers did to this tile. The category goes out before the item that
        // belongs to it.
        const uint32_t category = ConstStoreGetItem(m_item)->category;
        const uint32_t item = m_item;
        FrameBroadcast(STORE_MSG_SHOW_CATEGORY, &category, nullptr);
        FrameBroadcast(STORE_MSG_SHOW_ITEM, &item, nullptr);
        StoreSoundClick();
    }
    // The picture at the top, its width by style, the name under it.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // Name and picture are held to the style's width even in a wider frame, while the
        // selection covers the full client width. The y axis rises, so the name at 0 is at the
        // bottom and the marker at h - 16 is at the top.
        const float w = std::min(resized->clientWidth, Width());
        const float h = resized->clientHeight;
        FrameId name = FrameGetChild(m_frameId, 1);
        const float nh = name ? std::min(h, FrameMeasure(name, {w, 0}).y) : 0;
        if (name)
            FrameSetRect(name, {0, 0}, {w, nh});
        if (FrameId picture = FrameGetChild(m_frameId, 0))
            FrameSetRect(picture, {0, nh}, {w, std::max(0.0f, h - nh)});
        if (FrameId marker = FrameGetChild(m_frameId, 3))
            FrameSetRect(marker, {0, h - STORE_CATALOG_MARKER_SIDE},
                         {STORE_CATALOG_MARKER_SIDE, STORE_CATALOG_MARKER_SIDE});
        if (FrameId selection = FrameGetChild(m_frameId, 2))
            FrameSetRect(selection, {0, 0}, {resized->clientWidth, h});
    }
    // Scales the picture to the tile's width and adds the name's height. A 185 by 256 portrait at
    // width 128 needs about 177, at the wide style's 200 about 277. Without an item the picture
    // counts as square.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const float w = Width();
        FrameId name = FrameGetChild(m_frameId, 1);
        const ConstStoreItem* record =
            m_item < CONST_STORE_ITEMS ? ConstStoreGetItem(m_item) : nullptr;
        const Coord2f size = record ? IStoreTilePictureSize(m_item, record) : Coord2f{w, w};
        const float nh = name ? FrameMeasure(name, {w, 0}).y : 0;
        *measure->desired = {w, w * size.y / size.x + nh};
    }

private:
    float Width() const {
        return FrameTestStyles(m_frameId, STORE_TILE_STYLE_WIDE) ? STORE_TILE_WIDTH_WIDE
                                                                 : STORE_TILE_WIDTH;
    }
    // Returns 0 for a tile without an item, which ShowPicture treats as nothing to load.
    uint32_t File() const {
        return m_item < CONST_STORE_ITEMS ? ConstStoreGetItem(m_item)->fileIds[0] : 0;
    }
    void ShowPicture() {
        FrameId picture = FrameGetChild(m_frameId, 0);
        const uint32_t file = File();
        if (!picture || !file)
            return;
        // Set before the material is requested, so a failed load is not tried again at the next
        // ready message. It stays false when the picture frame or file is missing.
        m_shown = true;
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(file, path);
        HGrMaterial material = StoreMaterialFromTexture(path, false);
        CtlImgSetImage(picture, material, IStoreTilePictureSize(m_item, ConstStoreGetItem(m_item)),
                       {1, 1}, {0, 0});
        if (material)
            HandleClose(material);
    }
    // The selection marks the tile of the item in the details panel.
    void Select(uint32_t item) {
        if (FrameTestStyles(m_frameId, STORE_TILE_STYLE_NO_MARKER))
            return;
        FrameId selection = FrameGetChild(m_frameId, 2);
        if (item == m_item && !selection) {
            if (FrameId marker = FrameCreate(m_frameId, STORE_TILE_SELECTION_STYLE, 2,
                                             UiCtlAnimSelectionProc, nullptr, nullptr))
                FrameSetLayer(marker, 1);
        } else if (item != m_item && selection) {
            FrameDestroy(selection);
        }
    }

    uint32_t m_item = STORE_CATALOG_NO_ITEM;
    bool m_shown = false;
};

} // namespace

bool StoreShopListingAccepts(uint32_t) {
    return false;
}

// Reaches the list's Fill by message, so it works on a frame id alone. Unlike a refill after a
// cart change, it starts again at the top.
void StoreCatalogFill(FrameId list) {
    FrameSendMessage(list, STORE_CATALOG_LIST_MSG_FILL, nullptr, nullptr);
}

// The result is preset, so a frame that does not answer reads as no category.
uint32_t StoreCatalogPageGetCategory(FrameId page) {
    uint32_t category = STORE_CATEGORY_NONE;
    FrameSendMessage(page, STORE_CATALOG_MSG_GET_CATEGORY, nullptr, &category);
    return category;
}

int StoreItemTileProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreItemTile>(hdr, param, result);
}

int StoreCatalogPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCatalogPage>(hdr, param, result);
}

int StoreCatalogListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Answered before the class dispatch, as the list's ClassMessage does not know this message.
    // Without an instance it goes on to the common procedure like any other.
    if (hdr->msgId == STORE_CATALOG_LIST_MSG_FILL && hdr->param && *hdr->param) {
        static_cast<CStoreCatalogList*>(UiCtlInstance::Ptr(*hdr))->Fill();
        return 0;
    }
    return UiCtlInstance::FrameProc<CStoreCatalogList>(hdr, param, result);
}

int StoreCatalogHeaderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreCatalogHeader>(hdr, param, result);
}
