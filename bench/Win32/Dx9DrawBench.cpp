// Draw batches on a real Direct3D 9 device under Wine. Ours: one DDI_DRAW_BATCH of 1,000
// unchanged draws of one geoset with one stage shader, through Dx9DrawBatch (items,
// cached states and constants, buffer selection). Raw: the same 1,000 draws as a plain
// SetStreamSource + SetIndices + DrawIndexedPrimitive loop on the same device and
// buffers. Each round ends with an event query, so both include the device's work.
// Figures: draws per second and ours / raw as the ratio (1.0 = no overhead).
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Dx9/Win32/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Draw.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "../../tests/Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "BenchDevice.h"
#include "BenchUtil.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The same count sizes the packet buffer, the raw loop and the rates, so both sides always issue
// equal numbers of draws. The case label printed in main spells out 1,000 as text and has to
// follow a change here.
constexpr uint32_t DRAW_BENCH_ITEMS = 1000;
const uint32_t DRAW_BENCH_ROUNDS = bench::Size(20u, 1u);

const float s_drawBenchIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Filled in main once the vertex size is known, before the first batch. The callback below hands
// out its data pointer, so it must not be resized while batches are drawn.
std::vector<uint8_t> s_drawBenchVertices;
// Two triangles, 0-1-2 and 0-2-3, that share the diagonal of a four-corner quad.
const uint16_t s_drawBenchIndices[6] = {0, 1, 2, 0, 2, 3};
const uint32_t s_drawBenchFvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

// Describes a material of one pass with two stages, whatever the shader id. Pass 0 is also
// reported as the last one, and a request for a later pass returns false.
bool DrawBenchGetPass(uint32_t shaderId, uint32_t pass, uint32_t stageCount[], DdiStageDef* stages,
                      uint32_t* materialFlags, bool* last) {
    if (pass)
        return false;
    stages[0] = DdiStageDef{0xC, 0, 0, 0, -1, 0, -1, {0, 0}};
    stages[1] = DdiStageDef{0, 0, 24, 0, -1, -1, -1, {-1, -1}};
    stageCount[pass] = 2;
    *materialFlags = 0x4;
    *last = true;
    return true;
}
bool DrawBenchIsBinary(uint32_t) {
    return false;
}
void DrawBenchSetBit(uint32_t, uint32_t, uint32_t) {}
void DrawBenchAddCounter(uint32_t, uint32_t) {}
bool DrawBenchGetMetric(uint32_t, uint32_t, uint32_t*) {
    return false;
}
// Reports an empty set: a count of zero goes with a null pointer. The texture list callback does
// the same, so the draws use no textures.
void DrawBenchGetConstants(uint32_t, uint32_t* count, const float** values) {
    *count = 0;
    *values = nullptr;
}
// The geoset id is ignored: every id gives the same six indices over four vertices, which must
// agree with the count of 4 in the vertex callback.
void DrawBenchGetIndices(uint32_t, uint32_t* indexCount, const uint16_t** indices, uint32_t* vertexCount) {
    *indexCount = 6;
    *indices = s_drawBenchIndices;
    *vertexCount = 4;
}
void DrawBenchGetVertices(uint32_t, uint32_t* count, const void** vertices, uint32_t* fvf) {
    *count = 4;
    *vertices = s_drawBenchVertices.data();
    *fvf = s_drawBenchFvf;
}
// With view, projection and model matrices all identity, the positions set in main reach clip
// space unchanged: corners at plus or minus 0.5 and depth 0.5 lie inside the view volume. Each
// copy is 16 floats, 64 bytes.
void DrawBenchGetView(uint32_t, float view[16], float projection[16], float eye[3]) {
    std::memcpy(view, s_drawBenchIdentity, 64);
    std::memcpy(projection, s_drawBenchIdentity, 64);
    eye[0] = eye[1] = eye[2] = 0.0f;
}
void DrawBenchGetMatrices(uint32_t, uint32_t, uint32_t* count, const float (**matrices)[16]) {
    *count = 1;
    *matrices = &s_drawBenchIdentity;
}
void DrawBenchGetTextures(uint32_t, uint32_t* count, const uint32_t** ids) {
    *count = 0;
    *ids = nullptr;
}

// Blocks until the device has passed the event. The flush flag pushes queued commands to the
// device; without it the loop could spin on work that was never submitted. Only S_FALSE keeps it
// waiting, so an error such as a lost device ends the loop too.
void DrawBenchWait(IDirect3DQuery9* query) {
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
}

} // namespace

int main() {
    HGrDevice device = Dx9TestCreateSuiteDevice(64, 32, false);
    if (!device) {
        std::printf("no Direct3D 9 device on this display\n");
        return 1;
    }
    Dx9Context* context = Dx9DdiTestGetContext(IGrDeviceResolve(device)->m_id);
    IDirect3DQuery9* query = nullptr;
    if (!context || !context->device ||
        FAILED(context->device->CreateQuery(D3DQUERYTYPE_EVENT, &query))) {
        std::printf("no device\n");
        HandleClose(device);
        return 1;
    }
    // Starts from the driver's own table and replaces only the entries below, so the batch gets
    // its material, geometry and matrices from the constant answers above, and their cost stays
    // small in the timing.
    GrDdiCallbacks table = Dx9DdiGetCallbacks();
    table.DdiMaterialGetPass = DrawBenchGetPass;
    table.DdiMaterialIsBinary = DrawBenchIsBinary;
    table.DdiIdSetBit = DrawBenchSetBit;
    table.GrPerfAddCounter = DrawBenchAddCounter;
    table.DdiDeviceGetMetric = DrawBenchGetMetric;
    table.DdiDeviceGetConstants = DrawBenchGetConstants;
    table.DdiGeosetGetIndices = DrawBenchGetIndices;
    table.DdiGeosetGetVertices = DrawBenchGetVertices;
    table.DdiFrustumGetView = DrawBenchGetView;
    table.DdiModelGetMatrices4x4 = DrawBenchGetMatrices;
    table.DdiTextureListGet = DrawBenchGetTextures;
    Dx9ShaderTestSetCallbacks(&table);
    IDxShaderDestroyAll(context);
    IDxShaderResetStates(context);

    const GrFvfLayout layout = GrFvfGetLayout(s_drawBenchFvf);
    // Everything starts at zero, so the loop below writes positions only and the texture
    // coordinates stay 0.
    s_drawBenchVertices.assign(size_t(layout.size) * 4, 0);
    const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    for (uint32_t i = 0; i < 4; ++i) {
        const float position[3] = {corners[i][0], corners[i][1], 0.5f};
        // The position is the first element of a vertex in this format, so its three floats (12
        // bytes) go at the start of each stride.
        std::memcpy(&s_drawBenchVertices[size_t(i) * layout.size], position, 12);
    }

    // One batch: a shader, a texture list, then 1,000 draws of geoset 1 in one layer.
    std::vector<uint64_t> words((sizeof(DdiDrawBatch) + sizeof(DdiSetShader) + sizeof(DdiSetTextures) +
                                 DRAW_BENCH_ITEMS * DdiPacketSize(sizeof(DdiDraw))) / 8 + 1, 0);
    // The storage is made of 64-bit words to align the packets; the extra word covers the
    // remainder lost in the division by 8. The zero fill gives a defined value to every packet
    // field not set below.
    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    auto* batch = reinterpret_cast<DdiDrawBatch*>(bytes);
    batch->hdr = {uint32_t(sizeof(DdiDrawBatch)), DDI_DRAW_BATCH};
    // Running byte offset of the next packet; after the last draw it is the length of the whole
    // batch, its own header included.
    uint32_t at = sizeof(DdiDrawBatch);
    auto* shader = reinterpret_cast<DdiSetShader*>(bytes + at);
    shader->hdr = {uint32_t(sizeof(DdiSetShader)), DDI_SET_SHADER};
    shader->shaderId = 1;
    shader->shaderFlags = DX9_DRAW_SHADER_TEXTURE_FACTOR;
    at += sizeof(DdiSetShader);
    auto* textures = reinterpret_cast<DdiSetTextures*>(bytes + at);
    textures->hdr = {uint32_t(sizeof(DdiSetTextures)), DDI_SET_TEXTURES};
    at += sizeof(DdiSetTextures);
    for (uint32_t i = 0; i < DRAW_BENCH_ITEMS; ++i) {
        auto* draw = reinterpret_cast<DdiDraw*>(bytes + at);
        draw->hdr = {DdiPacketSize(sizeof(DdiDraw)), DDI_DRAW_GEOSET};
        draw->modelId = 1;
        draw->geometryId = 1;
        draw->frustumId = 1;
        draw->color = 0xFFFF0000;
        // Steps by the size written in the header, the same rounded size the allocation counted,
        // so a reader walking the headers lands on each packet.
        at += draw->hdr.size;
    }
    batch->length = at;

    IDirect3DDevice9* d3d = context->device;
    Dx9DrawBatch(context, batch); // shader, vertex program and buffers made before timing
    // Drains the set-up work, which would otherwise be charged to the first timed round.
    DrawBenchWait(query);
    // The raw loop draws from the buffers the batch made.
    DxBufferAlloc *vertices = nullptr, *indices = nullptr;
    Dx9BufferTestGetGeoset(context, 1, &vertices, &indices);
    if (!vertices || !indices || !vertices->buffer || !indices->buffer) {
        std::printf("no buffers\n");
        return 1;
    }
    uint32_t firstVertex, vertexCount, firstIndex, indexCount;
    // The ranges give where this geoset starts inside its buffers. The raw loop passes firstVertex
    // as the base vertex, so indices 0 to 3 stay relative to it, and firstIndex as the start
    // index.
    Dx9BufferGetRange(vertices, &firstVertex, &vertexCount);
    Dx9BufferGetRange(indices, &firstIndex, &indexCount);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    UINT offset, stride;
    Dx9BufferSelectVertices(context, vertices);
    Dx9BufferSelectIndices(context, indices);
    // Reads back what the two selections bound. Both getters add a reference, which the Release
    // calls after the rounds give back.
    d3d->GetStreamSource(0, &vb, &offset, &stride);
    d3d->GetIndices(&ib);

    // Shortest seconds so far, ours then raw; the huge start value lets the first round replace
    // it.
    double best[2] = {1e30, 1e30};
    for (uint32_t round = 0; round < DRAW_BENCH_ROUNDS; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        Dx9DrawBatch(context, batch);
        DrawBenchWait(query);
        // Ends our interval and starts the raw one. Each interval contains its own wait, so
        // neither side leaves device work for the other to pay.
        auto t1 = std::chrono::steady_clock::now();
        // The raw loop with the states the batch left (its format, fixed-function shading).
        for (uint32_t i = 0; i < DRAW_BENCH_ITEMS; ++i) {
            d3d->SetStreamSource(0, vb, 0, stride);
            d3d->SetIndices(ib);
            // Six indices divided by 3 make two triangles per draw.
            d3d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(firstVertex), 0, vertexCount, firstIndex,
                                      indexCount / 3);
        }
        DrawBenchWait(query);
        auto t2 = std::chrono::steady_clock::now();
        double ours = std::chrono::duration<double>(t1 - t0).count();
        double raw = std::chrono::duration<double>(t2 - t1).count();
        best[0] = ours < best[0] ? ours : best[0];
        best[1] = raw < best[1] ? raw : best[1];
    }
    // Direct3D 9 draws need an open scene and the raw loop opens none itself, so the scene is
    // ended only after the last round.
    Dx9DevEndScene(context);
    vb->Release();
    ib->Release();
    // A time of zero would make the divisions below meaningless, so it counts as a failure.
    if (!BenchDeviceAlive(device, "dx9_draw_bench") || !(best[0] > 0) || !(best[1] > 0))
        return 1;
    // For example, a best round of 4 ms gives 250,000 draws per second; against a raw 2 ms
    // (500,000) the ratio prints as 0.50x, so below 1 means ours is slower.
    double oursRate = DRAW_BENCH_ITEMS / best[0];
    double rawRate = DRAW_BENCH_ITEMS / best[1];
    std::printf("\nDirect3D 9 draw batches under Wine (draws per second, best of %u rounds)\n", DRAW_BENCH_ROUNDS);
    std::printf("%-48s %12s %12s %8s\n", "case", "ours", "raw", "ratio");
    std::printf("%-48s %12.0f %12.0f %7.2fx\n", "1,000 unchanged geoset draws in one batch", oursRate, rawRate,
                oursRate / rawRate);
    // Withdrawn while the local table still exists and before the device is closed.
    Dx9ShaderTestSetCallbacks(nullptr);
    query->Release();
    HandleClose(device);
    return 0;
}
