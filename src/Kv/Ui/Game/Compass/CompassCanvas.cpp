// The compass canvas: the stroke ribbon, pings and the pointer's strokes.
#include "Kv/Ui/Game/Compass/CompassCanvas.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/GmCam.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <new>

namespace {

// Keeps the party's sketches and pings moving on the compass disc. Pointer events and received
// knots go into the shared CompassStrokes, which also reports when one of them amounts to a ping;
// a ping becomes an entry with its own ring, marker and sound. CompassCanvasUpdate drives each
// frame: it ages the pings, passes stroke data to the send callback, ages the strokes and rewrites
// the ribbon mesh from them. CompassCanvasAddContent hands the models to the frame, so the frame's
// content is cleared whenever a ping is added or dropped.
constexpr uint32_t COMPASS_CANVAS_STROKE_LAYER = 4;
constexpr uint32_t COMPASS_CANVAS_PING_LAYER = 8;
// Turns world units into disc radii: an offset of COMPASS_RANGE becomes 1.
constexpr float COMPASS_CANVAS_PING_SCALE = 1.0f / COMPASS_RANGE;

// The caller owns the returned material and must close it. The texture handle is only needed while
// the material is created, and a failed load leaves nothing to close.
HGrMaterial ICompassCanvasMaterial(uint32_t file, uint32_t loadFlags, uint32_t layerFlags,
                                   const int32_t* transform, uint32_t sort) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    HGrTexture texture = GrTextureCreateFromFile(path, loadFlags);
    const uint32_t op = 4;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, transform, 0x3E0, sort);
    HandleCloseIfValid(texture);
    return material;
}

// The scale is set after the translation so that it acts about the model's own origin: a marker
// quad grows around its point while the point stays put. The push and pop keep the caller's world
// transform intact.
void ICompassCanvasPlace(HGrModel model, const Coord2f& at, float scale) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {at.x, at.y, 0});
    if (scale != 1)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

float ICompassCanvasWidth(const Rect2f& rect) {
    return rect.x1 - rect.x0;
}

float ICompassCanvasHeight(const Rect2f& rect) {
    return rect.y1 - rect.y0;
}

// Scales the alpha byte and keeps the colour bits: 0xFFFF0000 at 0.75 gives 255 * 0.75 = 191.25,
// cut to 191, so 0xBFFF0000. The factor must stay within 0 and 1, or the alpha no longer fits its
// byte.
uint32_t ICompassCanvasFade(uint32_t color, float factor) {
    return (color & 0xFFFFFF) | uint32_t(float(color >> 24) * factor) << 24;
}

void ICompassCanvasPing(CompassCanvas* canvas, AgentId agent, uint32_t color, const Coord2f& world,
                        uint32_t kind) {
    // A ping over the limit is dropped before any handle is opened, so nothing needs closing here.
    if (canvas->pings.Count() >= COMPASS_CANVAS_MAX_PINGS)
        return;
    const Rect2f& rect = canvas->rect;
    const float w = ICompassCanvasWidth(rect), h = ICompassCanvasHeight(rect);
    CompassPing ping = {0, agent, color, nullptr, nullptr, world.x, world.y, nullptr, kind};
    // Without a material the model stays null and the ping lives on without that part, which is
    // why ring and marker are tested separately wherever they are used.
    if (HGrMaterial material =
            ICompassCanvasMaterial(COMPASS_CANVAS_PING_MARKER_FILE, 0x20, 0x19A, nullptr, 0)) {
        ping.marker = GrBuildQuad({-0.5f, -0.5f, 0.5f, 0.5f}, 0, 1, material);
        HandleClose(material);
        GrModelSetRenderGroup(ping.marker, 6);
    }
    // The ring's material gets a texture transform because ICompassCanvasPings grows and shifts
    // the ring through its texture coordinates, not through its geometry.
    static const int32_t s_compassRingTransform[1] = {0};
    if (HGrMaterial material = ICompassCanvasMaterial(COMPASS_CANVAS_PING_RING_FILE, 0x20, 0x99A,
                                                      s_compassRingTransform, 0)) {
        ping.ring =
            GrBuildSphere({w / 2, h / 2, 0}, std::fmin(w, h) * COMPASS_RIM, 16, true, material);
        HandleClose(material);
        GrModelSetRenderGroup(ping.ring, 6);
        // Placed once: the ring's mesh covers the whole disc, so it does not follow the ping's
        // position.
        ICompassCanvasPlace(ping.ring, {0, rect.y0}, 1);
    }
    // On a hidden compass the ping is still added, but silently; its sound handle stays null.
    if (FrameIsVisible(canvas->frame)) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(COMPASS_CANVAS_PING_SOUND, path);
        ping.sound = SndPlay(path, 0);
    }
    // From here the array entry owns the model and sound handles, and ICompassCanvasClosePing
    // gives them back.
    canvas->pings.Add(ping);
    FrameContentClear(canvas->frame);
}

void ICompassCanvasClosePing(CompassPing* ping) {
    HandleCloseIfValid(ping->marker);
    HandleCloseIfValid(ping->ring);
    HandleCloseIfValid(ping->sound);
}

void ICompassCanvasPings(CompassCanvas* canvas, float dt, const Coord2f& centre,
                         const Coord2f& dir) {
    const Rect2f& rect = canvas->rect;
    const float w = ICompassCanvasWidth(rect), h = ICompassCanvasHeight(rect);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < canvas->pings.Count(); ++i) {
        // Works on a copy and writes survivors back at kept. As kept never passes i, no unread
        // entry is overwritten and the order is preserved.
        CompassPing ping = canvas->pings[i];
        ping.age += dt;
        // The agent is validated before its position is read below, so a ping whose agent has gone
        // ends early. Fixed pings carry agent 0 and must skip this test.
        if (ping.age > COMPASS_CANVAS_PING_LIFE ||
            (ping.kind == COMPASS_PING_AGENT && !AvValidate(ping.agent))) {
            ICompassCanvasClosePing(&ping);
            FrameContentClear(canvas->frame);
            continue;
        }
        float f = 1;
        if (ping.kind == COMPASS_PING_AGENT) {
            Coord3f position;
            AvGetPosition(ping.agent, &position);
            ping.x = position.x;
            ping.y = position.y;
            f = 2;
        }
        // The ring pulses once a second, fading as it grows, and pulses after the first reach only
        // 40% of the size. At age 0.5 the phase is 0.5, fade 0.75 and q 0.5; at age 1.5 the phase
        // and fade are the same but q is 0.2.
        const float phase = std::fmod(ping.age, 1.0f);
        const float fade = 1 - phase * phase;
        float q = ping.age > 1.0f ? phase * 0.4f : phase;
        // q is a divisor below and is 0 at the start of a pulse.
        if (q < 0.001f)
            q = 0.001f;
        const float gx = (ping.x - centre.x) * COMPASS_CANVAS_PING_SCALE;
        const float gy = (ping.y - centre.y) * COMPASS_CANVAS_PING_SCALE;
        // Turns the offset into the compass's view, as a shift of texture coordinates. With dir =
        // {0, 1} this gives tu = -gx and tv = gy: sampling further left moves the picture right,
        // towards a ping in the east.
        const float tu = gy * dir.x - dir.y * gx, tv = gy * dir.y + dir.x * gx;
        if (ping.ring) {
            GrModelSetColor(ping.ring, ICompassCanvasFade(ping.color, fade));
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
            // Multiplying the coordinates shrinks the picture, so the ring widens as q rises, and
            // f = 2 draws an agent's ring at half size. The shifts by 0.5 on either side keep the
            // scaling about the texture's centre.
            GrTransformScale(GR_TRANSFORM_TEXTURE, f / q);
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-0.5f, -0.5f, 0});
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {tu / 2, tv / 2, 0});
            GrModelSetTextureTransform(ping.ring, 0);
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        }
        if (ping.marker) {
            // The projection knows only the width and height, so the rect's top is added
            // afterwards.
            const Coord2f at =
                CompassProjectClamped({ping.x, ping.y}, centre, dir, w, h, COMPASS_STROKE_RIM);
            ICompassCanvasPlace(ping.marker, {at.x, rect.y0 + at.y},
                                COMPASS_CANVAS_PING_MARKER_SIZE);
            // The marker keeps its full colour for two seconds and fades only during the last
            // pulse.
            GrModelSetColor(ping.marker,
                            ping.age > 2.0f ? ICompassCanvasFade(ping.color, fade) : ping.color);
        }
        canvas->pings[kept++] = ping;
    }
    canvas->pings.Shrink(kept);
}

void ICompassCanvasMesh(CompassCanvas* canvas) {
    const CompassStrokes* strokes = &canvas->strokes;
    const uint32_t vertices = CompassStrokesVertexCount(strokes),
                   indices = CompassStrokesIndexCount(strokes);
    // The counts size both locks and are passed on to the writer, so the strokes must not change
    // between counting and writing.
    auto vb = reinterpret_cast<CompassDotVertex*>(GrDynasetLockVertices(canvas->dynaset, vertices));
    // The index range is written while the vertices are locked; both come from one pass.
    uint16_t* ib = GrDynasetLockIndices(canvas->dynaset, indices);
    CompassStrokesWriteMesh(strokes, ICompassCanvasWidth(canvas->rect),
                            ICompassCanvasHeight(canvas->rect), vb, vertices, ib, indices);
    // The bounds are a fixed box rather than one measured from the vertices; without points it
    // collapses to zero.
    const Coord3f zero = {0, 0, 0}, high = {256, 256, 256};
    GrDynasetUnlockVertices(canvas->dynaset, &zero, strokes->m_points.Count() ? &high : &zero);
    GrDynasetUnlockIndices(canvas->dynaset);
}

} // namespace

Coord2f CompassPointerToWorld(const Rect2f& rect, const Coord2f& pixel) {
    const AgentId focus = AvGetFocusAgent();
    Coord2f centre = {0, 0}, dir = {1, 0};
    if (focus && AvValidate(focus)) {
        Coord3f position;
        AvGetPosition(focus, &position);
        centre = {position.x, position.y};
        // North up is the starting value and also the fallback when the camera's horizontal
        // direction cannot be used.
        dir = {0, 1};
        if (!PrefGetFlag(COMPASS_PREF_NORTH_UP)) {
            const Coord3f view = GmCamGetViewDir(false);
            const float lengthSq = view.x * view.x + view.y * view.y;
            // A camera looking straight up or down has no horizontal part, and dividing by its
            // length would give no direction.
            if (lengthSq > 0 && std::isfinite(lengthSq)) {
                const float length = std::sqrt(lengthSq);
                dir = {view.x / length, view.y / length};
            }
        }
    }
    return CompassUnproject(pixel, centre, dir, rect);
}

CompassCanvas* CompassCanvasCreate(FrameId frame, const Rect2f& rect) {
    // Memory and construction are separate here, so CompassCanvasDestroy calls the destructor
    // itself before MemFree.
    auto canvas = new (MemAlloc(sizeof(CompassCanvas), 0, __FILE__)) CompassCanvas;
    canvas->frame = frame;
    canvas->rect = rect;
    canvas->send = CharMsgSendMinimapDraw;
    // Both clocks start now, so the first update measures from creation and not from zero.
    canvas->lastUpdate = TimeGetMs();
    canvas->strokes.lastSample = canvas->lastUpdate;
    canvas->dynaset = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, 0);
    HGrMaterial material =
        ICompassCanvasMaterial(COMPASS_CANVAS_STROKE_FILE, 0x10, 0x1E2, nullptr, 4);
    // The model needs both parts. If either is missing it stays null, and placing and adding
    // content skip the ribbon.
    if (canvas->dynaset && material) {
        canvas->model = GrModelCreate(1, &canvas->dynaset, &material, nullptr, nullptr);
        GrModelSetRenderGroup(canvas->model, 6);
    }
    HandleCloseIfValid(material);
    // Called after the model exists, because this is what places the ribbon at the rect's top.
    CompassCanvasSetRect(canvas, rect);
    return canvas;
}

void CompassCanvasDestroy(CompassCanvas* canvas) {
    if (!canvas)
        return;
    // The pings' handles must be closed while the array still exists, before the destructor runs.
    for (CompassPing& ping : canvas->pings)
        ICompassCanvasClosePing(&ping);
    HandleCloseIfValid(canvas->model);
    HandleCloseIfValid(canvas->dynaset);
    canvas->~CompassCanvas();
    MemFree(canvas);
}

void CompassCanvasSetRect(CompassCanvas* canvas, const Rect2f& rect) {
    canvas->rect = rect;
    if (canvas->model)
        ICompassCanvasPlace(canvas->model, {0, rect.y0}, 1);
}

void CompassCanvasAddContent(CompassCanvas* canvas, FrameId frame) {
    if (canvas->model)
        FrameContentAddModels(frame, 1, &canvas->model, COMPASS_CANVAS_STROKE_LAYER);
    for (CompassPing& ping : canvas->pings) {
        if (ping.ring)
            FrameContentAddModels(frame, 1, &ping.ring, COMPASS_CANVAS_PING_LAYER);
        if (ping.marker)
            FrameContentAddModels(frame, 1, &ping.marker, COMPASS_CANVAS_PING_LAYER);
    }
}

void CompassCanvasMouseDown(CompassCanvas* canvas, const Coord2f& pixel) {
    CompassStrokesBegin(&canvas->strokes, CompassPointerToWorld(canvas->rect, pixel), TimeGetMs());
}

void CompassCanvasMouseMove(CompassCanvas* canvas, const Coord2f& pixel) {
    // Hover movement is ignored, which also spares the projection when no stroke is in progress.
    if (canvas->strokes.drawing)
        CompassStrokesMove(&canvas->strokes, CompassPointerToWorld(canvas->rect, pixel),
                           TimeGetMs());
}

void CompassCanvasMouseUp(CompassCanvas* canvas, const Coord2f& pixel) {
    // A release without a stroke begun on this canvas does nothing.
    if (!canvas->strokes.drawing)
        return;
    Coord2f ping;
    // A true result means the gesture was a ping, whose world point has been filled in.
    if (CompassStrokesEnd(&canvas->strokes, CompassPointerToWorld(canvas->rect, pixel), TimeGetMs(),
                          &ping))
        ICompassCanvasPing(canvas, 0, COMPASS_CANVAS_PING_RED, ping, COMPASS_PING_FIXED);
}

void CompassCanvasUpdate(CompassCanvas* canvas, const Coord2f& centre, const Coord2f& dir) {
    const uint32_t now = TimeGetMs();
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const uint32_t elapsed = now - canvas->lastUpdate;
    const float dt = float(elapsed) / 1000.0f;
    ICompassCanvasPings(canvas, dt, centre, dir);
    CompassStrokesSend(&canvas->strokes, elapsed, canvas->send);
    canvas->lastUpdate = now;
    // Ageing takes seconds, while sending above takes the raw milliseconds. The mesh is rebuilt
    // last so that it shows the strokes as they are after ageing.
    CompassStrokesAge(&canvas->strokes, dt, now, centre, dir, ICompassCanvasWidth(canvas->rect),
                      ICompassCanvasHeight(canvas->rect));
    if (canvas->dynaset)
        ICompassCanvasMesh(canvas);
}

void CompassCanvasReceiveKnots(CompassCanvas* canvas, uint32_t sender, uint32_t id, uint32_t count,
                               const uint32_t* pairs) {
    Coord2f ping;
    if (CompassStrokesReceive(&canvas->strokes, sender, id, count, pairs, TimeGetMs(), &ping))
        ICompassCanvasPing(canvas, 0, COMPASS_CANVAS_PING_RED, ping, COMPASS_PING_FIXED);
}

void CompassCanvasReceivePing(CompassCanvas* canvas, int32_t x, int32_t y, uint32_t color) {
    ICompassCanvasPing(canvas, 0, color,
                       {float(x) * COMPASS_KNOT_UNITS, float(y) * COMPASS_KNOT_UNITS},
                       COMPASS_PING_FIXED);
}

void CompassCanvasAgentPing(CompassCanvas* canvas, AgentId agent) {
    // The position {0, 0} is only a filler: ICompassCanvasPings reads the agent's own position
    // before it draws the ping.
    if (agent)
        ICompassCanvasPing(canvas, agent, COMPASS_CANVAS_PING_RED, {0, 0}, COMPASS_PING_AGENT);
}

void CompassCanvasShowPath(CompassCanvas* canvas, uint32_t count, const CompassPathPoint* points) {
    CompassStrokesShowPath(&canvas->strokes, count, points, TimeGetMs());
}
