/*
 * Writes the vs_1_1 token stream that transforms, lights, fogs and makes texture coordinates for
 * one key. Run fixes the order: version, declarations, bone address, unpacked tangent frame,
 * position, lighting, texture coordinates, haze, end, then Finish. Derived vectors such as the
 * world normal are emitted on first request and kept in m_temp, so later parts reuse the register.
 * Constants get registers on request through AllocConst, while literals stay placeholders in the
 * stream until Finish knows where the semantic constants end. One object serves one program, as
 * none of this state is reset.
 */
#include "Engine/Gr/Dx9/Dx9VsGen.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9VsGenInt.h"

#include <cstring>

namespace {

// Vertex-format bits.
constexpr uint32_t VSGEN_FVF_POSITION_MASK = 0x400E;
// Position bits equal to this value mark a skinned vertex, whose matrix comes from the bone
// registers.
constexpr uint32_t VSGEN_FVF_XYZB1 = 0x6;
constexpr uint32_t VSGEN_FVF_NORMAL = 0x10;
constexpr uint32_t VSGEN_FVF_DIFFUSE = 0x40;
// In a plain Direct3D FVF the bits from here up hold texture coordinate sizes; in this format word
// they flag tangent vectors instead.
constexpr uint32_t VSGEN_FVF_TANGENT = 0x10000;
constexpr uint32_t VSGEN_FVF_BITANGENT = 0x20000;
// Normal, tangent and binormal are all present, packed into 0..1; Run expands them before use.
constexpr uint32_t VSGEN_FVF_TANGENT_FRAME = 0x40000;

// Declaration usages.
enum : uint32_t {
    // These go into the dcl tokens as they are, so they must equal Direct3D's D3DDECLUSAGE
    // numbers.
    VSGEN_USAGE_POSITION = 0,
    VSGEN_USAGE_BLENDINDICES = 2,
    VSGEN_USAGE_NORMAL = 3,
    VSGEN_USAGE_TEXCOORD = 5,
    VSGEN_USAGE_TANGENT = 6,
    VSGEN_USAGE_BINORMAL = 7,
    VSGEN_USAGE_COLOR = 10,
};

// Key flags (key word >> 8).
enum : uint32_t {
    VSGEN_KEY_DIFFUSE = 0x1,
    // Adds a second colour, which takes the ambient light, the point lights and every directional
    // light but number 0.
    VSGEN_KEY_DUAL = 0x2,
    // Scales each light by normal dot eye in place of clamping it at zero.
    VSGEN_KEY_FACING = 0x4,
    VSGEN_KEY_HALF_WRAP = 0x8,
    VSGEN_KEY_HALVE = 0x10,
};

// A format of 0x212 gives 2. TexGen reads the same four bits to tell whether a coordinate set
// exists, so the two must agree.
uint32_t VsGenFvfTexCount(uint32_t fvf) {
    return (fvf >> 8) & 0xF;
}

} // namespace

CDxVsGen::CDxVsGen(TArray<uint32_t>* tokens, TArray<uint32_t>* constPairs, uint32_t keyWord,
                   uint32_t vertexFormat, uint32_t boneCount)
    : m_tokens(tokens), m_constPairs(constPairs), m_keyWord(keyWord), m_fvf(vertexFormat),
      m_boneCount(boneCount),
      m_skinning((vertexFormat & VSGEN_FVF_POSITION_MASK) == VSGEN_FVF_XYZB1) {
    for (uint32_t& reg : m_regMap)
        reg = VSGEN_NONE;
    // Marks every derived value as not made yet. This relies on m_temp holding nothing but 32-bit
    // registers and on VSGEN_NONE being all ones.
    memset(&m_temp, 0xFF, sizeof(m_temp));
    // These name the raw inputs until Run points them at unpacked copies. The numbers must match
    // those in Declare.
    m_normal = VsGenInput(2);
    m_tangent = VsGenInput(3);
    m_binormal = VsGenInput(4);
}

// Takes the lowest free register: with a mask of 0x0B, bits 0, 1 and 3 are in use, so register 2
// is returned and the mask becomes 0x0F. The search needs at least one clear bit to end, which is
// why the assertion comes first.
uint32_t CDxVsGen::AllocTemp() {
    ASSERT(m_tempRegisters != (unsigned)-1);
    uint32_t bit = 0;
    while (m_tempRegisters & (1u << bit))
        ++bit;
    m_tempRegisters |= 1u << bit;
    return VsGenReg(VSGEN_REG_TEMP, bit);
}

// The register number is read from the low five bits of the token. Do not free what a
// derived-value method such as PosWorld returned, since m_temp would go on handing it out.
void CDxVsGen::FreeTemp(uint32_t reg) {
    uint32_t bit = 1u << (reg & 31);
    ASSERT(bit & m_tempRegisters);
    m_tempRegisters &= ~bit;
}

// Gives a semantic a run of registers on its first request and the same run on later ones. The
// count matters only the first time, so callers that share a semantic must agree on it. With 10 as
// the next free register, a request for 3 records the pair word 0x3000A and leaves 13 as the next.
uint32_t CDxVsGen::AllocConst(uint32_t semantic, uint32_t count) {
    ASSERT(semantic < VSGEN_SEMANTICS);
    if (m_regMap[semantic] != VSGEN_NONE)
        return VsGenConst(m_regMap[semantic]);
    uint32_t regIndex;
    if (semantic == VSGEN_SEM_BONES) {
        // Bones start at a fixed register and do not move the counter, so the other constants have
        // to fit below them.
        regIndex = VSGEN_MAX_VS_CONST;
    } else {
        regIndex = m_constRegIndex;
        m_constRegIndex += count;
        // A key whose constants pass the bones is refused like a driver would, and
        // reduced by the cache; registers keep counting so the program stays whole.
        if (regIndex + count > VSGEN_MAX_VS_CONST)
            m_refused = true;
    }
    m_regMap[semantic] = regIndex;
    m_constPairs->Add(semantic);
    m_constPairs->Add(regIndex | count << 16);
    return VsGenConst(regIndex);
}

// Returns a placeholder whose register number is the literal's index plus
// VSGEN_CONST_FLOAT_OFFSET; equal values share an index. Finish rebuilds the operand from that
// index alone, so a negation or swizzle put on it is lost. Ask for the signed value instead, as
// Run does with -1.
uint32_t CDxVsGen::Literal(float x) {
    uint32_t i = 0;
    while (i < m_literals.Count() && !(m_literals[i] == x))
        ++i;
    if (i == m_literals.Count())
        m_literals.Add(x);
    return VsGenConst(VSGEN_CONST_FLOAT_OFFSET + i);
}

// With skinning the matrix is read relative to a0, so Run has to load the address register first.
// Callers add 1 or 2 to the result to reach the next rows, which leaves the relative flag in
// place.
uint32_t CDxVsGen::WorldMatrix() {
    if (m_skinning)
        return AllocConst(VSGEN_SEM_BONES, 3 * m_boneCount) | VSGEN_RELATIVE;
    return AllocConst(VSGEN_SEM_WORLD, 3);
}

// Literal operands are noted by their position in the stream because their register is not known
// yet. The longer overloads build on this one and check just the operand they add.
void CDxVsGen::Emit(uint32_t op, VsGenDst d, VsGenSrc a) {
    m_tokens->Add(op);
    m_tokens->Add(d.token);
    uint32_t src = a.token;
    if ((src >> 28 & 7) == VSGEN_REG_CONST && (src & VSGEN_NUM_MASK) >= VSGEN_CONST_FLOAT_OFFSET)
        m_literalUses.Add(m_tokens->Count());
    m_tokens->Add(src);
}

void CDxVsGen::Emit(uint32_t op, VsGenDst d, VsGenSrc a, VsGenSrc b) {
    Emit(op, d, a);
    if ((b.token >> 28 & 7) == VSGEN_REG_CONST &&
        (b.token & VSGEN_NUM_MASK) >= VSGEN_CONST_FLOAT_OFFSET)
        m_literalUses.Add(m_tokens->Count());
    m_tokens->Add(b.token);
}

void CDxVsGen::Emit(uint32_t op, VsGenDst d, VsGenSrc a, VsGenSrc b, VsGenSrc c) {
    Emit(op, d, a, b);
    if ((c.token >> 28 & 7) == VSGEN_REG_CONST &&
        (c.token & VSGEN_NUM_MASK) >= VSGEN_CONST_FLOAT_OFFSET)
        m_literalUses.Add(m_tokens->Count());
    m_tokens->Add(c.token);
}

// Works in place with w as scratch, so whatever w held is lost. For (3, 0, 4), w becomes 25, then
// 0.2, and xyz becomes (0.6, 0, 0.8).
void CDxVsGen::Normalize(uint32_t t) {
    Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_W), VsGenS(t), VsGenS(t));
    Emit(VSGEN_OP_RSQ, VsGenD(t, VSGEN_W), VsGenS(t, VSGEN_SWZ_W));
    Emit(VSGEN_OP_MUL, VsGenD(t, VSGEN_XYZ), VsGenS(t), VsGenS(t, VSGEN_SWZ_W));
}

// Multiplies by the transposed 3x3 part, as x * row 0 + y * row 1 + z * row 2, which equals the
// inverse for a rotation without scale. The caller owns the returned temporary and must free it or
// keep it in m_temp.
uint32_t CDxVsGen::InverseWorldRotation(VsGenSrc s) {
    uint32_t d = AllocTemp();
    uint32_t c = WorldMatrix();
    // Replacing just the swizzle bits keeps a negation carried by s.
    VsGenSrc x = {(s.token & ~VSGEN_SWIZZLE_MASK) | VSGEN_SWZ_X};
    VsGenSrc y = {(s.token & ~VSGEN_SWIZZLE_MASK) | VSGEN_SWZ_Y};
    VsGenSrc z = {(s.token & ~VSGEN_SWIZZLE_MASK) | VSGEN_SWZ_Z};
    Emit(VSGEN_OP_MUL, VsGenD(d), x, VsGenS(c));
    Emit(VSGEN_OP_MAD, VsGenD(d), y, VsGenS(c + 1), VsGenS(d));
    Emit(VSGEN_OP_MAD, VsGenD(d), z, VsGenS(c + 2), VsGenS(d));
    return d;
}

// ---------------------------------------------------------------------------------
// Derived values.

uint32_t CDxVsGen::PosWorld() {
    if (m_temp.posWorld == VSGEN_NONE) {
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_M4X3, VsGenD(t, VSGEN_XYZ), VsGenS(VsGenInput(0)), VsGenS(WorldMatrix()));
        // m4x3 fills xyz only. w has to be 1 because later m4x4 and dp4 instructions multiply it
        // by the translation.
        Emit(VSGEN_OP_MOV, VsGenD(t, VSGEN_W), VsGenS(Literal(1.0f)));
        m_temp.posWorld = t;
    }
    return m_temp.posWorld;
}

uint32_t CDxVsGen::PosView() {
    if (m_temp.posView == VSGEN_NONE) {
        // With bones the world matrix differs from vertex to vertex, so no combined world-view
        // constant can serve and the path goes through world space.
        if (m_skinning) {
            uint32_t pw = PosWorld();
            uint32_t t = AllocTemp();
            Emit(VSGEN_OP_M4X3, VsGenD(t, VSGEN_XYZ), VsGenS(pw),
                 VsGenS(AllocConst(VSGEN_SEM_VIEW, 3)));
            m_temp.posView = t;
        } else {
            uint32_t t = AllocTemp();
            Emit(VSGEN_OP_M4X3, VsGenD(t, VSGEN_XYZ), VsGenS(VsGenInput(0)),
                 VsGenS(AllocConst(VSGEN_SEM_WORLD_VIEW, 3)));
            m_temp.posView = t;
        }
        Emit(VSGEN_OP_MOV, VsGenD(m_temp.posView, VSGEN_W), VsGenS(Literal(1.0f)));
    }
    return m_temp.posView;
}

uint32_t CDxVsGen::NormalWorld() {
    if (m_temp.normalWorld == VSGEN_NONE) {
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_M3X3, VsGenD(t, VSGEN_XYZ), VsGenS(m_normal), VsGenS(WorldMatrix()));
        // Takes out any uniform scale in the matrix, so that it does not change the brightness of
        // the lighting.
        Normalize(t);
        m_temp.normalWorld = t;
    }
    return m_temp.normalWorld;
}

// Takes the same two routes as PosView: through world space for skinned vertices, with the
// combined matrix for others.
uint32_t CDxVsGen::NormalView() {
    if (m_temp.normalView == VSGEN_NONE) {
        uint32_t t;
        if (m_skinning) {
            uint32_t nw = NormalWorld();
            t = AllocTemp();
            Emit(VSGEN_OP_M3X3, VsGenD(t, VSGEN_XYZ), VsGenS(nw),
                 VsGenS(AllocConst(VSGEN_SEM_VIEW, 3)));
        } else {
            t = AllocTemp();
            Emit(VSGEN_OP_M3X3, VsGenD(t, VSGEN_XYZ), VsGenS(m_normal),
                 VsGenS(AllocConst(VSGEN_SEM_WORLD_VIEW, 3)));
        }
        Normalize(t);
        m_temp.normalView = t;
    }
    return m_temp.normalView;
}

// In tangent space the normal is the z axis by definition. It is built in a temporary because a
// literal operand repeats one value across all its components and cannot hold (0, 0, 1).
uint32_t CDxVsGen::NormalTangent() {
    if (m_temp.normalTangent == VSGEN_NONE) {
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_MOV, VsGenD(t, VSGEN_XY), VsGenS(Literal(0.0f)));
        Emit(VSGEN_OP_MOV, VsGenD(t, VSGEN_ZW), VsGenS(Literal(1.0f)));
        m_temp.normalTangent = t;
    }
    return m_temp.normalTangent;
}

uint32_t CDxVsGen::EyeDirWorld() {
    if (m_temp.eyeDirWorld == VSGEN_NONE) {
        uint32_t pw = PosWorld();
        uint32_t t = AllocTemp();
        // Points from the vertex towards the camera.
        Emit(VSGEN_OP_ADD, VsGenD(t, VSGEN_XYZ), VsGenS(AllocConst(VSGEN_SEM_CAMERA_POSITION, 1)),
             VsGenNeg(VsGenS(pw)));
        Normalize(t);
        m_temp.eyeDirWorld = t;
    }
    return m_temp.eyeDirWorld;
}

// The camera is the origin of view space, so the eye vector is the negated position. Normalize is
// not used on pv because it works in place and would spoil the shared PosView register.
uint32_t CDxVsGen::EyeDirView() {
    if (m_temp.eyeDirView == VSGEN_NONE) {
        uint32_t pv = PosView();
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_W), VsGenS(pv), VsGenS(pv));
        Emit(VSGEN_OP_RSQ, VsGenD(t, VSGEN_W), VsGenS(t, VSGEN_SWZ_W));
        Emit(VSGEN_OP_MUL, VsGenD(t, VSGEN_XYZ), VsGenNeg(VsGenS(pv)), VsGenS(t, VSGEN_SWZ_W));
        m_temp.eyeDirView = t;
    }
    return m_temp.eyeDirView;
}

// The eye vector is first taken to object space, where the vertex's tangent, binormal and normal
// live. Each dot product with one of those axes then gives one component.
uint32_t CDxVsGen::EyeTangent() {
    if (m_temp.eyeTangent == VSGEN_NONE) {
        uint32_t ew = EyeDirWorld();
        uint32_t t = AllocTemp();
        uint32_t u = InverseWorldRotation(VsGenS(ew));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_X), VsGenS(m_tangent), VsGenNeg(VsGenS(u)));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_Y), VsGenS(m_binormal), VsGenNeg(VsGenS(u)));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_Z), VsGenS(m_normal), VsGenNeg(VsGenS(u)));
        FreeTemp(u);
        Normalize(t);
        m_temp.eyeTangent = t;
    }
    return m_temp.eyeTangent;
}

// The stored light direction points away from the light, so subtracting it adds the vector towards
// the light. The normalized sum lies halfway between eye and light.
uint32_t CDxVsGen::HalfAngleWorld() {
    if (m_temp.halfAngleWorld == VSGEN_NONE) {
        uint32_t ew = EyeDirWorld();
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_ADD, VsGenD(t, VSGEN_XYZ), VsGenS(ew),
             VsGenNeg(VsGenS(AllocConst(VSGEN_SEM_LIGHT_DIR_DIR0, 1))));
        Normalize(t);
        m_temp.halfAngleWorld = t;
    }
    return m_temp.halfAngleWorld;
}

// There is no second normalize: the input has unit length, and a view matrix without scale keeps
// it.
uint32_t CDxVsGen::HalfAngleView() {
    if (m_temp.halfAngleView == VSGEN_NONE) {
        uint32_t hw = HalfAngleWorld();
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_M3X3, VsGenD(t, VSGEN_XYZ), VsGenS(hw),
             VsGenS(AllocConst(VSGEN_SEM_VIEW, 3)));
        m_temp.halfAngleView = t;
    }
    return m_temp.halfAngleView;
}

uint32_t CDxVsGen::HalfAngleTangent() {
    if (m_temp.halfAngleTangent == VSGEN_NONE) {
        uint32_t hw = HalfAngleWorld();
        uint32_t t = AllocTemp();
        uint32_t u = InverseWorldRotation(VsGenS(hw));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_X), VsGenS(m_tangent), VsGenS(u));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_Y), VsGenS(m_binormal), VsGenS(u));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_Z), VsGenS(m_normal), VsGenS(u));
        FreeTemp(u);
        Normalize(t);
        m_temp.halfAngleTangent = t;
    }
    return m_temp.halfAngleTangent;
}

uint32_t CDxVsGen::LightObject() {
    if (m_temp.lightObject == VSGEN_NONE) {
        uint32_t u = AllocTemp();
        // vs_1_1 lets an instruction read one constant register, and the multiplies in
        // InverseWorldRotation already read the matrix. The light direction is therefore copied to
        // a temporary first.
        Emit(VSGEN_OP_MOV, VsGenD(u), VsGenS(AllocConst(VSGEN_SEM_LIGHT_DIR_DIR0, 1)));
        // m_temp keeps the returned temporary for later requests, so only u is given back.
        m_temp.lightObject = InverseWorldRotation(VsGenNeg(VsGenS(u)));
        FreeTemp(u);
    }
    return m_temp.lightObject;
}

uint32_t CDxVsGen::LightTangent() {
    if (m_temp.lightTangent == VSGEN_NONE) {
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_MOV, VsGenD(t), VsGenS(AllocConst(VSGEN_SEM_LIGHT_DIR_DIR0, 1)));
        // t serves twice: it holds the light direction until u is made, then takes the
        // tangent-space result.
        uint32_t u = InverseWorldRotation(VsGenNeg(VsGenS(t)));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_X), VsGenS(m_tangent), VsGenS(u));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_Y), VsGenS(m_binormal), VsGenS(u));
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_Z), VsGenS(m_normal), VsGenS(u));
        FreeTemp(u);
        Normalize(t);
        m_temp.lightTangent = t;
    }
    return m_temp.lightTangent;
}

// Gives the vector towards light 0. It is not normalized, so it is as long as the constant the
// engine supplies.
uint32_t CDxVsGen::LightWorld() {
    if (m_temp.lightWorld == VSGEN_NONE) {
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_MOV, VsGenD(t), VsGenS(AllocConst(VSGEN_SEM_LIGHT_DIR_DIR0, 1)));
        Emit(VSGEN_OP_MOV, VsGenD(t), VsGenNeg(VsGenS(t)));
        m_temp.lightWorld = t;
    }
    return m_temp.lightWorld;
}

// Positive where the normal leans towards the camera and negative where it leans away. Only x is
// written, so readers must use the x swizzle.
uint32_t CDxVsGen::Facing() {
    if (m_temp.facing == VSGEN_NONE) {
        uint32_t ew = EyeDirWorld();
        uint32_t nw = NormalWorld();
        uint32_t t = AllocTemp();
        Emit(VSGEN_OP_DP3, VsGenD(t, VSGEN_X), VsGenS(ew), VsGenS(nw));
        m_temp.facing = t;
    }
    return m_temp.facing;
}

// ---------------------------------------------------------------------------------
// Program parts.

void CDxVsGen::Declare() {
    // Register numbers are fixed whether or not a field is present: the normal is read from 2 and
    // texture set i from 7 + i. An absent field just leaves its number unused.
    auto dcl = [this](uint32_t usage, uint32_t index, uint32_t reg) {
        m_tokens->Add(VSGEN_OP_DCL);
        m_tokens->Add(VSGEN_PARAM | usage | index << 16);
        m_tokens->Add(VsGenInput(reg) | VSGEN_XYZW);
    };
    dcl(VSGEN_USAGE_POSITION, 0, 0);
    if (m_skinning)
        dcl(VSGEN_USAGE_BLENDINDICES, 0, 1);
    if (m_fvf & (VSGEN_FVF_NORMAL | VSGEN_FVF_TANGENT_FRAME))
        dcl(VSGEN_USAGE_NORMAL, 0, 2);
    if (m_fvf & (VSGEN_FVF_TANGENT | VSGEN_FVF_TANGENT_FRAME))
        dcl(VSGEN_USAGE_TANGENT, 0, 3);
    if (m_fvf & (VSGEN_FVF_BITANGENT | VSGEN_FVF_TANGENT_FRAME))
        dcl(VSGEN_USAGE_BINORMAL, 0, 4);
    if (m_fvf & VSGEN_FVF_DIFFUSE)
        dcl(VSGEN_USAGE_COLOR, 0, 5);
    for (uint32_t i = 0; i < VsGenFvfTexCount(m_fvf); ++i)
        dcl(VSGEN_USAGE_TEXCOORD, i, 7 + i);
}

void CDxVsGen::Position(bool keepClip) {
    uint32_t target = VSGEN_OPOS;
    // vs_1_1 cannot read an output register back, so when TexGen needs the clip depth the position
    // is built in a temporary and then copied out.
    if (keepClip) {
        m_temp.oPos = AllocTemp();
        target = m_temp.oPos;
    }
    if (m_skinning) {
        // This also fills m_temp.posWorld, which keeps Haze off the world-view constant for
        // skinned vertices.
        uint32_t pw = PosWorld();
        Emit(VSGEN_OP_M4X4, VsGenD(target), VsGenS(pw), VsGenS(AllocConst(VSGEN_SEM_VIEW_PROJ, 4)));
    } else {
        Emit(VSGEN_OP_M4X4, VsGenD(target), VsGenS(VsGenInput(0)),
             VsGenS(AllocConst(VSGEN_SEM_WORLD_VIEW_PROJ, 4)));
    }
    if (keepClip)
        Emit(VSGEN_OP_MOV, VsGenD(VSGEN_OPOS), VsGenS(target));
}

// The key word holds the directional count in bits 0 to 2, the point count in bits 3 to 5, the
// haze mode in bits 6 and 7 and the flags from bit 8. 0x18A means diffuse, haze mode 2, one point
// light and two directional lights. Vertices with their own colour or without a normal leave early
// with a copied or constant colour.
void CDxVsGen::Lighting() {
    uint32_t flags = m_keyWord >> 8;
    if (!(flags & (VSGEN_KEY_DIFFUSE | VSGEN_KEY_DUAL)))
        return;
    bool diffuse = flags & VSGEN_KEY_DIFFUSE;
    bool dual = flags & VSGEN_KEY_DUAL;
    if (m_fvf & VSGEN_FVF_DIFFUSE) {
        if (diffuse)
            Emit(VSGEN_OP_MOV, VsGenD(VsGenColorOut(0)), VsGenS(VsGenInput(5)));
        if (dual)
            Emit(VSGEN_OP_MOV, VsGenD(VsGenColorOut(1)), VsGenS(VsGenInput(5)));
        return;
    }
    if (!(m_fvf & (VSGEN_FVF_NORMAL | VSGEN_FVF_TANGENT_FRAME))) {
        if (diffuse)
            Emit(VSGEN_OP_MOV, VsGenD(VsGenColorOut(0)), VsGenS(Literal(1.0f)));
        if (dual)
            Emit(VSGEN_OP_MOV, VsGenD(VsGenColorOut(1)), VsGenS(Literal(1.0f)));
        return;
    }
    // The facing term reads the normal, so it is only worth computing for lit vertices.
    uint32_t facing = (flags & VSGEN_KEY_FACING) ? Facing() : VSGEN_NONE;
    uint32_t ambient = AllocConst(VSGEN_SEM_LIGHT_AMBIENT, 1);
    if (diffuse)
        m_temp.lightAccum = AllocTemp();
    // After the early return above, a key without the dual flag must have the diffuse flag, so
    // lightAccum is allocated here.
    if (!dual) {
        Emit(VSGEN_OP_MOV, VsGenD(m_temp.lightAccum), VsGenS(ambient));
    } else {
        m_temp.lightAccumDual = AllocTemp();
        if (diffuse)
            Emit(VSGEN_OP_MOV, VsGenD(m_temp.lightAccum), VsGenS(Literal(0.0f)));
        Emit(VSGEN_OP_MOV, VsGenD(m_temp.lightAccumDual), VsGenS(ambient));
    }
    uint32_t dirCount = m_keyWord & 7;
    uint32_t ptCount = (m_keyWord >> 3) & 7;

    // Light 0 belongs to the first colour and is skipped when that colour is not wanted. With both
    // flags and three lights, light 0 goes to lightAccum and lights 1 and 2 go to lightAccumDual.
    uint32_t first = diffuse ? 0 : 1;
    if (first < dirCount) {
        uint32_t nw = NormalWorld();
        uint32_t s = AllocTemp();
        for (uint32_t i = first; i < dirCount; ++i) {
            uint32_t a = (dual && i > 0) ? m_temp.lightAccumDual : m_temp.lightAccum;
            Emit(VSGEN_OP_DP3, VsGenD(s, VSGEN_X), VsGenS(nw),
                 VsGenNeg(VsGenS(AllocConst(VSGEN_SEM_LIGHT_DIR_DIR0 + i, 1))));
            // N.L of -1, 0 and 1 becomes 0, 0.25 and 1, so light reaches past the edge where N.L
            // is zero.
            if (flags & VSGEN_KEY_HALF_WRAP) {
                Emit(VSGEN_OP_MAD, VsGenD(s, VSGEN_X), VsGenS(s, VSGEN_SWZ_X),
                     VsGenS(Literal(0.5f)), VsGenS(Literal(0.5f)));
                Emit(VSGEN_OP_MUL, VsGenD(s, VSGEN_X), VsGenS(s, VSGEN_SWZ_X),
                     VsGenS(s, VSGEN_SWZ_X));
            }
            // The facing factor keeps signs where the clamp would drop them. Without the half
            // wrap, N.L of -0.5 and a facing of -0.8 give 0.4: light and eye on the same side of
            // the surface add light, and on opposite sides they take it away.
            if (facing == VSGEN_NONE)
                Emit(VSGEN_OP_MAX, VsGenD(s, VSGEN_X), VsGenS(s, VSGEN_SWZ_X),
                     VsGenS(Literal(0.0f)));
            else
                Emit(VSGEN_OP_MUL, VsGenD(s, VSGEN_X), VsGenS(s, VSGEN_SWZ_X),
                     VsGenS(facing, VSGEN_SWZ_X));
            Emit(VSGEN_OP_MAD, VsGenD(a), VsGenS(s, VSGEN_SWZ_X),
                 VsGenS(AllocConst(VSGEN_SEM_LIGHT_DIR_DIFFUSE0 + i, 1)), VsGenS(a));
        }
        FreeTemp(s);
    }

    if (ptCount) {
        uint32_t a = dual ? m_temp.lightAccumDual : m_temp.lightAccum;
        ASSERT(a != (unsigned)-1);
        uint32_t pw = PosWorld();
        uint32_t nw = NormalWorld();
        uint32_t b = AllocTemp();
        uint32_t s = AllocTemp();
        uint32_t g = AllocTemp();
        for (uint32_t i = 0; i < ptCount; ++i) {
            uint32_t pos = AllocConst(VSGEN_SEM_LIGHT_PT_POS0 + i, 1);
            Emit(VSGEN_OP_ADD, VsGenD(b), VsGenS(pos), VsGenNeg(VsGenS(pw)));
            Emit(VSGEN_OP_DP3, VsGenD(b, VSGEN_W), VsGenS(b), VsGenS(b));
            // From here b.w is 1 / distance, used first to normalize b and then to weaken the
            // light.
            Emit(VSGEN_OP_RSQ, VsGenD(b, VSGEN_W), VsGenS(b, VSGEN_SWZ_W));
            Emit(VSGEN_OP_MUL, VsGenD(b, VSGEN_XYZ), VsGenS(b), VsGenS(b, VSGEN_SWZ_W));
            Emit(VSGEN_OP_DP3, VsGenD(s), VsGenS(nw), VsGenS(b));
            if (facing == VSGEN_NONE)
                Emit(VSGEN_OP_MAX, VsGenD(s), VsGenS(s), VsGenS(Literal(0.0f)));
            else
                Emit(VSGEN_OP_MUL, VsGenD(s), VsGenS(s), VsGenS(facing, VSGEN_SWZ_X));
            Emit(VSGEN_OP_MUL, VsGenD(s), VsGenS(s), VsGenS(b, VSGEN_SWZ_W));
            // The distance itself is restored only after the falloff has used its reciprocal; the
            // range test below needs it.
            Emit(VSGEN_OP_RCP, VsGenD(b, VSGEN_W), VsGenS(b, VSGEN_SWZ_W));
            Emit(VSGEN_OP_MUL, VsGenD(s), VsGenS(s), VsGenS(pos, VSGEN_SWZ_W));
            uint32_t color = AllocConst(VSGEN_SEM_LIGHT_PT_DIFFUSE0 + i, 1);
            // slt gives 1 while the distance is below the colour's w and 0 otherwise, so the light
            // stops sharply at its range. With N.L 0.5, distance 4 and a position w of 2, s is 0.5
            // * 0.25 * 2 = 0.25; a range of 5 keeps that, a range of 3 makes it 0.
            Emit(VSGEN_OP_SLT, VsGenD(g, VSGEN_X), VsGenS(b, VSGEN_SWZ_W),
                 VsGenS(color, VSGEN_SWZ_W));
            Emit(VSGEN_OP_MUL, VsGenD(s), VsGenS(s), VsGenS(g, VSGEN_SWZ_X));
            Emit(VSGEN_OP_MAD, VsGenD(a), VsGenS(s), VsGenS(color), VsGenS(a));
        }
        FreeTemp(g);
        FreeTemp(s);
        FreeTemp(b);
    }

    bool halve = flags & VSGEN_KEY_HALVE;
    auto out = [this, halve](VsGenDst d, uint32_t from) {
        if (halve)
            Emit(VSGEN_OP_MUL, d, VsGenS(from), VsGenS(Literal(0.5f)));
        else
            Emit(VSGEN_OP_MOV, d, VsGenS(from));
    };
    if (!dual) {
        out(VsGenD(VsGenColorOut(0), VSGEN_XYZ), m_temp.lightAccum);
        // Alpha is written apart from the colour, so halving leaves it at 1.
        Emit(VSGEN_OP_MOV, VsGenD(VsGenColorOut(0), VSGEN_W), VsGenS(Literal(1.0f)));
    } else {
        if (diffuse) {
            // Without lights of its own the first colour is what the first light left:
            // nothing, so it is written as is rather than left undefined.
            if (dirCount + ptCount <= 1) {
                out(VsGenD(VsGenColorOut(0)), m_temp.lightAccum);
            } else {
                uint32_t t = AllocTemp();
                // Moves only the negative part of the second colour into the first: 0.6 with -0.2
                // gives 0.4, while 0.6 with 0.2 stays 0.6.
                Emit(VSGEN_OP_MIN, VsGenD(t), VsGenS(m_temp.lightAccumDual), VsGenS(Literal(0.0f)));
                if (halve) {
                    // The sum comes before the halving, so both parts are scaled alike.
                    Emit(VSGEN_OP_ADD, VsGenD(t), VsGenS(m_temp.lightAccum), VsGenS(t));
                    Emit(VSGEN_OP_MUL, VsGenD(VsGenColorOut(0)), VsGenS(t), VsGenS(Literal(0.5f)));
                } else {
                    Emit(VSGEN_OP_ADD, VsGenD(VsGenColorOut(0)), VsGenS(m_temp.lightAccum),
                         VsGenS(t));
                }
                FreeTemp(t);
            }
        }
        out(VsGenD(VsGenColorOut(1), VSGEN_XYZ), m_temp.lightAccumDual);
        Emit(VSGEN_OP_MOV, VsGenD(VsGenColorOut(1), VSGEN_W), VsGenS(Literal(1.0f)));
    }
    if (m_temp.lightAccum != VSGEN_NONE)
        FreeTemp(m_temp.lightAccum);
    if (m_temp.lightAccumDual != VSGEN_NONE)
        FreeTemp(m_temp.lightAccumDual);
    // The freed registers may be handed out again by TexGen and Haze, so they must no longer be
    // named as accumulators.
    m_temp.lightAccum = m_temp.lightAccumDual = VSGEN_NONE;
}

// Writes the fog factor. It runs after the position and texture coordinates so that it can pick up
// a view or world position they left in m_temp. Mode 2 writes no fog at all.
void CDxVsGen::Haze() {
    uint32_t hazeMode = (m_keyWord >> 6) & 3;
    if (hazeMode == 2)
        return;
    if (hazeMode > 2)
        ASSERT_NO_VALID_CASE(hazeMode);
    // The view depth: the view position when there is one, else a passing temporary.
    uint32_t z = m_temp.posView;
    bool freeZ = false;
    if (z == VSGEN_NONE) {
        freeZ = true;
        if (m_temp.posWorld == VSGEN_NONE) {
            z = AllocTemp();
            // All three rows are requested though only the third is read, because the first
            // request for a semantic settles how many registers it gets.
            Emit(VSGEN_OP_DP4, VsGenD(z, VSGEN_Z), VsGenS(VsGenInput(0)),
                 VsGenS(AllocConst(VSGEN_SEM_WORLD_VIEW, 3) + 2));
        } else {
            z = AllocTemp();
            Emit(VSGEN_OP_DP4, VsGenD(z, VSGEN_Z), VsGenS(m_temp.posWorld),
                 VsGenS(AllocConst(VSGEN_SEM_VIEW, 3) + 2));
        }
    }
    // Visible points have negative view z, so the negated value is the depth: a view z of -50
    // gives 50.
    VsGenSrc negZ = VsGenNeg(VsGenS(z, VSGEN_SWZ_Z));
    if (hazeMode == 0) {
        uint32_t params = AllocConst(VSGEN_SEM_HAZE_PARAMS, 1);
        Emit(VSGEN_OP_MAD, VsGenD(VSGEN_OFOG), negZ, VsGenS(params, VSGEN_SWZ_Z),
             VsGenS(params, VSGEN_SWZ_W));
    } else {
        uint32_t pw = PosWorld();
        uint32_t t = AllocTemp();
        uint32_t params = AllocConst(VSGEN_SEM_HAZE_PARAMS, 1);
        Emit(VSGEN_OP_MAD, VsGenD(t, VSGEN_X), negZ, VsGenS(params, VSGEN_SWZ_Z),
             VsGenS(params, VSGEN_SWZ_W));
        uint32_t height = AllocConst(VSGEN_SEM_HAZE_HEIGHT, 1);
        // Fog by world height, with a scale and offset of its own.
        Emit(VSGEN_OP_MAD, VsGenD(t, VSGEN_Y), VsGenNeg(VsGenS(pw, VSGEN_SWZ_Z)),
             VsGenS(height, VSGEN_SWZ_Z), VsGenS(height, VSGEN_SWZ_W));
        // The next mad already reads the height register, and vs_1_1 allows no second constant
        // there, so the 1 is passed through a temporary.
        Emit(VSGEN_OP_MOV, VsGenD(t, VSGEN_W), VsGenS(Literal(1.0f)));
        Emit(VSGEN_OP_MAD, VsGenD(t, VSGEN_Z), negZ, VsGenS(height, VSGEN_SWZ_Y),
             VsGenS(t, VSGEN_SWZ_W));
        // A lower factor means thicker fog, so the thicker of depth and height fog wins, but the
        // factor does not drop below the limit in z. Factors of 0.7 and 0.4 with a limit of 0.5
        // give 0.5.
        Emit(VSGEN_OP_MIN, VsGenD(t, VSGEN_X), VsGenS(t, VSGEN_SWZ_X), VsGenS(t, VSGEN_SWZ_Y));
        Emit(VSGEN_OP_MAX, VsGenD(VSGEN_OFOG), VsGenS(t, VSGEN_SWZ_X), VsGenS(t, VSGEN_SWZ_Z));
        FreeTemp(t);
    }
    if (freeZ)
        FreeTemp(z);
}

// Turns the literal placeholders into real registers and puts their def instructions at the head
// of the stream. It must run once, after the last Emit and AllocConst, because the literals start
// where the semantic constants end.
bool CDxVsGen::Finish() {
    // A register holds four literals, so five are padded to eight and fill two registers.
    while (m_literals.Count() % 4)
        m_literals.Add(0.0f);
    uint32_t base = m_constRegIndex;
    uint32_t regs = m_literals.Count() / 4;
    m_constRegIndex += regs;
    // A real register number at or above the offset could not be told from a literal placeholder.
    ASSERT(m_constRegIndex <= VSGEN_CONST_FLOAT_OFFSET);
    // Literals follow the semantic constants; with bones at 53 they must stay below.
    if (m_regMap[VSGEN_SEM_BONES] != VSGEN_NONE && m_constRegIndex > VSGEN_MAX_VS_CONST)
        m_refused = true;
    static constexpr uint32_t s_vsGenReplicate[4] = {VSGEN_SWZ_X, VSGEN_SWZ_Y, VSGEN_SWZ_Z,
                                                     VSGEN_SWZ_W};
    uint32_t* tokens = m_tokens->Ptr();
    // This has to come before the stream is shifted, as m_literalUses holds positions counted
    // without the defs.
    for (uint32_t at : m_literalUses) {
        // Literal 5 lands in register base + 1, component y.
        uint32_t i = (tokens[at] & VSGEN_NUM_MASK) - VSGEN_CONST_FLOAT_OFFSET;
        tokens[at] = VsGenConst(base + i / 4) | s_vsGenReplicate[i % 4];
    }
    // One def per literal register, right after the version token.
    uint32_t defWords = 6 * regs;
    // Each def takes six words: the opcode, the destination and four floats.
    if (defWords) {
        uint32_t count = m_tokens->Count();
        m_tokens->SetCount(count + defWords);
        tokens = m_tokens->Ptr();
        memmove(tokens + 1 + defWords, tokens + 1, (count - 1) * sizeof(uint32_t));
        for (uint32_t r = 0; r < regs; ++r) {
            uint32_t* def = tokens + 1 + 6 * r;
            def[0] = VSGEN_OP_DEF;
            def[1] = VsGenConst(base + r) | VSGEN_XYZW;
            memcpy(def + 2, &m_literals[4 * r], 16);
        }
    }
    return !m_refused;
}

bool CDxVsGen::Run(uint32_t texGenCount, const uint32_t* texGen) {
    uint32_t first = m_tokens->Count();
    // Finish inserts the defs right after word 0, so the version token must be the first word of
    // the stream.
    ASSERT(!first);
    m_tokens->Add(VSGEN_VERSION);
    Declare();
    if (m_skinning) {
        uint32_t t = AllocTemp();
        // a0 is loaded before any bone matrix is read. It counts registers, three to a bone, so an
        // input of 1/256 gives 3, the start of the second bone.
        Emit(VSGEN_OP_MUL, VsGenD(t, VSGEN_X), VsGenS(VsGenInput(1), VSGEN_SWZ_Z),
             VsGenS(Literal(768.0f)));
        Emit(VSGEN_OP_MOV, VsGenD(VSGEN_A0, VSGEN_X), VsGenS(t, VSGEN_SWZ_X));
        FreeTemp(t);
    }
    if (m_fvf & VSGEN_FVF_TANGENT_FRAME) {
        // Expands 0..1 to -1..1, so 0.75 becomes 0.5. The results need temporaries because inputs
        // are read-only, and they stay allocated for the whole program since later parts read them
        // through these members.
        uint32_t* sources[3] = {&m_tangent, &m_binormal, &m_normal};
        for (uint32_t* source : sources) {
            uint32_t t = AllocTemp();
            // Both literals must share a register, since a vs_1_1 mad may read only one constant
            // register. Requested this early they are literals 0 and 1, or 1 and 2 after the
            // skinning factor, and Finish packs these into the first literal register.
            uint32_t two = Literal(2.0f);
            uint32_t minusOne = Literal(-1.0f);
            Emit(VSGEN_OP_MAD, VsGenD(t, VSGEN_XYZ), VsGenS(*source), VsGenS(two),
                 VsGenS(minusOne));
            *source = t;
        }
    }
    // The clip position is kept for any word that reads the clip-space depth.
    bool keepClip = false;
    for (uint32_t i = 0; i < texGenCount; ++i) {
        // DX9_TEXGEN_NONE is tested first so that its bits are not taken for a vector number.
        if (texGen[i] != DX9_TEXGEN_NONE &&
            (texGen[i] & DX9_TEXGEN_VECTOR_MASK) == DX9_TEXGEN_VECTOR_CLIP_DEPTH)
            keepClip = true;
    }
    Position(keepClip);
    Lighting();
    if (texGenCount)
        TexGen(texGenCount, texGen);
    Haze();
    m_tokens->Add(VSGEN_END);
    return Finish();
}

bool Dx9VsGenGenerate(TArray<uint32_t>* tokens, TArray<uint32_t>* constPairs, uint32_t keyWord,
                      uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen,
                      uint32_t boneCount) {
    // texGen may be null only when there are no words to read.
    ASSERT(!texGenCount || texGen);
    CDxVsGen gen(tokens, constPairs, keyWord, vertexFormat, boneCount);
    return gen.Run(texGenCount, texGen);
}
