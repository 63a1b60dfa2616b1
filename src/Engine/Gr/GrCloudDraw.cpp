/*
 * Turns a cloud's particles into triangles or quads, and fills the tables that give each particle
 * its colour, size and texture cell. The ramp setters resample arbitrary keys into evenly spaced
 * tables, and OutputVertices then needs one multiplication by m_rampRate to turn an age into an
 * index. Colour and scale tables share that one rate, so changing either ramp may resize or refill
 * the other's table. The colour table must hold at least one entry before vertices are written or
 * a scale ramp is set. Drawing with a sort flag reorders m_particleArray itself.
 */
#include "Engine/Gr/GrCloud.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cmath>

namespace {

// Corners of a flat quad: (0.5 cos t, 0.5 sin t) at t = -22.5 degrees x k.
struct CloudDrawFlatTable {
    Coord3f corner[16];
    CloudDrawFlatTable() {
        for (uint32_t k = 0; k < 16; ++k) {
            const double t = -22.5 * double(k) * 3.14159265358979323846 / 180;
            corner[k] = {float(0.5 * std::cos(t)), float(0.5 * std::sin(t)), 0};
        }
    }
};

// The table is built on the first call and shared by later ones, so the trigonometry runs once.
const Coord3f* CloudDrawFlatCorners() {
    static const CloudDrawFlatTable table;
    return table.corner;
}

inline Coord3f CloudDrawMad(const Coord3f& c, const Coord3f& v, float s) {
    return {c.x + v.x * s, c.y + v.y * s, c.z + v.z * s};
}

// The view-plane offset (x, y, 0) as a vector in the cloud's output space.
Coord3f CloudDrawFacing(const GrMatrix* view, float x, float y) {
    // Without a view the offset is used as it stands, which is the same as an identity view.
    if (!view)
        return {x, y, 0};
    return GrMatrixInverseTransformVector(*view, {x, y, 0});
}

// Walks keys (ascending times) at ages 0, 1/rate, 2/rate, ...: calls put(i, prev, cur, w)
// for each of n entries, the value being prev + (cur - prev) x w (exact for equal keys).
template <class Put>
void CloudDrawSample(uint32_t n, float rate, uint32_t keyCount, const float* times, Put put) {
    // Before the first key is reached prev and cur are both 0, so early ages take the first key's
    // value whatever w is.
    float prevTime = 0;
    uint32_t prev = 0, cur = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Not accumulated: a running sum drifts below the last key's time at the end.
        const float age = float(i) / rate;
        // The ages rise with i, so the cursor moves forward and never restarts. It stops on the
        // last key, which then holds for later ages. With keys at 0, 1 and 2, age 1.5 ends with
        // prev = 1, cur = 2 and w = (1.5 - 1) / (2 - 1) = 0.5.
        while (times[cur] < age && cur + 1 < keyCount) {
            prevTime = times[cur];
            prev = cur;
            ++cur;
        }
        float w;
        // Keys with equal times, or a first key at time 0, would divide by zero below, so they
        // take the prev value.
        if (times[cur] <= prevTime)
            w = 0;
        else if (times[cur] <= age)
            w = 1;
        else
            w = (age - prevTime) / (times[cur] - prevTime);
        put(i, prev, cur, w);
    }
}

} // namespace

// Returns the entry count for both ramps and, as a side effect, sets m_rampRate so that age 0 maps
// to entry 0 and the maximum lifetime to entry n - 1. A lifetime of 2 gives 121 entries at rate
// 60; a lifetime of 10 would need 601, is capped at 256 and gets rate 25.5. Tables filled at an
// earlier rate no longer match after this call.
uint32_t CIGrCloud::IRampSize() {
    const float L = MaxLifetime();
    const float entries = std::trunc(L * 60) + 1;
    const uint32_t n = entries < 256 ? uint32_t(entries) : 256;
    m_rampRate = float(n - 1) / L;
    return n;
}

// Quicksort in place by descending distance along dir. The count must not be zero, because count -
// 1 would wrap; OutputVertices calls it with two or more particles.
void CIGrCloud::ISort(const Coord3f& dir) {
    const uint32_t count = m_particleArray.Count();
    GrCloudParticle* p = m_particleArray.Ptr();
    // The dot product is compared but not used as a length, so dir need not be normalised.
    auto key = [&dir](const GrCloudParticle& q) {
        return q.position.x * dir.x + q.position.y * dir.y + q.position.z * dir.z;
    };
    auto swap = [p](uint32_t a, uint32_t b) {
        GrCloudParticle t = p[a];
        p[a] = p[b];
        p[b] = t;
    };
    // Farthest first; ranges on an explicit stack, the larger half pushed, so the
    // stack never needs more than one entry per bit of the count.
    uint32_t stack[2 * 34];
    uint32_t top = 0;
    stack[top++] = 0;
    stack[top++] = count - 1;
    while (top) {
        uint32_t hi = stack[--top];
        uint32_t lo = stack[--top];
        while (lo < hi) {
            // Ranges of eight or fewer are finished by insertion sort, which is cheap on short
            // runs.
            if (hi - lo < 8) {
                for (uint32_t i = lo + 1; i <= hi; ++i) {
                    for (uint32_t j = i; j > lo && key(p[j - 1]) < key(p[j]); --j)
                        swap(j - 1, j);
                }
                break;
            }
            // Taking the middle element as pivot keeps an order left almost sorted by an earlier
            // draw from splitting badly.
            swap(lo + (hi - lo) / 2, hi);
            const float pivot = key(p[hi]);
            // Entries from lo up to store - 1 have keys above the pivot, so store is the pivot's
            // final place once the scan ends.
            uint32_t store = lo;
            for (uint32_t i = lo; i < hi; ++i) {
                if (key(p[i]) > pivot)
                    swap(i, store++);
            }
            swap(store, hi);
            if (store - lo < hi - store) {
                stack[top++] = store + 1;
                stack[top++] = hi;
                // An empty left half leaves nothing to continue with, and store - 1 could wrap at
                // index 0. The right half just pushed is popped next.
                if (store == lo)
                    break;
                hi = store - 1;
            } else {
                if (store > lo) {
                    stack[top++] = lo;
                    stack[top++] = store - 1;
                }
                lo = store + 1;
            }
        }
    }
}

// Writes three vertices per particle, or four vertices and six indices in quad mode, straight into
// the caller's buffers. The asserts require the counts to match the particle count exactly.
// Centres go through the first transform, while corner offsets are added afterwards in output
// space.
void CIGrCloud::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                               uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                               const GrMatrix* frustumView, int* transformed,
                               uint32_t renderFlags) {
    const bool quads = m_flags & GR_CLOUD_QUAD_GEOMETRY;
    const uint32_t count = m_particleArray.Count();
    ASSERT_MSG(vertexFvf == Vertex::Fvf, "vertexFvf == CloudVertex::Fvf");
    ASSERT_MSG(vertexCount == (quads ? 4 * count : 3 * count),
               "vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * m_particleArray.Count() "
               ": 3 * m_particleArray.Count())");
    ASSERT_MSG(indexCount == (quads ? 6 * count : 0),
               "indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : "
               "0)");
    *transformed = 1;

    const GrMatrix& T = transforms ? transforms[0] : GR_MATRIX_IDENTITY;
    const GrMatrix& F = frustumView ? *frustumView : GR_MATRIX_IDENTITY;
    // The length of the first row stands for the scale of the whole transform, so a non-uniform
    // scale sizes particles by that row alone.
    const float s =
        std::sqrt(T.m[0][0] * T.m[0][0] + T.m[0][1] * T.m[0][1] + T.m[0][2] * T.m[0][2]);

    // Carries the view's depth row back through the transform, so ISort can compare untransformed
    // positions. Translations are left out because they shift all depths equally. With both
    // matrices identity, d is (0, 0, 1) and the largest z is drawn first.
    if ((renderFlags & 0xE0000) && count >= 2) {
        Coord3f d;
        d.x = T.m[0][0] * F.m[2][0] + T.m[1][0] * F.m[2][1] + T.m[2][0] * F.m[2][2];
        d.y = T.m[0][1] * F.m[2][0] + T.m[1][1] * F.m[2][1] + T.m[2][1] * F.m[2][2];
        d.z = T.m[0][2] * F.m[2][0] + T.m[1][2] * F.m[2][1] + T.m[2][2] * F.m[2][2];
        ISort(d);
    }

    const bool scaleRamp = m_scaleRamp.Count() != 0;
    // This index clamps the scale lookup too, so a scale table needs at least as many entries as
    // the colour table.
    const uint32_t lastEntry = m_colorRamp.Count() - 1;
    auto v = static_cast<Vertex*>(vertices);

    if (!quads) {
        // One size for every particle unless a scale ramp sizes them.
        const float z = scaleRamp ? s : m_particleSize * s;
        // The triangle encloses a square of side z around the particle: u = 0.5 + x / z and v =
        // 0.5 - y / z, so texture coordinates 0 to 1 cover exactly that square.
        const Coord3f corner[3] = {CloudDrawFacing(frustumView, 0, 1.5f * z),
                                   CloudDrawFacing(frustumView, z, -0.5f * z),
                                   CloudDrawFacing(frustumView, -z, -0.5f * z)};
        static const float uv[3][2] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};
        for (const GrCloudParticle& p : m_particleArray) {
            const float entry = std::trunc(p.age * m_rampRate);
            // The comparison is made in float before the cast, so an age past the end of the table
            // takes the last entry. A single-colour table has rate 0 and stays on entry 0.
            const uint32_t i = entry < float(lastEntry) ? uint32_t(entry) : lastEntry;
            uint32_t color = m_colorRamp[i];
            // Halves all four channels in one step; the mask removes the bit each byte receives
            // from its higher neighbour. 0xFF804020 shifts to 0x7FC02010 and masks to 0x7F402010.
            if (renderFlags & 0x2000)
                color = (color >> 1) & 0x7F7F7F7F;
            const Coord3f C = GrMatrixTransformPoint(T, p.position);
            const float size = scaleRamp ? m_scaleRamp[i] : 1;
            for (uint32_t k = 0; k < 3; ++k)
                *v++ = {CloudDrawMad(C, corner[k], size), color, {uv[k][0], uv[k][1]}};
        }
        return;
    }

    // Corners run top left, top right, bottom right, bottom left, the order that plainUv and the
    // flipbook cells also follow.
    const Coord3f facing[4] = {
        CloudDrawFacing(frustumView, -0.5f * s, 0.5f * s),
        CloudDrawFacing(frustumView, 0.5f * s, 0.5f * s),
        CloudDrawFacing(frustumView, 0.5f * s, -0.5f * s),
        CloudDrawFacing(frustumView, -0.5f * s, -0.5f * s),
    };
    const Coord3f* flat = CloudDrawFlatCorners();
    static const float plainUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    uint16_t* ix = indices;
    for (uint32_t n = 0; n < count; ++n) {
        const GrCloudParticle& p = m_particleArray[n];
        const float entry = std::trunc(p.age * m_rampRate);
        const uint32_t i = entry < float(lastEntry) ? uint32_t(entry) : lastEntry;
        uint32_t color = m_colorRamp[i];
        if (renderFlags & 0x2000)
            color = (color >> 1) & 0x7F7F7F7F;
        const Coord3f C = GrMatrixTransformPoint(T, p.position);
        const float z = scaleRamp ? m_scaleRamp[i] : m_particleSize;

        Coord3f corner[4];
        // Flat quads lie in the output xy plane and ignore the view. Their corners are 0.5 from
        // the centre, so for the same size the side is about 0.71 of a facing quad's.
        if (m_flags & GR_CLOUD_FLAT_QUADS) {
            const uint32_t r = p.random;
            // Four table steps make a quarter turn, and modulo 16 the offsets -8 and -4 equal 8
            // and 12. The low four bits of random thus choose the rotation: r = 3 picks corners 3,
            // 7, 11 and 15.
            const uint32_t pick[4] = {r & 15, (r + 4) & 15, (r - 8) & 15, (r - 4) & 15};
            for (uint32_t k = 0; k < 4; ++k)
                corner[k] = {flat[pick[k]].x * s, flat[pick[k]].y * s, 0};
        } else {
            for (uint32_t k = 0; k < 4; ++k)
                corner[k] = facing[k];
        }

        const float(*uv)[2] = plainUv;
        if (m_flipbook) {
            const GrCloudFlipbook& book = *m_flipbook;
            // The sum is formed in 64 bits so a large start cannot wrap, and the remainder keeps
            // the frame inside the count rows of texCoords.
            const uint32_t frame = uint32_t(
                (uint64_t(book.start) + uint64_t(std::trunc(book.fps * p.age))) % book.count);
            uv = book.texCoords[frame];
        }
        for (uint32_t k = 0; k < 4; ++k)
            *v++ = {CloudDrawMad(C, corner[k], z), color, {uv[k][0], uv[k][1]}};

        // The two triangles share the edge between corners 1 and 3; particle 2 gives 8, 9, 11 and
        // 11, 9, 10. Sixteen-bit indices reach at most 16384 quads.
        const uint16_t b = uint16_t(4 * n);
        *ix++ = b;
        *ix++ = uint16_t(b + 1);
        *ix++ = uint16_t(b + 3);
        *ix++ = uint16_t(b + 3);
        *ix++ = uint16_t(b + 1);
        *ix++ = uint16_t(b + 2);
    }
}

void GrCloudSetColorRamp(HGrCloud handle, uint32_t rampKeyCount, const float* rampTime,
                         const uint32_t* rampColor) {
    CIGrCloud* cloud = IGrCloudResolve(handle);
    ASSERT(rampKeyCount);
    ASSERT(rampTime);
    ASSERT(rampColor);
    TArray<uint32_t>& ramp = cloud->m_colorRamp;
    // One colour needs no table when nothing else depends on the rate. With a scale ramp present
    // the full length is kept, since both lookups use the same index.
    if (rampKeyCount < 2 && !cloud->m_scaleRamp.Count()) {
        ramp.SetCount(1);
        ramp[0] = rampColor[0];
        cloud->m_rampRate = 0;
        return;
    }
    // Must come before the sampling call, which reads the m_rampRate set here.
    const uint32_t n = cloud->IRampSize();
    ramp.SetCount(n);
    CloudDrawSample(n, cloud->m_rampRate, rampKeyCount, rampTime,
                    [&](uint32_t i, uint32_t prev, uint32_t cur, float w) {
                        uint32_t color = 0;
                        // Channels are blended separately as floats, so falling values work and no
                        // fraction carries into the next byte. Results are truncated: halfway from
                        // 0 to 255 gives 127.
                        for (uint32_t shift = 0; shift < 32; shift += 8) {
                            const float a = float((rampColor[prev] >> shift) & 0xFF);
                            const float b = float((rampColor[cur] >> shift) & 0xFF);
                            color |= uint32_t(a + (b - a) * w) << shift;
                        }
                        ramp[i] = color;
                    });
}

void GrCloudSetScaleRamp(HGrCloud handle, uint32_t rampKeyCount, const float* rampTime,
                         const float* rampScale) {
    CIGrCloud* cloud = IGrCloudResolve(handle);
    ASSERT(rampKeyCount);
    ASSERT(rampTime);
    ASSERT(rampScale);
    // A single key drops the table, and OutputVertices falls back to m_particleSize. The colour
    // table and its rate stay valid.
    if (rampKeyCount < 2) {
        cloud->m_scaleRamp.Clear();
        cloud->m_particleSize = rampScale[0];
        return;
    }
    const uint32_t n = cloud->IRampSize();
    TArray<float>& ramp = cloud->m_scaleRamp;
    ramp.SetCount(n);
    CloudDrawSample(n, cloud->m_rampRate, rampKeyCount, rampTime,
                    [&](uint32_t i, uint32_t prev, uint32_t cur, float w) {
                        ramp[i] = rampScale[prev] + (rampScale[cur] - rampScale[prev]) * w;
                    });
    TArray<uint32_t>& colors = cloud->m_colorRamp;
    // The original colour keys are not kept, so a colour table of another length cannot be
    // resampled; it is filled with its first colour. A gradient has to be set again afterwards.
    if (colors.Count() != n) {
        const uint32_t first = colors[0];
        colors.SetCount(n);
        for (uint32_t& c : colors)
            c = first;
    }
    // Interpolation never exceeds the largest key, so this is an upper bound for the sizes in the
    // table.
    float largest = rampScale[0];
    for (uint32_t k = 1; k < rampKeyCount; ++k)
        largest = rampScale[k] > largest ? rampScale[k] : largest;
    cloud->m_particleSize = largest;
}

void GrCloudSetFlipbook(HGrCloud handle, uint32_t cellsX, uint32_t cellsY, uint32_t start,
                        uint32_t count, float fps) {
    CIGrCloud* cloud = IGrCloudResolve(handle);
    // Set even when the grid turns out empty, so the cloud outputs quads from here on either way.
    cloud->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
    cloud->ITrimQuads();
    GrCloudFlipbook* book = cloud->m_flipbook;
    if (!cellsX || !cellsY || !count) {
        // Model data: an empty grid has no cell to show; the quads keep the whole texture.
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                   "GrCloudSetFlipbook(%u, %u, %u, %u): no cells, flipbook dropped", cellsX, cellsY,
                   start, count);
        if (book) {
            MemFree(book->texCoords);
            MemFree(book);
            cloud->m_flipbook = nullptr;
        }
        return;
    }
    if (!book) {
        book = static_cast<GrCloudFlipbook*>(MemAlloc(sizeof(GrCloudFlipbook)));
        // A new book has no table yet; the null keeps the MemFree below from receiving an
        // uninitialised pointer.
        book->texCoords = nullptr;
        cloud->m_flipbook = book;
    }
    MemFree(book->texCoords);
    book->cellsX = cellsX;
    book->cellsY = cellsY;
    book->start = start;
    book->count = count;
    book->fps = fps;
    book->texCoords = static_cast<float(*)[4][2]>(MemAlloc(sizeof(float[4][2]) * size_t(count)));
    const float du = 1 / float(cellsX), dv = 1 / float(cellsY);
    for (uint32_t j = 0; j < count; ++j) {
        // Cells are numbered along rows from the top left. In a 4 by 2 grid cell 5 is column 1,
        // row 1, so left is 0.25 and top is 0.5. Cells past the last row get v coordinates beyond
        // 1.
        const uint32_t c = start + j;
        const float left = float(c % cellsX) / float(cellsX);
        const float top = float(c / cellsX) / float(cellsY);
        const float corners[4][2] = {
            {left, top}, {left + du, top}, {left + du, top + dv}, {left, top + dv}};
        for (uint32_t k = 0; k < 4; ++k) {
            book->texCoords[j][k][0] = corners[k][0];
            book->texCoords[j][k][1] = corners[k][1];
        }
    }
}
