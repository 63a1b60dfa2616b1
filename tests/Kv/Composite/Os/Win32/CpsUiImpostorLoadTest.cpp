// Impostor textures by path: the archive's picture streams, and the picture chunk of an
// ordinary model file with its fallback.
#include "CpsTestFixture.h"

#include "Base/Services/Riff.h"
#include "Kv/Composite/CpsUiImpostor.h"

namespace {

using namespace cps_test;

// Checks how a path turns into one or two impostor textures. The archive test stores pictures with
// PutImage and loads them through archive id paths. The model test builds a chunked file in memory
// with Dds and ModelFile, puts it on disk with WriteFile, and hands that path to the loader. The
// path lives in m_path, which the fixture shares between WriteFile and TearDown: a test may write
// several files in turn, and the last path is deleted before the base fixture is torn down.
class CpsUiImpostorTest : public CpsTest {
protected:
    void TearDown() override {
        if (!m_path.empty())
            DeleteFileW(reinterpret_cast<LPCWSTR>(m_path.c_str()));
        CpsTest::TearDown();
    }
    // An ordinary file of these bytes in the temporary folder.
    const char16_t* WriteFile(const std::vector<uint8_t>& bytes) {
        // The name depends on the process id alone, so test processes running side by side don't
        // collide, while a second call in one test overwrites the first file through
        // CREATE_ALWAYS.
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        const std::wstring name =
            std::wstring(folder) + L"KvImpostor" + std::to_wstring(GetCurrentProcessId()) + L".mdl";
        // Copies unit by unit, which works because wchar_t is 16 bits wide on Windows. The
        // returned pointer refers to m_path, so the next call makes it stale.
        m_path.assign(name.begin(), name.end());
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        // The handle was opened with share mode 0, so it has to be closed before the loader can
        // open the file.
        CloseHandle(file);
        return m_path.c_str();
    }
    // A chunked file of the type whose chunk 4003 holds {1, 0, 1, 16} and the picture.
    static std::vector<uint8_t> ModelFile(uint32_t type, const std::vector<uint8_t>& picture,
                                          uint32_t first = 1) {
        // The picture follows straight after the header, whose fourth word equals the header's own
        // size of four 4-byte words. Passing another value for first damages the first word and
        // leaves the rest of the file valid.
        HRiff riff = RiffCreate(type);
        TArray<uint8_t>* chunk = RiffChunkWrite(riff, COMPOSITE_UI_IMPOSTOR_CHUNK);
        const uint32_t header[4] = {first, 0, 1, COMPOSITE_UI_IMPOSTOR_HEADER_BYTES};
        chunk->Add(reinterpret_cast<const uint8_t*>(header), sizeof(header));
        chunk->Add(picture.data(), uint32_t(picture.size()));
        RiffChunkWriteEnd(riff, COMPOSITE_UI_IMPOSTOR_CHUNK);
        TArray<uint8_t> out;
        RiffSave(riff, &out);
        HandleClose(riff);
        return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
    }
    static std::vector<uint8_t> Dds(uint32_t side) {
        const Coord2u dims = {side, side};
        uint8_t** bits = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
        // Four bytes per pixel: a side of 8 fills 256 bytes, all with the same value.
        std::memset(bits[0], 0x7F, 4 * side * side);
        TArray<uint8_t> out;
        EXPECT_TRUE(GrImageSave(&out, "image.dds", bits, nullptr, GR_FORMAT_ARGB_8888, dims, 1));
        GrImageFree(bits);
        return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
    }

    std::u16string m_path;
};

TEST_F(CpsUiImpostorTest, ArchiveFilesGiveTheirTwoStreams) {
    // The two streams get different sides, 32 and 16, so the size of a loaded texture tells which
    // stream it came from.
    PutImage(0x61000, 32, 0xFF102030, MDL_STREAM_UI_ICON);
    PutImage(0x61000, 16, 0xFF405060, MDL_STREAM_UI_MASK);
    PutImage(0x61001, 8, 0xFF405060, MDL_STREAM_UI_ICON);
    // Only the second picture: no first stream and nothing to unpack, so neither.
    PutImage(0x61002, 16, 0xFF405060, MDL_STREAM_UI_MASK);
    char16_t path[FILE_ID_MAX_PATH];

    MakeArchiveFileIdPath(0x61000, path);
    HGrTexture main = reinterpret_cast<HGrTexture>(1), second = reinterpret_cast<HGrTexture>(1);
    CompositeUiImpostorLoad(path, &main, GR_TEXTURE_SINGLE_LEVEL, &second, GR_TEXTURE_BLIT_SOURCE);
    ASSERT_TRUE(main && second);
    EXPECT_EQ(CpsTexGet(main).dims.x, 32u);
    EXPECT_EQ(CpsTexGet(second).dims.x, 16u);
    HandleClose(main);
    HandleClose(second);
    // The second alone.
    CompositeUiImpostorLoad(path, nullptr, 0, &second, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(CpsTexGet(second).dims.x, 16u);
    HandleClose(second);

    MakeArchiveFileIdPath(0x61001, path);
    ModelFileLoadUiTextures(path, &main, 0, &second, 0);
    ASSERT_TRUE(main);
    EXPECT_EQ(CpsTexGet(main).dims.x, 8u);
    EXPECT_EQ(second, nullptr);
    HandleClose(main);

    MakeArchiveFileIdPath(0x61002, path);
    // Both start as a non-null dummy, so the null checks below prove that the loader writes its
    // outputs even when it finds nothing.
    main = second = reinterpret_cast<HGrTexture>(1);
    CompositeUiImpostorLoad(path, &main, 0, &second, 0);
    EXPECT_EQ(main, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST_F(CpsUiImpostorTest, ModelFilesGiveTheirChunkPictureOrTheFallback) {
    HGrTexture main = nullptr, second = reinterpret_cast<HGrTexture>(1);
    CompositeUiImpostorLoad(WriteFile(ModelFile(5, Dds(8))), &main, GR_TEXTURE_SINGLE_LEVEL,
                            &second, 0);
    EXPECT_EQ(second, nullptr); // a model file has no second picture
    ASSERT_TRUE(main);
    CpsTexInfo info = CpsTexGet(main);
    // A side of 8 differs from the fallback's side, so this shows that the chunk's picture was
    // decoded and not replaced.
    EXPECT_EQ(info.dims.x, 8u);
    EXPECT_EQ(info.format, uint32_t(GR_FORMAT_ARGB_8888));
    HandleClose(main);

    // Bytes that are no picture: a solid 64-pixel square.
    CompositeUiImpostorLoad(WriteFile(ModelFile(2, {1, 2, 3, 4})), &main, 0, nullptr, 0);
    ASSERT_TRUE(main);
    info = CpsTexGet(main);
    EXPECT_EQ(info.dims.x, COMPOSITE_UI_IMPOSTOR_FALLBACK_SIDE);
    EXPECT_EQ(info.dims.y, COMPOSITE_UI_IMPOSTOR_FALLBACK_SIDE);
    HandleClose(main);

    // No texture: another chunked type, a bad header word, no main texture asked for, no file.
    for (const std::vector<uint8_t>& file : {ModelFile(3, Dds(8)), ModelFile(2, Dds(8), 2)}) {
        // The picture in both files is a good one, so the null result comes from the type or the
        // header word. The fallback covers a bad picture, not a file that is refused.
        main = reinterpret_cast<HGrTexture>(1);
        CompositeUiImpostorLoad(WriteFile(file), &main, 0, nullptr, 0);
        EXPECT_EQ(main, nullptr);
    }
    second = reinterpret_cast<HGrTexture>(1);
    // The file is valid, yet the second output must still be set to null when no main texture is
    // wanted.
    CompositeUiImpostorLoad(WriteFile(ModelFile(2, Dds(8))), nullptr, 0, &second, 0);
    EXPECT_EQ(second, nullptr);
    main = reinterpret_cast<HGrTexture>(1);
    CompositeUiImpostorLoad(u"Z:\\no\\such\\impostor.mdl", &main, 0, nullptr, 0);
    EXPECT_EQ(main, nullptr);
}

} // namespace
