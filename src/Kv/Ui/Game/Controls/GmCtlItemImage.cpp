/*
 * Draws one item slot from textured quads: frame, background, icon, key label, badge or overlay,
 * and up to four count digits. Quads and fixed materials are shared by the class, while each paint
 * releases the control's own models, builds them again and records what it drew. Messages that
 * change the item, flags or key clear the frame's content, so the next paint picks them up. If the
 * item's data file is not there yet, a paint adds a waiting child that polls on a timer and
 * notifies the control once the file is found. Live controls are linked in a plain list without a
 * lock, so they must be used from one thread.
 */
#include "Kv/Ui/Game/Controls/GmCtlItemImage.h"

#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/GmTipItem.h"
#include "Kv/Ui/UiIcon.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <new>

namespace {

constexpr uint32_t ITEM_IMAGE_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
constexpr uint32_t ITEM_IMAGE_TEX_OP = 4;
constexpr uint32_t ITEM_IMAGE_LAYER_FLAGS = 410;
constexpr uint32_t ITEM_IMAGE_MATERIAL_FLAGS = 0x180;
constexpr uint32_t ITEM_IMAGE_RENDER_GROUP = 6;
constexpr uint32_t ITEM_IMAGE_PAINT_LAYERS = 0x20;
constexpr uint32_t ITEM_IMAGE_FIXED_ICON = 197730;
constexpr uint32_t ITEM_IMAGE_DIM_ALPHA = 192;
constexpr uint32_t ITEM_IMAGE_TIP_STYLE = 4096;
constexpr uint32_t ITEM_IMAGE_WAIT_STYLE = 128;
constexpr uint32_t ITEM_IMAGE_WAIT_TIMER = 0;
constexpr uint32_t ITEM_IMAGE_WAIT_LAYER = 0;
constexpr uint32_t ITEM_IMAGE_TINT_RED = 0xFFED1C24;
constexpr uint32_t ITEM_IMAGE_TINT_GREEN = 0xFF00FF00;
constexpr uint32_t ITEM_IMAGE_TINT_PURPLE = 0xFFAF78FF;
constexpr uint32_t ITEM_IMAGE_TINT_GOLD = 0xFFFFD232;
constexpr uint32_t ITEM_IMAGE_WHITE = 0xFFFFFFFF;

// One slot of the class table: where its quad lies, which texture and atlas it reads.
struct GmCtlItemImageSlotDef {
    uint32_t texture; // archive file id; 0 for the item's icon
    // In units of the world scale chosen at draw time, with y growing upward, so the slot keeps
    // its proportions at any size.
    float x0, y0, x1, y1;
    GmCtlItemImageAtlas atlas; // cells; a whole texture is one cell of its own size
    uint32_t layer;
};
// Two whole columns and two whole rows fit, giving cells 0 to 3, which covers the results of the
// frame and background cell functions.
constexpr GmCtlItemImageAtlas ITEM_ATLAS_FRAME = {128, 128, 52, 64};
// Five columns by five rows, 25 cells in all; key labels use cells 0 to 21.
constexpr GmCtlItemImageAtlas ITEM_ATLAS_KEY = {128, 128, 24, 24};
// Shows the left 81.25 % of the icon texture on a quad of the same proportion, so a square icon is
// cropped and not squeezed.
constexpr GmCtlItemImageAtlas ITEM_ATLAS_ICON = {1, 1, 0.8125f, 1};
constexpr GmCtlItemImageAtlas ITEM_ATLAS_DIGITS = {128, 64, 20, 20};
constexpr GmCtlItemImageAtlas ITEM_ATLAS_OVERLAY = {32, 32, 32, 32};
// Lies in the digit atlas after the ten digits. With six whole columns, cell 11 is column 5 of row
// 1.
constexpr uint32_t ITEM_BADGE_CELL = 11;
// Indexed by the slot constants, so the row order must follow them. The last four rows are the
// digit positions from left to right, 0.1875 apart and 0.3125 wide, so neighbouring quads overlap.
constexpr GmCtlItemImageSlotDef s_itemImageSlots[ITEM_MODELS] = {
    {108152, 0, 0, 0.734375f, 1, ITEM_ATLAS_FRAME, 1},
    {143031, 0.34375f, -0.03125f, 0.84375f, 0.46875f, ITEM_ATLAS_KEY, 5},
    {0, 0, 0, 0.8125f, 1, ITEM_ATLAS_ICON, 2},
    {108154, 0, 0, 0.734375f, 1, ITEM_ATLAS_FRAME, 4},
    {107278, 0.4375f, 0.0625f, 0.75f, 0.375f, ITEM_ATLAS_DIGITS, 5},
    {337391, 0.3125f, 0, 0.8125f, 0.5f, ITEM_ATLAS_OVERLAY, 5},
    {107278, 0, 0.625f, 0.3125f, 0.9375f, ITEM_ATLAS_DIGITS, 6},
    {107278, 0.1875f, 0.625f, 0.5f, 0.9375f, ITEM_ATLAS_DIGITS, 6},
    {107278, 0.375f, 0.625f, 0.6875f, 0.9375f, ITEM_ATLAS_DIGITS, 6},
    {107278, 0.5625f, 0.625f, 0.875f, 0.9375f, ITEM_ATLAS_DIGITS, 6},
};

struct GmCtlItemImageVertex {
    float x, y, z;
    float u, v;
};
// The field order and the size of five floats must match the vertex format above, a position and
// one pair of texture coordinates.
static_assert(sizeof(GmCtlItemImageVertex) == 20);

// Shared by every control: built at class init and closed at class shutdown.
HGrGeoset sm_iconGeosets[ITEM_MODELS];
HGrMaterial sm_slotMaterials[ITEM_MODELS]; // null for the icon
HFrameImageList sm_waitImageList;
// Replaces the real file check in tests; null selects the real one.
bool (*s_itemImageFileReadyProc)(uint32_t itemId, uint32_t type);

// State of one control, reachable from its frame's parameter slot and from the list of live
// controls. It owns its models and icon material, which each paint replaces.
struct GmCtlItemImage {
    FrameId frameId;
    uint32_t displayFlags;
    // Key code whose label is shown; codes without a label cell, such as 0, draw none.
    uint32_t key;
    HGrMaterial iconMaterial;
    HGrModel models[ITEM_MODELS];
    // Zero means an empty slot, which is also what a rejected item becomes.
    uint32_t m_itemId;
    float width, height;
    uint32_t variant;
    // Replaces the inventory quantity unless it holds the "none" value; an override of 0 counts as
    // a real one.
    uint32_t m_stackCountOverride;
    uint32_t type;
    GmCtlItemImageSlotDraw draws[ITEM_MODELS];
    GmCtlItemImage* next; // of every live control, for the tests' view of their draws
};
GmCtlItemImage* s_itemImages;

// Handed to the waiting child for the length of its creation. The material is lent, and the child
// duplicates it.
struct GmCtlItemImageWaitCreate {
    uint32_t itemId;
    uint32_t type;
    HGrMaterial material;
};
// Copies what the child needs for polling, so it does not read its parent's state.
struct GmCtlItemImageWait {
    FrameId frameId;
    uint32_t m_itemId;
    uint32_t m_type;
    // Its own duplicate, because the parent closes the icon material at its next paint.
    HGrMaterial m_material;
};

// Wraps one texture in a one-layer material. Callers close their own texture handle right
// afterwards, so the material must hold its own reference.
HGrMaterial IGmCtlItemImageMaterial(HGrTexture texture) {
    const uint32_t texOp = ITEM_IMAGE_TEX_OP, layerFlags = ITEM_IMAGE_LAYER_FLAGS;
    const int32_t texTransform = 0;
    return GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, &texTransform,
                            ITEM_IMAGE_MATERIAL_FLAGS, GR_SORT_DEFAULT);
}

HGrTexture IGmCtlItemImageTexture(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    return GrTextureCreateFromFile(path, 0);
}

// A quad over the slot's rectangle whose texture coordinates span one atlas cell.
HGrGeoset IGmCtlItemImageGeoset(const GmCtlItemImageSlotDef& d) {
    // The frame atlas gives u = 52 / 128 = 0.40625 and v = 64 / 128 = 0.5. The quad therefore
    // covers cell 0, and other cells are reached by shifting the texture transform at draw time.
    const float u = d.atlas.cellWidth / d.atlas.width, v = d.atlas.cellHeight / d.atlas.height;
    // y grows upward, v downward.
    const GmCtlItemImageVertex vertices[4] = {
        {d.x0, d.y0, 0, 0, v}, {d.x1, d.y0, 0, u, v}, {d.x0, d.y1, 0, 0, 0}, {d.x1, d.y1, 0, u, 0}};
    // Two triangles that share the edge from vertex 1 to vertex 2 and wind the same way, so
    // culling treats them alike.
    static constexpr uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, ITEM_IMAGE_FVF, vertices, 6, indices, 0);
}

void IGmCtlItemImageClassInit() {
    for (uint32_t slot = 0; slot < ITEM_MODELS; ++slot) {
        ASSERT_MSG(!sm_iconGeosets[slot], "!sm_iconGeosets[i]");
        sm_iconGeosets[slot] = IGmCtlItemImageGeoset(s_itemImageSlots[slot]);
        // The icon slot has no file of its own, so its shared material stays null and each control
        // makes one from its item.
        if (const uint32_t file = s_itemImageSlots[slot].texture) {
            HGrTexture texture = IGmCtlItemImageTexture(file);
            sm_slotMaterials[slot] = IGmCtlItemImageMaterial(texture);
            HandleClose(texture);
        }
    }
}

// Handles are reset to null so that a later class init passes its own assertion.
void IGmCtlItemImageClassShutdown() {
    for (uint32_t slot = 0; slot < ITEM_MODELS; ++slot) {
        ASSERT_MSG(sm_iconGeosets[slot], "sm_iconGeosets[i]");
        HandleClose(sm_iconGeosets[slot]);
        sm_iconGeosets[slot] = nullptr;
        if (sm_slotMaterials[slot]) {
            HandleClose(sm_slotMaterials[slot]);
            sm_slotMaterials[slot] = nullptr;
        }
    }
}

// Runs before every rebuild and at destruction. Handles are nulled as they are closed, so a second
// call does nothing.
void IGmCtlItemImageRelease(GmCtlItemImage* obj) {
    for (HGrModel& model : obj->models) {
        if (model) {
            HandleClose(model);
            model = nullptr;
        }
    }
    if (obj->iconMaterial) {
        HandleClose(obj->iconMaterial);
        obj->iconMaterial = nullptr;
    }
}

HGrModel IGmCtlItemImageModel(uint32_t slot, HGrMaterial material) {
    HHandle geoset = sm_iconGeosets[slot];
    HHandle mat = material;
    HGrModel model = GrModelCreate(1, &geoset, &mat, nullptr, nullptr);
    GrModelSetRenderGroup(model, ITEM_IMAGE_RENDER_GROUP);
    return model;
}

// Returns a texture handle that the caller must close. The fixed-icon flag wins over the item's
// type, and ordinary items take the default case.
HGrTexture IGmCtlItemImageIcon(const GmCtlItemImage& obj) {
    if (obj.displayFlags & GM_CTL_ITEM_FIXED_ICON)
        return IGmCtlItemImageTexture(ITEM_IMAGE_FIXED_ICON);
    switch (obj.type) {
    case GM_CTL_ITEM_PVP:
        return UiIconGetPvpItem(obj.m_itemId, obj.variant);
    case GM_CTL_ITEM_UNLOCK:
        return UiIconGetUnlock(obj.m_itemId);
    default:
        return UiIconGetItem(obj.m_itemId);
    }
}

// GmCtlItemImageCreateModels: the frame always; with an item every slot, else the background.
void GmCtlItemImageCreateModels(GmCtlItemImage* obj) {
    obj->models[GM_CTL_ITEM_SLOT_FRAME] =
        IGmCtlItemImageModel(GM_CTL_ITEM_SLOT_FRAME, sm_slotMaterials[GM_CTL_ITEM_SLOT_FRAME]);
    // Without an item only the frame and background exist, and the draw code must stop before it
    // asks for another slot.
    if (!obj->m_itemId) {
        obj->models[GM_CTL_ITEM_SLOT_BACKGROUND] = IGmCtlItemImageModel(
            GM_CTL_ITEM_SLOT_BACKGROUND, sm_slotMaterials[GM_CTL_ITEM_SLOT_BACKGROUND]);
        return;
    }
    HGrTexture icon = IGmCtlItemImageIcon(*obj);
    ASSERT_MSG(icon, "iconTexture");
    obj->iconMaterial = IGmCtlItemImageMaterial(icon);
    HandleClose(icon);
    // Covers every slot after the frame, including the background and digits that this paint may
    // not use. The draw step decides which of them are shown.
    for (uint32_t slot = GM_CTL_ITEM_SLOT_KEY; slot < ITEM_MODELS; ++slot)
        obj->models[slot] = IGmCtlItemImageModel(
            slot, slot == GM_CTL_ITEM_SLOT_ICON ? obj->iconMaterial : sm_slotMaterials[slot]);
}

// Adds one slot's model to the frame content. A negative cell means the texture is used from its
// origin without a shift.
void IGmCtlItemImageDrawSlot(GmCtlItemImage* obj, uint32_t slot, int32_t cell, bool inset,
                             uint32_t color) {
    HGrModel model = obj->models[slot];
    ASSERT_MSG(model, "model");
    GmCtlItemImageSlotDraw& draw = obj->draws[slot];
    // The record is what gets drawn, not a copy made afterwards: the offset, layer and colour used
    // below come from the same values that tests read.
    draw = {true, s_itemImageSlots[slot].layer, 0, 0, color};
    if (cell >= 0)
        GmCtlItemImageCellOffset(s_itemImageSlots[slot].atlas, uint32_t(cell), inset, &draw.u,
                                 &draw.v);
    // The texture transform is shared state, so it is set, passed to the model, then put back to
    // identity; otherwise the shift would leak into later drawing.
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {draw.u, draw.v, 0});
    GrModelSetTextureTransform(model, 0);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrModelSetColor(model, color);
    FrameContentAddModels(obj->frameId, 1, &model, draw.layer);
}

// GmCtlItemImageDrawDigit: digit d in slot 6 + position.
void GmCtlItemImageDrawDigit(GmCtlItemImage* obj, uint32_t position, uint32_t num) {
    // The digit atlas holds other pictures after cell 9, so a larger number would draw one of
    // those.
    ASSERT_MSG(num <= 9, "num <= 9");
    IGmCtlItemImageDrawSlot(obj, GM_CTL_ITEM_SLOT_DIGIT_FIRST + position, int32_t(num), false,
                            ITEM_IMAGE_WHITE);
}

// An unlock has no item flags and reports 0, which gives a white frame. So does an inventory item
// without client data.
uint32_t IGmCtlItemImageItemFlags(const GmCtlItemImage& obj) {
    if (obj.type == GM_CTL_ITEM_INVENTORY) {
        const ItemCliData* data = ItemCliGetData(obj.m_itemId);
        return data ? data->flags : 0;
    }
    if (obj.type == GM_CTL_ITEM_PVP)
        return ConstItemPvpGetItem(obj.m_itemId)->flags;
    return 0;
}

// The override wins for every type; without it, only inventory items have a count.
uint32_t IGmCtlItemImageStackCount(const GmCtlItemImage& obj) {
    if (obj.m_stackCountOverride != GM_CTL_ITEM_STACK_NONE)
        return obj.m_stackCountOverride;
    return obj.type == GM_CTL_ITEM_INVENTORY && obj.m_itemId ? ItemCliGetQuantity(obj.m_itemId) : 0;
}

bool IGmCtlItemImageFileReady(uint32_t itemId, uint32_t type) {
    return s_itemImageFileReadyProc ? s_itemImageFileReadyProc(itemId, type)
                                    : GmCtlItemImageFileReady(itemId, type);
}

void IGmCtlItemImageDraw(GmCtlItemImage* obj, const FramePaintDoneMsg& done) {
    // Creating models overwrites the handles without closing them, so the old ones must be
    // released first.
    IGmCtlItemImageRelease(obj);
    GmCtlItemImageCreateModels(obj);
    // Reset first, so a slot left out of this paint does not keep its record from the last one.
    for (GmCtlItemImageSlotDraw& draw : obj->draws)
        draw = {};
    // Every model at the frame's corner, scaled to the frame.
    const float scale = done.height * 10.0f / 9.0f;
    // A height of 90 gives a scale of 100, so the background quad comes out 100 high and about
    // 73.4 wide.
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {scale, scale, 1},
                              {done.frame.x0, done.frame.y0, 0});
    // Each model takes the world transform while it is set; the reset that follows keeps it from
    // affecting other drawing.
    for (HGrModel model : obj->models)
        if (model)
            GrModelSetWorldTransform(model, 0);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);

    const int32_t frameCell = GmCtlItemImageFrameCell(obj->displayFlags);
    if (frameCell >= 0) {
        // Rarity tints only the plain frame, cell 0, and only for a filled slot with the
        // preference on. Other frames stay white.
        uint32_t color = ITEM_IMAGE_WHITE;
        if (obj->m_itemId && frameCell == 0 && PrefGetFlag(GM_CTL_ITEM_PREF_RARITY))
            color = GmCtlItemImageRarityColor(IGmCtlItemImageItemFlags(*obj));
        IGmCtlItemImageDrawSlot(obj, GM_CTL_ITEM_SLOT_FRAME, frameCell, true, color);
    }
    IGmCtlItemImageDrawSlot(obj, GM_CTL_ITEM_SLOT_BACKGROUND,
                            int32_t(GmCtlItemImageBackgroundCell(obj->displayFlags)), true,
                            ITEM_IMAGE_WHITE);
    // The remaining slots have no models when the item is empty, and drawing one would fail the
    // model assertion.
    if (!obj->m_itemId)
        return;
    // Dimming changes only the alpha byte: 192 gives 0xC0FFFFFF in place of 0xFFFFFFFF.
    const uint32_t alpha = obj->displayFlags & GM_CTL_ITEM_DIMMED ? ITEM_IMAGE_DIM_ALPHA : 255;
    IGmCtlItemImageDrawSlot(obj, GM_CTL_ITEM_SLOT_ICON, -1, false,
                            alpha << 24 | (ITEM_IMAGE_WHITE & 0xFFFFFF));
    // The overlay wins over the badge, so a control with both flags shows just the overlay.
    if (obj->displayFlags & GM_CTL_ITEM_OVERLAY)
        IGmCtlItemImageDrawSlot(obj, GM_CTL_ITEM_SLOT_OVERLAY, -1, false, ITEM_IMAGE_WHITE);
    else if (obj->displayFlags & GM_CTL_ITEM_BADGE)
        IGmCtlItemImageDrawSlot(obj, GM_CTL_ITEM_SLOT_BADGE, ITEM_BADGE_CELL, false,
                                ITEM_IMAGE_WHITE);
    const int32_t keyCell = GmCtlItemImageKeyCell(obj->key);
    if (keyCell >= 0)
        IGmCtlItemImageDrawSlot(obj, GM_CTL_ITEM_SLOT_KEY, keyCell, true, ITEM_IMAGE_WHITE);
    if (obj->displayFlags & GM_CTL_ITEM_STACK_COUNT) {
        ASSERT_MSG(obj->m_itemId, "m_itemId");
        const uint32_t count = IGmCtlItemImageStackCount(*obj);
        // The real count is logged before it is cut to the largest number shown; the clamp itself
        // happens in the digit function.
        if (count > GM_CTL_ITEM_COUNT_SHOWN_MAX)
            LogMsg(LOG_ERROR, "GmCtlItemImage (item %u): stack count %u shown as %u",
                   obj->m_itemId, count, GM_CTL_ITEM_COUNT_SHOWN_MAX);
        uint32_t digits[4];
        const uint32_t shown = GmCtlItemImageDigits(count, digits);
        for (uint32_t i = 0; i < shown; ++i)
            GmCtlItemImageDrawDigit(obj, i, digits[i]);
    }
    // The child is looked up first, so there is at most one, and the file is not checked here
    // while that child polls for itself. The child asserts on a missing icon material, so this
    // must follow model creation.
    if (!FrameGetChild(obj->frameId, GM_CTL_ITEM_WAIT_CHILD) &&
        !IGmCtlItemImageFileReady(obj->m_itemId, obj->type)) {
        const GmCtlItemImageWaitCreate create = {obj->m_itemId, obj->type, obj->iconMaterial};
        FrameId wait = FrameCreate(obj->frameId, ITEM_IMAGE_WAIT_STYLE, GM_CTL_ITEM_WAIT_CHILD,
                                   GmCtlItemImageWaitProc, &create, nullptr);
        FrameSetLayer(wait, 1);
        // Lets the mouse through to the control underneath.
        FrameSetMouseInputMask(wait, 0, ~0u);
    }
}

// GmCtlItemImageSetTip.
void GmCtlItemImageSetTip(const GmCtlItemImage& obj) {
    if (obj.displayFlags & (GM_CTL_ITEM_DIMMED | GM_CTL_ITEM_NO_TIP))
        return;
    const FrameId id = obj.frameId;
    // An emptied slot must drop the tip of the item it held before.
    if (!obj.m_itemId) {
        FrameClearTip(id);
        return;
    }
    // With a fixed count the tip needs that number too, so it uses the quantity tip. Other types
    // ignore the override and choose a tip by type.
    if (obj.type == GM_CTL_ITEM_INVENTORY && obj.m_stackCountOverride != GM_CTL_ITEM_STACK_NONE) {
        const GmTipItemQuantityCreate create = {obj.m_itemId, obj.m_stackCountOverride, 255};
        FrameSetTip(id, ITEM_IMAGE_TIP_STYLE, GmTipItemQuantityProc, &create, sizeof(create));
    } else {
        const GmTipItemCreate create = {obj.m_itemId, 255};
        const FrameProc proc = obj.type == GM_CTL_ITEM_PVP      ? GmTipItemPvpProc
                               : obj.type == GM_CTL_ITEM_UNLOCK ? GmTipItemUnlockProc
                                                                : GmTipItemProc;
        FrameSetTip(id, ITEM_IMAGE_TIP_STYLE, proc, &create, sizeof(create));
    }
    const float offset[2] = {0, 0};
    if (obj.displayFlags & GM_CTL_ITEM_TIP_LOW)
        FrameSetTipPlacement(id, 10, 5, offset);
    else
        FrameSetTipPlacement(id, 12, 3, offset);
}

// Stores the item, then empties the slot by zeroing the id if it cannot be shown. Range tests come
// before table lookups, so an id past the end is not used as an index. Repainting and the tip are
// left to the caller.
void IGmCtlItemImageSetItem(GmCtlItemImage* obj, const GmCtlItemImageItem& item) {
    obj->variant = item.variant;
    obj->m_itemId = item.itemId;
    obj->type = item.type;
    // An empty slot may carry any type, since the type is checked only together with an item.
    if (obj->m_itemId && obj->type >= GM_CTL_ITEM_TYPES) {
        LogMsg(LOG_ERROR, "GmCtlItemImage (item %u): unknown item type %u", item.itemId, item.type);
        obj->m_itemId = 0;
    }
    // A PvP entry without an icon file shows as an empty slot.
    if (obj->m_itemId && obj->type == GM_CTL_ITEM_PVP &&
        (obj->m_itemId >= ITEM_PVP_ITEM_COUNT || !ConstItemPvpGetItem(obj->m_itemId)->first))
        obj->m_itemId = 0;
    if (obj->m_itemId && obj->type == GM_CTL_ITEM_UNLOCK && obj->m_itemId >= ITEM_PVP_UNLOCK_COUNT) {
        LogMsg(LOG_ERROR, "GmCtlItemImage (unlock %u): unknown unlock", obj->m_itemId);
        obj->m_itemId = 0;
    }
}

// For messages that need a live control; a missing object is a programming error here.
GmCtlItemImage* IGmCtlItemImageGet(const FrameMsgHdr* hdr) {
    auto obj = hdr->param ? static_cast<GmCtlItemImage*>(*hdr->param) : nullptr;
    ASSERT_MSG(obj, "obj");
    return obj;
}

} // namespace

// Returns -1 for no frame at all. The tests run in order of strength, so no-frame beats the second
// frame, which beats the alternate art.
int32_t GmCtlItemImageFrameCell(uint32_t displayFlags) {
    if (displayFlags & GM_CTL_ITEM_NO_FRAME)
        return -1;
    if (displayFlags & GM_CTL_ITEM_FRAME_2)
        return 2;
    return displayFlags & GM_CTL_ITEM_ALT_ART ? 3 : 0;
}

// Alternate art beats dimming, which beats the first background; a slot with all three flags gets
// cell 3.
uint32_t GmCtlItemImageBackgroundCell(uint32_t displayFlags) {
    if (displayFlags & GM_CTL_ITEM_ALT_ART)
        return 3;
    if (displayFlags & GM_CTL_ITEM_DIMMED)
        return 2;
    return displayFlags & GM_CTL_ITEM_BACKGROUND_1 ? 1 : 0;
}

// Bit 0x10 is tested first and hides the later ones: 0x400010 is green, not purple, and turns red
// only if 0x10000000 is set too.
uint32_t GmCtlItemImageRarityColor(uint32_t itemFlags) {
    if (itemFlags & 0x10)
        return itemFlags & 0x10000000 ? ITEM_IMAGE_TINT_RED : ITEM_IMAGE_TINT_GREEN;
    if (itemFlags & 0x400000)
        return ITEM_IMAGE_TINT_PURPLE;
    if (itemFlags & 0x20000)
        return ITEM_IMAGE_TINT_GOLD;
    return ITEM_IMAGE_WHITE;
}

// Maps 49 to 57 onto cells 0 to 8, 48 and 95 onto 9, and 32 to 43 onto 10 to 21. Codes 96 to 104
// share cells 0 to 8 with the first range. Any other code gives -1, no label.
int32_t GmCtlItemImageKeyCell(uint32_t key) {
    if (key >= 49 && key <= 57)
        return int32_t(key - 49);
    if (key == 48 || key == 95)
        return 9;
    if (key >= 32 && key <= 43)
        return int32_t(key - 32 + 10);
    if (key >= 96 && key <= 104)
        return int32_t(key - 96);
    return -1;
}

// Returns how many digits to draw, highest first. Counts of 0 and 1 give none, so a single item
// carries no number. Entries past the returned length are left unset, and the shown maximum must
// stay within four digits.
uint32_t GmCtlItemImageDigits(uint32_t count, uint32_t digits[4]) {
    const uint32_t n = count > GM_CTL_ITEM_COUNT_SHOWN_MAX ? GM_CTL_ITEM_COUNT_SHOWN_MAX : count;
    uint32_t shown = n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : n >= 2 ? 1 : 0;
    uint32_t rest = n;
    // Fills from the last digit back. For 250 three digits are shown: index 2 gets 0, index 1 gets
    // 5 and index 0 gets 2. With nothing to show the loop does not run.
    for (uint32_t i = shown; i-- > 0;) {
        digits[i] = rest % 10;
        rest /= 10;
    }
    return shown;
}

// Turns a cell number into a texture shift, counting along rows. Cell 3 of the frame atlas is
// column 1, row 1, giving u = 0.40625 and v = 0.5, or 0.41015625 and 0.50390625 with the inset.
void GmCtlItemImageCellOffset(const GmCtlItemImageAtlas& atlas, uint32_t imageIndex, bool inset,
                              float* u, float* v) {
    // The cast drops a partial cell at the edge: 128 / 52 is about 2.46, so two columns count.
    const uint32_t columns = uint32_t(atlas.width / atlas.cellWidth);
    const uint32_t rows = uint32_t(atlas.height / atlas.cellHeight);
    ASSERT_MSG(imageIndex < columns * rows, "imageIndex < (imageCounts.x * imageCounts.y)");
    *u = float(imageIndex % columns) * atlas.cellWidth / atlas.width;
    *v = float(imageIndex / columns) * atlas.cellHeight / atlas.height;
    // Moves the whole window by half a texel; its size stays the same.
    if (inset) {
        *u += 0.5f / atlas.width;
        *v += 0.5f / atlas.height;
    }
}

// Tells whether the data file behind an item exists. The id must be non-zero and the type valid,
// which holds for items accepted by the control.
bool GmCtlItemImageFileReady(uint32_t itemId, uint32_t type) {
    ASSERT_MSG(itemId && type < GM_CTL_ITEM_TYPES, "itemId && type < GM_CTL_ITEM_TYPES");
    uint32_t file = 0, flags = 0;
    if (type == GM_CTL_ITEM_INVENTORY) {
        const ItemCliData* data = ItemCliGetData(itemId);
        if (!data) {
            // Nothing to wait for: the icon registry draws its fallback.
            LogMsg(LOG_ERROR, "GmCtlItemImageFileReady (item %u): no such item", itemId);
            return true;
        }
        file = data->modelFileId;
        flags = data->flags;
    } else if (type == GM_CTL_ITEM_PVP) {
        // The entry is read without a null test, so the id must already be within the table, as
        // the control's item setter makes sure.
        const ConstItemPvpItem* item = ConstItemPvpGetItem(itemId);
        file = item->first;
        flags = item->flags;
    } else {
        const ConstItemPvpUnlock* unlock = ConstItemPvpGetUnlock(itemId);
        file = unlock->first;
        flags = unlock->flags;
    }
    // For a composite the id leads to a geometry file, and that file is the one looked for. The
    // lookup may itself give 0.
    if (file && (flags & ITEM_FLAG_COMPOSITE))
        file = CompositeGetGeometry(file);
    // No file id counts as not ready, so the waiting child keeps polling.
    if (!file)
        return false;
#if defined(_WIN32)
    return FileExistsId(nullptr, file, 0);
#else
    return false; // no data archive off Windows
#endif
}

int GmCtlItemImageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        IGmCtlItemImageClassInit();
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        IGmCtlItemImageClassShutdown();
        break;
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!obj");
        auto obj = new (MemAlloc(sizeof(GmCtlItemImage), MEM_FLAG_ZERO, __FILE__)) GmCtlItemImage{};
        obj->frameId = hdr->frameId;
        // Size reported to layout until a size message arrives.
        obj->width = obj->height = 1.0f;
        obj->m_stackCountOverride = GM_CTL_ITEM_STACK_NONE;
        // One past the valid types, marking that no item has been set.
        obj->type = GM_CTL_ITEM_TYPES;
        // The create parameter is optional; without it the control starts as an empty slot with no
        // flags.
        if (auto create = static_cast<const GmCtlItemImageCreate*>(
                *static_cast<const void* const*>(param))) {
            obj->displayFlags = create->displayFlags;
            IGmCtlItemImageSetItem(obj, {create->variant, create->itemId, create->type});
        }
        obj->next = s_itemImages;
        s_itemImages = obj;
        *hdr->param = obj;
        break;
    }
    case FRAME_MSG_DESTROY:
        if (auto obj = static_cast<GmCtlItemImage*>(*hdr->param)) {
            // Walks the links rather than the controls, so removing the head needs no special
            // case. It must happen before the memory is freed, or the list would keep a dangling
            // pointer.
            for (GmCtlItemImage** link = &s_itemImages; *link; link = &(*link)->next) {
                if (*link == obj) {
                    *link = obj->next;
                    break;
                }
            }
            IGmCtlItemImageRelease(obj);
            MemFree(obj);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // One draw rebuilds all the slot's layers, so a single bit is tested; a paint without it
        // leaves the models and records as they were.
        if (done->layers & ITEM_IMAGE_PAINT_LAYERS)
            IGmCtlItemImageDraw(IGmCtlItemImageGet(hdr), *done);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // The file has arrived: clearing the content makes the next paint build the icon again.
        // Returning 1 ends the message here.
        if (notify->childCode == GM_CTL_ITEM_WAIT_CHILD &&
            notify->notifyId == GM_CTL_ITEM_NOTIFY_READY) {
            FrameContentClear(hdr->frameId);
            return 1;
        }
        break;
    }
    case FRAME_MSG_RESIZED: {
        // The waiting child covers the control.
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // The child exists only around a wait for a file, so finding none is normal.
        if (FrameId wait = FrameGetChild(hdr->frameId, GM_CTL_ITEM_WAIT_CHILD)) {
            Rect2f margins = {0, 0, resized->clientWidth, resized->clientHeight};
            FrameMarginsParams place = {FRAME_MARGINS_WIDTH_FIXED | FRAME_MARGINS_HEIGHT_FIXED,
                                        resized->clientWidth, resized->clientHeight, 0, 0, 0, 0};
            FrameMarginsPlace(wait, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_LEFT, &margins, &place);
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        const GmCtlItemImage* obj = IGmCtlItemImageGet(hdr);
        *static_cast<const FrameMeasureMsg*>(param)->desired = {obj->width, obj->height};
        return 0;
    }
    case GM_CTL_ITEM_MSG_GET_ITEM:
        *static_cast<uintptr_t*>(result) = IGmCtlItemImageGet(hdr)->m_itemId;
        return 1;
    // Uses the same count as the paint but without the display limit, so the result can exceed the
    // number drawn.
    case GM_CTL_ITEM_MSG_GET_STACK_COUNT:
        *static_cast<uintptr_t*>(result) = IGmCtlItemImageStackCount(*IGmCtlItemImageGet(hdr));
        return 1;
    case GM_CTL_ITEM_MSG_SET_STACK_COUNT: {
        GmCtlItemImage* obj = IGmCtlItemImageGet(hdr);
        obj->m_stackCountOverride = uint32_t(reinterpret_cast<uintptr_t>(param));
        ASSERT_MSG(obj->m_stackCountOverride <= ITEM_STACK_SIZE_MAX ||
                       obj->m_stackCountOverride == (unsigned)-1,
                   "m_stackCountOverride <= ITEM_STACK_SIZE_MAX || m_stackCountOverride == "
                   "(unsigned)-1");
        // The tip carries the count, so it has to be built again.
        GmCtlItemImageSetTip(*obj);
        return 1;
    }
    // Replaces the whole flag word, so the caller must pass every flag it wants to keep.
    case GM_CTL_ITEM_MSG_SET_FLAGS:
        IGmCtlItemImageGet(hdr)->displayFlags = uint32_t(reinterpret_cast<uintptr_t>(param));
        FrameContentClear(hdr->frameId);
        return 1;
    case GM_CTL_ITEM_MSG_SET_KEY:
        IGmCtlItemImageGet(hdr)->key = uint32_t(reinterpret_cast<uintptr_t>(param));
        FrameContentClear(hdr->frameId);
        return 1;
    case GM_CTL_ITEM_MSG_SET_ITEM: {
        ASSERT_MSG(param, "data");
        GmCtlItemImage* obj = IGmCtlItemImageGet(hdr);
        IGmCtlItemImageSetItem(obj, *static_cast<const GmCtlItemImageItem*>(param));
        FrameContentClear(hdr->frameId);
        // The child still polls for the previous item, so it is removed; the next paint creates a
        // new one if the new item needs it.
        if (FrameId wait = FrameGetChild(hdr->frameId, GM_CTL_ITEM_WAIT_CHILD))
            FrameDestroy(wait);
        GmCtlItemImageSetTip(*obj);
        return 1;
    }
    case GM_CTL_ITEM_MSG_SET_SIZE: {
        ASSERT_MSG(param, "data");
        GmCtlItemImage* obj = IGmCtlItemImageGet(hdr);
        auto size = static_cast<const float*>(param);
        obj->width = size[0];
        obj->height = size[1];
        // The new size takes effect when layout measures the control again.
        FrameInvalidateSize(hdr->frameId);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmCtlItemImageWaitProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Null until the create message has stored the object, so the handlers that can run without it
    // test for that.
    auto wait = hdr->param ? static_cast<GmCtlItemImageWait*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!sm_waitImageList, "!sm_imageList");
        sm_waitImageList = UiCtlImageListFromArt(19, 7, 0x19A, {56, 56}, {64, 64}, 257172, 1);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(sm_waitImageList, "sm_imageList");
        HandleClose(sm_waitImageList);
        sm_waitImageList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        auto create = static_cast<const GmCtlItemImageWaitCreate*>(
            *static_cast<const void* const*>(param));
        ASSERT_MSG(create, "msg.createParam");
        ASSERT_MSG(create->itemId, "m_itemId");
        ASSERT_MSG(create->type < GM_CTL_ITEM_TYPES, "m_type < GM_CTL_ITEM_TYPES");
        ASSERT_MSG(create->material, "m_material");
        // The duplicate is closed again on destroy, independently of the parent's own handle.
        wait = new (MemAlloc(sizeof(GmCtlItemImageWait), MEM_FLAG_ZERO, __FILE__))
            GmCtlItemImageWait{hdr->frameId, create->itemId, create->type,
                               HandleDuplicate(create->material)};
        *hdr->param = wait;
        FrameSetTimer(hdr->frameId, ITEM_IMAGE_WAIT_TIMER, GM_CTL_ITEM_WAIT_POLL_SECONDS);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (wait) {
            HandleClose(wait->m_material);
            MemFree(wait);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_TIMER:
        if (!wait || static_cast<const FrameTimerMsg*>(param)->code != ITEM_IMAGE_WAIT_TIMER)
            break;
        // Goes through the same check as the parent's paint, so a test override steers both.
        if (IGmCtlItemImageFileReady(wait->m_itemId, wait->m_type)) {
            // The child fades out and destroys itself while the parent, told at once, redraws the
            // icon. No further timer is set, so the parent is notified once.
            FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, GM_CTL_ITEM_WAIT_FADE_SECONDS,
                             FRAME_FADE_DESTROY);
            FrameNotifyParent(hdr->frameId, GM_CTL_ITEM_NOTIFY_READY, nullptr, nullptr);
        } else {
            // Each failed poll sets the timer for the next one.
            FrameSetTimer(hdr->frameId, ITEM_IMAGE_WAIT_TIMER, GM_CTL_ITEM_WAIT_POLL_SECONDS);
        }
        break;
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & (1u << ITEM_IMAGE_WAIT_LAYER))
            UiCtlContentAddImage(hdr->frameId, done->frame, sm_waitImageList, 257172, 0,
                                 ITEM_IMAGE_WAIT_LAYER, nullptr, {64, 64});
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// The returned array belongs to the control: each paint rewrites it, and it is gone once the
// control is destroyed. A frame that is not a live item control gives null.
const GmCtlItemImageSlotDraw* GmCtlItemImageTestGetDraw(FrameId frame) {
    for (const GmCtlItemImage* obj = s_itemImages; obj; obj = obj->next)
        if (obj->frameId == frame)
            return obj->draws;
    return nullptr;
}

// Applies to every control and waiting child at once; passing null brings back the real file
// check.
void GmCtlItemImageTestSetFileReady(bool (*proc)(uint32_t itemId, uint32_t type)) {
    s_itemImageFileReadyProc = proc;
}
