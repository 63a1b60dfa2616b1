// The world map's tile view on a real Direct3D 9 device (Wine's, on llvmpipe under Xvfb) at
// 1280 x 1024: Update + Render + RenderMarker of the large fixture world at detail 0.5
// with clouds, the frontier and footprints, every chunk of the window loaded, each frame
// presented and waited for. The peer is a bare Direct3D 9 loop over the same quads (the
// geometry read back from the view's models), the same texture objects and the same
// colours, one DrawIndexedPrimitive per draw call the view's frame made. Prints wall and
// this thread's CPU ms per frame against 16.7 ms and 11.1 ms, the batches and the draw
// calls, and ours / peer.
#include "BenchDevice.h"
#include "BenchUtil.h"
#include "uifixture/UiFixtureMap.h"
#include "uifixture/UiFixtureMapView.h"

#include "Kv/AgentView/AvTrail.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Ui/Game/Map/GmMapHelpers.h"
#include "Kv/Ui/Game/Map/Os/Win32/GmMapView.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// One map unit is one pixel here: the device is created at this size, and MVB_VISIBLE spans the
// same 1280 x 1024 in map units.
constexpr uint32_t MVB_CX = 1280, MVB_CY = 1024;
constexpr uint32_t MVB_WORLD = uifix::MAP_VIEW_LARGE_WORLD;
constexpr double MVB_FRAME_MS = 1000.0 / 60, MVB_FAST_FRAME_MS = 1000.0 / 90;
// Frames timed per side and round. MvbTime divides its totals by this, so it must stay above zero.
const int MVB_FRAMES = bench::Size(200, 3);
const int MVB_WARM = bench::Size(30, 3);
// Over the fixture's frontier (x 1000 to 1410, y 850 to 1150).
const Rect2f MVB_VISIBLE = {600, 500, 600 + float(MVB_CX), 500 + float(MVB_CY)};

// Filled by main before MvbRecord is installed as the lookup. MvbRecord hands out pointers to the
// entries, which a std::map keeps in place when others are added.
std::map<uint32_t, ConstMissionData> s_mvbRecords;

// Fixture missions are answered from s_mvbRecords; an id not found there falls through to the
// client's own data.
const ConstMissionData* MvbRecord(uint32_t mission) {
    const auto it = s_mvbRecords.find(mission);
    return it != s_mvbRecords.end() ? &it->second : ConstMissionGetClientData(mission);
}

// Chunk images of the large world: 64 x 64, a colour per chunk.
std::vector<uifix::File> MvbChunkFiles() {
    std::vector<uifix::File> files;
    const ConstWorldData* data = ConstWorldGetData(MVB_WORLD);
    for (uint32_t y = 0; y < data->chunkCY; ++y) {
        for (uint32_t x = 0; x < data->chunkCX; ++x) {
            const char16_t* name = ConstWorldMapGetChunkFile(MVB_WORLD, {x, y});
            // A chunk without a file name gets no image, so the archive may hold fewer images than
            // the grid has chunks.
            if (!name)
                continue;
            uifix::File file;
            file.fileId = ExtractArchiveFileId(name, &file.stream);
            // Red comes from the column and green from the row, with full alpha: chunk (3, 2)
            // gives 0xFF302840. The fields are joined by OR, so a row of 13 or more (13 * 20 =
            // 260) would run over into red.
            file.bytes =
                uifix::MakeBmp(64, 64, 0xFF000000u | (x * 16) << 16 | (y * 20) << 8 | 0x40);
            files.push_back(file);
        }
    }
    return files;
}

// The argument of MvbDraw. capture is set for a single frame and null otherwise, so the timed
// frames don't pay for copying handles.
struct MvbBatches {
    uint32_t batches = 0;
    std::vector<HGrModel>* capture = nullptr;
};

// The view's own draw, counted (and the models kept once, for the peer).
void MvbDraw(void* arg, uint32_t count, const HGrModel models[]) {
    auto* b = static_cast<MvbBatches*>(arg);
    // Counts calls, not models: one call with twelve models is one batch.
    ++b->batches;
    if (b->capture)
        b->capture->insert(b->capture->end(), models, models + count);
    // The view's drawing goes through this procedure once it is installed, so the models must be
    // passed on here to reach the device.
    GrDeviceRenderModels(nullptr, count, models, 0);
}

// CPU seconds, kernel plus user, of the calling thread. Work done on other threads shows up in the
// wall time but not here.
double MvbThreadCpu() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        // A FILETIME counts units of 100 ns, hence 1e-7: a count of 10,000,000 is one second.
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

// Blocks until the device has finished what was submitted before the event. The loop spins without
// sleeping, so the waiting is part of the CPU time measured for both sides. A result other than
// S_FALSE ends it, so an error such as a lost device can't hang the run.
void MvbWait(IDirect3DQuery9* query) {
    query->Issue(D3DISSUE_END);
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
}

// One DrawIndexedPrimitive of the peer.
struct MvbPeerDraw {
    uint32_t layout; // index into the peer's vertex formats
    // Borrowed from the engine's textures without a reference of their own, so the view's textures
    // must outlive the peer's frames. A null second entry means a draw with one texture stage.
    IDirect3DBaseTexture9* texture[2];
    // The submodel's colour, applied through the texture factor instead of the vertices.
    uint32_t color;
    // startIndex counts in the index buffer shared by the layouts, while baseVertex counts
    // vertices in the draw's own layout buffer.
    uint32_t baseVertex, vertexCount, startIndex, triangles;
};

// One vertex format with the geometry that uses it. Vertices gather in memory while Capture runs
// and are copied into the device buffer once at its end; a format without draws keeps a null
// buffer.
struct MvbLayout {
    DWORD fvf;
    uint32_t stride;
    std::vector<uint8_t> vertices;
    IDirect3DVertexBuffer9* buffer = nullptr;
};

// Replays one captured frame of the view with bare device calls. Capture runs once: it turns the
// models into a flat draw list through Add, then builds the buffers. Frame may then run as often
// as needed and changes none of that data. The object owns its buffers, so it must be destroyed
// while the device still exists.
class CMvbPeer {
public:
    CMvbPeer(Dx9Context* context, const Rect2f& visible)
        : m_context(context), m_device(context->device), m_visible(visible) {
        // The strides are 5 floats (20 bytes), 5 floats and a colour (24), and 7 floats with two
        // texture coordinates (28). They must stay distinct, because Capture finds a geoset's
        // format by its stride alone. Index 0 must stay position plus one coordinate: the
        // footprints and the marker are built in that form.
        m_layouts.push_back({D3DFVF_XYZ | D3DFVF_TEX1, 20, {}});
        m_layouts.push_back({D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24, {}});
        m_layouts.push_back({D3DFVF_XYZ | D3DFVF_TEX2, 28, {}});
    }
    ~CMvbPeer() {
        for (MvbLayout& layout : m_layouts)
            if (layout.buffer)
                layout.buffer->Release();
        if (m_indexBuffer)
            m_indexBuffer->Release();
    }

    // The submodels of the captured models as draws; the footprints (a dynaset) and the
    // marker (a world transform) from the view's own positions.
    bool Capture(const std::vector<HGrModel>& models, const GmMapView& view) {
        // The models come in the order the view drew them, and the draw list keeps it, since
        // overlapping blended quads depend on it.
        for (HGrModel handle : models) {
            CIGrModel* model = IGrModelFromHandle(handle);
            for (const GrSubmodel& sub : model->m_submodel) {
                if (!sub.visible)
                    continue;
                // A dynaset has no geoset to read back, so the quads are built again from the
                // view's footprint positions and join one draw.
                if (sub.dynaset) {
                    std::vector<float> v;
                    std::vector<uint16_t> idx;
                    for (uint32_t k = 0; k < view.FootprintCount(); ++k) {
                        const Coord2f p = view.Footprint(k);
                        // Map y grows downwards and model y upwards, hence the minus. With s = 4 a
                        // footprint at (700, 600) covers x 696 to 704 and y -604 to -596.
                        const float x = p.x, y = -p.y, s = 4;
                        const float q[20] = {x - s, y - s, 0, 0, 0, x + s, y - s, 0, 1, 0,
                                             x - s, y + s, 0, 0, 1, x + s, y + s, 0, 1, 1};
                        v.insert(v.end(), q, q + 20);
                        // 16-bit indices reach 65,535, so one draw can hold 16,384 footprints of
                        // four vertices.
                        const uint16_t b = uint16_t(4 * k);
                        const uint16_t i6[6] = {b, uint16_t(b + 3), uint16_t(b + 2),
                                                b, uint16_t(b + 1), uint16_t(b + 3)};
                        idx.insert(idx.end(), i6, i6 + 6);
                    }
                    Add(0, reinterpret_cast<const uint8_t*>(v.data()), uint32_t(v.size() / 5),
                        idx.data(), uint32_t(idx.size()), sub);
                    continue;
                }
                const CIGrGeosetData* g = sub.geoset ? sub.geoset->m_data : nullptr;
                // Geometry that can't be read fails the whole capture; main then measures nothing,
                // because a peer with missing quads would look too fast.
                if (!g)
                    return false;
                uint32_t layout = 0;
                // Ends at m_layouts.size() when no format has this stride, which is also a
                // failure.
                while (layout < m_layouts.size() && m_layouts[layout].stride != g->m_vertexSize)
                    ++layout;
                if (layout == m_layouts.size())
                    return false;
                Add(layout, g->m_vertices, g->m_vertexCount, g->m_indices, g->m_indexCount, sub);
            }
        }
        // The marker drawn last: its unit quad through its world transform.
        const GmMapMarker& marker = view.Marker(view.MarkerIndex());
        // A marker without a finite position is left out, and the peer then has no marker draw.
        if (std::isfinite(marker.pos.x)) {
            // s is the quad's side in map units and the angle turns it clockwise on screen. At
            // angle 0 the first corner lies at (pos.x - 12, -pos.y - 12); at a quarter turn it
            // moves to (pos.x - 12, -pos.y + 12).
            const float s = 24, c = std::cos(marker.angle), n = std::sin(marker.angle);
            float v[20];
            const float corners[4][4] = {
                {-0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 0}, {0.5f, -0.5f, 1, 1}, {0.5f, 0.5f, 1, 0}};
            for (int i = 0; i < 4; ++i) {
                const float x = corners[i][0] * s, y = corners[i][1] * s;
                v[5 * i + 0] = marker.pos.x + x * c + y * n;
                v[5 * i + 1] = -marker.pos.y - x * n + y * c;
                v[5 * i + 2] = 0;
                v[5 * i + 3] = corners[i][2];
                v[5 * i + 4] = corners[i][3];
            }
            const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
            // Texture and colour come from the marker's own submodel; only the corners are
            // computed here.
            Add(0, reinterpret_cast<const uint8_t*>(v), 4, idx, 6,
                IGrModelFromHandle(marker.quad)->m_submodel[0]);
        }
        for (MvbLayout& layout : m_layouts) {
            // No draw refers to an empty layout, so Frame won't select its missing buffer.
            if (layout.vertices.empty())
                continue;
            if (FAILED(m_device->CreateVertexBuffer(UINT(layout.vertices.size()),
                                                    D3DUSAGE_WRITEONLY, layout.fvf, D3DPOOL_MANAGED,
                                                    &layout.buffer, nullptr)))
                return false;
            void* at = nullptr;
            layout.buffer->Lock(0, 0, &at, 0);
            std::memcpy(at, layout.vertices.data(), layout.vertices.size());
            layout.buffer->Unlock();
        }
        if (FAILED(m_device->CreateIndexBuffer(UINT(m_indices.size() * 2), D3DUSAGE_WRITEONLY,
                                               D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_indexBuffer,
                                               nullptr)))
            return false;
        void* at = nullptr;
        m_indexBuffer->Lock(0, 0, &at, 0);
        std::memcpy(at, m_indices.data(), m_indices.size() * 2);
        m_indexBuffer->Unlock();
        // With every draw culled there is nothing to compare with, so an empty list counts as
        // failure.
        return !m_draws.empty();
    }

    uint32_t DrawCount() const { return uint32_t(m_draws.size()); }

    // Draws the list and presents it, matching the clear, draw and end-of-frame steps of the
    // view's side. The caller passes the rectangle that was given to the constructor; a different
    // one would show areas whose quads Add has dropped.
    void Frame(const Rect2f& visible) {
        IDirect3DDevice9* d = m_device;
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->BeginScene();
        // View space to clip space: translate by (-x0, y1), then the orthographic rectangle
        // (0, 0) to (w, h).
        const float w = visible.x1 - visible.x0, h = visible.y1 - visible.y0;
        const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
        // The translation sits in the last row, as Direct3D multiplies row vectors. For x from 600
        // to 1880, w is 1280: x = 600 gives -1 and x = 1880 gives 1. For map y from 500 to 1524,
        // vertex y = -500 gives 1, the top of the screen, and -1524 gives -1.
        const D3DMATRIX projection = {{{2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1, 0,
                                        -visible.x0 * 2 / w - 1, visible.y1 * 2 / h - 1, 0, 1}}};
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetTransform(D3DTS_VIEW, &identity);
        d->SetTransform(D3DTS_PROJECTION, &projection);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Without a depth test the draw order alone decides what lies on top, which is why Capture
        // adds the marker last.
        d->SetRenderState(D3DRS_ZENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Stage 0 multiplies the texture by the texture factor in colour and alpha, so a draw's
        // tint needs one render state and no vertex change.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        d->SetIndices(m_indexBuffer);
        // Neither value matches a real layout or stage count, so the first draw sets both. Later
        // draws change them only when they differ, which keeps the peer's state calls low.
        uint32_t layout = ~0u, stages = ~0u;
        for (const MvbPeerDraw& draw : m_draws) {
            if (draw.layout != layout) {
                layout = draw.layout;
                d->SetFVF(m_layouts[layout].fvf);
                d->SetStreamSource(0, m_layouts[layout].buffer, 0, m_layouts[layout].stride);
            }
            // A second texture multiplies the first and reads the second coordinate set; with one
            // texture stage 1 is switched off, so nothing is carried over from the previous draw.
            const uint32_t want = draw.texture[1] ? 2 : 1;
            if (want != stages) {
                stages = want;
                d->SetTextureStageState(1, D3DTSS_COLOROP,
                                        want == 2 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
                d->SetTextureStageState(1, D3DTSS_ALPHAOP,
                                        want == 2 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
                d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, want == 2 ? 1 : 0);
            }
            d->SetTexture(0, draw.texture[0]);
            d->SetTexture(1, draw.texture[1]);
            d->SetRenderState(D3DRS_TEXTUREFACTOR, draw.color);
            // The device adds baseVertex to each index, so the 16-bit indices stay as captured
            // even when the shared vertex buffer grows past 65,536 vertices.
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(draw.baseVertex), 0, draw.vertexCount,
                                    draw.startIndex, draw.triangles);
        }
        // Unbinding drops the device's references to the engine's textures before the frame ends.
        d->SetTexture(0, nullptr);
        d->SetTexture(1, nullptr);
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    // Appends one draw, or nothing when its bounding box misses the visible rectangle. The
    // vertices must have the stride of the given layout and begin with x and y as floats. A draw
    // is kept or dropped whole, so the footprints stand or fall together.
    void Add(uint32_t layout, const uint8_t* vertices, uint32_t vertexCount,
             const uint16_t* indices, uint32_t indexCount, const GrSubmodel& sub) {
        MvbLayout& l = m_layouts[layout];
        // What lies outside the visible rectangle the view's frustum drops: so does the peer.
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (uint32_t i = 0; i < vertexCount; ++i) {
            float p[2];
            std::memcpy(p, vertices + size_t(i) * l.stride, 8);
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
        // The rectangle's y is negated to match the vertices: map y 500 to 1524 becomes -1524 to
        // -500, so a quad at -400 to -300 is dropped. With no vertices the bounds stay at their
        // infinities and the first test returns.
        if (hi[0] < m_visible.x0 || lo[0] > m_visible.x1 || hi[1] < -m_visible.y1 ||
            lo[1] > -m_visible.y0)
            return;
        MvbPeerDraw draw = {};
        draw.layout = layout;
        // Taken before the insertions below, so it points at the first new vertex: 80 bytes
        // already stored at stride 20 give 4. startIndex follows the same rule.
        draw.baseVertex = uint32_t(l.vertices.size() / l.stride);
        draw.vertexCount = vertexCount;
        draw.startIndex = uint32_t(m_indices.size());
        draw.triangles = indexCount / 3;
        draw.color = sub.color;
        const auto& textures = sub.material->m_collage->m_texture;
        // The peer has two stages, so textures beyond the second are ignored. An id the device
        // context doesn't know leaves a null texture.
        for (uint32_t k = 0; k < textures.Count() && k < 2; ++k) {
            CDx9Texture* t = Dx9TexFind(m_context, textures[k]->m_id);
            draw.texture[k] = t ? t->texture : nullptr;
        }
        l.vertices.insert(l.vertices.end(), vertices, vertices + size_t(vertexCount) * l.stride);
        m_indices.insert(m_indices.end(), indices, indices + indexCount);
        m_draws.push_back(draw);
    }

    Dx9Context* m_context;
    IDirect3DDevice9* m_device;
    // In map coordinates, y downwards, unlike the stored vertices.
    Rect2f m_visible;
    std::vector<MvbLayout> m_layouts;
    std::vector<uint16_t> m_indices;
    IDirect3DIndexBuffer9* m_indexBuffer = nullptr;
    std::vector<MvbPeerDraw> m_draws;
};

// Averages per frame, in milliseconds.
struct MvbTimes {
    double wallMs, cpuMs;
};

// Runs the frame function MVB_FRAMES times and waits for the device after each one, so frames
// can't queue up and the wall time includes their rendering. For example, 3 s over 200 frames is
// 15 ms.
template <class Fn> MvbTimes MvbTime(Fn&& frame, IDirect3DQuery9* query) {
    const double cpu0 = MvbThreadCpu();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < MVB_FRAMES; ++i) {
        frame();
        MvbWait(query);
    }
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return {wall / MVB_FRAMES, (MvbThreadCpu() - cpu0) * 1000 / MVB_FRAMES};
}

} // namespace

// Prepares the device, archive, world and view, warms up, counts one frame, captures another for
// the peer, then times both sides in turn. The exit code is 0 only if the rounds were measured and
// the device survived them.
int main() {
    ErrTestSetUnattended(true);
    HGrDevice device = Dx9TestCreateSuiteDevice(MVB_CX, MVB_CY, false);
    if (!device) {
        std::printf("no Direct3D 9 device on this display\n");
        return 1;
    }
    // The peer draws on the engine's own device, which lets it use the same texture objects.
    Dx9Context* context = Dx9DdiTestGetContext(IGrDeviceResolve(device)->m_id);
    IDirect3DQuery9* query = nullptr;
    if (!context || !context->device ||
        FAILED(context->device->CreateQuery(D3DQUERYTYPE_EVENT, &query))) {
        std::printf("no device\n");
        Dx9TestCloseSuiteDevice(device);
        return 1;
    }
    const char16_t* archivePath = u"GmMapViewBench.dat";
    uint32_t error = 0;
    // Removes what an earlier run may have left. A missing file is no problem, so the error isn't
    // checked.
    FileDelete(archivePath, &error);
    std::vector<uifix::File> files = uifix::MapFiles();
    for (uifix::File& file : uifix::MapViewFiles())
        files.push_back(std::move(file));
    for (uifix::File& file : MvbChunkFiles())
        files.push_back(std::move(file));
    if (!uifix::WriteArchive(archivePath, files, &error)) {
        std::printf("the archive could not be written (%u)\n", error);
        return 1;
    }
    HArchive archive = ArchiveOpen(archivePath, FILE_OPEN_READ, &error, nullptr);
    ArchiveSetDefault(archive);
    PropContext* propContext = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(propContext);
    TimeUseSystemClock();
    GrDeviceSetCurrent(device);
    ImgStartup();
    for (const uifix::MapLocation& location : uifix::MapLocations())
        s_mvbRecords[location.mission] = uifix::MapMissionRecord(location);
    // Installed after the records are filled and removed again once the view is deleted.
    GmMapTestSetMissionData(MvbRecord);
    // Explored everywhere, so that chunks and satellite tiles show.
    const ConstWorldData* data = ConstWorldGetData(MVB_WORLD);
    CharCliContext* chars = CharCliContextGet();
    chars->mapDims = {data->chunkCX * 16, data->chunkCY * 16};
    // One bit per cell, 32 to a word. A chunk is 16 x 16 = 256 cells, so the division leaves no
    // remainder: 8 x 8 chunks would need 16,384 bits, or 512 words.
    chars->mapBits.SetCount(chars->mapDims.x * chars->mapDims.y / 32, 0);
    for (uint32_t& word : chars->mapBits)
        word = ~0u;
    // A trail over the map rectangle (the visible one): a footprint every other cell.
    const GmMapRect mapRect = {uint32_t(MVB_VISIBLE.x0), uint32_t(MVB_VISIBLE.y0),
                               uint32_t(MVB_VISIBLE.x1), uint32_t(MVB_VISIBLE.y1)};
    // The trail's area takes 96 units per unit of the map rectangle: 1,280 * 96 = 122,880 across.
    const float unitsX = float(MVB_CX) * 96, unitsY = float(MVB_CY) * 96;
    AvTrailInitialize({0, 0, unitsX, unitsY});
    uint32_t recorded = 0;
    // Steps of two cells put each point in a cell of its own. The sum must end above zero, or main
    // skips the timing.
    for (float y = 600; y < unitsY; y += 2 * AV_TRAIL_CELL)
        for (float x = 600; x < unitsX; x += 2 * AV_TRAIL_CELL)
            recorded += AvTrailRecord({x, y});

    MvbBatches batches;
    auto* view = new GmMapView(MVB_WORLD, GM_MAP_VIEW_FLAG_CLOUDS);
    view->TestSetBatchProc(MvbDraw, &batches);
    view->SetVisibleRect(MVB_VISIBLE);
    view->SetChunkWindow(MVB_VISIBLE);
    view->SetMapRect(mapRect);
    view->ShowFootprints(true);
    view->SetFocusPoint({1200, 1000});
    view->SetMarkers(7, {1500, 700}, {900, 1300});
    view->SetTransparency(1);
    view->SetDetailAmount(0.5f);
    view->RebuildFrontierModels();
    const uint32_t black = 0xFF000000;
    // One complete frame of the view. The step given to Update is fixed, so the animation advances
    // by the same amount however slow the frame was.
    auto ours = [&] {
        GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &black);
        view->Update(1.0f / 60);
        view->Render();
        view->RenderMarker();
        GrDeviceEndFrame(device);
    };
    // Runs before the counts and timings, which keeps the cost of the first frames out of them.
    for (int i = 0; i < MVB_WARM; ++i) {
        ours();
        MvbWait(query);
    }
    batches.batches = 0;
    ours();
    const uint32_t frameBatches = batches.batches - 1; // the marker is drawn alone
    // Read after ours() has ended its frame, so the last frame is the one just counted.
    const uint32_t drawCalls = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME);
    uint32_t chunks = 0;
    for (GmMapChunk* c = view->ChunkCache().Head(); c; c = view->ChunkCache().Next(c))
        chunks += c->model != nullptr;

    std::vector<HGrModel> captured;
    batches.capture = &captured;
    // The capture pointer is set around this single frame; left set, it would add the handles
    // again in each timed frame.
    ours();
    batches.capture = nullptr;
    auto peer = std::make_unique<CMvbPeer>(context, MVB_VISIBLE);
    const bool captureOk = peer->Capture(captured, *view);

    std::printf("\nWorld-map tile view, world %u at 1280 x 1024, detail 0.5, clouds, frontier, "
                "%u footprints, %u chunks; wall and this thread's CPU ms per frame "
                "(presented and waited for), %d frames\n",
                MVB_WORLD, view->FootprintCount(), chunks, MVB_FRAMES);
    std::printf("batches %u (+1 marker), device draw calls: ours %u, peer %u\n", frameBatches,
                drawCalls, peer->DrawCount());
    bool measured = captureOk && recorded > 0 && chunks > 0;
    for (int round = 0; round < 2 && measured; ++round) {
        // The peer sets states directly on the device, behind the engine's back, so they are reset
        // before the view draws and again after the peer.
        IDxShaderResetStates(context);
        const MvbTimes a = MvbTime(ours, query);
        const MvbTimes b = MvbTime([&] { peer->Frame(MVB_VISIBLE); }, query);
        IDxShaderResetStates(context);
        // A ratio above 1 means the view is slower than the bare loop. The percentages are shares
        // of the frame budget: 8.35 ms is about 50 % of 16.7 ms.
        std::printf("round %d: ours %.3f ms wall (%.3f cpu), peer %.3f ms wall (%.3f cpu), "
                    "ours/peer %.2f; ours against 16.7 ms: %.0f %%, against 11.1 ms: %.0f %%\n",
                    round + 1, a.wallMs, a.cpuMs, b.wallMs, b.cpuMs, a.wallMs / b.wallMs,
                    100 * a.wallMs / MVB_FRAME_MS, 100 * a.wallMs / MVB_FAST_FRAME_MS);
        measured = a.wallMs > 0 && b.wallMs > 0;
    }
    measured = measured && BenchDeviceAlive(device, "gm_map_view_bench");
    if (!captureOk)
        std::printf("the peer could not read the view's geometry: nothing measured\n");

    // The peer goes first because it borrows the view's textures and holds device buffers. The
    // view goes before the trail, the mission lookup and the archive it was set up with, and the
    // device is closed last.
    peer.reset();
    delete view;
    AvTrailShutdown();
    GmMapTestSetMissionData(nullptr);
    query->Release();
    PropContextSet(nullptr);
    PropContextDestroy(propContext);
    HandleClose(archive);
    FileDelete(archivePath, &error);
    Dx9TestCloseSuiteDevice(device);
    return measured ? 0 : 1;
}
