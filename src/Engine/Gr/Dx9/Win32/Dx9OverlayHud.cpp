/*
 * Keeps a table of performance graphs and draws the selected one over the frame from
 * pre-transformed vertices. Dx9HudShow creates the table, Dx9HudAddSamples makes a graph on its
 * first packet and writes later values into its rings, and Dx9HudDraw lays the graph out when
 * needed and draws it. The rings are filled by a layout, so a graph keeps no samples until it has
 * been drawn once. Keys flip toggles or move the selection, which shows at the next draw. The
 * state hangs on context->hud until Dx9HudDestroy.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Hud.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Overlay.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"

#include <windows.h>

// The members follow the order that HUD_FVF implies, position with rhw and then colour. The size
// is also the stride given to DrawPrimitiveUP, so padding would break the drawing: 4 * 4 + 4 = 20
// bytes.
struct Dx9HudVertex {
    float x, y, z, rhw;
    uint32_t color;
};
static_assert(sizeof(Dx9HudVertex) == 20);

// Matches HUD_TEX_FVF, with the texture coordinates last: 20 + 2 * 4 = 28 bytes.
struct Dx9HudTexVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(Dx9HudTexVertex) == 28);

namespace {

constexpr DWORD HUD_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD HUD_TEX_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Graph ids come from the core's id manager; far beyond any real count is a fault.
constexpr uint32_t HUD_MAX_GRAPH_ID = 0x10000;

// Indices into a graph's label lists. HUD_LABEL_LISTS is their number, so it must stay last.
enum EHudLabels : uint32_t { HUD_LABEL_HEAD, HUD_LABEL_SERIES, HUD_LABEL_TOGGLES, HUD_LABEL_VALUES, HUD_LABEL_LISTS };

} // namespace

// One texture with a text in each row, and the quads that show those rows. The texture is made
// with the graph, while the quads are rebuilt at each layout.
struct Dx9HudLabelList {
    IDirect3DTexture9* texture = nullptr;
    uint32_t height = 0;
    TArray<Dx9HudTexVertex> quads;
};

// The next ring point to write, position, is shared by all series, so their curves advance
// together. Bit t of toggles is the state of toggle t, and colors has one entry for each series.
struct Dx9HudGraph {
    uint32_t graphId = 0;
    uint32_t position = 0;
    Dx9HudLayout layout = {};
    bool laidOut = false;
    float minimum = 0, maximum = 1;
    uint32_t seriesCount = 0;
    TArray<uint32_t> colors;
    uint32_t toggleCount = 0;
    uint32_t toggles = 0;
    bool togglesChanged = false;
    Dx9HudLabelList labels[HUD_LABEL_LISTS];
    TArray<Dx9HudVertex> rings; // seriesCount x layout.points
    TArray<Dx9HudVertex> lines; // line list: grid, toggle boxes and ticks
};

// The table is indexed by graph id and owns its graphs, with null for an id that has none. As slot
// 0 stays null, shown == 0 means that no graph is selected.
struct Dx9Hud {
    Dx9Context* context = nullptr;
    TArray<Dx9HudGraph*> graphs;
    uint32_t shown = 0;
    bool visible = true;
    IDirect3DTexture9* white = nullptr;
};

namespace {

// A null text counts as empty.
uint32_t HudStrLen(const char16_t* text) {
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    return n;
}

// White texels whose alpha is the GDI text's coverage.
IDirect3DTexture9* HudMakeLabels(Dx9Context* context, uint32_t count, const char16_t* const* texts,
                                 uint32_t* heightOut) {
    *heightOut = 0;
    if (!count || !context->device)
        return nullptr;
    const uint32_t width = DX9_HUD_LABEL_WIDTH;
    const uint32_t height = Dx9HudLabelHeight(count);
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(context->device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                              &texture, nullptr)))
        return nullptr;
    // From here on a failure does not return at once: the handles are tested one by one, so the
    // clean-up at the end frees whatever was created, and drawn decides whether the texture is
    // kept.
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height); // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    // Grey antialiasing gives all three colour channels the same coverage, so reading one of them
    // is enough below.
    HFONT font = CreateFontW(int(DX9_HUD_TEXT_HEIGHT), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Verdana");
    bool drawn = false;
    if (dc && bitmap && bits) {
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        MemZero(bits, size_t(width) * height * 4);
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, OPAQUE);
        for (uint32_t i = 0; i < count; ++i)
            TextOutW(dc, 0, int(DX9_HUD_TEXT_HEIGHT * i), reinterpret_cast<const wchar_t*>(texts[i]),
                     int(HudStrLen(texts[i])));
        // GDI may queue its calls, so they must be finished before the bitmap's memory is read
        // directly.
        GdiFlush();
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
            const uint32_t* source = static_cast<const uint32_t*>(bits);
            // Rows of a 32-bit bitmap have no padding and lie width texels apart, whereas the
            // texture's rows are locked.Pitch bytes apart.
            for (uint32_t y = 0; y < height; ++y) {
                auto row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
                // White text on black makes the low byte the coverage, which becomes the alpha:
                // 0x00808080 turns into 0x80FFFFFF.
                for (uint32_t x = 0; x < width; ++x)
                    row[x] = 0x00FFFFFF | (source[y * width + x] & 0xFF) << 24;
            }
            texture->UnlockRect(0);
            drawn = true;
        }
        // GDI does not delete a bitmap or font properly while it is selected, so the old objects
        // go back first.
        if (oldFont)
            SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
    }
    if (font)
        DeleteObject(font);
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    if (!drawn) {
        texture->Release();
        return nullptr;
    }
    *heightOut = height;
    return texture;
}

// With a count of 0 the texts are not read and may be null. The list then ends up with no texture
// and a height of 0.
void HudSetLabels(Dx9Context* context, Dx9HudLabelList* list, uint32_t count, const char16_t* const* texts) {
    if (list->texture)
        list->texture->Release();
    list->texture = HudMakeLabels(context, count, texts, &list->height);
}

void HudAddQuad(Dx9HudLabelList* list, float x, float y, uint32_t text, uint32_t color) {
    if (!list->texture)
        return; // a label that could not be made stays undrawn
    const float w = float(DX9_HUD_LABEL_WIDTH), h = float(DX9_HUD_TEXT_HEIGHT);
    // Dividing by the texture's full height, not by the number of texts, keeps the rows in place
    // even if the texture is taller than its texts.
    const float v0 = float(DX9_HUD_TEXT_HEIGHT * text) / float(list->height);
    const float v1 = float(DX9_HUD_TEXT_HEIGHT * (text + 1)) / float(list->height);
    // Clockwise on screen, so the default culling keeps it; half-pixel offset for texel centres.
    const Dx9HudTexVertex a = {x - 0.5f, y - 0.5f, 0, 1, color, 0, v0};
    const Dx9HudTexVertex b = {x + w - 0.5f, y - 0.5f, 0, 1, color, 1, v0};
    const Dx9HudTexVertex c = {x - 0.5f, y + h - 0.5f, 0, 1, color, 0, v1};
    const Dx9HudTexVertex d = {x + w - 0.5f, y + h - 0.5f, 0, 1, color, 1, v1};
    const Dx9HudTexVertex quad[6] = {a, b, c, c, b, d};
    for (const Dx9HudTexVertex& v : quad)
        list->quads.Add(v);
}

void HudAddLine(Dx9HudGraph* graph, float x0, float y0, float x1, float y1, uint32_t color) {
    graph->lines.Add({x0, y0, 0, 1, color});
    graph->lines.Add({x1, y1, 0, 1, color});
}

// Rebuilds the graph's vertices for a back-buffer size. The rings restart as flat lines at the
// bottom, so a resize or a flipped toggle drops the samples so far. Colours, toggles and label
// textures must be in place already.
void HudLayOut(Dx9HudGraph* g, uint32_t width, uint32_t height) {
    g->laidOut = true;
    g->togglesChanged = false;
    g->rings.Shrink(0);
    g->lines.Shrink(0);
    for (Dx9HudLabelList& list : g->labels)
        list.quads.Shrink(0);
    if (!Dx9HudLayoutMake(width, height, &g->layout))
        return;
    const Dx9HudLayout& l = g->layout;
    g->position = 0;
    // The rings lie one after another, with l.points vertices for each series. The x set here
    // stays, and later samples change only y.
    for (uint32_t s = 0; s < g->seriesCount; ++s)
        for (uint32_t i = 0; i < l.points; ++i)
            g->rings.Add({Dx9HudPointX(l, i), float(l.bottom), 0, 1, g->colors[s]});
    for (int32_t y : l.gridY)
        HudAddLine(g, float(l.left), float(y), float(l.right), float(y), DX9_HUD_GRID_COLOR);
    const int32_t span = l.bottom - l.top;
    for (uint32_t k = 1; k <= DX9_HUD_VALUE_LABELS; ++k) {
        // Text k - 1 goes (DX9_HUD_VALUE_LABELS - k) tenths of the span below the top, raised by 8
        // pixels. With top 100, span 200 and three tenths, y is 100 + 60 - 8 = 152.
        const float y = float(l.top + span * int32_t(DX9_HUD_VALUE_LABELS - k) / 10) - 8;
        HudAddQuad(&g->labels[HUD_LABEL_VALUES], float(l.right + 4), y, k - 1, 0xFFFFFFFF);
    }
    const float x = float(l.column);
    auto rowY = [&](uint32_t row) { return float(l.top + int32_t(DX9_HUD_ROW_PITCH * row)); };
    // Rows of the right-hand column, with a blank one before each heading. For two series the
    // title is row 0, the legend heading row 2, the series rows 3 and 4, the toggle heading row 6,
    // and the toggles start at row 7.
    uint32_t row = 0;
    HudAddQuad(&g->labels[HUD_LABEL_HEAD], x, rowY(row), 0, 0xFFFFFFFF);
    row += 2;
    HudAddQuad(&g->labels[HUD_LABEL_HEAD], x, rowY(row++), 1, 0xFFFFFFFF);
    for (uint32_t s = 0; s < g->seriesCount; ++s)
        HudAddQuad(&g->labels[HUD_LABEL_SERIES], x, rowY(row++), s, g->colors[s]);
    ++row;
    HudAddQuad(&g->labels[HUD_LABEL_HEAD], x, rowY(row++), 2, 0xFFFFFFFF);
    for (uint32_t t = 0; t < g->toggleCount; ++t, ++row) {
        // The state is baked into the vertices as colour and tick, which is why a flipped toggle
        // needs a new layout.
        const bool on = (g->toggles >> t) & 1;
        const uint32_t color = on ? DX9_HUD_TOGGLE_ON_COLOR : DX9_HUD_TOGGLE_OFF_COLOR;
        const float y = rowY(row), box = float(DX9_HUD_BOX);
        HudAddLine(g, x, y, x + box, y, color);
        HudAddLine(g, x + box, y, x + box, y + box, color);
        HudAddLine(g, x + box, y + box, x, y + box, color);
        HudAddLine(g, x, y + box, x, y, color);
        if (on) {
            HudAddLine(g, x + 3, y + 8, x + 7, y + 12, color);
            HudAddLine(g, x + 7, y + 12, x + 13, y + 3, color);
        }
        HudAddQuad(&g->labels[HUD_LABEL_TOGGLES], x + float(DX9_HUD_ROW_PITCH), y, t, color);
    }
}

// Asks the core to describe the graph, then copies the numbers and renders the texts at once, so
// that none of the core's pointers are kept. Without the callback the graph has an empty title, no
// series, no toggles and the range 0 to 1.
Dx9HudGraph* HudCreateGraph(Dx9Context* context, uint32_t graphId) {
    const GrDdiCallbacks& callbacks = Dx9DdiGetCallbacks();
    const char16_t* title = nullptr;
    uint32_t seriesCount = 0, toggleCount = 0, toggles = 0;
    const char16_t* const* seriesNames = nullptr;
    const uint32_t* seriesColors = nullptr;
    const float* range = nullptr;
    const char16_t* const* toggleNames = nullptr;
    if (callbacks.DdiPerfGraphGetData)
        callbacks.DdiPerfGraphGetData(graphId, &title, &seriesCount, &seriesNames, &seriesColors, &range,
                                      &toggleCount, &toggleNames, &toggles);
    auto g = new Dx9HudGraph;
    g->graphId = graphId;
    // Both arrays are read for each series, so if either is missing the count drops to 0.
    g->seriesCount = seriesNames && seriesColors ? seriesCount : 0;
    for (uint32_t s = 0; s < g->seriesCount; ++s)
        g->colors.Add(seriesColors[s]);
    if (range) {
        g->minimum = range[0];
        g->maximum = range[1];
    }
    g->toggleCount = toggleNames ? (toggleCount < DX9_HUD_TOGGLES ? toggleCount : DX9_HUD_TOGGLES) : 0;
    g->toggles = toggles;

    const char16_t* head[3] = {title ? title : u"", u"Legend", u"Toggles"};
    HudSetLabels(context, &g->labels[HUD_LABEL_HEAD], 3, head);
    HudSetLabels(context, &g->labels[HUD_LABEL_SERIES], g->seriesCount, seriesNames);
    HudSetLabels(context, &g->labels[HUD_LABEL_TOGGLES], g->toggleCount, toggleNames);
    char values[DX9_HUD_VALUE_LABELS][DX9_HUD_LABEL_CHARS];
    Dx9HudValueLabels(g->minimum, g->maximum, values);
    char16_t wide[DX9_HUD_VALUE_LABELS][DX9_HUD_LABEL_CHARS];
    const char16_t* valueTexts[DX9_HUD_VALUE_LABELS];
    for (uint32_t k = 0; k < DX9_HUD_VALUE_LABELS; ++k) {
        // Going through uint8_t avoids sign extension: where char is signed, 0xB0 would otherwise
        // widen to 0xFFB0 instead of 0x00B0.
        for (uint32_t i = 0; i < DX9_HUD_LABEL_CHARS; ++i)
            wide[k][i] = char16_t(uint8_t(values[k][i]));
        valueTexts[k] = wide[k];
    }
    HudSetLabels(context, &g->labels[HUD_LABEL_VALUES], DX9_HUD_VALUE_LABELS, valueTexts);
    if (callbacks.DdiIdSetBit)
        callbacks.DdiIdSetBit(context->m_deviceIndex, DDI_ID_PERF_GRAPH, graphId);
    return g;
}

// The caller must clear or drop the table slot, which would otherwise point to freed memory.
void HudDestroyGraph(Dx9HudGraph* g) {
    for (Dx9HudLabelList& list : g->labels)
        if (list.texture)
            list.texture->Release();
    delete g;
}

// Null if shown is 0, past the end of the table or the id of a released graph.
Dx9HudGraph* HudShownGraph(const Dx9Hud* hud) {
    return hud->shown < hud->graphs.Count() ? hud->graphs[hud->shown] : nullptr;
}

// The selection helper wants an array of bool, so the table is reduced to one byte for each slot,
// 1 where a graph exists. The cast relies on the two types having the same size.
void HudSelectFrom(Dx9Hud* hud, uint32_t from, bool backwards) {
    TArray<uint8_t> filled;
    filled.SetCount(hud->graphs.Count());
    for (uint32_t i = 0; i < filled.Count(); ++i)
        filled[i] = hud->graphs[i] != nullptr;
    static_assert(sizeof(bool) == sizeof(uint8_t));
    hud->shown = Dx9HudSelectNext(reinterpret_cast<const bool*>(filled.Ptr()), filled.Count(), from, backwards);
}

} // namespace

// The device is checked first, so even hiding fails when it is missing or lost. Hiding keeps the
// graphs, and they go on taking samples meanwhile.
uint32_t Dx9HudShow(Dx9Context* context, bool show) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    if (!show) {
        if (context->hud)
            context->hud->visible = false;
        return DDI_RESULT_OK;
    }
    if (!context->hud) {
        context->hud = new Dx9Hud;
        context->hud->context = context;
        context->hud->graphs.Add(nullptr); // slot 0 stays empty
    }
    context->hud->visible = true;
    return DDI_RESULT_OK;
}

// Ignored packets still answer DDI_RESULT_OK. The samples must hold one value for each series of
// the graph.
uint32_t Dx9HudAddSamples(Dx9Context* context, const DdiPerfGraph& packet) {
    Dx9Hud* hud = context ? context->hud : nullptr;
    if (!hud || !packet.graphId || packet.graphId >= HUD_MAX_GRAPH_ID)
        return DDI_RESULT_OK;
    const uint32_t id = packet.graphId;
    // Ids index the table directly, so it grows up to the id: id 5 on a new table of one slot adds
    // five nulls. HUD_MAX_GRAPH_ID bounds this growth.
    while (hud->graphs.Count() <= id)
        hud->graphs.Add(nullptr);
    if (!hud->graphs[id]) {
        if (!context->device)
            return DDI_RESULT_OK;
        hud->graphs[id] = HudCreateGraph(context, id);
    }
    Dx9HudGraph* g = hud->graphs[id];
    const uint32_t points = g->layout.points;
    // Before the first layout there are no rings, so the packet that creates a graph leaves no
    // sample.
    if (!g->rings.Count() || !packet.samples || g->position >= points)
        return DDI_RESULT_OK;
    // Overwrites one point in each series: with 100 points, series 1 at position 5 is element 105.
    // The position then wraps to 0 after the last point, so the oldest values are replaced first.
    for (uint32_t s = 0; s < g->seriesCount; ++s)
        g->rings[s * points + g->position].y =
            Dx9HudSampleY(g->layout, packet.samples[s], g->minimum, g->maximum);
    if (++g->position >= points)
        g->position = 0;
    return DDI_RESULT_OK;
}

void Dx9HudRelease(Dx9Context* context, uint32_t graphId) {
    Dx9Hud* hud = context ? context->hud : nullptr;
    if (!hud || graphId >= hud->graphs.Count() || !hud->graphs[graphId])
        return;
    HudDestroyGraph(hud->graphs[graphId]);
    // The slot is emptied before a new selection is made, so the graph just freed cannot be picked
    // again.
    hud->graphs[graphId] = nullptr;
    if (hud->shown == graphId)
        HudSelectFrom(hud, graphId, false);
}

// Opens a scene of its own, so it must be called outside any BeginScene and EndScene pair. If the
// overlay is hidden, the device is lost or there is no graph to show, it returns before touching
// device state.
void Dx9HudDraw(Dx9Context* context) {
    Dx9Hud* hud = context ? context->hud : nullptr;
    if (!hud || !hud->visible || !context->device || context->devLost)
        return;
    // Creating a graph does not select it, so the first one is picked here.
    if (!HudShownGraph(hud))
        HudSelectFrom(hud, hud->shown, false);
    Dx9HudGraph* g = HudShownGraph(hud);
    const D3DSURFACE_DESC& back = context->backBuffer;
    if (!g || !back.Width || !back.Height)
        return;
    // Lines and quads are in pixels, so a new back-buffer size calls for a new layout, as does a
    // flipped toggle.
    if (!g->laidOut || g->togglesChanged || g->layout.width != back.Width || g->layout.height != back.Height)
        HudLayOut(g, back.Width, back.Height);
    IDirect3DDevice9* device = context->device;
    // Made at the first draw and then kept. If creation fails the pointer stays null and the next
    // draw tries again.
    if (!hud->white) {
        if (SUCCEEDED(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &hud->white, nullptr))) {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(hud->white->LockRect(0, &locked, nullptr, 0))) {
                *static_cast<uint32_t*>(locked.pBits) = 0xFFFFFFFF;
                hud->white->UnlockRect(0);
            }
        }
    }
    // The samplers' cache must not think stage 0 still holds a batch's texture.
    Dx9TexUnbindSamplers(context);
    IDxShaderSetOverlayStates(context);
    // The vertices are already in screen space and need no shader. The cached pointer is cleared
    // along with the device's, or a later draw with the same shader could take it as still bound.
    if (context->curVertexShader) {
        device->SetVertexShader(nullptr);
        context->curVertexShader = nullptr;
    }
    if (FAILED(device->BeginScene()))
        return;
    device->SetTexture(0, hud->white);
    device->SetFVF(HUD_FVF);
    if (g->lines.Count() >= 2)
        device->DrawPrimitiveUP(D3DPT_LINELIST, g->lines.Count() / 2, g->lines.Ptr(), sizeof(Dx9HudVertex));
    const uint32_t points = g->layout.points;
    // A strip of n points has n - 1 segments, so fewer than two points draw nothing. Each series
    // starts at s * points in the shared array.
    if (points >= 2)
        for (uint32_t s = 0; s < g->seriesCount; ++s)
            device->DrawPrimitiveUP(D3DPT_LINESTRIP, points - 1, g->rings.Ptr() + s * points, sizeof(Dx9HudVertex));
    device->SetFVF(HUD_TEX_FVF);
    for (const Dx9HudLabelList& list : g->labels) {
        if (!list.texture || !list.quads.Count())
            continue;
        device->SetTexture(0, list.texture);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, list.quads.Count() / 3, list.quads.Ptr(), sizeof(Dx9HudTexVertex));
    }
    // Leaves stage 0 empty, in line with the samplers unbound above, and ends the device's hold on
    // the last label texture.
    device->SetTexture(0, nullptr);
    device->EndScene();
    // The drawing code sets its own format again.
    context->curVertexFormat = 0;
}

void Dx9HudSelect(Dx9Hud* hud, bool backwards) {
    if (hud)
        HudSelectFrom(hud, hud->shown, backwards);
}

// Does nothing unless a graph is selected and the character maps to a toggle; a negative result
// means that it does not.
void Dx9HudKey(Dx9Hud* hud, uint32_t character) {
    Dx9HudGraph* g = hud ? HudShownGraph(hud) : nullptr;
    const int32_t toggle = Dx9HudKeyToggle(character);
    if (!g || toggle < 0)
        return;
    // Flips one bit: toggle 2 turns a mask of 1 into 5. The core is then given the whole new mask,
    // so both sides agree.
    g->toggles ^= 1u << toggle;
    g->togglesChanged = true;
    const GrDdiCallbacks& callbacks = Dx9DdiGetCallbacks();
    if (callbacks.DdiPerfGraphSetToggles)
        callbacks.DdiPerfGraphSetToggles(g->graphId, g->toggles);
}

// The overlay's textures are in the managed pool, which outlives a device reset, so this is needed
// only when the device itself goes. With context->hud cleared, sample and draw calls do nothing
// until Dx9HudShow makes a new overlay.
void Dx9HudDestroy(Dx9Context* context) {
    Dx9Hud* hud = context->hud;
    if (!hud)
        return;
    for (Dx9HudGraph* g : hud->graphs)
        if (g)
            HudDestroyGraph(g);
    if (hud->white)
        hud->white->Release();
    delete hud;
    context->hud = nullptr;
}

uint32_t Dx9HudTestGetShown(const Dx9Hud* hud) {
    return hud ? hud->shown : 0;
}

bool Dx9HudTestIsVisible(const Dx9Hud* hud) {
    return hud && hud->visible;
}

// The outputs are written only when the result is true, and none of them may be null.
bool Dx9HudTestGetGraph(const Dx9Hud* hud, uint32_t graphId, uint32_t* toggles, uint32_t* position,
                        uint32_t* labelTextures) {
    if (!hud || graphId >= hud->graphs.Count() || !hud->graphs[graphId])
        return false;
    const Dx9HudGraph* g = hud->graphs[graphId];
    *toggles = g->toggles;
    *position = g->position;
    *labelTextures = 0;
    for (const Dx9HudLabelList& list : g->labels)
        *labelTextures += list.texture ? 1 : 0;
    return true;
}

// Nothing is checked here: the graph must exist and have been laid out, and series and point must
// be within its rings.
float Dx9HudTestGetPointY(const Dx9Hud* hud, uint32_t graphId, uint32_t series, uint32_t point) {
    const Dx9HudGraph* g = hud->graphs[graphId];
    return g->rings[series * g->layout.points + point].y;
}

// Runs the same label code as the graphs, then reads the texture back and releases it. The result
// is 0 if no texture could be made.
uint32_t Dx9HudTestRenderLabels(Dx9Context* context, uint32_t count, const char16_t* const* texts) {
    uint32_t height = 0;
    IDirect3DTexture9* texture = HudMakeLabels(context, count, texts, &height);
    if (!texture)
        return 0;
    uint32_t lit = 0;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
        for (uint32_t y = 0; y < height; ++y) {
            auto row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
            // Counts texels that are white and more than about half covered: 0x81FFFFFF counts,
            // 0x80FFFFFF does not.
            for (uint32_t x = 0; x < DX9_HUD_LABEL_WIDTH; ++x)
                lit += (row[x] >> 24) > 0x80 && (row[x] & 0xFFFFFF) == 0xFFFFFF;
        }
        texture->UnlockRect(0);
    }
    texture->Release();
    return lit;
}
