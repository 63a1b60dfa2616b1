/*
 * Builds the models of items on the ground and stages their appearance, drop and pick-up. A new
 * view shows itself at once, unless its agent was announced as pending; then it stays undrawn
 * until its holder's drop event starts the drop effect, whose end trigger leads to ShowUp. A
 * pick-up by a character keeps the view alive until that picker's event removes it. The entry
 * points find views through the manager by agent id and share one set of lists, so an item must be
 * announced before its view is created and held before its holder drops it. Sounds, composite
 * models and linking go through a replaceable call table.
 */
#include "Kv/AgentView/AvItem.h"

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/AgentView/AvSound.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include <algorithm>

using IAgentView::CAgent;
using IAgentView::CItem;

namespace {

// World z grows downwards, so up is -1; HitTest likewise subtracts the height from z to reach the
// top.
constexpr Coord3f ITEM_UP = {0, 0, -1};
// Widens the cylinder for the mouse ray: a radius of 20 is tested as 30, and an item lower than 25
// is tested as 25 high.
constexpr float ITEM_HIT_RADIUS_FACTOR = 1.5f;
constexpr float ITEM_HIT_MIN_HEIGHT = 25.0f;
constexpr uint32_t ITEM_DROP_SEQUENCE = 0;

void DefaultPlaySound(uint32_t fileId, const Coord3f& position) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    AvSoundPlayAt(path, position, false);
}
// With this default a composite item gets a null model, and LoadModel leaves its view without one.
HModel DefaultCreateComposite(uint32_t, const Coord3f&) {
    return nullptr;
}
void DefaultLink(HModel parent, uint32_t key, HModel child) {
    ModelLink(parent, key, child, 0);
}
void DefaultUnlink(HModel parent, uint32_t key, HModel child) {
    ModelUnlink(parent, key, child);
}
const AvItemCalls ITEM_DEFAULT_CALLS = {DefaultPlaySound, DefaultCreateComposite, DefaultLink,
                                   DefaultUnlink};
// Never null, since AvItemSetCalls swaps null for the defaults; callers use it unchecked.
const AvItemCalls* s_itemCalls = &ITEM_DEFAULT_CALLS;

// The other agent is the holder in the holder lists and the picker in the pick-up list.
struct ItemPair {
    AgentId item, other;
};

struct ItemLists {
    TArray<AgentId> pending;
    TArray<ItemPair> holders[AV_ITEM_HOLDER_KINDS];
    TArray<ItemPair> pickUps;
};
ItemLists& IItems() {
    static ItemLists lists;
    return lists;
}

// Fills the gap with the last entry, so the order changes: removing index 1 from a, b, c, d leaves
// a, d, c. A loop that goes on must look at index i again.
template <typename T>
void RemoveAt(TArray<T>* list, uint32_t i) {
    (*list)[i] = (*list)[list->Count() - 1];
    list->Shrink(list->Count() - 1);
}

// Only the first count bytes of types are valid. The rest are zero and would otherwise match type
// 0.
struct SoundRow {
    uint32_t drop, pickUp;
    uint8_t types[4];
    uint32_t count;
};
const SoundRow SOUND_ROWS[] = {
    {91602, 91603, {0, 19}, 2},         {91612, 91613, {2, 15, 16, 24}, 4},
    {91617, 91618, {4, 13, 27, 32}, 4}, {91626, 91627, {5, 26}, 2},
    {91604, 91605, {7}, 1},             {91619, 91620, {10}, 1},
    {91606, 91611, {20}, 1},
};

const SoundRow* FindSoundRow(uint8_t type) {
    for (const SoundRow& row : SOUND_ROWS)
        for (uint32_t i = 0; i < row.count; ++i)
            if (row.types[i] == type)
                return &row;
    return nullptr;
}

// Can return null. A handle it returns is the caller's to close.
HModel CreateFileModel(uint32_t fileId, const Coord3f& position, uint32_t flags) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return AvModel().create(path, &position, flags);
}

uint8_t ItemType(uint32_t item) {
    const ItemCliData* data = ItemCliGetData(item);
    return data ? data->type : ITEM_TYPE_NONE;
}

// The type tag is what permits the cast: an agent whose view is of another type gives null.
CItem* FindItem(AgentId agent) {
    return static_cast<CItem*>(ManagerFindAgentTyped(agent, AV_TYPE_ITEM));
}

} // namespace

const AvItemCalls& AvItemGetCalls() {
    return *s_itemCalls;
}

void AvItemSetCalls(const AvItemCalls* calls) {
    s_itemCalls = calls ? calls : &ITEM_DEFAULT_CALLS;
}

// Type 15 is in the second row, so it drops with 91612 and is picked up with 91613; type 1 is in
// no row and takes the two default sounds.
uint32_t AvItemDropSound(uint8_t type) {
    const SoundRow* row = FindSoundRow(type);
    return row ? row->drop : AV_ITEM_DROP_SOUND;
}

uint32_t AvItemPickUpSound(uint8_t type) {
    const SoundRow* row = FindSoundRow(type);
    return row && row->drop ? row->pickUp : AV_ITEM_PICKUP_SOUND;
}

// The model is loaded in either case, so it is ready when a carried item drops. Finding the agent
// in the pending list uses the entry up and leaves the shown flag clear, which keeps Render from
// drawing the view.
CItem::CItem(AgentId agent, uint32_t item) : CAgent(agent, AV_TYPE_ITEM), m_itemId(item) {
    LoadModel();
    TArray<AgentId>& pending = IItems().pending;
    for (uint32_t i = 0; i < pending.Count(); ++i)
        if (pending[i] == agent) {
            RemoveAt(&pending, i);
            return;
        }
    m_flags |= AV_ITEM_FLAG_SHOWN;
    ShowUp();
}

// A view that goes while still being picked up takes its pair out of the pick-up list. The event
// path clears the flag first, having removed the pair itself.
CItem::~CItem() {
    if (m_flags & AV_ITEM_FLAG_PICKING_UP) {
        TArray<ItemPair>& pickUps = IItems().pickUps;
        for (uint32_t i = 0; i < pickUps.Count(); ++i)
            if (pickUps[i].item == m_agentId) {
                RemoveAt(&pickUps, i);
                break;
            }
    }
    if (m_sparkleModel)
        AvModel().close(m_sparkleModel);
    if (m_dropModel)
        AvModel().close(m_dropModel);
}

// Without item data or a model this returns early and sets nothing on the view. Item files are
// recoloured only when their colour is not the identity.
void CItem::LoadModel() {
    const ItemCliData* data = ItemCliGetData(m_itemId);
    if (!data)
        return;
    HModel model = nullptr;
    if (data->flags & ITEM_FLAG_COMPOSITE) {
        model = s_itemCalls->createCompositeModel(m_itemId, m_position);
    } else {
        model = CreateFileModel(data->modelFileId, m_position, AV_ITEM_MODEL_FLAGS);
        if (model && !ConstItemColorIsIdentity(data->color, data->colorFlags)) {
            ConstColorShift shift = {};
            ConstItemColorDecode(data->color, data->colorFlags, 0, &shift);
            HGrTexture blit = nullptr, second = nullptr;
            // Only the first texture is adjusted; the second comes with the same call and merely
            // has to be closed.
            AvModel().getTexture(model, 1, &blit, &second);
            if (blit)
                GrTextureAdjust(blit, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                                shift.lightness);
            // The model keeps its own references: these handles are ours to close.
            if (blit)
                HandleClose(blit);
            if (second)
                HandleClose(second);
        }
    }
    if (!model)
        return;
    // The view takes the model over here and the local handle is closed, so the calls after that
    // go through m_model.
    SetModel(model);
    AvModel().close(model);
    AvModel().setSequence(m_model, AV_ITEM_IDLE_SEQUENCE, 3);
    AvModel().setPosition(m_model, m_position, {m_facingDir.x, m_facingDir.y, 0}, ITEM_UP);
}

void CItem::Reload() {
    if (m_model) {
        // The duplicate keeps the old model alive past ReleaseModel: the manager closes it at the
        // start of its next update.
        AvManagerDeferClose(AvModel().duplicate(m_model));
        ReleaseModel();
    }
    LoadModel();
}

// The common end of every way an item appears: at creation, after the drop effect, or when that
// effect cannot be made. An item without data still sparkles, and a sparkle that already exists is
// kept.
void CItem::ShowUp() {
    const ItemCliData* data = ItemCliGetData(m_itemId);
    if (!(data && (data->flags & ITEM_FLAG_NO_SPARKLE)) && !m_sparkleModel)
        m_sparkleModel = CreateFileModel(AV_ITEM_SPARKLE_FILE, m_position, AV_ITEM_MODEL_FLAGS);
    s_itemCalls->playSound(AvItemDropSound(ItemType(m_itemId)), m_position);
    // SetOwner leaves the flag alone while the item is not shown, so it is brought up to date
    // here.
    UpdateOwnerFlag();
}

void CItem::DropWithAnimation() {
    m_flags |= AV_ITEM_FLAG_SHOWN;
    if (m_dropModel)
        AvModel().close(m_dropModel);
    m_dropModel = CreateFileModel(AV_ITEM_DROP_FILE, m_position, AV_ITEM_MODEL_FLAGS);
    // The value ~0u covers both a missing effect model and a missing sequence. Either way the item
    // skips the animation and shows up at once.
    const uint32_t index = m_dropModel ? SeqFindIndex(m_dropModel, ITEM_DROP_SEQUENCE, 0) : ~0u;
    if (index == ~0u) {
        if (m_dropModel)
            AvModel().close(m_dropModel);
        m_dropModel = nullptr;
        ShowUp();
        return;
    }
    if (m_model)
        s_itemCalls->link(m_dropModel, AV_ITEM_DROP_POINT, m_model);
    // Set to the length of the drop sequence and carrying the agent id; OnSequenceEvent waits for
    // this trigger type to finish the drop.
    AvTriggerCreate(AV_TRIGGER_ITEM_DROP_END, SeqGetLength(m_dropModel, index), 0, nullptr,
                    m_agentId);
}

// Ignores other trigger types, and a drop end that finds no effect model.
void CItem::OnSequenceEvent(const void* event) {
    const auto* trigger = static_cast<const IAgentView::CTrigger*>(event);
    if (trigger->m_type != AV_TRIGGER_ITEM_DROP_END || !m_dropModel)
        return;
    // The item model must come off the effect before the effect is closed; from then on Render
    // draws it by itself.
    if (m_model)
        s_itemCalls->unlink(m_dropModel, AV_ITEM_DROP_POINT, m_model);
    AvModel().close(m_dropModel);
    m_dropModel = nullptr;
    ShowUp();
}

// An owner of 0 is nobody, so only the item data counts then. With owner 12 and focus agent 7 the
// flag is set whatever the data says.
void CItem::UpdateOwnerFlag() {
    const ItemCliData* data = ItemCliGetData(m_itemId);
    const bool other = m_owner && m_owner != AvManagerGetFocusAgent();
    SetFlags(AV_FLAG_NO_FAINT_LABEL,
             (data && (data->flags & ITEM_FLAG_NO_FAINT_LABEL)) || other);
}

void CItem::SetOwner(AgentId owner) {
    if (owner == m_owner)
        return;
    m_owner = owner;
    AvSelectRefreshAgent(m_agentId);
    RefreshLabel();
    if (m_flags & AV_ITEM_FLAG_SHOWN)
        UpdateOwnerFlag();
}

void CItem::GetSelectStyle(bool large, AvSelectStyle* style) {
    *style = {large ? 0xFF00FF00u : 0x6000FF00u, 1};
}

// Either output may be null. Both are cleared first, so an item that fails validation yields an
// empty label.
void CItem::GetLabel(AvLabel* label, AvLabelExtra* extra) {
    if (label)
        *label = {};
    if (extra)
        *extra = {};
    if (!ItemCliValidate(m_itemId))
        return;
    // An owner that no longer exists is forgotten here, before ownership is judged, so asking for
    // a label can change the view.
    if (m_owner && !AgentIsValid(m_owner))
        m_owner = 0;
    const bool mine = !m_owner || m_owner == AvManagerGetFocusAgent();
    if (label) {
        label->bright = 1;
        label->text =
            ItemCliGetName(m_itemId, mine ? 255 : 254, ItemCliGetQuantity(m_itemId));
        label->color = label->faintColor = mine ? 0 : AV_ITEM_OTHERS_COLOR;
    }
    if (extra)
        extra->text = OwnedDescription();
}

// Falls back to the plain description whenever a piece is missing: no owner, an owner that is not
// a character, or no name for it.
const char16_t* CItem::OwnedDescription() const {
    const char16_t* text = ItemCliGetDescription(m_itemId, 255, 0);
    uint32_t def = 0;
    void* data = nullptr;
    if (!m_owner || !AgentGetDef(m_owner, &def, &data) || def != KV_AGENTDEF_CHAR)
        return text;
    const char16_t* name = AvCharGetClient().getName(m_owner);
    if (!name)
        return text;
    const TextParam params[] = {TextParamText(AV_ITEM_OWNER_PARAM, name), TEXT_PARAM_END};
    if (!text) // nothing to break the line after
        return TextEncodeIdParams(AV_ITEM_OWNER_TEXT, params);
    return TextConcatIdParams(TextConcatId(text, AV_ITEM_LINE_BREAK_TEXT), AV_ITEM_OWNER_TEXT,
                              params);
}

void CItem::Update(float seconds) {
    if (!(m_flags & AV_ITEM_FLAG_PICKING_UP))
        CAgent::Update(seconds);
}

// With z -100, height 10 and radius 20, the cylinder runs from -125 to -100 with radius 30. A
// fully transparent item cannot be hit.
bool CItem::HitTest(const Coord3f& origin, const Coord3f& direction, float* distance) {
    if (!m_opacity)
        return false;
    const AvCylinder cylinder = {m_position.x, m_position.y, Radius() * ITEM_HIT_RADIUS_FACTOR,
                                 m_position.z - std::max(Height(), ITEM_HIT_MIN_HEIGHT),
                                 m_position.z};
    return AvRayHitsCylinder(cylinder, origin, direction, distance);
}

bool CItem::Render(bool culled, float time, TArray<HGrModel>* list) {
    if (culled)
        return false;
    if (AvManagerGetMode() & AV_MODE_SUSPENDED) {
        const uint8_t type = ItemType(m_itemId);
        if (type != 6 && type != 21)
            return false;
    }
    // Runs before the opacity test, so a change it makes counts in this frame.
    UpdateFade();
    if (!(m_flags & AV_ITEM_FLAG_SHOWN) || !m_opacity)
        return false;
    // During the drop the item model hangs from the effect model, which is therefore updated in
    // its place.
    if (HModel model = m_dropModel ? m_dropModel : m_model)
        AvModel().update(model, time, list, 0);
    if (m_sparkleModel)
        AvModel().update(m_sparkleModel, time, list, 0);
    m_flags |= AV_FLAG_POSED;
    return true;
}

// An item being picked up matches no filter, so it can be neither picked nor enumerated. An owner
// that is no longer valid counts as no owner, but unlike GetLabel this leaves m_owner alone.
bool CItem::MatchFilter(uint32_t mask, float* bias) {
    *bias = 0;
    if (!(mask & AV_TYPE_ITEM) || (m_flags & AV_ITEM_FLAG_PICKING_UP))
        return false;
    if ((mask & AV_FILTER_OWN_ITEMS) && m_owner && AgentIsValid(m_owner) &&
        m_owner != AvManagerGetFocusAgent())
        return false;
    return true;
}

// ----- Entry points

CItem* AvItemViewCreate(AgentId agent, uint32_t item) {
    // The constructor consults the pending list, and the manager owns the view once it is added:
    // AvManagerRemove deletes it.
    CItem* view = new CItem(agent, item);
    AvManagerAdd(view);
    return view;
}

void AvItemViewAddPending(AgentId item) {
    IItems().pending.Add(item);
}

// Stores ids only, so neither the item nor the holder needs a view yet.
void AvItemViewHold(AvItemHolderKind kind, AgentId item, AgentId holder) {
    IItems().holders[kind].Add({item, holder});
}

void AvItemViewDropHeld(AvItemHolderKind kind, AgentId holder) {
    TArray<ItemPair>& pairs = IItems().holders[kind];
    // The index moves on only past pairs that stay, because RemoveAt puts the last pair into the
    // freed place.
    for (uint32_t i = 0; i < pairs.Count();) {
        if (pairs[i].other != holder) {
            ++i;
            continue;
        }
        // Copied first, since RemoveAt overwrites the pair. If the item's view has gone, the pair
        // is simply dropped.
        const AgentId item = pairs[i].item;
        RemoveAt(&pairs, i);
        if (CItem* view = FindItem(item))
            view->DropWithAnimation();
    }
}

void AvItemViewSetOwner(AgentId item, AgentId owner) {
    if (CItem* view = FindItem(item))
        view->SetOwner(owner);
}

uint32_t AvItemViewGetItemId(AgentId item) {
    CItem* view = FindItem(item);
    return view ? view->m_itemId : 0;
}

void AvItemViewReload(AgentId item) {
    if (CItem* view = FindItem(item))
        view->Reload();
}

// A view being picked up is left to AvItemViewPickUpEvent, which still needs it for the sound and
// the broadcast.
void AvItemViewRemove(AgentId item) {
    CItem* view = FindItem(item);
    if (view && !(view->m_flags & AV_ITEM_FLAG_PICKING_UP))
        AvManagerRemove(view);
}

void AvItemViewPickUp(AgentId item, AgentId picker) {
    CItem* view = FindItem(item);
    if (!view)
        return;
    // Only a picker with a character view is waited for. For another picker the view goes at once,
    // unless a pick-up is already under way.
    if (ManagerFindAgentTyped(picker, AV_TYPE_CHAR)) {
        IItems().pickUps.Add({item, picker});
        view->m_flags |= AV_ITEM_FLAG_PICKING_UP;
    } else if (!(view->m_flags & AV_ITEM_FLAG_PICKING_UP)) {
        AvManagerRemove(view);
    }
}

// Removes each item this picker is taking; the sound and the interface message are for the focus
// agent's own pick-ups only.
void AvItemViewPickUpEvent(AgentId picker) {
    TArray<ItemPair>& pairs = IItems().pickUps;
    for (uint32_t i = 0; i < pairs.Count();) {
        if (pairs[i].other != picker) {
            ++i;
            continue;
        }
        const AgentId item = pairs[i].item;
        RemoveAt(&pairs, i);
        CItem* view = FindItem(item);
        if (!view)
            continue;
        if (picker == AvManagerGetFocusAgent()) {
            s_itemCalls->playSound(AvItemPickUpSound(ItemType(view->m_itemId)), view->m_position);
            uint32_t itemId = view->m_itemId;
            FrameBroadcast(AV_UI_MSG_ITEM_PICKED_UP, &itemId, nullptr);
        }
        // The pair is already out of the list, so clearing the flag spares the destructor a search
        // for it.
        view->m_flags &= ~AV_ITEM_FLAG_PICKING_UP;
        AvManagerRemove(view);
    }
}

// Items not yet shown are skipped because ShowUp evaluates the flag for them later.
void AvItemViewFocusChanged() {
    TArray<AgentId> ids;
    AvManagerEnumAgents(AV_TYPE_ITEM, &ids);
    for (uint32_t i = 0; i < ids.Count(); ++i)
        if (CItem* view = FindItem(ids[i]))
            if (view->m_flags & AV_ITEM_FLAG_SHOWN)
                view->UpdateOwnerFlag();
}

// The lists are static and outlive the views. A view destroyed later with its pick-up flag set
// just finds an empty list.
void AvItemViewShutdown() {
    ItemLists& lists = IItems();
    lists.pending.Shrink(0);
    for (TArray<ItemPair>& pairs : lists.holders)
        pairs.Shrink(0);
    lists.pickUps.Shrink(0);
}

uint32_t AvItemViewPendingCount() {
    return IItems().pending.Count();
}

uint32_t AvItemViewPickUpCount() {
    return IItems().pickUps.Count();
}
