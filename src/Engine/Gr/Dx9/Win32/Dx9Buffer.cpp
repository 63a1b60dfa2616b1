#include "Engine/Gr/Dx9/Win32/Dx9Buffer.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"

#include <cstring>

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
};

namespace {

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
    if (!context->bufferAllocator)
        context->bufferAllocator = new Dx9BufferAllocator();
    return context->bufferAllocator;
}

void BufferDestroy(Dx9BufferAllocator* allocator, Dx9Buffer* buffer) {
    for (DxBufferAlloc* alloc : buffer->allocs)
        alloc->buffer = nullptr;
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
    if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR && result != E_OUTOFMEMORY) {
        context->device->EvictManagedResources();
        result = BufferCreateIn(context, kind, size, D3DPOOL_DEFAULT, &resource);
        if (FAILED(result) && result != D3DERR_DRIVERINTERNALERROR && result != E_OUTOFMEMORY)
            result = BufferCreateIn(context, kind, size, D3DPOOL_SYSTEMMEM, &resource);
    }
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
    buffer->lastUse = allocator->frame;
    allocator->buffers.Add(buffer);
    if (!dedicated)
        allocator->shared[kind].Add(buffer);
    return buffer;
}

void BufferPlace(DxBufferAlloc* alloc, Dx9Buffer* buffer, uint32_t offset, uint32_t size) {
    alloc->buffer = buffer;
    alloc->offset = offset;
    alloc->size = size;
    buffer->used = offset + size;
    buffer->live += size;
    buffer->allocs.Add(alloc);
}

void BufferRecycle(DxBufferAlloc* alloc, Dx9BufferAllocator* allocator) {
    alloc->guardValue = DX9_BUFFER_GUARD_FREED;
    alloc->buffer = nullptr;
    alloc->releasing = 0;
    allocator->pool.Add(alloc);
}

void* BufferLockRange(Dx9Context* context, Dx9Buffer* buffer, uint32_t offset, uint32_t size, bool whole) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    DWORD flags = 0;
    if (!(context->adapter.compatFlags & DX9_COMPAT_NO_LOCK_HINTS)) {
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

} // namespace

DxBufferAlloc* Dx9BufferAllocate(Dx9Context* context, EDx9BufferKind kind, uint32_t stride, uint32_t count,
                                 bool dynamic, uint32_t fvf) {
    ASSERT(stride != 0);
    Dx9BufferAllocator* allocator = BufferGetAllocator(context);
    uint64_t bytes64 = static_cast<uint64_t>(stride) * count;
    if (bytes64 > 0x7FFFFFFF)
        return nullptr;
    auto bytes = static_cast<uint32_t>(bytes64);
    DxBufferAlloc* alloc;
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
    if (bytes < DX9_BUFFER_DEDICATED_MIN) {
        TArray<Dx9Buffer*>& shared = allocator->shared[kind];
        for (uint32_t i = shared.Count(); i-- > 0;) {
            Dx9Buffer* buffer = shared[i];
            if (buffer->dynamic != (dynamic ? 1u : 0u))
                continue;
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
    if (!alloc->buffer) {
        BufferRecycle(alloc, allocator);
        return nullptr;
    }
    if (dynamic) {
        alloc->releasing = 1;
        allocator->releaseList.Add(alloc);
    }
    return alloc;
}

void* Dx9BufferLock(Dx9Context* context, DxBufferAlloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE);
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
    if (alloc->releasing)
        return;
    alloc->releasing = 1;
    BufferGetAllocator(context)->releaseList.Add(alloc);
}

void Dx9BufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    ASSERT_MSG((alloc->offset % alloc->stride) == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERT_MSG((alloc->used % alloc->stride) == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

void Dx9BufferSelectVertices(Dx9Context* context, const DxBufferAlloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE && alloc->fvf != 0 && alloc->buffer);
    Dx9BufferAllocator* allocator = BufferGetAllocator(context);
    alloc->buffer->lastUse = allocator->frame;
    if (allocator->selVertices == alloc->buffer->resource && allocator->selStride == alloc->stride)
        return;
    DX9_CHECK(context->device->SetStreamSource(0, static_cast<IDirect3DVertexBuffer9*>(alloc->buffer->resource),
                                               0, alloc->stride));
    allocator->selVertices = alloc->buffer->resource;
    allocator->selStride = alloc->stride;
}

void Dx9BufferSelectIndices(Dx9Context* context, const DxBufferAlloc* alloc) {
    ASSERT(alloc->guardValue == BUFFER_GUARD_VALUE && alloc->fvf == 0 && alloc->buffer);
    Dx9BufferAllocator* allocator = BufferGetAllocator(context);
    alloc->buffer->lastUse = allocator->frame;
    if (allocator->selIndices == alloc->buffer->resource)
        return;
    DX9_CHECK(context->device->SetIndices(static_cast<IDirect3DIndexBuffer9*>(alloc->buffer->resource)));
    allocator->selIndices = alloc->buffer->resource;
}

void Dx9BufferEndFrame(Dx9Context* context) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    if (!allocator)
        return;
    for (DxBufferAlloc* alloc : allocator->releaseList) {
        ASSERT_MSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
        if (Dx9Buffer* buffer = alloc->buffer) {
            BufferRemove(buffer->allocs, alloc);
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
        if (allocator->frame - buffer->lastUse >= DX9_BUFFER_IDLE_FRAMES) {
            BufferDestroy(allocator, buffer);
        } else if (buffer->dynamic) {
            buffer->used = buffer->live = 0;
        } else if (buffer->used > buffer->size / 4 * 3 && buffer->live < buffer->size / 4) {
            for (DxBufferAlloc* alloc : buffer->allocs)
                alloc->buffer = nullptr;
            buffer->allocs.Clear();
            buffer->used = buffer->live = 0;
            if (BufferLockRange(context, buffer, 0, 0, true))
                BufferUnlockResource(buffer);
        }
    }
    if (++allocator->frame == 0)
        allocator->frame = 1;
}

void Dx9BufferReleaseAll(Dx9Context* context) {
    ASSERT_MSG(!context->drawInBatch, "!context->drawInBatch");
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    if (!allocator)
        return;
    while (allocator->buffers.Count())
        BufferDestroy(allocator, *allocator->buffers.Top());
    for (DxBufferAlloc* alloc : allocator->all)
        delete alloc;
    delete allocator;
    context->bufferAllocator = nullptr;
}

uint32_t Dx9BufferTestGetCount(Dx9Context* context) {
    return context->bufferAllocator ? context->bufferAllocator->buffers.Count() : 0;
}
uint32_t Dx9BufferTestGetSize(const DxBufferAlloc* alloc) {
    return alloc->buffer ? alloc->buffer->size : 0;
}
uint32_t Dx9BufferTestGetFrame(Dx9Context* context) {
    return BufferGetAllocator(context)->frame;
}
