/*
 * Shows the equip sets as a grid of overlapping weapon slots and turns clicks, drops and bar
 * messages into requests for another active set. A slot does not switch sets itself: it notifies
 * its parent bar, which highlights the choice at once, sends the request and ignores further
 * choices while that one is pending. The answering UI message makes the choice current, and the
 * bar passes it on to its slots, which grow or shrink over the following frame updates. Slots
 * build their models when painted, and all of them draw with one background texture that the bar
 * loads first and owns.
 */
#include "Kv/Ui/Game/GmWeaponBar.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/GmTipItem.h"
#include "Kv/Ui/UiIcon.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// Share of a slot's side covered by its neighbour, so slots are placed 0.75 of a side apart.
// Unselected slots also take hits on only 0.75 of their side, so the hit squares of two unselected
// neighbours meet without overlapping; change this together with GM_WEAPON_SLOT_POP_OFF.
constexpr float GM_WEAPON_OVERLAP = 0.25f;
constexpr float GM_WEAPON_POP_SPEED = 2; // per second: an eighth of a second 0.75 <-> 1
constexpr float GM_WEAPON_DIGIT_SIDE = 24;
// Side of one digit cell in texture coordinates; five columns take 5 * 0.1875 = 0.9375 of the
// texture's width.
constexpr float GM_WEAPON_DIGIT_SCALE = 0.1875f;
// Measured in cells, not in texture units: PlaceDigit adds it to the column and row before
// scaling.
constexpr float GM_WEAPON_DIGIT_INSET = 0.0390625f;
constexpr uint32_t GM_WEAPON_DIGIT_COLUMNS = 5;
// The last cell of the five by five grid, column 4 and row 4, used for a key that has no picture.
constexpr uint32_t GM_WEAPON_DIGIT_BLANK = 24;
constexpr uint32_t GM_WEAPON_MOUSE_DROPS = 8;
constexpr uint32_t GM_WEAPON_TIP_OWNER_FLAGS = 10, GM_WEAPON_TIP_FLAGS = 3;
constexpr uint32_t GM_WEAPON_NOTIFY_SELECT = 6;
constexpr uint32_t GM_WEAPON_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
constexpr uint32_t GM_WEAPON_TEX_OP = 4;
constexpr uint32_t GM_WEAPON_LAYER_FLAGS = 410;
constexpr uint32_t GM_WEAPON_MATERIAL_FLAGS = 0x180;
constexpr uint32_t GM_WEAPON_RENDER_GROUP = 6;
constexpr uint32_t GM_WEAPON_PAINT_LAYER = 1;
// Tests read the bar's and a slot's state through this message (result: the record).
constexpr uint32_t GM_WEAPON_MSG_TEST_STATE = FRAME_MSG_EX + 99;
// Texture transforms of the picture: the background's halves and the digit's cell.
enum : int32_t {
    GM_WEAPON_TT_LEFT = 0,
    GM_WEAPON_TT_RIGHT = 1,
    GM_WEAPON_TT_DIGIT = 2,
};

struct GmWeaponVertex {
    float x, y, z;
    float u, v;
};

// The slot background, shared by every slot while a bar exists.
HGrTexture s_bgTex = nullptr;

// Payload of the equip set messages. The handlers here read only the set, so the bar can send 0 as
// inventory to its own slots.
struct GmEquipSetMsg {
    uint32_t inventory;
    uint32_t set;
};

class CGmWeaponBar : public CtlInstance<CGmWeaponBar> {
public:
    // The last set confirmed by an answer, or the active set found at creation. It does not move
    // when a request is sent, so a dropped request can be shown as undone.
    int32_t m_current = -1;
    // The set requested and not yet answered, -1 for none. While it is set, GmWeaponBarSelectSet
    // returns at once.
    int32_t m_pending = -1;

    void OnCreate(const void*);
    void OnDestroy();
    void OnResize(const FrameResizedMsg& msg);
    void OnMeasure(const FrameMeasureMsg& msg);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
    void CreateSlot(uint32_t set);
};

void GmWeaponBarSelectSet(CGmWeaponBar* bar, uint32_t set);
void GmWeaponBarCycleSet(CGmWeaponBar* bar, uint32_t direction);
void GmWeaponBarShowSelected(CGmWeaponBar* bar, uint32_t set);

class CGmWeaponSlot : public CtlInstance<CGmWeaponSlot> {
public:
    Coord2f m_size = {};
    uint32_t m_set = 0;
    bool m_selected = false;
    float m_scale = 1;
    float m_pop = GM_WEAPON_SLOT_POP_OFF;
    HGrModel m_model = nullptr; // the 52 x 52 square
    HGrModel m_digit = nullptr; // the 24 x 24 key digit
    // Paint size the models were built for; a different size makes Paint release and rebuild them.
    Coord2f m_modelSize = {};
    // Rectangle of the last paint. ApplyPop positions the models from it between paints, while the
    // slot is animating.
    Rect2f m_frame = {};
    Rect2f m_rect = {};
    // Item ids of the set, 0 for an empty place.
    uint32_t m_items[2] = {};
    int32_t m_key = -1;
    // True exactly while the slot is subscribed to FRAME_MSG_UPDATE through Select, which keeps
    // subscribing and unsubscribing paired.
    bool m_animating = false;

    void OnCreate(const void* createParam);
    void OnDestroy();
    void OnResize(const FrameResizedMsg& msg);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
    void ReadItems();
    void RebuildMaterial();
    void ApplyPop();
    void PlaceDigit();
    void UpdateKey();
    void UpdateTip();
    void Select(bool selected);
    void Paint(const FramePaintDoneMsg& done);
    bool Accepts(const FrameDragMsg& drag) const;
    void Release();
    uint32_t Alpha() const {
        // Maps the pop range onto 0..255, rounded to nearest. With the range 0.75 to 1, a pop of
        // 0.875 gives 0.125 * 4 * 255 + 0.5 = 128. The factor 4 is one over the width of that
        // range and must follow any change of GM_WEAPON_SLOT_POP_OFF.
        const uint32_t alpha = uint32_t((m_pop - GM_WEAPON_SLOT_POP_OFF) * 4 * 255 + 0.5f);
        return alpha > 255 ? 255 : alpha;
    }
};

bool IGmWeaponSetShown(uint32_t set) {
    return PrefGetFlag(GM_WEAPON_BAR_PREF_SET + set) != 0;
}

uint32_t IGmWeaponActiveSet() {
    return ItemCliHasPlayerInventory() ? ItemCliGetCurrentEquipSet() : 0;
}

void IGmWeaponGetSet(uint32_t set, uint32_t items[2]) {
    // Cleared first, so that without a player inventory the caller sees an empty set instead of
    // old ids.
    items[0] = items[1] = 0;
    if (ItemCliHasPlayerInventory())
        ItemCliGetEquipSet(set, items);
}

// An archive picture; a clear texture in place of one that does not load.
HGrTexture IGmWeaponTexture(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    // The caller owns the returned handle in both cases and closes it. The fallback lets materials
    // be built as usual when the picture is absent.
    if (HGrTexture texture = GrTextureCreateFromFile(path, 0))
        return texture;
    LogMsg(LOG_ERROR, "GmWeaponBar: picture %u does not load", fileId);
    return GrTextureCreateColor(0);
}

// ----- Bar

void CGmWeaponBar::OnCreate(const void*) {
    // The texture is shared module state, so a second bar may only be created after the first
    // one's OnDestroy has cleared it.
    ASSERT_MSG(!s_bgTex, "!s_bgTex");
    s_bgTex = IGmWeaponTexture(GM_WEAPON_BAR_BG_FILE);
    m_current = int32_t(IGmWeaponActiveSet());
    FrameSetMouseInputMask(m_frameId, 0, ~0u);
    FrameSubscribe(m_frameId, UI_MSG_ITEM_EQUIP_SET_SELECT);
    FrameSubscribe(m_frameId, UI_MSG_ITEM_WEAPON_BAR);
    FrameSubscribe(m_frameId, UI_MSG_PREF_FLAG);
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
        if (IGmWeaponSetShown(set))
            CreateSlot(set);
}

void CGmWeaponBar::OnDestroy() {
    if (s_bgTex) {
        HandleClose(s_bgTex);
        s_bgTex = nullptr;
    }
}

void CGmWeaponBar::CreateSlot(uint32_t set) {
    char16_t name[8] = u"Slot";
    // Overwrites the terminator of "Slot", hence the new one at index 5: set 0 becomes "Slot1".
    // One character is enough for up to nine sets.
    name[4] = char16_t(u'1' + set);
    name[5] = 0;
    // The set number itself travels in the pointer argument, not an address; the slot's OnCreate
    // casts it back. The child code, GM_WEAPON_SLOT_CODE plus the set, is how the bar finds the
    // slot again.
    FrameCreate(m_frameId, 0, GM_WEAPON_SLOT_CODE + int32_t(set), GmWeaponSlotFrameProc,
                reinterpret_cast<const void*>(uintptr_t(set)), name);
}

void CGmWeaponBar::OnResize(const FrameResizedMsg& msg) {
    const GmWeaponBarGrid grid = GmWeaponBarComputeGrid(msg.clientWidth, msg.clientHeight);
    const float step = (1 - GM_WEAPON_OVERLAP) * grid.size;
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        const FrameId slot = FrameGetChild(m_frameId, GM_WEAPON_SLOT_CODE + int32_t(set));
        if (!slot)
            continue;
        // The place depends on the set number, not on how many slots exist, so a hidden set leaves
        // a gap. With 2 columns, size 40 and height 70 the step is 30, and set 3 lands at x = 30,
        // y = 70 - 30 - 40 = 0.
        const float x = step * float(set % grid.columns);
        const float y = msg.clientHeight - step * float(set / grid.columns) - grid.size;
        FrameSetRect(slot, {x, y}, {grid.size, grid.size});
    }
}

void CGmWeaponBar::OnMeasure(const FrameMeasureMsg& msg) {
    const GmWeaponBarGrid grid = GmWeaponBarComputeGrid(msg.availWidth, msg.availHeight);
    // Each row and column after the first adds only 0.75 of a side. Four columns of side 52 ask
    // for 4 * 52 - 0.25 * 3 * 52 = 169.
    const float s = grid.size;
    *msg.desired = {float(grid.columns) * s - GM_WEAPON_OVERLAP * float(grid.columns - 1) * s,
                    float(grid.rows) * s - GM_WEAPON_OVERLAP * float(grid.rows - 1) * s};
}

void GmWeaponBarShowSelected(CGmWeaponBar* bar, uint32_t set) {
    const GmEquipSetMsg msg = {0, set};
    // Sends to every existing slot, not just two of them: the one whose set matches grows and the
    // others shrink. Hidden sets have no child frame and are skipped.
    for (uint32_t i = 0; i < ITEM_PLAYER_EQUIP_SETS; ++i)
        if (FrameId slot = FrameGetChild(bar->m_frameId, GM_WEAPON_SLOT_CODE + int32_t(i)))
            FrameSendMessage(slot, UI_MSG_ITEM_EQUIP_SET_SELECT, &msg, nullptr);
}

void GmWeaponBarSelectSet(CGmWeaponBar* bar, uint32_t set) {
    ASSERT_MSG(set < ITEM_PLAYER_EQUIP_SETS, "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    // One request at a time, and none for a hidden set. This return also skips the announcement
    // below.
    if (bar->m_pending != -1 || !IGmWeaponSetShown(set))
        return;
    if (int32_t(set) != bar->m_current) {
        // The slots show the choice before the answer arrives. m_current keeps the old set, from
        // which UI_MSG_ITEM_WEAPON_BAR can restore the highlight.
        GmWeaponBarShowSelected(bar, set);
        bar->m_pending = int32_t(set);
        CharCliRequestEquipSet(uint8_t(set));
    } else if (CharCliAgentGetLinkedAgent(CharCliAgentGetControlled())) {
        CharCliSendControlledLinkCommand();
    }
    if (!GmChatIsCallKeyDown())
        return;
    // With the call key held the set is announced too, whether or not it was already the current
    // one. A set with both places empty is not announced.
    uint32_t items[2];
    IGmWeaponGetSet(set, items);
    if (items[0] || items[1])
        CharCliAnnounceEquipSet(CharCliAgentGetControlled(), items[0], items[1]);
}

void GmWeaponBarCycleSet(CGmWeaponBar* bar, uint32_t direction) {
    const uint32_t current = bar->m_current == -1 ? IGmWeaponActiveSet() : uint32_t(bar->m_current);
    ASSERT_MSG(current < ITEM_PLAYER_EQUIP_SETS, "currSlot < ITEM_PLAYER_EQUIP_SETS");
    uint32_t set = current;
    for (uint32_t step = 1; step <= ITEM_PLAYER_EQUIP_SETS; ++step) {
        // Adding twice the number of sets before subtracting keeps the unsigned value from
        // wrapping below zero. With four sets, current 0 and direction 0, step 1 gives (0 + 8 - 1)
        // % 4 = 3. The last step comes back to the current set, so a lone shown set selects
        // itself.
        const uint32_t candidate =
            (current + (direction ? step : ITEM_PLAYER_EQUIP_SETS * 2 - step)) %
            ITEM_PLAYER_EQUIP_SETS;
        if (IGmWeaponSetShown(candidate)) {
            set = candidate;
            break;
        }
    }
    GmWeaponBarSelectSet(bar, set);
}

void CGmWeaponBar::OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case GM_WEAPON_MSG_TEST_STATE:
        if (result)
            *static_cast<GmWeaponBarState*>(result) = {m_current, m_pending};
        break;
    case GM_WEAPON_BAR_MSG_SELECT:
        GmWeaponBarSelectSet(this, uint32_t(reinterpret_cast<uintptr_t>(param)));
        break;
    case GM_WEAPON_BAR_MSG_CYCLE:
        GmWeaponBarCycleSet(this, uint32_t(reinterpret_cast<uintptr_t>(param)));
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId == GM_WEAPON_NOTIFY_SELECT && notify->data)
            GmWeaponBarSelectSet(this, *static_cast<const uint32_t*>(notify->data));
        break;
    }
    case UI_MSG_ITEM_EQUIP_SET_SELECT: {
        const auto* msg = static_cast<const GmEquipSetMsg*>(param);
        // Only an answer naming the requested set makes it current. The pending mark is cleared
        // for any answer, since the bar would otherwise refuse every later choice.
        if (msg && int32_t(msg->set) == m_pending) {
            m_current = m_pending;
            GmWeaponBarShowSelected(this, msg->set);
        }
        m_pending = -1;
        break;
    }
    case UI_MSG_ITEM_WEAPON_BAR:
        // Gives up the pending request and shows the confirmed set again, undoing the early
        // highlight of GmWeaponBarSelectSet.
        m_pending = -1;
        if (m_current >= 0 && m_current < int32_t(ITEM_PLAYER_EQUIP_SETS))
            GmWeaponBarShowSelected(this, uint32_t(m_current));
        break;
    case UI_MSG_PREF_FLAG: {
        const auto* msg = static_cast<const PrefMsg*>(param);
        if (!msg || msg->pref < GM_WEAPON_BAR_PREF_SET ||
            msg->pref >= GM_WEAPON_BAR_PREF_SET + ITEM_PLAYER_EQUIP_SETS)
            break;
        const uint32_t set = msg->pref - GM_WEAPON_BAR_PREF_SET;
        // Looking for the child first makes a repeated flag message harmless: a slot is created
        // only if absent and destroyed only if present.
        const FrameId slot = FrameGetChild(m_frameId, GM_WEAPON_SLOT_CODE + int32_t(set));
        if (msg->word && !slot)
            CreateSlot(set);
        else if (!msg->word && slot)
            FrameDestroy(slot);
        // A new slot gets its rectangle only in OnResize, so the layout has to be redone after it
        // is created.
        FrameInvalidateLayout(m_frameId, 1);
        break;
    }
    default:
        break;
    }
}

// ----- Slot

HGrGeoset IGmWeaponQuad(float side) {
    const GmWeaponVertex vertices[4] = {
        {0, 0, 0, 0, 0}, {side, 0, 0, 1, 0}, {0, side, 0, 0, 1}, {side, side, 0, 1, 1}};
    // Two triangles sharing the edge between corners 1 and 2, listed so that both wind the same
    // way. The caller owns the geoset and closes it after building a model.
    static constexpr uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GM_WEAPON_FVF, vertices, 6, indices, 0);
}

void CGmWeaponSlot::OnCreate(const void* createParam) {
    // Must come first: ReadItems and UpdateKey below both look things up by m_set.
    m_set = uint32_t(reinterpret_cast<uintptr_t>(createParam));
    ASSERT_MSG(m_set < ITEM_PLAYER_EQUIP_SETS, "slotIndex < ITEM_PLAYER_EQUIP_SETS");
    FrameSetMouseInputMask(m_frameId, GM_WEAPON_MOUSE_DROPS, 0);
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(m_frameId, GM_WEAPON_TIP_OWNER_FLAGS, GM_WEAPON_TIP_FLAGS, offset);
    ReadItems();
    UpdateTip();
    FrameSubscribe(m_frameId, UI_MSG_ITEM_ICON_CHANGED);
    FrameSubscribe(m_frameId, UI_MSG_ITEM_EQUIP_SET_CHANGE);
    FrameSubscribe(m_frameId, FRAME_MSG_KEY_MAP_CHANGED);
    UpdateKey();
}

void CGmWeaponSlot::Release() {
    // Clearing each handle makes a second call do nothing and tells Paint to build the models
    // again.
    for (HGrModel* model : {&m_model, &m_digit}) {
        if (*model) {
            HandleClose(*model);
            *model = nullptr;
        }
    }
}

void CGmWeaponSlot::OnDestroy() {
    Release();
}

void CGmWeaponSlot::OnResize(const FrameResizedMsg& msg) {
    // The shorter side against the unscaled square of 52: a client area of 104 by 78 gives 1.5.
    // The hit test uses it to follow the drawn size.
    m_scale = std::fmin(msg.clientWidth, msg.clientHeight) / GM_WEAPON_SLOT_SIDE;
    m_rect = {msg.x0, msg.y0, msg.x1, msg.y1};
}

void CGmWeaponSlot::ReadItems() {
    IGmWeaponGetSet(m_set, m_items);
}

void CGmWeaponSlot::UpdateTip() {
    // Two items share a pair tip, a single one gets the plain item tip whichever place it is in,
    // and an empty set has its tip removed.
    if (m_items[0] && m_items[1]) {
        const GmTipItemPairCreate pair = {m_items[0], m_items[1], 0};
        FrameSetTip(m_frameId, 0, GmTipItemPairProc, &pair, sizeof(pair));
    } else if (m_items[0] || m_items[1]) {
        const GmTipItemCreate one = {m_items[0] ? m_items[0] : m_items[1], 0};
        FrameSetTip(m_frameId, 0, GmTipItemProc, &one, sizeof(one));
    } else {
        FrameClearTip(m_frameId);
    }
}

// The picture's quads: the background's two halves under the second and first items'
// icons, and the hotkey's digit in the top-left corner.
void CGmWeaponSlot::RebuildMaterial() {
    // Before the first paint there is no model; Paint calls this again once it has built one.
    if (!m_model)
        return;
    HGrTexture textures[4] = {s_bgTex, s_bgTex, nullptr, nullptr};
    uint32_t count = 2;
    int32_t transforms[4] = {GM_WEAPON_TT_LEFT, GM_WEAPON_TT_RIGHT, -1, -1};
    HGrTexture icons[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        // Walks the items backwards, so the second item's icon comes before the first's. An empty
        // place or an icon that is not there takes no layer, and count ends between 2 and 4.
        const uint32_t item = m_items[1 - i];
        if (!item)
            continue;
        icons[i] = UiIconGetItem(item);
        if (icons[i]) {
            textures[count] = icons[i];
            transforms[count] = -1;
            ++count;
        }
    }
    const uint32_t ops[4] = {GM_WEAPON_TEX_OP, GM_WEAPON_TEX_OP, GM_WEAPON_TEX_OP,
                             GM_WEAPON_TEX_OP};
    const uint32_t flags[4] = {GM_WEAPON_LAYER_FLAGS, GM_WEAPON_LAYER_FLAGS, GM_WEAPON_LAYER_FLAGS,
                               GM_WEAPON_LAYER_FLAGS};
    HGrMaterial material = GrMaterialCreate(count, textures, ops, flags, nullptr, transforms,
                                            GM_WEAPON_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    GrModelSetMaterial(m_model, material);
    // The material and icon handles obtained here are given back once the model has its material.
    // s_bgTex is not closed, because the bar owns it.
    HandleClose(material);
    for (HGrTexture icon : icons)
        if (icon)
            HandleClose(icon);
}

void CGmWeaponSlot::ApplyPop() {
    if (!m_model)
        return;
    const float w = m_modelSize.x, h = m_modelSize.y;
    // Shrinks the square around its centre. For a 52 by 52 slot at pop 0.75, k is 0.75 and the
    // offset (1 - 0.75) * 52 / 2 = 6.5 on each axis, which leaves a picture of side 39 in the
    // middle.
    const float k = m_pop * std::fmin(w, h) / GM_WEAPON_SLOT_SIDE;
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(
        GR_TRANSFORM_WORLD, {k, k, 1},
        {m_frame.x0 + (1 - m_pop) * w / 2, m_frame.y0 + (1 - m_pop) * h / 2, 0});
    // Both models take the same transform, so the digit stays in the square's corner at any pop.
    // The world transform is shared graphics state and is reset afterwards.
    GrModelSetWorldTransform(m_model, 0);
    GrModelSetWorldTransform(m_digit, 0);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetColor(m_model, Alpha() << 24 | 0xFFFFFF);
    GrModelSetColor(m_digit, Alpha() << 24 | 0xFFFFFF);
}

void CGmWeaponSlot::PlaceDigit() {
    if (!m_digit)
        return;
    // The cell number splits into column (cell % 5) and row (cell / 5). Key 48 has cell 9, so
    // column 4 and row 1, and its u offset is (4 + 0.0390625) * 0.1875, about 0.757.
    const uint32_t cell = GmWeaponBarDigitCell(m_key);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(
        GR_TRANSFORM_TEXTURE, {GM_WEAPON_DIGIT_SCALE, GM_WEAPON_DIGIT_SCALE, 1},
        {(float(cell % GM_WEAPON_DIGIT_COLUMNS) + GM_WEAPON_DIGIT_INSET) * GM_WEAPON_DIGIT_SCALE,
         (float(cell / GM_WEAPON_DIGIT_COLUMNS) + GM_WEAPON_DIGIT_INSET) * GM_WEAPON_DIGIT_SCALE,
         0});
    GrModelSetTextureTransform(m_digit, GM_WEAPON_TT_DIGIT);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
}

void CGmWeaponSlot::UpdateKey() {
    uint32_t index = 0, osKey = 0;
    // Takes the first key the map returns for this set's command, or -1 if there is none, which
    // shows the blank cell.
    const int32_t key =
        FrameKeyMapEnum(GM_WEAPON_BAR_KEY_SET + m_set, &index, &osKey) ? int32_t(osKey) : -1;
    // An unchanged key needs no work. At creation the digit model does not exist yet, so
    // PlaceDigit returns and Paint places the digit later.
    if (key == m_key && m_key != -1)
        return;
    m_key = key;
    PlaceDigit();
}

void CGmWeaponSlot::Select(bool selected) {
    m_selected = selected;
    // Neighbours overlap, so the selected slot gets a layer of its own, 1 against 0 for the rest.
    FrameSetLayer(m_frameId, selected ? 1 : 0);
    // A change of mind in mid-animation only flips m_selected; the running updates carry on from
    // the present m_pop. A slot already at its end value unsubscribes on its first update.
    if (!m_animating) {
        m_animating = true;
        FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
    }
}

void CGmWeaponSlot::Paint(const FramePaintDoneMsg& done) {
    const Coord2f size = {done.width, done.height};
    // Has to precede the m_model test below, which rebuilds whatever was released here.
    if (m_model && (size.x != m_modelSize.x || size.y != m_modelSize.y))
        Release();
    m_frame = done.frame;
    if (!m_model) {
        m_modelSize = size;
        HHandle square = IGmWeaponQuad(GM_WEAPON_SLOT_SIDE);
        const uint32_t op = GM_WEAPON_TEX_OP, flags = GM_WEAPON_LAYER_FLAGS;
        // A plain starting material for creating the model; RebuildMaterial replaces it later in
        // this same paint.
        HHandle background = GrMaterialCreate(1, &s_bgTex, &op, &flags, nullptr, nullptr,
                                              GM_WEAPON_MATERIAL_FLAGS, GR_SORT_DEFAULT);
        m_model = GrModelCreate(1, &square, &background, nullptr, nullptr);
        HandleClose(square);
        HandleClose(background);
        HHandle quad = IGmWeaponQuad(GM_WEAPON_DIGIT_SIDE);
        HGrTexture digits = IGmWeaponTexture(GM_WEAPON_BAR_DIGIT_FILE);
        const int32_t transform = GM_WEAPON_TT_DIGIT;
        HHandle material = GrMaterialCreate(1, &digits, &op, &flags, nullptr, &transform,
                                            GM_WEAPON_MATERIAL_FLAGS, GR_SORT_DEFAULT);
        m_digit = GrModelCreate(1, &quad, &material, nullptr, nullptr);
        HandleClose(quad);
        HandleClose(material);
        HandleClose(digits);
        GrModelSetRenderGroup(m_model, GM_WEAPON_RENDER_GROUP);
        GrModelSetRenderGroup(m_digit, GM_WEAPON_RENDER_GROUP);
        // The background's left half, then its right half.
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        // Squeezes the quad's 0..1 into half the picture's width: u runs 0 to 0.5 here and, with
        // the offset of 0.5 below, 0.5 to 1 for the right half.
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 1, 1}, {0, 0, 0});
        GrModelSetTextureTransform(m_model, GM_WEAPON_TT_LEFT);
        GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 1, 1}, {0.5f, 0, 0});
        GrModelSetTextureTransform(m_model, GM_WEAPON_TT_RIGHT);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    }
    ReadItems();
    RebuildMaterial();
    // A paint takes the selection from the inventory, not from the bar, and jumps straight to the
    // end size without animating. ApplyPop must follow, as it reads m_pop and m_frame.
    m_selected = IGmWeaponActiveSet() == m_set;
    m_pop = m_selected ? 1.0f : GM_WEAPON_SLOT_POP_OFF;
    FrameSetLayer(m_frameId, m_selected ? 1 : 0);
    ApplyPop();
    PlaceDigit();
    UpdateTip();
    const HGrModel models[2] = {m_model, m_digit};
    FrameContentAddModels(m_frameId, 2, models, GM_WEAPON_PAINT_LAYER);
}

bool CGmWeaponSlot::Accepts(const FrameDragMsg& drag) const {
    // The kind is tested before the data is read as an item id. Beyond being equippable, the item
    // needs at least one of the two lowest bits in its equip mask.
    if (drag.kind != GM_WEAPON_DRAG_ITEM || !drag.data)
        return false;
    const uint32_t item = *static_cast<const uint32_t*>(drag.data);
    return item && ItemCliCanEquip(item) && (ItemCliGetEquipMask(item) & 0x3);
}

void CGmWeaponSlot::OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case GM_WEAPON_MSG_TEST_STATE:
        if (result)
            *static_cast<GmWeaponSlotState*>(result) = {m_set,
                                                        m_selected,
                                                        m_scale,
                                                        m_pop,
                                                        {m_items[0], m_items[1]},
                                                        m_key,
                                                        GmWeaponBarDigitCell(m_key),
                                                        Alpha(),
                                                        m_rect};
        break;
    case FRAME_MSG_PAINT_DONE:
        Paint(*static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_HIT_TEST: {
        const auto* hit = static_cast<const FrameHitTestMsg*>(param);
        // Hits count only on the square as drawn, centred in the frame. For a slot of 40 at pop
        // 0.75 half is 15, so the outer 5 units on each side miss and leave the overlapped strip
        // to the neighbour.
        const float half = GM_WEAPON_SLOT_SIDE * m_scale * m_pop / 2;
        const bool inside = std::fabs(hit->x - hit->width / 2) <= half &&
                            std::fabs(hit->y - hit->height / 2) <= half;
        if (hit->result)
            *hit->result = inside ? 1 : 0;
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        // The parent bar receives this as FRAME_MSG_NOTIFY and reads the set number through the
        // pointer.
        if (static_cast<const FrameMouseMsg*>(param)->button == 0)
            FrameNotifyParent(m_frameId, GM_WEAPON_NOTIFY_SELECT, &m_set, nullptr);
        break;
    case FRAME_MSG_DRAG_OVER: {
        const auto* drag = static_cast<const FrameDragMsg*>(param);
        if (drag->acceptOut && Accepts(*drag))
            *drag->acceptOut = GM_WEAPON_SLOT_DROP;
        break;
    }
    case FRAME_MSG_DRAG_DROP: {
        const auto* drag = static_cast<const FrameDragMsg*>(param);
        if (!Accepts(*drag))
            break;
        // Dropping on an unselected slot only asks for that set; the item is not used. On the
        // selected slot the item is broadcast for use on the controlled agent.
        if (!m_selected) {
            FrameNotifyParent(m_frameId, GM_WEAPON_NOTIFY_SELECT, &m_set, nullptr);
            break;
        }
        const uint32_t use[2] = {*static_cast<const uint32_t*>(drag->data),
                                 CharCliAgentGetControlled()};
        FrameBroadcast(UI_MSG_ITEM_USE_ON_AGENT, use, nullptr);
        break;
    }
    case UI_MSG_ITEM_EQUIP_SET_SELECT:
        if (param)
            Select(static_cast<const GmEquipSetMsg*>(param)->set == m_set);
        break;
    case FRAME_MSG_UPDATE: {
        // Time-based, so the speed does not depend on the frame rate. Updates of 0.05 s move the
        // pop by 0.1 each: 0.75, 0.85, 0.95, then clamped to 1.
        const float step = GM_WEAPON_POP_SPEED * static_cast<const FrameUpdateMsg*>(param)->elapsed;
        bool done;
        if (m_selected) {
            m_pop = std::fmin(1.0f, m_pop + step);
            done = m_pop >= 1.0f;
        } else {
            m_pop = std::fmax(GM_WEAPON_SLOT_POP_OFF, m_pop - step);
            done = m_pop <= GM_WEAPON_SLOT_POP_OFF;
        }
        // The update that reaches the end unsubscribes but still goes on to ApplyPop, so the final
        // size and alpha are applied.
        if (done && m_animating) {
            m_animating = false;
            FrameUnsubscribe(m_frameId, FRAME_MSG_UPDATE);
        }
        ApplyPop();
        break;
    }
    case UI_MSG_ITEM_EQUIP_SET_CHANGE:
        if (param && static_cast<const GmEquipSetMsg*>(param)->set == m_set) {
            ReadItems();
            RebuildMaterial();
            UpdateTip();
        }
        break;
    case UI_MSG_ITEM_ICON_CHANGED:
        if (param) {
            const uint32_t item = *static_cast<const uint32_t*>(param);
            // The test for 0 matters: an empty place also holds 0 and would otherwise match.
            if (item && (item == m_items[0] || item == m_items[1]))
                RebuildMaterial();
        }
        break;
    case FRAME_MSG_KEY_MAP_CHANGED:
        UpdateKey();
        break;
    default:
        break;
    }
}

} // namespace

GmWeaponBarGrid GmWeaponBarComputeGrid(float width, float height) {
    // Avoids dividing by zero; a size of 0 collapses the slots until a real height arrives.
    if (height == 0)
        return {4, 1, 0};
    const float ratio = width / height;
    uint32_t columns = 1;
    // With four sets, c columns and 4 / c rows have the ratio c * c / 4: 0.25, 1 and 4. The
    // nearest one wins, and a tie keeps fewer columns because the comparison is strict. A 200 by
    // 100 area has ratio 2, at distances 1.75, 1 and 2, so it gets 2 columns.
    float best = std::fabs(0.25f - ratio);
    for (uint32_t c : {2u, 4u}) {
        const float distance = std::fabs(float(c * c) / 4 - ratio);
        if (distance < best) {
            best = distance;
            columns = c;
        }
    }
    const uint32_t rows = ITEM_PLAYER_EQUIP_SETS / columns;
    // Extent of n overlapping slots measured in slot sides: 1, 1.75 or 3.25 for 1, 2 or 4.
    // Dividing the area by it gives the largest side that fits; 200 by 100 with 2 by 2 slots gives
    // min(114.3, 57.1) = 57.1.
    const float span = [](uint32_t n) {
        return float(n) - GM_WEAPON_OVERLAP * float(n - 1);
    }(columns);
    const float spanRows = float(rows) - GM_WEAPON_OVERLAP * float(rows - 1);
    return {columns, rows, std::fmin(width / span, height / spanRows)};
}

uint32_t GmWeaponBarDigitCell(int32_t key) {
    // Two key ranges share cells 0 to 8, so keys 51 and 98 both give cell 2, while 48 and 95 share
    // cell 9. Keys 32 to 43 follow in cells 10 to 21, and anything else, including -1 for no key,
    // gets the blank cell.
    if (key >= 49 && key <= 57)
        return uint32_t(key - 49);
    if (key == 48 || key == 95)
        return 9;
    if (key >= 96 && key <= 104)
        return uint32_t(key - 96);
    if (key >= 32 && key <= 43)
        return uint32_t(key - 22);
    return GM_WEAPON_DIGIT_BLANK;
}

int GmWeaponBarFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGmWeaponBar::Proc(hdr, param, result);
}

int GmWeaponSlotFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGmWeaponSlot::Proc(hdr, param, result);
}

GmWeaponBarState GmWeaponBarGetState(FrameId bar) {
    // OnMessage writes the record through the result pointer. If no bar handles the message, the
    // caller gets -1 for both fields.
    GmWeaponBarState state = {-1, -1};
    FrameSendMessage(bar, GM_WEAPON_MSG_TEST_STATE, nullptr, &state);
    return state;
}

GmWeaponSlotState GmWeaponSlotGetState(FrameId slot) {
    GmWeaponSlotState state = {};
    FrameSendMessage(slot, GM_WEAPON_MSG_TEST_STATE, nullptr, &state);
    return state;
}
