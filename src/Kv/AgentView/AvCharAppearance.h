// What a character view shows in its hands and at its attachment points: the stance and
// weapon sound class its weapons give, the attachment key of each kind of attached model
// and the models the weapon statuses choose.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Kv/AgentView/AvCharAnim.h"
#include "Kv/Guild/Cli/GuCliApi.h"

#include <cstdint>

constexpr uint32_t AV_WEAPON_NONE = 46;
constexpr uint32_t AV_PREVIEW_SEQUENCE = 0x8985FC38;
constexpr uint32_t AV_COMPOSITE_SLOTS = 9;
constexpr uint32_t AV_WEAPON_SHIELD = 24;
constexpr uint32_t AV_WEAPON_SLOTS = 2; // main hand, off hand

// Attachment keys.
constexpr uint32_t AV_LINK_KEY_DEFAULT = 0x8EBF;
constexpr uint32_t AV_LINK_KEY_MAIN_HAND = 0x5F19EA9B;
constexpr uint32_t AV_LINK_KEY_OFF_HAND = 0x0932B878;
constexpr uint32_t AV_LINK_KEY_MISSION = 0x9A20;
constexpr uint32_t AV_LINK_KEY_OFF_HAND_ALT = 0x002AE38F;
constexpr uint32_t AV_LINK_KEY_PAIR = 0x1D0CF4FE;

// Kinds of attached models.
enum : uint32_t {
    AV_LINK_ATTACK = 0,
    AV_LINK_AURA = 1,
    AV_LINK_MISSION = 2,
    AV_LINK_STATUS_MARK = 3,
    AV_LINK_EMOTE = 5,
    AV_LINK_STATUS_MODEL = 6,
    AV_LINK_ALT_PAIR = 7,
    AV_LINK_OFF_HAND = 8,
    AV_LINK_MAIN_HAND = 9,
    AV_LINK_OFF_HAND_ALT = 10,
    AV_LINK_KEPT = 11,
};

// Visible status bits of the weapon models.
constexpr uint32_t AV_STATUS_ALT_WEAPON = 0x8000;
constexpr uint32_t AV_STATUS_OVERRIDE_MASK = 0x7FFF0000;

struct AvWeaponStyle {
    uint8_t stance;     // the letter index of the stance
    uint8_t soundClass; // the weapon sound class
};

// The weapon type of an item: the first byte of its data, none for item 0 or an item the
// item client does not know.
uint32_t AvCharItemWeaponType(uint32_t item);
// The stance and sound class of the hands' weapon types; altStance and attackKind are the
// main-hand item's (modifier 598, modifier 587).
AvWeaponStyle AvCharWeaponStyle(uint32_t mainType, uint32_t offType, bool altStance,
                                uint32_t attackKind);
// The item's style with the item client's answers for it.
AvWeaponStyle AvCharItemWeaponStyle(uint32_t mainItem, uint32_t offItem);

// The attachment key of the index-th model of a kind; modelKey is the attached model's
// own key. A key the character's animation data lacks (anim may be null: no check) gives
// the default key.
uint32_t AvCharLinkPointKey(uint32_t kind, uint32_t index, uint32_t modelKey,
                            const CCharAnim* anim);
// Whether a model of the kind has a second one (kinds 5 and 7).
bool AvCharLinkKindIsPair(uint32_t kind);

// The models a weapon override (kind k = status bits 16..23, off-hand variant v = bits
// 24..30) chooses for a main-hand type.
struct AvWeaponOverride {
    bool stop;         // nothing changes (kind 3 with another main type)
    int32_t stance;    // -1: unchanged
    uint32_t mainFile; // 0: the main-hand item stays
    uint32_t offFile;  // 0: the off-hand item stays
    uint32_t offKind;  // the attach kind of offFile
};
AvWeaponOverride AvCharWeaponOverride(uint32_t status, uint32_t mainType);
// The alternate main-hand model of a weapon type (status 0x8000): file 0 for none.
struct AvAlternateWeapon {
    uint32_t file;
    uint32_t kind;
};
AvAlternateWeapon AvCharAlternateWeapon(uint32_t mainType);

// The composite calls of the character views: the composites' library sits above the
// agent views, so it (or start-up) installs them; until then slots read empty.
struct AvCharCompositeCalls {
    void (*setSlotItem)(HHandle composite, uint32_t slot, uint32_t item, uint32_t dye);
    uint32_t (*getSlotItem)(HHandle composite, uint32_t slot);
    // A player's emblem: cleared, a guild cape (with a team colour id or 0), a team colour.
    void (*clearTabard)(HHandle composite);
    void (*setTabard)(HHandle composite, const GuildCliTabard* tabard, uint32_t teamColorId);
    void (*setTeamColor)(HHandle composite, uint32_t teamColorId);
    // New composites (with a new model handle and the class scale); null when none.
    HHandle (*createMonsterFromAgent)(AgentId agent, uint32_t classWord, const Coord3f* position,
                                      HModel* model, float* scale);
    HHandle (*createPlayer)(uint32_t createFlags, uint32_t resolution, uint32_t appearance,
                            const Coord3f* position, HModel* model, float* scale);
    // A player composite's item shown in its component (a null composite is the
    // controlled player's: never passed here).
    void (*setItem)(HHandle composite, uint32_t item, uint32_t dye, uint32_t variant);
    // The own character's composite (one reference taken, the old one released).
    void (*setControlledPlayer)(HHandle composite);
    // A new handle of the composite's model.
    HModel (*getModel)(HHandle composite);
    void (*close)(HHandle composite);
    // A new handle of the model linked for a slot's item (which: the second of two), or null.
    HModel (*getSlotModel)(HHandle composite, uint32_t slot, uint32_t which);
    // The class flags of the item in a slot.
    uint32_t (*getItemClassFlags)(HHandle composite, uint32_t slot);
};
// Null puts the defaults back.
void AvCharSetCompositeCalls(const AvCharCompositeCalls* calls);
const AvCharCompositeCalls& AvCharComposite();

// A composite's scale from class data, kept strictly inside (0.05, 20) (logged when not).
float AvCharCheckScale(float scale);

// Player composites are built at full detail (0) for the own character, on game maps or
// with the player-resolution preference; else at half (1). The preferences live above the
// agent views: their owner hands the flag down.
void AvCharSetPlayerResolution(bool full);
uint32_t AvCharCompositeDetail(bool own);

constexpr uint32_t AV_MISSION_OBJECT_FILE = 14930;
constexpr uint32_t AV_STATUS_MODEL_FILE = 195371;
constexpr uint32_t AV_STATUS_MODEL = 0x200; // visible status bit of the kind-6 model
constexpr uint32_t AV_ANIM_EQUIP = 6;
constexpr uint32_t AV_ANIM_TRANSFORM = 15;
// The visible equipment entries of an agent, and the one first tried as a model file.
constexpr uint32_t AV_EQUIP_ENTRIES = 5;
constexpr uint32_t AV_EQUIP_MODEL_ENTRY = 2;
constexpr uint32_t AV_EQUIP_VARIANT_DEFAULT = 43;

// Whether players on missions of the region carry the kind-2 object.
bool AvCharRegionHasMissionObject(uint32_t region);

// Ghost modes.
enum : uint32_t {
    AV_GHOST_MODE_LINK = 0x1,   // link to the character when the model names a key
    AV_GHOST_MODE_SCALE = 0x2,  // scaled by the character's cylinder radius / 14
    AV_GHOST_MODE_FOLLOW = 0x4, // always follows the character
    AV_GHOST_MODE_AT = 0x8,     // stands at the given position
};

namespace IAgentView {

class CChar;

// A ghost model of a character waiting for its file.
struct PendingGhost {
    CChar* owner;
    float lifetime;  // 0: the sequence's length; +infinity: until ended
    uint32_t fileId; // 0: a plain path
    const char16_t* fileName;
    TLink<PendingGhost> link;
    uint32_t mode;
    uint32_t sequenceId;
    uint32_t teamColor;  // 0: none
    uint32_t ghostFlags; // handed to the ghost with GHOST_FLAG_ANY_RESIDENCY added
    uint32_t modelFlags;
    Coord3f position;
    AgentId target; // 0: none
};

} // namespace IAgentView

// Creates the ghost now when its file is resident or not an archive id; else queues it
// (keeping only the id). The record is copied.
void AvCharQueueGhost(const IAgentView::PendingGhost& ghost);
// Once per frame: the queued ghosts whose files became resident.
void AvCharUpdatePendingGhosts();
// The view's queued ghosts are dropped.
void AvCharRemovePendingGhosts(const IAgentView::CChar* owner);
uint32_t AvCharPendingGhostCount();
