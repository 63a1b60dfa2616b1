// The game view's input rows for heroes and items: the hero-commander, pet and hero-skill
// command keys, and the item requests the windows broadcast to the view (use on an agent,
// move into a bag). Ids in a request may name an item or agent the server has removed
// since: such a request is logged and dropped.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Commands 220..226, 229..257 and 262..297 (commander windows, pets, hero skills); false
// for any other key.
bool GmViewOnHeroCommand(FrameId view, uint32_t key);
// The commander slot 0..6 and skill slot 0..7 of a hero-skill command; false for another.
bool GmViewHeroSkillKey(uint32_t key, uint32_t* slot, uint32_t* hotKey);
// UI_MSG_ITEM_USE_ON_AGENT and UI_MSG_ITEM_MOVE; false for another message.
bool GmViewOnItemRequest(FrameId view, uint32_t msg, const void* param);
void GmViewItemSubscribe(FrameId view);
