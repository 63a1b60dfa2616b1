// The store's background: five models cross-faded by weight over a clear colour that
// glides to a target, and a textured quad behind the panels. What is shown follows the
// item in the details panel or, without one, the wizard state. Game thread only.
#pragma once

#include "Base/Rtl/Smooth.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/Model.h"

#include <cstdint>

constexpr uint32_t STORE_SCENE_MODELS = 5;
constexpr uint32_t STORE_SCENE_NO_ITEM = 100;
constexpr uint32_t STORE_SCENE_MODEL_FLAGS = 0x82;
constexpr float STORE_SCENE_COLOUR_SECONDS = 1.0f;
constexpr float STORE_SCENE_WEIGHT_SECONDS = 0.25f;
constexpr uint32_t STORE_SCENE_QUAD_TEXTURE = 200556;
constexpr float STORE_SCENE_QUAD_TOP_CATALOG = 105;
constexpr float STORE_SCENE_FOV = 1.308997f;
constexpr float STORE_SCENE_FAR = 1000;
constexpr uint32_t STORE_SCENE_DRAW_MAX = 64; // graphics models drawn a frame
constexpr uint32_t STORE_SCENE_THEME_UNCHANGED = 0;
extern const uint32_t g_storeSceneModelFiles[STORE_SCENE_MODELS];

// What the scene glides to: a model, a colour (blue, green, red on 0..255) and the
// music theme (STORE_SCENE_THEME_UNCHANGED keeps the one playing).
struct StoreScenePreset {
    uint32_t model;
    Coord3f colour;
    uint32_t theme;
};
// The preset of a store item; false for items that take the state's.
bool StoreSceneItemPreset(uint32_t item, StoreScenePreset* preset);
StoreScenePreset StoreSceneStatePreset(uint32_t state);

struct StoreScene {
    HModel models[STORE_SCENE_MODELS];
    SmoothSpring3 colour;
    SmoothSpring weights[STORE_SCENE_MODELS];
    uint32_t item;
    HGrModel quad;
};

// Springs at rest, no item, no models or quad yet.
void StoreSceneInit(StoreScene* scene);
void StoreSceneCreateModels(StoreScene* scene);
// Closes the quad and the models.
void StoreSceneDestroy(StoreScene* scene);
// Sets the targets for the state (and the scene item); returns the music theme to play,
// or STORE_SCENE_THEME_UNCHANGED.
uint32_t StoreSceneApply(StoreScene* scene, uint32_t state);
void StoreSceneUpdate(StoreScene* scene, float dt);
// The quad's top offset in the state, or a negative value for no quad.
float StoreSceneQuadTop(uint32_t state);
// Rebuilds the quad for the state and the frame's height.
void StoreScenePaintDone(StoreScene* scene, uint32_t state, float frameHeight);
// The clear colour (ARGB, alpha 255) and a model's alpha byte as drawn now.
uint32_t StoreSceneClearColour(const StoreScene& scene);
uint32_t StoreSceneModelAlpha(float weight);
// The frame's rectangle in 0..1 of the drawing area {x0, y0, x1, y1}, cut to it.
void StoreSceneFrameViewport(FrameId frameId, float rect[4]);
// Draws the scene into the frame's rectangle.
void StoreSceneDraw(StoreScene* scene, FrameId frameId, float elapsed);

// The scene of a store frame (null for any other frame).
const StoreScene* StoreFrameGetScene(FrameId store);
