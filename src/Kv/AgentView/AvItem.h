// The view of an item lying on the ground: its model with an idle sequence and a
// sparkle, its drop and pick-up staging with the views of droppers and pickers, and its
// name label (grey when it belongs to someone else).
#pragma once

#include "Kv/AgentView/AvAgent.h"

#include <cstdint>

enum : uint32_t {
    AV_ITEM_FLAG_SHOWN = 0x8000,
    AV_ITEM_FLAG_PICKING_UP = 0x10000,
};
// Filter bit: items owned by another agent than the focus agent fail.
constexpr uint32_t AV_FILTER_OWN_ITEMS = 0x1000000;
constexpr uint32_t AV_ITEM_SPARKLE_FILE = 23098;
constexpr uint32_t AV_ITEM_DROP_FILE = 84584;
constexpr uint32_t AV_ITEM_DROP_POINT = 0x8EBF;
constexpr uint32_t AV_ITEM_DROP_SOUND = 91607;
constexpr uint32_t AV_ITEM_PICKUP_SOUND = 91614;
constexpr uint32_t AV_ITEM_IDLE_SEQUENCE = 0x303E5306;
constexpr uint32_t AV_ITEM_MODEL_FLAGS = 2;
// The trigger that ends the drop effect.
constexpr uint32_t AV_TRIGGER_ITEM_DROP_END = 20;
// Broadcast with the item id when the focus agent picks an item up.
constexpr uint32_t AV_UI_MSG_ITEM_PICKED_UP = 0x100000F4;
constexpr uint32_t AV_ITEM_OWNER_TEXT = 2502;
constexpr uint32_t AV_ITEM_OWNER_PARAM = 10;
constexpr uint32_t AV_ITEM_OTHERS_COLOR = 0xFF808080;
constexpr uint32_t AV_ITEM_LINE_BREAK_TEXT = 2;

// Who holds an item until its drop moment.
enum AvItemHolderKind : uint32_t {
    AV_ITEM_HOLDER_CHAR = 0,
    AV_ITEM_HOLDER_GADGET = 1,
    AV_ITEM_HOLDER_KINDS = 2,
};

// What the item view needs from libraries it may not call itself. The sound and the
// composite model default to nothing; linking defaults to the model library's.
struct AvItemCalls {
    void (*playSound)(uint32_t fileId, const Coord3f& position);
    HModel (*createCompositeModel)(uint32_t item, const Coord3f& position);
    void (*link)(HModel parent, uint32_t key, HModel child);
    void (*unlink)(HModel parent, uint32_t key, HModel child);
};
const AvItemCalls& AvItemGetCalls();
// Null puts the defaults back.
void AvItemSetCalls(const AvItemCalls* calls);

namespace IAgentView {

class CItem : public CAgent {
public:
    CItem(AgentId agent, uint32_t item);

    void GetSelectStyle(bool large, AvSelectStyle* style) override;
    void GetLabel(AvLabel* label, AvLabelExtra* extra) override;
    ~CItem() override;
    void Update(float seconds) override;
    void FlushSequences() override {}
    bool HitTest(const Coord3f& origin, const Coord3f& direction, float* distance) override;
    bool Render(bool culled, float time, TArray<HGrModel>* list) override;
    bool MatchFilter(uint32_t mask, float* bias) override;
    void OnSequenceEvent(const void* event) override;

    void LoadModel();
    void Reload();
    void ShowUp();
    void DropWithAnimation();
    void SetOwner(AgentId owner);
    void UpdateOwnerFlag();
    // The description, with the owner's line when a character owns the item.
    const char16_t* OwnedDescription() const;

    AgentId m_owner = 0;
    uint32_t m_itemId;
    HModel m_dropModel = nullptr;
    HModel m_sparkleModel = nullptr;
};

} // namespace IAgentView

// Drop and pick-up sounds by the item type byte.
uint32_t AvItemDropSound(uint8_t type);
uint32_t AvItemPickUpSound(uint8_t type);

// ----- Entry points (the agent-view API forwards to these)
// Creates the view and adds it to the manager (any earlier view of the agent is the
// caller's to remove).
IAgentView::CItem* AvItemViewCreate(AgentId agent, uint32_t item);
// The item is announced as carried: its view waits for the dropper's event.
void AvItemViewAddPending(AgentId item);
// The holder drops the item at its drop moment.
void AvItemViewHold(AvItemHolderKind kind, AgentId item, AgentId holder);
// The holder's drop moment: every item it holds drops with the animation.
void AvItemViewDropHeld(AvItemHolderKind kind, AgentId holder);
void AvItemViewSetOwner(AgentId item, AgentId owner);
uint32_t AvItemViewGetItemId(AgentId item);
void AvItemViewReload(AgentId item);
void AvItemViewRemove(AgentId item);
void AvItemViewPickUp(AgentId item, AgentId picker);
// The picker's pick-up moment (event 16 of its action 13).
void AvItemViewPickUpEvent(AgentId picker);
// The focus agent changed: every item re-evaluates its owner flag.
void AvItemViewFocusChanged();
// Empties the module lists (the views themselves go with the manager).
void AvItemViewShutdown();
uint32_t AvItemViewPendingCount();
uint32_t AvItemViewPickUpCount();
