/*
 * Shows a backdrop of five models that fade into one another over a coloured clear, with an
 * optional textured quad drawn after them. StoreSceneInit comes first, then
 * StoreSceneCreateModels. StoreSceneApply only sets targets for the colour and the model weights;
 * StoreSceneUpdate moves the springs towards them, and StoreSceneDraw reads the current values.
 * StoreScenePaintDone rebuilds the quad for the state and frame height, and StoreSceneDestroy
 * releases the quad and models.
 */
#include "Kv/Ui/Store/StoreScene.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Kv/Ui/Store/Store.h"

// The position in this array is the model number that the presets name and that indexes the
// weights.
const uint32_t g_storeSceneModelFiles[STORE_SCENE_MODELS] = {193159, 193156, 296983, 272066, 200569};

namespace {

// Both ends are inclusive, and preset is an index into s_storeSceneItemPresets.
struct StoreSceneItemRange {
    uint32_t first, last;
    uint32_t preset;
};
// Each row holds the model number, the clear colour as blue, green, red, and the theme that
// StoreSceneApply returns.
const StoreScenePreset s_storeSceneItemPresets[] = {
    {0, {4, 16, 97}, 0xA916DEDA},
    {1, {95, 66, 22}, 0x41BDBC26},
    {2, {60, 25, 39}, 0xF1145736},
    {3, {113, 63, 106}, 0x6838B489},
};
// The ranges do not overlap, so their order does not matter. Item 28 takes preset 1, while item 30
// is in no range and falls back to the state's preset.
const StoreSceneItemRange s_storeSceneItemRanges[] = {
    {0, 6, 0},   {27, 27, 0}, {31, 36, 0}, {43, 48, 0}, {7, 13, 1},
    {28, 28, 1}, {16, 17, 2}, {14, 15, 3}, {29, 29, 3},
};

constexpr uint32_t STORE_SCENE_TEXTURE_FLAGS = 48;
constexpr uint32_t STORE_SCENE_TEXTURE_OP = 7;
constexpr uint32_t STORE_SCENE_LAYER_PARAM = 402;
constexpr uint32_t STORE_SCENE_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t STORE_SCENE_QUAD_FVF = 0x101; // position and one texture coordinate
constexpr float STORE_SCENE_ALPHA_SCALE = 0.4f;
constexpr Coord3f STORE_SCENE_EYE = {-60, 0, 0};
constexpr Coord3f STORE_SCENE_UP = {0, 0, -1};

// Clamps before the cast, since a value above 255 would spill into the neighbouring byte of the
// packed colour. Fractions are cut off, not rounded.
uint32_t StoreSceneByte(float value) {
    return value <= 0 ? 0u : value >= 255 ? 255u : uint32_t(value);
}

} // namespace

// On false, preset is left unwritten and the caller has to fill it.
bool StoreSceneItemPreset(uint32_t item, StoreScenePreset* preset) {
    for (const StoreSceneItemRange& range : s_storeSceneItemRanges) {
        if (item >= range.first && item <= range.last) {
            *preset = s_storeSceneItemPresets[range.preset];
            return true;
        }
    }
    return false;
}

StoreScenePreset StoreSceneStatePreset(uint32_t state) {
    uint32_t model = 0;
    switch (state) {
    case STORE_STATE_CONFIRM:
    case STORE_STATE_STORE_LAST: model = 4; break;
    case STORE_STATE_PROMO: model = 2; break;
    case STORE_STATE_STORE_START: model = 1; break;
    default: break;
    }
    // State presets share a black colour and leave the theme as it is; only the model differs,
    // with model 0 for states not listed.
    return {model, {0, 0, 0}, STORE_SCENE_THEME_UNCHANGED};
}

// Closes nothing, so it is meant for a scene that holds no handles yet. Value and target start
// equal, which leaves the springs at rest, and with all weights at 0 the first chosen model fades
// in.
void StoreSceneInit(StoreScene* scene) {
    for (HModel& model : scene->models)
        model = 0;
    scene->colour = {STORE_SCENE_COLOUR_SECONDS, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    for (SmoothSpring& weight : scene->weights)
        weight = {STORE_SCENE_WEIGHT_SECONDS, 0, 0, 0};
    scene->item = STORE_SCENE_NO_ITEM;
    scene->quad = 0;
}

void StoreSceneCreateModels(StoreScene* scene) {
    const Coord3f zero = {0, 0, 0};
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(g_storeSceneModelFiles[i], path);
        // Overwrites the slot without closing it, so the slots must be empty, as StoreSceneInit
        // and StoreSceneDestroy leave them.
        scene->models[i] = ModelCreate(path, &zero, STORE_SCENE_MODEL_FLAGS);
    }
}

void StoreSceneDestroy(StoreScene* scene) {
    HandleCloseIfValid(scene->quad);
    scene->quad = 0;
    for (HModel& model : scene->models) {
        HandleCloseIfValid(model);
        model = 0;
    }
}

uint32_t StoreSceneApply(StoreScene* scene, uint32_t state) {
    StoreScenePreset preset;
    // The start state ignores the item; in other states a known item wins over the state. Either
    // way preset is filled before it is read below.
    if (state == STORE_STATE_START || !StoreSceneItemPreset(scene->item, &preset))
        preset = StoreSceneStatePreset(state);
    scene->colour.target = preset.colour;
    // One weight heads for 1 and the others for 0, so the old model fades out while the new one
    // fades in.
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i)
        scene->weights[i].target = i == preset.model ? 1.0f : 0.0f;
    return preset.theme;
}

void StoreSceneUpdate(StoreScene* scene, float dt) {
    SmoothSpring3Update(&scene->colour, dt);
    for (SmoothSpring& weight : scene->weights)
        SmoothSpringUpdate(&weight, dt);
}

// Distance from the frame's top down to the quad's upper edge: 0 covers the full height, and a
// negative value means no quad.
float StoreSceneQuadTop(uint32_t state) {
    switch (state) {
    case STORE_STATE_PROMO:
    case STORE_STATE_START: return -1;
    case STORE_STATE_STORE_START:
    case STORE_STATE_STORE_LAST: return STORE_SCENE_QUAD_TOP_CATALOG;
    default: return 0;
    }
}

void StoreScenePaintDone(StoreScene* scene, uint32_t state, float frameHeight) {
    // The old quad goes before the state is checked, so a state without a quad does not keep the
    // previous one.
    HandleCloseIfValid(scene->quad);
    scene->quad = 0;
    const float top = StoreSceneQuadTop(state);
    if (top < 0)
        return;
    // A frame not laid out yet has no height: the quad then reaches the top.
    const float t = frameHeight > 0 ? 1 - top / frameHeight : 1;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(STORE_SCENE_QUAD_TEXTURE, path);
    HGrTexture texture = GrTextureCreateFromFile(path, STORE_SCENE_TEXTURE_FLAGS);
    const uint32_t op = STORE_SCENE_TEXTURE_OP;
    const uint32_t layer = STORE_SCENE_LAYER_PARAM;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, STORE_SCENE_MATERIAL_FLAGS, 0);
    HandleCloseIfValid(texture);
    // Each vertex is x, y, z, u, v in a unit square with y upwards. v is 1 at the bottom and 0 at
    // height t, so the whole texture is fitted into the shortened quad. A top of 60 in a height of
    // 600 gives t = 0.9.
    const float vertices[4][5] = {{0, 0, 0, 0, 1}, {0, t, 0, 0, 0}, {1, 0, 0, 1, 1}, {1, t, 0, 1, 0}};
    const uint16_t indices[6] = {0, 3, 1, 0, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, STORE_SCENE_QUAD_FVF, vertices, 6, indices, 0);
    const HHandle geometry[1] = {geoset};
    const HHandle materials[1] = {material};
    scene->quad = GrModelCreate(1, geometry, materials, nullptr, nullptr);
    HandleCloseIfValid(geoset);
    HandleCloseIfValid(material);
    if (scene->quad) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        // Has to run before the pop, while the identity is the current world transform.
        GrModelSetWorldTransform(scene->quad, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
}

// Gives left, top, right and bottom as fractions of the screen, cut to 0..1. A 400 by 300 frame at
// (200, 150) on an 800 by 600 screen gives 0.25, 0.25, 0.75, 0.75.
void StoreSceneFrameViewport(FrameId frameId, float rect[4]) {
    Coord2f size = {};
    FrameGetClientGeometry(frameId, nullptr, &size, nullptr, nullptr);
    const Coord2f corner = FrameMapPoint(frameId, {0, 0}, 0);
    const Coord2f screen = FrameGetScreenSize();
    const float edges[4] = {corner.x / screen.x, corner.y / screen.y, (corner.x + size.x) / screen.x,
                            (corner.y + size.y) / screen.y};
    for (uint32_t i = 0; i < 4; ++i)
        rect[i] = edges[i] < 0 ? 0 : edges[i] > 1 ? 1 : edges[i];
}

uint32_t StoreSceneClearColour(const StoreScene& scene) {
    // The value's components are blue, green, red: the byte order of an ARGB word.
    const Coord3f& c = scene.colour.value;
    // The colour {4, 16, 97} becomes 0xFF611004: opaque, red 97, green 16, blue 4.
    return 0xFF000000u | StoreSceneByte(c.z) << 16 | StoreSceneByte(c.y) << 8 | StoreSceneByte(c.x);
}

uint32_t StoreSceneModelAlpha(float weight) {
    // Even a full weight stays translucent: 1 gives 102 and 0.5 gives 51.
    return StoreSceneByte(weight * STORE_SCENE_ALPHA_SCALE * 255);
}

void StoreSceneDraw(StoreScene* scene, FrameId frameId, float elapsed) {
    FrameSetPerspective(frameId, STORE_SCENE_FOV, STORE_SCENE_FAR, 0);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, STORE_SCENE_EYE, {0, 0, 0}, STORE_SCENE_UP);
    GrDeviceSetRenderTarget(nullptr, 0, true);
    float rect[4];
    StoreSceneFrameViewport(frameId, rect);
    // The viewport is set before the clear and stays in force for both the models and the quad.
    GrDeviceSetViewport(nullptr, rect);
    GrDeviceValidate(nullptr);
    const uint32_t clear = StoreSceneClearColour(*scene);
    GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &clear);

    HGrModel drawn[STORE_SCENE_DRAW_MAX];
    uint32_t count = 0;
    TArray<HGrModel> list;
    for (uint32_t i = 0; i < STORE_SCENE_MODELS; ++i) {
        // A model whose file is missing or still loading would draw as the placeholder.
        if (!scene->models[i] || !ModelIsValid(scene->models[i]))
            continue;
        // The list is reused between models, so it is emptied first; otherwise the previous
        // model's entries would be drawn twice with the wrong alpha.
        list.SetCount(0);
        ModelUpdate(scene->models[i], elapsed, &list, 0);
        // Models at weight 0 are still updated and submitted, with alpha 0, so their animation
        // keeps running while they are unseen.
        const uint32_t alpha = StoreSceneModelAlpha(scene->weights[i].value);
            for (uint32_t j = 0; j < list.Count(); ++j) {
            if (count == STORE_SCENE_DRAW_MAX) {
                LogMsg(LOG_PERF, "StoreSceneDraw: more than %u graphics models, the rest not drawn",
                       STORE_SCENE_DRAW_MAX);
                // Leaves the inner loop only: later models still get their ModelUpdate even though
                // drawn is full.
                break;
            }
            GrModelSetAlpha(list[j], alpha);
            drawn[count++] = list[j];
        }
    }
    if (count) {
        GrModelSetFrustumList(count, drawn);
        GrDeviceRenderModels(nullptr, count, drawn, 0);
        GrDeviceFlush(nullptr);
    }

    if (scene->quad) {
        // The quad spans the unit square, which the viewport maps onto the frame.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 1, 1}, 2);
        GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, 1});
        GrModelSetFrustumList(1, &scene->quad);
        GrDeviceRenderModels(nullptr, 1, &scene->quad, 0);
        GrDeviceFlush(nullptr);
        // Popped in the reverse order of the pushes, which gives back the perspective and camera
        // set at the top.
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
}
