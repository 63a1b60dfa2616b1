/*
 * Gives callers composites as reference-counted handles and answers questions about composite ids
 * from the loaded data table. Each live composite sits in one list from construction to
 * destruction; one that still has work to finish also waits in a second list until CompositeUpdate
 * sees its Build succeed. Several calls accept a null handle and then act on the controlled
 * player, to which the module holds its own handle. CompositeInitialize loads the table and
 * installs the hooks through which the lower agent views reach this code; CompositeShutdown
 * removes those hooks before it stops the caches.
 */
#include "Kv/Composite/CpsApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMannequin.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Composite/CpsInt.h"
#include "Kv/Composite/CpsPlayer.h"
#include "Kv/Composite/CpsUiImpostor.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"

namespace {

// Holds plain pointers without a reference: the constructor links a composite and the destructor
// unlinks it, so a walk meets living objects in order of creation.
TList<CIComposite> s_composites(LinkOffset<CIComposite>(&CIComposite::m_compositeLink));
// Composites whose Build has not yet returned true. One may be destroyed while it waits, so the
// destructor checks this list too.
TList<CIComposite> s_pending(LinkOffset<CIComposite>(&CIComposite::m_pendingLink));
// A duplicated handle owned by this module, which keeps the controlled composite alive even after
// its creator closes its own.
HCompositePlayer s_controlledPlayer = nullptr;

// The null handle stands for the controlled player; without one the summary comes back emptied and
// the result is false.
bool ICompositeLookSummary(CharCliLookSummary* summary) {
    return CompositeGetSummary(nullptr, summary);
}

// What the agent views ask of composites (they sit below this module). The character
// views' calls are installed by start-up (CompositeInstallAgentViewCalls): the library's
// own tests build composites without views building theirs.
HModel IAvItemModel(uint32_t item, const Coord3f& position) {
    return CompositeCreateItemModel(item, &position);
}
// Static because AvItemSetCalls receives its address; CompositeInitialize fills it before handing
// it over.
AvItemCalls s_avItemCalls = {};
void* IAvMannequinCreate(uint32_t kind, uint32_t appearance, const Coord3f& position,
                         HModel* model) {
    // CompositeCreatePlayer asserts a scale pointer, so the value is received here and dropped.
    float scale = 1;
    return CompositeCreatePlayer(kind, 0, appearance, &position, model, &scale);
}
void IAvMannequinSetItem(void* composite, uint32_t id, uint32_t color, uint32_t dyeMix) {
    CompositeSetItem(static_cast<HCompositePlayer>(composite), id, color, dyeMix);
}
// Adds nothing for a null composite or one without a summary; entries already in the list stay.
void IAvMannequinFiles(void* composite, TArray<uint32_t>* files) {
    CompositeSummary summary;
    if (composite && CompositeGetSummary(static_cast<HCompositePlayer>(composite), &summary))
        CompositeEnumManifestFiles(summary.count, summary.ids, files);
}
void IAvMannequinClose(void* composite) {
    HandleClose(static_cast<HCompositePlayer>(composite));
}
const AvMannequinCalls s_avMannequinCalls = {IAvMannequinCreate, IAvMannequinSetItem,
                                             IAvMannequinFiles, IAvMannequinClose};

// The type of a known id, else COMPOSITE_TYPE_NONE (a type field past the table from a
// bad file counts as none too).
uint32_t ICompositeType(uint32_t id, uint32_t* header) {
    // With a table of 100 records, ids 1 to 99 are looked up, while 0 and 100 yield a zero header
    // and COMPOSITE_TYPE_NONE. An id whose type field is out of range also yields NONE, but its
    // header is still written as stored.
    uint32_t count = 0;
    const CompositeDataItem* items = CompositeDataGetItems(&count);
    *header = id && id < count ? items[id].header : 0;
    const uint32_t type = CompositeHeaderGetType(*header);
    return id && id < count && type < COMPOSITE_TYPES ? type : COMPOSITE_TYPE_NONE;
}

HGrTexture ICompositeTextureFromFile(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_MAX_PATH];
    ICompositeFilePath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}

// Icons: one level, kept at full detail, modifiable (0x70).
constexpr uint32_t COMPOSITE_UI_TEXTURE_FLAGS =
    GR_TEXTURE_SINGLE_LEVEL | GR_TEXTURE_NO_DETAIL_REDUCTION | GR_TEXTURE_ENABLE_MODIFICATION;
static_assert(COMPOSITE_UI_TEXTURE_FLAGS == 0x70);

// Loads an icon and, where a mask and a real color exist, tints it through that mask. The id is a
// composite id when itemFlags has ITEM_FLAG_COMPOSITE, which is first turned into its geometry
// file; otherwise it is the model file id itself. A missing file id gives a plain white texture,
// so each path returns a texture handle that belongs to the caller.
HGrTexture ICompositeLoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t color, uint32_t dye) {
    uint32_t fileId = id;
    if (itemFlags & ITEM_FLAG_COMPOSITE)
        fileId = CompositeGetGeometry(id);
    if (!fileId) {
        LogMsg(LOG_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", id);
        return GrTextureCreateColor(0xFFFFFFFF);
    }
    char16_t path[FILE_ID_MAX_PATH];
    ICompositeFilePath(fileId, path);
    HGrTexture icon = nullptr;
    HGrTexture mask = nullptr;
    ModelFileLoadUiTextures(path, &icon, COMPOSITE_UI_TEXTURE_FLAGS, &mask, GR_TEXTURE_BLIT_SOURCE);
    // A mask without an icon is ruled out here, so the fallback below cannot overwrite a mask
    // handle that still has to be closed.
    ASSERT_MSG(icon || !mask, "texture || !maskTexture");
    // Icon and mask are replaced together, so a model without its own pictures can still be tinted
    // by the steps below.
    if (!icon) {
        icon = ICompositeTextureFromFile(COMPOSITE_UI_ICON_FILE, COMPOSITE_UI_TEXTURE_FLAGS);
        mask = ICompositeTextureFromFile(COMPOSITE_UI_MASK_FILE, COMPOSITE_UI_TEXTURE_FLAGS);
        LogMsg(LOG_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
    }
    // The mask tells which part takes the color; without one the icon goes back untinted, whatever
    // color was asked for.
    if (!mask)
        return icon;
    if (!ConstItemColorIsIdentity(color, itemFlags)) {
        ConstColorShift shift;
        ConstItemColorDecode(color, itemFlags, dye, &shift);
        // The color shift is applied to a duplicate, because the unshifted icon is needed again as
        // the base layer.
        HGrTexture tinted = GrTextureDuplicate(icon);
        GrTextureAdjust(tinted, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                        shift.lightness);
        // Keeping the destination's RGB means that only the mask's alpha arrives: the duplicate
        // now has shifted colors and the mask as its coverage.
        GrTextureCopy(tinted, {0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
        HGrTexture out =
            GrTextureCreateBlank(GR_FORMAT_DXT3, {COMPOSITE_UI_ICON_SIDE, COMPOSITE_UI_ICON_SIDE},
                                 0, COMPOSITE_UI_TEXTURE_FLAGS);
        // The plain icon goes down first and the tinted copy over it. Preserving the destination
        // alpha in the second copy keeps the icon's own outline instead of the mask's.
        GrTextureCopy(out, {0, 0}, icon, 0);
        GrTextureCopy(out, {0, 0}, tinted, 1 | GR_BLT_PRESERVE_DEST_ALPHA);
        // Both layers are now merged into the new texture, so their handles are closed before the
        // variable takes over the result.
        HandleClose(tinted);
        HandleClose(icon);
        icon = out;
    }
    // Reached with or without tinting; the mask is not handed to the caller, so it is closed here.
    HandleClose(mask);
    return icon;
}

// Appends the record's nonzero file ids. With halfTextures a texture slot is listed as the id that
// follows it, so 500 becomes 501, while slots of other kinds keep their id.
void ICompositeAppendFiles(const CompositeDataItem& item, bool halfTextures,
                           TArray<uint32_t>* files) {
    for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
        const uint32_t fileId = item.file[slot];
        if (fileId)
            files->Add(halfTextures && CompositeDataIsTextureFile(slot) ? fileId + 1 : fileId);
    }
}

} // namespace

// Fills the caller's array, which must have room for COMPOSITE_AGENT_IDS entries, and returns how
// many were written; 0 means the agent has no composite data.
uint32_t ICompositeAgentIds(AgentId agent, uint32_t ids[COMPOSITE_AGENT_IDS]) {
    uint32_t count = 0;
    uint32_t iterator = 0;
    uint32_t id = 0;
    while (CharCliCharacterEnumCompositeData(agent, &iterator, &id)) {
        ids[count++] = id;
        // Stopping here keeps the next id from being written past the end of the array. Filling
        // the last entry already counts as too many, which is why the logged limit is one less
        // than the array size.
        if (count == COMPOSITE_AGENT_IDS) {
            LogMsg(
                LOG_PERF,
                "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the "
                "model geometry was truncated.",
                COMPOSITE_AGENT_IDS - 1);
            break;
        }
    }
    return count;
}

// ---- The composite object --------------------------------------------------------

CIComposite::CIComposite() {
    // Linked by the base constructor, so code that walks the list can meet a composite before its
    // model has been created.
    s_composites.LinkTail(this);
    CompositeCacheStartBlendMemo();
}

// Runs when no reference is left. The composite closes the handles it owns, its model and the
// linked models; duplicates given to callers are theirs to close.
CIComposite::~CIComposite() {
    ASSERT_MSG(!RefCount(), "!m_refCount");
    HandleCloseIfValid(m_model);
    m_model = nullptr;
    for (HModel& linked : m_linkModels) {
        HandleCloseIfValid(linked);
        linked = nullptr;
    }
    // Left in the list, a composite destroyed before it was built would give CompositeUpdate a
    // dangling pointer.
    if (m_pendingLink.IsLinked())
        s_pending.Unlink(this);
    // Must come before the emptiness test below, or the last composite would still count itself
    // and the caches would not be cleared.
    s_composites.Unlink(this);
    // The caches live as long as some composite does.
    if (s_composites.IsEmpty())
        CompositeCacheClear();
}

void* CIComposite::operator new(size_t bytes) {
    return MemAlloc(bytes);
}
void CIComposite::operator delete(void* block) {
    MemFree(block);
}

CIComposite* ICompositeGet(HComposite composite) {
    return static_cast<CIComposite*>(HandleGet(composite, COMPOSITE_HANDLE_KEY));
}

// Callers test the result for null, since there may be no controlled player to fall back on.
CIComposite* ICompositeGetOrControlled(HComposite composite) {
    return ICompositeGet(composite ? composite : s_controlledPlayer);
}

// Both kinds share one key, so ICompositeGet accepts either handle; only the handle's name
// differs. Code that needs a player has to ask AsPlayer.
HComposite ICompositeCreateHandle(CIComposite* composite, bool player) {
    return HandleCreate(composite, player ? "HCompositePlayer" : "HComposite",
                        COMPOSITE_HANDLE_KEY);
}

// Queues a composite for CompositeUpdate, which calls its Build once per pass until that returns
// true.
void ICompositeLinkPending(CIComposite* composite) {
    s_pending.LinkTail(composite);
}

// Starts a walk over the living composites that ICompositeNext continues; null ends it, or means
// there are none.
CIComposite* ICompositeFirst() {
    return s_composites.Head();
}

CIComposite* ICompositeNext(CIComposite* composite) {
    return s_composites.Next(composite);
}

// ---- Life of the module ----------------------------------------------------------

void CompositeInitialize() {
    // Loaded before the hooks are installed, because the functions behind them look ids up in this
    // table.
    CompositeDataLoad(COMPOSITE_FILE_ID);
    CharCliSetLookSummaryProc(ICompositeLookSummary);
    // Setting null first brings back the agent views' own calls, so the copy taken next does not
    // pick up an earlier replacement.
    AvItemSetCalls(nullptr);
    s_avItemCalls = AvItemGetCalls(); // its sound and links stay the agent views' own
    s_avItemCalls.createCompositeModel = IAvItemModel;
    AvItemSetCalls(&s_avItemCalls);
    AvMannequinSetCalls(&s_avMannequinCalls);
    // From here on the agent views drive CompositeUpdate, and with it the completion of pending
    // composites.
    AvSetCompositeUpdate(CompositeUpdate);
    LogMsg(LOG_DEBUG, "Composite: initialised (file %u)", COMPOSITE_FILE_ID);
}

void CompositeShutdown() {
    // The hooks go first, so the agent views can no longer call into the module while its caches
    // are taken down.
    CharCliSetLookSummaryProc(nullptr);
    AvSetCompositeUpdate(nullptr);
    AvMannequinSetCalls(nullptr);
    AvItemSetCalls(nullptr);
    CompositeCacheClear();
    // Dropping this handle may destroy the composite, and the destructor of the last one clears
    // the caches again; CompositeCacheStop therefore has to come afterwards.
    CompositeSetControlledPlayer(nullptr);
    CompositeCacheStop();
    LogMsg(LOG_DEBUG, "Composite: shut down");
}

void CompositeUpdate() {
    for (CIComposite* composite = s_pending.Head(); composite;) {
        // Fetched before Build, because unlinking the current composite would lose the way to the
        // next one.
        CIComposite* next = s_pending.Next(composite);
        if (composite->Build())
            s_pending.Unlink(composite);
        composite = next;
    }
}

// ---- Creation --------------------------------------------------------------------

HComposite CompositeCreateMonsterFromAgent(AgentId agent, uint32_t classWord,
                                           const Coord3f* position, HModel* model, float* scale) {
    ASSERT_MSG(model, "model");
    ASSERT_MSG(scale, "scale");
    auto* composite = new CICompositeMonster;
    HComposite handle = ICompositeCreateHandle(composite, false);
    composite->m_model = CompositeCacheCreateMonsterModel(agent, classWord, position);
    // A scale byte of 0 would make the model vanish: it stands for 100 %.
    const uint32_t percent = CharCliAgentGetCompositeValue(agent) >> 24;
    *scale = percent ? float(percent) / 100.0f : 1.0f;
    // The top byte of the composite value is a percentage: 0x4B000000 gives 75 and a scale of
    // 0.75. Both 0 and 100 mean a scale of 1, for which the model is left alone.
    if (percent && percent != 100)
        ModelSetScale(composite->m_model, *scale);
    *model = HandleDuplicate(composite->m_model);
    // The caller ends up with two handles to close, this one and the model duplicate; closing one
    // does not close the other.
    return handle;
}

HComposite CompositeCreateMonster(uint32_t skeletonFileId, uint32_t geometryFileId,
                                  const Coord3f* position, HModel* model, float* scale) {
    ASSERT_MSG(model, "model");
    ASSERT_MSG(scale, "scale");
    auto* composite = new CICompositeMonster;
    HComposite handle = ICompositeCreateHandle(composite, false);
    // Built from two files rather than an agent, so there is no percentage to read and the scale
    // is fixed at 1.
    composite->m_model = CompositeCreateSkeletonModel(skeletonFileId, geometryFileId, position);
    *scale = 1.0f;
    *model = HandleDuplicate(composite->m_model);
    return handle;
}

HCompositePlayer CompositeCreatePlayer(uint32_t createFlags, uint32_t resolution,
                                       uint32_t appearance, const Coord3f* position,
                                       HModel* model, float* scale) {
    ASSERT_MSG(model, "model");
    ASSERT_MSG(scale, "scale");
    ASSERT_MSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    auto* composite = new CICompositePlayer(createFlags, resolution, appearance);
    HCompositePlayer handle = ICompositeCreateHandle(composite, true);
    // Create fills in both the model and the scale for the caller.
    composite->Create(position, model, scale);
    return handle;
}

// Duplicates the new handle before closing the old, so setting the composite that is already
// controlled does not release its last reference in between. Null leaves no controlled player.
void CompositeSetControlledPlayer(HCompositePlayer composite) {
    ICompositeGet(composite); // a composite of either kind, or none
    HCompositePlayer next = composite ? HandleDuplicate(composite) : nullptr;
    HCompositePlayer old = s_controlledPlayer;
    s_controlledPlayer = next;
    // Closed last: if this destroys the old composite, s_controlledPlayer already names the new
    // one.
    HandleCloseIfValid(old);
}

// Hands out the module's own handle without duplicating it, so the caller must not close it and
// must duplicate it to keep it past the next CompositeSetControlledPlayer.
HCompositePlayer CompositeGetControlledPlayer() {
    return s_controlledPlayer;
}

// The duplicate belongs to the caller, who must close it.
HModel CompositeGetModel(HComposite composite) {
    ASSERT_MSG(composite, "composite");
    return HandleDuplicate(ICompositeGet(composite)->m_model);
}

void CompositeSetAgentGeometry(HComposite composite, AgentId agent) {
    ASSERT_MSG(composite, "composite");
    ASSERT_MSG(agent, "agentId");
    CIComposite* object = ICompositeGet(composite);
    const uint32_t* classData = CharCliAgentGetClassData(agent);
    // Agents whose class lacks this flag are not assembled from composite ids, so their model
    // keeps the geometry it has.
    if (!(classData[4] & COMPOSITE_CLASS_FLAG_COMPOSITED))
        return;
    uint32_t ids[COMPOSITE_AGENT_IDS];
    // With no ids the call is skipped, which leaves the present geometry rather than setting an
    // empty list.
    if (uint32_t count = ICompositeAgentIds(agent, ids))
        ModelSetGeometryIds(object->m_model, count, ids);
}

// ---- Slots and items -------------------------------------------------------------

namespace {

// For calls that must name their composite: null is asserted here and does not fall back to the
// controlled player.
CIComposite* ICompositeRequire(HComposite composite) {
    ASSERT_MSG(composite, "composite");
    return ICompositeGet(composite);
}

// The player composite of the handle; a monster's handle is a caller's fault.
CICompositePlayer* ICompositeRequirePlayer(HCompositePlayer composite) {
    CICompositePlayer* player = ICompositeRequire(composite)->AsPlayer();
    ASSERT_MSG(player, "player");
    return player;
}

// Null both when no composite is found and when the one found is a monster, so callers need a
// single test.
CICompositePlayer* ICompositePlayerOrControlled(HCompositePlayer composite) {
    CIComposite* object = ICompositeGetOrControlled(composite);
    return object ? object->AsPlayer() : nullptr;
}

} // namespace

void CompositeSetSlotItem(HComposite composite, uint32_t slot, uint32_t itemId, uint32_t dye) {
    ICompositeRequire(composite)->SetSlotItem(slot, itemId, dye);
}

uint32_t CompositeGetSlotItem(HComposite composite, uint32_t slot) {
    CIComposite* object = ICompositeRequire(composite);
    ASSERT_MSG(slot < COMPOSITE_ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    return object->m_slotItemId[slot];
}

HModel CompositeGetSlotModel(HComposite composite, uint32_t slot, uint32_t which) {
    CIComposite* object = ICompositeRequire(composite);
    ASSERT_MSG(slot < COMPOSITE_ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return object->GetSlotModel(slot, which);
}

uint32_t CompositeGetItemClassFlags(HComposite composite, uint32_t slot) {
    CIComposite* object = ICompositeRequire(composite);
    ASSERT_MSG(slot < COMPOSITE_ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return object->GetItemClassFlags(slot);
}

// Walks all living composites, because the caller names the item and not who shows it; RefreshItem
// decides for each one what to do.
void CompositeRefreshItem(uint32_t itemId) {
    ASSERT_MSG(itemId, "itemId");
    for (CIComposite* c = s_composites.Head(); c; c = s_composites.Next(c))
        c->RefreshItem(itemId);
}

// A null handle means the controlled player. If there is none, or the handle is a monster's, the
// call does nothing. Any nonzero dyeMix becomes the dyed flag.
void CompositeSetItem(HCompositePlayer composite, uint32_t id, uint32_t color, uint32_t dyeMix) {
    ASSERT_MSG(id, "id");
    if (CICompositePlayer* player = ICompositePlayerOrControlled(composite))
        player->SetItem(id, color, dyeMix ? COMPOSITE_ITEM_FLAG_DYED : 0, 0);
}

void CompositeClearItems(HCompositePlayer composite) {
    if (CICompositePlayer* player = ICompositePlayerOrControlled(composite))
        player->ClearItems();
}

bool CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale) {
    // Stricter than CompositeSetItem: the caller expects a result and a scale, so a missing player
    // is asserted instead of skipped.
    ASSERT_MSG(composite || s_controlledPlayer, "composite || s_controlledPlayer");
    ASSERT_MSG(scale, "scale");
    CICompositePlayer* player = ICompositePlayerOrControlled(composite);
    ASSERT_MSG(player, "player");
    return player->SetAppearance(appearance, scale);
}

void CompositeSetComponentMasks(HCompositePlayer composite, uint32_t setBase, uint32_t clearBase,
                                uint32_t setItem, uint32_t clearItem) {
    ICompositeRequirePlayer(composite)->SetComponentMasks(setBase, clearBase, setItem, clearItem);
}

// ---- Tabards ---------------------------------------------------------------------

void CompositeSetTabard(HCompositePlayer composite, const GuildCliTabard* tabard,
                        uint32_t teamColorId) {
    // SetEmblem takes the team color before the tabard, the reverse of this function's parameters.
    ICompositeRequirePlayer(composite)->SetEmblem(teamColorId, tabard);
}

void CompositeSetTeamColor(HCompositePlayer composite, uint32_t teamColorId) {
    // Without a tabard the color is all there is to set, so zero is not accepted here, while
    // CompositeSetTabard does not check it.
    ASSERT_MSG(teamColorId, "teamColorId");
    ICompositeRequirePlayer(composite)->SetEmblem(teamColorId, nullptr);
}

void CompositeClearTabard(HCompositePlayer composite) {
    ICompositeRequirePlayer(composite)->ClearEmblem();
}

HGrTexture CompositeCreateTabardTexture(uint32_t resolution) {
    // Modification has to be enabled because CompositeBuildTabard composes into this texture
    // later.
    return Composite::ITextureCreate(COMPOSITE_BLIT_EMBLEM, resolution,
                                     GR_TEXTURE_ENABLE_MODIFICATION);
}

void CompositeBuildTabard(HGrTexture texture, uint32_t resolution, const GuildCliTabard* tabard,
                          uint32_t teamColorId) {
    Composite::ITabardCompose(texture, resolution, teamColorId, tabard);
}

HGrTexture CompositeCreateCapeTexture(uint32_t resolution) {
    return Composite::ITextureCreate(COMPOSITE_BLIT_EMBLEM, resolution,
                                     GR_TEXTURE_ENABLE_MODIFICATION);
}

void CompositeRenderCape(HGrTexture texture, uint32_t resolution, const GuildCliTabard* design,
                         uint32_t color) {
    // Color and design change places on the way to ITabardCompose; cape and tabard share that
    // painter.
    Composite::ITabardCompose(texture, resolution, color, design);
}

HModel CompositeCreateItemModel(uint32_t itemId, const Coord3f* position) {
    // The controlled player is passed along when there is one; CreateItemModel also gets null when
    // there is none.
    return CICompositePlayer::CreateItemModel(ICompositePlayerOrControlled(nullptr), itemId,
                                              position);
}

// ---- Composite ids ---------------------------------------------------------------

uint32_t CompositeGetType(uint32_t id) {
    uint32_t header;
    return ICompositeType(id, &header);
}

bool CompositeIsItem(uint32_t id) {
    uint32_t header;
    const uint32_t own = ICompositeType(id, &header);
    // Item types run from COMPOSITE_TYPE_ITEM_FIRST up to, but not including, COMPOSITE_TYPE_NONE,
    // so unknown ids fail the upper bound.
    return own >= COMPOSITE_TYPE_ITEM_FIRST && own < COMPOSITE_TYPE_NONE;
}

bool CompositeIsType(uint32_t id, uint32_t profession, uint32_t type) {
    uint32_t header;
    const uint32_t own = ICompositeType(id, &header);
    // The test against NONE keeps an unknown id from matching a caller who asks for type NONE, as
    // its zeroed header could otherwise agree on the profession.
    return own != COMPOSITE_TYPE_NONE && own == type &&
           CompositeHeaderGetProfession(header) == profession;
}

const uint16_t* CompositeGetTypeIds(uint32_t type, uint32_t race, uint32_t profession,
                                    uint32_t* count) {
    return CompositeDataGetIds(type, race, profession, count);
}

bool CompositeGetAppearanceCount(uint32_t kind, uint32_t race, uint32_t profession,
                                 uint32_t* count) {
    ASSERT_MSG(count, "count");
    *count = 0;
    // The four-way choice of face or hair and sex is expressed as a range, so it relies on these
    // kinds having consecutive values. A kind or profession outside gives false and a count of 0.
    if (kind < COMPOSITE_APPEARANCE_FACE_SEX1 || kind > COMPOSITE_APPEARANCE_HAIR_SEX0 ||
        profession >= COMPOSITE_PROFESSIONS)
        return false;
    CompositeDataGetIds(kind, race, profession, count);
    return true;
}

bool CompositeGetSummary(HCompositePlayer composite, CompositeSummary* summary) {
    ASSERT_MSG(summary, "summary");
    CIComposite* object = ICompositeGetOrControlled(composite);
    if (!object) {
        *summary = {};
        return false;
    }
    return object->GetSummary(summary);
}

// The geometry may depend on sex, which is taken from the controlled player; without one sex 0 is
// used.
uint32_t CompositeGetGeometry(uint32_t id) {
    CIComposite* player = ICompositeGetOrControlled(nullptr);
    return ICompositeGetCompositeGeometry(id, player ? player->GetSex() : 0);
}

uint32_t ICompositeGetCompositeGeometry(uint32_t id, uint32_t sex) {
    if (!CompositeIsItem(id)) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", id);
        return 0;
    }
    const CompositeDataItem& item = CompositeDataGetItem(id);
    // A file that fits both sexes wins over the separate ones. Otherwise sex 1 takes the SEX1 slot
    // and any other value takes SEX0; there is no fallback from one to the other, so an empty slot
    // is logged and gives 0.
    if (item.file[COMPOSITE_SLOT_GEOMETRY_ANY])
        return item.file[COMPOSITE_SLOT_GEOMETRY_ANY];
    const uint32_t geometry =
        item.file[sex == 1 ? COMPOSITE_SLOT_GEOMETRY_SEX1 : COMPOSITE_SLOT_GEOMETRY_SEX0];
    if (!geometry)
        LogMsg(LOG_ERROR,
               "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a "
               "geometry file.",
               id);
    return geometry;
}

// ---- Icons -----------------------------------------------------------------------

HGrTexture CompositeLoadUiTexture(uint32_t fileId) {
    ASSERT_MSG(fileId, "fileId");
    return ICompositeLoadUiTexture(fileId, COMPOSITE_ITEM_FLAG_DYED, 0, 0);
}

HGrTexture CompositeLoadItemUiTexture(uint32_t itemId) {
    ASSERT_MSG(itemId, "itemId");
    const ItemCliData* data = ItemCliGetData(itemId);
    if (!data) {
        // An item the client no longer has (its id came from the server).
        LogMsg(LOG_ERROR, "CompositeLoadItemUiTexture (item %u): no such item", itemId);
        return GrTextureCreateColor(0xFFFFFFFF);
    }
    // The item's own flags decide whether modelFileId is read as a composite id or as a file id.
    return ICompositeLoadUiTexture(data->modelFileId, data->flags, data->color, data->dye);
}

HGrTexture CompositeLoadItemUiTextureById(uint32_t fileId, uint32_t itemFlags) {
    // Zero is ruled out only as a composite id. As a plain file id it passes, and the loader then
    // logs it and returns the white texture.
    ASSERT_MSG(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE),
               "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return ICompositeLoadUiTexture(fileId, itemFlags | COMPOSITE_ITEM_FLAG_DYED, 0, 0);
}

HGrTexture CompositeLoadItemUiTextureDyed(uint32_t fileId, uint32_t itemFlags, uint32_t dyeMix,
                                          uint32_t dyeByte) {
    ASSERT_MSG(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE),
               "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    // Unlike CompositeLoadItemUiTextureById this passes real dye values, so the icon is tinted
    // unless they amount to no change.
    return ICompositeLoadUiTexture(fileId, itemFlags | COMPOSITE_ITEM_FLAG_DYED, dyeMix, dyeByte);
}

// ---- Download lists --------------------------------------------------------------

void CompositeEnumManifestFiles(uint32_t idCount, const uint32_t* ids, TArray<uint32_t>* files) {
    // A null id array is accepted as long as the count is 0.
    ASSERT_MSG(!idCount || ids, "!idCount || ids");
    ASSERT_MSG(files, "files");
    uint32_t count = 0;
    const CompositeDataItem* items = CompositeDataGetItems(&count);
    for (uint32_t i = 0; i < idCount; ++i) {
        // The ids come from the server (items in bags, mission manifests): one without a
        // record names nothing to fetch.
        if (!ids[i] || ids[i] >= count) {
            LogMsg(LOG_ERROR, "Composite %u requested for manifest has no record", ids[i]);
            continue;
        }
        const CompositeDataItem& item = items[ids[i]];
        // Only logged: the files of such a composite are still added.
        if (CompositeHeaderGetType(item.header) < COMPOSITE_TYPE_ITEM_FIRST)
            LogMsg(LOG_PERF, "Non-item composite %u requested for manifest", ids[i]);
        if (item.header & COMPOSITE_HEADER_DEV)
            continue;
        // Texture ids are listed as stored here, whereas CompositeEnumAllFiles asks for the halved
        // ones.
        ICompositeAppendFiles(item, false, files);
    }
}

void CompositeEnumAllFiles(TArray<uint32_t>* files) {
    ASSERT_MSG(files, "files");
    uint32_t count = 0;
    const CompositeDataItem* items = CompositeDataGetItems(&count);
    // Starts at 1 because id 0 means no composite. Files shared by several records are added each
    // time, as nothing here removes duplicates.
    for (uint32_t id = 1; id < count; ++id)
        if (!(items[id].header & COMPOSITE_HEADER_DEV))
            ICompositeAppendFiles(items[id], true, files);
}

// ---- Statistics ------------------------------------------------------------------

void CompositeGetStats(CompositeStats* stats) {
    *stats = {};
    ICompositeCountCaches(&stats->textures, &stats->hues);
    // A waiting composite is in both lists, so it counts once under composites and once under
    // pending.
    for (CIComposite* c = s_composites.Head(); c; c = s_composites.Next(c))
        ++stats->composites;
    for (CIComposite* c = s_pending.Head(); c; c = s_pending.Next(c))
        ++stats->pending;
}
