// mapgen: writes a seeded map file.
//   mapgen FILE SEED [CHUNKS_X CHUNKS_Y [STAGE [PAYLOAD_BYTES [TERRAIN]]]]
//     the map as a plain file (stage 1, Stripped, unless given); TERRAIN 0 flat,
//     1 tilted, 2 hills (the default);
//   mapgen --terrain FILE SEED CHUNKS_X CHUNKS_Y STAGE TERRAIN
//     the Terrain chunk's payload alone;
//   mapgen --model FILE KIND
//     the collision data of prop model KIND (0 the hut, "prop.mdl" of a plain map's
//     props; 1 the tree, "tree.mdl");
//   mapgen --archive ARCHIVE FILE_ID SEED [CHUNKS_X CHUNKS_Y]   (Windows builds)
//     the Stripped map as stream 0 of FILE_ID in the archive (created when missing),
//     as the downloader stores a map before it is bloated; its props place the models
//     FILE_ID + 1 and FILE_ID + 2, whose collision data is written as their stream 11
//     (and stream 0, which an archive holds for every model it has).
#include "mapgen/MapGen.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t MapGenArg(int argc, char** argv, int index, uint32_t fallback) {
    return index < argc ? uint32_t(std::strtoul(argv[index], nullptr, 0)) : fallback;
}

int MapGenUsage() {
    std::fprintf(stderr,
                 "usage: mapgen FILE SEED [CHUNKS_X CHUNKS_Y [STAGE [PAYLOAD_BYTES [TERRAIN]]]]\n"
                 "       mapgen --terrain FILE SEED CHUNKS_X CHUNKS_Y STAGE TERRAIN\n"
                 "       mapgen --model FILE KIND\n"
                 "       mapgen --archive ARCHIVE FILE_ID SEED [CHUNKS_X CHUNKS_Y]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "--archive")) {
#if defined(_WIN32)
        if (argc < 5)
            return MapGenUsage();
        MapGenOptions options;
        options.seed = MapGenArg(argc, argv, 4, 1);
        options.chunksX = MapGenArg(argc, argv, 5, 2);
        options.chunksY = MapGenArg(argc, argv, 6, 2);
        uint32_t fileId = MapGenArg(argc, argv, 3, 0);
        options.modelFileId = fileId + 1;
        TArray<uint8_t> file;
        MapGenBuild(options, &file);
        std::u16string path;
        for (const char* c = argv[2]; *c; ++c)
            path += char16_t(uint8_t(*c));
        uint32_t error = 0;
        HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                       nullptr);
        if (!archive) {
            std::fprintf(stderr, "mapgen: cannot open archive %s (%u)\n", argv[2], error);
            return 1;
        }
        auto put = [&](uint32_t id, uint8_t stream, const TArray<uint8_t>& bytes) {
            HFile out =
                id ? FileOpenArchiveId(archive, id, stream, FILE_OPEN_WRITE, &error) : nullptr;
            if (!out) {
                std::fprintf(stderr, "mapgen: cannot write file id %#x (%u)\n", id, error);
                return false;
            }
            FileWrite(out, bytes.Ptr(), bytes.Count());
            HandleClose(out);
            return true;
        };
        bool written = fileId && fileId + MAPGEN_PROP_MODELS > fileId && put(fileId, 0, file);
        for (uint32_t kind = 0; written && kind < MAPGEN_PROP_MODELS; ++kind) {
            TArray<uint8_t> model;
            MapGenPropModel(kind, &model);
            written = put(fileId + 1 + kind, 11, model) && put(fileId + 1 + kind, 0, model);
        }
        HandleClose(archive);
        return written ? 0 : 1;
#else
        std::fprintf(stderr, "mapgen: archives are written by the Windows build\n");
        return 1;
#endif
    }
    bool terrainOnly = argc >= 2 && !std::strcmp(argv[1], "--terrain");
    bool model = argc >= 2 && !std::strcmp(argv[1], "--model");
    int first = terrainOnly || model ? 2 : 1;
    if (argc < first + 2)
        return MapGenUsage();
    TArray<uint8_t> file;
    if (model) {
        uint32_t kind = MapGenArg(argc, argv, first + 1, 0);
        if (kind >= MAPGEN_PROP_MODELS)
            return MapGenUsage();
        MapGenPropModel(kind, &file);
    }
    MapGenOptions options;
    options.seed = MapGenArg(argc, argv, first + 1, 1);
    options.chunksX = MapGenArg(argc, argv, first + 2, 2);
    options.chunksY = MapGenArg(argc, argv, first + 3, 2);
    options.stage = MapGenArg(argc, argv, first + 4, 1);
    options.payloadBytes = terrainOnly ? 64 : MapGenArg(argc, argv, 6, 64);
    options.terrainShape = MapGenArg(argc, argv, terrainOnly ? first + 5 : 7, 2);
    if (options.stage > 2 || options.terrainShape > 2 || !options.chunksX || !options.chunksY || options.chunksX >= 128 ||
        options.chunksY >= 128)
        return MapGenUsage();
    if (terrainOnly)
        MapGenTerrainChunk(options, &file);
    else if (!model)
        MapGenBuild(options, &file);
    FILE* f = std::fopen(argv[first], "wb");
    if (!f || std::fwrite(file.Ptr(), 1, file.Count(), f) != file.Count()) {
        std::fprintf(stderr, "mapgen: cannot write %s\n", argv[first]);
        if (f)
            std::fclose(f);
        return 1;
    }
    return std::fclose(f) ? 1 : 0;
}
