/*
 * Each test writes model files into a fresh archive or temporary folder, loads them through the
 * model file functions, and compares the records, the cache state and the log lines. MdlTestFile
 * turns a geometry and a skeleton into file bytes, Put stores them under an id and a stream, and
 * MdlTestSink gathers what the model code logs. The runtime stream is read first; the stored
 * stream is expanded into it when it is absent or its skeleton fails to load. Records stay cached
 * between loads, so a second load of a path can be answered without the file, and the fixture
 * flushes the cache after each test.
 */
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the tests because the sink is a plain function without a context argument. SetUp
// clears it, and a test clears it again where only later lines matter.
std::vector<std::pair<uint32_t, std::u16string>> s_mdlLogged;

// Only lines that start with "Model: " are kept, so messages from the archive or file code cannot
// upset the exact comparisons.
void MdlTestSink(uint32_t severity, const char16_t* text) {
    std::u16string line(text);
    if (line.rfind(u"Model: ", 0) == 0)
        s_mdlLogged.emplace_back(severity, line);
}

// The path is built in a local buffer and copied into the returned string. A caller that needs
// only a pointer may use c_str() on the temporary within the same call.
std::u16string MdlIdPath(uint32_t id) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(id, path);
    return path;
}

// Widens byte by byte, which is right for ASCII only; it is used here for decimal numbers.
std::u16string MdlText(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// A model file with one geoset and one sequence unless told otherwise.
struct MdlTestFile {
    uint32_t type = MDL_RIFF_TYPE;
    MdlTestGeometry geometry;
    MdlTestSkeleton skeleton;
    bool hasGeometry = true, hasSkeleton = true;
    std::vector<std::u16string> anims;
    // Chunks given here replace the ones made from geometry and skeleton, which is how a test
    // plants a damaged chunk. Texture names, and animation names when there are some, are written
    // afterwards and win over an entry here.
    std::map<uint32_t, MdlBytes> extra;

    // Builds the file from a copy of extra, so the object can be changed and written again.
    std::string Bytes() const {
        std::map<uint32_t, MdlBytes> chunks = extra;
        if (hasGeometry && !chunks.count(MDL_CHUNK_GEOMETRY))
            chunks[MDL_CHUNK_GEOMETRY] = MdlWriteGeometry(geometry);
        if (hasSkeleton && !chunks.count(MDL_CHUNK_SKELETON))
            chunks[MDL_CHUNK_SKELETON] = MdlWriteSkeleton(skeleton);
        chunks[MDL_CHUNK_TEXTURE_NAMES] = MdlWriteNames({u"a.tex"});
        if (!anims.empty())
            chunks[MDL_CHUNK_ANIM_FILES] = MdlWriteNames(anims);
        TArray<uint8_t> out;
        MdlWriteFile(type, chunks, &out);
        return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
    }
};

// A fresh data archive as the default, the capture of the model's log lines, and an
// empty record cache after each test.
class MdlLoadFile : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        // The tests address files by id with no archive named, so the archive must be the default
        // before the first Put.
        ArchiveSetDefault(m_archive);
        s_mdlLogged.clear();
        ASSERT_TRUE(LogAddSink(MdlTestSink));
    }
    void TearDown() override {
        LogRemoveSink(MdlTestSink);
        // The flush must leave no record behind. One still held at this point would otherwise
        // carry over into the next test.
        EXPECT_EQ(MdlCacheFlush(), 0u);
        HandleClose(m_archive);
        // Waits until the pending bytes have run out, before the fixture's members, the temporary
        // folder among them, are destroyed.
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
    }
    // Writing the same id and stream again replaces the content, which the cache test uses. The
    // assertion leaves only this helper when it fails; the test that called it goes on.
    void Put(uint32_t id, uint8_t stream, const std::string& bytes) {
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    static std::vector<std::u16string> Lines() {
        std::vector<std::u16string> lines;
        for (const auto& logged : s_mdlLogged)
            lines.push_back(logged.second);
        return lines;
    }
    // The display name is handed over to the caller, so it is copied and then freed with MemFree.
    std::u16string Shown(uint32_t id) {
        char16_t* shown = FileMakeDisplayName(MdlIdPath(id).c_str());
        std::u16string text(shown);
        MemFree(shown);
        return text;
    }
    // The exact line for a failed load. Id 1041 is 0x411, so with code 4 it reads "Model: load
    // failed on '0x000411' (4)".
    std::u16string Failed(uint32_t id, uint32_t code) {
        return u"Model: load failed on '" + Shown(id) + u"' (" + MdlText(std::to_string(code)) +
               u")";
    }

    CIoTestFolder m_folder{"model"};
    HArchive m_archive = nullptr;
};

TEST_F(MdlLoadFile, RecordsAreReadOnceAndSharedFromTheCache) {
    MdlTestFile model;
    model.skeleton.header.skeletonFlags = 0x2;
    model.skeleton.cylinders = {{0, 10.0f, 100.0f, 0.0f}};
    model.geometry.geosets.resize(2);
    // Three hundred copies of index 1 are enough, since the impostor rule counts indices and not
    // distinct triangles. The first geoset keeps its three.
    model.geometry.geosets[1].indices[0].assign(300, 1);
    Put(1000, MDL_STREAM_RUNTIME, model.Bytes());
    std::u16string path = MdlIdPath(1000);
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, path.c_str()));

    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    HFile file = nullptr;
    ModelLoadFile(path.c_str(), &geom, &skel, &file);
    ASSERT_TRUE(geom && skel);
    EXPECT_TRUE(file);
    HandleCloseIfValid(file);
    EXPECT_EQ(geom->m_geoCount, 2u);
    EXPECT_EQ(geom->m_texNames.count, 1u);
    EXPECT_EQ(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE_FILE, 0u);
    EXPECT_EQ(skel->m_seqCount, 1u);
    // Two parts and 303 level-2 indices, a tall cylinder: impostors stay allowed.
    EXPECT_EQ(skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS, MODEL_SKELETON_FLAG_IMPOSTORS);
    EXPECT_TRUE(ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, path.c_str()));
    EXPECT_TRUE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, path.c_str()));

    // The file changes in the archive; the cache answers without reading it.
    Put(1000, MDL_STREAM_RUNTIME, "not a model");
    CModelGeom* geom2 = nullptr;
    CModelSkel* skel2 = nullptr;
    // A value that is not null, so the check below proves that the load writes null when it opens
    // no file. The handle must never be used.
    file = reinterpret_cast<HFile>(1);
    ModelLoadFile(path.c_str(), &geom2, &skel2, &file);
    EXPECT_EQ(geom2, geom);
    EXPECT_EQ(skel2, skel);
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(s_mdlLogged.empty());
}

TEST_F(MdlLoadFile, GeometryOfACachedSkeletonIsReadOnItsOwn) {
    MdlTestFile model;
    Put(1001, MDL_STREAM_RUNTIME, model.Bytes());
    std::u16string path = MdlIdPath(1001);
    CModelSkel* skel = nullptr;
    // With no place given for the geometry, only the skeleton is read and cached.
    ModelLoadFile(path.c_str(), nullptr, &skel, nullptr);
    ASSERT_TRUE(skel);
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, path.c_str()));
    CModelGeom* geom = nullptr;
    CModelSkel* same = nullptr;
    HFile file = nullptr;
    // The skeleton is already cached, so the file is opened again for the geometry alone, and the
    // caller must get the same skeleton record back.
    ModelLoadFile(path.c_str(), &geom, &same, &file);
    EXPECT_TRUE(file);
    HandleCloseIfValid(file);
    EXPECT_EQ(same, skel);
    ASSERT_TRUE(geom);
    EXPECT_EQ(geom->m_geoCount, 1u);
    // One geoset of 3 level-2 indices: too small for an impostor.
    EXPECT_EQ(skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS, 0u);
}

// Impostors stay allowed for models of two parts or more, or of 300 level-2 indices, and
// whose first cylinder is not flat.
TEST_F(MdlLoadFile, SmallModelsLoseTheirImpostors) {
    // The cylinder rows sit around a difference of 2 between height and offset: 50 and 48 keep the
    // impostor, 50 and 48.01 differ by 1.99 and lose it, and 48 and 50 keep it, so the sign does
    // not matter. On the index count 299 fails and 300 passes. A stored flag of 0x2 or 0x4 can end
    // up allowed, 0x1 does not.
    struct Case {
        uint32_t geosets, indices;
        float height, offset;
        uint32_t storedFlags;
        bool kept;
    } cases[] = {
        {1, 299, 50.0f, 0.0f, 0x2, false}, {1, 300, 50.0f, 0.0f, 0x2, true},
        {2, 3, 50.0f, 0.0f, 0x4, true},    {1, 300, 50.0f, 48.01f, 0x2, false},
        {1, 300, 50.0f, 48.0f, 0x2, true}, {1, 300, 48.0f, 50.0f, 0x2, true},
        {1, 300, 50.0f, 0.0f, 0x1, false},
    };
    uint32_t id = 1100;
    for (const Case& c : cases) {
        MdlTestFile model;
        model.skeleton.header.skeletonFlags = c.storedFlags;
        model.skeleton.cylinders = {{0, 1.0f, c.height, c.offset}};
        model.geometry.geosets.resize(c.geosets);
        model.geometry.geosets[0].indices[0].assign(c.indices, 2);
        // Each case gets an id of its own, 1101 to 1107, because a cached record would answer for
        // a repeated one.
        Put(++id, MDL_STREAM_RUNTIME, model.Bytes());
        CModelGeom* geom = nullptr;
        CModelSkel* skel = nullptr;
        ModelLoadFile(MdlIdPath(id).c_str(), &geom, &skel, nullptr);
        EXPECT_EQ((skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS) != 0, c.kept) << id;
    }
}

TEST_F(MdlLoadFile, FailuresLogWithTheDisplayNameAndLeaveRecordsEmpty) {
    MdlTestFile wrongType;
    wrongType.type = 3;
    Put(1002, MDL_STREAM_RUNTIME, wrongType.Bytes());
    MdlTestFile shortGeometry;
    // The chunk begins with 38 but ends after three bytes, and the load is expected to report it
    // as a version failure.
    shortGeometry.extra[MDL_CHUNK_GEOMETRY] = {38, 0, 0};
    Put(1003, MDL_STREAM_RUNTIME, shortGeometry.Bytes());
    MdlTestFile badGeoset;
    // One index out of place fails the geoset check, and then the whole geometry is dropped: no
    // geosets and no blocks.
    badGeoset.geometry.geosets[0].indices[0] = {0, 1, 3};
    Put(1004, MDL_STREAM_RUNTIME, badGeoset.Bytes());

    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    ModelLoadFile(MdlIdPath(1002).c_str(), &geom, &skel, nullptr);
    // A file of the wrong type still yields both records, in their empty state: no sequences, no
    // geosets and a first cylinder of height 72.
    EXPECT_EQ(skel->m_seqCount, 0u);
    EXPECT_EQ(skel->m_cylinders[0].height, 72.0f);
    EXPECT_EQ(geom->m_geoCount, 0u);
    // The chunks fail independently: the geometry is left empty while the skeleton of the same
    // file loads.
    ModelLoadFile(MdlIdPath(1003).c_str(), &geom, &skel, nullptr);
    EXPECT_EQ(geom->m_geoCount, 0u);
    EXPECT_EQ(skel->m_seqCount, 1u);
    ModelLoadFile(MdlIdPath(1004).c_str(), &geom, nullptr, nullptr);
    EXPECT_EQ(geom->m_geoCount, 0u);
    EXPECT_EQ(geom->m_blocks.Count(), 0u);
    const std::vector<std::u16string> expected = {
        u"Model: invalid model file '" + Shown(1002) + u"'",
        Failed(1003, MDL_LOAD_VERSION),
        Failed(1004, MDL_LOAD_GEOSETS),
    };
    // One line for each file in load order, and no "rebloating" line among them, so these failures
    // do not lead to a second attempt.
    EXPECT_EQ(Lines(), expected);
    // The display name is the id in hexadecimal, padded to six digits: 1002 = 0x3EA.
    EXPECT_EQ(Shown(1002), u"0x0003ea");
    for (const auto& logged : s_mdlLogged)
        EXPECT_EQ(logged.first, uint32_t(LOG_ERROR));

    // Neither stream: records made, nothing read, nothing logged.
    s_mdlLogged.clear();
    HFile none = reinterpret_cast<HFile>(1);
    ModelLoadFile(MdlIdPath(1006).c_str(), &geom, &skel, &none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(skel->m_seqCount, 0u);
    // The empty record is cached too, although there was no stream to read.
    EXPECT_TRUE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, MdlIdPath(1006).c_str()));
    EXPECT_EQ(ModelFileOpen(MdlIdPath(1006).c_str(), FILE_OPEN_READ), nullptr);
    EXPECT_TRUE(s_mdlLogged.empty());
}

TEST_F(MdlLoadFile, StoredStreamAloneIsBloatedAndLoaded) {
    MdlTestGeometry geometry;
    geometry.geosets[0].decoded = true;
    geometry.geosets[0].storedFvf = 0x5;
    MdlTestSkeleton skeleton;
    skeleton.sequences = {{0, 4, 0, 9, 0, 0, 0, 0.0f}, {0, 8, 9, 20, 0, 0, 0, 0.0f}};
    MdlTestCompressed compressed;
    compressed.geometry = &geometry;
    compressed.skeleton = &skeleton;
    compressed.textures = {u"a.tex"};
    TArray<uint8_t> bytes;
    MdlWriteFile(MDL_RIFF_TYPE, MdlWriteCompressed(compressed), &bytes);
    // Only the stored stream is written. The load has to expand it into the runtime stream first
    // and then read that.
    Put(1005, MDL_STREAM_STORED,
        std::string(reinterpret_cast<const char*>(bytes.Ptr()), bytes.Count()));
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    HFile file = nullptr;
    ModelLoadFile(MdlIdPath(1005).c_str(), &geom, &skel, &file);
    EXPECT_TRUE(file);
    HandleCloseIfValid(file);
    EXPECT_EQ(skel->m_seqCount, 2u);
    EXPECT_EQ(geom->m_geoCount, 1u);
    EXPECT_TRUE(s_mdlLogged.empty());
    // Stream 2 stays for the next open.
    EXPECT_TRUE(FileExistsId(nullptr, 1005, MDL_STREAM_RUNTIME));
}

TEST_F(MdlLoadFile, BadSkeletonIsRebloatedOnceAndReadAgain) {
    MdlTestFile model;
    // The runtime skeleton is refused for its version, which is what sets off the second attempt
    // from the stored stream.
    model.skeleton.header.version = 37;
    Put(1010, MDL_STREAM_RUNTIME, model.Bytes());
    // Stream 0 has the geometry and a skeleton chunk that fails to expand.
    MdlTestGeometry geometry;
    geometry.geosets[0].decoded = true;
    geometry.geosets[0].storedFvf = 0x5;
    MdlTestCompressed compressed;
    compressed.geometry = &geometry;
    compressed.textures = {u"a.tex"};
    std::map<uint32_t, MdlBytes> chunks = MdlWriteCompressed(compressed);
    // Twenty zero bytes take the place of a compressed skeleton. The expansion drops the chunk but
    // still writes the geometry.
    chunks[3001] = MdlBytes(20, 0);
    TArray<uint8_t> stored;
    MdlWriteFile(MDL_RIFF_TYPE, chunks, &stored);
    Put(1010, MDL_STREAM_STORED,
        std::string(reinterpret_cast<const char*>(stored.Ptr()), stored.Count()));
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    HFile file = nullptr;
    ModelLoadFile(MdlIdPath(1010).c_str(), &geom, &skel, &file);
    EXPECT_TRUE(file);
    HandleCloseIfValid(file);
    // The re-bloated stream 2 has no skeleton chunk (its expansion failed).
    const std::vector<std::u16string> expected = {
        Failed(1010, MDL_LOAD_VERSION),
        u"Model: rebloating '" + Shown(1010) + u"'",
    };
    // The failure appears once and the rebloating line once, so the loader tries a second time but
    // does not loop.
    EXPECT_EQ(Lines(), expected);
    // The retry is logged as a performance note and not as an error.
    EXPECT_EQ(s_mdlLogged[1].first, uint32_t(LOG_PERF));
    EXPECT_EQ(skel->m_seqCount, 0u);
    // The geometry is read from the file that was opened again.
    EXPECT_EQ(geom->m_geoCount, 1u);
}

// The skeleton of an animation file becomes a record of its own, and the model's skeleton points
// to it through m_lineage, with entry 0 for the first name in anims.
TEST_F(MdlLoadFile, AnimationFilesLendTheirSkeletons) {
    MdlTestFile anim;
    anim.hasGeometry = false;
    anim.skeleton.sequences = {{0, 4, 0, 9, 0, 0, 0, 0.0f}, {0, 8, 9, 20, 0, 0, 0, 0.0f}};
    Put(1021, MDL_STREAM_RUNTIME, anim.Bytes());
    MdlTestFile model;
    model.anims = {MdlIdPath(1021)};
    model.skeleton.sequences[0].animIndex = 1;
    Put(1020, MDL_STREAM_RUNTIME, model.Bytes());

    CModelSkel* skel = nullptr;
    ModelLoadFile(MdlIdPath(1020).c_str(), nullptr, &skel, nullptr);
    ASSERT_EQ(skel->m_animFiles.count, 1u);
    ASSERT_TRUE(skel->m_lineage && skel->m_lineage[0]);
    CModelSkel* lent = skel->m_lineage[0];
    EXPECT_EQ(lent->m_seqCount, 2u);
    // One count, for the model's skeleton that holds it.
    EXPECT_EQ(lent->m_instanceCount, 1u);
    EXPECT_EQ(std::u16string(lent->m_fileName), MdlIdPath(1021));
    EXPECT_TRUE(s_mdlLogged.empty());
    // The holder goes first; the animation record follows it.
    EXPECT_EQ(MdlCacheFlush(), 0u);
}

TEST_F(MdlLoadFile, AnimationFileWithoutSequencesFailsTheSkeleton) {
    MdlTestFile anim;
    // The animation file holds neither geometry nor sequences of use to the model: without a
    // skeleton chunk its record has nothing to lend.
    anim.hasSkeleton = false;
    Put(1031, MDL_STREAM_RUNTIME, anim.Bytes());
    MdlTestFile model;
    model.anims = {MdlIdPath(1031)};
    Put(1030, MDL_STREAM_RUNTIME, model.Bytes());
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    ModelLoadFile(MdlIdPath(1030).c_str(), &geom, &skel, nullptr);
    // Code 2 for the file that names it, the skeleton's code 4 brings one re-bloat, and
    // the second parse fails the same way.
    const std::vector<std::u16string> expected = {
        Failed(1030, MDL_LOAD_NO_SEQUENCES),
        u"Model: rebloating '" + Shown(1030) + u"'",
        Failed(1030, MDL_LOAD_NO_SEQUENCES),
    };
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(skel->m_seqCount, 0u);
    EXPECT_EQ(skel->m_lineage, nullptr);
    // The record of the failed animation file is not left in the cache, while the model's own
    // record stays, empty.
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, MdlIdPath(1031).c_str()));
    // The skeleton's failure does not reach the geometry of the same file.
    EXPECT_EQ(geom->m_geoCount, 1u);
}

TEST_F(MdlLoadFile, AnimationNamingItsHolderBackLeavesItAlone) {
    // 1041's animation file is 1040, which has no skeleton chunk: the load of 1040 names
    // 1041, whose check of 1040 finds a record still being loaded.
    MdlTestFile first;
    first.hasSkeleton = false;
    first.anims = {MdlIdPath(1041)};
    Put(1040, MDL_STREAM_RUNTIME, first.Bytes());
    MdlTestFile second;
    second.anims = {MdlIdPath(1040)};
    Put(1041, MDL_STREAM_RUNTIME, second.Bytes());
    CModelSkel* skel = nullptr;
    // The two files name each other, so the load must end on its own and must not free the record
    // of 1040, which the outer call is still filling.
    ModelLoadFile(MdlIdPath(1040).c_str(), nullptr, &skel, nullptr);
    EXPECT_TRUE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, MdlIdPath(1040).c_str()));
    EXPECT_EQ(skel->m_seqCount, 0u);
    ASSERT_FALSE(s_mdlLogged.empty());
    // The inner load ends first, so the first line logged is about 1041 and not about the file
    // that was asked for.
    EXPECT_EQ(s_mdlLogged[0].second, Failed(1041, MDL_LOAD_NO_SEQUENCES));
}

TEST_F(MdlLoadFile, OrdinaryFilesTakeAnimationsFromTheirFolder) {
    MdlTestFile anim;
    anim.hasGeometry = false;
    // Written beside the model under a plain name. The loader has to join that name with the
    // model's folder, which the record's file name confirms below.
    IoTestWriteFile(m_folder.Path(u"Walk.anim"), anim.Bytes());
    MdlTestFile model;
    model.anims = {u"Walk.anim"};
    IoTestWriteFile(m_folder.Path(u"Hero.mdl"), model.Bytes());
    MdlTestFile absolute;
    absolute.anims = {u"C:\\Walk.anim"};
    IoTestWriteFile(m_folder.Path(u"Abs.mdl"), absolute.Bytes());

    std::u16string path = m_folder.Path(u"Hero.mdl");
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    ModelLoadFile(path.c_str(), &geom, &skel, nullptr);
    EXPECT_EQ(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE_FILE,
              MODEL_GEOMETRY_FLAG_LOOSE_FILE);
    ASSERT_TRUE(skel->m_lineage && skel->m_lineage[0]);
    EXPECT_EQ(std::u16string(skel->m_lineage[0]->m_fileName), m_folder.Path(u"Walk.anim"));
    // The name is found with A-Z folded.
    std::u16string upper = path;
    // Only a to z are changed, by 32, so "e" (101) becomes "E" (69). The other characters of the
    // path stay as they are.
    for (char16_t& ch : upper)
        if (ch >= u'a' && ch <= u'z')
            ch = char16_t(ch - 32);
    EXPECT_TRUE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, upper.c_str()));
    // One extra character must miss, so the lookup compares whole names and not a common
    // beginning.
    EXPECT_FALSE(ModelFileIsCached(MODEL_FILE_KIND_SKELETON, (path + u"x").c_str()));

    // An absolute animation path is refused with a log, not an assertion.
    std::u16string abs = m_folder.Path(u"Abs.mdl");
    ModelLoadFile(abs.c_str(), nullptr, &skel, nullptr);
    EXPECT_EQ(skel->m_seqCount, 0u);
    ASSERT_FALSE(s_mdlLogged.empty());
    // The display name of an ordinary file is its path unchanged, not a hexadecimal id.
    EXPECT_EQ(s_mdlLogged[0].second, u"Model: load failed on '" + abs + u"' (4)");
}

// The collision data: stream 11 of an archive model, else the ordinary file.
TEST_F(MdlLoadFile, CollisionDataOpensStreamElevenOrLogsWhyNot) {
    std::map<uint32_t, MdlBytes> chunks;
    // Three different values show which word goes where: the second comes back as the geometry
    // flags and the third as the skeleton flags.
    const uint32_t flags[] = {1, 0x22, 0x33};
    chunks[MDL_CHUNK_CLASS_FLAGS].assign(reinterpret_cast<const uint8_t*>(flags),
                                         reinterpret_cast<const uint8_t*>(flags) + sizeof(flags));
    // 0x3F800000 is 1.0 as a float, so the last four words read as 0, 0, 1, 0. The kind read back
    // below is 4, a value that does not occur among these words, so the reader derives it.
    const uint32_t planes[] = {1, 1, 3, 1, 0, 0, 0x3F800000, 0};
    chunks[MDL_CHUNK_COLLISION_PLANES].assign(reinterpret_cast<const uint8_t*>(planes),
                                              reinterpret_cast<const uint8_t*>(planes) +
                                                  sizeof(planes));
    TArray<uint8_t> bytes;
    MdlWriteFile(MDL_RIFF_TYPE, chunks, &bytes);
    const std::string data(reinterpret_cast<const char*>(bytes.Ptr()), bytes.Count());
    Put(1200, 11, data);
    // The same bytes as an ordinary file, so one loop can hold both sources to the same results.
    IoTestWriteFile(m_folder.Path(u"Loose.mdl"), data);

    for (const std::u16string& path : {MdlIdPath(1200), m_folder.Path(u"Loose.mdl")}) {
        // Starts at 7 to show that a successful open resets the error to 0.
        uint32_t error = 7;
        HFile file = ModelOpenCollisionData(path.c_str(), &error);
        ASSERT_TRUE(file);
        EXPECT_EQ(error, 0u);
        uint32_t skel = 0, geom = 0;
        ModelFileReadCollisionInfo(file, &skel, &geom, nullptr, nullptr);
        EXPECT_EQ(skel, 0x33u);
        EXPECT_EQ(geom, 0x22u);
        TArray<uint32_t> kinds, counts;
        TArray<ModelPlane> read;
        ModelFileReadPlanes(file, &kinds, &counts, &read);
        ASSERT_EQ(kinds.Count(), 1u);
        EXPECT_EQ(kinds[0], 4u);
        EXPECT_EQ(read.Count(), 1u);
        HandleClose(file);
    }
    EXPECT_TRUE(s_mdlLogged.empty());

    // Stored file only: the bloat writes stream 11 from the compressed chunks.
    MdlTestGeometry geometry;
    geometry.header.classFlags = 0x44;
    geometry.geosets[0].decoded = true;
    geometry.geosets[0].storedFvf = 0x5;
    MdlTestCompressed compressed;
    compressed.geometry = &geometry;
    TArray<uint8_t> stored;
    MdlWriteFile(MDL_RIFF_TYPE, MdlWriteCompressed(compressed), &stored);
    Put(1201, MDL_STREAM_STORED,
        std::string(reinterpret_cast<const char*>(stored.Ptr()), stored.Count()));
    s_mdlLogged.clear();
    // The error pointer may be null.
    HFile bloated = ModelOpenCollisionData(MdlIdPath(1201).c_str(), nullptr);
    ASSERT_TRUE(bloated);
    // Both start at 9, so the checks prove they were written: 0x44 comes from the geometry header,
    // and the skeleton flags become 0 because the file has no skeleton.
    uint32_t skelFlags = 9, geomFlags = 9;
    ModelFileReadCollisionInfo(bloated, &skelFlags, &geomFlags, nullptr, nullptr);
    EXPECT_EQ(geomFlags, 0x44u);
    EXPECT_EQ(skelFlags, 0u);
    HandleClose(bloated);
    EXPECT_TRUE(s_mdlLogged.empty());
    for (uint32_t id : {1202u}) {
        s_mdlLogged.clear();
        uint32_t error = 0;
        // Nothing was stored under 1202, so the open returns null, reports a non-zero error and
        // logs that same number in exactly one line.
        EXPECT_EQ(ModelOpenCollisionData(MdlIdPath(id).c_str(), &error), nullptr);
        EXPECT_NE(error, 0u);
        ASSERT_EQ(s_mdlLogged.size(), 1u);
        EXPECT_EQ(s_mdlLogged[0].first, uint32_t(LOG_ERROR));
        EXPECT_EQ(s_mdlLogged[0].second, u"Model: collision data for model file '" + Shown(id) +
                                             u"' could not be opened (" +
                                             MdlText(std::to_string(error)) + u")");
    }
    // No file: nothing read, nothing written.
    uint32_t skel = 5;
    // A null file leaves the output at 5, and null is accepted for outputs the caller does not
    // want.
    ModelFileReadCollisionInfo(nullptr, &skel, nullptr, nullptr, nullptr);
    EXPECT_EQ(skel, 5u);
}

} // namespace
