/*
 * Simulates cloth as particles joined by length constraints and writes the result out as drawable
 * vertices. Time runs in fixed steps of 1/30 s: StepDue keeps the clock, and Step moves the
 * particles in world space, relaxes them against constraints, colliders and locked vertices, then
 * rebuilds the bound and the normals. OutputVertices blends the last two states by the time left
 * on that clock, brings them into the space of the draw's palette and hands them to a copier
 * chosen by texture set count and normal direction. A second, coarser level may share the leading
 * vertices of the first, and SetLod carries the state from one to the other. The copier table, the
 * scratch buffer and the enable switch are shared by all cloths, with no locking here.
 */
#include "Engine/Gr/GrCloth.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

using GrClothTable = THash<CGrVertexCopier, CGrVertexCopierKey>;

// Never destroyed: nothing unlinks the copiers at exit.
GrClothTable* s_clothTable;

// Creates the table on first use, so the base constructor of a copier can link itself without
// caring whether the table exists yet.
GrClothTable* GrClothGetTable() {
    if (!s_clothTable)
        s_clothTable = new (MemAlloc(sizeof(GrClothTable)))
            GrClothTable(LinkOffset<CGrVertexCopier>(&CGrVertexCopier::m_link));
    return s_clothTable;
}

// One class per (set count, flip): the vertex layout is fixed at compile time.
template <uint32_t Sets, uint32_t Flip> class CGrClothCopier final : public CGrVertexCopier {
public:
    explicit CGrClothCopier(uint32_t row) : CGrVertexCopier(Sets, Flip, row) {}
    void Copy(void* dest, uint32_t count, const Coord3f* positions, const Coord3f* normals,
              const float* texCoords) const override {
        auto out = static_cast<float*>(dest);
        for (uint32_t i = 0; i < count; ++i) {
            const Coord3f& p = positions[i];
            const Coord3f& n = normals[i];
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
            out[3] = Flip ? -n.x : n.x;
            out[4] = Flip ? -n.y : n.y;
            out[5] = Flip ? -n.z : n.z;
            // The source coordinates are packed with no gap between vertices, so vertex i starts
            // at float i * 2 * Sets; for two sets, vertex 3 starts at float 12.
            std::memcpy(out + 6, texCoords + size_t(i) * 2 * Sets, 8 * Sets);
            out += 6 + 2 * Sets;
        }
    }
};

// The new object's address is dropped on purpose: its base constructor has already linked it into
// the table, which is how it is found later.
template <uint32_t Sets, uint32_t Flip> void GrClothRegister(uint32_t row) {
    new (MemAlloc(sizeof(CGrClothCopier<Sets, Flip>))) CGrClothCopier<Sets, Flip>(row);
}

bool s_clothEnabled = true;

// Scratch shared by every cloth's output; it only grows.
Coord3f* s_clothScratch;
// Capacity in vertices, not in Coord3f: the buffer holds twice as many elements.
uint32_t s_clothScratchCount;

// Growing discards the old contents, and the next cloth overwrites them anyway. A returned pointer
// is therefore good only until the next call, and two cloths must not be output at the same time.
Coord3f* ClothScratch(uint32_t vertices) {
    // Positions then normals.
    if (s_clothScratchCount < vertices) {
        MemFree(s_clothScratch);
        s_clothScratch = static_cast<Coord3f*>(MemAlloc(sizeof(Coord3f) * 2 * size_t(vertices)));
        s_clothScratchCount = vertices;
    }
    return s_clothScratch;
}

constexpr float s_clothStep = 0.033333335f;    // 1/30 s
constexpr float s_clothStepSq = 0.0011111113f; // (1/30 s) squared
constexpr float s_clothTeleportSq = 1600;      // 40 units
// One small threshold with several uses: the shortest frame that counts as time passing, the least
// change of scale or anchor position that matters, and the term that keeps divisors above zero.
constexpr float s_clothEpsilon = 1e-8f;

inline Coord3f ClothAdd(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Coord3f ClothSub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Coord3f ClothScale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float ClothDot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Coord3f ClothLerp(const Coord3f& a, const Coord3f& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
inline Coord3f ClothTranslation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}
// MathFastInverse works in place; this form returns the value so that it can stand inside an
// expression.
inline float ClothFastInverse(float v) {
    MathFastInverse(v);
    return v;
}

// The arrays change places by moves, without a loop over the elements. Pointers taken with Ptr()
// before the call no longer match the names they were taken for and have to be fetched again.
void ClothSwap(TArray<Coord3f>& a, TArray<Coord3f>& b) {
    TArray<Coord3f> t = static_cast<TArray<Coord3f>&&>(a);
    a = static_cast<TArray<Coord3f>&&>(b);
    b = static_cast<TArray<Coord3f>&&>(t);
}

// An approximate 1/|n| from |n| squared, without a square root or a division.
inline float ClothApproxInverseLength(float s) {
    // Subtracting the float's bits and halving them negates and halves its exponent, which gives a
    // first guess at the inverse root. The next line refines it once. For s = 4 the guess is 0.5
    // and stays 0.5; for s = 2 the guess 0.75 becomes about 0.706, against an exact 0.707. For s =
    // 0 the result is huge but finite, so scaling a zero normal by it still gives zero.
    const float y = std::bit_cast<float>((0xBE800000u - std::bit_cast<uint32_t>(s)) >> 1);
    return y * (1.47f - 0.47f * s * y * y);
}

} // namespace

CGrVertexCopier::CGrVertexCopier(uint32_t texCoordCount, uint32_t flip, uint32_t row)
    : CGrVertexCopierKey(texCoordCount, flip), m_row(row) {
    // The key base is already built here, so the object enters the table with its key in place.
    // The derived part is not built yet, so Copy must not be called from this point.
    GrClothGetTable()->Add(this);
}

// Runs startup first, so a caller needs no set-up of its own.
const CGrVertexCopier* IGrClothFindCopier(uint32_t texCoordCount, uint32_t flip) {
    IGrClothStartup();
    return s_clothTable->Find(CGrVertexCopierKey(texCoordCount, flip));
}

uint32_t IGrClothGetCopierCount() {
    IGrClothStartup();
    uint32_t count = 0;
    for (CGrVertexCopier* c = s_clothTable->Head(); c; c = s_clothTable->Next(c))
        ++count;
    return count;
}

void IGrClothStartup() {
    // The table pointer doubles as the mark that startup has run. Startup must therefore be what
    // creates the table: a copier built earlier would create it, and the eight registrations below
    // would then be skipped.
    if (s_clothTable)
        return;
    GrClothGetTable();
    GrClothRegister<1, 0>(1);
    GrClothRegister<2, 0>(2);
    GrClothRegister<3, 0>(3);
    GrClothRegister<4, 0>(4);
    GrClothRegister<1, 1>(5);
    GrClothRegister<2, 1>(6);
    GrClothRegister<3, 1>(7);
    GrClothRegister<4, 1>(8);
}

// Returns a reference into the caller's palette, valid only as long as that array is. A null or
// empty palette gives the identity; with 4 matrices, group 9 is clamped to 3.
const GrMatrix& IGrClothPick(const GrMatrix* palette, uint32_t paletteCount, uint32_t group) {
    if (!palette || !paletteCount)
        return GR_MATRIX_IDENTITY;
    if (group >= paletteCount) {
        // Groups come from model files: a bad one must not read past the palette.
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__,
                   "Cloth: vertex group %u beyond the palette of %u matrices, clamped", group,
                   paletteCount);
        group = paletteCount - 1;
    }
    return palette[group];
}

CIGrCloth::CIGrCloth(uint32_t texCoordCount, uint32_t vertexCount, const void* vertices,
                     uint32_t indexCount, const uint16_t* indices, uint32_t numLockedVerts,
                     const uint32_t* vertGroups, uint32_t groupCount,
                     const uint32_t* groupTransformCounts, uint32_t transformCount,
                     const uint32_t* transformIndices, uint32_t flags)
    : CIGrDynGeometry(groupCount, groupTransformCounts, transformCount, transformIndices),
      m_doubleSided(flags & GR_CLOTH_DOUBLE_SIDED ? 1 : 0), m_flags(flags),
      m_fvf(GR_FVF_TEXCOORDS(texCoordCount) | 0x5), m_numLockedVerts(numLockedVerts),
      m_vertexSize(24 + 8 * texCoordCount), m_texCoordCount(texCoordCount) {
    // Input vertices are a 12-byte position followed by 8 bytes per texture set, with no normal:
    // 20 bytes each for one set, against 32 in the output. They are split here into separate
    // arrays, and memcpy makes no demand on the alignment of the source.
    const uint32_t stride = 12 + 8 * texCoordCount;
    auto bytes = static_cast<const uint8_t*>(vertices);
    m_restPositions.SetCount(vertexCount);
    m_texCoords.SetCount(vertexCount * 2 * texCoordCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const uint8_t* v = bytes + size_t(i) * stride;
        std::memcpy(&m_restPositions[i], v, 12);
        std::memcpy(m_texCoords.Ptr() + size_t(i) * 2 * texCoordCount, v + 12, 8 * texCoordCount);
    }
    // A soft lock blends free vertices towards their skinned place too, so then every vertex needs
    // a group, not only the locked ones. The flag belongs in the creation call for that reason:
    // GrClothSetSoftLock does not enlarge this array, and OutputVertices asserts its length. A
    // given vertGroups must hold this many entries.
    const uint32_t groups = flags & GR_CLOTH_SOFT_LOCK ? vertexCount : numLockedVerts;
    m_vertGroups.SetCount(groups);
    for (uint32_t i = 0; i < groups; ++i)
        m_vertGroups[i] = vertGroups ? vertGroups[i] : 0;
    // Normals start at zero in both buffers, so output before the first step reads defined values.
    m_normals.SetCount(vertexCount);
    m_normalsPrev.SetCount(vertexCount);
    if (vertexCount) {
        std::memset(m_normals.Ptr(), 0, m_normals.Bytes());
        std::memset(m_normalsPrev.Ptr(), 0, m_normalsPrev.Bytes());
    }
    ISetupLevel(0, vertexCount, vertices, stride, indexCount, indices);
    GrMatrixSetIdentity(&m_anchor);
    GrMatrixSetIdentity(&m_anchorPrev);
}

// Fills one level with particles at rest, its index buffer and its locked vertices. It reads
// m_doubleSided and m_numLockedVerts, so both must be set before it is called. Constraints are not
// touched here; they come from SetConstraints.
void CIGrCloth::ISetupLevel(uint32_t level, uint32_t count, const void* positions, uint32_t stride,
                            uint32_t indexCount, const uint16_t* indices) {
    // The back face uses a second copy of the vertices: both must fit 16-bit indices.
    ASSERT_MSG(uint64_t(count) * (m_doubleSided ? 2 : 1) <= 0x10000u, "vertexCount <= 0x10000");
    for (uint32_t i = 0; i < indexCount; ++i)
        ASSERT_MSG(indices[i] < count, "indices[i] < vertexCount");
    GrClothParticles& cps = m_cps[level];
    m_lodVertexCount[level] = count;
    cps.m_curr.SetCount(count);
    cps.m_prev.SetCount(count);
    cps.m_count = count;
    TArray<uint16_t>& ib = m_ib[level];
    ib.SetCount(0);
    ib.Add(indices, indexCount);
    if (m_doubleSided) {
        // Back faces are appended after all front faces, with the winding reversed and the indices
        // moved to the second vertex copy. With 4 vertices, triangle 0, 1, 2 gains the back 6, 5,
        // 4. INormals relies on this order to find the front half.
        for (uint32_t i = 0; i + 2 < indexCount; i += 3) {
            const uint16_t back[3] = {uint16_t(count + indices[i + 2]),
                                      uint16_t(count + indices[i + 1]),
                                      uint16_t(count + indices[i])};
            ib.Add(back, 3);
        }
    }
    auto bytes = static_cast<const uint8_t*>(positions);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&cps.m_curr[i], bytes + size_t(i) * stride, 12);
    // Locked vertices are the first ones of the array. Their rest positions are kept apart because
    // the particles themselves move to world space at the first step.
    const uint32_t locked = m_numLockedVerts < count ? m_numLockedVerts : count;
    cps.m_lockedRest.SetCount(locked);
    cps.m_lockedWorld.SetCount(locked);
    for (uint32_t i = 0; i < locked; ++i)
        cps.m_lockedRest[i] = cps.m_curr[i];
    // Equal current and previous positions mean zero velocity, since the step derives velocity
    // from their difference.
    for (uint32_t i = 0; i < count; ++i)
        cps.m_prev[i] = cps.m_curr[i];
}

uint32_t CIGrCloth::GetIndexCount() const {
    return s_clothEnabled ? m_ib[m_lodLevel].Count() : 0;
}

// Counts both copies of a double-sided cloth. While cloth is switched off globally, this and the
// index count are 0, so a caller sizing its draw by them has nothing to draw.
uint32_t CIGrCloth::GetVertexCount() const {
    if (!s_clothEnabled)
        return 0;
    return m_lodVertexCount[m_lodLevel] * (m_doubleSided ? 2 : 1);
}

// Scales the constraints of both levels, not just the active one, so a later change of level finds
// lengths that match m_scale.
void CIGrCloth::IScaleConstraints(float factor) {
    for (GrClothParticles& cps : m_cps) {
        for (GrClothConstraint& c : cps.m_constraints)
            c.length *= factor;
    }
}

// Advances the clock and tells whether a step must run now. Each call consumes dt, so it must be
// called once per frame and a true result must be followed by Step. A frame without time is
// ignored unless a reset is pending.
bool CIGrCloth::StepDue(float dt) {
    if (!s_clothEnabled || (dt < s_clothEpsilon && !m_needReset))
        return false;
    m_stepTimer -= dt;
    if (m_stepTimer > 0)
        return false;
    // A late frame runs one step, never a backlog.
    m_stepTimer += s_clothStep;
    // With 0.01 s left and a frame of 0.05 s the timer reaches -0.04, then about -0.007 after the
    // step is added, and is set to 0. The timer thus never owes time, which keeps the blend factor
    // in OutputVertices from passing 1.
    if (m_stepTimer < 0)
        m_stepTimer = 0;
    return true;
}

void CIGrCloth::Simulate(float dt, uint32_t iterations, const GrClothPose& pose,
                         const Coord3f& force, float dragDivisor) {
    if (StepDue(dt))
        Step(iterations, pose, force, dragDivisor);
}

// Runs one step of 1/30 s with no check of the clock. The order matters: anchor and scale come
// first, since drag and constraint lengths depend on them; then the particles move, the locked
// targets are placed and the constraints relaxed; bound and normals come last because they read
// the final positions.
void CIGrCloth::Step(uint32_t iterations, const GrClothPose& pose, const Coord3f& forceIn,
                     float dragDivisor) {
    // The drag further down divides by this value, so zero becomes 1e-8 and the drag turns very
    // large instead of infinite.
    if (dragDivisor == 0)
        dragDivisor = s_clothEpsilon;

    m_userData = pose.userData;
    GrClothParticles& cps = m_cps[m_lodLevel];
    const uint32_t n = cps.GetPositionCount();
    Coord3f* curr = cps.m_curr.Ptr();
    Coord3f* prev = cps.m_prev.Ptr();
    // A cloth without groups hangs from the first palette matrix.
    const GrMatrix& M0 =
        IGrClothPick(pose.palette, pose.paletteCount, m_vertGroups.Count() ? m_vertGroups[0] : 0);

    bool reset = false;
    // While a reset is pending, m_prev holds positions in the anchor's own space. They go to world
    // space once, and the constraint lengths take on the anchor's scale; running this twice would
    // apply both transforms again.
    if (m_needReset) {
        m_anchor = m_anchorPrev = M0;
        m_scale = GrMatrixGetScale(m_anchor);
        if (m_scale != 1)
            IScaleConstraints(m_scale);
        for (uint32_t i = 0; i < n; ++i)
            curr[i] = prev[i] = GrMatrixTransformPoint(M0, prev[i]);
        m_needReset = 0;
        reset = true;
    }

    // Compares translations only. After a reset the anchor already equals M0, so the jump is zero
    // and the particles are not shifted a second time.
    const Coord3f jump = ClothSub(ClothTranslation(M0), ClothTranslation(m_anchor));
    if (ClothDot(jump, jump) > s_clothTeleportSq) {
        // Carried along at rest rather than flung by the jump.
        for (uint32_t i = 0; i < n; ++i)
            curr[i] = prev[i] = ClothAdd(prev[i], jump);
        reset = true;
    }

    // After a reset or a teleport both anchors are the same, so neither the drag below nor the
    // blend in OutputVertices sees the jump as motion.
    if (reset) {
        m_anchorPrev = m_anchor = M0;
    } else {
        m_anchorPrev = m_anchor;
        m_anchor = M0;
    }

    const float s = GrMatrixGetScale(M0);
    if (s - m_scale > s_clothEpsilon || m_scale - s > s_clothEpsilon) {
        // Lengths already include the old scale, so only the ratio is applied: going from scale 2
        // to 3 multiplies them by 1.5.
        IScaleConstraints(s / m_scale);
        m_scale = s;
    }

    Coord3f force = forceIn;
    // An anchor that moved 2 units in the step travels at 60 units per second; with a divisor of
    // 4, a force of 15 is added against its direction.
    const Coord3f d = ClothSub(ClothTranslation(m_anchor), ClothTranslation(m_anchorPrev));
    const float L = std::sqrt(ClothDot(d, d));
    if (L > s_clothEpsilon && !reset) {
        // Against the anchor's velocity (units per second).
        force = ClothSub(force, ClothScale(d, (L * 30) / dragDivisor / L));
    }

    ASSERT_MSG(m_vertGroups.Count() >= m_numLockedVerts,
               "m_vertGroups.Count() >= m_numLockedVerts");
    // The displacement a constant force adds in one step: a force of -36 gives -0.04 units.
    const Coord3f a = ClothScale(force, s_clothStepSq);
    for (uint32_t i = 0; i < n; ++i) {
        // Verlet integration: the next position continues the last movement and adds the force.
        // Without force, a coordinate that went from 1 to 3 goes on to 5. The result overwrites
        // the oldest state, and the swap below then makes it the current one.
        prev[i] = {2 * curr[i].x - prev[i].x + a.x, 2 * curr[i].y - prev[i].y + a.y,
                   2 * curr[i].z - prev[i].z + a.z};
    }
    ClothSwap(cps.m_curr, cps.m_prev);

    // The locked vertices' targets are fixed before relaxing, as IRelax writes them back at the
    // end of each pass.
    const uint32_t locked = cps.m_lockedRest.Count();
    for (uint32_t i = 0; i < locked; ++i)
        cps.m_lockedWorld[i] = GrMatrixTransformPoint(
            IGrClothPick(pose.palette, pose.paletteCount, m_vertGroups[i]), cps.m_lockedRest[i]);

    IRelax(iterations, pose);

    // The swap exchanged the arrays, so both pointers are fetched again before use.
    curr = cps.m_curr.Ptr();
    prev = cps.m_prev.Ptr();
    // Relaxing moved the particles after the reset. Copying the result back removes that movement,
    // which the next step would otherwise take for velocity.
    if (reset && n)
        std::memcpy(prev, curr, sizeof(Coord3f) * n);

    constexpr float inf = std::numeric_limits<float>::infinity();
    // The box starts inverted so that the first vertex sets both corners. Without vertices it is
    // passed on like this.
    Coord3f lo = {inf, inf, inf}, hi = {-inf, -inf, -inf};
    for (uint32_t i = 0; i < n; ++i) {
        const Coord3f& p = curr[i];
        lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
        hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
    }
    if (n) {
        // Into the anchor's space; the general inverse also takes non-uniform scale.
        GrMatrix inverse = m_anchor;
        GrMatrixInvert(&inverse);
        lo = GrMatrixTransformPoint(inverse, lo);
        hi = GrMatrixTransformPoint(inverse, hi);
    }
    IGrDynGeometryUpdateBound(&m_bound, &lo, &hi);

    INormals();
}

// Corrects the particles in place, with each correction seen by the next. More passes bring the
// lengths closer to rest and push particles further out of colliders. The order within a pass is
// constraints, colliders, locked vertices: the last must win, since constraints may have pulled
// locked vertices off their targets.
void CIGrCloth::IRelax(uint32_t iterations, const GrClothPose& pose) {
    GrClothParticles& cps = m_cps[m_lodLevel];
    Coord3f* p = cps.m_curr.Ptr();
    const uint32_t n = cps.GetPositionCount();
    const uint32_t locked = cps.m_lockedWorld.Count();
    for (uint32_t pass = 0; pass < iterations; ++pass) {
        for (const GrClothConstraint& c : cps.m_constraints) {
            Coord3f& p0 = p[c.index[0]];
            Coord3f& p1 = p[c.index[1]];
            const Coord3f d = ClothSub(p1, p0);
            const float r = c.length;
            // (r^2 + |d|^2) / 2r stands in for |d| near the rest length: no square root.
            const float A = r * r + ClothDot(d, d);
            const float B = A * ClothFastInverse(2 * r);
            float k = 2 * r * ClothFastInverse(A);
            // A is the divisor here, so small lengths would make k large; the cap at 1 limits how
            // far one correction can move the ends.
            k = k < 1 ? k : 1;
            const float t = (B - r) * k * 0.5f;
            p0 = ClothAdd(p0, ClothScale(d, t));
            p1 = ClothSub(p1, ClothScale(d, t));
        }
        for (const GrClothCollider& c : m_colliders) {
            // Without a transform callback, colliders are taken to be in world space already.
            const GrMatrix* M = pose.colliderTransform
                                    ? pose.colliderTransform(pose.context, c.transformIndex)
                                    : &GR_MATRIX_IDENTITY;
            const Coord3f P = GrMatrixTransformPoint(*M, c.point);
            Coord3f dir = GrMatrixTransformVector(*M, c.direction);
            // The direction need not be given at unit length: it is brought close to it here,
            // after the transform, which may scale it.
            dir = ClothScale(dir, IGrMathFastInverseSqrt(ClothDot(dir, dir)));
            const float rho = c.radius * GrMatrixGetScale(*M);
            const float rhoSq = rho * rho;
            for (uint32_t i = locked; i < n; ++i) {
                switch (c.type) {
                case GR_CLOTH_COLLIDER_CYLINDER: {
                    const Coord3f v = ClothSub(p[i], P);
                    const float h = ClothDot(v, dir);
                    // The cylinder begins at P and has no far end: points behind P are left alone,
                    // and those ahead are tested by their distance from the axis.
                    if (h >= 0) {
                        const Coord3f w = ClothSub(v, ClothScale(dir, h));
                        const float q = ClothDot(w, w);
                        if (q < rhoSq) {
                            const float k = rho / ((rhoSq + q) / (2 * rho) + s_clothEpsilon);
                            p[i] = ClothAdd(ClothAdd(P, ClothScale(dir, h)), ClothScale(w, k));
                        }
                    }
                    break;
                }
                case GR_CLOTH_COLLIDER_PLANE: {
                    const float cP = ClothDot(dir, P);
                    const float sP = ClothDot(dir, p[i]);
                    // The plane keeps particles on the side its direction points to. One 0.3
                    // behind it is moved 0.3 along the direction, onto the plane.
                    if (sP < cP)
                        p[i] = ClothAdd(p[i], ClothScale(dir, cP - sP));
                    break;
                }
                case GR_CLOTH_COLLIDER_SPHERE: {
                    const Coord3f v = ClothSub(p[i], P);
                    const float q = ClothDot(v, v);
                    if (q < rhoSq) {
                        // The divisor estimates the distance from the centre without a square root
                        // and is never below it, so a particle approaches the surface from inside
                        // rather than overshooting. With radius 1 and distance 0.5 the estimate is
                        // 0.625, k is 1.6 and the new distance 0.8; the next pass brings it
                        // nearer. The cylinder does the same around its axis.
                        const float k = rho / ((q + rhoSq) / (2 * rho) + s_clothEpsilon);
                        p[i] = ClothAdd(P, ClothScale(v, k));
                    }
                    break;
                }
                default:
                    ErrAssert("No valid case for switch variable 'curr->type'", __FILE__, __LINE__);
                    break;
                }
            }
        }
        for (uint32_t i = 0; i < locked; ++i)
            p[i] = cps.m_lockedWorld[i];
    }
}

// Rebuilds the normals from the current positions and keeps the last set for blending. Cross
// products are summed unscaled, so larger triangles weigh more; with GR_CLOTH_NORMALIZE the sums
// are then brought to about unit length.
void CIGrCloth::INormals() {
    ASSERT_MSG(m_normals.Count() == m_normalsPrev.Count(), "a.Count() == b.Count()");
    ClothSwap(m_normals, m_normalsPrev);
    const uint32_t count = m_normals.Count();
    Coord3f* normals = m_normals.Ptr();
    if (count)
        std::memset(normals, 0, sizeof(Coord3f) * count);
    const Coord3f* p = m_cps[m_lodLevel].m_curr.Ptr();
    const TArray<uint16_t>& ib = m_ib[m_lodLevel];
    // Only the front half of a double-sided index buffer is read. Back indices begin at the vertex
    // count and would reach past the position and normal arrays.
    const uint32_t indexCount = m_doubleSided ? ib.Count() / 2 : ib.Count();
    for (uint32_t i = 0; i + 2 < indexCount; i += 3) {
        const uint32_t a = ib.Ptr()[i], b = ib.Ptr()[i + 1], c = ib.Ptr()[i + 2];
        Coord3f e1 = ClothSub(p[b], p[a]), e2 = ClothSub(p[c], p[a]), cross;
        MathCross(&cross, e1, e2);
        normals[a] = ClothAdd(normals[a], cross);
        normals[b] = ClothAdd(normals[b], cross);
        normals[c] = ClothAdd(normals[c], cross);
    }
    if (m_flags & GR_CLOTH_NORMALIZE) {
        for (uint32_t i = 0; i < count; ++i)
            normals[i] =
                ClothScale(normals[i], ClothApproxInverseLength(ClothDot(normals[i], normals[i])));
    }
}

// Fills the vertex and index buffers of one draw without changing the simulation state. Counts and
// format must match what the cloth reports for its current level, as the asserts check.
void CIGrCloth::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                               uint32_t indexCount, uint16_t* indices, const GrMatrix* transforms,
                               const GrMatrix* frustumView, int* transformed,
                               uint32_t renderFlags) {
    (void)frustumView;
    (void)renderFlags;
    ASSERT_MSG(vertexFvf == m_fvf, "vertexFvf == m_fvf");
    ASSERT_MSG(indexCount == m_ib[m_lodLevel].Count(), "indexCount == m_ib[m_lodLevel].Count()");
    *transformed = 1;
    const uint32_t verts = m_lodVertexCount[m_lodLevel];
    ASSERT_MSG(vertexCount == verts * (m_doubleSided ? 2 : 1), "vertexCount == GetVertexCount()");
    ASSERT_MSG(verts <= m_restPositions.Count(), "verts <= m_restPositions.Count()");
    ASSERT_MSG(verts == m_normals.Count() && verts == m_normalsPrev.Count(),
               "verts == m_normals.Count() && verts == m_normalsPrev.Count()");

    // The palette a draw hands over holds one matrix per transform slot.
    const GrMatrix* palette = transforms ? transforms : &GR_MATRIX_IDENTITY;
    const uint32_t paletteCount = transforms ? m_transformIndex.Count() : 1;

    // How far the display has moved from the previous state to the current one. Just after a step
    // on time, 1/30 s is left and t is 0; with half of it left t is 0.5, and at 0 left it is 1.
    const float t = 1 - m_stepTimer * 30;
    GrMatrix A;
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            A.m[r][c] = m_anchorPrev.m[r][c] + (m_anchor.m[r][c] - m_anchorPrev.m[r][c]) * t;
    }
    A.flags = m_anchor.flags | m_anchorPrev.flags;
    // The particles are in world space. Undoing the blended anchor and applying palette[0] ties
    // them to the pose being drawn, so the cloth follows the model between steps. The anchor is
    // blended by the same t as the particles, so the two stay in step.
    GrMatrixInvert(&A);
    GrMatrix M;
    GrMatrixMultiply(&M, palette[0], A);

    Coord3f* positions = ClothScratch(verts);
    Coord3f* normals = positions + verts;
    const GrClothParticles& cps = m_cps[m_lodLevel];
    const uint32_t locked = m_numLockedVerts < verts ? m_numLockedVerts : verts;
    ASSERT_MSG(m_vertGroups.Count() >= m_numLockedVerts,
               "m_vertGroups.Count() >= m_numLockedVerts");
    // Locked vertices skip the simulation and are skinned straight from their rest positions, so
    // they sit exactly on the pose being drawn.
    for (uint32_t i = 0; i < locked; ++i)
        positions[i] = GrMatrixTransformPoint(IGrClothPick(palette, paletteCount, m_vertGroups[i]),
                                              m_restPositions[i]);
    const bool soft = m_flags & GR_CLOTH_SOFT_LOCK;
    if (soft) {
        ASSERT_MSG(m_vertGroups.Count() >= verts, "m_vertGroups.Count() >= verts");
        ASSERT_MSG(m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts,
                   "m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts");
    }
    for (uint32_t i = locked; i < verts; ++i) {
        const Coord3f P = GrMatrixTransformPoint(M, ClothLerp(cps.m_prev[i], cps.m_curr[i], t));
        if (soft) {
            const Coord3f S = GrMatrixTransformPoint(
                IGrClothPick(palette, paletteCount, m_vertGroups[i]), m_restPositions[i]);
            // A weight of 0 leaves the simulated position and 1 gives the skinned one. Weights
            // begin at the first free vertex, hence the offset.
            positions[i] = ClothLerp(P, S, m_softLock[i - m_numLockedVerts]);
        } else {
            positions[i] = P;
        }
    }
    for (uint32_t i = 0; i < verts; ++i) {
        // Level 0 blends the normals of the last two steps; the coarser level uses the latest ones
        // alone.
        const Coord3f nrm =
            m_lodLevel == 0 ? ClothLerp(m_normalsPrev[i], m_normals[i], t) : m_normals[i];
        normals[i] = GrMatrixTransformVector(M, nrm);
    }

    const CGrVertexCopier* output = IGrClothFindCopier(m_texCoordCount, 0);
    ASSERT(output);
    output->Copy(vertices, verts, positions, normals, m_texCoords.Ptr());
    if (m_doubleSided) {
        output = IGrClothFindCopier(m_texCoordCount, 1);
        ASSERT(output);
        // The second copy follows directly after the first, where the back faces' indices expect
        // it. It has the same positions and coordinates, with the normals negated.
        output->Copy(static_cast<uint8_t*>(vertices) + size_t(verts) * m_vertexSize, verts,
                     positions, normals, m_texCoords.Ptr());
    }
    if (indexCount)
        std::memcpy(indices, m_ib[m_lodLevel].Ptr(), sizeof(uint16_t) * indexCount);
}

// Replaces all constraints of one level. The level's particles must exist first, because the
// indices are checked against their count; for level 1 that means after AddLod. Lengths are stored
// as given, without applying m_scale.
void CIGrCloth::SetConstraints(uint32_t lod, uint32_t count, const uint16_t* pairs,
                               const float* lengths) {
    ASSERT_MSG(lod < 2, "lod < 2");
    GrClothParticles& cps = m_cps[lod];
    const uint32_t positions = cps.GetPositionCount();
    cps.m_constraints.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        GrClothConstraint& c = cps.m_constraints[i];
        c.index[0] = pairs[2 * size_t(i)];
        c.index[1] = pairs[2 * size_t(i) + 1];
        c.length = lengths[i];
        ASSERT_MSG(c.index[0] < positions, "curr->index[0] < m_count");
        ASSERT_MSG(c.index[1] < positions, "curr->index[1] < m_count");
    }
    // Sorted by index pair: neighbouring constraints touch neighbouring memory.
    GrClothConstraint* c = cps.m_constraints.Ptr();
    auto before = [](const GrClothConstraint& a, const GrClothConstraint& b) {
        return a.index[0] != b.index[0] ? a.index[0] < b.index[0] : a.index[1] < b.index[1];
    };
    // Insertion sort: one pass over pairs already in order, but quadratic in the count for input
    // in reverse order.
    for (uint32_t i = 1; i < count; ++i) {
        const GrClothConstraint key = c[i];
        uint32_t j = i;
        for (; j > 0 && before(key, c[j - 1]); --j)
            c[j] = c[j - 1];
        c[j] = key;
    }
}

// Adds the single coarser level, made of the first vertexCount vertices of level 0. Call it before
// the first step: it takes its locked rest positions from m_curr, which holds rest positions only
// until then. Each vertex left out gets three weights and three corners within the coarse level.
void CIGrCloth::AddLod(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                       const Coord3f* weights, const uint16_t* mapIndices) {
    ASSERT_MSG(vertexCount >= m_numLockedVerts, "vertexCount >= m_numLockedVerts");
    ASSERT_MSG(vertexCount <= m_cps[0].GetPositionCount(),
               "vertexCount <= m_cps[0].GetPositionCount()");
    ASSERT_MSG(m_numLodLevels == 1, "m_numLodLevels == 1");
    ISetupLevel(1, vertexCount, m_cps[0].m_curr.Ptr(), sizeof(Coord3f), indexCount, indices);
    const uint32_t extra = m_cps[0].GetPositionCount() - vertexCount;
    m_lodMap.SetCount(extra);
    for (uint32_t k = 0; k < extra; ++k) {
        GrClothLodMapEntry& e = m_lodMap[k];
        e.weights[0] = weights[k].x;
        e.weights[1] = weights[k].y;
        e.weights[2] = weights[k].z;
        for (uint32_t j = 0; j < 3; ++j) {
            e.index[j] = mapIndices[3 * size_t(k) + j];
            ASSERT_MSG(e.index[j] < vertexCount, "mapIndices[i] < vertexCount");
        }
    }
    m_numLodLevels = 2;
}

void CIGrCloth::SetLod(uint32_t lod) {
    // Too high a level falls back to the coarsest present: with two levels, a request for 5 gives
    // 1.
    const uint32_t level = lod < m_numLodLevels - 1 ? lod : m_numLodLevels - 1;
    if (level == m_lodLevel)
        return;
    // With no time left, the next frame that has a duration runs a step at once, and output until
    // then shows the current state unblended.
    m_stepTimer = 0;
    const uint32_t oldCount = m_lodVertexCount[m_lodLevel];
    const uint32_t newCount = m_lodVertexCount[level];
    m_normals.SetCount(newCount);
    m_normalsPrev.SetCount(newCount);
    for (uint32_t i = oldCount; i < newCount; ++i)
        m_normals[i] = m_normalsPrev[i] = {0, 0, 0};
    const GrClothParticles& from = m_cps[m_lodLevel];
    GrClothParticles& to = m_cps[level];
    // Both levels number their common vertices alike, so the state moves over by index, with its
    // velocity kept in the two arrays.
    const uint32_t shared = oldCount < newCount ? oldCount : newCount;
    for (uint32_t i = 0; i < shared; ++i) {
        to.m_curr[i] = from.m_curr[i];
        to.m_prev[i] = from.m_prev[i];
    }
    if (level < m_lodLevel) {
        ASSERT_MSG(level == 0 && m_lodLevel == 1, "newLod == 0 && m_lodLevel == 1");
        // The vertices level 1 lacks start at rest on its triangles.
        const Coord3f* p = from.m_curr.Ptr();
        for (uint32_t k = shared; k < newCount; ++k) {
            const GrClothLodMapEntry& e = m_lodMap[k - shared];
            // Weights of 0.5, 0.5 and 0 put the vertex midway between the first two corners.
            const Coord3f v = ClothAdd(ClothAdd(ClothScale(p[e.index[0]], e.weights[0]),
                                                ClothScale(p[e.index[1]], e.weights[1])),
                                       ClothScale(p[e.index[2]], e.weights[2]));
            to.m_curr[k] = to.m_prev[k] = v;
        }
    }
    m_lodLevel = level;
}

// The handle only guarantees some dynamic geometry; the dynamic cast rejects one that is not a
// cloth.
CIGrCloth* IGrClothResolve(HGrCloth cloth) {
    auto geometry =
        static_cast<CIGrDynGeometry*>(IGrIdFromHandle(cloth, GR_GEOMETRY_KEY, DDI_ID_DYNASET));
    auto ptr = dynamic_cast<CIGrCloth*>(geometry);
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

HGrCloth GrClothCreate(uint32_t texCoordCount, uint32_t vertexCount, const void* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t numLockedVerts,
                       const uint32_t* vertGroups, uint32_t groupCount,
                       const uint32_t* groupTransformCounts, uint32_t transformCount,
                       const uint32_t* transformIndices, uint32_t flags) {
    ASSERT(PropIsInteractive());
    // Copiers are registered for one to four texture sets only, so any other count would leave
    // OutputVertices without one.
    ASSERT_MSG(texCoordCount >= 1 && texCoordCount <= 4,
               "texCoordCount >= 1 && texCoordCount <= 4");
    ASSERT_MSG(numLockedVerts <= vertexCount, "numLockedVerts <= vertexCount");
    return HandleCreate(new CIGrCloth(texCoordCount, vertexCount, vertices, indexCount, indices,
                                      numLockedVerts, vertGroups, groupCount, groupTransformCounts,
                                      transformCount, transformIndices, flags),
                        "HGrCloth", GR_GEOMETRY_KEY);
}

void GrClothSetConstraints(HGrCloth cloth, uint32_t lod, uint32_t count, const uint16_t* pairs,
                           const float* lengths) {
    IGrClothResolve(cloth)->SetConstraints(lod, count, pairs, lengths);
}

// Point and direction are in the space of the transform that transformIndex selects, and the
// radius grows with that transform's scale. All are converted anew in each relaxation pass. The
// type is checked only there.
void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t transformIndex,
                        const Coord3f* point, const Coord3f* direction, float radius) {
    GrClothCollider c;
    c.type = type;
    c.transformIndex = transformIndex;
    c.point = *point;
    c.direction = *direction;
    c.radius = radius;
    IGrClothResolve(cloth)->m_colliders.Add(c);
}

void GrClothAddLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount,
                   const uint16_t* indices, const Coord3f* weights, const uint16_t* mapIndices) {
    IGrClothResolve(cloth)->AddLod(vertexCount, indexCount, indices, weights, mapIndices);
}

// One weight for each free vertex of level 0, whichever level is active. The coarser level reads
// the leading part of the same list.
void GrClothSetSoftLock(HGrCloth handle, uint32_t count, const float* weights) {
    CIGrCloth* cloth = IGrClothResolve(handle);
    ASSERT_MSG(count == cloth->m_cps[0].GetPositionCount() - cloth->m_numLockedVerts,
               "count == m_cps[0].GetPositionCount() - m_numLockedVerts");
    cloth->m_softLock.SetCount(0);
    cloth->m_softLock.Add(weights, count);
    cloth->m_flags |= GR_CLOTH_SOFT_LOCK;
}

void GrClothSetLod(HGrCloth cloth, uint32_t lod) {
    IGrClothResolve(cloth)->SetLod(lod);
}

void GrClothSimulate(HGrCloth handle, float dt, uint32_t iterations, HHandle model,
                     uint32_t submodel, const Coord3f* force, float dragDivisor) {
    CIGrCloth* cloth = IGrClothResolve(handle);
    CIGrModel* m = IGrModelFromHandle(model);
    // The model's transforms are brought up to date only for a step.
    if (!cloth->StepDue(dt))
        return;
    GrClothPose pose;
    pose.palette = IGrModelGetSubmodelTransforms(m, submodel, &pose.paletteCount);
    pose.colliderTransform = [](void* context, uint32_t index) -> const GrMatrix* {
        return IGrModelGetWorldTransform(static_cast<CIGrModel*>(context), index);
    };
    pose.context = m;
    pose.userData = IGrModelGetUserData(m);
    cloth->Step(iterations, pose, *force, dragDivisor);
}

// Switching off freezes cloth rather than resetting it: StepDue returns before touching the timer,
// and the particles stay as they are until cloth is switched on again.
void GrClothSetGlobalMode(int enabled) {
    s_clothEnabled = enabled != 0;
}
