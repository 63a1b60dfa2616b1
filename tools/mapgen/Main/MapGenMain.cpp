// mapgen: writes a seeded map file.
//   mapgen FILE SEED [CHUNKS_X CHUNKS_Y [STAGE [PAYLOAD_BYTES [TERRAIN]]]]
//     the map as a plain file (stage 1, Stripped, unless given); TERRAIN 0 flat,
//     1 tilted, 2 hills (the default);
//   mapgen --terrain FILE SEED CHUNKS_X CHUNKS_Y STAGE TERRAIN
//     the Terrain chunk's payload alone;
//   mapgen --archive ARCHIVE FILE_ID SEED [CHUNKS_X CHUNKS_Y]   (Windows builds)
//     the Stripped map as stream 0 of FILE_ID in the archive (created when missing),
//     as the downloader stores a map before it is bloated.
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
    std::fprintf(stderr, "usage: mapgen FILE SEED [CHUNKS_X CHUNKS_Y [STAGE [PAYLOAD_BYTES [TERRAIN]]]]\n"
                         "       mapgen --terrain FILE SEED CHUNKS_X CHUNKS_Y STAGE TERRAIN\n"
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
        uint32_t fileId = MapGenArg(argc, argv, 3, 0);
        HFile out = fileId ? FileOpenArchiveId(archive, fileId, 0, FILE_OPEN_WRITE, &error)
                           : nullptr;
        if (!out) {
            std::fprintf(stderr, "mapgen: cannot write file id %s (%u)\n", argv[3], error);
            HandleClose(archive);
            return 1;
        }
        FileWrite(out, file.Ptr(), file.Count());
        HandleClose(out);
        HandleClose(archive);
        return 0;
#else
        std::fprintf(stderr, "mapgen: archives are written by the Windows build\n");
        return 1;
#endif
    }
    bool terrainOnly = argc >= 2 && !std::strcmp(argv[1], "--terrain");
    int first = terrainOnly ? 2 : 1;
    if (argc < first + 2)
        return MapGenUsage();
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
    TArray<uint8_t> file;
    if (terrainOnly)
        MapGenTerrainChunk(options, &file);
    else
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
