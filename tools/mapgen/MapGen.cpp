/*
 * Writes a whole client map file from a seed, with a generator for the payload of each known chunk
 * type. MapGenBuild walks the client chunk order, lets the matching generator append to an open
 * RIFF chunk, and follows some chunks with one listing the files they depend on. Generators given
 * a seed start their own random sequence from it, while the GUID and the filler bytes draw on one
 * sequence shared by the whole build, so there the order of draws decides the bytes. The stage
 * chooses between filler, stripped and bloated forms; bloated ones come from running the engine's
 * own converters on stripped data.
 */
#include "mapgen/MapGen.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Random.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Locations/LocData.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/Terrain/TrnImport.h"
#include "Engine/Map/Zone/Zones.h"
#include "mapgen/MapGenTerrain.h"

#include <bit>
#include <cmath>

// Lowest byte first whatever the host's byte order: 0x12345678 is appended as 78 56 34 12.
void MapGenPut32(TArray<uint8_t>* out, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    out->Add(bytes, 4);
}

// Stores the bit pattern, not a rounded integer: 1.0f is 0x3F800000 and is appended as 00 00 80
// 3F.
void MapGenPutFloat(TArray<uint8_t>* out, float value) {
    MapGenPut32(out, std::bit_cast<uint32_t>(value));
}

void MapGenHeader(uint32_t version, TArray<uint8_t>* out) {
    MapGenPut32(out, MAP_HEADER_MAGIC);
    MapGenPut32(out, version);
}

// The version is a single byte, so every later field is unaligned. The payload is 41 bytes: 5 of
// signature and version, 16 of rectangle, 4 of flags and 16 of GUID.
void MapGenParams(const Rect2f& rect, uint32_t flags, const uint32_t guid[4],
                  TArray<uint8_t>* out) {
    MapGenPut32(out, MAP_PARAMS_SIGNATURE);
    out->Add(uint8_t(MAP_PARAMS_VERSION));
    MapGenPutFloat(out, rect.x0);
    MapGenPutFloat(out, rect.y0);
    MapGenPutFloat(out, rect.x1);
    MapGenPutFloat(out, rect.y1);
    MapGenPut32(out, flags);
    for (uint32_t i = 0; i < 4; ++i)
        MapGenPut32(out, guid[i]);
}

// After 29 fixed bytes come two lists of 13-byte records and one of 8-byte points, each with
// `starts` entries behind a 16-bit count. With 3 starts the payload is 29 + 2 * (2 + 39) + 2 + 24
// = 137 bytes.
void MapGenMission(uint32_t seed, uint32_t starts, TArray<uint8_t>* out) {
    CRandom rng;
    rng.Seed(seed);
    MapGenPut32(out, MAP_MISSION_SIGNATURE);
    out->Add(uint8_t(MAP_MISSION_VERSION));
    for (float v : {100.0f, -200.0f, -3000.0f, 0.0f, 50.0f, 0.0f})
        MapGenPutFloat(out, v);
    for (uint32_t kind = 0; kind < 2; ++kind) {
        out->Add(uint8_t(starts));
        out->Add(uint8_t(starts >> 8));
        for (uint32_t i = 0; i < starts; ++i) {
            // Coordinates here are integers, unlike the floats of the last list; a draw of 1000 is
            // stored as -2000 in two's complement.
            MapGenPut32(out, rng.GetRange(0, 6000) - 3000);
            MapGenPut32(out, rng.GetRange(0, 6000) - 3000);
            out->Add(uint8_t(rng.Get()));
            MapGenPut32(out, rng.Get());
        }
    }
    out->Add(uint8_t(starts));
    out->Add(uint8_t(starts >> 8));
    for (uint32_t i = 0; i < starts; ++i) {
        MapGenPutFloat(out, float(rng.GetRange(0, 6000)) - 3000.0f);
        MapGenPutFloat(out, float(rng.GetRange(0, 6000)) - 3000.0f);
    }
}

void MapGenWater(uint8_t quality, TArray<uint8_t>* out) {
    MapGenPut32(out, 1);
    out->Add(quality);
}

// A head of 7 bytes and 24 bytes a light, so 3 lights take 79.
void MapGenLight(uint32_t seed, uint32_t count, TArray<uint8_t>* out) {
    CRandom rng;
    rng.Seed(seed);
    MapGenPut32(out, 0x4554494c);
    out->Add(2);
    out->Add(uint8_t(count));
    out->Add(uint8_t(count >> 8));
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t k = 0; k < 3; ++k)
            MapGenPut32(out, uint32_t(int32_t(rng.Get() % 6000) - 3000));
        // The second distance is built on the first and is 200 to 999 larger, so the two can't
        // come out in the wrong order: 250 is followed by 450 to 1249.
        uint32_t nearDist = 100 + rng.Get() % 400;
        MapGenPut32(out, nearDist);
        MapGenPut32(out, nearDist + 200 + rng.Get() % 800);
        uint32_t word = rng.Get();
        for (uint32_t k = 0; k < 4; ++k)
            out->Add(uint8_t(word >> (8 * k)));
    }
}

// The stripped form is made at either stage, and the bloated one is converted from it, so both
// describe the same points for one seed. A list is a tag byte, a 16-bit count and 11 bytes a
// record: two floats and three random bytes.
void MapGenLocations(uint32_t seed, uint32_t stage, TArray<uint8_t>* out) {
    CRandom rng;
    rng.Seed(seed);
    TArray<uint8_t> stripped;
    MapGenPut32(&stripped, LOC_SIGNATURE);
    MapGenPut32(&stripped, LOC_VERSION);
    // List 0 twice, so that a repeated tag appends; list 1 once.
    for (uint32_t tag : {0u, 1u, 0u}) {
        // At most 4 records, which is why the upper byte of the count can be a plain 0 below.
        uint32_t count = 1 + rng.Get() % 4;
        stripped.Add(uint8_t(tag));
        stripped.Add(uint8_t(count));
        stripped.Add(0);
        for (uint32_t i = 0; i < count; ++i) {
            MapGenPutFloat(&stripped, float(rng.GetRange(0, 6000)) - 3000.0f);
            MapGenPutFloat(&stripped, float(rng.GetRange(0, 6000)) - 3000.0f);
            uint32_t word = rng.Get();
            stripped.Add(uint8_t(word));
            stripped.Add(uint8_t(word >> 8));
            stripped.Add(uint8_t(word >> 16));
        }
    }
    stripped.Add(uint8_t(LOC_TAG_END));
    if (stage != MAP_STAGE_BLOAT) {
        out->Add(stripped.Ptr(), stripped.Count());
        return;
    }
    bool ok = LocBloat(stripped.Count(), stripped.Ptr(), out);
    ASSERT(ok);
}

// Tables follow each other without lengths, so a reader finds the next tag only by knowing each
// record's exact size; one byte too many or too few shifts everything after it. Tags 0 to 7 hold
// two records each, and the later tables are written one by one.
void MapGenEnvironment(uint32_t seed, TArray<uint8_t>* out) {
    CRandom rng;
    rng.Seed(seed);
    auto put16 = [&](uint32_t v) {
        out->Add(uint8_t(v));
        out->Add(uint8_t(v >> 8));
    };
    auto bytes = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            out->Add(uint8_t(rng.Get()));
    };
    MapGenPut32(out, ENV_SIGNATURE);
    // The shift binds tighter than the or, so the 1 goes into the upper half of the word that
    // carries the version.
    MapGenPut32(out, ENV_VERSION | 1u << 16);
    const uint32_t sizes[] = {8, 6, 19, 8, 0, 7, 0, 4};
    for (uint32_t tag = 0; tag < 8; ++tag) {
        out->Add(uint8_t(tag));
        put16(2);
        for (uint32_t r = 0; r < 2; ++r) {
            switch (tag) {
            case 0:
                bytes(2);
                MapGenPut32(out, 1000 + rng.Get() % 2000);
                bytes(2);
                put16(0xFFFF);
                break;
            case 4:
                put16(0xFFFF);
                break;
            case 5:
                bytes(1);
                for (uint32_t n = 0; n < 4; ++n)
                    put16(0xFFFF);
                bytes(7);
                break;
            case 6:
                out->Add(uint8_t(rng.Get() % 4));
                bytes(4);
                for (uint32_t n = 0; n < 10; ++n)
                    MapGenPutFloat(out, float(rng.Get() % 1000) / 100.0f);
                bytes(8);
                put16(0xFFFF);
                put16(0xFFFF);
                break;
            case 2:
                // 19 bytes a record. The ranges keep both pairs in order: 2000 to 4999 lies below
                // 8000 to 15999, and -1999 to 0 never exceeds 0 to 1999.
                bytes(3);
                MapGenPut32(out, 2000 + rng.Get() % 3000);
                MapGenPut32(out, 8000 + rng.Get() % 8000);
                MapGenPut32(out, uint32_t(-int32_t(rng.Get() % 2000)));
                MapGenPut32(out, rng.Get() % 2000);
                break;
            // Tags 1, 3 and 7 end up here, with records of 6, 8 and 4 random bytes.
            default:
                bytes(sizes[tag]);
                break;
            }
        }
    }
    out->Add(8);
    // Tag 8 has no record count; its eight 16-bit values and one byte follow the tag directly.
    for (uint32_t n = 0; n < 8; ++n)
        put16(0);
    bytes(1);
    out->Add(9);
    put16(3);
    for (uint32_t r = 0; r < 3; ++r) {
        // The eight values are 0 or 1, both within the two records that tags 0 to 7 hold.
        for (uint32_t n = 0; n < 8; ++n)
            put16(rng.Get() % 2);
        MapGenPut32(out, uint32_t(int32_t(rng.GetRange(0, 4000)) - 2000));
        MapGenPut32(out, uint32_t(int32_t(rng.GetRange(0, 4000)) - 2000));
        MapGenPut32(out, 200 + rng.Get() % 300);
        MapGenPut32(out, 800 + rng.Get() % 1200);
    }
    out->Add(11);
    put16(2);
    put16(1);
    put16(0xFFFF);
    out->Add(0);
    put16(2);
    put16(1);
    out->Add(1);
    out->Add(12);
    put16(1);
    out->Add(4);
    put16(2);
    // Walks round a square without crossing it: (500, 500), (1500, 500), (1500, 1500), (500,
    // 1500).
    for (float corner : {0.0f, 1.0f, 2.0f, 3.0f}) {
        float x = corner == 1.0f || corner == 2.0f ? 1500.0f : 500.0f;
        float y = corner >= 2.0f ? 1500.0f : 500.0f;
        MapGenPutFloat(out, x);
        MapGenPutFloat(out, y);
    }
    out->Add(uint8_t(ENV_TAG_END));
}

// The blob starts with one 32-bit offset per map chunk, counted from the blob's own start, and
// 0xFFFFFFFF marks a chunk without data. Even entries get data and odd ones keep the marker. For 2
// x 2 chunks the table takes 16 bytes, so entry 0 holds 16.
void MapGenVisData(uint32_t seed, uint32_t chunksX, uint32_t chunksY, TArray<uint8_t>* out) {
    CRandom rng;
    rng.Seed(seed);
    TArray<uint8_t> blob;
    uint32_t entries = chunksX * chunksY;
    for (uint32_t e = 0; e < entries; ++e)
        MapGenPut32(&blob, 0xFFFFFFFF);
    for (uint32_t e = 0; e < entries; e += 2) {
        uint32_t offset = blob.Count();
        // The offset is patched in by index, since the array grows with the data appended below.
        for (uint32_t k = 0; k < 4; ++k)
            blob[4 * e + k] = uint8_t(offset >> (8 * k));
        MapGenPutFloat(&blob, -2000.0f);
        MapGenPutFloat(&blob, 8.0f);
        // Counts decoded blocks, not bytes written, and has to end at exactly 256. The bytes 7 7 5
        // stand for seven blocks: the two codes themselves and a run of five more.
        uint32_t block = 0;
        uint32_t previous = 0x100;
        while (block < 256) {
            uint32_t code = rng.Get() % 4 ? rng.Get() % 200 : 0;
            // A code equal to the one before is read as a run marker.
            if (code == previous)
                code = (code + 1) % 200;
            previous = code;
            blob.Add(uint8_t(code));
            ++block;
            // A repeated code is a run: its count follows.
            if (block < 256 && rng.Get() % 3 == 0) {
                // No byte equals 0x100, so the code after a finished run is free to be any value,
                // even the one just repeated.
                previous = 0x100;
                blob.Add(uint8_t(code));
                ++block;
                uint32_t run = rng.Get() % 20;
                // The run is cut to what is left: at block 250 a draw of 19 becomes 6. A run of 0
                // is valid and leaves just the pair.
                if (run > 256 - block)
                    run = 256 - block;
                blob.Add(uint8_t(run));
                block += run;
            }
        }
    }
    MapGenPut32(out, 0x44534956);
    MapGenPut32(out, 0);
    MapGenPutFloat(out, 300.0f);
    MapGenPut32(out, blob.Count());
    out->Add(blob.Ptr(), blob.Count());
}

// Polygons are collected in a separate array because the head states the total vertex count, which
// is known only after the last polygon is drawn. Each has 3 to 6 vertices of 9 bytes.
void MapGenCollision(uint32_t seed, uint32_t polygons, TArray<uint8_t>* out, bool portals) {
    CRandom rng;
    rng.Seed(seed);
    TArray<uint8_t> body;
    uint32_t total = 0;
    for (uint32_t p = 0; p < polygons; ++p) {
        uint32_t count = 3 + rng.Get() % 4;
        body.Add(uint8_t(count));
        total += count;
        for (uint32_t v = 0; v < count; ++v) {
            MapGenPut32(&body, uint32_t(int32_t(rng.Get() % 6000) - 3000));
            MapGenPut32(&body, uint32_t(int32_t(rng.Get() % 6000) - 3000));
            // Drawn even when portals are off, so that switching them changes the portal bytes
            // alone and leaves all coordinates as they were.
            const uint8_t portal = uint8_t(rng.Get() % 5 == 0 ? 1 + rng.Get() % 3 : 0);
            body.Add(portals ? portal : 0);
        }
    }
    MapGenPut32(out, 0xfa9a8550);
    out->Add(0);
    out->Add(uint8_t(polygons));
    out->Add(uint8_t(polygons >> 8));
    out->Add(uint8_t(total));
    out->Add(uint8_t(total >> 8));
    out->Add(body.Ptr(), body.Count());
}

namespace {

// One draw serves four bytes, lowest first, and a last partial word costs a full draw: 64 bytes
// take 16 draws, 5 bytes take 2. Changing the byte count therefore shifts whatever the caller
// draws next.
void MapGenSeededBytes(CRandom* rng, uint32_t bytes, TArray<uint8_t>* out) {
    uint32_t word = 0;
    for (uint32_t b = 0; b < bytes; ++b) {
        if (!(b & 3))
            word = rng->Get();
        out->Add(uint8_t(word >> (8 * (b & 3))));
    }
}

// Puts the origin on a chunk corner, with the extra chunk of an odd count on the positive side: 3
// chunks give 1 before zero and 2 after. The conversion to float comes before the minus, as
// negating the unsigned product would wrap.
Rect2f MapGenRect(const MapGenOptions& options) {
    return {-float(options.chunksX / 2 * MAP_CHUNK_DIMS), -float(options.chunksY / 2 * MAP_CHUNK_DIMS),
            float((options.chunksX - options.chunksX / 2) * MAP_CHUNK_DIMS),
            float((options.chunksY - options.chunksY / 2) * MAP_CHUNK_DIMS)};
}

} // namespace

// Gives the stripped terrain for any stage but the bloated one; raw filler is the business of
// MapGenBuild. The bloat context gets the same rectangle and material flags that MapGenBuild
// writes to the parameters chunk, so the two agree.
void MapGenTerrainChunk(const MapGenOptions& options, TArray<uint8_t>* out) {
    MapGenTerrainOptions terrain;
    terrain.seed = options.seed;
    terrain.chunksX = options.chunksX;
    terrain.chunksY = options.chunksY;
    terrain.shape = options.terrainShape;
    if (options.stage != MAP_STAGE_BLOAT) {
        MapGenTerrain(terrain, out);
        return;
    }
    TArray<uint8_t> stripped;
    MapGenTerrain(terrain, &stripped);
    TrnMapContext context = {MapGenRect(options), options.materialLevel << 24, 0, 0, 0};
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    bool ok = TrnBloatData(&context, stripped.Ptr(), stripped.Count(), &progress, out);
    ASSERT(ok);
}

// The names matter to a caller that writes the dependency chunk; with a null `names` they go to a
// local array and are dropped.
void MapGenZonesChunk(const MapGenOptions& options, TArray<uint8_t>* out,
                      TArray<char16_t>* names) {
    TArray<char16_t> own;
    if (options.stage != MAP_STAGE_BLOAT) {
        MapGenZones(options.seed, MapGenRect(options), options.zones, out, names ? names : &own,
                    options.assetFileId);
        return;
    }
    TArray<uint8_t> stripped;
    MapGenZones(options.seed, MapGenRect(options), options.zones, &stripped,
                names ? names : &own, options.assetFileId);
    bool ok = ZonesBloat(MapGenRect(options), options.materialLevel << 24, stripped.Count(),
                         stripped.Ptr(), out);
    ASSERT(ok);
}

void MapGenBuild(const MapGenOptions& options, TArray<uint8_t>* out) {
    HRiff riff = RiffCreate(MapTypeGetFileType(MAP_TYPE_CLIENT));
    CRandom rng;
    rng.Seed(options.seed);
    uint32_t count = 0;
    const MapChunkOrderEntry* order = MapTypeGetOrder(MAP_TYPE_CLIENT, &count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = order[i].chunkType;
        uint32_t id = MapChunkId(options.stage, MAP_CHUNK_KIND_DATA, type);
        // The payload pointer is used only up to RiffChunkWriteEnd for the same id; a dependency
        // chunk is opened after that, never inside the data chunk.
        TArray<uint8_t>* payload = RiffChunkWrite(riff, id);
        TArray<char16_t> zoneNames, soundNames, shoreNames;
        switch (type) {
        case MAP_CHUNK_HEADER:
            MapGenHeader(MAP_HEADER_VERSION, payload);
            break;
        case MAP_CHUNK_PARAMS: {
            Rect2f rect = MapGenRect(options);
            // Elements of a braced list are evaluated left to right, so the four draws have a
            // fixed order.
            uint32_t guid[4] = {rng.Get(), rng.Get(), rng.Get(), rng.Get()};
            MapGenParams(rect, options.materialLevel << 24, guid, payload);
            break;
        }
        case MAP_CHUNK_MISSION:
            MapGenMission(options.seed, 3, payload);
            break;
        case MAP_CHUNK_CUBEMAP:
        case MAP_CHUNK_OCCLUDERS:
        case MAP_CHUNK_SOUND:
        case MAP_CHUNK_SHORE: {
            // The seeded bytes these chunks once had are still drawn, so the chunks
            // after them keep their bytes.
            TArray<uint8_t> unused;
            MapGenSeededBytes(&rng, options.payloadBytes, &unused);
            if (type == MAP_CHUNK_CUBEMAP)
                MapGenCubeMap(options.seed, 2, payload);
            else if (type == MAP_CHUNK_OCCLUDERS)
                MapGenOccluders(options.seed, 3, payload);
            else if (type == MAP_CHUNK_SHORE)
                MapGenShore(options.seed, MapGenRect(options), 4, payload, &shoreNames,
                            options.assetFileId);
            else
                MapGenSound(options.seed, 5, payload, &soundNames, options.assetFileId);
            break;
        }
        case MAP_CHUNK_WATER:
            MapGenWater(uint8_t(options.seed & 1), payload);
            break;
        case MAP_CHUNK_LIGHT:
            MapGenLight(options.seed, 3, payload);
            break;
        case MAP_CHUNK_LOCATIONS:
            // Raw-stage filler comes from the shared sequence, while the generator on the other
            // branch draws nothing from it. The stage thus affects the filler of later chunks too.
            if (options.stage == MAP_STAGE_RAW)
                MapGenSeededBytes(&rng, options.payloadBytes, payload);
            else
                MapGenLocations(options.seed, options.stage, payload);
            break;
        case MAP_CHUNK_ENVIRONMENT:
            MapGenEnvironment(options.seed, payload);
            break;
        case MAP_CHUNK_VISDATA:
            MapGenVisData(options.seed, options.chunksX, options.chunksY, payload);
            break;
        case MAP_CHUNK_COLLISION:
            MapGenCollision(options.seed, 4, payload, options.portals);
            break;
        case MAP_CHUNK_TERRAIN:
            if (options.stage == MAP_STAGE_RAW)
                MapGenSeededBytes(&rng, options.payloadBytes, payload);
            else
                MapGenTerrainChunk(options, payload);
            break;
        case MAP_CHUNK_PROPS:
            if (options.stage == MAP_STAGE_RAW) {
                MapGenSeededBytes(&rng, options.payloadBytes, payload);
            } else {
                TArray<char16_t> names;
                MapGenPropNames(options.modelFileId, &names, options.assetFileId);
                // Without a names list there is nothing for props to refer to, so their number
                // drops to 0.
                MapGenProps(options.seed, options.names ? options.props : 0, options.stage,
                            MapGenRect(options), names.Ptr(), payload);
            }
            break;
        case MAP_CHUNK_ZONES:
            if (options.stage == MAP_STAGE_RAW)
                MapGenSeededBytes(&rng, options.payloadBytes, payload);
            else
                MapGenZonesChunk(options, payload, &zoneNames);
            break;
        case MAP_CHUNK_SIGHT:
            // Takes the same seed, prop count, stage and rectangle as the props chunk; the two
            // calls have to change together to describe the same props.
            if (options.stage == MAP_STAGE_RAW)
                MapGenSeededBytes(&rng, options.payloadBytes, payload);
            else
                MapGenSight(options.seed, options.names ? options.props : 0, options.stage,
                            MapGenRect(options), options.modelFileId, payload);
            break;
        case MAP_CHUNK_PATH: {
            // The same rectangle as MapGenRect gives.
            Rect2f rect = {-float(options.chunksX / 2 * MAP_CHUNK_DIMS),
                           -float(options.chunksY / 2 * MAP_CHUNK_DIMS),
                           float((options.chunksX - options.chunksX / 2) * MAP_CHUNK_DIMS),
                           float((options.chunksY - options.chunksY / 2) * MAP_CHUNK_DIMS)};
            MapGenPath(options.stage, rect, payload, MapGenPathStart(options, rect));
            break;
        }
        default:
            // Seeded bytes stand in for the module's own format.
            MapGenSeededBytes(&rng, options.payloadBytes, payload);
            break;
        }
        RiffChunkWriteEnd(riff, id);
        // The list is generated again with the arguments used for the props themselves, so it
        // holds the same names in the same order. It is written at the raw stage as well.
        if (type == MAP_CHUNK_PROPS && options.names) {
            uint32_t namesId = MapChunkId(options.stage, MAP_CHUNK_KIND_DEPS, type);
            TArray<char16_t> names;
            MapGenPropNames(options.modelFileId, &names, options.assetFileId);
            MapPathWrite(names.Ptr(), RiffChunkWrite(riff, namesId));
            RiffChunkWriteEnd(riff, namesId);
        }
        // Sound and shore payloads are generated at every stage, so their names are written at
        // every stage.
        if (type == MAP_CHUNK_SOUND || type == MAP_CHUNK_SHORE) {
            uint32_t namesId = MapChunkId(options.stage, MAP_CHUNK_KIND_DEPS, type);
            MapPathWrite((type == MAP_CHUNK_SOUND ? soundNames : shoreNames).Ptr(),
                         RiffChunkWrite(riff, namesId));
            RiffChunkWriteEnd(riff, namesId);
        }
        // At the raw stage the zones payload is filler and zoneNames stays empty, so no list is
        // written.
        if (type == MAP_CHUNK_ZONES && options.stage != MAP_STAGE_RAW) {
            uint32_t namesId = MapChunkId(options.stage, MAP_CHUNK_KIND_DEPS, type);
            MapPathWrite(zoneNames.Ptr(), RiffChunkWrite(riff, namesId));
            RiffChunkWriteEnd(riff, namesId);
        }
    }
    RiffSave(riff, out);
    HandleClose(riff);
}

namespace {

// The stripped form asks for no length position, as it has no lengths to fill in; otherwise the
// position goes to MsChunkWriteEnd once the payload is written.
void IMapGenPathChunk(uint32_t stage, uint32_t tag, TArray<uint8_t>* out, uint32_t* lengthPos) {
    MsChunkWriteBegin(stage, tag, 0, stage == MAP_STAGE_STRIP ? nullptr : lengthPos, out);
}

} // namespace

// Finds ground where a path can start. The heights are generated again from the same seed, size
// and shape as the terrain chunk, so a new terrain option has to be passed on here too.
Coord2f MapGenPathStart(const MapGenOptions& options, const Rect2f& rect) {
    MapGenTerrainOptions terrain;
    terrain.seed = options.seed;
    terrain.chunksX = options.chunksX;
    terrain.chunksY = options.chunksY;
    terrain.shape = options.terrainShape;
    TArray<float> heights;
    MapGenTerrainHeights(terrain, &heights);
    const int32_t w = int32_t(options.chunksX * 32), h = int32_t(options.chunksY * 32);
    // Heights come chunk by chunk; z grows downward, ground deeper than 40 is blocked.
    auto at = [&](int32_t x, int32_t y) {
        // Each chunk holds 32 x 32 heights in a row. On a map two chunks wide, vertex (40, 5) is
        // in chunk 1 at row 5, column 8: 1024 + 160 + 8 = 1192.
        return heights[uint32_t(((y / 32) * (w / 32) + x / 32) * 1024 + (y % 32) * 32 + x % 32)];
    };
    // Around vertex (x, y), from r before to r + 1 after: not deeper than 40, and no step
    // between neighbours steeper than about 30 degrees.
    auto level = [&](int32_t x, int32_t y, int32_t r) {
        // The steepness test reads one vertex past the window, up to x + r + 2, so that vertex
        // must exist as well. This check also turns away the negative positions that wide rings
        // produce, before any height is read.
        if (x < r || y < r || x + r + 2 >= w || y + r + 2 >= h)
            return false;
        for (int32_t dy = -r; dy <= r + 1; ++dy)
            for (int32_t dx = -r; dx <= r + 1; ++dx) {
                float z = at(x + dx, y + dy);
                if (z > 40 || std::fabs(z - at(x + dx + 1, y + dy)) > 50 ||
                    std::fabs(z - at(x + dx, y + dy + 1)) > 50)
                    return false;
            }
        return true;
    };
    // Nearest to the middle by rings of growing size; a small hollow only when the map has
    // no wider level ground (a hilly map one chunk wide may have none).
    for (int32_t r : {3, 1})
        for (int32_t ring = 0; ring < (w > h ? w : h); ++ring)
            for (int32_t y = h / 2 - ring; y <= h / 2 + ring; ++y)
                for (int32_t x = w / 2 - ring; x <= w / 2 + ring; ++x) {
                    // Only the ring's border is tested; its inside was covered by the smaller
                    // rings.
                    if (x != w / 2 - ring && x != w / 2 + ring && y != h / 2 - ring &&
                        y != h / 2 + ring)
                        continue;
                    // The result is the middle of the cell after the vertex, 96 units a cell, with
                    // rows counted down from the top edge: vertex (33, 31) gives x0 + 3216 and y1
                    // - 3024.
                    if (level(x, y, r))
                        return {rect.x0 + 96.0f * float(x) + 48, rect.y1 - 96.0f * float(y) - 48};
                }
    // With no level ground of either size the start is the origin, whatever the ground there is
    // like.
    return {0, 0};
}

// Writes the smallest path data in either form. Only the stripped form carries `start`; the other
// one has zeros in that place and a ready-made plane.
void MapGenPath(uint32_t stage, const Rect2f& rect, TArray<uint8_t>* out, const Coord2f& start) {
    const uint32_t magic = 0xEEFE704C, version = 12, sequence = 7;
    MapGenPut32(out, magic);
    uint32_t at = 0;
    // Here the version is one byte instead of four, and just tags 7, 14 and 255 follow, without
    // lengths.
    if (stage == MAP_STAGE_STRIP) {
        out->Add(uint8_t(version));
        MapGenPut32(out, sequence);
        IMapGenPathChunk(stage, 7, out, nullptr);
        out->Add(uint8_t(1));
        out->Add(uint8_t(0));
        MapGenPutFloat(out, start.x);
        MapGenPutFloat(out, start.y);
        IMapGenPathChunk(stage, 14, out, nullptr);
        MapGenPut32(out, 0);
        out->Add(uint8_t(0));
        IMapGenPathChunk(stage, 255, out, nullptr);
        return;
    }
    MapGenPut32(out, version);
    MapGenPut32(out, sequence);
    IMapGenPathChunk(stage, 7, out, &at);
    out->Add(uint8_t(1));
    out->Add(uint8_t(0));
    MapGenPutFloat(out, 0);
    MapGenPutFloat(out, 0);
    MsChunkWriteEnd(stage, at, out);
    // One plane: the whole rectangle as one trapezoid, found by its sink alone.
    uint32_t planes = 0;
    // Tag 8 encloses all chunks up to tag 9, so its length position needs a variable of its own;
    // `at` is overwritten by each chunk inside.
    IMapGenPathChunk(stage, 8, out, &planes);
    MapGenPut32(out, 1);
    IMapGenPathChunk(stage, 0, out, &at);
    for (uint32_t count : {1u, 0u, 1u, 0u, 0u, 1u, 0u, 0u})
        MapGenPut32(out, count);
    MsChunkWriteEnd(stage, at, out);
    IMapGenPathChunk(stage, 11, out, &at);
    MapGenPutFloat(out, 0);
    MapGenPutFloat(out, 0);
    // The format's length field holds 16 bytes a seed point.
    out->Ptr()[at] = 16;
    IMapGenPathChunk(stage, 1, out, &at);
    MsChunkWriteEnd(stage, at, out);
    IMapGenPathChunk(stage, 2, out, &at);
    for (uint32_t i = 0; i < 4; ++i)
        MapGenPut32(out, 0xFFFFFFFF);
    MapGenPut32(out, 0xFFFFFFFF); // no portals on either side
    // The top and bottom y, then the left and right x of each of these two edges. Equal x pairs
    // make the trapezoid a rectangle.
    for (float v : {rect.y1, rect.y0, rect.x0, rect.x1, rect.x0, rect.x1})
        MapGenPutFloat(out, v);
    MsChunkWriteEnd(stage, at, out);
    IMapGenPathChunk(stage, 3, out, &at);
    out->Add(uint8_t(2));
    MsChunkWriteEnd(stage, at, out);
    // These chunks have no payload, so nothing is written between them and no length is filled in
    // afterwards.
    for (uint32_t tag : {4u, 5u})
        IMapGenPathChunk(stage, tag, out, &at);
    IMapGenPathChunk(stage, 6, out, &at);
    MapGenPut32(out, 0);
    MsChunkWriteEnd(stage, at, out);
    for (uint32_t tag : {10u, 9u})
        IMapGenPathChunk(stage, tag, out, &at);
    MsChunkWriteEnd(stage, planes, out);
    IMapGenPathChunk(stage, 12, out, &at);
    out->Add(uint8_t(0));
    out->Add(uint8_t(0));
    MsChunkWriteEnd(stage, at, out);
    IMapGenPathChunk(stage, 13, out, &at);
    for (uint32_t i = 0; i < 6; ++i)
        out->Add(uint8_t(0));
    MsChunkWriteEnd(stage, at, out);
    IMapGenPathChunk(stage, 14, out, &at);
    MapGenPut32(out, 0);
    out->Add(uint8_t(0));
    MsChunkWriteEnd(stage, at, out);
    IMapGenPathChunk(stage, 255, out, &at);
}

// Takes the generated file through the client parser without touching the disk. The byte array is
// local, so it lasts until the parse has returned and no longer.
MapData* MapGenParseClient(const MapGenOptions& options, const char16_t* name) {
    TArray<uint8_t> file;
    MapGenBuild(options, &file);
    // Clears switch state left by an earlier map, so that it has to run before the parse.
    ModelSwitchesReset();
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    return MapDataParse(MAP_TYPE_CLIENT, name, file.Count(), file.Ptr(), &progress);
}
