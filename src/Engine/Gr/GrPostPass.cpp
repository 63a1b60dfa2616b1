/*
 * Draws full-screen passes, each as one model that samples one or two textures and writes to a
 * chosen target. IPostPassCreateResources comes first and prepares geometry, material data, target
 * textures and constant ids, all kept in s_pass. A pass sets its shader constants and then calls
 * PostPassRun, which reuses a cached model and switches targets through IPostPassSelect. Bloom
 * runs from the scene texture to a quarter-size target, back and forth through the blur target,
 * and then over the scene onto the back buffer. IPostPassEndChain must close the chain before
 * IPostPassMakeTargetsReady is called again.
 */
#include "Engine/Gr/GrPostPass.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrPostShaders.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cmath>

// The order must follow the POST_CONST_* indices: the id looked up for name i is stored in slot i,
// and PostPassSetConst picks the slot by index.
const char* const POST_CONST_NAMES[POST_CONSTS] = {
    "BloomAmount", "BlurParams",         "DistortAFT",    "MotionBlur",
    "Levels",      "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor",
    "PostProcTintColorComp", "TransferAmount"};

namespace {

constexpr uint32_t POST_PASS_MATERIAL_FLAGS = 0x3E0;
constexpr float POST_PASS_PI = 3.14159265358979f;

// Which pass-model entry a pass draws with.
enum EPostEntry : uint32_t {
    POST_ENTRY_MOTION_BLUR,
    POST_ENTRY_DOWNSAMPLE,
    POST_ENTRY_COPY,
    POST_ENTRY_BLUR_H,
    POST_ENTRY_BLUR_V,
    // The four composites drawn with the plain quad share this entry, so changing from one to
    // another swaps the material of a single model.
    POST_ENTRY_COMPOSITE,
    POST_ENTRY_DISTORTION,
    POST_ENTRIES
};

// The material data of one pass: a material file in memory.
struct PostPassData {
    TArray<uint8_t> bytes;
};

// The order matters twice: the value indexes POST_SHADER_CHUNKS, and everything from
// POST_DATA_BLOOM on is built for two textures.
enum EPostData : uint32_t {
    POST_DATA_MOTION_BLUR,
    POST_DATA_DOWNSAMPLE,
    POST_DATA_BLUR_H,
    POST_DATA_BLUR_V,
    POST_DATA_COPY,
    POST_DATA_BLOOM,
    POST_DATA_BLOOM_ADD_SMOOTH,
    POST_DATA_BLOOM_SATURATION,
    POST_DATA_BLOOM_TINT,
    POST_DATA_DISTORTION,
    POST_DATAS
};
static_assert(POST_DATAS == POST_SHADER_PASSES);

// A cached model with the inputs it was made from. PostPassRun compares these to decide whether
// the model still fits.
struct PostPassEntry {
    HGrModel model = nullptr;
    const PostPassData* data = nullptr;
    bool grid = false;
    HGrTexture texture[2] = {};
};

struct PostTargets {
    Coord2u dims = {0, 0};
    uint32_t resetCount = 0;
    // Stops further attempts after the device has refused the targets. IPostPassCreateResources
    // and IPostPassFreeResources clear it.
    bool failed = false;
    // Bit i allows the texture in slot i. Slot 0 is skipped when textures are made and stays null.
    uint32_t enabled = 0;
    HGrTexture texture[POST_TARGETS] = {};
};

struct PostPassState {
    PostTargets targets;
    HGrGeoset quad = nullptr;
    HGrGeoset grid = nullptr;
    PostPassEntry entry[POST_ENTRIES];
    uint32_t constId[POST_CONSTS] = {};
    uint32_t active = POST_TARGET_BACK_BUFFER; // the target the passes last selected
    PostPassData data[POST_DATAS];
};
PostPassState s_pass;

// Writes the lowest byte first on any host: 0x12345678 becomes 78 56 34 12.
void PostPassPut32(TArray<uint8_t>* out, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i)
        out->Add(uint8_t(value >> (8 * i)));
}

// The stored length counts the data alone, without the eight bytes of tag and length.
void PostPassPutChunk(TArray<uint8_t>* out, uint32_t tag, const TArray<uint8_t>& data) {
    PostPassPut32(out, tag);
    PostPassPut32(out, data.Count());
    for (uint8_t b : data)
        out->Add(b);
}

// A material file of one texture layer per source (the first loaded, the second added),
// for back ends without the pass's shader programs, then those programs.
void PostPassBuildData(PostPassData* data, uint32_t textureCount, const GrPostShaderChunk& shaders) {
    TArray<uint8_t>& out = data->bytes;
    out.Shrink(0);
    PostPassPut32(&out, AMAT_SIGNATURE);
    PostPassPut32(&out, AMAT_VERSION);
    AmatGrmt grmt = {};
    grmt.textureCount = uint8_t(textureCount);
    grmt.sortCode = 0;
    // One bit per texture: 1 for a single texture, 3 for two.
    for (uint32_t& mask : grmt.preloadMask)
        mask = (1u << textureCount) - 1;
    TArray<uint8_t> chunk;
    for (uint32_t i = 0; i < sizeof(grmt); ++i)
        chunk.Add(reinterpret_cast<const uint8_t*>(&grmt)[i]);
    PostPassPutChunk(&out, AMAT_CHUNK_GRMT, chunk);

    // Layer table: count, five self-relative offsets, then op, slot, transform, flags
    // and texture index arrays.
    chunk.Shrink(0);
    const uint32_t n = textureCount;
    PostPassPut32(&chunk, n);
    // The count and the offsets fill 24 bytes, offset i sits at byte 4 + 4 * i, and each array
    // takes 4 * n bytes. With n = 2, offset 1 sits at byte 8 and holds 24, which leads to byte 32,
    // just behind the first array of 8 bytes.
    for (uint32_t i = 0; i < 5; ++i)
        PostPassPut32(&chunk, 24 - (4 + 4 * i) + 4 * n * i);
    // One row per array and one value per layer. A row has two values, so textureCount must not
    // exceed 2.
    const uint32_t columns[5][2] = {{0, 2}, {0, 0}, {uint32_t(-1), uint32_t(-1)}, {0, 0}, {0, 1}};
    for (const auto& column : columns)
        for (uint32_t i = 0; i < n; ++i)
            PostPassPut32(&chunk, column[i]);
    PostPassPutChunk(&out, AMAT_CHUNK_GRSN, chunk);
    // Copied as they are, without a header from PostPassPutChunk, so the shader bytes must bring
    // their own framing.
    for (uint32_t i = 0; i < shaders.count; ++i)
        out.Add(shaders.bytes[i]);
}

void PostPassBuildAllData() {
    // The bytes depend on constants alone and IPostPassFreeResources leaves them in place, so a
    // later setup finds them ready.
    if (s_pass.data[0].bytes.Count())
        return;
    for (uint32_t i = 0; i < POST_DATAS; ++i)
        PostPassBuildData(&s_pass.data[i], i >= POST_DATA_BLOOM ? 2 : 1, POST_SHADER_CHUNKS[i]);
}

void PostPassCreateGeometry() {
    if (!s_pass.quad) {
        const float positions[4 * 3] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        // Two triangles that share the edge between corners 1 and 2. IPostPassBuildGrid winds its
        // cells in the same order.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        s_pass.quad = GrGeosetCreate(4, GR_FVF_POSITION, positions, 6, indices, 0);
    }
    if (!s_pass.grid) {
        // The adopt flags below hand both blocks to the geoset, so they are not freed here. The
        // quad passes stack arrays and therefore must not use those flags.
        auto positions = static_cast<float*>(MemAlloc(POST_GRID_VERTICES * 3 * sizeof(float)));
        auto indices = static_cast<uint16_t*>(MemAlloc(POST_GRID_INDICES * sizeof(uint16_t)));
        IPostPassBuildGrid(positions, indices);
        s_pass.grid = GrGeosetCreate(POST_GRID_VERTICES, GR_FVF_POSITION, positions, POST_GRID_INDICES,
                                     indices, GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    }
}

Coord2u PostPassDims(uint32_t index) {
    const Coord2u& full = s_pass.targets.dims;
    // Integer division drops the remainder: a back buffer of 1366 by 770 gives 341 by 192.
    if (index == POST_TARGET_BLOOM || index == POST_TARGET_BLUR)
        return {full.x / 4, full.y / 4};
    return full;
}

void PostPassFreeTargets() {
    for (HGrTexture& texture : s_pass.targets.texture) {
        HandleCloseIfValid(texture);
        texture = nullptr;
    }
    // Zero never matches a usable back buffer size, so the next IPostPassMakeTargetsReady has to
    // go through the creation path.
    s_pass.targets.dims = {0, 0};
}

// Tests the targets by binding each existing texture and flushing, with the flush result as the
// verdict. Slots without a texture are skipped.
bool PostPassValidate() {
    static const uint32_t order[4] = {POST_TARGET_SCENE, POST_TARGET_SPARE, POST_TARGET_BLOOM,
                                      POST_TARGET_BLUR};
    bool ok = true;
    for (uint32_t index : order) {
        HGrTexture texture = s_pass.targets.texture[index];
        if (!texture)
            continue;
        // Sends earlier work off first, so that the second flush reports on this binding.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, texture, false);
        ok = GrDeviceFlush(nullptr);
        if (!ok)
            break;
    }
    // Reached after a failure as well, so the back buffer is bound again in either case.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    return ok;
}

void PostPassSetConst(uint32_t which, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, s_pass.constId[which], value);
}

// Gives the size of one texel of the source, not of the destination. For an 800 by 600 view the
// bloom target yields 1/200 and 1/150.
void PostPassSetDimsInv(uint32_t which, uint32_t source, float w) {
    const Coord2u dims = PostPassDims(source);
    PostPassSetConst(which, 1.0f / float(dims.x), 1.0f / float(dims.y), 0, w);
}

// Squeezes 0 to 1 into 0.008 to 0.988; 0.5 becomes 0.498.
float PostPassBias(float v) {
    return v * 0.98f + 0.008f;
}

// Draws a pass: its model (rebuilt only when its material inputs changed) into dest.
void PostPassRun(uint32_t entryIndex, uint32_t dataIndex, bool grid, uint32_t sourceCount,
                 const uint32_t source[2], uint32_t dest) {
    PostPassEntry& entry = s_pass.entry[entryIndex];
    const PostPassData* data = &s_pass.data[dataIndex];
    // With one source the second slot stays null, so the comparison below works for both kinds of
    // pass.
    HGrTexture texture[2] = {};
    for (uint32_t i = 0; i < sourceCount; ++i)
        texture[i] = s_pass.targets.texture[source[i]];
    ASSERT_MSG(sourceCount && texture[0], "texCount");
    // Textures are compared by handle. Resizing a target keeps its handle, so the model survives a
    // change of view size.
    const bool same = entry.model && entry.data == data && entry.grid == grid &&
                      entry.texture[0] == texture[0] && entry.texture[1] == texture[1];
    if (!same) {
        HGrMaterial material = GrMaterialCreateFromData(data->bytes.Count(), data->bytes.Ptr(),
                                                        sourceCount, texture, 0, nullptr,
                                                        POST_PASS_MATERIAL_FLAGS);
        HGrGeoset geoset = grid ? s_pass.grid : s_pass.quad;
        if (entry.model) {
            GrModelSetMaterial(entry.model, material);
            // entry.grid still describes the old geometry here, so it must not be updated before
            // this test.
            if (entry.grid != grid)
                GrModelSetGeometry(entry.model, 1, &geoset);
        } else {
            IPostPassPushTransforms();
            GrTransformSetIdentity(GR_TRANSFORM_WORLD);
            GrTransformSetIdentity(GR_TRANSFORM_VIEW);
            GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
            entry.model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
            GrModelSetWorldTransform(entry.model, 0);
            GrModelSetFrustum(entry.model);
            IPostPassPopTransforms();
        }
        HandleClose(material);
        entry.data = data;
        entry.grid = grid;
        entry.texture[0] = texture[0];
        entry.texture[1] = texture[1];
    }
    // Depth is attached for the back buffer alone. The intermediate targets are drawn without it.
    IPostPassSelect(dest, dest == POST_TARGET_BACK_BUFFER);
    GrDeviceRenderModels(nullptr, 1, &entry.model, 1);
    GrDeviceFlush(nullptr);
}

void PostPassComposite(uint32_t dataIndex, bool grid) {
    // The order is fixed by the material data, where layer 0 takes texture 0 and layer 1 takes
    // texture 1. The blurs must have finished, with their result in the bloom target.
    const uint32_t source[2] = {POST_TARGET_SCENE, POST_TARGET_BLOOM};
    PostPassRun(grid ? POST_ENTRY_DISTORTION : POST_ENTRY_COMPOSITE, dataIndex, grid, 2, source,
                POST_TARGET_BACK_BUFFER);
}

// Bloom and saturation go through PostPassBias, while the amount is passed unchanged in the fourth
// component. The second colour is the complement: 1, 0.5, 0 becomes 0, 0.5, 1.
void PostPassSetTint(float bloom, float amount, float saturation, const float colour[3]) {
    const float b = PostPassBias(bloom), s = PostPassBias(saturation);
    PostPassSetConst(POST_CONST_BLOOM_AMOUNT, b, b, b, b);
    PostPassSetConst(POST_CONST_SATURATION, s, s, s, s);
    PostPassSetConst(POST_CONST_TINT_COLOR, colour[0], colour[1], colour[2], amount);
    PostPassSetConst(POST_CONST_TINT_COLOR_COMP, 1 - colour[0], 1 - colour[1], 1 - colour[2], amount);
}

} // namespace

// Fills a square grid over 0 to 1, with the vertex of row r and column c at r * POST_GRID_SIDE +
// c. The side must be at least 2, because the positions are divided by side - 1, and its square
// must fit 16-bit indices.
void IPostPassBuildGrid(float positions[POST_GRID_VERTICES * 3], uint16_t indices[POST_GRID_INDICES]) {
    const float last = float(POST_GRID_SIDE - 1);
    for (uint32_t r = 0; r < POST_GRID_SIDE; ++r)
        for (uint32_t c = 0; c < POST_GRID_SIDE; ++c) {
            float* v = positions + 3 * (r * POST_GRID_SIDE + c);
            v[0] = float(c) / last;
            v[1] = float(r) / last;
            v[2] = 0;
        }
    uint32_t n = 0;
    for (uint32_t r = 0; r + 1 < POST_GRID_SIDE; ++r)
        for (uint32_t c = 0; c + 1 < POST_GRID_SIDE; ++c) {
            const uint16_t a = uint16_t(r * POST_GRID_SIDE + c);
            const uint16_t tri[6] = {a, uint16_t(a + 1), uint16_t(a + POST_GRID_SIDE),
                                     uint16_t(a + POST_GRID_SIDE), uint16_t(a + 1),
                                     uint16_t(a + POST_GRID_SIDE + 1)};
            for (uint16_t i : tri)
                indices[n++] = i;
        }
}

void IPostPassPushTransforms() {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
}

// Undoes one IPostPassPushTransforms. The two must be called in pairs, or the caller's matrices
// are not restored.
void IPostPassPopTransforms() {
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void IPostPassCreateResources(uint32_t enabledMask) {
    PostPassCreateGeometry();
    PostPassBuildAllData();
    // Bits are added to those of earlier calls, and clearing the failure mark below permits a new
    // attempt.
    s_pass.targets.enabled |= enabledMask;
    s_pass.targets.failed = false;
    // The result may be ignored here, since PostProcRender asks again before it draws any effect.
    IPostPassMakeTargetsReady();
    for (uint32_t i = 0; i < POST_CONSTS; ++i)
        s_pass.constId[i] = GrMatConstGetId(POST_CONST_NAMES[i]);
}

void IPostPassFreeResources() {
    HandleCloseIfValid(s_pass.quad);
    HandleCloseIfValid(s_pass.grid);
    s_pass.quad = s_pass.grid = nullptr;
    for (PostPassEntry& entry : s_pass.entry) {
        HandleCloseIfValid(entry.model);
        // The whole entry is wiped, not just the model, so no comparison in PostPassRun can match
        // a closed texture.
        entry = PostPassEntry();
    }
    PostPassFreeTargets();
    s_pass.targets.enabled = 0;
    s_pass.targets.failed = false;
    s_pass.active = POST_TARGET_BACK_BUFFER;
}

bool IPostPassMakeTargetsReady() {
    ASSERT_MSG(s_pass.active == POST_TARGET_BACK_BUFFER, "!s_activeRenderTarget");
    PostTargets& t = s_pass.targets;
    if (t.failed)
        return false;
    const uint32_t resetCount = GrDeviceGetResetCount(nullptr);
    const Coord2u dims = {GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CX),
                          GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CY)};
    // At an unchanged size there are two quick ways out: no device reset since the last check, or
    // a reset after which the textures still bind. If they do not, they are set up again below.
    if (dims.x == t.dims.x && dims.y == t.dims.y && dims.x && dims.y) {
        if (resetCount == t.resetCount)
            return true;
        if (PostPassValidate()) {
            t.resetCount = GrDeviceGetResetCount(nullptr);
            return true;
        }
    }
    // Stored before the textures are made, because PostPassDims derives every target size from it.
    t.dims = dims;
    t.resetCount = resetCount;
    // An empty back buffer is not recorded as a failure, so a later frame with a real size tries
    // again.
    if (!dims.x || !dims.y)
        return false;
    for (uint32_t index = 1; index < POST_TARGETS; ++index) {
        if (!(t.enabled & (1u << index)))
            continue;
        const Coord2u size = PostPassDims(index);
        if (t.texture[index])
            GrTextureSetRenderTargetSize(t.texture[index], size, GR_FORMAT_XRGB_8888);
        else
            t.texture[index] = GrTextureCreateRenderTargetEx(size, GR_FORMAT_XRGB_8888, true);
    }
    if (PostPassValidate()) {
        GrDeviceReset(nullptr);
        // Read after the reset so that the reset made here is included. With the older count the
        // next call would validate once more for nothing.
        t.resetCount = GrDeviceGetResetCount(nullptr);
        return true;
    }
    // Gives up on all targets together, and PostProcRender falls back to plain drawing.
    t.failed = true;
    PostPassFreeTargets();
    return false;
}

HGrTexture IPostPassGetTarget(uint32_t index) {
    return index < POST_TARGETS ? s_pass.targets.texture[index] : nullptr;
}

// The index must be below POST_CONSTS. Ids are 0 until IPostPassCreateResources has looked them
// up.
uint32_t IPostPassGetConstId(uint32_t which) {
    return s_pass.constId[which];
}

void IPostPassSelect(uint32_t target, bool depth) {
    // A repeated target returns at once and its depth argument is ignored, so the first selection
    // decides about depth. IPostPassClear therefore asks for depth whenever it is going to clear
    // it.
    if (target == s_pass.active)
        return;
    // Queued draws belong to the old target and must go out before the switch.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, s_pass.targets.texture[target], depth);
    s_pass.active = target;
}

void IPostPassClear(uint32_t target, uint32_t flags, uint32_t colour) {
    IPostPassSelect(target, (flags & DDI_CLEAR_DEPTH) || target == POST_TARGET_BACK_BUFFER);
    GrDeviceClear(nullptr, flags, &colour);
}

void IPostPassDrawScene(uint32_t target, const TArray<HGrModel>& models) {
    IPostPassSelect(target, true);
    GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
}

void IPostPassEndChain() {
    if (s_pass.active != POST_TARGET_BACK_BUFFER) {
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
    }
    s_pass.active = POST_TARGET_BACK_BUFFER;
}

void IPostPassMotionBlur(float x, float y) {
    // With y at 1 the first two components are 0 and 1; with 0.5 they are -0.25 and 1.5. For any
    // y, the first plus half the second is 0.5. The strength x goes in the fourth.
    PostPassSetConst(POST_CONST_MOTION_BLUR, (y - 1) / 2, 2 - y, 0, x);
    const uint32_t source = POST_TARGET_SCENE;
    PostPassRun(POST_ENTRY_MOTION_BLUR, POST_DATA_MOTION_BLUR, false, 1, &source, POST_TARGET_BACK_BUFFER);
}

void IPostPassDownsample() {
    PostPassSetDimsInv(POST_CONST_SCREEN_DIMS_INV, POST_TARGET_SCENE, 0);
    const uint32_t source = POST_TARGET_SCENE;
    PostPassRun(POST_ENTRY_DOWNSAMPLE, POST_DATA_DOWNSAMPLE, false, 1, &source, POST_TARGET_BLOOM);
}

// The horizontal blur reads the bloom target and writes the blur target, and the vertical one goes
// the other way. They are called in that order and in pairs, or the composite reads an unfinished
// picture.
void IPostPassBlur(bool vertical, float scale) {
    const uint32_t source = vertical ? POST_TARGET_BLUR : POST_TARGET_BLOOM;
    PostPassSetDimsInv(POST_CONST_BLUR_PARAMS, source, scale);
    PostPassRun(vertical ? POST_ENTRY_BLUR_V : POST_ENTRY_BLUR_H,
                vertical ? POST_DATA_BLUR_V : POST_DATA_BLUR_H, false, 1, &source,
                vertical ? POST_TARGET_BLOOM : POST_TARGET_BLUR);
}

// The source must be a target with a texture and differ from dest. The back buffer has none, so it
// goes through IPostPassCopyBackBuffer.
void IPostPassCopy(uint32_t source, uint32_t dest) {
    PostPassSetDimsInv(POST_CONST_SCREEN_DIMS_INV, source, 0);
    PostPassRun(POST_ENTRY_COPY, POST_DATA_COPY, false, 1, &source, dest);
}

void IPostPassCopyBackBuffer(uint32_t dest) {
    // The sizes must match, which rules out the quarter-size bloom and blur targets.
    ASSERT_MSG(PostPassDims(POST_TARGET_BACK_BUFFER).x == PostPassDims(dest).x &&
                   PostPassDims(POST_TARGET_BACK_BUFFER).y == PostPassDims(dest).y,
               "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
    // Draws still waiting in the queue have to reach the back buffer before it is copied.
    GrDeviceFlush(nullptr);
    GrDeviceCopyToTexture(nullptr, s_pass.targets.texture[dest]);
}

void IPostPassBloom(float bloom) {
    const float b = PostPassBias(bloom);
    PostPassSetConst(POST_CONST_BLOOM_AMOUNT, b, b, b, b);
    PostPassComposite(POST_DATA_BLOOM, false);
}

void IPostPassBloomAddSmooth(float bloom) {
    const float b = PostPassBias(bloom);
    PostPassSetConst(POST_CONST_BLOOM_AMOUNT, b, b, b, b);
    PostPassComposite(POST_DATA_BLOOM_ADD_SMOOTH, false);
}

void IPostPassBloomSaturation(float bloom, float saturation) {
    const float b = PostPassBias(bloom), s = PostPassBias(saturation);
    PostPassSetConst(POST_CONST_BLOOM_AMOUNT, b, b, b, b);
    PostPassSetConst(POST_CONST_SATURATION, s, s, s, s);
    PostPassComposite(POST_DATA_BLOOM_SATURATION, false);
}

void IPostPassBloomTint(float bloom, float amount, float saturation, const float colour[3]) {
    PostPassSetTint(bloom, amount, saturation, colour);
    PostPassComposite(POST_DATA_BLOOM_TINT, false);
}

void IPostPassDistortion(float bloom, float amount, float saturation, const float colour[3],
                         float amplitude, float frequency, float phase) {
    PostPassSetTint(bloom, amount, saturation, colour);
    // The frequency counts half turns, so 2 becomes about 6.283 radians. The amplitude arrives
    // already scaled by the fade.
    PostPassSetConst(POST_CONST_DISTORT_AFT, amplitude, frequency * POST_PASS_PI, phase, 0);
    PostPassComposite(POST_DATA_DISTORTION, true);
}
