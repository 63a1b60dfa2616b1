/*
 * Drives map files through loading, conversion and default creation, and checks the resulting
 * records, output bytes and error text. Small files are assembled chunk by chunk, while larger
 * ones come from a seeded generator. Loading takes chunks in the order fixed by the map type, with
 * the header first and the map parameters second, because later chunks are built over the map
 * rectangle and linked to earlier ones. Conversion follows the same kind of order and rewrites
 * each chunk under its new stage id. The failure tests also check that the progress tracker
 * returns to its depth and that a failed conversion leaves its output alone.
 */
#include "Engine/Map/Locations/LocData.h"
#include "Engine/Map/MapData.h"

#include "Base/Rtl/File.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapVisData.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Terrain/TrnImport.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/MapTestFile.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An id packs the stage into the top four bits, the kind into the next four and the chunk type
// into the low 24. Bloated Terrain dependencies are stage 2, kind 1, type 2, giving 0x21000002.
TEST(MapData, ChunkIdsTableAndOrders) {
    EXPECT_EQ(MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_TERRAIN), 0x20000002u);
    EXPECT_EQ(MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DEPS, MAP_CHUNK_TERRAIN), 0x21000002u);
    EXPECT_EQ(MapChunkId(MAP_STAGE_STRIP, MAP_CHUNK_KIND_DATA, MAP_CHUNK_PATHENGINE), 0x10000016u);
    // The largest type still leaves the kind and stage fields intact; one more would run into
    // them, which the death test below covers.
    EXPECT_EQ(MapChunkId(15, 1, 0xFFFFFF), 0xF1FFFFFFu);

    // The position in this list is the chunk's type number, so inserting a name would shift the
    // later ones. The names also appear in the error messages tested further down.
    const char* names[MAP_CHUNK_TYPES] = {
        "Header", "Editor (old)", "Terrain", "Zones", "Props", "Obsolete (1)", "Water", "Mission",
        "Path", "Environment", "Locations", "Obsolete (2)", "Map Parameters", "Editor",
        "Collision", "Light", "Shore", "Sight", "Sound", "CubeMap", "VisData", "Occluders",
        "PathEngine"};
    for (uint32_t t = 0; t < MAP_CHUNK_TYPES; ++t) {
        const MapChunkInfo& info = MapChunkGetInfo(t);
        EXPECT_STREQ(info.name, names[t]);
        // These four types keep their numbers in the table but have no load function, so an order
        // that includes them cannot be loaded.
        bool unused = t == 1 || t == 5 || t == 11 || t == 13;
        EXPECT_EQ(info.load == nullptr, unused) << t;
        // Rows without create make their chunk mandatory.
        bool mandatory = unused || t == MAP_CHUNK_HEADER;
        // Without a create function an absent chunk cannot be replaced by an empty one. The header
        // is the one loadable type in that position.
        EXPECT_EQ(info.create == nullptr, mandatory) << t;
    }
    for (uint32_t t : {MAP_CHUNK_TERRAIN, MAP_CHUNK_ZONES, MAP_CHUNK_PROPS, MAP_CHUNK_PATH,
                       MAP_CHUNK_LOCATIONS, MAP_CHUNK_PARAMS, MAP_CHUNK_COLLISION,
                       MAP_CHUNK_SIGHT, MAP_CHUNK_PATHENGINE})
        EXPECT_TRUE(MapChunkGetInfo(t).bloat) << t;
    // A chunk with no bloat function is copied unchanged by a conversion, which the conversion
    // test confirms for Water.
    EXPECT_FALSE(MapChunkGetInfo(MAP_CHUNK_WATER).bloat);

    struct TypeCase {
        // first3 is the chunk at index 2, the first after the two fixed leading ones. Checking it
        // with the count and the last entry pins the order's shape without listing it whole.
        uint32_t type, count, stage, fileType, first3, last;
    } types[] = {
        {0, 19, MAP_STAGE_BLOAT, 3, MAP_CHUNK_PROPS, MAP_CHUNK_PATHENGINE},
        {1, 21, MAP_STAGE_RAW, 1, MAP_CHUNK_EDITOR_OLD, MAP_CHUNK_EDITOR},
        {2, 9, MAP_STAGE_BLOAT, 1, MAP_CHUNK_PROPS, MAP_CHUNK_PATHENGINE},
        {3, 21, MAP_STAGE_BLOAT, 1, MAP_CHUNK_EDITOR_OLD, MAP_CHUNK_EDITOR},
    };
    for (const TypeCase& c : types) {
        uint32_t count = 0;
        const MapChunkOrderEntry* order = MapTypeGetOrder(c.type, &count);
        ASSERT_EQ(count, c.count) << c.type;
        EXPECT_EQ(order[0].chunkType, MAP_CHUNK_HEADER);
        // Map Parameters sits right after the header because it supplies the rectangle that later
        // chunks, such as the terrain and the shore, take their extent from.
        EXPECT_EQ(order[1].chunkType, MAP_CHUNK_PARAMS);
        EXPECT_EQ(order[2].chunkType, c.first3);
        EXPECT_EQ(order[count - 1].chunkType, c.last);
        EXPECT_EQ(MapTypeGetStage(c.type), c.stage);
        EXPECT_EQ(MapTypeGetFileType(c.type), c.fileType);
        // Only type 2 marks entries as having no names, and only at indices 2 and 3; for the other
        // types the expression is false throughout.
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(order[i].noNames, c.type == 2 && (i == 2 || i == 3)) << c.type << " " << i;
    }
}

// Both limits protect the packed id. A type of 1 << 24 would set a bit of the kind field, and
// stage 16 shifted by 28 would fall outside 32 bits.
TEST(MapDataDeathTest, ChunkIdBounds) {
    EXPECT_EXIT(MapChunkId(0, 0, 1u << 24), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: baseId < (1 << TYPE_SHIFT)"));
    EXPECT_EXIT(MapChunkId(16, 0, 0), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: stage < 16"));
}

// Holds the progress tracker and the log capture outside the parse call, so a test can look at
// both after the load has succeeded or failed.
class MapDataParseTest : public testing::Test {
protected:
    MapData* Parse(const TArray<uint8_t>& file, const char16_t* name = u"test.map") {
        // Starting the tracker afresh for each call lets one test parse several files and still
        // expect a single root task each time.
        MapProgressInit(&m_progress, nullptr, nullptr);
        return MapDataParse(MAP_TYPE_CLIENT, name, file.Count(), file.Ptr(), &m_progress);
    }
    MsProgress m_progress;
    CLogCapture m_log;
};

TEST_F(MapDataParseTest, GeneratedMapLoadsEveryChunk) {
    MapGenOptions options;
    options.stage = MAP_STAGE_BLOAT;
    // Three chunks of 3072 units make the map 9216 wide. The rectangle starts at -3072, so maxX
    // becomes 6144 instead of the usual 3072.
    options.chunksX = 3;
    // The level ends up in the top byte of the flags, which is the 5 in 0x05000020 below, and a
    // level of at least 3 turns the material mode on.
    options.materialLevel = 5;
    TArray<uint8_t> file;
    MapGenBuild(options, &file);
    // The model switches are global, so they are reset to keep an earlier test's setting from
    // satisfying the material mode check.
    ModelSwitchesReset();
    MapData* map = Parse(file);
    ASSERT_TRUE(map) << m_log.Take();
    EXPECT_EQ(map->params.minX, -3072);
    EXPECT_EQ(map->params.maxX, 6144);
    EXPECT_EQ(map->params.flags, 0x05000020u);
    EXPECT_TRUE(ModelSwitchesGet().materialMode);
    EXPECT_EQ(MapMissionGetStartCount(&map->mission, 0), 3u);
    ASSERT_TRUE(map->terrain);
    // A chunk is 32 tiles wide, so three make 96. One tile is then 3072 / 32 = 96 units, the size
    // behind the props partition further down.
    EXPECT_EQ(map->terrain->dims.x, 3u * 32);
    ASSERT_TRUE(map->shore);
    ASSERT_TRUE(map->cubeMap);
    EXPECT_EQ(map->cubeMap->samples.Count(), 2u);
    ASSERT_TRUE(map->occluders);
    EXPECT_EQ(map->occluders->occluders.Count(), 3u);
    ASSERT_TRUE(map->sound);
    EXPECT_EQ(map->sound->sources.Count(), 5u);
    ASSERT_TRUE(map->pathEngine);
    ASSERT_TRUE(map->water);
    EXPECT_EQ(map->water->m_reflectQuality, 1u); // seed 1's quality byte
    ASSERT_TRUE(map->sight);
    ASSERT_TRUE(map->environment);
    EXPECT_EQ(map->environment->regions.Count(), 3u);
    // The zones with their definitions (id 3 and the next free one), handed the terrain
    // and the environment.
    ASSERT_TRUE(map->zones);
    EXPECT_EQ(map->zones->pop.zones.Count(), options.zones);
    ASSERT_TRUE(ZnDefsGet(&map->zones->defs, 3) && ZnDefsGet(&map->zones->defs, 4));
    // The zones hold the very pointers of the map's terrain and environment, not copies, so both
    // must outlive the zones' use of them.
    EXPECT_EQ(map->zones->pop.terrain, map->terrain);
    EXPECT_EQ(map->zones->pop.environment, map->environment);
    EXPECT_EQ(map->zones->map.mapRect.x1, 6144);
    ASSERT_TRUE(map->path);
    EXPECT_EQ(PathGetPlaneCount(map->path), 1u);
    // The props, keyed by the chunk's key table; the path data is not kept.
    ASSERT_TRUE(map->props);
    ASSERT_EQ(PropsGetCount(map->props), options.props);
    EXPECT_EQ(PropsFind(map->props, MAPGEN_PROP_KEY_BASE), 0u);
    // A lookup by key returns the prop's index, and a key that no prop carries returns the maximum
    // value. Key offset 1 is such a gap, so callers must test for that value before indexing.
    EXPECT_EQ(PropsFind(map->props, MAPGEN_PROP_KEY_BASE + 3), 3u);
    EXPECT_EQ(PropsFind(map->props, MAPGEN_PROP_KEY_BASE + 1), uint32_t(-1));
    EXPECT_EQ(map->props->propArray[0]->flags, uint32_t(PROP_FLAG_KEYED));
    EXPECT_EQ(map->props->propArray[3]->flags, uint32_t(PROP_FLAG_NO_KEY_FLAG));
    ASSERT_EQ(map->props->alwaysArray.Count(), 1u);
    EXPECT_EQ(map->props->alwaysArray[0]->index, 1u);
    EXPECT_EQ(std::u16string(map->props->propArray[5]->blitName), u"bark.blp");
    EXPECT_EQ(map->props->propArray[0]->outlineCount, 4u);
    EXPECT_EQ(map->props->collisionPoints.Count(), 0u);
    // 16-tile cells over the 9216 x 6144 rectangle.
    EXPECT_EQ(map->props->partition.GetDimsX(), 6u);
    EXPECT_EQ(map->props->partition.GetDimsY(), 4u);
    ASSERT_TRUE(map->light && map->visData && map->collision && map->locations);
    EXPECT_GE(map->locations->lists[0].Count(), 2u);
    EXPECT_GE(map->locations->lists[1].Count(), 1u);
    EXPECT_EQ(map->light->lights.Count(), 3u);
    EXPECT_EQ(map->visData->chunksX, 3u);
    // The loaded map never reads its collision.
    EXPECT_EQ(map->collision->polygons.Count(), 0u);
    // One task left means the pushes made during the load were all popped, and the total has
    // reached 1.
    EXPECT_EQ(m_progress.m_tasks.Count(), 1u);
    EXPECT_NEAR(m_progress.m_current, 1.0f, 1e-6f);
    MapDataDestroy(map);
    // Destroying the map also switches the global material mode off again, so it does not carry
    // over to whatever is loaded next.
    EXPECT_FALSE(ModelSwitchesGet().materialMode);
}

TEST_F(MapDataParseTest, AbsentChunksAreCreatedEmpty) {
    CMapTestFile file;
    // Only the basic chunks are written, so the other records must come from the create functions.
    file.Basics(MAP_STAGE_BLOAT, 2);
    ModelSwitchesReset();
    // The mode is switched on beforehand so that finding it off afterwards proves the load cleared
    // it. The level 3 half below does the reverse.
    ModelSetMaterialMode(true);
    MapData* map = Parse(file.Bytes());
    ASSERT_TRUE(map) << m_log.Take();
    // Visibility data is the exception: when its chunk is absent the pointer stays null, so users
    // of the map have to check it.
    EXPECT_EQ(map->visData, nullptr);
    ASSERT_TRUE(map->terrain); // blank, over the map rectangle
    // The blank terrain is flat at -100 and covers the rectangle from the map parameters.
    EXPECT_EQ(map->terrain->mapMgr.heights.At(0, 0), -100.0f);
    EXPECT_EQ(MapMissionGetStartCount(&map->mission, 1), 1u);
    EXPECT_EQ(map->mission.loadCameraPos.z, -7000);
    // Empty zones, linked like imported ones.
    ASSERT_TRUE(map->zones);
    EXPECT_EQ(map->zones->pop.zones.Count(), 0u);
    EXPECT_EQ(map->zones->pop.terrain, map->terrain);
    EXPECT_EQ(map->zones->pop.environment, map->environment);
    // Level 2: the alternate material mode is cleared.
    EXPECT_FALSE(ModelSwitchesGet().materialMode);
    MapDataDestroy(map);

    // Level 3 is the first to set it.
    CMapTestFile level3;
    level3.Basics(MAP_STAGE_BLOAT, 3);
    // Starting from off makes the check meaningful: only the load itself can have turned the mode
    // on for level 3.
    ModelSetMaterialMode(false);
    map = Parse(level3.Bytes());
    ASSERT_TRUE(map);
    EXPECT_TRUE(ModelSwitchesGet().materialMode);
    MapDataDestroy(map);
}

// The Shore row: absent, a payload with its texture names, the names alone (no
// payload: no signature) and a chain naming past the list.
TEST_F(MapDataParseTest, ShoreChunkImportsChainsWithTheirNames) {
    struct Case {
        const char* what;
        bool payload, names;
        // A literal ending in an explicit zero gets a second one from the compiler, and that pair
        // closes the name list. Null means the generator's own names are used.
        const char16_t* list;
        uint32_t chains; // ~0u: the load fails
    } cases[] = {
        {"absent", false, false, nullptr, 0},
        {"payload", true, true, nullptr, 3},
        {"names alone", false, true, u"c.dat\0", ~0u},
        {"too few names", true, true, u"c.dat\0", ~0u},
    };
    for (const Case& c : cases) {
        CMapTestFile file;
        file.Basics(MAP_STAGE_BLOAT);
        TArray<uint8_t> payload;
        TArray<char16_t> names;
        // Payload and names are generated in each case, even when they are not added, so the cases
        // differ only in which chunks the file contains.
        MapGenShore(5, {-3072, -3072, 3072, 3072}, 3, &payload, &names);
        if (c.payload)
            file.Add(MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_SHORE), payload);
        if (c.names)
            file.Names(MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DEPS, MAP_CHUNK_SHORE),
                       c.list ? c.list : names.Ptr());
        MapData* map = Parse(file.Bytes());
        if (c.chains == ~0u) {
            // With names but no payload the import still runs and is handed an empty payload,
            // which fails for lack of a signature. A chain that refers past a one-name list fails
            // too. Both are reported against the data chunk, not the names.
            EXPECT_EQ(map, nullptr) << c.what;
            EXPECT_THAT(m_log.Take(), HasSubstr("corrupt chunk 'Shore Bloated Data'")) << c.what;
            // Reached only when the expectation above has already failed; it frees the map so that
            // a leak report does not hide the real error.
            if (map)
                MapDataDestroy(map);
            continue;
        }
        ASSERT_TRUE(map) << c.what << m_log.Take();
        ASSERT_TRUE(map->shore) << c.what;
        EXPECT_EQ(map->shore->chains.Count(), c.chains) << c.what;
        // Holds for the absent chunk too: an empty shore still takes its rectangle from the map
        // parameters.
        EXPECT_EQ(map->shore->rect.x1, map->params.maxX) << c.what;
        if (c.chains) {
            // Chain 2 ends up with surf2, so each chain resolved its own name and did not simply
            // take the first in the list.
            EXPECT_EQ(std::u16string(map->shore->chains[2]->texture), u"shore/surf2.dds");
        }
        MapDataDestroy(map);
    }
}

// The Water row: absent, a payload, its 32 noise names alone (an empty payload: high
// quality); too few names fail the load.
TEST_F(MapDataParseTest, WaterChunkSetsQualityAndNoiseNames) {
    // The zeros are appended as one-character strings because a plain literal holding only a zero
    // would count as empty and append nothing. The letters repeat after 26, so name 31 is 'a' + 5,
    // or nf.
    std::u16string names32;
    for (int i = 0; i < 32; ++i)
        names32 += u"n" + std::u16string(1, char16_t(u'a' + i % 26)) + std::u16string(1, u'\0');
    names32 += u'\0';
    struct Case {
        const char* what;
        bool payload, names;
        uint8_t quality;
        const char16_t* list;
        // An absent chunk gives quality 0 but names alone give 1: names make the import run with
        // an empty payload, which it reads as high quality. A stored byte of 7 also becomes 1.
        uint32_t wantQuality;
        bool loads;
    } cases[] = {
        {"absent", false, false, 0, nullptr, 0, true},
        {"low", true, false, 0, nullptr, 0, true},
        {"high", true, false, 7, nullptr, 1, true},
        {"names alone", false, true, 0, names32.c_str(), 1, true},
        {"one name", true, true, 1, u"w.dat\0", 0, false},
    };
    for (const Case& c : cases) {
        CMapTestFile file;
        file.Basics(MAP_STAGE_BLOAT);
        if (c.payload) {
            TArray<uint8_t> payload;
            MapGenWater(c.quality, &payload);
            file.Add(MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DATA, MAP_CHUNK_WATER), payload);
        }
        if (c.names)
            file.Names(MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DEPS, MAP_CHUNK_WATER), c.list);
        MapData* map = Parse(file.Bytes());
        // The log is taken once before the branch because both paths use it, either as the
        // expected text or as the failure message.
        std::string log = m_log.Take();
        if (!c.loads) {
            EXPECT_EQ(map, nullptr) << c.what;
            EXPECT_THAT(log, HasSubstr("corrupt chunk 'Water Bloated Data'")) << c.what;
            if (map)
                MapDataDestroy(map);
            continue;
        }
        ASSERT_TRUE(map) << c.what << log;
        ASSERT_TRUE(map->water) << c.what;
        EXPECT_EQ(map->water->m_reflectQuality, c.wantQuality) << c.what;
        // Loading creates no device resources. The technique stays unset until the water's first
        // update.
        EXPECT_EQ(map->water->m_technique, WATER_NO_TECHNIQUE) << c.what; // nothing built yet
        if (c.names) {
            ASSERT_TRUE(map->water->noiseNames[31]);
            EXPECT_EQ(std::u16string(map->water->noiseNames[31]), u"nf");
        } else {
            EXPECT_EQ(map->water->noiseNames[0], nullptr) << c.what;
        }
        MapDataDestroy(map);
    }
}

TEST_F(MapDataParseTest, FailuresAreLoggedAndFreeTheRecord) {
    char16_t idName[FILE_ID_MAX_PATH];
    // A name that encodes an archive file id is logged as a six-digit hexadecimal number, so
    // 0x1234 must appear as 0x001234 instead of the encoded characters.
    MakeArchiveFileIdPath(0x1234, idName);
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. An ASSERT inside
        // one leaves only that lambda, not the test.
        void (*build)(CMapTestFile*);
        const char16_t* name;
        const char* log;
    } cases[] = {
        {"no header", [](CMapTestFile* f) {
             TArray<uint8_t> payload;
             const uint32_t guid[4] = {};
             // The top byte carries material level 3, so this payload could switch the material
             // mode on if it were ever imported.
             MapGenParams({0, 0, 3072, 3072}, 3u << 24, guid, &payload);
             f->Add(MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_PARAMS), payload);
         },
         u"a.map", "Error: Map 'a.map' missing chunk 'Header Bloated Data'"},
        {"header version", [](CMapTestFile* f) {
             // The basic chunks already contain a valid header. Adding another under the same id
             // makes the load see version 4, and two lines are logged: the version mismatch and
             // then the corrupt chunk.
             f->Basics(MAP_STAGE_BLOAT);
             TArray<uint8_t> payload;
             MapGenHeader(4, &payload);
             f->Add(MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_HEADER), payload);
         },
         u"a.map",
         "Error: Map incorrect header version (found 4, expected 3)\n"
         "Error: Map 'a.map' corrupt chunk 'Header Bloated Data'"},
        {"short mission, archive name", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_BLOAT);
             // 28 bytes are too short for a mission, so the import has to notice the size before
             // it trusts the contents.
             f->Add(MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_MISSION), std::vector<uint8_t>(28, 1));
         },
         idName, "Error: Map '0x001234' corrupt chunk 'Mission Bloated Data'"},
        {"bad names", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_BLOAT);
             // Five bytes do not form a readable name list. The message names the Dependencies
             // chunk, showing that the names are decoded before the payload is looked at.
             f->Add(MapChunkId(MAP_STAGE_BLOAT, 1, MAP_CHUNK_PROPS), std::vector<uint8_t>{1, 2, 3, 4, 5});
         },
         u"a.map", "Error: Map 'a.map' corrupt chunk 'Props Bloated Dependencies'"},
        // A Props dependency list without its payload, and a payload of another version.
        {"props names alone", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_BLOAT);
             f->Names(MapChunkId(MAP_STAGE_BLOAT, 1, MAP_CHUNK_PROPS), u"a.mdl\0");
         },
         u"a.map", "Error: Map 'a.map' corrupt chunk 'Props Bloated Data'"},
        {"props version", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_BLOAT);
             TArray<uint8_t> props;
             MapGenProps(1, 0, MAP_STAGE_BLOAT, {-3072, -3072, 3072, 3072}, u"\0", &props);
             // Byte 4 belongs to the version, which follows the four-byte signature, so only the
             // version check can reject this payload.
             props[4] = 19;
             f->Add(MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_PROPS), props);
         },
         u"a.map", "Error: Map 'a.map' corrupt chunk 'Props Bloated Data'"},
        // A Zones payload of another version; zones naming models without a list.
        {"zones version", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_BLOAT);
             TArray<uint8_t> stripped, zones;
             TArray<char16_t> names;
             MapGenZones(1, {-3072, -3072, 3072, 3072}, 2, &stripped, &names);
             // The generator writes zones in Stripped form, while a load expects Bloated ones, so
             // the payload is bloated first and damaged afterwards. Damaging it earlier would make
             // the bloat fail instead of the load.
             ASSERT_TRUE(ZonesBloat({-3072, -3072, 3072, 3072}, 0, stripped.Count(),
                                    stripped.Ptr(), &zones));
             zones[4] = ZONES_VERSION + 1;
             f->Add(MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_ZONES), zones);
             // Copying into a string adds a terminator after the counted characters, so the list
             // is closed whatever the array's last element is.
             f->Names(MapChunkId(MAP_STAGE_BLOAT, 1, MAP_CHUNK_ZONES),
                      std::u16string(names.Ptr(), names.Count()).c_str());
         },
         u"a.map", "Error: Map 'a.map' corrupt chunk 'Zones Bloated Data'"},
        {"zones without names", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_BLOAT);
             TArray<uint8_t> stripped, zones;
             TArray<char16_t> names;
             MapGenZones(1, {-3072, -3072, 3072, 3072}, 2, &stripped, &names);
             ASSERT_TRUE(ZonesBloat({-3072, -3072, 3072, 3072}, 0, stripped.Count(),
                                    stripped.Ptr(), &zones));
             // The same payload as in the previous case but with its version intact; only the
             // missing name list makes it fail.
             f->Add(MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_ZONES), zones);
         },
         u"a.map", "Error: Map 'a.map' corrupt chunk 'Zones Bloated Data'"},
        {"names without params", [](CMapTestFile* f) {
             TArray<uint8_t> payload;
             MapGenHeader(MAP_HEADER_VERSION, &payload);
             f->Add(MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_HEADER), payload);
             // The header is valid, so the load gets as far as the map parameters, where names
             // without a payload are treated as a corrupt chunk.
             f->Names(MapChunkId(MAP_STAGE_BLOAT, 1, MAP_CHUNK_PARAMS), u"p\0");
         },
         u"a.map", "Error: Map 'a.map' corrupt chunk 'Map Parameters Bloated Data'"},
    };
    for (const Case& c : cases) {
        CMapTestFile file;
        c.build(&file);
        ModelSwitchesReset();
        uint32_t calls = ModelSwitchesGet().materialModeCalls;
        MapProgressInit(&m_progress, nullptr, nullptr);
        // One extra task makes the starting depth 2, as if a caller were already tracking work.
        // The check for 2 after the failure then catches both a push left behind and a pop too
        // many.
        m_progress.Push(0.5f);
        MapData* map = MapDataParse(MAP_TYPE_CLIENT, c.name, file.Bytes().Count(),
                                    file.Bytes().Ptr(), &m_progress);
        EXPECT_EQ(map, nullptr) << c.what;
        if (map)
            MapDataDestroy(map);
        EXPECT_THAT(m_log.Take(), HasSubstr(c.log)) << c.what;
        // The tracker is back at its depth; no material mode change after the failure
        // (the Map Parameters import may have told one before it).
        EXPECT_EQ(m_progress.m_tasks.Count(), 2u) << c.what;
        // The header comes before the map parameters, so here the load stops before anything can
        // touch the material mode, and the call counter must not move.
        if (std::string(c.what) == "no header") {
            EXPECT_EQ(ModelSwitchesGet().materialModeCalls, calls);
        }
    }
}

// A failure unwinds the chunks before it (the host build's leak checker sees them go).
TEST_F(MapDataParseTest, FailureDestroysEarlierChunksLastFirst) {
    CMapTestFile file;
    file.Basics(MAP_STAGE_BLOAT);
    // Three bytes cannot hold the Sight header, so this import fails after the map has already
    // built other records that need to be freed.
    file.Add(MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_SIGHT), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(Parse(file.Bytes()), nullptr);
}

// The bloat state (terrain, props, zones, collision) holds no stand-in record; the leak
// checker of the host build sees that the converter frees them.
TEST(MapData, ConversionDestroysItsStateInOrder) {
    MapGenOptions options;
    TArray<uint8_t> stripped, out;
    MapGenBuild(options, &stripped);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    // A successful conversion builds temporary records that never reach the caller, only the bytes
    // in out, so the converter alone has to free them.
    ASSERT_TRUE(MapDataConvert(u"m", stripped.Count(), stripped.Ptr(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &progress, &out));
}

TEST_F(MapDataParseTest, RiffTypeMustBeOneOrThree) {
    // The type is stored in the file itself. 1 and 3 load, while 2 and 8 are refused with a
    // message of their own before any chunk is examined, even though the chunks are valid.
    for (uint32_t fileType : {1u, 2u, 3u, 8u}) {
        CMapTestFile file(fileType);
        file.Basics(MAP_STAGE_BLOAT);
        MapData* map = Parse(file.Bytes());
        EXPECT_EQ(map != nullptr, fileType == 1 || fileType == 3) << fileType;
        if (map) {
            MapDataDestroy(map);
        } else {
            EXPECT_THAT(m_log.Take(), HasSubstr("Map 'test.map' is not a valid riff type"));
        }
    }
}

TEST(MapData, DefaultMapHasEveryModule) {
    MsProgress progress;
    std::vector<float> reports;
    // The user pointer carries the vector into the callback, because a lambda that becomes a plain
    // function pointer cannot capture it. The vector has to outlive the tracker's use.
    MapProgressInit(
        &progress, [](void* user, float done) { static_cast<std::vector<float>*>(user)->push_back(done); },
        &reports);
    MapData* map = MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &progress);
    ASSERT_TRUE(map);
    // The rectangle is centred on the origin: a size of 6144 runs from -3072 to 3072 on each axis.
    EXPECT_EQ(map->params.minY, -3072);
    EXPECT_EQ(map->params.maxY, 3072);
    EXPECT_TRUE(map->terrain && map->environment && map->sound);
    ASSERT_TRUE(map->zones);
    EXPECT_EQ(map->zones->pop.zones.Count(), 0u);
    EXPECT_EQ(map->zones->pop.terrain, map->terrain);
    ASSERT_TRUE(map->props);
    EXPECT_EQ(PropsGetCount(map->props), 0u);
    // 6144 divided by cells of 16 tiles, 1536 units, gives 4.
    EXPECT_EQ(map->props->partition.GetDimsX(), 4u);
    EXPECT_EQ(map->visData, nullptr);
    // One report per chunk in the client order, which has 19 entries; the last one brings the
    // total to 1.
    ASSERT_EQ(reports.size(), 19u);
    EXPECT_NEAR(reports.back(), 1.0f, 1e-6f);
    MapDataDestroy(map);
}

// Keeps the output array between calls, so a test can put a marker into it beforehand, or convert
// again after emptying it.
class MapDataConvertTest : public testing::Test {
protected:
    bool Convert(const TArray<uint8_t>& file, uint32_t type = MAP_TYPE_CLIENT,
                 uint32_t stage = MAP_STAGE_BLOAT) {
        MapProgressInit(&m_progress, nullptr, nullptr);
        return MapDataConvert(u"conv.map", file.Count(), file.Ptr(), type, stage, &m_progress,
                              &m_out);
    }
    MsProgress m_progress;
    TArray<uint8_t> m_out;
    CLogCapture m_log;
};

// Converts a generated map, then compares chunk by chunk. Types with their own bloat are bloated
// again separately and must match byte for byte, or have their size checked; the rest must be
// plain copies. At the end the output is loaded as a map.
TEST_F(MapDataConvertTest, StrippedToBloatedKeepsPayloadsAndNames) {
    MapGenOptions options;
    TArray<uint8_t> stripped;
    MapGenBuild(options, &stripped);
    ASSERT_TRUE(Convert(stripped)) << m_log.Take();
    // The output array must carry the converter's growth step, which is a property of the array
    // and not of its contents.
    EXPECT_EQ(m_out.Chunk(), MAP_CONVERT_GROWTH);
    ASSERT_EQ(RiffGetType(m_out.Count(), m_out.Ptr()), 3u);
    // Both files are read in place, so the handles point into the two arrays. The arrays must not
    // change until the handles are closed.
    HRiff source = RiffOpen(RIFF_OPEN_IN_PLACE, stripped.Count(), stripped.Ptr());
    HRiff bloated = RiffOpen(RIFF_OPEN_IN_PLACE, m_out.Count(), m_out.Ptr());
    uint32_t count = 0;
    const MapChunkOrderEntry* order = MapTypeGetOrder(MAP_TYPE_CLIENT, &count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = order[i].chunkType;
        uint32_t a = 0, b = 0;
        // The two ids differ only in the stage bits: 0x10000002 in the source and 0x20000002 in
        // the output for the terrain.
        uint32_t fromId = MapChunkId(MAP_STAGE_STRIP, 0, type), toId = MapChunkId(MAP_STAGE_BLOAT, 0, type);
        const void* from = RiffChunkRead(source, fromId, &a);
        const void* to = RiffChunkRead(bloated, toId, &b);
        ASSERT_TRUE(from && to) << type;
        if (type == MAP_CHUNK_TERRAIN) {
            // The terrain's own bloat, against the map rectangle.
            TArray<uint8_t> terrain;
            // The terrain's bloat depends on the map rectangle, so the context has to use the same
            // one as the generated map or the bytes would differ.
            TrnMapContext context = {{-3072, -3072, 3072, 3072}, 0, 0, 0, 0};
            MsProgress progress;
            MapProgressInit(&progress, nullptr, nullptr);
            ASSERT_TRUE(TrnBloatData(&context, from, a, &progress, &terrain));
            EXPECT_EQ(terrain.Count(), b);
            EXPECT_EQ(std::memcmp(terrain.Ptr(), to, b), 0);
            RiffChunkReadEnd(source, fromId);
            RiffChunkReadEnd(bloated, toId);
            continue;
        }
        if (type == MAP_CHUNK_LOCATIONS) {
            TArray<uint8_t> locations;
            ASSERT_TRUE(LocBloat(a, from, &locations));
            EXPECT_EQ(locations.Count(), b);
            EXPECT_EQ(std::memcmp(locations.Ptr(), to, b), 0);
            RiffChunkReadEnd(source, fromId);
            RiffChunkReadEnd(bloated, toId);
            continue;
        }
        if (type == MAP_CHUNK_PROPS) {
            // The props' own bloat with the chunk's names.
            TArray<char16_t> names;
            // Props refer to names by position, so the direct bloat needs the same list that the
            // generator put into the source file.
            MapGenPropNames(0, &names);
            TArray<uint8_t> props;
            ASSERT_TRUE(PropsBloat(a, from, names.Ptr(), nullptr, &props));
            EXPECT_EQ(props.Count(), b);
            EXPECT_EQ(std::memcmp(props.Ptr(), to, b), 0);
            RiffChunkReadEnd(source, fromId);
            RiffChunkReadEnd(bloated, toId);
            continue;
        }
        if (type == MAP_CHUNK_ZONES) {
            TArray<uint8_t> zones;
            ASSERT_TRUE(ZonesBloat({-3072, -3072, 3072, 3072}, 0, a, from, &zones));
            EXPECT_EQ(zones.Count(), b);
            EXPECT_EQ(std::memcmp(zones.Ptr(), to, b), 0);
            RiffChunkReadEnd(source, fromId);
            RiffChunkReadEnd(bloated, toId);
            continue;
        }
        if (type == MAP_CHUNK_SIGHT) {
            // The Stripped header kept, the tree built after it (no model files here:
            // a bare root), which the import reads.
            EXPECT_EQ(a, 9u);
            // 8 header bytes, three blocks of 5, then 16 and a final 5 make 44 bytes. The 9-byte
            // source has only one byte beyond its header.
            EXPECT_EQ(b, 8u + 3 * 5 + 16 + 5);
            EXPECT_EQ(std::memcmp(from, to, 8), 0);
            StSight* sight = StImport(MAP_STAGE_BLOAT, to, b);
            EXPECT_TRUE(sight);
            StDestroy(sight);
            RiffChunkReadEnd(source, fromId);
            RiffChunkReadEnd(bloated, toId);
            continue;
        }
        if (type == MAP_CHUNK_PATH) {
            // The path's bloat writes the Bloated form, which its import reads.
            EXPECT_GT(b, a);
            RiffChunkReadEnd(source, fromId);
            RiffChunkReadEnd(bloated, toId);
            continue;
        }
        // Water has no bloat: byte for byte; the stand-in bloats copy too.
        EXPECT_EQ(a, b) << type;
        EXPECT_EQ(std::memcmp(from, to, a), 0) << type;
        RiffChunkReadEnd(source, fromId);
        RiffChunkReadEnd(bloated, toId);
        // The old stage's id must be gone from the output, or a reader could find the same chunk
        // in two forms.
        EXPECT_EQ(RiffChunkRead(bloated, fromId, &a), nullptr) << type;
    }
    uint32_t bytes = 0;
    uint32_t namesId = MapChunkId(MAP_STAGE_BLOAT, MAP_CHUNK_KIND_DEPS, MAP_CHUNK_PROPS);
    const void* names = RiffChunkRead(bloated, namesId, &bytes);
    ASSERT_TRUE(names);
    TArray<char16_t> text;
    // Names are stored encoded, not as plain text, so they are decoded before comparing.
    EXPECT_TRUE(MapPathRead(bytes, names, &text));
    // The explicit length is needed because the text contains zeros. Three names of eight
    // characters plus a terminator each make 27; without the length the string would stop after
    // prop.mdl.
    EXPECT_EQ(std::u16string(text.Ptr(), text.Count()),
              std::u16string(u"prop.mdl\0tree.mdl\0bark.blp\0", 27));
    RiffChunkReadEnd(bloated, namesId);
    HandleClose(bloated);
    HandleClose(source);

    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    // Feeds the result back into the loader, which shows that the chunks are valid together as
    // well as one by one.
    MapData* map = MapDataParse(MAP_TYPE_CLIENT, u"conv.map", m_out.Count(), m_out.Ptr(), &progress);
    ASSERT_TRUE(map) << m_log.Take();
    MapDataDestroy(map);
}

TEST_F(MapDataConvertTest, FailureWritesNothing) {
    struct Case {
        const char* what;
        void (*build)(CMapTestFile*);
        const char* log;
    } cases[] = {
        {"bad names midway", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_STRIP);
             // The CubeMap chunk is valid input for the converter, so the broken Water names make
             // it fail when some chunks have already been handled. Those must not reach the
             // output.
             f->Add(MapChunkId(MAP_STAGE_STRIP, 0, MAP_CHUNK_CUBEMAP), std::vector<uint8_t>{1});
             f->Add(MapChunkId(MAP_STAGE_STRIP, 1, MAP_CHUNK_WATER), std::vector<uint8_t>{0, 0, 0, 0, 1});
         },
         "Error: Map 'conv.map' corrupt chunk 'Water Stripped Dependencies'"},
        {"no header", [](CMapTestFile* f) {
             f->Add(MapChunkId(MAP_STAGE_STRIP, 0, MAP_CHUNK_WATER), std::vector<uint8_t>{1});
         },
         "Error: Map 'conv.map' missing chunk 'Header Stripped Data'"},
        // The terrain is handed to the zones: without them the bloat fails, no assertion.
        {"terrain without zones", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_STRIP);
             // A single byte is enough because the failure is expected at the terrain, before any
             // later chunk could be blamed.
             f->Add(MapChunkId(MAP_STAGE_STRIP, 0, MAP_CHUNK_TERRAIN), std::vector<uint8_t>{1});
         },
         "Error: Map 'conv.map' corrupt chunk 'Terrain Stripped Data'"},
        // A dependency list without its payload; a prop naming a model past the names.
        {"props names alone", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_STRIP);
             f->Names(MapChunkId(MAP_STAGE_STRIP, 1, MAP_CHUNK_PROPS), u"a.mdl\0");
         },
         "Error: Map 'conv.map' corrupt chunk 'Props Stripped Data'"},
        {"props past the names", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_STRIP);
             TArray<uint8_t> props;
             // The generated props use more models than the one-name list provides, so a name
             // index goes out of range while bloating.
             MapGenProps(1, 2, MAP_STAGE_STRIP, {-3072, -3072, 3072, 3072}, nullptr, &props);
             f->Add(MapChunkId(MAP_STAGE_STRIP, 0, MAP_CHUNK_PROPS), props);
             f->Names(MapChunkId(MAP_STAGE_STRIP, 1, MAP_CHUNK_PROPS), u"a.mdl\0");
         },
         "Error: Map 'conv.map' corrupt chunk 'Props Stripped Data'"},
        // A damaged Zones payload; zones naming models without a list.
        {"zones damaged", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_STRIP);
             f->Add(MapChunkId(MAP_STAGE_STRIP, 0, MAP_CHUNK_ZONES), std::vector<uint8_t>{1});
         },
         "Error: Map 'conv.map' corrupt chunk 'Zones Stripped Data'"},
        {"zones without names", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_STRIP);
             TArray<uint8_t> zones;
             TArray<char16_t> names;
             MapGenZones(1, {-3072, -3072, 3072, 3072}, 2, &zones, &names);
             // The generator's Stripped output can be added directly here, since the conversion
             // itself does the bloating. Leaving out the names is the only defect.
             f->Add(MapChunkId(MAP_STAGE_STRIP, 0, MAP_CHUNK_ZONES), zones);
         },
         "Error: Map 'conv.map' corrupt chunk 'Zones Stripped Data'"},
        // Path needs the terrain and props of the same conversion.
        {"path without props", [](CMapTestFile* f) {
             f->Basics(MAP_STAGE_STRIP);
             // Terrain and props are absent from this file, so the path has nothing to be built on
             // and must fail cleanly, without an assertion.
             f->Add(MapChunkId(MAP_STAGE_STRIP, 0, MAP_CHUNK_PATH), std::vector<uint8_t>{1});
         },
         "Error: Map 'conv.map' corrupt chunk 'Path Stripped Data'"},
    };
    for (const Case& c : cases) {
        CMapTestFile file;
        c.build(&file);
        m_out.Shrink(0);
        // The single marker byte shows whether a failed conversion wrote anything: the count must
        // still be 1, so output is handed over only on success.
        m_out.Add(uint8_t(0x5A));
        EXPECT_FALSE(Convert(file.Bytes())) << c.what;
        EXPECT_EQ(m_out.Count(), 1u) << c.what;
        EXPECT_EQ(m_progress.m_tasks.Count(), 1u) << c.what;
        EXPECT_THAT(m_log.Take(), HasSubstr(c.log)) << c.what;
    }
    // Not a map chunk file.
    CMapTestFile other(2);
    other.Basics(MAP_STAGE_STRIP);
    EXPECT_FALSE(Convert(other.Bytes()));
    EXPECT_THAT(m_log.Take(), HasSubstr("Map 'conv.map' is not a valid riff type"));
}

TEST_F(MapDataConvertTest, AbsentChunksStayAbsentAndRawStaysRaw) {
    CMapTestFile file;
    file.Basics(MAP_STAGE_STRIP);
    ASSERT_TRUE(Convert(file.Bytes()));
    HRiff out = RiffOpen(RIFF_OPEN_IN_PLACE, m_out.Count(), m_out.Ptr());
    uint32_t bytes = 0;
    EXPECT_TRUE(RiffChunkRead(out, MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_PARAMS), &bytes));
    RiffChunkReadEnd(out, MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_PARAMS));
    // Conversion leaves an absent chunk out, whereas loading creates an empty record for it. The
    // default is thus made at load time and not stored in the file.
    EXPECT_FALSE(RiffChunkRead(out, MapChunkId(MAP_STAGE_BLOAT, 0, MAP_CHUNK_WATER), &bytes));
    HandleClose(out);

    // Raw to Raw: every payload copied under the Raw ids.
    CMapTestFile raw;
    raw.Basics(MAP_STAGE_RAW);
    // Two bytes of 9 are no valid Props payload. They survive because a Raw conversion copies
    // chunks without interpreting them.
    raw.Add(MapChunkId(MAP_STAGE_RAW, 0, MAP_CHUNK_PROPS), std::vector<uint8_t>{9, 9});
    // The previous output is emptied only after its handle was closed, since that handle read
    // straight from this array.
    m_out.Shrink(0);
    ASSERT_TRUE(Convert(raw.Bytes(), MAP_TYPE_CLIENT, MAP_STAGE_RAW));
    out = RiffOpen(RIFF_OPEN_IN_PLACE, m_out.Count(), m_out.Ptr());
    const void* props = RiffChunkRead(out, MapChunkId(MAP_STAGE_RAW, 0, MAP_CHUNK_PROPS), &bytes);
    EXPECT_TRUE(props);
    EXPECT_EQ(bytes, 2u);
    RiffChunkReadEnd(out, MapChunkId(MAP_STAGE_RAW, 0, MAP_CHUNK_PROPS));
    HandleClose(out);
}

// Wrong type and stage combinations stop the process with an assertion instead of returning false,
// because they are mistakes in the calling code and not bad files. Each EXPECT_EXIT runs in a
// child process, so the test itself carries on.
TEST(MapDataDeathTest, ServerMapsAndStagesAreCallerErrors) {
    MapGenOptions options;
    TArray<uint8_t> stripped;
    MapGenBuild(options, &stripped);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> out;
    EXPECT_EXIT(MapDataConvert(u"m", stripped.Count(), stripped.Ptr(), MAP_TYPE_EDIT,
                               MAP_STAGE_BLOAT, &progress, &out),
                ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW"));
    EXPECT_EXIT(MapDataConvert(u"m", stripped.Count(), stripped.Ptr(), MAP_TYPE_SERVER,
                               MAP_STAGE_BLOAT, &progress, &out),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: Only servers can bloat server maps"));
    EXPECT_EXIT(MapDataCreateDefault(MAP_TYPE_SERVER, {6144, 6144}, &progress),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: Client cannot create server maps"));
    // The parse checks need a file in Bloated form, so the generator is run again at that stage.
    options.stage = MAP_STAGE_BLOAT;
    TArray<uint8_t> bloated;
    MapGenBuild(options, &bloated);
    EXPECT_EXIT(MapDataParse(MAP_TYPE_SERVER, u"m", bloated.Count(), bloated.Ptr(), &progress),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: Only clients can bloat client maps"));
    // This type's order includes chunk types without a load function, the first of them at index
    // 2, and reaching one trips the assertion.
    EXPECT_EXIT(MapDataParse(MAP_TYPE_FULL, u"m", bloated.Count(), bloated.Ptr(), &progress),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: info.load"));
}

} // namespace

namespace {

// The bloat of seeded fixtures has the same bytes on every build: one digest, the same
// constant for host and Windows.
TEST(MapData, FixtureBloatsAreTheSameOnEveryBuild) {
    // The digest runs on across the four seeds, so a single constant covers all outputs, including
    // their order and lengths.
    uint64_t digest = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        MapGenOptions options;
        options.seed = seed;
        options.chunksX = seed;
        // Payload sizes of 101 to 104 bytes leave each possible remainder when divided by 4, so
        // differences in padding would show up in the digest.
        options.payloadBytes = 100 + seed;
        TArray<uint8_t> stripped, bloated;
        MapGenBuild(options, &stripped);
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        ASSERT_TRUE(MapDataConvert(u"fixture", stripped.Count(), stripped.Ptr(), MAP_TYPE_CLIENT,
                                   MAP_STAGE_BLOAT, &progress, &bloated))
            << seed;
        // Each step mixes in one byte and multiplies, wrapping modulo 2 to the 64, so a byte's
        // position matters as well as its value. Reading bytes keeps the comparison strict: even
        // uninitialised padding in the output would change the result.
        for (uint8_t b : bloated)
            digest = (digest ^ b) * 1099511628211ull;
    }
    EXPECT_EQ(digest, 16006150937925306204ull);
}

} // namespace
