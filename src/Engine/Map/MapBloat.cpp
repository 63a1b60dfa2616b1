/*
 * Converts a downloaded map in memory to the Bloated stage, then stores the result as stream 1 of
 * the archive file it came from. MapBloat supplies a progress tracker and, for a caller that wants
 * no copy, a scratch array, then hands over to MapRebloat. That function opens the archive only
 * after the conversion has succeeded, so a map that does not convert leaves the stored stream
 * untouched.
 */
#include "Engine/Map/MapBloat.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTile.h"

bool MapRebloat(uint32_t fileId, uint32_t mapType, uint32_t bytes, const void* data,
                TArray<uint8_t>* output, MsProgress* progress) {
    ASSERT_MSG(output, "buffer");
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    // Emptied first, since the whole array is written to the archive below and old content would
    // go with it.
    output->Shrink(0);
    if (!MapDataConvert(path, bytes, data, mapType, MAP_STAGE_BLOAT, progress, output))
        return false;
#if defined(_WIN32)
    HFile file = FileOpenArchiveId(nullptr, fileId, 1, FILE_OPEN_WRITE, nullptr);
#else
    // The archive's file layer is the Windows build's: natively the converted file is
    // only handed back.
    HFile file = nullptr;
#endif
    // The conversion is complete by now: a caller that gets false from here still finds the
    // converted file in output. During event playback the failure is not logged.
    if (!file) {
        if (!EventContextIsPlayback()) {
            char16_t* display = FileMakeDisplayName(path);
            LogMsg(LOG_ERROR, u"Map '%s' could not be opened for writing", display);
            MemFree(display);
        }
        return false;
    }
#if defined(_WIN32)
    FileWrite(file, output->Ptr(), output->Count());
    HandleClose(file);
#endif
    return true;
}

bool MapBloat(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
              MapProgressProc progress, void* user) {
    MsProgress tracker;
    MapProgressInit(&tracker, progress, user);
    TArray<uint8_t> local(256);
    return MapRebloat(fileId, MAP_TYPE_CLIENT, bytes, data, output ? output : &local, &tracker);
}

bool MapBloatTerrainTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return TrnTileBloat(bytes, data, output);
}
