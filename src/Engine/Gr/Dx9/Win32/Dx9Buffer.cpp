/*
 * Sub-allocates vertex and index data from Direct3D buffers and prepares the geometry for a draw.
 * Dx9BufferAllocate hands out a record pointing into a shared or dedicated buffer; the caller
 * locks, fills, unlocks and selects it. Static geoset data stays in a slot per geoset, while
 * sorted, CPU-skinned and dynaset data is dynamic and lasts one frame. Dx9BufferEndFrame, run once
 * per frame, takes back released records and rewinds or destroys buffers. A buffer may vanish
 * under a live record, whose null buffer then tells the owner to upload again.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Buffer.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// One Direct3D buffer, filled from the front. Freeing an allocation lowers live but not used, so
// space comes back when Dx9BufferEndFrame rewinds or destroys the buffer. The allocs list lets the
// buffer reach its records and clear their pointers.
struct Dx9Buffer {
    IDirect3DResource9* resource;
    EDx9BufferKind kind;
    uint32_t size;
    uint32_t used; // high-water mark of sub-allocation
    uint32_t live; // bytes of live allocations
    uint32_t dynamic;
    uint32_t dedicated;
    uint32_t lastUse;
    uint32_t lastLock; // 0: never
    TArray<DxBufferAlloc*> allocs;
};

// What a geoset keeps between frames: its static vertices (in the format they were
// uploaded in) and indices (with the vertex count of indexed drawing).
struct Dx9GeosetSlot {
    DxBufferAlloc* vertices;
    uint32_t fvf;
    uint32_t software;
    DxBufferAlloc* indices;
    uint32_t vertexCount;
};

// All buffer state of one context. The sel members mirror what the device has bound, so that
// repeated selections cost no call; they have to change together with the device's bindings. The
// frame number starts at 1 because 0 in lastLock means never locked.
struct Dx9BufferAllocator {
    // Every record ever made (the pool's too), so a reset frees those the caches hold.
    TArray<DxBufferAlloc*> all;
    TArray<DxBufferAlloc*> pool;
    TArray<DxBufferAlloc*> releaseList;
    TArray<Dx9Buffer*> buffers;
    // Newest last: the walk for room goes from the end.
    TArray<Dx9Buffer*> shared[DX9_BUFFER_KINDS];
    uint32_t frame = 1;
    IDirect3DResource9* selVertices;
    uint32_t selStride;
    IDirect3DResource9* selIndices;
    // By geoset id; they go with the allocator, whose records they point to.
    TArray<Dx9GeosetSlot> geosets;
};

namespace {

// Closes the gap by moving the tail down, which keeps the order; the shared lists depend on it. An
// item not in the array changes nothing. With five items and a match at 1, three pointers move.
template <class T> void BufferRemove(TArray<T*>& array, T* item) {
    for (uint32_t i = 0; i < array.Count(); ++i) {
        if (array[i] != item)
            continue;
        std::memmove(array.Ptr() + i, array.Ptr() + i + 1, (array.Count() - i - 1) * sizeof(T*));
        array.Shrink(array.Count() - 1);
        return;
    }
}

Dx9BufferAllocator* BufferGetAllocator(Dx9Context* context) {
    // The parentheses zero the members without an initialiser, such as the selected resources,
    // before frame becomes 1.
    if (!context->bufferAllocator)
        context->bufferAllocator = new Dx9BufferAllocator();
    return context->bufferAllocator;
}

void BufferDestroy(Dx9BufferAllocator* allocator, Dx9Buffer* buffer) {
    // Records outlive the buffer. Their null pointer is what Dx9BufferDrawGeoset looks for to
    // upload the data again.
    for (DxBufferAlloc* alloc : buffer->allocs)
        alloc->buffer = nullptr;
    // A later resource may get the same address. Were the old one still noted as selected, the new
    // one would be taken for bound and its SetStreamSource skipped.
    if (allocator->selVertices == buffer->resource)
        allocator->selVertices = nullptr;
    if (allocator->selIndices == buffer->resource)
        allocator->selIndices = nullptr;
    buffer->resource->Release();
    BufferRemove(allocator->buffers, buffer);
    if (!buffer->dedicated)
        BufferRemove(allocator->shared[buffer->kind], buffer);
    delete buffer;
}

HRESULT BufferCreateIn(Dx9Context* context, EDx9BufferKind kind, uint32_t size, D3DPOOL pool,
                       IDirect3DResource9** resource) {
    // Static buffers get the dynamic usage as well, because Direct3D allows the discard and
    // no-overwrite locks of BufferLockRange on dynamic buffers alone.
    DWORD usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (context->softwareVertices)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    HRESULT result;
    if (kind == DX9_BUFFER_VERTEX) {
        IDirect3DVertexBuffer9* vb = nullptr;
        result = context->device->CreateVertexBuffer(size, usage, 0, pool, &vb, nullptr);
        *resource = vb;
    } else {
        IDirect3DIndexBuffer9* ib = nullptr;
        result = context->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, &ib, nullptr);
        *resource = ib;
    }
    return result;
}

Dx9Buffer* BufferCreate(Dx9Context* context, Dx9BufferAllocator* allocator, EDx9BufferKind kind,
                        uint32_t size, bool dynamic, bool dedicated) {
    IDirect3DResource9* resource = nullptr;
    HRESULT result = BufferCreateIn(context, kind, size, D3DPOOL_DEFAULT, &resource);
    // Failures such as a lack of video memory are tried in three steps: the default pool, the
    // default pool again after evicting managed resources, then system memory. A driver error or a
    // lack of system memory skips the remaining steps, since they are handled separately below.
    if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR && result != E_OUTOFMEMORY) {
        context->device->EvictManagedResources();
        result = BufferCreateIn(context, kind, size, D3DPOOL_DEFAULT, &resource);
        if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR && result != E_OUTOFMEMORY)
            result = BufferCreateIn(context, kind, size, D3DPOOL_SYSTEMMEM, &resource);
    }
    // A driver error asks for a device reset and costs the caller this allocation; running out of
    // system memory goes to the out-of-memory handler instead.
    if (result == D3DERR_DRIVERINTERNALERROR) {
        context->resetRequested = 1;
        return nullptr;
    }
    if (result == E_OUTOFMEMORY)
        MemOutOfMemory(__FILE__, __LINE__);
    if (FAILED(result) || !resource)
        return nullptr;
    auto* buffer = new Dx9Buffer();
    buffer->resource = resource;
    buffer->kind = kind;
    buffer->size = size;
    buffer->dynamic = dynamic ? 1 : 0;
    buffer->dedicated = dedicated ? 1 : 0;
    // Counts as a use, so the idle countdown of a new buffer starts now and not at frame 0.
    buffer->lastUse = allocator->frame;
    allocator->buffers.Add(buffer);
    if (!dedicated)
        allocator->shared[kind].Add(buffer);
    return buffer;
}

// Links both ways: the record knows its place, and the buffer knows the record so that
// BufferDestroy can detach it.
void BufferPlace(DxBufferAlloc* alloc, Dx9Buffer* buffer, uint32_t offset, uint32_t size) {
    alloc->buffer = buffer;
    alloc->offset = offset;
    alloc->size = size;
    buffer->used = offset + size;
    buffer->live += size;
    buffer->allocs.Add(alloc);
}

void BufferRecycle(DxBufferAlloc* alloc, Dx9BufferAllocator* allocator) {
    // The changed guard makes the asserts in lock, unlock, select and free stop on a record used
    // after its release. The record itself is kept for reuse, so a stale pointer still reads valid
    // memory.
    alloc->guardValue = DX9_BUFFER_GUARD_FREED;
    alloc->buffer = nullptr;
    alloc->releasing = 0;
    allocator->pool.Add(alloc);
}

void* BufferLockRange(Dx9Context* context, Dx9Buffer* buffer, uint32_t offset, uint32_t size, bool whole) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    DWORD flags = 0;
    if (!(context->adapter.compatFlags & DX9_COMPAT_NO_LOCK_HINTS)) {
        // Dx9BufferEndFrame rewinds dynamic buffers, so the first lock in a frame reuses offsets
        // the GPU may still be reading; discarding gives fresh storage. Later locks in that frame,
        // and those of static buffers, write newly allocated bytes and promise not to overwrite
        // data in use.
        bool discard = whole || (buffer->dynamic && buffer->lastLock != allocator->frame);
        flags = (discard ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE) | D3DLOCK_NOSYSLOCK;
    }
    void* data = nullptr;
    HRESULT result;
    if (buffer->kind == DX9_BUFFER_VERTEX)
        result = static_cast<IDirect3DVertexBuffer9*>(buffer->resource)->Lock(offset, size, &data, flags);
    else
        result = static_cast<IDirect3DIndexBuffer9*>(buffer->resource)->Lock(offset, size, &data, flags);
    if (result == D3DERR_DRIVERINTERNALERROR)
        context->resetRequested = 1;
    // A failed lock leaves lastLock as it was, so the next lock of a dynamic buffer in this frame
    // still discards.
    if (FAILED(result))
        return nullptr;
    buffer->lastLock = allocator->frame;
    return data;
}

void BufferUnlockResource(Dx9Buffer* buffer) {
    if (buffer->kind == DX9_BUFFER_VERTEX)
        static_cast<IDirect3DVertexBuffer9*>(buffer->resource)->Unlock();
    else
        static_cast<IDirect3DIndexBuffer9*>(buffer->resource)->Unlock();
}

// A triangle with its sort key. The three indices are contiguous, so they are copied back as one
// block of 6 bytes.
struct Dx9BufferTriangle {
    float key;
    uint16_t index[3];
};

// Program-wide and only grown: sorted draws happen every frame.
TArray<uint16_t> s_bufferSortIndices;
TArray<float> s_bufferSortDepths;
TArray<Dx9BufferTriangle> s_bufferSortTriangles;

// Ids index the array directly, so it grows to the highest id drawn and the new slots are zeroed,
// meaning nothing uploaded. Growing may move the array, so a slot pointer should not be kept past
// a call with a higher id.
Dx9GeosetSlot* BufferGetSlot(Dx9BufferAllocator* allocator, uint32_t geosetId) {
    TArray<Dx9GeosetSlot>& slots = allocator->geosets;
    if (geosetId >= slots.Count()) {
        uint32_t old = slots.Count();
        slots.SetCount(geosetId + 1);
        std::memset(slots.Ptr() + old, 0, (slots.Count() - old) * sizeof(Dx9GeosetSlot));
    }
    return &slots[geosetId];
}

// Locks, fills and unlocks; on a failed lock the allocation is given back and null
// answered, so the draw is skipped rather than made from stale data.
template <class Fill> DxBufferAlloc* BufferFill(Dx9Context* context, DxBufferAlloc* alloc, Fill fill) {
    if (!alloc)
        return nullptr;
    void* data = Dx9BufferLock(context, alloc);
    if (!data) {
        // A dynamic record is already on the release list; its releasing flag makes this call do
        // nothing, so it is not listed twice.
        Dx9BufferFreeAtEndOfFrame(context, alloc);
        return nullptr;
    }
    fill(data);
    Dx9BufferUnlock(alloc);
    return alloc;
}

} // namespace

DxBufferAlloc* Dx9BufferAllocate(Dx9Context* context, EDx9BufferKind kind, uint32_t stride, uint32_t count,
                                 bool dynamic, uint32_t fvf) {
    ASSERT(stride != 0);
    Dx9BufferAllocator* allocator = BufferGetAllocator(context);
    // Multiplied in 64 bits: 134217728 vertices of 32 bytes make 4294967296, which would wrap to 0
    // in 32 bits and pass as a tiny request.
    uint64_t bytes64 = static_cast<uint64_t>(stride) * count;
    if (bytes64 > 0x7FFFFFFF)
        return nullptr;
    auto bytes = static_cast<uint32_t>(bytes64);
    DxBufferAlloc* alloc;
    // Records are reused from the pool first. New ones also go into all, through which
    // Dx9BufferReleaseAll deletes each record once wherever it is held.
    if (allocator->pool.Count()) {
        alloc = *allocator->pool.Top();
        allocator->pool.Shrink(allocator->pool.Count() - 1);
    } else {
        alloc = new DxBufferAlloc();
        allocator->all.Add(alloc);
    }
    *alloc = DxBufferAlloc{};
    alloc->fvf = fvf;
    alloc->guardValue = BUFFER_GUARD_VALUE;
    alloc->stride = stride;
    alloc->used = bytes;
    // Small requests share buffers and large ones get their own, sized exactly, which
    // Dx9BufferEndFrame can destroy as soon as the allocation is released.
    if (bytes < DX9_BUFFER_DEDICATED_MIN) {
        TArray<Dx9Buffer*>& shared = allocator->shared[kind];
        for (uint32_t i = shared.Count(); i-- > 0;) {
            Dx9Buffer* buffer = shared[i];
            // Dynamic and static data must not share a buffer, because a dynamic one is rewound at
            // the end of each frame and static data has to survive that.
            if (buffer->dynamic != (dynamic ? 1u : 0u))
                continue;
            // Moves the start up to a multiple of the stride, since draws address whole vertices
            // from the start of the buffer. With used at 100 and a stride of 24 the remainder is
            // 4, the pad 20 and the offset 120, which is vertex 5.
            uint32_t pad = (stride - buffer->used % stride) % stride;
            if (buffer->size - buffer->used >= static_cast<uint64_t>(bytes) + pad) {
                BufferPlace(alloc, buffer, buffer->used + pad, bytes + pad);
                break;
            }
        }
        if (!alloc->buffer) {
            if (Dx9Buffer* buffer = BufferCreate(context, allocator, kind, DX9_BUFFER_SHARED_SIZE, dynamic, false))
                BufferPlace(alloc, buffer, 0, bytes);
        }
    } else if (Dx9Buffer* buffer = BufferCreate(context, allocator, kind, bytes, dynamic, true)) {
        BufferPlace(alloc, buffer, 0, bytes);
    }
    // Without a buffer the record goes back to the pool, so a failed request leaks nothing and the
    // caller has nothing to free.
    if (!alloc->buffer) {
        BufferRecycle(alloc, allocator);
        return nullptr;
    }
    // Dynamic records are queued for release at birth. They stay valid until Dx9BufferEndFrame,
    // and callers need not free them.
    if (dynamic) {
        alloc->releasing = 1;
        allocator->releaseList.Add(alloc);
    }
    return alloc;
}

void* Dx9BufferLock(Dx9Context* context, DxBufferAlloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
    // An empty allocation is turned away because Direct3D takes a lock of offset 0 and size 0 as a
    // lock of the whole buffer.
    if (!alloc->buffer || !alloc->used)
        return nullptr;
    return BufferLockRange(context, alloc->buffer, alloc->offset, alloc->used, false);
}

void Dx9BufferUnlock(DxBufferAlloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
    if (alloc->buffer)
        BufferUnlockResource(alloc->buffer);
}

void Dx9BufferFreeAtEndOfFrame(Dx9Context* context, DxBufferAlloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
    // Release is deferred because draws of this frame may still use the data. The flag keeps a
    // record off the list a second time; twice in the pool, it would be handed to two owners.
    if (alloc->releasing)
        return;
    alloc->releasing = 1;
    BufferGetAllocator(context)->releaseList.Add(alloc);
}

void Dx9BufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    // Turns bytes into vertices or indices: offset 120 and used 96 with a stride of 24 give first
    // 5 and count 4. The stream is bound at offset 0, so the draw has to add first itself.
    ASSERT_MSG((alloc->offset % alloc->stride) == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERT_MSG((alloc->used % alloc->stride) == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

void Dx9BufferSelectVertices(Dx9Context* context, const DxBufferAlloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE && alloc->fvf != 0 && alloc->buffer);
    Dx9BufferAllocator* allocator = BufferGetAllocator(context);
    // Noted before the early return, so a buffer that stays selected over many frames does not
    // look idle and get destroyed.
    alloc->buffer->lastUse = allocator->frame;
    // The stride is compared too, because one shared buffer can hold vertices of several formats.
    if (allocator->selVertices == alloc->buffer->resource && allocator->selStride == alloc->stride)
        return;
    DX9_CHECK(context->device->SetStreamSource(0, static_cast<IDirect3DVertexBuffer9*>(alloc->buffer->resource),
                                               0, alloc->stride));
    allocator->selVertices = alloc->buffer->resource;
    allocator->selStride = alloc->stride;
}

void Dx9BufferSelectIndices(Dx9Context* context, const DxBufferAlloc* alloc) {
    // A zero vertex format marks index data, as Dx9BufferSelectVertices demands a nonzero one.
    // This catches a record passed to the wrong function.
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE && alloc->fvf == 0 && alloc->buffer);
    Dx9BufferAllocator* allocator = BufferGetAllocator(context);
    alloc->buffer->lastUse = allocator->frame;
    if (allocator->selIndices == alloc->buffer->resource)
        return;
    DX9_CHECK(context->device->SetIndices(static_cast<IDirect3DIndexBuffer9*>(alloc->buffer->resource)));
    allocator->selIndices = alloc->buffer->resource;
}

void Dx9BufferUnselect(Dx9Context* context) {
    DX9_CHECK(context->device->SetStreamSource(0, nullptr, 0, 0));
    DX9_CHECK(context->device->SetIndices(nullptr));
    // The mirror is cleared along with the device's bindings, or the next selection of the same
    // buffer would be skipped. No allocator is created just for this.
    if (Dx9BufferAllocator* allocator = context->bufferAllocator) {
        allocator->selVertices = nullptr;
        allocator->selStride = 0;
        allocator->selIndices = nullptr;
    }
}

void Dx9BufferEndFrame(Dx9Context* context) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    if (!allocator)
        return;
    for (DxBufferAlloc* alloc : allocator->releaseList) {
        ASSERT_MSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
        if (Dx9Buffer* buffer = alloc->buffer) {
            // Unlinked before the buffer may be destroyed, so the record is not touched through
            // the buffer's list after it is pooled.
            BufferRemove(buffer->allocs, alloc);
            // An allocation that fills its buffer takes the buffer with it; dedicated buffers end
            // this way. Otherwise the bytes merely stop counting as live.
            if (alloc->offset == 0 && alloc->size == buffer->size)
                BufferDestroy(allocator, buffer);
            else
                buffer->live -= alloc->size;
        }
        BufferRecycle(alloc, allocator);
    }
    allocator->releaseList.Clear();
    // A copy: destroying unlinks from the list walked.
    TArray<Dx9Buffer*> buffers;
    buffers.Add(allocator->buffers.Ptr(), allocator->buffers.Count());
    for (Dx9Buffer* buffer : buffers) {
        // Unsigned subtraction keeps the age right across the wrap of the frame number: last use
        // at 0xFFFFFFFF and frame 1 give 2. Static data still living in an idle buffer is lost and
        // uploaded again at its next draw.
        if (allocator->frame - buffer->lastUse >= DX9_BUFFER_IDLE_FRAMES) {
            BufferDestroy(allocator, buffer);
        } else if (buffer->dynamic) {
            // The dynamic allocations were all on the release list handled above, so nothing live
            // remains and filling can restart at 0.
            buffer->used = buffer->live = 0;
        } else if (buffer->used > buffer->size / 4 * 3 && buffer->live < buffer->size / 4) {
            // A static buffer over three quarters used but under a quarter live is started afresh:
            // at 1000 bytes, used above 750 and live below 250. The survivors are detached rather
            // than moved, and their owners upload them again.
            for (DxBufferAlloc* alloc : buffer->allocs)
                alloc->buffer = nullptr;
            buffer->allocs.Clear();
            buffer->used = buffer->live = 0;
            // Size 0 locks the whole buffer with discard. Later static locks promise no
            // overwriting, so without new storage they would write over data the GPU may still
            // read.
            if (BufferLockRange(context, buffer, 0, 0, true))
                BufferUnlockResource(buffer);
        }
    }
    // Skips 0 on wrapping, since a lastLock of 0 means never locked.
    if (++allocator->frame == 0)
        allocator->frame = 1;
}

void Dx9BufferReleaseAll(Dx9Context* context) {
    // Frees everything, for instance before a device reset, so record pointers kept elsewhere are
    // dead afterwards. The next allocation builds a new allocator.
    ASSERT_MSG(!context->drawInBatch, "!context->drawInBatch");
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    if (!allocator)
        return;
    // Buffers go before records, because BufferDestroy writes to the records of its list. Each
    // call removes its buffer from the array, which ends the loop.
    while (allocator->buffers.Count())
        BufferDestroy(allocator, *allocator->buffers.Top());
    for (DxBufferAlloc* alloc : allocator->all)
        delete alloc;
    delete allocator;
    context->bufferAllocator = nullptr;
}

void Dx9BufferSortTriangles(uint16_t* indices, uint32_t indexCount, const float* depths, uint32_t vertexCount,
                            uint32_t mode) {
    // Fewer than two whole triangles leave nothing to order.
    if (indexCount < 6)
        return;
    // Indices beyond the last whole triangle stay where they are: 8 indices make 2 triangles and
    // leave the last 2 untouched.
    uint32_t count = indexCount / 3;
    s_bufferSortTriangles.SetCount(count);
    for (uint32_t t = 0; t < count; ++t) {
        Dx9BufferTriangle& triangle = s_bufferSortTriangles[t];
        float d[3];
        for (uint32_t k = 0; k < 3; ++k) {
            uint16_t index = indices[t * 3 + k];
            triangle.index[k] = index;
            // Indices come from model files: one past the vertices counts as depth 0.
            d[k] = index < vertexCount ? depths[index] : 0.0f;
        }
        float key;
        // For corner depths 1, 5 and 3 the key is 1 by nearest, 9 by sum and 5 by farthest.
        // Another mode is fatal.
        switch (mode) {
        case DDI_DRAW_SORT_NEAREST:
            key = std::min(d[0], std::min(d[1], d[2]));
            break;
        case DDI_DRAW_SORT_SUM:
            key = d[0] + d[1] + d[2];
            break;
        case DDI_DRAW_SORT_FARTHEST:
            key = std::max(d[0], std::max(d[1], d[2]));
            break;
        default:
            ErrAssert("func", __FILE__, __LINE__);
        }
        // A NaN would break the ordering the sort relies on.
        triangle.key = std::isnan(key) ? -HUGE_VALF : key;
    }
    std::sort(s_bufferSortTriangles.begin(), s_bufferSortTriangles.end(),
              [](const Dx9BufferTriangle& a, const Dx9BufferTriangle& b) {
                  // Larger keys come first, and a NaN, replaced by minus infinity, comes last.
                  // Equal keys fall back to the indices, because std::sort is not stable and ties
                  // could otherwise change order from frame to frame.
                  if (a.key != b.key)
                      return a.key > b.key;
                  if (a.index[0] != b.index[0])
                      return a.index[0] < b.index[0];
                  if (a.index[1] != b.index[1])
                      return a.index[1] < b.index[1];
                  return a.index[2] < b.index[2];
              });
    for (uint32_t t = 0; t < count; ++t)
        std::memcpy(indices + t * 3, s_bufferSortTriangles[t].index, 6);
}

// Returns vertices and indices for a geoset from its slot where they still exist and uploads what
// is missing. Null vertices tell the caller not to draw.
void Dx9BufferDrawGeoset(Dx9Context* context, uint32_t shaderFlags, const DdiDraw* draw, uint32_t* software,
                         uint32_t* vertexFormat, DxBufferAlloc** vertices, DxBufferAlloc** indices,
                         uint32_t* vertexCount) {
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    Dx9BufferAllocator* allocator = BufferGetAllocator(context);
    const uint32_t geosetId = draw->geometryId;
    *software = 0;
    *vertexFormat = 0;
    *vertices = nullptr;
    *indices = nullptr;
    *vertexCount = 0;

    Dx9GeosetSlot* slot = BufferGetSlot(allocator, geosetId);
    if (DxBufferAlloc* alloc = slot->vertices) {
        ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE && alloc->fvf != 0);
        if (alloc->buffer) {
            *vertices = alloc;
            *vertexFormat = slot->fvf;
            *software = slot->software;
        } else {
            // The record lost its buffer to an idle timeout or a restart, so it is given back and
            // the upload below replaces it.
            Dx9BufferFreeAtEndOfFrame(context, alloc);
            slot->vertices = nullptr;
        }
    }
    const uint32_t sort = draw->flags & DX9_DRAW_SORT_MASK;
    if (DxBufferAlloc* alloc = slot->indices) {
        ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE && alloc->fvf == 0);
        // A sorted draw needs an index order for the current view, so cached indices are dropped
        // even when intact.
        if (alloc->buffer && !sort) {
            *indices = alloc;
            *vertexCount = slot->vertexCount;
        } else {
            Dx9BufferFreeAtEndOfFrame(context, alloc);
            slot->indices = nullptr;
        }
    }

    bool filled = false;
    if (!*vertices || !*indices) {
        uint32_t indexCount = 0, indexVertices = 0;
        const uint16_t* sourceIndices = nullptr;
        callbacks.DdiGeosetGetIndices(geosetId, &indexCount, &sourceIndices, &indexVertices);
        uint32_t count = 0, sourceFvf = 0;
        const void* source = nullptr;
        // Sorting needs the source vertices for their depths even when the uploaded copy is still
        // good.
        if (!*vertices || sort)
            callbacks.DdiGeosetGetVertices(geosetId, &count, &source, &sourceFvf);

        if (!*vertices) {
            // Starts from the source format and adds what the shader needs: a normal for lighting
            // without vertex colour or on explicit request.
            uint32_t target = sourceFvf;
            if ((shaderFlags & DX9_SHADER_LIT) && !(sourceFvf & GR_FVF_DIFFUSE))
                target |= GR_FVF_NORMAL;
            if (shaderFlags & DX9_SHADER_NORMALS)
                target |= GR_FVF_NORMAL;
            const uint32_t unpacked = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
            // Packs normal, tangent and bitangent into one tangent frame when the source has no
            // such frame or the target holds all three. A source that has a frame and merely gains
            // a normal keeps both.
            if ((shaderFlags & DX9_SHADER_PACKED_FRAME) &&
                (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (target & unpacked) == unpacked))
                target = (target & ~unpacked) | GR_FVF_TANGENT_FRAME;
            const GrMatrix* palette = nullptr;
            uint32_t paletteCount = 0;
            if (sourceFvf & GR_FVF_GROUP) {
                // The largest group over every vertex, not the last vertex's: groups come
                // from model files and a skinned draw past the bone registers is wrong.
                const GrFvfLayout layout = GrFvfGetLayout(sourceFvf);
                uint32_t largest = 0;
                auto at = static_cast<const uint8_t*>(source);
                for (uint32_t i = 0; i < count; ++i, at += layout.size) {
                    uint32_t group;
                    std::memcpy(&group, at + layout.group, 4);
                    largest = std::max(largest, group);
                }
                // Groups count from 0, so with a limit of 60 a largest group of 59 still goes to
                // the hardware and 60 does not. Taking the group out of the target format and
                // fetching the palette moves the skinning into the conversion.
                if ((context->adapter.compatFlags & COMPAT_CPU_SKINNING) || largest >= context->boneLimit) {
                    target &= ~GR_FVF_GROUP;
                    callbacks.DdiModelGetMatrix(draw->modelId, draw->submodel, &palette);
                    const float(*unused)[16] = nullptr;
                    callbacks.DdiModelGetMatrices4x4(draw->modelId, draw->submodel, &paletteCount, &unused);
                }
            }
            const uint32_t fvf = Dx9FvfFromGr(target);
            ASSERT_MSG(fvf != 0, "fvf");
            // CPU-skinned vertices hold the current pose, so they are allocated as dynamic,
            // flagged as software and kept out of the slot; the next draw converts them again.
            const bool skinned = (sourceFvf & GR_FVF_GROUP) && !(target & GR_FVF_GROUP);
            DxBufferAlloc* alloc = Dx9BufferAllocate(context, DX9_BUFFER_VERTEX, GrFvfGetVertexSize(target), count,
                                                     skinned, fvf);
            alloc = BufferFill(context, alloc, [&](void* data) {
                callbacks.DdiFvfConvert(data, target, source, sourceFvf, count, palette, paletteCount);
            });
            if (alloc) {
                *vertices = alloc;
                *vertexFormat = fvf;
                *software = skinned ? 1 : 0;
                if (!skinned) {
                    slot->vertices = alloc;
                    slot->fvf = fvf;
                    slot->software = 0;
                    filled = true;
                }
            }
        }

        if (!*indices && indexCount) {
            const uint16_t* upload = sourceIndices;
            if (sort) {
                s_bufferSortIndices.SetCount(indexCount);
                // Sorting works on a copy, because the source indices belong to the model and are
                // read-only here.
                std::memcpy(s_bufferSortIndices.Ptr(), sourceIndices, indexCount * sizeof(uint16_t));
                const float(*rows)[4] = nullptr;
                uint32_t rowCount = callbacks.DdiFrustumGetSubmodelMatrices(draw->frustumId, draw->modelId,
                                                                            draw->submodel, &rows);
                // At least one element, so the array has storage even for a geoset without
                // vertices.
                s_bufferSortDepths.SetCount(std::max(count, 1u));
                // Without matrices or vertices the depths are zero, and the triangles fall into
                // index order.
                if (rowCount && count)
                    callbacks.DdiFvfTransform(s_bufferSortDepths.Ptr(), source, sourceFvf, count, rows, rowCount);
                else
                    std::memset(s_bufferSortDepths.Ptr(), 0, s_bufferSortDepths.Count() * sizeof(float));
                Dx9BufferSortTriangles(s_bufferSortIndices.Ptr(), indexCount, s_bufferSortDepths.Ptr(), count,
                                       sort);
                upload = s_bufferSortIndices.Ptr();
            }
            // Sorted indices suit this draw alone, so they are dynamic and do not enter the slot.
            DxBufferAlloc* alloc = Dx9BufferAllocate(context, DX9_BUFFER_INDEX, 2, indexCount, sort != 0, 0);
            alloc = BufferFill(context, alloc,
                               [&](void* data) { std::memcpy(data, upload, indexCount * sizeof(uint16_t)); });
            if (alloc) {
                *indices = alloc;
                *vertexCount = indexVertices;
                if (!sort) {
                    slot->indices = alloc;
                    slot->vertexCount = indexVertices;
                    filled = true;
                }
            }
        }
    }
    // The bit is set when something new was cached for this device, not for dynamic data or a
    // plain cache hit.
    if (filled && callbacks.DdiIdSetBit)
        callbacks.DdiIdSetBit(context->m_deviceIndex, DDI_ID_GEOSET, geosetId);
    // Counted on each draw, from the cache or not; used divided by the stride is the vertex count.
    if (*vertices && callbacks.GrPerfAddCounter)
        callbacks.GrPerfAddCounter(*software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                             : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                                   (*vertices)->used / (*vertices)->stride);
}

// Dynasets are written afresh for each draw into dynamic memory. Format and vertex count are set
// even on failure, so the caller has to go by the vertices, which stay null until both buffers are
// filled.
void Dx9BufferDrawDynaset(Dx9Context* context, const DdiDraw* draw, uint32_t* software, uint32_t* vertexFormat,
                          DxBufferAlloc** vertices, DxBufferAlloc** indices, uint32_t* vertexCount) {
    const GrDdiCallbacks& callbacks = IDxShaderCallbacks();
    const uint32_t id = draw->geometryId;
    const uint32_t fvf = callbacks.DdiDynasetGetFvf(id);
    const uint32_t count = callbacks.DdiDynasetGetVertexCount(id);
    const uint32_t indexCount = callbacks.DdiDynasetGetIndexCount(id);
    *software = 0;
    *vertexFormat = Dx9FvfFromGr(fvf);
    *vertices = nullptr;
    *indices = nullptr;
    *vertexCount = count;
    if (!count)
        return;
    DxBufferAlloc* vertexAlloc =
        Dx9BufferAllocate(context, DX9_BUFFER_VERTEX, GrFvfGetVertexSize(fvf), count, true, *vertexFormat);
    DxBufferAlloc* indexAlloc =
        indexCount ? Dx9BufferAllocate(context, DX9_BUFFER_INDEX, 2, indexCount, true, 0) : nullptr;
    if (!vertexAlloc || (indexCount && !indexAlloc))
        return; // dynamic allocations go back at the end of the frame anyway
    void* vertexData = Dx9BufferLock(context, vertexAlloc);
    if (!vertexData)
        return;
    void* indexData = nullptr;
    // One callback writes vertices and indices together, so both stay locked during it. If the
    // index lock fails, the vertex lock has to be undone before leaving.
    if (indexAlloc && !(indexData = Dx9BufferLock(context, indexAlloc))) {
        Dx9BufferUnlock(vertexAlloc);
        return;
    }
    const GrMatrix* transforms = nullptr;
    callbacks.DdiModelGetMatrix(draw->modelId, draw->submodel, &transforms);
    int transformed = 0;
    // Without indices the index pointer is null and the draw is not indexed. The callback reports
    // through transformed whether it applied the matrices itself, which becomes the software flag.
    callbacks.DdiDynasetOutput(count, vertexData, fvf, indexCount, static_cast<uint16_t*>(indexData), id,
                               draw->frustumId, transforms, &transformed, draw->flags);
    Dx9BufferUnlock(vertexAlloc);
    if (indexAlloc)
        Dx9BufferUnlock(indexAlloc);
    *software = transformed ? 1 : 0;
    *vertices = vertexAlloc;
    *indices = indexAlloc;
}

void Dx9BufferReleaseGeoset(Dx9Context* context, uint32_t geosetId) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    // An id beyond the array was never drawn here and has nothing to free.
    if (!allocator || geosetId >= allocator->geosets.Count())
        return;
    Dx9GeosetSlot& slot = allocator->geosets[geosetId];
    if (slot.vertices)
        Dx9BufferFreeAtEndOfFrame(context, slot.vertices);
    if (slot.indices)
        Dx9BufferFreeAtEndOfFrame(context, slot.indices);
    // Cleared at once although the memory is freed at the end of the frame, so a draw of this id
    // in the same frame uploads new data.
    slot = Dx9GeosetSlot{};
}

uint32_t Dx9BufferTestGetCount(Dx9Context* context) {
    return context->bufferAllocator ? context->bufferAllocator->buffers.Count() : 0;
}
uint32_t Dx9BufferTestGetSize(const DxBufferAlloc* alloc) {
    return alloc->buffer ? alloc->buffer->size : 0;
}
uint32_t Dx9BufferTestGetFrame(Dx9Context* context) {
    // Creates the allocator when there is none, unlike the count above, and then answers 1.
    return BufferGetAllocator(context)->frame;
}
void Dx9BufferTestGetGeoset(Dx9Context* context, uint32_t geosetId, DxBufferAlloc** vertices,
                            DxBufferAlloc** indices) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    bool held = allocator && geosetId < allocator->geosets.Count();
    *vertices = held ? allocator->geosets[geosetId].vertices : nullptr;
    *indices = held ? allocator->geosets[geosetId].indices : nullptr;
}
