// The collision data of a model file: stream 11 beside the runtime stream.
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr uint8_t kMdlCollisionStream = 11;

} // namespace

HFile ModelOpenCollisionData(const char16_t* fileName, uint32_t* error) {
    ASSERT(fileName);
    uint32_t code = 0;
    HFile file = nullptr;
    uint32_t fileId = ExtractArchiveFileId(fileName, nullptr);
    // An id of 0 means the name is an ordinary file: it is opened whole, and there is no stored
    // stream to fall back on.
    if (!fileId) {
        file = FileOpen(fileName, FILE_OPEN_READ, &code);
    } else {
        file = FileOpenArchiveId(nullptr, fileId, kMdlCollisionStream, FILE_OPEN_READ, &code);
        if (!file) {
            // Bloating the stored file writes the missing streams.
            if (HFile stored = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_STORED, FILE_OPEN_READ,
                                                 nullptr)) {
                uint32_t bytes = 0;
                const void* data = FileLockData(stored, &bytes);
                // An empty stored stream has nothing to bloat, but the open below is still tried
                // again.
                if (bytes)
                    MdlBloatFile(fileId, bytes, data, nullptr);
                FileUnlockData(stored, data);
                HandleClose(stored);
                // The retry writes to the same code, so a second failure is reported with its own
                // error and not the first one's.
                file =
                    FileOpenArchiveId(nullptr, fileId, kMdlCollisionStream, FILE_OPEN_READ, &code);
            }
        }
    }
    // The code can still hold the first open's error after the retry succeeded, so success is
    // reported as 0 explicitly.
    if (error)
        *error = file ? 0 : code;
    if (!file) {
        char16_t* display = FileMakeDisplayName(fileName);
        // The display name is allocated and is freed after the log call; when there is none, the
        // raw name is logged.
        LogMsg(LOG_ERROR, "Model: collision data for model file '%S' could not be opened (%u)",
               display ? display : fileName, code);
        MemFree(display);
    }
    return file;
}

void ModelFileReadCollisionInfo(HFile file, uint32_t* skelClassFlags, uint32_t* geomClassFlags,
                                TArray<ModelPathPoint>* pathPoints,
                                TArray<ModelCylinderEntry>* cylinders) {
    // A null file leaves the outputs as the caller set them, so the result of a failed open can be
    // passed straight in.
    if (!file)
        return;
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    // The reader works on the locked bytes, so the unlock has to come after it.
    MdlReadCollisionInfo(data, bytes, skelClassFlags, geomClassFlags, pathPoints, cylinders);
    FileUnlockData(file, data);
}

void ModelFileReadPlanes(HFile file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                         TArray<ModelPlane>* planes) {
    // The asserts come before the null check, so a missing output is caught even when the file did
    // not open.
    ASSERT_MSG(flags, "flags");
    ASSERT_MSG(planeCounts, "planeCounts");
    ASSERT_MSG(planes, "planes");
    if (!file)
        return;
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    MdlReadPlanes(data, bytes, flags, planeCounts, planes);
    FileUnlockData(file, data);
}
