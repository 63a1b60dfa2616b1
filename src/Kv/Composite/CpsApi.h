// Composite models: the animated models of characters built from parts. This is their
// outward face: the composite handles, creation, the per-frame completion of pending
// composites, the composite-id queries, item icons for the user interface, the
// downloader's file lists, and the caches of part textures and monster skins. Game
// thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Composite/CpsCache.h"
#include "Kv/Composite/Data/CpsData.h"
#include "Kv/Guild/Cli/GuCliApi.h"

#include <cstdint>

// Monster composites are "HComposite", player composites "HCompositePlayer"; both are
// looked up with the one key, so every call takes either. A null handle, where a call
// says so, means the controlled player's composite.
typedef HHandle HComposite;
typedef HHandle HCompositePlayer;
constexpr uint32_t COMPOSITE_HANDLE_KEY = HandleKey("comp");
static_assert(COMPOSITE_HANDLE_KEY == 0x636F6D70);

constexpr uint32_t COMPOSITE_ITEM_EQUIP_SLOTS = 9;
// The type CompositeGetType answers for id 0 and ids past the table.
constexpr uint32_t COMPOSITE_TYPE_NONE = COMPOSITE_TYPES;
// How many composite ids of a character a monster model takes.
constexpr uint32_t COMPOSITE_AGENT_IDS = 8;
// The blit texture of a monster's skin.
constexpr uint32_t MODEL_TEX_BLITID_SKIN = 0;
// Monster classes with this flag set key 0xD0997AE3 of their model's sound values.
constexpr uint32_t COMPOSITE_CLASS_FLAG_OUTPOST = 0x8000;
constexpr uint32_t COMPOSITE_CLASS_FLAG_COMPOSITED = 0x2;
constexpr uint32_t COMPOSITE_SOUND_KEY_OUTPOST = 0xD0997AE3;
// Item icons when a model file has none (icon and dye mask), and the icon size.
constexpr uint32_t COMPOSITE_UI_ICON_FILE = 54560;
constexpr uint32_t COMPOSITE_UI_MASK_FILE = 54561;
constexpr uint32_t COMPOSITE_UI_ICON_SIDE = 64;
// Item flags of the icons: dyed (the colour is a dye mix).
constexpr uint32_t COMPOSITE_ITEM_FLAG_DYED = 0x20000000;

// The summary of a player composite's look (CompositeGetSummary).
using CompositeSummary = CharCliLookSummary;

// Life of the module: the data file is loaded before the client API starts; the close
// handler shuts down.
void CompositeInitialize();
void CompositeShutdown();
// Completes pending composites; the agent views call it at the start of every render pass.
void CompositeUpdate();

// Monster composites. position: where the model is made (the model's parameters).
HComposite CompositeCreateMonsterFromAgent(AgentId agent, uint32_t classWord,
                                           const Coord3f* position, HModel* model, float* scale);
HComposite CompositeCreateMonster(uint32_t skeletonFileId, uint32_t geometryFileId,
                                  const Coord3f* position, HModel* model, float* scale);

// Player composites. Create flags: bit 0 the alternate skeleton, bit 1 the own
// character's model flag, bit 2 links only item models that were built. Resolution 0 is
// full size, 1 half size.
HCompositePlayer CompositeCreatePlayer(uint32_t createFlags, uint32_t resolution,
                                       uint32_t appearance, const Coord3f* position,
                                       HModel* model, float* scale);

// Takes a reference to the new composite (or none) and releases the old one.
void CompositeSetControlledPlayer(HCompositePlayer composite);
HCompositePlayer CompositeGetControlledPlayer();
// A new handle of the composite's model.
HModel CompositeGetModel(HComposite composite);
// Replaces the model's geometry by the character's composite ids (composited classes only).
void CompositeSetAgentGeometry(HComposite composite, AgentId agent);

// Equipment slots 0..8; item id 0 empties a slot. dye: a dye colour, 0 for none.
void CompositeSetSlotItem(HComposite composite, uint32_t slot, uint32_t itemId, uint32_t dye);
uint32_t CompositeGetSlotItem(HComposite composite, uint32_t slot);
// A new handle of the model linked for the slot's item (which: the second of two), or null.
HModel CompositeGetSlotModel(HComposite composite, uint32_t slot, uint32_t which);
uint32_t CompositeGetItemClassFlags(HComposite composite, uint32_t slot);
// Re-reads the item's data into every slot of every composite holding it.
void CompositeRefreshItem(uint32_t itemId);
// Player composites (or the controlled player, for null): a composite item shown straight
// in its component; clearing every item component (the slots stay); a new appearance
// (false when profession, race or sex differ: the caller makes a new composite).
void CompositeSetItem(HCompositePlayer composite, uint32_t id, uint32_t color, uint32_t dyeMix);
void CompositeClearItems(HCompositePlayer composite);
bool CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale);
// Bits of the components whose base and item parts may show.
void CompositeSetComponentMasks(HCompositePlayer composite, uint32_t setBase, uint32_t clearBase,
                                uint32_t setItem, uint32_t clearItem);

// Tabards and team colours on a player's emblem sheet, and tabard textures of their own
// (flags, gadgets, guild windows).
void CompositeSetTabard(HCompositePlayer composite, const GuildCliTabard* tabard,
                        uint32_t teamColorId);
void CompositeSetTeamColor(HCompositePlayer composite, uint32_t teamColorId);
void CompositeClearTabard(HCompositePlayer composite);
HGrTexture CompositeCreateTabardTexture(uint32_t resolution);
void CompositeBuildTabard(HGrTexture texture, uint32_t resolution, const GuildCliTabard* tabard,
                          uint32_t teamColorId);
// The same painting for the tabard views: a cape texture at the resolution (0 full size,
// 1 half size), and a cape painted into it from a design (null: none) and a colour word
// taken as a team colour id (0: the design's own colours).
HGrTexture CompositeCreateCapeTexture(uint32_t resolution);
void CompositeRenderCape(HGrTexture texture, uint32_t resolution, const GuildCliTabard* design,
                         uint32_t color);
// The stand-alone model of a composite item for the controlled player's sex; null for an
// item id the item client does not know.
HModel CompositeCreateItemModel(uint32_t itemId, const Coord3f* position);

// Composite-id queries; id 0 and ids past the table are type 20, never items.
uint32_t CompositeGetType(uint32_t id);
bool CompositeIsItem(uint32_t id);
bool CompositeIsType(uint32_t id, uint32_t profession, uint32_t type);
const uint16_t* CompositeGetTypeIds(uint32_t type, uint32_t race, uint32_t profession,
                                    uint32_t* count);
// Character creation's choices: the number of face (kind 11 for sex 0, 10 for sex 1) or
// hair-style (13, 12) models of a race row and profession; 0 for any other kind.
enum : uint32_t {
    COMPOSITE_APPEARANCE_FACE_SEX1 = 10,
    COMPOSITE_APPEARANCE_FACE_SEX0 = 11,
    COMPOSITE_APPEARANCE_HAIR_SEX1 = 12,
    COMPOSITE_APPEARANCE_HAIR_SEX0 = 13,
};
bool CompositeGetAppearanceCount(uint32_t kind, uint32_t race, uint32_t profession,
                                 uint32_t* count);
// The composite (or the controlled player, for null); false with the record zeroed when
// there is no player composite.
bool CompositeGetSummary(HCompositePlayer composite, CompositeSummary* summary);
// The geometry file of a composite item for the controlled player's sex, else 0 (logged).
uint32_t CompositeGetGeometry(uint32_t id);

// User-interface icons of items (new texture handles).
HGrTexture CompositeLoadUiTexture(uint32_t fileId);
HGrTexture CompositeLoadItemUiTexture(uint32_t itemId);
HGrTexture CompositeLoadItemUiTextureById(uint32_t fileId, uint32_t itemFlags);
HGrTexture CompositeLoadItemUiTextureDyed(uint32_t fileId, uint32_t itemFlags, uint32_t dyeMix,
                                          uint32_t dyeByte);

// The downloader's lists: entries are appended.
void CompositeEnumManifestFiles(uint32_t idCount, const uint32_t* ids, TArray<uint32_t>* files);
void CompositeEnumAllFiles(TArray<uint32_t>* files);

// Entries of both caches and live composites, for diagnostics and tests.
struct CompositeStats {
    uint32_t textures;
    uint32_t hues;
    uint32_t composites;
    uint32_t pending;
};
void CompositeGetStats(CompositeStats* stats);

// Hands the character views the composite functions (false takes them back).
void CompositeInstallAgentViewCalls(bool install);
