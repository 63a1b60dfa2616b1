// Loading model and animation files from the archive (stream 2, bloated from stream 0
// when missing) or from ordinary files into the cached records.
#include "Engine/Model/MdlFile.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlBloat.h"

#include <cstring>

namespace {

// Animation files load inside the load of the skeleton that names them.
uint32_t s_mdlLoadDepth;

// The format gets the path and then the code; a format with only '%s' leaves the code unused.
void MdlLoadLog(uint32_t severity, const char16_t* format, const char16_t* path, uint32_t code) {
    char16_t* shown = FileMakeDisplayName(path);
    LogMsg(severity, format, shown, code);
    MemFree(shown);
}

void MdlLoadLogFailure(const char16_t* path, uint32_t code) {
    MdlLoadLog(LOG_ERROR, u"Model: load failed on '%s' (%u)", path, code);
}

// The bloat step over stream 0 of the id, which rewrites stream 2.
void MdlLoadBloat(uint32_t fileId) {
    HFile stored = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_STORED, FILE_OPEN_READ, nullptr);
    if (!stored)
        return;
    uint32_t bytes = 0;
    const void* data = FileLockData(stored, &bytes);
    // Without bytes there is nothing to convert, and the runtime stream stays as it was.
    if (bytes)
        MdlBloatFile(fileId, bytes, data, nullptr);
    FileUnlockData(stored, data);
    HandleClose(stored);
}

void MdlLoadNames(HRiff riff, CModelFile* file, uint32_t id, MdlNameList* list) {
    uint32_t bytes = 0;
    const void* data = RiffChunkRead(riff, id, &bytes);
    // A missing chunk still goes through here, as null data with 0 bytes; only a chunk that was
    // really read is ended below.
    MdlReadNameList(file, data, bytes, list);
    if (data)
        RiffChunkReadEnd(riff, id);
}

HRiff MdlLoadOpenRiff(uint32_t bytes, const void* data) {
    // Null data, as from a failed lock, is treated as an invalid type, so callers need only check
    // for a null result.
    uint32_t type = data ? RiffGetType(bytes, data) : RIFF_TYPE_INVALID;
    if (type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_UI)
        return nullptr;
    // The riff works in place on the caller's bytes, so it must be closed before they are
    // unlocked.
    return RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
}

// The animation file's path: an archive id as it is, else relative to this file's folder.
bool MdlLoadAnimPath(const char16_t* path, const char16_t* name, char16_t* joined) {
    if (ExtractArchiveFileId(name, nullptr)) {
        StrCopy(joined, name, MAX_PATH);
        // A name that fills the buffer would lose its end or its terminator, so it counts as a
        // failure although the copy was made.
        return StrLen(name) < MAX_PATH;
    }
    // Empty names and absolute paths are refused.
    if (!*name || !PathIsRelative(name))
        return false;
    char16_t folder[MAX_PATH];
    PathRemoveFileName(folder, path, MAX_PATH);
    // The model path has no folder part, so the name is used as it stands.
    if (!folder[0]) {
        StrCopy(joined, name, MAX_PATH);
        return StrLen(name) < MAX_PATH;
    }
    // The join adds at most one separator; what would be cut is refused.
    if (uint64_t(StrLen(folder)) + StrLen(name) + 2 > MAX_PATH)
        return false;
    // The 2 in the check covers the separator and the terminator: with MAX_PATH at 260, a folder
    // of 200 characters takes a name of 58, and one of 59 is refused.
    PathCombine(joined, folder, name, MAX_PATH);
    return true;
}

// Any nonzero result makes ModelLoadFile rebloat and try once more. Each failure empties the
// record first, so the second pass does not add to half-read data.
uint32_t MdlLoadSkeleton(CModelSkel* skel, HRiff riff, const char16_t* path) {
    MdlNameList sounds{};
    MdlLoadNames(riff, skel, MDL_CHUNK_SOUND_PATHS, &sounds);
    skel->m_soundPathCount = sounds.count;
    skel->m_soundPaths = sounds.names;
    MdlLoadNames(riff, skel, MDL_CHUNK_ANIM_FILES, &skel->m_animFiles);
    MdlLoadNames(riff, skel, MDL_CHUNK_SPAWN_FILES, &skel->m_spawnFiles);
    // One slot per animation file, in the same order; zeroed, so slots the loop has not reached
    // read as null if a failure empties the skeleton.
    if (skel->m_animFiles.count)
        skel->m_lineage = static_cast<CModelSkel**>(
            MemAlloc(sizeof(CModelSkel*) * size_t(skel->m_animFiles.count), MEM_FLAG_ZERO));

    uint32_t bytes = 0;
    // A file without this chunk is not an error: the name lists are kept and the animation files
    // still load.
    if (const void* data = RiffChunkRead(riff, MDL_CHUNK_SKELETON, &bytes)) {
        uint32_t code = MdlParseSkeleton(skel, data, bytes);
        RiffChunkReadEnd(riff, MDL_CHUNK_SKELETON);
        if (code) {
            MdlLoadLogFailure(path, code);
            skel->Empty();
            return code;
        }
    }

    for (uint32_t i = 0; i < skel->m_animFiles.count; ++i) {
        char16_t joined[MAX_PATH];
        // The depth is checked before it is raised, so at most MDL_ANIM_DEPTH_LIMIT animation
        // loads nest inside the outermost one. This ends long chains of files that name further
        // files.
        if (s_mdlLoadDepth >= MDL_ANIM_DEPTH_LIMIT ||
            !MdlLoadAnimPath(path, skel->m_animFiles.names[i], joined)) {
            MdlLoadLogFailure(path, MDL_LOAD_END);
            skel->Empty();
            return MDL_LOAD_END;
        }
        CModelSkel* anim = nullptr;
        ++s_mdlLoadDepth;
        // This comes back into MdlLoadSkeleton for a record that is not cached yet, which is why
        // the depth lives outside the call.
        ModelLoadFile(joined, nullptr, &anim, nullptr);
        --s_mdlLoadDepth;
        // ModelLoadFile hands out a record even when the file cannot be opened, so a failed load
        // shows up here as a record without sequences.
        if (!anim->m_seqCount) {
            MdlLoadLogFailure(path, MDL_LOAD_NO_SEQUENCES);
            // A record still being loaded further up, or held elsewhere, stays.
            if (anim != skel && !anim->m_loading && !anim->m_instanceCount)
                IMdlCacheDestroy(anim);
            skel->m_lineage[i] = nullptr;
            skel->Empty();
            return MDL_LOAD_END;
        }
        // Marks the animation as held by this skeleton; the failure branch above destroys only
        // records whose count is 0.
        ++anim->m_instanceCount;
        skel->m_lineage[i] = anim;
    }
    return MDL_LOAD_OK;
}

// Unlike a skeleton failure, a bad geometry chunk is not passed back: it is logged, the record is
// emptied and no rebloat follows.
void MdlLoadGeometry(CModelGeom* geom, HRiff riff, const char16_t* path) {
    MdlLoadNames(riff, geom, MDL_CHUNK_TEXTURE_NAMES, &geom->m_texNames);
    MdlLoadNames(riff, geom, MDL_CHUNK_MATERIAL_NAMES, &geom->m_mtlNames);
    uint32_t bytes = 0;
    const void* data = RiffChunkRead(riff, MDL_CHUNK_GEOMETRY, &bytes);
    if (!data)
        return;
    uint32_t code = MdlParseGeometry(geom, data, bytes);
    RiffChunkReadEnd(riff, MDL_CHUNK_GEOMETRY);
    if (code) {
        MdlLoadLogFailure(path, code);
        geom->Empty();
    }
}

// Too small to be worth an impostor.
bool MdlLoadIsSmall(const CModelGeom* geom, const CModelSkel* skel) {
    uint64_t level2 = 0;
    for (uint32_t i = 0; i < geom->m_geoCount; ++i) {
        MdlFileGeosetHeader header;
        // Copied out instead of read through a cast pointer, so the header's alignment in the file
        // data does not matter.
        std::memcpy(&header, geom->m_geoHdrs[i], sizeof(header));
        level2 += header.indexCount[2];
    }
    const MdlCylinder& cylinder = skel->m_cylinders[0];
    float span = cylinder.height - cylinder.offset;
    // Either test is enough. One part with 299 indices is small, one with 300 is not, unless the
    // cylinder is flat: height 3 and offset 1.5 give a span of 1.5. The span can have either sign,
    // so both sides are tested.
    return (geom->PartCount() < 2 && level2 < 300) || (span < 2.0f && span > -2.0f);
}

} // namespace

HFile ModelFileOpen(const char16_t* path, uint32_t openFlags) {
    ASSERT(path);
    uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    if (!fileId)
        return FileOpen(path, openFlags, nullptr);
    HFile file = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_RUNTIME, openFlags, nullptr);
    // A failed write open is final. A failed read open takes the stream as missing, rebuilds it
    // from the stored one and tries once more, which can still give null.
    if (file || (openFlags & FILE_OPEN_WRITE))
        return file;
    MdlLoadBloat(fileId);
    return FileOpenArchiveId(nullptr, fileId, MDL_STREAM_RUNTIME, openFlags, nullptr);
}

void ModelLoadFile(const char16_t* path, CModelGeom** geomOut, CModelSkel** skelOut,
                   HFile* fileOut) {
    ASSERT(PropIsInteractive());
    ASSERT(path);
    if (fileOut)
        *fileOut = nullptr;
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    CModelGeom* newGeom = nullptr;
    CModelSkel* newSkel = nullptr;
    if (geomOut) {
        geom = static_cast<CModelGeom*>(IMdlCacheFind(MODEL_FILE_KIND_GEOMETRY, path));
        if (!geom) {
            geom = newGeom = CModelGeom::Create(path);
            // The record enters the cache before the file is read, so a nested load of the same
            // path finds it instead of starting over. It also stays there, empty, when the load
            // fails.
            IMdlCacheAdd(geom);
        }
        *geomOut = geom;
    }
    if (skelOut) {
        skel = static_cast<CModelSkel*>(IMdlCacheFind(MODEL_FILE_KIND_SKELETON, path));
        if (!skel) {
            skel = newSkel = CModelSkel::Create(path);
            IMdlCacheAdd(skel);
        }
        *skelOut = skel;
    }
    // Cached records are handed out as they are and the file is not opened, so fileOut stays null
    // in this case.
    if (!newGeom && !newSkel)
        return;

    uint32_t fileId = ExtractArchiveFileId(path, nullptr);
    HFile file = ModelFileOpen(path, FILE_OPEN_READ);
    if (!file)
        return;
    // While the count is up, a nested load that finds this record without sequences does not
    // destroy it under the outer load.
    if (newGeom)
        ++newGeom->m_loading;
    if (newSkel)
        ++newSkel->m_loading;
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    HRiff riff = MdlLoadOpenRiff(bytes, data);
    if (!riff) {
        MdlLoadLog(LOG_ERROR, u"Model: invalid model file '%s'", path, 0);
    } else {
        // A skeleton that does not load is taken as a sign of an outdated runtime stream: the file
        // is bloated again and parsed a second time.
        if (newSkel && MdlLoadSkeleton(newSkel, riff, path)) {
            MdlLoadLog(LOG_PERF, u"Model: rebloating '%s'", path, 0);
            newSkel->Empty();
            // Closed before the unlock because the riff reads the locked bytes in place.
            HandleClose(riff);
            FileUnlockData(file, data);
            // An ordinary file has no stored stream, so the same handle is simply locked and
            // parsed again.
            if (fileId) {
                MdlLoadBloat(fileId);
                // The handle read the old stream: the new one is opened afresh.
                HandleClose(file);
                file = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_RUNTIME, FILE_OPEN_READ, nullptr);
            }
            bytes = 0;
            // The reopen can fail, so file, data and riff may each be null from here on; the steps
            // below check them.
            data = file ? FileLockData(file, &bytes) : nullptr;
            riff = data ? MdlLoadOpenRiff(bytes, data) : nullptr;
            // There is no third try: a second failure leaves the skeleton empty, and the geometry
            // is still read.
            if (riff)
                MdlLoadSkeleton(newSkel, riff, path);
        }
        // Geometry is read after the skeleton so that it comes from the stream that is open after
        // any rebloat.
        if (riff && newGeom) {
            MdlLoadGeometry(newGeom, riff, path);
            if (!fileId)
                newGeom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_LOOSE_FILE;
        }
        // Needs both records, new or cached. The geoset count keeps an empty geometry from passing
        // as a small one.
        if (riff && geom && skel && (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS) &&
            geom->m_geoCount && MdlLoadIsSmall(geom, skel))
            skel->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTORS;
    }
    if (riff)
        HandleClose(riff);
    // With fileOut the open file goes to the caller, who must close it; otherwise it is closed
    // here.
    if (file) {
        if (data)
            FileUnlockData(file, data);
        if (fileOut)
            *fileOut = file;
        else
            HandleClose(file);
    }
    // Nothing returns between the increments and this point, so the loading counts always come
    // back down.
    if (newGeom)
        --newGeom->m_loading;
    if (newSkel)
        --newSkel->m_loading;
}
