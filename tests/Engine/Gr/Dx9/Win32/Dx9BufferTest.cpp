/*
 * Checks where the allocator places ranges in vertex and index buffers, when it gives them back,
 * and how core vertex formats become Direct3D format codes and declarations. Small requests share
 * large buffers and big ones get their own, and the returned record shows the buffer, offset and
 * size chosen. Ranges are freed when a frame ends, not when asked. A buffer goes after too many
 * idle frames, and a static one starts over when little of it is still live. Two of the three
 * format tests need no device.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Buffer.h"
#include "Dx9TestDevice.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"
#include "Engine/Gr/Dx9/Win32/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/GrTestFixture.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <cstring>

// The buffer allocator and vertex formats on one real Direct3D 9 device under Wine;
// frames are simulated by calling the end-of-frame upkeep directly.

namespace {

// Gives each test an empty allocator on the device that the whole suite shares, and empties it
// again afterwards. The compat flags are saved because the lock test changes them.
class Dx9BufferTest : public GrTest {
protected:
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(32, 32, false); }
    static void TearDownTestSuite() { Dx9TestCloseSuiteDevice(s_device); }
    void SetUp() override {
        GrTest::SetUp();
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        m_context = Dx9DdiTestGetContext(IGrDeviceResolve(s_device)->m_id);
        ASSERT_NE(m_context, nullptr);
        ASSERT_NE(m_context->device, nullptr);
        // Every case starts from an empty allocator.
        Dx9BufferReleaseAll(m_context);
        m_compat = m_context->adapter.compatFlags;
    }
    void TearDown() override {
        // Still null when SetUp skipped for want of a device, since GoogleTest runs TearDown all
        // the same.
        if (m_context) {
            m_context->adapter.compatFlags = m_compat;
            Dx9BufferReleaseAll(m_context);
        }
        GrTest::TearDown();
    }
    // The format is position only whatever the stride. The tests that use this look at sizes,
    // offsets and lifetimes, so the two need not agree.
    DxBufferAlloc* Vertices(uint32_t stride, uint32_t count, bool dynamic) {
        return Dx9BufferAllocate(m_context, DX9_BUFFER_VERTEX, stride, count, dynamic, D3DFVF_XYZ);
    }
    void EndFrames(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i)
            Dx9BufferEndFrame(m_context);
    }

    static HGrDevice s_device;
    Dx9Context* m_context = nullptr;
    uint32_t m_compat = 0;
};
HGrDevice Dx9BufferTest::s_device;

TEST_F(Dx9BufferTest, RequestsGoToSharedOrDedicatedBuffers) {
    // Stride times count decides. 174761 bytes still go to a shared buffer, and one byte more gets
    // a dedicated buffer of exactly its size, as does 8 * 25000 = 200000.
    const struct {
        uint32_t stride, count, bufferSize;
    } cases[] = {
        {1, 174761, DX9_BUFFER_SHARED_SIZE},
        {1, 174762, 174762},
        {8, 25000, 200000},
        {12, 3, DX9_BUFFER_SHARED_SIZE},
    };
    for (const auto& c : cases) {
        DxBufferAlloc* alloc = Vertices(c.stride, c.count, false);
        ASSERT_NE(alloc, nullptr) << c.count;
        EXPECT_EQ(Dx9BufferTestGetSize(alloc), c.bufferSize) << c.count;
        EXPECT_EQ(alloc->guardValue, BUFFER_GUARD_VALUE);
        // This is the requested size alone, 36 bytes for 12 * 3, without the alignment pad that
        // size can include.
        EXPECT_EQ(alloc->used, c.stride * c.count);
        Dx9BufferReleaseAll(m_context);
    }
}

TEST_F(Dx9BufferTest, SubAllocationsArePaddedToTheirStride) {
    DxBufferAlloc* first = Vertices(2, 5, false);
    DxBufferAlloc* second = Vertices(12, 4, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->buffer, second->buffer);
    // The first range ends at byte 10 and the next multiple of 12 is 12. The 2 bytes skipped are
    // added to size.
    EXPECT_EQ(second->offset, 12u);
    EXPECT_EQ(second->size, 12u * 4 + 2);
    // The range is in vertices, not bytes: offset 12 over stride 12 is vertex 1. The pad makes
    // this a whole number, which matters because a draw names its first vertex in units of the
    // stride.
    uint32_t start = 0, count = 0;
    Dx9BufferGetRange(second, &start, &count);
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(count, 4u);
    // Dynamic and static data never share a buffer, nor do indices and vertices.
    DxBufferAlloc* dynamic = Vertices(12, 1, true);
    DxBufferAlloc* indices = Dx9BufferAllocate(m_context, DX9_BUFFER_INDEX, 2, 3, false, 0);
    ASSERT_TRUE(dynamic && indices);
    EXPECT_NE(dynamic->buffer, first->buffer);
    EXPECT_NE(indices->buffer, first->buffer);
    // One buffer each for static vertices, dynamic vertices and static indices.
    EXPECT_EQ(Dx9BufferTestGetCount(m_context), 3u);
    // A full shared buffer makes room in a new one.
    DxBufferAlloc* big = Vertices(1, DX9_BUFFER_DEDICATED_MIN - 1, false);
    DxBufferAlloc* more = Vertices(1, DX9_BUFFER_DEDICATED_MIN - 1, false);
    ASSERT_TRUE(big && more);
    EXPECT_EQ(big->buffer, first->buffer);
    // The next free byte is the offset plus the size of the second range, 12 + 50 = 62, and a
    // stride of 1 needs no pad.
    EXPECT_EQ(big->offset, 62u);
    EXPECT_NE(more->buffer, first->buffer);
    EXPECT_EQ(more->offset, 0u);
}

// Ranges of strides 1 and 12 in one shared buffer: the last range fits only with its
// alignment pad counted. 262,010 bytes used leave 134; the pad to a multiple of 12 is 10,
// so 10 vertices (120 bytes) end at 262,140 and 11 (132 bytes) need a new buffer.
TEST_F(Dx9BufferTest, AStrideRangeFitsOnlyWithItsPad) {
    const struct {
        uint32_t count;
        bool sameBuffer;
    } cases[] = {{10, true}, {11, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The buffer is filled by two ranges because a single request of 262010 bytes would get a
        // dedicated buffer.
        DxBufferAlloc* first = Vertices(1, 174761, false);
        DxBufferAlloc* second = Vertices(1, 262010 - 174761, false);
        DxBufferAlloc* last = Vertices(12, c.count, false);
        ASSERT_TRUE(first && second && last);
        ASSERT_EQ(second->buffer, first->buffer);
        EXPECT_EQ(last->buffer == first->buffer, c.sameBuffer);
        EXPECT_EQ(last->offset, c.sameBuffer ? 262020u : 0u);
        // 262020 + 120 = 262140 stays within the 262144 bytes of the buffer. The sum is done in 64
        // bits so that it cannot wrap.
        EXPECT_LE(uint64_t(last->offset) + last->used, Dx9BufferTestGetSize(last));
        Dx9BufferReleaseAll(m_context);
    }
}

// Two ranges of one shared buffer with other strides: each selection sets its own stride.
TEST_F(Dx9BufferTest, SelectingAnotherStrideInTheSameBufferSetsTheStream) {
    DxBufferAlloc* a = Vertices(12, 3, false);
    DxBufferAlloc* b = Vertices(16, 3, false);
    DxBufferAlloc* c = Vertices(16, 2, false);
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(a->buffer, b->buffer);
    ASSERT_EQ(b->buffer, c->buffer);
    // The order covers a new stride in the same buffer, another range with the same stride, and
    // the return to the first stride. A selection that compared only buffers would leave the old
    // stride set.
    for (DxBufferAlloc* alloc : {a, b, c, a}) {
        Dx9BufferSelectVertices(m_context, alloc);
        IDirect3DVertexBuffer9* stream = nullptr;
        UINT offset = 1, stride = 0;
        ASSERT_EQ(m_context->device->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
        EXPECT_EQ(stride, alloc->stride);
        // GetStreamSource adds a reference that has to be given back.
        if (stream)
            stream->Release();
    }
}

TEST_F(Dx9BufferTest, LocksWithAndWithoutHintsAndSelectsOnce) {
    for (uint32_t compat : {0u, DX9_COMPAT_NO_LOCK_HINTS}) {
        m_context->adapter.compatFlags = compat;
        for (bool dynamic : {true, false}) {
            // The second allocation of each pair locks a buffer that already holds a range.
            for (int i = 0; i < 2; ++i) {
                DxBufferAlloc* alloc = Vertices(12, 3, dynamic);
                ASSERT_NE(alloc, nullptr);
                auto* data = static_cast<float*>(Dx9BufferLock(m_context, alloc));
                ASSERT_NE(data, nullptr) << compat << dynamic;
                std::memset(data, 0, 36);
                // The range is unlocked before it is selected, since Direct3D 9 does not draw from
                // a locked buffer.
                Dx9BufferUnlock(alloc);
                Dx9BufferSelectVertices(m_context, alloc);
                IDirect3DVertexBuffer9* stream = nullptr;
                UINT offset = 1, stride = 0;
                ASSERT_EQ(m_context->device->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
                EXPECT_NE(stream, nullptr);
                EXPECT_EQ(stride, 12u);
                if (stream)
                    stream->Release();
            }
        }
        // Frees the dynamic ranges, so the next compat setting begins with an empty dynamic
        // buffer.
        EndFrames(1);
    }
}

TEST_F(Dx9BufferTest, EndOfFrameFreesDynamicAllocations) {
    DxBufferAlloc* shared = Vertices(12, 3, true);
    // 4 * 60000 = 240000 bytes is too much for a shared buffer, so this one gets its own and the
    // count below is 3.
    DxBufferAlloc* dedicated = Vertices(4, 60000, true);
    DxBufferAlloc* kept = Vertices(12, 3, false);
    ASSERT_TRUE(shared && dedicated && kept);
    EXPECT_EQ(Dx9BufferTestGetCount(m_context), 3u);
    Dx9BufferEndFrame(m_context);
    // The records return to the pool marked; the spanned dedicated buffer goes with its allocation.
    EXPECT_EQ(shared->guardValue, DX9_BUFFER_GUARD_FREED);
    EXPECT_EQ(dedicated->guardValue, DX9_BUFFER_GUARD_FREED);
    EXPECT_EQ(kept->guardValue, BUFFER_GUARD_VALUE);
    // The dedicated buffer is gone; the shared dynamic buffer and the static one remain.
    EXPECT_EQ(Dx9BufferTestGetCount(m_context), 2u);
    // The dynamic buffer starts over: the next allocation takes offset 0 again.
    DxBufferAlloc* again = Vertices(12, 3, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->offset, 0u);
    // A static allocation freed on request goes at the end of the frame too.
    Dx9BufferFreeAtEndOfFrame(m_context, kept);
    // Asking twice must count as asking once: the record stays live until the frame ends and is
    // freed then.
    Dx9BufferFreeAtEndOfFrame(m_context, kept);
    EXPECT_EQ(kept->guardValue, BUFFER_GUARD_VALUE);
    Dx9BufferEndFrame(m_context);
    EXPECT_EQ(kept->guardValue, DX9_BUFFER_GUARD_FREED);
}

TEST_F(Dx9BufferTest, IdleBuffersAreDestroyedAfter601Frames) {
    DxBufferAlloc* alloc = Vertices(12, 3, false);
    ASSERT_NE(alloc, nullptr);
    Dx9BufferSelectVertices(m_context, alloc);
    EndFrames(1); // the frame it was drawn in
    // 600 idle frames are still allowed, and the single frame after the checks is the 601st.
    EndFrames(600);
    EXPECT_NE(alloc->buffer, nullptr);
    EXPECT_EQ(Dx9BufferTestGetCount(m_context), 1u);
    EndFrames(1);
    // The record outlives its buffer and shows null, which tells its owner to upload again.
    EXPECT_EQ(alloc->buffer, nullptr);
    EXPECT_EQ(Dx9BufferTestGetCount(m_context), 0u);
    // Drawing keeps a buffer alive.
    DxBufferAlloc* used = Vertices(12, 3, false);
    ASSERT_NE(used, nullptr);
    for (int i = 0; i < 700; ++i) {
        // Selecting at frames 0 and 500 keeps the longest idle stretch at 499 frames. Without the
        // second selection, 700 frames would be past the limit.
        if (i % 500 == 0)
            Dx9BufferSelectVertices(m_context, used);
        EndFrames(1);
    }
    EXPECT_NE(used->buffer, nullptr);
}

TEST_F(Dx9BufferTest, MostlyDeadStaticBuffersAreRecycled) {
    // Four quarters: after freeing three, more than 3/4 was handed out and 1/4 is live.
    const uint32_t quarter = DX9_BUFFER_SHARED_SIZE / 4;
    // A quarter is 65536 bytes, so the four parts fill the 262144 bytes of one shared buffer
    // exactly.
    DxBufferAlloc* parts[4];
    for (auto& part : parts) {
        part = Vertices(1, quarter, false);
        ASSERT_NE(part, nullptr);
    }
    EXPECT_EQ(parts[3]->buffer, parts[0]->buffer);
    for (int i = 0; i < 3; ++i)
        Dx9BufferFreeAtEndOfFrame(m_context, parts[i]);
    Dx9BufferEndFrame(m_context);
    EXPECT_NE(parts[3]->buffer, nullptr); // live is a quarter, not less
    // A smaller survivor: the buffer is recycled and the survivor must upload again.
    Dx9BufferReleaseAll(m_context);
    for (int i = 0; i < 4; ++i) {
        // The survivor has 65472 bytes and the tail 32, so 65504 bytes stay live, just under the
        // quarter of 65536, out of 262112 handed out.
        parts[i] = Vertices(1, i < 3 ? quarter : quarter - 64, false);
        ASSERT_NE(parts[i], nullptr);
    }
    DxBufferAlloc* tail = Vertices(1, 32, false);
    ASSERT_NE(tail, nullptr);
    for (int i = 0; i < 3; ++i)
        Dx9BufferFreeAtEndOfFrame(m_context, parts[i]);
    Dx9BufferEndFrame(m_context);
    EXPECT_EQ(parts[3]->buffer, nullptr);
    // Live ranges lose a recycled buffer although nobody freed them, so an owner has to check
    // buffer before using its allocation again.
    EXPECT_EQ(tail->buffer, nullptr);
    // The buffer itself is kept and filled again from offset 0, so the count stays at 1.
    EXPECT_EQ(Dx9BufferTestGetCount(m_context), 1u);
    DxBufferAlloc* next = Vertices(1, 16, false);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->offset, 0u);
}

// 65536 * 65536 is 2^32, which would wrap to 0 in a 32-bit size. The request must answer null and
// leave no buffer behind.
TEST_F(Dx9BufferTest, FailedCreationAnswersNull) {
    // Sizes the API refuses in every pool.
    EXPECT_EQ(Dx9BufferAllocate(m_context, DX9_BUFFER_VERTEX, 0x10000, 0x10000, false, D3DFVF_XYZ),
              nullptr);
    EXPECT_EQ(Dx9BufferTestGetCount(m_context), 0u);
}

TEST(Dx9FvfTest, CoreFormatsMapToDirect3dFormats) {
    // 0x152 is 0x002 for position, 0x010 for the normal, 0x040 for the diffuse colour and 0x100
    // for one texture set. Bit 0x400 is the third set, so alone it still yields three sets, and
    // 0x8000 yields eight.
    const struct {
        uint32_t grfvf, fvf;
    } cases[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP, 0x8006},
        {GR_FVF_POSITION, D3DFVF_XYZ},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, 0x152},
        {GR_FVF_POSITION | GR_FVF_TANGENT | GR_FVF_BITANGENT, D3DFVF_XYZ | 0x10000 | 0x20000},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME, D3DFVF_XYZ | 0x40000},
        // The highest set counts, as in the core's layout.
        {GR_FVF_POSITION | 0x400, D3DFVF_XYZ | D3DFVF_TEX3},
        {GR_FVF_POSITION | 0x8000, D3DFVF_XYZ | D3DFVF_TEX8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dx9FvfFromGr(c.grfvf), c.fvf) << std::hex << c.grfvf;
}

TEST(Dx9FvfTest, DeclarationsFollowTheCoreVertexLayout) {
    const uint32_t formats[] = {
        GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TANGENT |
            GR_FVF_BITANGENT | 0x300,
        GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TANGENT_FRAME | 0x100,
        GR_FVF_POSITION | GR_FVF_TANGENT,
    };
    for (uint32_t grfvf : formats) {
        D3DVERTEXELEMENT9 elements[16];
        uint32_t count = Dx9FvfBuildDeclaration(Dx9FvfFromGr(grfvf), elements, 16);
        // The count includes the end marker, so 2 means one real element plus the marker, and
        // reading at count - 2 stays inside the array.
        ASSERT_GE(count, 2u);
        EXPECT_EQ(elements[count - 1].Stream, 0xFF);
        const D3DVERTEXELEMENT9& last = elements[count - 2];
        uint32_t lastBytes = last.Type == D3DDECLTYPE_FLOAT3   ? 12
                             : last.Type == D3DDECLTYPE_FLOAT2 ? 8
                                                               : 4;
        // The last element must end where the core's vertex ends, or the declaration and the
        // vertex stride would disagree.
        EXPECT_EQ(last.Offset + lastBytes, GrFvfGetVertexSize(grfvf)) << std::hex << grfvf;
    }
    // The colour comes before the tangents, where the conversion writes it.
    D3DVERTEXELEMENT9 elements[16];
    Dx9FvfBuildDeclaration(Dx9FvfFromGr(formats[0]), elements, 16);
    const BYTE usages[] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_BLENDINDICES, D3DDECLUSAGE_NORMAL,
                           D3DDECLUSAGE_COLOR,    D3DDECLUSAGE_TANGENT,      D3DDECLUSAGE_BINORMAL,
                           D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_TEXCOORD};
    // Each offset is the sum of the sizes before it: position 12, group 4, normal 12, colour 4,
    // tangent 12, bitangent 12, first texture set 8.
    const WORD offsets[] = {0, 12, 16, 28, 32, 44, 56, 64};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(elements[i].Usage, usages[i]) << i;
        EXPECT_EQ(elements[i].Offset, offsets[i]) << i;
    }
    EXPECT_EQ(elements[7].UsageIndex, 1);
}

TEST_F(Dx9BufferTest, TangentFormatsSetCachedDeclarations) {
    const uint32_t fvf =
        Dx9FvfFromGr(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | 0x100);
    // Standard format codes cannot describe tangents, so this format has to reach the device as a
    // vertex declaration.
    Dx9SetVertexFormat(m_context, fvf);
    IDirect3DVertexDeclaration9* first = nullptr;
    ASSERT_EQ(m_context->device->GetVertexDeclaration(&first), D3D_OK);
    ASSERT_NE(first, nullptr);
    UINT count = 0;
    // A null array asks for the count alone: position, normal, tangent, bitangent, one texture set
    // and the end marker make 6.
    ASSERT_EQ(first->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 6u);
    // Switching to a plain format in between makes the next call set the declaration anew instead
    // of finding it still current.
    Dx9SetVertexFormat(m_context, D3DFVF_XYZ);
    DWORD plain = 0;
    ASSERT_EQ(m_context->device->GetFVF(&plain), D3D_OK);
    EXPECT_EQ(plain, DWORD(D3DFVF_XYZ));
    Dx9SetVertexFormat(m_context, fvf);
    IDirect3DVertexDeclaration9* second = nullptr;
    ASSERT_EQ(m_context->device->GetVertexDeclaration(&second), D3D_OK);
    // The test still holds a reference to first, so its address cannot have been reused. Equal
    // pointers therefore mean that the declaration came from the cache.
    EXPECT_EQ(first, second);
    first->Release();
    if (second)
        second->Release();
    // Runs after the test has given back both of its own references, and must leave the cache
    // pointer null.
    Dx9FvfReleaseDeclarations(m_context);
    EXPECT_EQ(m_context->fvfDeclCache, nullptr);
}

} // namespace
