/*
 * Draws one batch of packets through Direct3D 9. The batch is first walked into a linked list of
 * items, regrouped within each layer by a buffer key, and then each run of items that share a
 * shader packet is drawn once for every pass of that shader. The current selection in the context
 * carries cached render states, bound textures, picked lights, matrices and the vertex shader's
 * register map from one draw to the next. A draw must bind its vertex shader before it writes
 * constants, because the bind fills the register map that says where they go. When the batch ends,
 * the pointers into its packets are cleared from the selection, so nothing refers to the batch
 * memory afterwards. The matrix helpers use row vectors and transpose just before upload.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Draw.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStartup.h"

#include <cmath>
#include <cstring>

namespace {

// Program-wide and reused by every batch; grown in the start-up chunk.
TArray<Dx9DrawItem>* s_drawItems;
// Test record of the last batch's draws.
TArray<const DdiDraw*> s_drawTestRecords;
// Runs parallel to s_drawTestRecords: entry i is the pass in which record i was drawn, so both
// must be emptied and extended together.
TArray<uint32_t> s_drawTestPasses;
// Head of the last built item list, as an index into the item array; the unknown value means the
// list is empty.
uint32_t s_drawTestFirst = DX9_DRAW_UNKNOWN;

// A list under construction, linked through the items' next fields. An unknown head marks the
// chain as empty, and its key means nothing until a first item is put in.
struct DrawChain {
    uint32_t key;
    uint32_t head;
    uint32_t tail;
};

// Totals for one batch. The binding counts rise only when DrawBindTextures really binds, so
// consecutive draws with the same shader packet, texture packet and pass count once.
struct DrawCounts {
    uint32_t drawCalls;
    uint32_t firstPassBindings;
    uint32_t bindings;
};

// Overwrites the first directional light's constants when a draw has no such light.
const float s_drawZero[4] = {};
// Serves as the world matrix of software items and as the starting point of the clip plane fold.
const float s_drawIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Created on first use, with the large start-up size if that is set and 256 otherwise. Callers
// link items by index rather than by address, so the links still hold if the array moves when it
// grows.
TArray<Dx9DrawItem>& DrawItems() {
    if (!s_drawItems)
        s_drawItems = new TArray<Dx9DrawItem>(g_grDdiLargePow2 ? g_grDdiLargePow2 : 256);
    return *s_drawItems;
}

// The two arrays must not overlap: an in-place call would read elements it had already
// overwritten.
void DrawTranspose(const float in[16], float out[16]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = in[j * 4 + i];
}

// A 4x4 matrix as registers: transposed, as the shaders read columns.
void DrawSetMatrix(Dx9Context* context, uint32_t semantic, const float matrix[16]) {
    // The register map is filled when the vertex shader is bound, and an unknown word means this
    // shader does not read the matrix. Leaving here saves the transpose; the upload would reject
    // the word anyway.
    uint32_t regWord = context->selected.registerMap[semantic];
    if (regWord == DX9_DRAW_UNKNOWN)
        return;
    float transposed[16];
    DrawTranspose(matrix, transposed);
    Dx9SetVertexConstants(context, regWord, transposed, 4);
}

// Needs no test for a missing constant, since Dx9SetVertexConstants ignores an unknown register
// word. The registers argument says how many groups of four floats the values hold, which bounds
// the read.
void DrawSetConst(Dx9Context* context, uint32_t semantic, const float* values, uint32_t registers = 1) {
    Dx9SetVertexConstants(context, context->selected.registerMap[semantic], values, registers);
}

// The cached value must mirror the device. If this state were set elsewhere without updating the
// cache, a later draw could find its value already cached and skip a set that it needs.
void DrawSetRender(Dx9Context* context, uint32_t* cached, D3DRENDERSTATETYPE state, uint32_t value) {
    if (*cached == value)
        return;
    DX9_CHECK(context->device->SetRenderState(state, value));
    *cached = value;
}

// A texture-stage state through the state cache, as its blocks would write it.
void DrawSetStage(Dx9Context* context, uint32_t stage, uint32_t state, uint32_t value) {
    Dx9StateCache& cache = context->stateCache;
    // One bit stands for each state of the stage, so the state number must be below 32.
    uint32_t bit = 1u << state;
    uint32_t def = IDxStateGetStageDefault(stage, state);
    // A clear bit means the device holds the default, and the stored value is then stale and must
    // not be read.
    uint32_t known = (cache.stageMask[stage] & bit) ? cache.stage[stage][state] : def;
    if (value == known)
        return;
    DX9_CHECK(context->device->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value));
    // Going back to the default clears the bit instead of storing the value, which keeps the rule
    // that a set bit marks a state differing from its default.
    if (value == def) {
        cache.stageMask[stage] &= ~bit;
    } else {
        cache.stageMask[stage] |= bit;
        cache.stage[stage][state] = value;
    }
}

// Direct3D takes float states as 32-bit integers, so the bits are passed on unchanged. Copying the
// bytes avoids reading a float through an integer pointer, which the language does not allow.
uint32_t DrawFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Unpacks alpha-first packed color into red, green, blue, alpha order. For example, 0xFF804000
// gives 128/255, 64/255, 0 and 1, or about 0.502, 0.251, 0 and 1.
void DrawColorToFloats(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Walks the sub-packets into items, four format chains per layer; answers the first item.
uint32_t DrawBuildItems(Dx9Context* context, DdiDrawBatch* batch) {
    TArray<Dx9DrawItem>& items = DrawItems();
    items.Shrink(0);
    auto* curr = reinterpret_cast<uint8_t*>(batch) + sizeof(DdiDrawBatch);
    uint8_t* term = reinterpret_cast<uint8_t*>(batch) + batch->length;
    // Shader and texture packets stay in force for all later draws until replaced. Textures may
    // remain null if no such packet comes, but a draw before the first shader packet fails the
    // assertion below.
    const DdiSetShader* shader = nullptr;
    const DdiSetTextures* textures = nullptr;
    DrawChain chains[DX9_DRAW_CHAINS];
    for (DrawChain& chain : chains)
        chain = {0, DX9_DRAW_UNKNOWN, DX9_DRAW_UNKNOWN};
    uint32_t first = DX9_DRAW_UNKNOWN;
    uint32_t last = DX9_DRAW_UNKNOWN;
    uint32_t layer = DX9_DRAW_UNKNOWN;
    // Appends the layer's chains to the finished list in chain order and empties them for the next
    // layer. Items therefore move only within an unbroken stretch of one layer; a layer number
    // that returns later in the batch starts a new group rather than joining the old one.
    auto closeLayer = [&]() {
        for (DrawChain& chain : chains) {
            if (chain.head == DX9_DRAW_UNKNOWN)
                continue;
            if (last == DX9_DRAW_UNKNOWN)
                first = chain.head;
            else
                items[last].next = chain.head;
            last = chain.tail;
            chain = {0, DX9_DRAW_UNKNOWN, DX9_DRAW_UNKNOWN};
        }
    };
    // The size must cover at least the header, or the walk could stand still on a zero size, and
    // it must not reach past the end of the batch.
    auto next = [&](GrDdiPacket* packet) {
        ASSERT_MSG(packet->size >= sizeof(GrDdiPacket) && packet->size <= uint64_t(term - curr),
                   "packet->size <= term - curr");
        curr += packet->size;
    };
    while (curr < term) {
        auto* packet = reinterpret_cast<GrDdiPacket*>(curr);
        // A shader packet may be followed directly by a texture packet and then a draw, all taken
        // in one turn of the loop. Neither may be the last packet, because the next header is read
        // at once.
        if (packet->type == DDI_SET_SHADER) {
            shader = reinterpret_cast<const DdiSetShader*>(packet);
            next(packet);
            ASSERT_MSG(curr != term, "curr != term");
            packet = reinterpret_cast<GrDdiPacket*>(curr);
        }
        if (packet->type == DDI_SET_TEXTURES) {
            textures = reinterpret_cast<const DdiSetTextures*>(packet);
            next(packet);
            ASSERT_MSG(curr != term, "curr != term");
            packet = reinterpret_cast<GrDdiPacket*>(curr);
        }
        if (packet->type == DDI_DRAW_GEOSET || packet->type == DDI_DRAW_DYNASET) {
            auto* draw = reinterpret_cast<const DdiDraw*>(packet);
            // The old layer is closed before the new item is added, so a draw never joins a chain
            // of the layer before it.
            if (draw->layer != layer) {
                closeLayer();
                layer = draw->layer;
            }
            ASSERT_MSG(shader, "shader");
            Dx9DrawItem item{draw, textures, shader, 0, nullptr, nullptr, 0, DX9_DRAW_UNKNOWN};
            uint32_t key = 0;
            // Both calls fill in the item's buffers, its software mark and the key used for
            // grouping. Vertices may stay null; such an item is still linked in, and DrawItems
            // passes over it.
            if (packet->type == DDI_DRAW_GEOSET)
                Dx9BufferDrawGeoset(context, shader->shaderFlags, draw, &item.software, &key, &item.vertices,
                                    &item.indices, &item.vertexCount);
            else
                Dx9BufferDrawDynaset(context, draw, &item.software, &key, &item.vertices, &item.indices,
                                     &item.vertexCount);
            uint32_t index = items.Add(item);
            uint32_t c = 0;
            // Finds the chain with this key or the first empty one, but stops at the last chain,
            // which takes whatever is left regardless of key. With four chains, keys A B A C D E
            // at indices 0 to 5 come out as 0 2 1 3 4 5: D and E share the last chain in their
            // submitted order.
            while (c < DX9_DRAW_CHAINS - 1 && chains[c].head != DX9_DRAW_UNKNOWN && chains[c].key != key)
                ++c;
            DrawChain& chain = chains[c];
            if (chain.head == DX9_DRAW_UNKNOWN) {
                chain = {key, index, index};
            } else {
                items[chain.tail].next = index;
                chain.tail = index;
            }
        }
        next(packet);
    }
    closeLayer();
    if (last != DX9_DRAW_UNKNOWN)
        items[last].next = DX9_DRAW_UNKNOWN;
    return first;
}

// One pass as IDxShaderApplyPass reports it, kept unchanged while DrawItems walks a run. The
// texIds list is read up to texCount, while texGen and texTransform are read up to texGenCount.
struct DrawPass {
    const DxShaderConstList* psConstants;
    uint32_t texCount;
    const uint32_t* texIds;
    uint32_t texGenCount;
    const uint32_t* texGen;
    const uint32_t* texTransform;
    uint32_t flags;
    uint32_t pass;
};

void DrawBindTextures(Dx9Context* context, const Dx9DrawItem& item, const DrawPass& pass, DrawCounts* counts) {
    Dx9DrawSelection& sel = context->selected;
    // The packets are compared by address, not by content. That works only within one batch, which
    // is why Dx9DrawBatch clears these fields at the end: a later batch could place other packets
    // at the same addresses.
    if (sel.texShader == item.shader && sel.textures == item.textures && sel.texPass == pass.pass)
        return;
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    uint32_t layerCount = 0;
    const uint32_t* list = nullptr;
    if (item.textures)
        callbacks.DdiTextureListGet(item.textures->listId, &layerCount, &list);
    uint32_t ids[SHADER_MAX_STAGES];
    uint32_t count = pass.texCount < SHADER_MAX_STAGES ? pass.texCount : SHADER_MAX_STAGES;
    for (uint32_t i = 0; i < count; ++i) {
        // The pass names textures by position in the draw's list. An unknown position binds no
        // texture to that sampler. Without a texture packet the list length stays zero, so any
        // real position fails the assertion.
        uint32_t layer = pass.texIds[i];
        if (layer == DX9_DRAW_UNKNOWN) {
            ids[i] = DDI_INVALID_ID;
            continue;
        }
        ASSERT_MSG(layer < layerCount, "layer < layerCount");
        ids[i] = list[layer];
    }
    Dx9TexBindSamplers(ids, context, count, item.textures ? item.textures->distance : 0.0f);
    sel.texShader = item.shader;
    sel.textures = item.textures;
    sel.texPass = pass.pass;
    sel.texCount = count;
    ++counts->bindings;
    if (pass.pass == 0)
        ++counts->firstPassBindings;
}

// Chooses the lights for one draw from its mask, up to DX9_DRAW_LIGHTS of each kind. The resulting
// counts are handed to the vertex shader bind, so this has to run before it.
void DrawPickLights(Dx9Context* context, const DdiDraw* draw) {
    Dx9DrawSelection& sel = context->selected;
    sel.dirCount = 0;
    sel.pointCount = 0;
    std::memset(sel.ambient, 0, sizeof(sel.ambient));
    for (uint32_t mask = draw->lightMask; mask;) {
        // Takes the highest set bit first, so higher slots win when there are too many lights. A
        // mask of binary 1010 gives slot 31 - 28 = 3 and then slot 1. The loop condition keeps
        // zero away from the bit count, whose result is undefined there.
        uint32_t slot = 31 - uint32_t(__builtin_clz(mask));
        mask &= ~(1u << slot);
        ASSERT_MSG(slot < DX9_LIGHTS, "lightIndex < arrsize(context->lights)");
        const DdiSetLight& light = context->lights[slot];
        ASSERT_MSG(light.type == GR_LIGHT_DIRECTIONAL || light.type == GR_LIGHT_OMNI,
                   "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            if (sel.dirCount < DX9_DRAW_LIGHTS && !(draw->flags & DDI_DRAW_NO_DIRECTIONAL_LIGHTS))
                sel.dirLights[sel.dirCount++] = slot;
        } else if (sel.pointCount < DX9_DRAW_LIGHTS) {
            sel.pointLights[sel.pointCount++] = slot;
        }
        // The second color is added for every light in the mask, including those left out above
        // because the limit was reached or the draw refuses directional lights.
        for (int k = 0; k < 3; ++k)
            sel.ambient[k] += light.color2[k];
    }
}

void DrawSetLightConstants(Dx9Context* context) {
    Dx9DrawSelection& sel = context->selected;
    DrawSetConst(context, SHADER_CONST_LIGHT_AMBIENT, sel.ambient);
    for (uint32_t i = 0; i < sel.dirCount; ++i) {
        const DdiSetLight& light = context->lights[sel.dirLights[i]];
        const float dir[4] = {light.position[0], light.position[1], light.position[2], 0.0f};
        const float color[4] = {light.color[0], light.color[1], light.color[2], 0.0f};
        DrawSetConst(context, SHADER_CONST_LIGHT_DIR_DIR0 + i, dir);
        DrawSetConst(context, SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i, color);
    }
    for (uint32_t i = 0; i < sel.pointCount; ++i) {
        const DdiSetLight& light = context->lights[sel.pointLights[i]];
        // The w component carries the far distance divided by 32, while the color below carries
        // the distance itself, capped at 1e19.
        const float pos[4] = {light.position[0], light.position[1], light.position[2], light.farDist / 32.0f};
        const float color[4] = {light.color[0], light.color[1], light.color[2],
                                light.farDist < 1e19f ? light.farDist : 1e19f};
        DrawSetConst(context, SHADER_CONST_LIGHT_PT_POS0 + i, pos);
        DrawSetConst(context, SHADER_CONST_LIGHT_PT_DIFFUSE0 + i, color);
    }
    // With no directional light, the first slot is zeroed so that the light of an earlier draw
    // does not linger in the registers.
    if (!sel.dirCount) {
        DrawSetConst(context, SHADER_CONST_LIGHT_DIR_DIR0, s_drawZero);
        DrawSetConst(context, SHADER_CONST_LIGHT_DIR_DIFFUSE0, s_drawZero);
    }
}

// Works out the four depth states from the shader, the draw and the pass, then sends only those
// that changed.
void DrawSetDepth(Dx9Context* context, uint32_t shaderFlags, uint32_t drawFlags, const DrawPass& pass) {
    Dx9DrawSelection& sel = context->selected;
    uint32_t func, write;
    if (context->depthDisabled) {
        func = D3DCMP_ALWAYS;
        write = 0;
    } else {
        // The first pass tests less-or-equal to lay down depth. Later passes test for equality, so
        // they touch just the pixels where the first pass won, unless the pass or the draw asks
        // for less-or-equal.
        bool lessEqual = pass.pass == 0 || (pass.flags & SHADER_PASS_LATER_PASS) ||
                         (drawFlags & DDI_DRAW_DEPTH_LESS_EQUAL);
        func = lessEqual ? D3DCMP_LESSEQUAL : D3DCMP_EQUAL;
        // An opaque shader writes depth unless told not to. A blended one writes only if it has
        // the keep flag and the draw has no sort bits set.
        write = !(shaderFlags & DX9_DRAW_SHADER_NO_DEPTH_WRITES) &&
                !((shaderFlags & DX9_DRAW_SHADER_BLENDED) &&
                  (!(shaderFlags & DX9_DRAW_SHADER_DEPTH_WRITE_KEEP) || (drawFlags & DX9_DRAW_SORT_MASK)));
        // Comes after the choice above because the draw's request for an equal test overrides all
        // other cases.
        if (drawFlags & DDI_DRAW_DEPTH_EQUAL)
            func = D3DCMP_EQUAL;
    }
    if ((shaderFlags & DX9_DRAW_SHADER_NO_DEPTH_WRITE) || (pass.flags & DX9_DRAW_PASS_NO_DEPTH_WRITE))
        write = 0;
    uint32_t test = !(shaderFlags & DX9_DRAW_SHADER_NO_DEPTH_TEST) && !(pass.flags & DX9_DRAW_PASS_DEPTH_NO_TEST);
    // Each later pass is moved a little nearer to the viewer: pass 2 gets -2/65535, about
    // -0.00003. The first pass gets exactly zero.
    float bias = pass.pass > 0 && (shaderFlags & DX9_DRAW_SHADER_DEPTH_BIAS) ? -float(pass.pass) / 65535.0f : 0.0f;
    DrawSetRender(context, &sel.depthFunc, D3DRS_ZFUNC, func);
    DrawSetRender(context, &sel.depthWrite, D3DRS_ZWRITEENABLE, write ? TRUE : FALSE);
    DrawSetRender(context, &sel.depthTest, D3DRS_ZENABLE, test ? D3DZB_TRUE : D3DZB_FALSE);
    DrawSetRender(context, &sel.depthBias, D3DRS_DEPTHBIAS, DrawFloatBits(bias));
}

// Reads the matrices and eye position of a frustum into the selection and works the user clip
// planes into them. DrawSetTransforms calls it when the frustum id changes, and once per batch at
// least, because the batch end forgets the id.
void DrawLoadFrustum(Dx9Context* context, uint32_t frustumId) {
    Dx9DrawSelection& sel = context->selected;
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    float eye[3] = {};
    callbacks.DdiFrustumGetView(frustumId, sel.view, sel.projection, eye);
    sel.camera[0] = eye[0];
    sel.camera[1] = eye[1];
    sel.camera[2] = eye[2];
    sel.camera[3] = 1.0f;
    // Adapters without clip planes can honor just one plane, which is built into the projection so
    // that near clipping does the work.
    const bool folded = context->adapter.compatFlags & COMPAT_NO_CLIP_PLANES;
    if (folded && context->clipPlaneCount) {
        ASSERT_MSG(context->clipPlaneCount == 1, "context->clipPlanes == 1");
        float viewProj[16], inverse[16], inverseT[16], plane[4];
        Dx9DrawMultiply(sel.view, sel.projection, viewProj);
        Dx9DrawInvert(viewProj, inverse);
        // Planes transform by the inverse transpose of the matrix that moves points, so the plane
        // lands in the same clip space as the projected vertices.
        DrawTranspose(inverse, inverseT);
        Dx9DevTransformPlane(context->clipPlanes[0], reinterpret_cast<const float(*)[4]>(inverseT), plane);
        float fold[16];
        std::memcpy(fold, s_drawIdentity, sizeof(fold));
        // Replacing the third column makes the new clip z the dot product of the clip position and
        // the plane. Near clipping at z = 0 then cuts along the plane. A plane of (0, 0, 1, 0)
        // leaves the identity, and so the projection, as it was.
        for (int row = 0; row < 4; ++row)
            fold[row * 4 + 2] = plane[row];
        float projection[16];
        Dx9DrawMultiply(sel.projection, fold, projection);
        std::memcpy(sel.projection, projection, sizeof(projection));
    }
    Dx9DrawMultiply(sel.view, sel.projection, sel.viewProj);
    // Compares the context's own frustum id, not the selection's, since the latter is forgotten
    // after each batch while the device's planes may still suit this frustum.
    if (!folded && context->clipPlanesInEffect && context->frustumId != frustumId) {
        float inverse[16], inverseT[16];
        Dx9DrawInvert(sel.viewProj, inverse);
        DrawTranspose(inverse, inverseT);
        Dx9DevSetFrustum(context, frustumId, reinterpret_cast<const float(*)[4]>(inverseT));
    }
    sel.frustumId = frustumId;
}

void DrawSetTransforms(Dx9Context* context, const Dx9DrawItem& item) {
    Dx9DrawSelection& sel = context->selected;
    const DdiDraw* draw = item.draw;
    if (draw->frustumId != sel.frustumId)
        DrawLoadFrustum(context, draw->frustumId);
    DrawSetMatrix(context, SHADER_CONST_VIEW, sel.view);
    DrawSetMatrix(context, SHADER_CONST_PROJECTION, sel.projection);
    DrawSetMatrix(context, SHADER_CONST_VIEW_PROJ, sel.viewProj);
    const float* world = s_drawIdentity;
    // A software item keeps the identity, so its vertices are taken to be in world space already.
    // Other items use the first matrix of the model's palette, which must hold at least one.
    if (!item.software) {
        uint32_t count = 0;
        const float(*palette)[16] = nullptr;
        IDxShaderCallbacks().DdiModelGetMatrices4x4(draw->modelId, draw->submodel, &count, &palette);
        ASSERT_MSG(count, "groupCount");
        world = palette[0];
        uint32_t bones = sel.registerMap[SHADER_CONST_BONES];
        if (bones != DX9_DRAW_UNKNOWN) {
            // Three registers a matrix: the columns of its row-vector form.
            uint32_t first = DxShaderRegFirst(bones);
            // Both the registers and the palette limit the upload: 30 registers take ten matrices,
            // so a palette of twelve loses its last two. The fourth column is left out, being
            // constant 0, 0, 0, 1 for an affine matrix.
            uint32_t matrices = DxShaderRegCount(bones) / 3;
            for (uint32_t m = 0; m < matrices && m < count; ++m) {
                float transposed[16];
                DrawTranspose(palette[m], transposed);
                Dx9SetVertexConstants(context, DxShaderRegWord(first + 3 * m, 3), transposed, 3);
            }
        }
    }
    DrawSetConst(context, SHADER_CONST_CAMERA_POSITION, sel.camera);
    float worldView[16], worldViewProj[16];
    Dx9DrawMultiply(world, sel.view, worldView);
    Dx9DrawMultiply(world, sel.viewProj, worldViewProj);
    DrawSetMatrix(context, SHADER_CONST_WORLD, world);
    DrawSetMatrix(context, SHADER_CONST_WORLD_VIEW, worldView);
    DrawSetMatrix(context, SHADER_CONST_WORLD_VIEW_PROJ, worldViewProj);
}

// Finds the first entry whose id is not below the wanted one, so the draw's constants must be
// sorted by ascending id. For ids 2, 5, 9 and a wanted 5, the range shrinks from 0..3 to 0..1 and
// then to 1..1, which matches. Returns null when the id is absent or the list is empty.
const float* DrawFindMaterialConst(const DdiDraw* draw, uint32_t id) {
    uint32_t low = 0, high = draw->constantCount;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (draw->constants[mid].id < id)
            low = mid + 1;
        else
            high = mid;
    }
    return low < draw->constantCount && draw->constants[low].id == id ? draw->constants[low].value : nullptr;
}

void DrawSetPixelConstants(Dx9Context* context, const Dx9DrawItem& item, const DrawPass& pass) {
    if (!pass.psConstants)
        return;
    Dx9DrawSelection& sel = context->selected;
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    const DdiDraw* draw = item.draw;
    uint32_t deviceCount = 0;
    const float* deviceConsts = nullptr;
    // The device constants are fetched at most once per call, and only when some constant is
    // missing from the draw.
    bool deviceRead = false;
    for (const DxShaderConstPair& pair : *pass.psConstants) {
        const uint32_t reg = DxShaderRegFirst(pair.regWord);
        // Starts as zeros, which serve as the fallback for unset constants and as the w component
        // where only three floats are copied in.
        float value[4] = {};
        const float* source = value;
        // Numbers from SHADER_CONST_BUILTINS upward stand for material constants, with the id as
        // the distance from it. The draw's own value comes first, then the device's, then zeros
        // with a trace message.
        if (pair.semantic >= SHADER_CONST_BUILTINS) {
            const uint32_t id = pair.semantic - SHADER_CONST_BUILTINS;
            source = DrawFindMaterialConst(draw, id);
            if (!source) {
                if (!deviceRead && callbacks.DdiDeviceGetConstants)
                    callbacks.DdiDeviceGetConstants(context->m_deviceIndex, &deviceCount, &deviceConsts);
                deviceRead = true;
                if (id < deviceCount) {
                    source = deviceConsts + size_t(id) * 4;
                } else {
                    source = value;
                    if (callbacks.DebugTrace)
                        callbacks.DebugTrace("Shader constant %u (\"%s\") has not been set (model=0x%x.", id,
                                             callbacks.GrMatConstGetName ? callbacks.GrMatConstGetName(id) : "",
                                             draw->modelId);
                }
            }
        } else {
            switch (pair.semantic) {
            case SHADER_CONST_LIGHT_AMBIENT:
                source = sel.ambient;
                break;
            case SHADER_CONST_LIGHT_DIR_DIFFUSE0:
                if (sel.dirCount && !(draw->flags & DDI_DRAW_NO_DIRECTIONAL_LIGHTS))
                    std::memcpy(value, context->lights[sel.dirLights[0]].color, 12);
                break;
            case SHADER_CONST_LIGHT_DIR_DIR0:
                if (sel.dirCount)
                    std::memcpy(value, context->lights[sel.dirLights[0]].position, 12);
                break;
            case SHADER_CONST_MODEL_COLOR:
                DrawColorToFloats(draw->color, value);
                break;
            case SHADER_CONST_HAZE_COLOR:
                source = context->hazeColor;
                break;
            default:
                continue; // not supplied to pixel shaders
            }
        }
        // The shadow holds the first registers only; a chunk may name more.
        if (reg < DX9_PS_CONST_SHADOW)
            Dx9SetPixelConstant(context, reg, source);
    }
}

// Gathers the coordinates that have both a transform in the pass and a register in the shader,
// asks for all their matrices in one call, and uploads them.
void DrawSetTextureMatrices(Dx9Context* context, const Dx9DrawItem& item, const DrawPass& pass) {
    Dx9DrawSelection& sel = context->selected;
    ASSERT_MSG(sel.texCoordCount <= 8, "selected->texCoordCount <= arrsize(sourceCoords3d)");
    uint32_t indices[8], threeD[8], coords[8];
    uint32_t count = 0;
    for (uint32_t i = 0; i < sel.texCoordCount; ++i) {
        if (pass.texTransform[i] == DX9_DRAW_UNKNOWN ||
            sel.registerMap[SHADER_CONST_TEX_TRANS0 + i] == DX9_DRAW_UNKNOWN)
            continue;
        indices[count] = pass.texTransform[i];
        threeD[count] = pass.texGen[i] & 1;
        // Remembers which coordinate each packed entry came from. If only coordinates 0 and 2
        // qualify, this holds 0 and 2, and the second matrix returned goes to the third constant.
        coords[count++] = i;
    }
    if (!count)
        return;
    const float(*matrices)[16] = nullptr;
    IDxShaderCallbacks().DdiModelGetTextureMatrices(item.draw->modelId, count, indices, threeD, &matrices);
    for (uint32_t k = 0; k < count; ++k)
        DrawSetMatrix(context, SHADER_CONST_TEX_TRANS0 + coords[k], matrices[k]);
}

// Sends 2x2 bump matrices to the texture stages whose transform word has bit 0x100 set. These are
// fixed stage states rather than shader constants, so they go through the state cache.
void DrawSetPerturbation(Dx9Context* context, const Dx9DrawItem& item, const DrawPass& pass) {
    uint32_t indices[SHADER_MAX_STAGES], stages[SHADER_MAX_STAGES];
    uint32_t count = 0;
    for (uint32_t s = 0; s < pass.texGenCount && s < SHADER_MAX_STAGES; ++s) {
        uint32_t word = pass.texTransform[s];
        if (word == DX9_DRAW_UNKNOWN || !(word & 0x100))
            continue;
        indices[count] = word;
        stages[count++] = s;
    }
    if (!count)
        return;
    const float(*blocks)[4] = nullptr;
    IDxShaderCallbacks().DdiModelGetTransformIndices(item.draw->modelId, count, indices, &blocks);
    for (uint32_t k = 0; k < count; ++k) {
        const float* m = blocks[k];
        // This bit pattern is a NaN, so it is checked as raw bits; a float comparison could never
        // match it. The elements must also lie between -1 and 1.
        ASSERT_MSG(DrawFloatBits(m[0]) != 0xFFFFFFFFu, "perturbMatrix[coord][0][0] != -1");
        for (int e = 0; e < 4; ++e)
            ASSERT_MSG(std::fabs(m[e]) <= 1.0f, "fabs(perturbMatrix[coord][0][0]) <= 1.0f");
        DrawSetStage(context, stages[k], D3DTSS_BUMPENVMAT00, DrawFloatBits(m[0]));
        DrawSetStage(context, stages[k], D3DTSS_BUMPENVMAT01, DrawFloatBits(m[1]));
        DrawSetStage(context, stages[k], D3DTSS_BUMPENVMAT10, DrawFloatBits(m[2]));
        DrawSetStage(context, stages[k], D3DTSS_BUMPENVMAT11, DrawFloatBits(m[3]));
    }
}

// Sets up everything for one item in one pass and issues the draw call. It expects DrawItems to
// have applied the pass already.
void DrawItem(Dx9Context* context, const Dx9DrawItem& item, const DrawPass& pass, DrawCounts* counts) {
    Dx9DrawSelection& sel = context->selected;
    const DdiDraw* draw = item.draw;
    const uint32_t shaderFlags = item.shader->shaderFlags;
    const uint32_t vertexFormat = item.vertices->fvf;
    sel.item = draw;
    DrawBindTextures(context, item, pass, counts);

    // Lighting is worked out only if the vertices carry no color of their own. Otherwise the light
    // counts are zeroed, so the shader bind below does not see those of the draw before.
    const bool lit = (shaderFlags & DX9_DRAW_SHADER_LIT) && !(vertexFormat & D3DFVF_DIFFUSE);
    if (lit) {
        DrawPickLights(context, draw);
    } else {
        sel.dirCount = 0;
        sel.pointCount = 0;
    }
    // Fills the register map that the constant setters below read, so it must come before them. On
    // failure the item is skipped in this pass and is neither counted nor recorded, though its
    // textures are already bound.
    if (!IDxShaderBindVertexShader(context, item.shader->shaderId, draw->flags, pass.pass, vertexFormat,
                                   sel.dirCount, sel.pointCount,
                                   reinterpret_cast<const DxMaterialConst*>(draw->constants), draw->constantCount,
                                   sel.registerMap))
        return;
    if (lit)
        DrawSetLightConstants(context);

    // Blocking all color takes priority over writing alpha only. The value 0xF enables all four
    // channels.
    uint32_t colorWrite = (pass.flags & SHADER_PASS_NO_COLOR_WRITE)      ? 0
                          : (pass.flags & SHADER_PASS_ALPHA_WRITE_ONLY) ? D3DCOLORWRITEENABLE_ALPHA
                                                                         : 0xF;
    DrawSetRender(context, &sel.colorWrite, D3DRS_COLORWRITEENABLE, colorWrite);
    // A shader with neither flag leaves the texture factor as the last draw set it.
    if (shaderFlags & DX9_DRAW_SHADER_NO_TEXTURE_FACTOR)
        DrawSetRender(context, &sel.texFactor, D3DRS_TEXTUREFACTOR, 0);
    else if (shaderFlags & DX9_DRAW_SHADER_TEXTURE_FACTOR)
        DrawSetRender(context, &sel.texFactor, D3DRS_TEXTUREFACTOR, draw->color);
    float color[4];
    DrawColorToFloats(draw->color, color);
    DrawSetConst(context, SHADER_CONST_MODEL_COLOR, color);

    // Haze switched off in the context counts as if the draw had refused it. Comparing with the
    // previous flags by exclusive or leaves just the changed bits, so the device is called only
    // when one of the two flags flips.
    uint32_t fog = draw->flags | (context->hazeOn ? 0 : DDI_DRAW_NO_HAZE);
    uint32_t changed = fog ^ sel.fogBits;
    if (changed & DDI_DRAW_NO_HAZE)
        DX9_CHECK(context->device->SetRenderState(D3DRS_FOGENABLE, (fog & DDI_DRAW_NO_HAZE) ? FALSE : TRUE));
    if ((changed & DDI_DRAW_NO_MULTISAMPLE) && context->multiSampleType != D3DMULTISAMPLE_NONE)
        DX9_CHECK(context->device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS,
                                                  (fog & DDI_DRAW_NO_MULTISAMPLE) ? FALSE : TRUE));
    sel.fogBits = fog;

    DrawSetDepth(context, shaderFlags, draw->flags, pass);
    DrawSetConst(context, SHADER_CONST_HAZE_COLOR, context->hazeColor);
    DrawSetConst(context, SHADER_CONST_HAZE_HEIGHT, context->hazeHeightConsts);
    DrawSetConst(context, SHADER_CONST_HAZE_PARAMS, context->hazeConsts);

    DrawSetTransforms(context, item);
    DrawSetPixelConstants(context, item, pass);
    float t = Dx9DrawTime(TimeGetFileTime());
    const float time[4] = {t, t, t, t};
    DrawSetConst(context, SHADER_CONST_TIME, time);
    if (pass.flags & SHADER_PASS_TEX_TRANSFORM)
        DrawSetTextureMatrices(context, item, pass);
    if (pass.flags & DX9_DRAW_PASS_PERTURB)
        DrawSetPerturbation(context, item, pass);

    // Buffers are selected before their ranges are read. The first vertex is passed as the base
    // that Direct3D adds to each index, so indices count from the start of the item's own
    // vertices.
    Dx9BufferSelectVertices(context, item.vertices);
    uint32_t firstVertex = 0, vertexCount = 0;
    Dx9BufferGetRange(item.vertices, &firstVertex, &vertexCount);
    HRESULT result;
    if (item.indices) {
        Dx9BufferSelectIndices(context, item.indices);
        uint32_t firstIndex = 0, indexCount = 0;
        Dx9BufferGetRange(item.indices, &firstIndex, &indexCount);
        // The primitive count is in triangles, three indices each: 36 indices draw 12 triangles.
        result = context->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(firstVertex), 0, item.vertexCount,
                                                       firstIndex, indexCount / 3);
    } else {
        result = context->device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, vertexCount / 3);
    }
    // A driver internal error leads to a device reset request instead of the usual check, and the
    // draw is still counted and recorded.
    if (result == D3DERR_DRIVERINTERNALERROR)
        Dx9DevRequestReset(context);
    else
        DX9_CHECK(result);
    ++counts->drawCalls;
    s_drawTestRecords.Add(draw);
    s_drawTestPasses.Add(pass.pass);
}

// Walks the list one run at a time, a run being neighboring items with the same shader packet. For
// items A1 A2 B, where A has two passes, the order is A1 A2, then A1 A2 again in pass 1, then B.
// Applying a pass once per run saves repeating it for each item.
void DrawItems(Dx9Context* context, uint32_t first, DrawCounts* counts) {
    TArray<Dx9DrawItem>& items = DrawItems();
    Dx9DrawSelection& sel = context->selected;
    DrawPass pass{};
    // Starts true because no run is open yet: the first item differs from the null selected shader
    // and so begins a run at pass 0.
    bool lastDone = true;
    uint32_t runStart = DX9_DRAW_UNKNOWN;
    uint32_t cur = first;
    // Tested before each item, so a device lost or a reset requested during a draw stops the rest
    // of the batch.
    while (!context->devLost && !context->resetRequested) {
        Dx9DrawItem* item = cur != DX9_DRAW_UNKNOWN ? &items[cur] : nullptr;
        if (!item || item->shader != sel.shader) {
            if (lastDone) {
                if (!item)
                    break;
                sel.shader = item->shader;
                pass.pass = 0;
                runStart = cur;
            } else {
                // The run has ended with passes still to do, so the walk returns to its first
                // item. This also happens at the end of the list, where the item is null until it
                // is set here.
                ++pass.pass;
                cur = runStart;
                item = &items[cur];
            }
            bool last = true;
            uint32_t applied = IDxShaderApplyPass(context, sel.shader->shaderId, pass.pass, &pass.psConstants,
                                                  &pass.texCount, &pass.texIds, &pass.texGenCount, &pass.texGen,
                                                  &pass.texTransform, &pass.flags, &last);
            if (!applied) {
                // The pass cannot be made: the whole run is skipped, later passes too.
                const DdiSetShader* failed = sel.shader;
                lastDone = true;
                // Clearing the shader makes the next item start a run of its own. The loop below
                // steps from the start of the run past every item of the failed shader.
                sel.shader = nullptr;
                while (cur != DX9_DRAW_UNKNOWN && items[cur].shader == failed)
                    cur = items[cur].next;
                continue;
            }
            lastDone = last;
            // DrawSetTextureMatrices takes its coordinate count from here, so it must follow the
            // pass just applied.
            sel.texCoordCount = pass.texGenCount;
        }
        if (item->vertices)
            DrawItem(context, *item, pass, counts);
        cur = item->next;
    }
}

} // namespace

// Puts the cache into its starting state. DrawSetRender skips a value equal to the cached one, so
// the depth values given here must be those the device holds at that moment.
void Dx9DrawResetSelection(Dx9Context* context) {
    Dx9DrawSelection& sel = context->selected;
    std::memset(&sel, 0, sizeof(sel));
    sel.camera[3] = 1.0f;
    sel.colorWrite = DX9_DRAW_UNKNOWN;
    sel.texFactor = DX9_DRAW_UNKNOWN;
    sel.depthFunc = D3DCMP_LESSEQUAL;
    sel.depthWrite = TRUE;
    sel.depthTest = D3DZB_TRUE;
    sel.frustumId = DX9_DRAW_UNKNOWN;
    sel.texPass = DX9_DRAW_UNKNOWN;
    for (uint32_t i = 0; i < DX9_DRAW_LIGHTS; ++i)
        sel.dirLights[i] = sel.pointLights[i] = DX9_DRAW_UNKNOWN;
    for (uint32_t& word : sel.registerMap)
        word = DX9_DRAW_UNKNOWN;
}

// Stores a light in its slot, where it stays for later batches until replaced. Draws refer to it
// by the matching bit in their light mask.
uint32_t Dx9DrawSetLight(Dx9Context* context, const DdiSetLight& packet) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    ASSERT_MSG(packet.slot < DX9_LIGHTS, "cmd.slot < DX9_LIGHTS");
    DdiSetLight& light = context->lights[packet.slot];
    light = packet;
    for (int k = 0; k < 3; ++k) {
        // The packet's colors have their first and third components the other way round from the
        // shader constants, so (0.1, 0.2, 0.3) is stored as (0.3, 0.2, 0.1). Reading from the
        // packet, not the copy, keeps the swap from overwriting its own input.
        light.color[k] = packet.color[2 - k];
        light.color2[k] = packet.color2[2 - k];
    }
    return DDI_RESULT_OK;
}

// Entry point for a batch. Returns the scene start's own error if it fails, and otherwise tells a
// missing device, a lost device and a needed reset apart.
uint32_t Dx9DrawBatch(Dx9Context* context, DdiDrawBatch* batch) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    uint32_t result = Dx9DevBeginScene(context, callbacks);
    if (result)
        return result;
    // Checked after the scene start, even when that reports success.
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    Dx9DrawSelection& sel = context->selected;
    if (batch->ambient != sel.ambientColor) {
        DX9_CHECK(context->device->SetRenderState(D3DRS_AMBIENT, batch->ambient));
        sel.ambientColor = batch->ambient;
    }
    s_drawTestRecords.Shrink(0);
    s_drawTestPasses.Shrink(0);
    s_drawTestFirst = DrawBuildItems(context, batch);
    // A batch without draws ends here, before anything is bound, so it has nothing to undo.
    if (s_drawTestFirst == DX9_DRAW_UNKNOWN)
        return DDI_RESULT_OK;
    // Tested again because building the items calls into the buffer code; past this point the
    // cleanup below always runs.
    if (context->resetRequested)
        return DDI_RESULT_NEEDS_RESET;

    DrawCounts counts{};
    context->drawInBatch = 1;
    DrawItems(context, s_drawTestFirst, &counts);
    Dx9BufferUnselect(context);
    context->drawInBatch = 0;
    Dx9TexUnbindSamplers(context);
    IDxShaderSetPixelShader(context, nullptr);
    if (context->curVertexShader) {
        DX9_CHECK(context->device->SetVertexShader(nullptr));
        context->curVertexShader = nullptr;
    }
    // These pointers lead into the batch's packets and must not outlive it. Forgetting the frustum
    // id makes the next batch read its matrices again even if the id is the same.
    sel.textures = nullptr;
    sel.texShader = nullptr;
    sel.texPass = DX9_DRAW_UNKNOWN;
    sel.frustumId = DX9_DRAW_UNKNOWN;
    sel.shader = nullptr;
    sel.item = nullptr;

    if (callbacks.GrPerfAddCounter) {
        callbacks.GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, counts.drawCalls);
        callbacks.GrPerfAddCounter(GR_COUNTER_MATERIALS, counts.firstPassBindings);
        callbacks.GrPerfAddCounter(GR_COUNTER_MATERIAL_PASSES, counts.bindings);
    }
    return context->resetRequested ? DDI_RESULT_NEEDS_RESET : DDI_RESULT_OK;
}

// Writes the smallest of three limits: the registers the shader asks for, those the caller has
// values for, and those left in the shadow. A word naming four registers with one available writes
// only the first.
void Dx9SetVertexConstants(Dx9Context* context, uint32_t regWord, const float* values, uint32_t available) {
    if (regWord == DX9_DRAW_UNKNOWN)
        return;
    uint32_t first = DxShaderRegFirst(regWord);
    uint32_t count = DxShaderRegCount(regWord);
    for (uint32_t i = 0; i < count && i < available && first + i < DX9_VS_CONST_SHADOW; ++i)
        IDxShaderSetVertexConst(context, first + i, values + 4 * i);
}

void Dx9SetPixelConstant(Dx9Context* context, uint32_t reg, const float value[4]) {
    IDxShaderSetPixelConst(context, reg, value);
}

// Row-major product in which a is applied first to a row vector. The result is built in a local
// array, so out may be the same array as a or b.
void Dx9DrawMultiply(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                           a[i * 4 + 3] * b[3 * 4 + j];
    std::memcpy(out, r, sizeof(r));
}

// Inverts by cofactors: each element is a signed 3x3 determinant, already transposed into place,
// divided by the full determinant. Since results gather in a local array, out may be the same
// array as m.
void Dx9DrawInvert(const float m[16], float out[16]) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row of m, reusing the first column of cofactors.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A determinant of 1e-8 or less yields an all-zero matrix instead of a division. The negated
    // test sends NaN the same way.
    if (!(det > 1e-8f)) {
        std::memset(out, 0, 16 * sizeof(float));
        return;
    }
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] / det;
}

// Turns 100-nanosecond ticks into seconds that wrap every 28800, or eight hours. The remainder is
// taken while still an integer, because a float could not hold fractions of a second on a full
// file time. A count of 288010000000 leaves 10000000 and gives 1.0.
float Dx9DrawTime(uint64_t fileTime) {
    return float(double(fileTime % 288000000000ull) / 10000000.0);
}

// Reports the sorted list, one record per item whatever its number of passes, including items that
// were never drawn. Returns how many were written, at most capacity.
uint32_t Dx9DrawTestGetOrder(const DdiDraw** records, uint32_t capacity) {
    uint32_t count = 0;
    TArray<Dx9DrawItem>& items = DrawItems();
    for (uint32_t i = s_drawTestFirst; i != DX9_DRAW_UNKNOWN && count < capacity; i = items[i].next)
        records[count++] = items[i].draw;
    return count;
}

// Reports the draw calls actually issued, so an item drawn in two passes appears twice, with its
// pass beside it. The records point into the last batch's packets and are usable only while that
// memory lives.
uint32_t Dx9DrawTestGetDraws(const DdiDraw** records, uint32_t* passes, uint32_t capacity) {
    uint32_t count = 0;
    for (; count < s_drawTestRecords.Count() && count < capacity; ++count) {
        records[count] = s_drawTestRecords[count];
        passes[count] = s_drawTestPasses[count];
    }
    return count;
}
