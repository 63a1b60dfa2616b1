// The generator object shared by the program writer and the texture-coordinate writer.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Token encoding of version 1.1 vertex programs.
enum : uint32_t {
    // The values are Direct3D's own opcode numbers and go into the token stream as they stand, so
    // none can be renumbered.
    VSGEN_OP_MOV = 1,
    VSGEN_OP_ADD = 2,
    VSGEN_OP_MAD = 4,
    VSGEN_OP_MUL = 5,
    VSGEN_OP_RCP = 6,
    VSGEN_OP_RSQ = 7,
    VSGEN_OP_DP3 = 8,
    VSGEN_OP_DP4 = 9,
    VSGEN_OP_MIN = 10,
    VSGEN_OP_MAX = 11,
    VSGEN_OP_SLT = 12,
    // The matrix opcodes name one constant register and read on from it: m4x4 takes four
    // consecutive registers, m4x3 and m3x3 take three. A matrix therefore has to occupy adjoining
    // registers.
    VSGEN_OP_M4X4 = 20,
    VSGEN_OP_M4X3 = 21,
    VSGEN_OP_M3X3 = 23,
    VSGEN_OP_DCL = 31,
    VSGEN_OP_DEF = 81,
    VSGEN_VERSION = 0xFFFE0101,
    VSGEN_END = 0x0000FFFF,
};
enum : uint32_t {
    VSGEN_REG_TEMP = 0,
    VSGEN_REG_INPUT = 1,
    VSGEN_REG_CONST = 2,
    VSGEN_REG_ADDR = 3,
    VSGEN_REG_RASTOUT = 4, // oPos 0, oFog 1
    VSGEN_REG_ATTROUT = 5, // oD0, oD1
    VSGEN_REG_TEXCRDOUT = 6,
};
// Parameter-token fields.
constexpr uint32_t VSGEN_PARAM = 0x80000000;
constexpr uint32_t VSGEN_NUM_MASK = 0x7FF;
// In a version 1.1 program this bit alone makes the register number relative to a0.x; no further
// token names the address register.
constexpr uint32_t VSGEN_RELATIVE = 0x2000;
constexpr uint32_t VSGEN_NEGATE = 0x01000000;
constexpr uint32_t VSGEN_MODIFIER_MASK = 0x0F000000;
constexpr uint32_t VSGEN_SWIZZLE_MASK = 0x00FF0000;
// A swizzle holds two bits per component, x lowest: 0xE4 is 11 10 01 00, so x, y, z and w read
// themselves. 0x27 below is 00 10 01 11, which swaps x and w and leaves y and z.
constexpr uint32_t VSGEN_SWZ_XYZW = 0xE4 << 16;
constexpr uint32_t VSGEN_SWZ_X = 0x00 << 16;
constexpr uint32_t VSGEN_SWZ_Y = 0x55 << 16;
constexpr uint32_t VSGEN_SWZ_Z = 0xAA << 16;
constexpr uint32_t VSGEN_SWZ_W = 0xFF << 16;
constexpr uint32_t VSGEN_SWZ_WYZX = 0x27 << 16;
// Write masks start at bit 16 and so overlap the swizzle field: the same bits are a mask in a
// destination token and a swizzle in a source token.
constexpr uint32_t VSGEN_X = 0x1 << 16;
constexpr uint32_t VSGEN_Y = 0x2 << 16;
constexpr uint32_t VSGEN_Z = 0x4 << 16;
constexpr uint32_t VSGEN_W = 0x8 << 16;
constexpr uint32_t VSGEN_XY = VSGEN_X | VSGEN_Y;
constexpr uint32_t VSGEN_XYZ = VSGEN_XY | VSGEN_Z;
constexpr uint32_t VSGEN_ZW = VSGEN_Z | VSGEN_W;
constexpr uint32_t VSGEN_XYZW = VSGEN_XYZ | VSGEN_W;

// Literals are constant registers from here up until the program is finished.
constexpr uint32_t VSGEN_CONST_FLOAT_OFFSET = 512;
constexpr uint32_t VSGEN_MAX_VS_CONST = 53; // the bones' first register
// No VsGenReg result can equal this, because bits 13 to 27 of those are clear.
constexpr uint32_t VSGEN_NONE = 0xFFFFFFFF;

// Constant semantics the generator reads.
constexpr uint32_t VSGEN_SEM_VIEW = 1;
constexpr uint32_t VSGEN_SEM_VIEW_PROJ = 2;
constexpr uint32_t VSGEN_SEM_WORLD = 3;
constexpr uint32_t VSGEN_SEM_WORLD_VIEW = 4;
constexpr uint32_t VSGEN_SEM_WORLD_VIEW_PROJ = 5;
constexpr uint32_t VSGEN_SEM_LIGHT_AMBIENT = 6;
// The ids ending in 0 start runs of eight: 7 to 14 here, then 15 to 22, and so on up to 46. An
// index is added to the first id, so an index of 8 would land in the next run.
constexpr uint32_t VSGEN_SEM_LIGHT_DIR_DIFFUSE0 = 7;
constexpr uint32_t VSGEN_SEM_LIGHT_DIR_DIR0 = 15;
constexpr uint32_t VSGEN_SEM_LIGHT_PT_DIFFUSE0 = 23;
constexpr uint32_t VSGEN_SEM_LIGHT_PT_POS0 = 31;
constexpr uint32_t VSGEN_SEM_TEX_TRANS0 = 39;
constexpr uint32_t VSGEN_SEM_CAMERA_POSITION = 47;
constexpr uint32_t VSGEN_SEM_HAZE_HEIGHT = 51;
constexpr uint32_t VSGEN_SEM_HAZE_PARAMS = 52;
// A semantic id, not a register, although VSGEN_MAX_VS_CONST has the same number. It is the
// highest id, and VSGEN_SEMANTICS has to stay one above it because it sizes m_regMap.
constexpr uint32_t VSGEN_SEM_BONES = 53;
constexpr uint32_t VSGEN_SEMANTICS = 54;

// A register as a parameter token without swizzle or mask.
constexpr uint32_t VsGenReg(uint32_t type, uint32_t num) {
    // The register type is split: its low three bits go to bits 28 to 30, the next two to bits 11
    // and 12. Constant 5 gives 0xA0000005, and oFog (type 4, number 1) gives 0xC0000001.
    return VSGEN_PARAM | ((type & 7) << 28) | ((type & 0x18) << 8) | (num & VSGEN_NUM_MASK);
}
constexpr uint32_t VSGEN_OPOS = VsGenReg(VSGEN_REG_RASTOUT, 0);
constexpr uint32_t VSGEN_OFOG = VsGenReg(VSGEN_REG_RASTOUT, 1);
constexpr uint32_t VSGEN_A0 = VsGenReg(VSGEN_REG_ADDR, 0);
constexpr uint32_t VsGenInput(uint32_t n) {
    return VsGenReg(VSGEN_REG_INPUT, n);
}
constexpr uint32_t VsGenConst(uint32_t n) {
    return VsGenReg(VSGEN_REG_CONST, n);
}
constexpr uint32_t VsGenColorOut(uint32_t n) {
    return VsGenReg(VSGEN_REG_ATTROUT, n);
}
constexpr uint32_t VsGenTexOut(uint32_t n) {
    return VsGenReg(VSGEN_REG_TEXCRDOUT, n);
}

// A source operand: a register with swizzle, negation and relative addressing.
struct VsGenSrc {
    uint32_t token;
};
inline VsGenSrc VsGenS(uint32_t reg, uint32_t swizzle = VSGEN_SWZ_XYZW) {
    // Replaces a swizzle already in the token but keeps its negation and relative bits, so a
    // relative register can be passed in directly.
    return {(reg & ~VSGEN_SWIZZLE_MASK) | swizzle};
}
inline VsGenSrc VsGenNeg(VsGenSrc s) {
    // Toggles the sign, so negating twice gives the operand back.
    return {s.token ^ VSGEN_NEGATE};
}
// A destination: a register with its write mask.
struct VsGenDst {
    uint32_t token;
};
inline VsGenDst VsGenD(uint32_t reg, uint32_t mask = VSGEN_XYZW) {
    // The mask is OR-ed in without clearing the field first, so the register has to come without
    // swizzle or mask bits.
    return {reg | mask};
}

// Derived values, each computed once per program.
struct VsGenTemps {
    uint32_t posWorld, posView, normalWorld, normalView, normalTangent, eyeDirWorld, eyeDirView,
        eyeTangent, halfAngleWorld, halfAngleView, halfAngleTangent, lightObject, lightTangent,
        lightWorld, facing, lightAccum, lightAccumDual, oPos;
};

class CDxVsGen {
public:
    CDxVsGen(TArray<uint32_t>* tokens, TArray<uint32_t>* constPairs, uint32_t keyWord,
             uint32_t vertexFormat, uint32_t boneCount);
    bool Run(uint32_t texGenCount, const uint32_t* texGen);

    // Registers.
    uint32_t AllocTemp();
    void FreeTemp(uint32_t reg);
    uint32_t AllocConst(uint32_t semantic, uint32_t count);
    uint32_t Literal(float x);
    // The world matrix's first register (the bones addressed by a0.x when skinning).
    uint32_t WorldMatrix();

    // Instructions.
    void Emit(uint32_t op, VsGenDst d, VsGenSrc a);
    void Emit(uint32_t op, VsGenDst d, VsGenSrc a, VsGenSrc b);
    void Emit(uint32_t op, VsGenDst d, VsGenSrc a, VsGenSrc b, VsGenSrc c);
    void Normalize(uint32_t t);
    uint32_t InverseWorldRotation(VsGenSrc s);

    // Derived values.
    uint32_t PosWorld();
    uint32_t PosView();
    uint32_t NormalWorld();
    uint32_t NormalView();
    uint32_t NormalTangent();
    uint32_t EyeDirWorld();
    uint32_t EyeDirView();
    uint32_t EyeTangent();
    uint32_t HalfAngleWorld();
    uint32_t HalfAngleView();
    uint32_t HalfAngleTangent();
    uint32_t LightObject();
    uint32_t LightTangent();
    uint32_t LightWorld();
    uint32_t Facing();

    // Program parts.
    void Declare();
    void Position(bool keepClip);
    void Lighting();
    void TexGen(uint32_t texGenCount, const uint32_t* texGen);
    void Haze();
    bool Finish();

    TArray<uint32_t>* m_tokens;
    TArray<uint32_t>* m_constPairs;
    uint32_t m_keyWord;
    uint32_t m_fvf;
    uint32_t m_boneCount;
    bool m_skinning;
    bool m_refused = false;
    // Indexed by semantic id. It has no initialiser here, unlike the counters below, so it has to
    // be filled before the first lookup; m_temp is in the same position.
    uint32_t m_regMap[VSGEN_SEMANTICS];
    TArray<float> m_literals{64};
    TArray<uint32_t> m_literalUses{64}; // token positions naming a literal
    uint32_t m_constRegIndex = 0;
    uint32_t m_tempRegisters = 0;
    VsGenTemps m_temp;
    uint32_t m_normal, m_tangent, m_binormal;
};
