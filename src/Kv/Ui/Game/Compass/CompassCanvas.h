// The compass canvas: strokes drawn by the party on their compasses, fading out, and
// pings (an expanding ring with a marker and a sound). The own strokes go to the game
// server in knots through the character client; the others' arrive as UI messages.
// Game thread only.
#pragma once

#include "Kv/Ui/Game/Compass/CompassStroke.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

constexpr uint32_t COMPASS_CANVAS_STROKE_FILE = 50465;
constexpr uint32_t COMPASS_CANVAS_PING_MARKER_FILE = 50468;
constexpr uint32_t COMPASS_CANVAS_PING_RING_FILE = 49225;
constexpr uint32_t COMPASS_CANVAS_PING_SOUND = 63533;
constexpr uint32_t COMPASS_CANVAS_MAX_PINGS = 8;
constexpr float COMPASS_CANVAS_PING_LIFE = 3.0f;
constexpr uint32_t COMPASS_CANVAS_PING_RED = 0xFFFF0000;
constexpr float COMPASS_CANVAS_PING_MARKER_SIZE = 19.2f;
// Second word: the agent a ping follows.
constexpr uint32_t COMPASS_UI_MSG_AGENT_PING = 0x10000113;

enum CompassPingKind : uint32_t {
    COMPASS_PING_FIXED = 0,
    COMPASS_PING_AGENT = 1,
};

struct CompassPing {
    float age; // seconds
    AgentId agent;
    uint32_t color;
    HGrModel marker;
    HGrModel ring;
    float x, y; // world
    HSound sound;
    uint32_t kind;
};

struct CompassCanvas {
    HGrDynaset dynaset = nullptr;
    FrameId frame = 0;
    uint32_t lastUpdate = 0;
    HGrModel model = nullptr;
    TArray<CompassPing> pings{7};
    Rect2f rect = {};
    CompassStrokes strokes;
    CompassStrokeSendProc send = nullptr;
};

CompassCanvas* CompassCanvasCreate(FrameId frame, const Rect2f& rect);
void CompassCanvasDestroy(CompassCanvas* canvas);
void CompassCanvasSetRect(CompassCanvas* canvas, const Rect2f& rect);
// The stroke ribbon on content layer 4, then each ping's ring and marker on layer 8.
void CompassCanvasAddContent(CompassCanvas* canvas, FrameId frame);
// The pointer in frame pixels.
void CompassCanvasMouseDown(CompassCanvas* canvas, const Coord2f& pixel);
void CompassCanvasMouseMove(CompassCanvas* canvas, const Coord2f& pixel);
void CompassCanvasMouseUp(CompassCanvas* canvas, const Coord2f& pixel);
// Per frame: pings, sending, the strokes' ageing and the ribbon's rebuild.
void CompassCanvasUpdate(CompassCanvas* canvas, const Coord2f& centre, const Coord2f& dir);
// UI messages 0x1000009C ({sender, stroke id, count, knot pairs}), 0x1000009D ({x, y} in
// knots and the colour) and 0x10000113 (an agent's ping).
void CompassCanvasReceiveKnots(CompassCanvas* canvas, uint32_t sender, uint32_t id, uint32_t count,
                               const uint32_t* pairs);
void CompassCanvasReceivePing(CompassCanvas* canvas, int32_t x, int32_t y, uint32_t color);
void CompassCanvasAgentPing(CompassCanvas* canvas, AgentId agent);
// COMPASS_MSG_SHOW_PATH.
void CompassCanvasShowPath(CompassCanvas* canvas, uint32_t count, const CompassPathPoint* points);

// A frame pixel as a world point for the pointer: around the focus agent as it stands now,
// turned by the camera (north up with the preference); without a focus agent around the
// origin looking east.
Coord2f CompassPointerToWorld(const Rect2f& rect, const Coord2f& pixel);
