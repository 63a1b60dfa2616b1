#include "Kv/Ui/UiStartTables.h"

#include "Base/Rtl/Err.h"

#include <algorithm>
#include <cmath>

namespace {

// ---- Feat rows by value ----

struct UiFeatOrder {
    const ConstFeat* rows[CONST_FEATS];
};

UiFeatOrder IUiFeatOrderBuild() {
    UiFeatOrder order = {};
    for (uint32_t i = 0; i < CONST_FEATS; ++i)
        order.rows[i] = ConstFeatGetData(i);
    std::sort(order.rows, order.rows + CONST_FEATS,
              [](const ConstFeat* a, const ConstFeat* b) { return a->value < b->value; });
    return order;
}

const UiFeatOrder s_uiFeatOrder = IUiFeatOrderBuild();

// ---- The card frame ----

// A bevelled rim: the cross-section runs from inside the card's edge (radius about the
// corner origin, depth toward the camera negative) over the crest to the back.
constexpr uint32_t UI_CARD_FRAME_PROFILE = 6;
constexpr float s_uiCardFrameRadius[UI_CARD_FRAME_PROFILE] = {0.155f, 0.165f, 0.185f,
                                                              0.205f, 0.22f,  0.22f};
constexpr float s_uiCardFrameDepth[UI_CARD_FRAME_PROFILE] = {-0.012f, -0.026f, -0.032f,
                                                             -0.026f, -0.012f, 0.004f};
constexpr uint32_t UI_CARD_FRAME_FRONT_EDGE = 4; // the outer rim, front and back
constexpr uint32_t UI_CARD_FRAME_BACK_EDGE = 5;
constexpr float UI_CARD_FRAME_UV_SCALE = 1.0f / 0.22f;
// The upper corners are rounder (8 arc points) and capped in front; the lower ones have
// 7 arc points and are capped in front and behind.
constexpr uint32_t s_uiCardFrameArc[UI_CARD_FRAME_GROUPS] = {8, 8, 7, 7};
constexpr float s_uiCardFrameSignX[UI_CARD_FRAME_GROUPS] = {-1, 1, -1, 1};
constexpr float s_uiCardFrameSignY[UI_CARD_FRAME_GROUPS] = {1, 1, -1, -1};
// Each group's quarter turn starts at this angle (in quarter turns), counter-clockwise;
// around the frame the groups follow each other 1, 0, 2, 3.
constexpr float s_uiCardFrameStart[UI_CARD_FRAME_GROUPS] = {1, 0, 2, 3};
constexpr uint32_t s_uiCardFrameNext[UI_CARD_FRAME_GROUPS] = {2, 0, 3, 1};
constexpr float UI_CARD_FRAME_HALF_PI = 1.5707963f;

struct UiCardFrameMesh {
    UiCardFrameVertex vertices[UI_CARD_FRAME_VERTICES];
    uint16_t indices[UI_CARD_FRAME_INDICES];
};

UiCardFrameMesh IUiCardFrameBuild() {
    UiCardFrameMesh mesh = {};
    uint32_t base[UI_CARD_FRAME_GROUPS] = {};
    uint32_t v = 0;
    for (uint32_t g = 0; g < UI_CARD_FRAME_GROUPS; ++g) {
        base[g] = v;
        const uint32_t arc = s_uiCardFrameArc[g];
        for (uint32_t a = 0; a < arc; ++a) {
            float angle = (s_uiCardFrameStart[g] + float(a) / float(arc - 1)) * UI_CARD_FRAME_HALF_PI;
            float c = std::cos(angle), s = std::sin(angle);
            for (uint32_t p = 0; p < UI_CARD_FRAME_PROFILE; ++p) {
                // The profile's normal: its tangent (dr, dz) turned toward the camera.
                uint32_t p0 = p ? p - 1 : p, p1 = p + 1 < UI_CARD_FRAME_PROFILE ? p + 1 : p;
                float dr = s_uiCardFrameRadius[p1] - s_uiCardFrameRadius[p0];
                float dz = s_uiCardFrameDepth[p1] - s_uiCardFrameDepth[p0];
                float len = std::sqrt(dr * dr + dz * dz);
                float nr = dz / len, nz = -dr / len;
                float r = s_uiCardFrameRadius[p];
                UiCardFrameVertex& out = mesh.vertices[v++];
                out.position = {r * c, r * s, s_uiCardFrameDepth[p]};
                out.group = g;
                out.normal = {nr * c, nr * s, nz};
                out.u = out.position.x * UI_CARD_FRAME_UV_SCALE;
                out.v = out.position.y * UI_CARD_FRAME_UV_SCALE;
            }
        }
        // The square outer corner that the caps fill to.
        UiCardFrameVertex& corner = mesh.vertices[v++];
        float r = s_uiCardFrameRadius[UI_CARD_FRAME_FRONT_EDGE];
        corner.position = {s_uiCardFrameSignX[g] * r, s_uiCardFrameSignY[g] * r,
                           s_uiCardFrameDepth[UI_CARD_FRAME_FRONT_EDGE]};
        corner.group = g;
        corner.normal = {0, 0, -1};
        corner.u = corner.position.x * UI_CARD_FRAME_UV_SCALE;
        corner.v = corner.position.y * UI_CARD_FRAME_UV_SCALE;
    }
    ASSERT_MSG(v == UI_CARD_FRAME_VERTICES, "vertices == UI_CARD_FRAME_VERTICES");

    uint32_t n = 0;
    auto quad = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        // a-b on one arc step, c-d the same profile points on the next.
        for (uint32_t i : {a, c, b, b, c, d})
            mesh.indices[n++] = uint16_t(i);
    };
    auto at = [&](uint32_t g, uint32_t a, uint32_t p) { return base[g] + a * UI_CARD_FRAME_PROFILE + p; };
    for (uint32_t g = 0; g < UI_CARD_FRAME_GROUPS; ++g) {
        const uint32_t arc = s_uiCardFrameArc[g];
        for (uint32_t a = 0; a + 1 < arc; ++a)
            for (uint32_t p = 0; p + 1 < UI_CARD_FRAME_PROFILE; ++p)
                quad(at(g, a, p), at(g, a, p + 1), at(g, a + 1, p), at(g, a + 1, p + 1));
        // The side to the next corner: this arc's end to the next arc's start.
        const uint32_t next = s_uiCardFrameNext[g];
        for (uint32_t p = 0; p + 1 < UI_CARD_FRAME_PROFILE; ++p)
            quad(at(g, arc - 1, p), at(g, arc - 1, p + 1), at(next, 0, p), at(next, 0, p + 1));
        // The caps.
        const uint32_t corner = base[g] + arc * UI_CARD_FRAME_PROFILE;
        const bool lower = g >= 2;
        for (uint32_t edge : {UI_CARD_FRAME_FRONT_EDGE, UI_CARD_FRAME_BACK_EDGE}) {
            if (edge == UI_CARD_FRAME_BACK_EDGE && !lower)
                break;
            for (uint32_t a = 0; a + 1 < arc; ++a) {
                mesh.indices[n++] = uint16_t(corner);
                mesh.indices[n++] = uint16_t(at(g, edge == UI_CARD_FRAME_FRONT_EDGE ? a : a + 1, edge));
                mesh.indices[n++] = uint16_t(at(g, edge == UI_CARD_FRAME_FRONT_EDGE ? a + 1 : a, edge));
            }
        }
    }
    ASSERT_MSG(n == UI_CARD_FRAME_INDICES, "indices == UI_CARD_FRAME_INDICES");
    return mesh;
}

const UiCardFrameMesh s_uiCardFrameMesh = IUiCardFrameBuild();

} // namespace

const ConstFeat* UiFeatGetSorted(uint32_t index) {
    ASSERT_MSG(index < CONST_FEATS, "index < arrsize(s_featOrder)");
    return s_uiFeatOrder.rows[index];
}

const UiCardFrameVertex* UiCardFrameGetVertices() {
    return s_uiCardFrameMesh.vertices;
}

const uint16_t* UiCardFrameGetIndices() {
    return s_uiCardFrameMesh.indices;
}
