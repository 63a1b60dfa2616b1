// The Direct3D 9 back end's vertex and index buffers: allocations carved from shared
// dynamic buffers (or one dedicated buffer for large requests), freed at the end of the
// frame, buffers recycled when mostly dead and destroyed when idle.
#pragma once

#include <cstdint>

struct Dx9Context;
struct Dx9Buffer;
struct DdiDraw;

constexpr uint32_t DX9_BUFFER_SHARED_SIZE = 0x40000;
// Two thirds of a shared buffer and more get a buffer of their own.
constexpr uint32_t DX9_BUFFER_DEDICATED_MIN = 174762;
constexpr uint32_t DX9_BUFFER_IDLE_FRAMES = 601;
constexpr uint32_t BUFFER_GUARD_VALUE = 0xBFFBB0F0;
constexpr uint32_t DX9_BUFFER_GUARD_FREED = 0xDEADBEEF;
// Compatibility flag: dynamic buffers are locked without hints.
constexpr uint32_t DX9_COMPAT_NO_LOCK_HINTS = 0x100;

enum EDx9BufferKind : uint32_t {
    DX9_BUFFER_INDEX,
    DX9_BUFFER_VERTEX,
    DX9_BUFFER_KINDS,
};

struct DxBufferAlloc {
    Dx9Buffer* buffer; // null once its buffer was recycled or destroyed
    uint32_t fvf;      // 0 for indices
    uint32_t guardValue;
    uint32_t offset;
    uint32_t size; // padding included
    uint32_t stride;
    uint32_t used;
    uint32_t releasing; // on the end-of-frame list
};

// Shader flags that change the vertex format a geoset is uploaded in.
constexpr uint32_t DX9_SHADER_LIT = 0x80000;
constexpr uint32_t DX9_SHADER_NORMALS = 0x100000;
constexpr uint32_t DX9_SHADER_PACKED_FRAME = 0x200000;
constexpr uint32_t DX9_DRAW_SORT_MASK = 0xE0000;

// Null when no buffer could be made (the draw skips it).
DxBufferAlloc* Dx9BufferAllocate(Dx9Context* context, EDx9BufferKind kind, uint32_t stride, uint32_t count,
                                 bool dynamic, uint32_t fvf);
// Null on failure; a driver-internal error requests a reset.
void* Dx9BufferLock(Dx9Context* context, DxBufferAlloc* alloc);
void Dx9BufferUnlock(DxBufferAlloc* alloc);
// Frees the allocation at the end of the frame (dynamic ones go there by themselves).
void Dx9BufferFreeAtEndOfFrame(Dx9Context* context, DxBufferAlloc* alloc);
void Dx9BufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
// Set stream 0 or the index buffer unless already set; marks the buffer used this frame.
void Dx9BufferSelectVertices(Dx9Context* context, const DxBufferAlloc* alloc);
void Dx9BufferSelectIndices(Dx9Context* context, const DxBufferAlloc* alloc);
// Stream 0 and the index buffer set to none and forgotten (the end of a batch).
void Dx9BufferUnselect(Dx9Context* context);

// The buffers of a geoset draw: the cached static ones, or those made (and cached) now;
// sorted draws upload their indices each time. Null allocations: the draw is skipped
// (vertices) or drawn without indices. vertexCount: the range for indexed drawing.
void Dx9BufferDrawGeoset(Dx9Context* context, uint32_t shaderFlags, const DdiDraw* draw, uint32_t* software,
                         uint32_t* vertexFormat, DxBufferAlloc** vertices, DxBufferAlloc** indices,
                         uint32_t* vertexCount);
// One-frame buffers that the dynaset fills.
void Dx9BufferDrawDynaset(Dx9Context* context, const DdiDraw* draw, uint32_t* software, uint32_t* vertexFormat,
                          DxBufferAlloc** vertices, DxBufferAlloc** indices, uint32_t* vertexCount);
// The release of a geoset id: its cached buffers go at the end of the frame.
void Dx9BufferReleaseGeoset(Dx9Context* context, uint32_t geosetId);
// Orders the triangles of `indices` back to front by one depth per vertex; mode is the
// sort bit of the draw flags. Fewer than two triangles stay as they are.
void Dx9BufferSortTriangles(uint16_t* indices, uint32_t indexCount, const float* depths, uint32_t vertexCount,
                            uint32_t mode);

// Test seams (never used by the product).
uint32_t Dx9BufferTestGetCount(Dx9Context* context);
uint32_t Dx9BufferTestGetSize(const DxBufferAlloc* alloc);
uint32_t Dx9BufferTestGetFrame(Dx9Context* context);
// The cached allocations of a geoset (null when none).
void Dx9BufferTestGetGeoset(Dx9Context* context, uint32_t geosetId, DxBufferAlloc** vertices,
                            DxBufferAlloc** indices);
