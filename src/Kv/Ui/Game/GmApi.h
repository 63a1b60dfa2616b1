// The game-UI API: what the UI shell and the game windows call instead of reaching into
// the game controls or the camera directly: the skill images' shared icon texture cache,
// camera defaults, a few text and classification utilities, and the test whether
// selecting an agent may move the view focus to it. Game thread only.
#pragma once

#include "Kv/Ui/Game/GmCam.h"

#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"

#include <cstdint>

class GmCtlTextureCache;

// The skill images' icon texture cache, while anyone holds a reference.
namespace Controls::SkillImage {
extern GmCtlTextureCache* s_iconTextureCache;
extern uint32_t s_iconTextureCacheReferenceCount;
} // namespace Controls::SkillImage

// Icons kept when the game view goes, used or not.
constexpr uint32_t GM_SKILL_ICON_CACHE_KEEP = 100;

// The first reference creates the cache, the last release destroys it (the Game frame's).
void GmSkillIconCacheAddRef();
void GmSkillIconCacheRelease();
// Loads each icon ahead of use, without a reference.
void GmSkillIconCachePreload(uint32_t count, const uint32_t* fileIds);
void GmSkillIconCacheTrim();
// UI message 0x10000111 {count, file ids}: the icons a map announces.
void GmSkillIconCacheOnMessage(uint32_t count, const uint32_t* fileIds);

// Camera defaults, from the preferences at start-up and from the customize dialog.
void GmCameraSetDefaultFov(float degrees);
// The mouse-look sensitivity, never below 0.001: the camera's own setter under this name.
inline constexpr auto& GmCameraSetSensitivity = GmCamSetSensitivity;
// The view of a map's start: the spawn point and the facing angle.
void GmCameraGetStartView(const Coord2f& spawn, float facing, Coord3f* eye, Coord3f* look);

// Ranks 0..12 for an attribute skill, 0..15 for a title skill, concise or full as asked.
const char16_t* GmSkillGetTopRankDescription(uint32_t skill, bool concise);

constexpr uint32_t GM_MISSION_DISPLAY_LOCKED = 10;
// The type map labels and location tags show for the mission.
uint32_t GmMissionGetDisplayType(uint32_t mission);
// Seconds a notice stays on screen: 1 + 0.075 per character.
float GmTextGetDisplaySeconds(const char16_t* text);

constexpr uint32_t GM_ITEM_TYPE_TEXT_NONE = 100298;
// The text id naming an item type's unlock kind in the PvP item and unlock lists.
uint32_t GmItemTypeGetText(uint32_t type, uint32_t flags);

// Whether selecting the agent, or the player's agent, may move the view focus to it:
// the own one always, party members' only while the own character is dead, every one
// while observing. Player 0 names no player.
bool GmAgentCanFocusView(AgentId agent);
bool GmPlayerCanFocusView(uint32_t playerId);

// Friend categories of a player met in a party and of a trade partner.
constexpr uint32_t GM_FRIEND_CATEGORY_PARTY = 3;
constexpr uint32_t GM_FRIEND_CATEGORY_TRADE = 4;
// A local friend entry under the player's character name; false when the name is unknown.
bool GmFriendAddPlayer(uint32_t playerId, uint32_t category);
