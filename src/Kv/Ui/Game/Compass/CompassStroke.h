// The compass canvas's strokes without their graphics: the own stroke sampled from the
// pointer and sent in knots, strokes received from party members, the path stroke, their
// ageing and the ribbon mesh built from them each frame. Times are the turn's milliseconds.
// Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Ui/Game/Compass/CompassTarget.h"

#include <cstdint>

constexpr float COMPASS_KNOT_UNITS = 96.0f;        // world units a knot
constexpr uint32_t COMPASS_STROKE_SAMPLE_MS = 25;  // a new point only after this long
constexpr uint32_t COMPASS_STROKE_SEND_MS = 250;   // the send countdown
constexpr uint32_t COMPASS_STROKE_BATCH = 16;      // knots a message at most
constexpr uint32_t COMPASS_STROKE_KNOT_MS = 25;    // a received knot's delay after the previous one
constexpr float COMPASS_STROKE_LIFE = 5.0f;        // seconds a point lives
constexpr float COMPASS_STROKE_RIM = 0.375f;       // strokes and pings stay inside this radius
constexpr float COMPASS_STROKE_HALF_WIDTH = 1.92f; // pixels either side of the line
constexpr uint32_t COMPASS_STROKE_FIRST_IDS = 8;   // ids 7..0 are queued at creation
constexpr uint32_t COMPASS_STROKE_PATH = 0xFFFFFFFF; // owner and id of the path stroke
constexpr uint32_t COMPASS_STROKE_WHITE = 0xFFFFFFFF;
constexpr uint32_t COMPASS_STROKE_PATH_COLOR = 0xFFFFFF20;
// Indices are 16 bits: strokes past this many vertices are left out of the frame.
constexpr uint32_t COMPASS_STROKE_MAX_VERTICES = 0x10000;

struct CompassStrokePoint {
    uint32_t due; // received points show from this time on
    float age;    // seconds
    float x, y;   // world
};

// Keyed by {owner, stroke id}: owner 0 is the own stroke, else the sender (or the path's).
struct CompassStroke : THashKeyVal<uint64_t> {
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    THashLink<CompassStroke> link;
    uint32_t owner = 0;
    uint32_t id = 0;
    uint32_t color = COMPASS_STROKE_WHITE;
    TArray<CompassStrokePoint> points{16};
};

// A path point as the path's owner keeps it: x and y first.
struct CompassPathPoint {
    float x, y, z, w;
};
static_assert(sizeof(CompassPathPoint) == 16);
// COMPASS_MSG_SHOW_PATH's parameter.
struct CompassPathMsg {
    uint32_t count;
    const CompassPathPoint* points;
};

typedef void (*CompassStrokeSendProc)(uint32_t strokeId, uint32_t knotCount,
                                      const CharMsgKnot* knots);

struct CompassStrokes {
    CompassStrokes();
    ~CompassStrokes();
    CompassStrokes(const CompassStrokes&) = delete;
    CompassStrokes& operator=(const CompassStrokes&) = delete;

    TArray<uint32_t> freeIds{8}; // first in, first out
    uint32_t lastSample = 0;
    bool drawing = false;
    uint32_t nextId = COMPASS_STROKE_FIRST_IDS;
    uint32_t ownId = 0;
    THash<CompassStroke, THashKeyVal<uint64_t>> strokes;
    TArray<CharMsgKnot> pending{16};
    uint32_t countdown = COMPASS_STROKE_SEND_MS;
    // The frame's build arrays, kept between frames.
    TArray<Coord2f> m_points{64};
    TArray<float> m_intensities{64};
    TArray<uint32_t> m_colors{8};
    TArray<uint32_t> m_knotCounts{8};
};

// round(world / 96) held to the 16 bits a knot is sent in.
int32_t CompassKnotFromWorld(float world);
// A world point on the disc as compass pixels (y from the disc's top), pulled onto the
// radius (compass units) when it lies beyond it.
Coord2f CompassProjectClamped(const Coord2f& point, const Coord2f& centre, const Coord2f& dir,
                              float width, float height, float radius);

CompassStroke* CompassStrokesFind(const CompassStrokes* strokes, uint32_t owner, uint32_t id);
// Mouse down: a new own stroke at the point, unless knots are still waiting to be sent.
bool CompassStrokesBegin(CompassStrokes* strokes, const Coord2f& world, uint32_t now);
void CompassStrokesMove(CompassStrokes* strokes, const Coord2f& world, uint32_t now);
// Mouse up: true when it was a click (the own stroke is gone; *ping gets the point).
bool CompassStrokesEnd(CompassStrokes* strokes, const Coord2f& world, uint32_t now, Coord2f* ping);
// The send countdown after elapsed ms; pending knots go out in batches of 16.
void CompassStrokesSend(CompassStrokes* strokes, uint32_t elapsed, CompassStrokeSendProc send);
// Knots from the server, as x, y pairs of 16-bit values; true when it is a ping instead
// (*ping gets the world point). More than 16 knots are dropped with a log.
bool CompassStrokesReceive(CompassStrokes* strokes, uint32_t sender, uint32_t id, uint32_t count,
                           const uint32_t* pairs, uint32_t now, Coord2f* ping);
// Replaces the path stroke; points with a coordinate that is not finite are skipped.
void CompassStrokesShowPath(CompassStrokes* strokes, uint32_t count, const CompassPathPoint* points,
                            uint32_t now);
void CompassStrokesClear(CompassStrokes* strokes);

// Ages the points by dt seconds, drops the dead ones and fills the build arrays.
void CompassStrokesAge(CompassStrokes* strokes, float dt, uint32_t now, const Coord2f& centre,
                       const Coord2f& dir, float width, float height);
// The ribbon's size for the build arrays: 2(P + 3(P - S)) vertices, 24(P - S) indices.
uint32_t CompassStrokesVertexCount(const CompassStrokes* strokes);
uint32_t CompassStrokesIndexCount(const CompassStrokes* strokes);
// Writes the ribbon (uniform Catmull-Rom between the knots) into the ranges, which must
// hold the counts above.
void CompassStrokesWriteMesh(const CompassStrokes* strokes, float width, float height,
                             CompassDotVertex* vb, uint32_t vbCount, uint16_t* ib,
                             uint32_t ibCount);
