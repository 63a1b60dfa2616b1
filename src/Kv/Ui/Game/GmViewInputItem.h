// The game view's rows for heroes and items: the hero-commander, pet and hero-skill
// command keys, the party messages that add and remove hero commanders, and the item
// requests the windows broadcast to the view. Ids in a request may name an item or agent
// the server has removed since: such a request is logged and dropped.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Commands 220..226, 229..257 and 262..297 (commander windows, pets, hero skills); false
// for any other key.
bool GmViewOnHeroCommand(FrameId view, uint32_t key);
// The commander slot 0..6 and skill slot 0..7 of a hero-skill command; false for another.
bool GmViewHeroSkillKey(uint32_t key, uint32_t* slot, uint32_t* hotKey);
// The windows' item requests (GmItemHelpers.h) and the party's own heroes coming and
// going, which the hero commanders follow; false for another message.
bool GmViewOnHeroItemMessage(FrameId view, uint32_t msg, const void* param);
void GmViewHeroItemSubscribe(FrameId view);
// The quantity popup of a move into a bag (the view's child GM_VIEW_CHILD_SPLIT_MOVE)
// answered: that many of the item go to the slot it kept.
constexpr int32_t GM_VIEW_CHILD_SPLIT_MOVE = 109;
void GmViewOnItemSplitMoveNotify(const FrameNotifyMsg& notify);
