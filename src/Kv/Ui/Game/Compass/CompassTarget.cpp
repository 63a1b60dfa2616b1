// The compass's dot layer: agent dots, the target ring, the own arrow and the quest marker.
#include "Kv/Ui/Game/Compass/CompassTarget.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Compass/CompassQuestEffect.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <limits>
#include <new>

// Rows run top to bottom and append to one vertex list, so a later row's quads come after those of
// earlier rows. The first three rows halve the colour and the fourth takes the other half of the
// dot texture.
const CompassTargetPass g_compassTargetPasses[COMPASS_TARGET_PASSES] = {
    {0xFC0008, COMPASS_DOT_DARK}, {0x140900, COMPASS_DOT_DARK}, {0x40001, COMPASS_DOT_DARK},
    {0x1F8D0, COMPASS_DOT_SHAPE2}, {0x1F808, 0}, {0x5F900, 0}, {0x801, 0},
};

namespace {

constexpr float COMPASS_TARGET_PI = 3.14159265358979f;
constexpr float COMPASS_TARGET_INF = std::numeric_limits<float>::infinity();
// 16-bit indices: at most this many dots.
constexpr uint32_t COMPASS_TARGET_MAX_DOTS = 0x10000 / 4;
constexpr uint32_t COMPASS_TARGET_DOT_LAYER = 4;
constexpr uint32_t COMPASS_TARGET_QUEST_LAYER = 8;
constexpr uint32_t COMPASS_TARGET_RING_LAYER = 4;
constexpr uint32_t COMPASS_TARGET_ARROW_LAYER = 8;
constexpr float COMPASS_QUEST_EFFECT_SIZE = 65.0f;

// The texture handle is closed here once the material has been made, while the material goes to
// the caller, who must close it.
HGrMaterial ICompassTargetMaterial(uint32_t file, uint32_t loadFlags, uint32_t op, uint32_t layerFlags,
                                   const int32_t* transform, uint32_t sort) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    HGrTexture texture = GrTextureCreateFromFile(path, loadFlags);
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, transform, 0x3E0, sort);
    HandleCloseIfValid(texture);
    return material;
}

// Takes over the material and closes it on both paths, even when the geometry is null and no model
// is made. The geometry stays the caller's to close.
HGrModel ICompassTargetModel(HHandle geometry, HGrMaterial material) {
    HGrModel model = nullptr;
    if (geometry && material)
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleCloseIfValid(material);
    return model;
}

// A quad over (-0.5, -0.5)-(0.5, 0.5), the texture once over it with v running down.
HGrModel ICompassTargetQuad(uint32_t file, uint32_t loadFlags, uint32_t op) {
    // Only materials built with this table get a texture transform slot, and ICompassTargetTexture
    // is called only on models made here: the ring and the quest marker.
    static const int32_t s_compassTargetLayerTransform[1] = {0};
    HGrMaterial material = ICompassTargetMaterial(file, loadFlags, op, 0x99A, s_compassTargetLayerTransform, 11);
    if (!material)
        return nullptr;
    HGrModel model = GrBuildQuad({-0.5f, -0.5f, 0.5f, 0.5f}, 0, 1, material);
    HandleClose(material);
    GrModelSetRenderGroup(model, 6);
    return model;
}

// The observer test picks the picture once, at creation. The quad spans 32 units each way, but y
// runs from -11.5 to 20.5, so the origin that the arrow turns about lies 4.5 units below its
// middle. The texture coordinates stop 1/64 short of each edge.
HGrModel ICompassTargetArrow() {
    struct {
        float x, y, z, u, v;
    } vertices[4] = {{-16, 20.5f, 0, 0.015625f, 0.015625f},
                     {16, 20.5f, 0, 0.984375f, 0.015625f},
                     {-16, -11.5f, 0, 0.015625f, 0.984375f},
                     {16, -11.5f, 0, 0.984375f, 0.984375f}};
    static const uint16_t s_compassArrowIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset =
        GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, s_compassArrowIndices, 0);
    const uint32_t file = MissionCliIsObserver() ? COMPASS_TARGET_ARROW_OBSERVER_FILE : COMPASS_TARGET_ARROW_FILE;
    HGrModel model = ICompassTargetModel(geoset, ICompassTargetMaterial(file, 0x10, 7, 0x192, nullptr, 0));
    HandleCloseIfValid(geoset);
    return model;
}

// Translating before scaling keeps the position in pixels while the scale acts on the model alone.
// The push and pop leave the shared world transform as it was found.
void ICompassTargetPlace(HGrModel model, const Coord2f& at, float scale) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {at.x, at.y, 0});
    GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Maps the quad's 0..1 texture range onto half the width, starting at u. The ring also takes half
// the height (scaleY 0.5), the quest marker all of it (scaleY 1).
void ICompassTargetTexture(HGrModel model, float u, float scaleY) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {u, 0, 0});
    GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {0.5f, scaleY, 1});
    GrModelSetTextureTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// The shorter side. Sizes are given for a 256 pixel disc and scaled by this value / 256, so marks
// stay undistorted in a rectangle that is not square.
float ICompassTargetSize(const Rect2f& rect) {
    return std::fmin(rect.x1 - rect.x0, rect.y1 - rect.y0);
}

} // namespace

// Rewrites the whole dynaset from the vertex list. Every four vertices become two triangles
// sharing the edge from the second to the third: dot 1 gets the indices 4, 5, 6 and 6, 5, 7.
void CompassTargetWriteDots(CompassTarget* layer) {
    const uint32_t count = layer->vertices.Count();
    auto* out = reinterpret_cast<CompassDotVertex*>(GrDynasetLockVertices(layer->dynaset, count));
    for (uint32_t i = 0; i < count; ++i)
        out[i] = layer->vertices[i];
    const Coord3f low = {0, 0, 0}, high = {256, 256, 256};
    GrDynasetUnlockVertices(layer->dynaset, &low, &high);
    const uint32_t quads = count / 4;
    uint16_t* index = GrDynasetLockIndices(layer->dynaset, quads * 6);
    for (uint32_t q = 0; q < quads; ++q) {
        // Fits 16 bits because ICompassTargetDots stops at 16384 dots, which makes the last vertex
        // 65535. A caller that fills the list through CompassTargetAddDot itself must keep to the
        // same limit.
        const uint16_t b = uint16_t(q * 4);
        index[q * 6 + 0] = b;
        index[q * 6 + 1] = uint16_t(b + 1);
        index[q * 6 + 2] = uint16_t(b + 2);
        index[q * 6 + 3] = uint16_t(b + 2);
        index[q * 6 + 4] = uint16_t(b + 1);
        index[q * 6 + 5] = uint16_t(b + 3);
    }
    GrDynasetUnlockIndices(layer->dynaset);
}

// Adds one entry to agents, one to dotPositions and four to vertices, so dot i always owns
// vertices 4i to 4i + 3. The stored position leaves out rect.y0, while the vertices include it.
void CompassTargetAddDot(CompassTarget* layer, AgentId agent, const Coord2f& pixel, uint32_t color, uint32_t style) {
    const Rect2f& rect = layer->rect;
    // 6 pixels on a 256 pixel disc, so a dot is 12 pixels across; on a 128 pixel disc it is 6.
    const float half = ICompassTargetSize(rect) * 6 / 256;
    layer->agents.Add(agent);
    layer->dotPositions.Add(pixel);
    // Halves red, green and blue together and keeps alpha. The mask removes the bit each channel
    // would shift into its neighbour: 0xFFFF8040 becomes 0xFF7F4020.
    if (style & COMPASS_DOT_DARK)
        color = (color & 0xFF000000) | ((color >> 1) & 0x7F7F7F);
    // The two dot shapes lie side by side in the texture, each half its width. The v range ends at
    // 31/64, just short of the lower half.
    const float ua = (style & COMPASS_DOT_SHAPE2) ? 0.5f : 0.0f;
    const float x = pixel.x, y = pixel.y + rect.y0;
    layer->vertices.Add({x - half, y + half, 0, color, ua, 0});
    layer->vertices.Add({x + half, y + half, 0, color, ua + 0.5f, 0});
    layer->vertices.Add({x - half, y - half, 0, color, ua, 0.484375f});
    layer->vertices.Add({x + half, y - half, 0, color, ua + 0.5f, 0.484375f});
}

namespace {

// Rebuilds the dots from nothing each frame: each pass lists its agents, those beyond the rim are
// dropped, and the rest are turned so that dir points along +y. dir must have length 1, or the
// offsets would be scaled as well as turned.
void ICompassTargetDots(CompassTarget* layer, const Coord2f& centre, const Coord2f& dir, AgentId skip,
                        AgentId highlight) {
    const Rect2f& rect = layer->rect;
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    const float half = ICompassTargetSize(rect) * 6 / 256;
    layer->agents.Clear();
    layer->dotPositions.Clear();
    layer->vertices.Clear();
    for (const CompassTargetPass& pass : g_compassTargetPasses) {
        layer->scratch.Clear();
        AvEnumAgents(pass.mask, &layer->scratch);
        for (uint32_t i = 0; i < layer->scratch.Count(); ++i) {
            const AgentId agent = layer->scratch[i];
            // A skip of 0 means that no agent is left out on purpose. The limit counts dots over
            // all passes, so once it is reached later passes add nothing.
            if (agent == skip || layer->agents.Count() >= COMPASS_TARGET_MAX_DOTS)
                continue;
            float position[2];
            AgentGetPosition2d(position, agent);
            const float dx = (position[0] - centre.x) * COMPASS_TARGET_SCALE;
            const float dy = (position[1] - centre.y) * COMPASS_TARGET_SCALE;
            // Offsets are in compass units, where the disc's rectangle is 1 wide and 4500 world
            // units come to 0.40625. Written as a negated <=, the test also rejects a position
            // that is not a number.
            if (!(dx * dx + dy * dy <= COMPASS_TARGET_RIM_SQ))
                continue;
            // Turn, then shift by 0.5 to the disc's middle, then scale to pixels. With dir (0, 1)
            // and a 256 pixel disc, an agent 2250 units along +y has dy 0.203125 and lands at
            // (128, 180).
            const float sx = (dir.y * dx - dir.x * dy + 0.5f) * w;
            const float sy = (dir.y * dy + dir.x * dx + 0.5f) * h;
            const uint32_t color = AvIsCharacter(agent) ? AvGetCharColor(agent, false) : 0xFFFFFFFF;
            CompassTargetAddDot(layer, agent, {sx, sy}, color, pass.style);
            // The ring follows the agent's dot: a skipped or distant agent gets neither ring nor
            // target. The ring quad is 1 unit wide, so 3 * half makes it 18 pixels around a 12
            // pixel dot on a 256 pixel disc, and it uses the same texture half as the dot's shape.
            if (agent == highlight && layer->ring) {
                const float ua = (pass.style & COMPASS_DOT_SHAPE2) ? 0.5f : 0.0f;
                ICompassTargetPlace(layer->ring, {sx, sy + rect.y0}, 3 * half);
                ICompassTargetTexture(layer->ring, ua, 0.5f);
                GrModelSetVisible(layer->ring, 1);
                layer->target = agent;
            }
        }
    }
    ASSERT_MSG(layer->vertices.Count() == layer->agents.Count() * 4, "v == vertex + targetCount * 4");
    CompassTargetWriteDots(layer);
}

// Stands in for the focus agent's dot, which CompassTargetUpdate skips under the same preference.
// Position is turned by dir like the dots, but the heading comes from the camera direction.
void ICompassTargetArrowUpdate(CompassTarget* layer, AgentId focus, const Coord2f& centre, const Coord2f& dir,
                               const Coord2f& camera) {
    if (!layer->arrow)
        return;
    if (!focus || !PrefGetFlag(COMPASS_PREF_NORTH_UP)) {
        GrModelSetVisible(layer->arrow, 0);
        return;
    }
    const Rect2f& rect = layer->rect;
    float position[2];
    AgentGetPosition2d(position, focus);
    const float dx = (position[0] - centre.x) * COMPASS_TARGET_SCALE;
    const float dy = (position[1] - centre.y) * COMPASS_TARGET_SCALE;
    const float sx = (dir.y * dx - dir.x * dy + 0.5f) * (rect.x1 - rect.x0);
    const float sy = (dir.y * dy + dir.x * dx + 0.5f) * (rect.y1 - rect.y0);
    // A rotation built straight from the camera's direction, without angles; it needs length 1. A
    // camera of (0, 1) gives the identity, leaving the arrow as it was modelled.
    const GrMatrixRows rows = {{camera.y, camera.x, 0, 0}, {-camera.x, camera.y, 0, 0}, {0, 0, 1, 0}};
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {sx, sy + rect.y0, 0});
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    // On a 256 pixel disc the 32 unit arrow comes out 19.2 pixels wide.
    GrTransformScale(GR_TRANSFORM_WORLD, ICompassTargetSize(rect) * 0.6f / 256);
    GrModelSetWorldTransform(layer->arrow, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetVisible(layer->arrow, 1);
}

// Draws the quest marker in one of two forms: within the rim a spinning, pulsing mark at the true
// position, beyond it an opaque one pulled onto the rim and turned to point outward.
void ICompassTargetQuestUpdate(CompassTarget* layer, const Coord2f& centre, const Coord2f& dir, float seconds) {
    // Infinity in both coordinates means no marker. CompassTargetClearQuest has already hidden the
    // model, so nothing needs undoing here.
    if (layer->questPos.x == COMPASS_TARGET_INF && layer->questPos.y == COMPASS_TARGET_INF)
        return;
    // One turn takes 16 seconds. A single wrap is enough to stay within 0 to 2 pi as long as a
    // frame takes less than that. The pulse uses whole multiples of spin, so it does not jump at
    // the wrap.
    layer->spin -= seconds * 0.0625f * 2 * COMPASS_TARGET_PI;
    if (layer->spin < 0)
        layer->spin += 2 * COMPASS_TARGET_PI;
    float dx = (layer->questPos.x - centre.x) * COMPASS_TARGET_SCALE;
    float dy = (layer->questPos.y - centre.y) * COMPASS_TARGET_SCALE;
    // The same turn as for the dots, so the angle is measured on the screen and not in the world.
    const float qx = dx * dir.y - dy * dir.x, qy = dy * dir.y + dx * dir.x;
    const float angle = std::atan2(qy, qx);
    const float lengthSq = dx * dx + dy * dy;
    const bool inside = lengthSq <= COMPASS_TARGET_RIM_SQ;
    uint32_t color = 0xFFFFFFFF;
    float rotation = angle;
    if (inside) {
        color = (CompassTargetQuestAlpha(std::sqrt(lengthSq)) << 24) | 0xFFFFFF;
        rotation = angle + layer->spin;
    } else if (lengthSq > 0) {
        // Shortens the offset to COMPASS_RIM and keeps its direction, so the marker stays on the
        // line to the quest.
        const float scale = COMPASS_RIM / std::sqrt(lengthSq);
        dx *= scale;
        dy *= scale;
    }
    const float pulse = CompassTargetQuestPulse(inside, layer->spin);
    const float size = ICompassTargetSize(layer->rect);
    const float px = (dir.y * dx - dir.x * dy + 0.5f) * size;
    const float py = (dir.y * dy + dir.x * dx + 0.5f) * size + layer->rect.y0;
    if (layer->questModel) {
        ICompassTargetTexture(layer->questModel, inside ? 0.0f : 0.5f, 1.0f);
        GrModelSetColor(layer->questModel, color);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {px, py, 0});
        // On a 256 pixel disc the marker pulses between 12.8 and 19.2 pixels inside and between
        // 22.4 and 25.6 on the rim. The rotation comes last so that the quad turns about its own
        // middle.
        GrTransformScale(GR_TRANSFORM_WORLD, pulse * 16 * size / 256);
        GrTransformRotate(GR_TRANSFORM_WORLD, rotation, {0, 0, -1});
        GrModelSetWorldTransform(layer->questModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // Child 0 is the flash effect from CompassTargetSetQuest, if there is one. Moving it by half
    // its 65 pixel size keeps it centred on the marker.
    const FrameId effect = FrameGetChild(layer->frame, 0);
    if (effect)
        FrameMoveTo(effect, {px - 32.5f, py - 32.5f});
}

void ICompassTargetDestroyEffect(CompassTarget* layer) {
    const FrameId effect = FrameGetChild(layer->frame, 0);
    if (effect)
        FrameDestroy(effect);
}

} // namespace

// Fades the marker out as the centre nears the quest: 0 at the quest itself, 127 at half the fade
// distance, 255 from the full distance (1125 world units) outward.
uint32_t CompassTargetQuestAlpha(float r) {
    return r < COMPASS_TARGET_FADE ? uint32_t(255.0f * r / COMPASS_TARGET_FADE) : 255;
}

float CompassTargetQuestPulse(bool inside, float spin) {
    return inside ? std::sin(spin * 8) * 0.2f + 1.0f : std::sin(spin * 12) * 0.1f + 1.5f;
}

// The models may come out null, so every later use tests them. The quest is set last because
// CompassTargetSetQuest and CompassTargetClearQuest need the frame and the quest model in place.
CompassTarget* CompassTargetCreate(FrameId frame, const Rect2f& rect) {
    auto layer = new (MemAlloc(sizeof(CompassTarget), MEM_FLAG_ZERO, __FILE__)) CompassTarget{};
    layer->frame = frame;
    layer->rect = rect;
    layer->cameraDir = {0, 1};
    layer->quest = COMPASS_QUEST_NONE;
    layer->questPos = {COMPASS_TARGET_INF, COMPASS_TARGET_INF};
    layer->dynaset = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, 0);
    // The model is built once over the dynaset; later frames change only the dynaset's contents.
    layer->dots = ICompassTargetModel(layer->dynaset,
                                      ICompassTargetMaterial(COMPASS_TARGET_DOT_FILE, 0x20, 7, 0x1E2, nullptr, 10));
    if (layer->dots)
        GrModelSetRenderGroup(layer->dots, 6);
    layer->ring = ICompassTargetQuad(COMPASS_TARGET_RING_FILE, 0x20, 4);
    if (layer->ring) {
        GrModelSetColor(layer->ring, 0xFFFFFF00);
        ICompassTargetTexture(layer->ring, 0, 0.5f);
        GrModelSetVisible(layer->ring, 0);
    }
    layer->arrow = ICompassTargetArrow();
    if (layer->arrow)
        GrModelSetVisible(layer->arrow, 0);
    layer->questModel = ICompassTargetQuad(COMPASS_TARGET_QUEST_FILE, 0x10, 7);
    if (layer->questModel)
        ICompassTargetPlace(layer->questModel, {0, 0}, ICompassTargetSize(rect) * 16 / 256);
    uint32_t quest = 0;
    CharCliPoint marker = {};
    uint32_t map = 0;
    // A quest that is already active is taken over without flash or sound. One whose marker is
    // infinite in both coordinates has no place to show and counts as none.
    if (CharCliQuestGetActive(&quest, &marker, &map) && !(marker.x == COMPASS_TARGET_INF && marker.y == COMPASS_TARGET_INF))
        CompassTargetSetQuest(layer, quest, {marker.x, marker.y}, false);
    else
        CompassTargetClearQuest(layer);
    return layer;
}

// Accepts null. The layer was built by placement new in MemAlloc memory, so its destructor is
// called by hand, which releases the arrays, before the block is freed.
void CompassTargetDestroy(CompassTarget* layer) {
    if (!layer)
        return;
    HandleCloseIfValid(layer->dots);
    HandleCloseIfValid(layer->dynaset);
    HandleCloseIfValid(layer->ring);
    HandleCloseIfValid(layer->arrow);
    HandleCloseIfValid(layer->questModel);
    layer->~CompassTarget();
    MemFree(layer);
}

// Moves nothing by itself: dots, ring, arrow and quest marker read the rectangle at the next
// CompassTargetUpdate.
void CompassTargetSetRect(CompassTarget* layer, const Rect2f& rect) {
    layer->rect = rect;
}

void CompassTargetAddContent(CompassTarget* layer, FrameId frame) {
    if (layer->dots)
        FrameContentAddModels(frame, 1, &layer->dots, COMPASS_TARGET_DOT_LAYER);
    if (layer->questModel)
        FrameContentAddModels(frame, 1, &layer->questModel, COMPASS_TARGET_QUEST_LAYER);
    if (layer->ring)
        FrameContentAddModels(frame, 1, &layer->ring, COMPASS_TARGET_RING_LAYER);
    if (layer->arrow)
        FrameContentAddModels(frame, 1, &layer->arrow, COMPASS_TARGET_ARROW_LAYER);
}

// The target and ring are reset first because ICompassTargetDots sets them only when it meets the
// highlighted agent; otherwise last frame's ring would linger. Observers have the focus agent
// highlighted instead of the target.
void CompassTargetUpdate(CompassTarget* layer, const Coord2f& centre, const Coord2f& dir, const Coord2f& cameraDir,
                         float seconds) {
    const AgentId focus = AvGetFocusAgent();
    const AgentId highlight = MissionCliIsObserver() ? focus : AvGetTarget();
    layer->centre = centre;
    layer->cameraDir = cameraDir;
    layer->target = 0;
    if (layer->ring)
        GrModelSetVisible(layer->ring, 0);
    const AgentId skip = PrefGetFlag(COMPASS_PREF_NORTH_UP) ? focus : 0;
    ICompassTargetDots(layer, centre, dir, skip, highlight);
    ICompassTargetArrowUpdate(layer, focus, centre, dir, cameraDir);
    ICompassTargetQuestUpdate(layer, centre, dir, seconds);
}

// Only records the position; the marker and the effect are placed at the next CompassTargetUpdate.
// Without flash, an effect that is already running is left alone.
void CompassTargetSetQuest(CompassTarget* layer, uint32_t quest, const Coord2f& position, bool flash) {
    layer->quest = quest;
    layer->questPos = position;
    if (layer->questModel)
        GrModelSetVisible(layer->questModel, 1);
    if (!flash)
        return;
    // The effect is found as child 0, so the old one must go before a new one takes that id.
    ICompassTargetDestroyEffect(layer);
    const float size = COMPASS_QUEST_EFFECT_SIZE;
    // size is a local, so the pointer passed here is good only until this function returns.
    const FrameId effect = FrameCreate(layer->frame, 0, 0, CompassQuestEffectFrameProc, &size, nullptr);
    FrameSetLayer(effect, 1);
    FrameSetSize(effect, {COMPASS_QUEST_EFFECT_SIZE, COMPASS_QUEST_EFFECT_SIZE});
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(COMPASS_TARGET_FLASH_SOUND, path);
    UiSoundPlay(path, false);
}

// Sets the value that ICompassTargetQuestUpdate takes as no marker. The quest id is kept, so
// CompassTargetGetQuest still returns the last one set.
void CompassTargetClearQuest(CompassTarget* layer) {
    layer->questPos = {COMPASS_TARGET_INF, COMPASS_TARGET_INF};
    if (layer->questModel)
        GrModelSetVisible(layer->questModel, 0);
    ICompassTargetDestroyEffect(layer);
}

uint32_t CompassTargetGetQuest(const CompassTarget* layer) {
    return layer->quest;
}
