// fuzz-libs: Ui
// The compass canvas's strokes over what others send: received knots (any sender, id and
// count, more than 16 too), the own pointer's samples at any pace, paths with any float
// bits, and frames of any length. Each frame's ribbon goes into ranges of exactly the size
// it asks for, so the sanitizers catch a write past either end; no vertex is NaN or
// infinite, every index names a written vertex and no batch sent holds more than 16 knots.
//
// The input is a list of operations, each a byte (op % 6) and its fields:
//   0 received knots: sender, id, count (bytes), then count x (x, y) as 16-bit words
//   1 pointer down, 2 pointer move, 3 pointer up: x, y (16-bit words, x 8 world units),
//     elapsed ms (byte)
//   4 path: count (byte), then count x (x, y) as raw 32-bit floats
//   5 frame: elapsed ms (16-bit word), centre (two 16-bit words x 96), direction (byte,
//     an angle)
#include "Kv/Ui/Game/Compass/CompassStroke.h"

#include "FuzzCheck.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct FuzzReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool Has(size_t bytes) const { return size - at >= bytes; }
    uint8_t Byte() { return Has(1) ? data[at++] : 0; }
    uint16_t Half() { return uint16_t(Byte() | Byte() << 8); }
    float Float() {
        uint32_t bits = uint32_t(Half()) | uint32_t(Half()) << 16;
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
};

constexpr float FUZZ_W = 181.8f, FUZZ_H = 181.8f;

void FuzzSend(uint32_t, uint32_t count, const CharMsgKnot* knots) {
    FuzzCheck(count >= 1 && count <= COMPASS_STROKE_BATCH && knots);
}

void FuzzFrame(CompassStrokes* strokes, uint32_t elapsed, uint32_t now, const Coord2f& centre,
               const Coord2f& dir) {
    CompassStrokesSend(strokes, elapsed, FuzzSend);
    CompassStrokesAge(strokes, float(elapsed) / 1000.0f, now, centre, dir, FUZZ_W, FUZZ_H);
    const uint32_t vertices = CompassStrokesVertexCount(strokes);
    const uint32_t indices = CompassStrokesIndexCount(strokes);
    FuzzCheck(vertices <= COMPASS_STROKE_MAX_VERTICES);
    std::vector<CompassDotVertex> vb(vertices);
    std::vector<uint16_t> ib(indices);
    CompassStrokesWriteMesh(strokes, FUZZ_W, FUZZ_H, vb.data(), vertices, ib.data(), indices);
    for (const CompassDotVertex& v : vb) {
        FuzzCheck(std::isfinite(v.x) && std::isfinite(v.y) && v.z == 0);
        // On the disc: the 0.375 circle plus the ribbon's half width.
        FuzzCheck(std::hypot(v.x - FUZZ_W / 2, v.y - FUZZ_H / 2) <=
                  COMPASS_STROKE_RIM * FUZZ_W + 2.0f);
    }
    for (uint16_t index : ib)
        FuzzCheck(index < vertices);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (16u << 10))
        return 0;
    FuzzReader in = {data, size};
    CompassStrokes strokes;
    uint32_t now = 0x7FFFFF00; // the clock wraps during a run
    Coord2f centre = {0, 0}, dir = {0, 1};
    std::vector<uint32_t> pairs;
    std::vector<CompassPathPoint> path;
    while (in.Has(1)) {
        switch (in.Byte() % 6) {
        case 0: {
            const uint32_t sender = in.Byte(), id = in.Byte(), count = in.Byte() % 24;
            pairs.assign(2 * count, 0);
            for (uint32_t& word : pairs)
                word = in.Half();
            Coord2f ping;
            const bool pinged =
                CompassStrokesReceive(&strokes, sender, id, count, pairs.data(), now, &ping);
            FuzzCheck(!pinged || (count == 1 && std::isfinite(ping.x) && std::isfinite(ping.y)));
            break;
        }
        case 1:
        case 2:
        case 3: {
            const uint8_t op = in.data[in.at - 1] % 6;
            const Coord2f world = {float(int16_t(in.Half())) * 8, float(int16_t(in.Half())) * 8};
            now += in.Byte();
            Coord2f ping;
            if (op == 1)
                CompassStrokesBegin(&strokes, world, now);
            else if (op == 2)
                CompassStrokesMove(&strokes, world, now);
            else if (CompassStrokesEnd(&strokes, world, now, &ping))
                FuzzCheck(ping.x == world.x && ping.y == world.y);
            break;
        }
        case 4: {
            const uint32_t count = in.Byte();
            path.resize(count);
            for (CompassPathPoint& point : path)
                point = {in.Float(), in.Float(), 0, 0};
            CompassStrokesShowPath(&strokes, count, path.data(), now);
            break;
        }
        default: {
            const uint32_t elapsed = in.Half();
            centre = {float(int16_t(in.Half())) * COMPASS_KNOT_UNITS,
                      float(int16_t(in.Half())) * COMPASS_KNOT_UNITS};
            const float angle = float(in.Byte()) * (6.2831853f / 256);
            dir = {std::sin(angle), std::cos(angle)};
            now += elapsed;
            FuzzFrame(&strokes, elapsed, now, centre, dir);
            break;
        }
        }
    }
    FuzzFrame(&strokes, 16, now + 16, centre, dir);
    return 0;
}
