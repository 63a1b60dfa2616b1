// Texture-coordinate outputs of generated vertex programs: one per word of the key.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9VsGen.h"
#include "Engine/Gr/Dx9/Dx9VsGenInt.h"

namespace {

constexpr uint32_t TEXGEN_MAX_COLOR_OUTPUTS = 2;

} // namespace

// Each word makes at most one output. s names the register of the current value, which passes
// through reflection, scale and bias, and transform in that order, each step writing a fresh
// temporary. stepTemp marks a temporary this word owns, as opposed to an input or a shared derived
// register, which must not be freed here. Position must have run before, since the clip depth
// reads m_temp.oPos.
void CDxVsGen::TexGen(uint32_t texGenCount, const uint32_t* texGen) {
    uint32_t n = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < texGenCount; ++i) {
        uint32_t word = texGen[i];
        // Outputs are numbered apart from the words, so a colour word before this one
        // does not leave a gap.
        if (word == DX9_TEXGEN_NONE) {
            Emit(VSGEN_OP_MOV, VsGenD(VsGenTexOut(n++), VSGEN_XY), VsGenS(Literal(0.0f)));
            continue;
        }
        uint32_t coordIndex = word & DX9_TEXGEN_VECTOR_MASK;
        // Space 0 is object, 1 tangent, 2 view and 3 world. For vectors 8 to 12 a higher value
        // finds no source and falls back to zero.
        uint32_t space = (word >> 4) & 0xF;
        bool color = word & DX9_TEXGEN_COLOR;
        // Only two colour outputs exist; further colour words are dropped.
        if (color && k >= TEXGEN_MAX_COLOR_OUTPUTS)
            continue;
        // Tells whether a third component is wanted; the steps below that leave only two clear it
        // again.
        bool three = (word & DX9_TEXGEN_THREE) || coordIndex == 9 || coordIndex == 10 ||
                     (coordIndex == 8 && space == 1);
        uint32_t s = VSGEN_NONE;
        uint32_t stepTemp = VSGEN_NONE; // made by this word, freed once replaced
        if (coordIndex < 8) {
            // The vertex has too few coordinate sets, so the output is zero and the word's
            // remaining steps are skipped. With two sets, index 2 and up end here.
            if (coordIndex >= ((m_fvf >> 8) & 0xF)) {
                if (color)
                    Emit(VSGEN_OP_MOV, VsGenD(VsGenColorOut(k++)), VsGenS(Literal(0.0f)));
                else
                    Emit(VSGEN_OP_MOV, VsGenD(VsGenTexOut(n++), VSGEN_XY), VsGenS(Literal(0.0f)));
                continue;
            }
            s = VsGenInput(7 + coordIndex);
        } else if (coordIndex == DX9_TEXGEN_VECTOR_CLIP_DEPTH) {
            ASSERT(m_temp.oPos != (unsigned)-1);
            uint32_t t = AllocTemp();
            // y holds 1 / w and x becomes z / w: z of 3 and w of 4 give 0.25, then 0.75.
            Emit(VSGEN_OP_RCP, VsGenD(t, VSGEN_Y), VsGenS(m_temp.oPos, VSGEN_SWZ_W));
            Emit(VSGEN_OP_MUL, VsGenD(t, VSGEN_X), VsGenS(m_temp.oPos, VSGEN_SWZ_Z),
                 VsGenS(t, VSGEN_SWZ_Y));
            s = stepTemp = t;
        } else if (coordIndex <= 12) {
            // Packs vector and space into one case label, so vector 11 in world space is 47. A
            // space of 4 or more becomes 0, which matches no case because the smallest label is
            // 33.
            switch (space < 4 ? coordIndex * 4 + space : 0) {
            case 8 * 4 + 1:
                s = EyeTangent();
                break;
            case 8 * 4 + 2:
                s = EyeDirView();
                break;
            case 8 * 4 + 3:
                s = EyeDirWorld();
                break;
            case 9 * 4 + 1:
                s = HalfAngleTangent();
                break;
            case 9 * 4 + 2:
                s = HalfAngleView();
                break;
            case 9 * 4 + 3:
                s = HalfAngleWorld();
                break;
            case 10 * 4 + 0:
                s = LightObject();
                break;
            case 10 * 4 + 1:
                s = LightTangent();
                break;
            case 10 * 4 + 3:
                s = LightWorld();
                break;
            case 11 * 4 + 0:
                s = m_normal;
                break;
            case 11 * 4 + 1:
                s = NormalTangent();
                break;
            case 11 * 4 + 2:
                s = NormalView();
                break;
            case 11 * 4 + 3:
                s = NormalWorld();
                break;
            case 12 * 4 + 0:
            case 12 * 4 + 1:
                s = VsGenInput(0);
                break;
            case 12 * 4 + 2:
                s = PosView();
                break;
            case 12 * 4 + 3:
                s = PosWorld();
                break;
            default:
                break;
            }
            // A pair without a case yields zeros and a log line, so the program still gets a
            // defined output.
            if (s == VSGEN_NONE) {
                LogMsg(LOG_ERROR, "Unhandled vector / space combination %u, %u.", coordIndex,
                       space);
                s = Literal(0.0f);
            }
        } else {
            ASSERT_NO_VALID_CASE(coordIndex);
        }

        if (word & DX9_TEXGEN_REFLECT) {
            uint32_t normal;
            switch (space) {
            case 0:
                normal = m_normal;
                break;
            case 1:
                normal = NormalTangent();
                break;
            case 2:
                normal = NormalView();
                break;
            case 3:
                normal = NormalWorld();
                break;
            default:
                normal = Literal(0.0f);
                break;
            }
            uint32_t r = AllocTemp();
            VsGenSrc negS = VsGenNeg(VsGenS(s));
            // Reflects s about the normal as 2 (s.n) n - s. For s (0.6, 0, 0.8) and n (0, 0, 1), r
            // is -0.8, then -1.6, and the result is (-0.6, 0, 0.8). The normal has to be in the
            // same space as s.
            Emit(VSGEN_OP_DP3, VsGenD(r), negS, VsGenS(normal));
            Emit(VSGEN_OP_ADD, VsGenD(r), VsGenS(r), VsGenS(r));
            Emit(VSGEN_OP_MAD, VsGenD(r, VSGEN_XYZ), VsGenNeg(VsGenS(r)), VsGenS(normal), negS);
            // Freeing this before r was allocated would let r share the register and overwrite s
            // while it is still being read.
            if (stepTemp != VSGEN_NONE)
                FreeTemp(stepTemp);
            s = stepTemp = r;
        }
        if (word & DX9_TEXGEN_SCALE_BIAS) {
            uint32_t t = AllocTemp();
            VsGenSrc half = VsGenS(Literal(0.5f));
            // Maps -1..1 to 0..1 with y turned over: (0.5, 0.5) becomes (0.75, 0.25). Only x and y
            // are written, so there is no third component afterwards.
            Emit(VSGEN_OP_MAD, VsGenD(t, VSGEN_X), VsGenS(s, VSGEN_SWZ_X), half, half);
            Emit(VSGEN_OP_MAD, VsGenD(t, VSGEN_Y), VsGenNeg(VsGenS(s, VSGEN_SWZ_Y)), half, half);
            if (stepTemp != VSGEN_NONE)
                FreeTemp(stepTemp);
            s = stepTemp = t;
            three = false;
        }
        if (word & (DX9_TEXGEN_TRANSFORM_2D | DX9_TEXGEN_TRANSFORM_3D)) {
            uint32_t a = AllocTemp();
            uint32_t b = AllocTemp();
            bool is2d = word & DX9_TEXGEN_TRANSFORM_2D;
            if (is2d) {
                Emit(VSGEN_OP_MOV, VsGenD(a, VSGEN_XY), VsGenS(s));
                // With z and w both 1, a translation is picked up from either the third or the
                // fourth column of the matrix.
                Emit(VSGEN_OP_MOV, VsGenD(a, VSGEN_ZW), VsGenS(Literal(1.0f)));
            } else {
                Emit(VSGEN_OP_MOV, VsGenD(a, VSGEN_XYZ), VsGenS(s));
                Emit(VSGEN_OP_MOV, VsGenD(a, VSGEN_W), VsGenS(Literal(1.0f)));
            }
            // Indexed by word, not by output number, so colour words do not shift the matrices of
            // later words.
            uint32_t m = AllocConst(VSGEN_SEM_TEX_TRANS0 + i, 3);
            Emit(VSGEN_OP_DP4, VsGenD(b, VSGEN_X), VsGenS(a), VsGenS(m));
            Emit(VSGEN_OP_DP4, VsGenD(b, VSGEN_Y), VsGenS(a), VsGenS(m + 1));
            if ((!is2d && three) || (word & DX9_TEXGEN_FOUR)) {
                // The third row goes to both z and w, so a projected lookup that divides by w
                // divides by this row's result.
                Emit(VSGEN_OP_DP4, VsGenD(b, VSGEN_ZW), VsGenS(a), VsGenS(m + 2));
                if (word & DX9_TEXGEN_FOUR)
                    three = false;
            } else {
                three = false;
            }
            FreeTemp(a);
            if (stepTemp != VSGEN_NONE)
                FreeTemp(stepTemp);
            s = stepTemp = b;
        }
        if (color) {
            VsGenSrc src = VsGenS(s, (word & DX9_TEXGEN_SWAP_XW) ? VSGEN_SWZ_WYZX : VSGEN_SWZ_XYZW);
            VsGenSrc half = VsGenS(Literal(0.5f));
            // Brings a signed vector into the 0..1 range of a colour: -1 becomes 0 and 0 becomes
            // 0.5.
            Emit(VSGEN_OP_MAD, VsGenD(VsGenColorOut(k++)), src, half, half);
        } else {
            uint32_t mask = (word & DX9_TEXGEN_FOUR) ? VSGEN_XYZW : three ? VSGEN_XYZ : VSGEN_XY;
            Emit(VSGEN_OP_MOV, VsGenD(VsGenTexOut(n++), mask), VsGenS(s));
        }
        if (stepTemp != VSGEN_NONE)
            FreeTemp(stepTemp);
    }
}
