/*
 * Keeps the pointer's picture, hot spot and position, and shows them either through the device's
 * cursor or as a textured quad drawn by the renderer. System arts and the frames' own arts compete
 * for one active slot, and a change of the art in that slot goes through ICursorBringIntoEffect.
 * With a software model the art is applied to the quad at once; without one it is marked dirty,
 * and FrameCursorUpdate later hands it to the device. The state is shared by the whole module: the
 * first CFrameCursor sets it up and the last one tears it down, so the setters need a living part.
 * Pointer moves also carry along the frame being dragged.
 */
#include "Engine/Frame/FrameCursor.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

constexpr uint32_t CURSOR_TEXTURE_FLAGS = GR_TEXTURE_CURSOR | GR_TEXTURE_ENABLE_MODIFICATION;
constexpr uint32_t CURSOR_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t CURSOR_SORT_ORDER = 11;
constexpr uint32_t CURSOR_TEX_OP = 7;

// Black outline, white fill, the rest transparent (DXT1's three-colour mode).
constexpr uint32_t s_cursorArrow[64] = {
    0x14C4F0FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x54545454, 0x15C5F1FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x54545454, 0x55555555, 0x15C5F1FC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x54545454, 0x55555555, 0x15151515, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFF00, 0x3F3F4F50, 0xC5C5F105, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0014, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
};

// One entry of the file cache. It owns the name's copy and the texture handle, and
// ICursorReleasePictures has to free both by hand.
struct CursorPicture {
    char16_t* name;
    uint32_t hash;
    HGrTexture texture;
};

FrameCursorArt s_sysArt[FRAME_CURSORS];
// Points into s_sysArt or at some part's m_art without owning it, so whoever frees an art must
// first take it out of here.
FrameCursorArt* s_activeArt = nullptr;
// The part whose frame is active; null means no frame, and then s_cursorSystemKind chooses the
// art.
CFrameCursor* s_cursorActivePart = nullptr;
uint32_t s_cursorSystemKind = 0;
uint32_t s_cursorCount = 0;
// The cursor shows while this is zero or more, and calls nest: two hides go 0, -1, -2 and need two
// shows to undo.
int32_t s_cursorShowCount = 0;
// Doubles as the mode switch: null means that the device draws the cursor.
HGrModel s_swCursorModel = nullptr;
// Held as fractions of the screen and multiplied by FrameGetScreenSize at each use, so it stays
// right when the screen size changes.
Coord2f s_cursorPos{};
Frame* s_dragFrame = nullptr;
Coord2f s_dragOffset{};
TArray<CursorPicture> s_cursorPictures;
// False while the current model has no frustum bound yet; FrameCursorRender then places it before
// drawing.
bool s_cursorPlaced = false;
bool s_cursorCapsOverridden = false;
uint32_t s_cursorCapsOverride = 0;

HGrTexture ICursorCreateBuiltin() {
    uint8_t blocks[64 * 8];
    // A DXT1 block is 8 bytes for 4 x 4 pixels: two 16-bit colours, then sixteen 2-bit indices.
    // The 64 blocks cover 1024 pixels, which fills a level of 32 x 32.
    for (uint32_t i = 0; i < 64; ++i) {
        // The first colour must not be greater than the second: that order makes index 3
        // transparent. Swapped, index 3 would be an opaque grey and the cursor a solid square.
        const uint16_t colours[2] = {0x0000, 0xFFFF};
        std::memcpy(blocks + i * 8, colours, 4);
        std::memcpy(blocks + i * 8 + 4, &s_cursorArrow[i], 4);
    }
    uint8_t* level = blocks;
    return GrTextureCreate(&level, GR_FORMAT_DXT1, {FRAME_CURSOR_SIDE, FRAME_CURSOR_SIDE}, 1, CURSOR_TEXTURE_FLAGS);
}

// Looks a file's picture up regardless of case and loads it on the first request. The cache keeps
// the handle, so callers must not close it. A failed load is stored as null too and is not tried
// again until the cache is released.
HGrTexture ICursorPicture(const char16_t* fileName) {
    uint32_t hash = StrHashI(fileName);
    for (const CursorPicture& picture : s_cursorPictures) {
        // The hash only rules out most entries cheaply; two names may share one, so the strings
        // decide.
        if (picture.hash == hash && !StrCmpI(picture.name, fileName))
            return picture.texture;
    }
    uint32_t chars = StrLen(fileName) + 1;
    auto name = static_cast<char16_t*>(MemAlloc(size_t(chars) * sizeof(char16_t)));
    StrCopy(name, fileName, chars);
    HGrTexture texture = GrTextureCreateFromFile(fileName, CURSOR_TEXTURE_FLAGS);
    s_cursorPictures.Add({name, hash, texture});
    return texture;
}

void ICursorReleasePictures() {
    for (CursorPicture& picture : s_cursorPictures) {
        MemFree(picture.name);
        if (picture.texture)
            HandleClose(picture.texture);
    }
    s_cursorPictures.Clear();
}

// A second handle when the art has no picture yet, else a copy into its own.
void ICursorTakePicture(FrameCursorArt* art, HGrTexture picture) {
    if (art->texture)
        GrTextureCopy(art->texture, {0, 0}, picture, 0);
    else
        art->texture = GrTextureDuplicate(picture);
    // Tells FrameCursorUpdate to pass the picture to the device again, since the art's address
    // alone does not show that its contents changed.
    art->dirty = 1;
}

// Releases the handles and resets the record but not its memory: system arts are static, while a
// part's art is freed by its owner afterwards. The reset makes a second call harmless.
void ICursorFreeArt(FrameCursorArt* art) {
    if (art->material)
        HandleClose(art->material);
    if (art->texture)
        HandleClose(art->texture);
    *art = {};
}

// Puts the hot spot's pixel centre on the model's origin.
void ICursorMakeMaterial(FrameCursorArt* art) {
    // One material serves for the art's whole life, because later pictures are copied into the
    // texture it was built on and the handle is not replaced.
    if (art->material)
        return;
    ASSERT_MSG(art->texture, "m_texture");
    HGrTexture texture = art->texture;
    uint32_t op = CURSOR_TEX_OP, layerFlags = 0;
    art->material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, CURSOR_MATERIAL_FLAGS,
                                     CURSOR_SORT_ORDER);
}

void ICursorApplyArt(FrameCursorArt* art) {
    ICursorMakeMaterial(art);
    GrModelSetMaterial(s_swCursorModel, art->material);
    float s = float(FRAME_CURSOR_SIDE) * FrameGetPixelSize();
    float side = float(FRAME_CURSOR_SIDE);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    // Picture rows count down from the top while the quad's y runs up, hence the 1 minus in y. The
    // 1/64 is half a pixel of a 32-pixel side. For a hot spot of {8, 4} the quad moves left by 8.5
    // pixels and down by 27.5.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {-(float(art->hotX) / side + 1.0f / 64) * s,
                                              -(1.0f - float(art->hotY) / side - 1.0f / 64) * s, 0});
    GrModelSetWorldTransform(s_swCursorModel, 0);
}

// Does nothing when the art is already active. A caller that needs a refresh must therefore clear
// s_activeArt first, as FrameCursorSetArt does, or apply the art itself, as
// FrameCursorSetSystemArt does.
void ICursorBringIntoEffect(FrameCursorArt* art) {
    if (art == s_activeArt)
        return;
    s_activeArt = art;
    if (s_swCursorModel)
        ICursorApplyArt(art);
    else
        art->dirty = 1;
}

// Needs the root (the first part alive is the root's, still under construction) and a
// device to bind the frustum for.
void ICursorPlaceModel() {
    if (!s_swCursorModel || !GrDeviceExists())
        return;
    s_cursorPlaced = true;
    Coord2f screen = FrameGetScreenSize();
    // The order matters: the root's transforms are the base, the translation then moves the view
    // to the pointer, and only then is the frustum bound to the model. A position of {0.5, 0.25}
    // on a 1024 x 768 screen translates by {512, 192}.
    FrameRectSetFrameTransforms(FrameGetRoot());
    GrTransformTranslate(GR_TRANSFORM_VIEW, {s_cursorPos.x * screen.x, s_cursorPos.y * screen.y, 0});
    GrModelSetFrustum(s_swCursorModel);
}

void ICursorCreateModel() {
    float s = float(FRAME_CURSOR_SIDE) * FrameGetPixelSize();
    // No art is active yet during startup, so the system art of the current kind stands in; its
    // texture must already be filled.
    FrameCursorArt* art = s_activeArt ? s_activeArt : &s_sysArt[s_cursorSystemKind];
    ICursorMakeMaterial(art);
    s_swCursorModel = FrameModelCreateQuad({0, 0, s, s}, {0, 0}, {1, 1}, art->material);
    ICursorApplyArt(art);
    // A new model has no frustum of its own yet, whatever the previous one had.
    s_cursorPlaced = false;
}

uint32_t ICursorAdapterCaps() {
    // The override wins even when there is no device.
    if (s_cursorCapsOverridden)
        return s_cursorCapsOverride;
    // Without a device nothing is drawn, and asking a back end would start one.
    if (!GrDeviceExists())
        return 0;
    uint32_t caps = 0;
    // Only adapter 0 is asked. A failed query counts as no capabilities, which leads to the
    // software cursor.
    if (!GrDeviceEnumAdapters(GrDeviceGetInterface(nullptr), 0, 0, nullptr, &caps, nullptr))
        return 0;
    return caps;
}

void ICursorStartup() {
    HGrTexture builtin = ICursorCreateBuiltin();
    // Every system art gets a picture here, so later code can fall back on any of them without
    // testing for a missing texture.
    for (FrameCursorArt& art : s_sysArt) {
        ICursorTakePicture(&art, builtin);
        art.hotX = art.hotY = 0;
    }
    HandleClose(builtin);
    s_cursorPos = {};
    // The choice between device and software cursor is made once, here. Without a device the
    // capabilities read as 0, so the model is created, and a device appearing later does not
    // switch the mode.
    if (!(ICursorAdapterCaps() & FRAME_CURSOR_CAPS_HARDWARE))
        ICursorCreateModel();
}

void ICursorShutdown() {
    // The model goes first, since it was built on an art's material.
    if (s_swCursorModel) {
        HandleClose(s_swCursorModel);
        s_swCursorModel = nullptr;
    }
    for (FrameCursorArt& art : s_sysArt)
        ICursorFreeArt(&art);
    ICursorReleasePictures();
    // The statics outlive this call, and a later CFrameCursor starts the module again, so no
    // pointer to freed art or a dead part may remain. The capabilities override is deliberately
    // not among the values reset.
    s_activeArt = nullptr;
    s_cursorActivePart = nullptr;
    s_cursorSystemKind = 0;
    s_cursorShowCount = 0;
    s_dragFrame = nullptr;
    s_cursorPlaced = false;
}

// Returns a record without a texture; the caller must give it a picture before it comes into
// effect. It is released with ICursorFreeArt followed by MemFree.
FrameCursorArt* ICursorNewArt() {
    auto art = static_cast<FrameCursorArt*>(MemAlloc(sizeof(FrameCursorArt)));
    *art = {};
    return art;
}

Frame* ICursorFrame(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameFromId(frameId);
    ASSERT_MSG(frame, "frame");
    return frame;
}

// The frame's own setters take effect at once only for the frame under the pointer,
// and only when it showed system art 0 until now.
void ICursorAfterOwnSet(CFrameCursor* part, bool hadArt) {
    if (part == s_cursorActivePart && !hadArt)
        ICursorBringIntoEffect(part->m_art);
}

} // namespace

CFrameCursor::CFrameCursor() {
    if (!s_cursorCount++) {
        ICursorStartup();
        // Cleared so that the next call cannot return early on an equal pointer and really puts
        // the system art into effect.
        s_activeArt = nullptr;
        ICursorBringIntoEffect(&s_sysArt[s_cursorSystemKind]);
        s_cursorActivePart = nullptr;
    }
}

CFrameCursor::~CFrameCursor() {
    // The system art takes over before this part's art is freed below, so the slot never points at
    // freed memory.
    if (s_cursorActivePart == this) {
        s_cursorActivePart = nullptr;
        ICursorBringIntoEffect(&s_sysArt[s_cursorSystemKind]);
    }
    // The drag frame may be destroyed by other means than the end of a drag; forgetting it here
    // keeps later pointer moves from touching it.
    if (s_dragFrame && &s_dragFrame->cursor == this)
        s_dragFrame = nullptr;
    if (m_art) {
        if (s_activeArt == m_art)
            s_activeArt = nullptr;
        ICursorFreeArt(m_art);
        MemFree(m_art);
        m_art = nullptr;
    }
    ASSERT_MSG(s_cursorCount, "s_cursorCount");
    // Comes last because the steps above still use the system arts that the shutdown frees.
    if (!--s_cursorCount)
        ICursorShutdown();
}

void FrameCursorSetKind(Frame* frame, uint32_t kind) {
    ASSERT_MSG(kind < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    CFrameCursor* part = &frame->cursor;
    bool hadArt = part->m_art != nullptr;
    if (!hadArt)
        part->m_art = ICursorNewArt();
    const FrameCursorArt& source = s_sysArt[kind];
    ICursorTakePicture(part->m_art, source.texture);
    part->m_art->hotX = source.hotX;
    part->m_art->hotY = source.hotY;
    ICursorAfterOwnSet(part, hadArt);
}

void FrameCursorSetTexture(Frame* frame, HGrTexture texture) {
    ASSERT_MSG(texture, "texture");
    CFrameCursor* part = &frame->cursor;
    bool hadArt = part->m_art != nullptr;
    if (!hadArt) {
        part->m_art = ICursorNewArt();
        // A frame without art starts from system art 0, which supplies both a texture to copy into
        // and a hot spot. If the frame already had art, its hot spot stays: {8, 4} from
        // FrameCursorSetArt remains {8, 4}.
        ICursorTakePicture(part->m_art, s_sysArt[0].texture);
        part->m_art->hotX = s_sysArt[0].hotX;
        part->m_art->hotY = s_sysArt[0].hotY;
    }
    ASSERT_MSG(part->m_art->texture, "m_texture");
    GrTextureCopy(part->m_art->texture, {0, 0}, texture, 0);
    part->m_art->dirty = 1;
    ICursorAfterOwnSet(part, hadArt);
}

void FrameCursorSetFile(Frame* frame, const char16_t* fileName) {
    ASSERT_MSG(fileName, "filename");
    HGrTexture texture = ICursorPicture(fileName);
    ASSERT_MSG(texture, "texture");
    FrameCursorSetTexture(frame, texture);
}

void FrameCursorSetArt(Frame* frame, const char16_t* fileName, Coord2u hotSpot) {
    ASSERT_MSG(fileName, "filename");
    CFrameCursor* part = &frame->cursor;
    if (!part->m_art)
        part->m_art = ICursorNewArt();
    HGrTexture texture = ICursorPicture(fileName);
    ASSERT_MSG(texture, "texture");
    ICursorTakePicture(part->m_art, texture);
    part->m_art->hotX = hotSpot.x;
    part->m_art->hotY = hotSpot.y;
    // A changed hot spot must reach the model even when the art already is in effect.
    if (s_activeArt == part->m_art)
        s_activeArt = nullptr;
    ICursorBringIntoEffect(part->m_art);
    // The frame becomes the active part at once, wherever the pointer is, unlike with the setters
    // that go through ICursorAfterOwnSet.
    s_cursorActivePart = part;
}

void FrameCursorClear(Frame* frame) {
    CFrameCursor* part = &frame->cursor;
    if (!part->m_art)
        return;
    // Taken from the part, not the art: the part stays active after losing its art and falls back
    // to system art 0, as FrameCursorActivate would choose for it.
    bool active = part == s_cursorActivePart;
    if (s_activeArt == part->m_art)
        s_activeArt = nullptr;
    ICursorFreeArt(part->m_art);
    MemFree(part->m_art);
    part->m_art = nullptr;
    if (active)
        ICursorBringIntoEffect(&s_sysArt[0]);
}

void FrameCursorSetSystemArt(uint32_t kind, const char16_t* fileName, Coord2u hotSpot) {
    ASSERT_MSG(fileName, "filename");
    ASSERT_MSG(kind < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    HGrTexture texture = ICursorPicture(fileName);
    ASSERT_MSG(texture, "texture");
    FrameCursorArt& art = s_sysArt[kind];
    ICursorTakePicture(&art, texture);
    art.hotX = hotSpot.x;
    art.hotY = hotSpot.y;
    // The art is already in the active slot, so ICursorBringIntoEffect would skip it and the model
    // is updated directly. In device mode the dirty flag set by ICursorTakePicture is enough.
    if (s_activeArt == &art && s_swCursorModel)
        ICursorApplyArt(&art);
}

// A null frame selects the system kind, while a frame without art of its own selects system art 0,
// whatever the kind is.
void FrameCursorActivate(Frame* frame) {
    CFrameCursor* part = frame ? &frame->cursor : nullptr;
    FrameCursorArt* art;
    if (!part)
        art = &s_sysArt[s_cursorSystemKind];
    else
        art = part->m_art ? part->m_art : &s_sysArt[0];
    ICursorBringIntoEffect(art);
    s_cursorActivePart = part;
}

void FrameCursorSetSystemKind(uint32_t kind) {
    ASSERT_MSG(kind < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    s_cursorSystemKind = kind;
    // While a frame is active the kind is only stored; it shows once FrameCursorActivate gets null
    // or the active part is destroyed.
    if (!s_cursorActivePart)
        ICursorBringIntoEffect(&s_sysArt[kind]);
}

void FrameCursorShow(bool show) {
    bool wasShown = s_cursorShowCount >= 0;
    s_cursorShowCount += show ? 1 : -1;
    // FrameCursorRender tests the count itself, so the software cursor needs nothing more here.
    if (s_swCursorModel)
        return;
    // Crossing zero is what counts. Going from -2 to -1 also marks the art dirty, but
    // FrameCursorUpdate holds it back until the count reaches 0.
    if (show && !wasShown && s_activeArt) {
        s_activeArt->dirty = 1;
    } else if (!show && wasShown && GrDeviceExists()) {
        const int32_t none[2] = {0, 0};
        GrDeviceSetCursor(nullptr, nullptr, none);
    }
}

void FrameCursorOnMove(const EventMouseMsg* msg) {
    ASSERT_MSG(msg, "msg");
    s_cursorPos = {msg->x, msg->y};
    ICursorPlaceModel();
    if (s_dragFrame) {
        // The offset taken at the start of the drag is subtracted on every move, so the same point
        // of the frame stays under the pointer.
        Coord2f screen = FrameGetScreenSize();
        FrameRectMoveTo(s_dragFrame, {s_cursorPos.x * screen.x - s_dragOffset.x,
                                      s_cursorPos.y * screen.y - s_dragOffset.y});
    }
}

// The quad's size was computed from FrameGetPixelSize, so the model is rebuilt for the new
// viewport; the arts and their materials are kept.
void FrameCursorOnViewport() {
    if (!s_swCursorModel)
        return;
    HandleClose(s_swCursorModel);
    s_swCursorModel = nullptr;
    ICursorCreateModel();
    ICursorPlaceModel();
}

void FrameCursorUpdate() {
    if (s_swCursorModel || s_cursorShowCount < 0 || !s_activeArt || !s_activeArt->dirty)
        return;
    // Leaves the dirty flag set, so the picture is delivered on a later update once a device
    // exists.
    if (!GrDeviceExists())
        return;
    ASSERT_MSG(s_activeArt->texture, "m_texture");
    const int32_t hot[2] = {int32_t(s_activeArt->hotX), int32_t(s_activeArt->hotY)};
    GrDeviceSetCursor(nullptr, s_activeArt->texture, hot);
    s_activeArt->dirty = 0;
}

void FrameCursorRender() {
    if (s_cursorShowCount < 0 || !s_swCursorModel || !GrDeviceExists())
        return;
    // Covers a model made during startup, when the root could not yet be used, and which no
    // pointer move has placed since.
    if (!s_cursorPlaced)
        ICursorPlaceModel();
    GrDeviceRenderModels(nullptr, 1, &s_swCursorModel, 1);
}

void FrameCursorCloseDragFrame() {
    Frame* frame = s_dragFrame;
    if (!frame)
        return;
    // Cleared before the close, so that code running while the frame closes no longer finds a drag
    // in progress.
    s_dragFrame = nullptr;
    FrameCloseObject(frame);
}

bool FrameCursorIsDragFrame(const Frame* frame) {
    // A null frame is refused first; otherwise it would match when nothing is being dragged.
    return frame && frame == s_dragFrame;
}

// The API by id.

void FrameSetCursor(FrameId frameId, uint32_t kind) {
    FrameCursorSetKind(ICursorFrame(frameId), kind);
}

void FrameSetCursorTexture(FrameId frameId, HGrTexture texture) {
    ASSERT_MSG(texture, "texture");
    FrameCursorSetTexture(ICursorFrame(frameId), texture);
}

void FrameSetCursorFile(FrameId frameId, const char16_t* fileName) {
    ASSERT_MSG(fileName, "filename");
    FrameCursorSetFile(ICursorFrame(frameId), fileName);
}

void FrameSetCursorArt(FrameId frameId, const char16_t* fileName, Coord2u hotSpot) {
    FrameCursorSetArt(ICursorFrame(frameId), fileName, hotSpot);
}

void FrameClearCursor(FrameId frameId) {
    FrameCursorClear(ICursorFrame(frameId));
}

void FrameSetSystemCursorArt(uint32_t kind, const char16_t* fileName, Coord2u hotSpot) {
    ASSERT_MSG(kind < FRAME_CURSORS, "cursor < FRAME_CURSORS");
    ASSERT_MSG(fileName, "filename");
    FrameCursorSetSystemArt(kind, fileName, hotSpot);
}

void FrameShowCursor(bool show) {
    FrameCursorShow(show);
}

FrameId FrameCursorBeginDrag(uint32_t style, FrameProc proc, const void* createParam, Coord2f size,
                             Coord2f hotSpot) {
    // Only one drag can run at a time; the previous one must be ended before this is called.
    ASSERT_MSG(proc && !s_dragFrame, "frameProc && !s_dragFrame");
    Frame* frame = FrameCreateObject(FrameGetRoot(), style | FRAME_STYLE_POPUP, FRAME_CODE_DRAG_IMAGE, proc,
                                     createParam, nullptr);
    // On failure nothing has been recorded yet, so no drag is in progress.
    if (!frame)
        return 0;
    s_dragFrame = frame;
    s_dragOffset = hotSpot;
    FrameId frameId = FrameGetId(frame);
    FrameSetMouseInputMask(frameId, 0, 0xFFFFFFFFu);
    Coord2f screen = FrameGetScreenSize();
    // Uses the same formula as FrameCursorOnMove, so the first move causes no jump: a pointer at
    // {0.5, 0.5} of a 1000 x 800 screen with a hot spot of {10, 20} gives {490, 380}.
    Coord2f offset{s_cursorPos.x * screen.x - hotSpot.x, s_cursorPos.y * screen.y - hotSpot.y};
    FrameSetAnchoredRect(frameId, offset, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return frameId;
}

void FrameCursorEndDrag() {
    FrameCursorCloseDragFrame();
}

const FrameCursorArt* FrameCursorGetActiveArt() {
    // The pointer is lent: clearing or destroying the owning frame frees the art behind it, so it
    // should not be kept.
    return s_activeArt;
}

const FrameCursorArt* FrameCursorGetSystemArt(uint32_t kind) {
    ASSERT_MSG(kind < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    return &s_sysArt[kind];
}

int32_t FrameCursorGetShowCount() {
    return s_cursorShowCount;
}

HGrModel FrameCursorGetSoftwareModel() {
    // Null in device mode. No reference is added, and FrameCursorOnViewport closes and replaces
    // the model, so the handle should be fetched anew each time.
    return s_swCursorModel;
}

Coord2f FrameCursorGetPosition() {
    return s_cursorPos;
}

// The value is copied, and null removes the override. It is read only during startup, so it must
// be set before the first CFrameCursor exists to affect the choice of mode.
void FrameCursorSetCapsOverride(const uint32_t* caps) {
    s_cursorCapsOverridden = caps != nullptr;
    s_cursorCapsOverride = caps ? *caps : 0;
}

const uint32_t* FrameCursorGetBuiltinIndices() {
    return s_cursorArrow;
}
