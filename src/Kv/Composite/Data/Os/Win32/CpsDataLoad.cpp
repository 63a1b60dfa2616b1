/*
 * Fills the composite tables from an archive file or ends the program: the bytes stay locked only
 * while they are parsed, and the handle is closed before the outcome is acted on, so deletion
 * happens with it already released.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/Composite/Data/CpsData.h"

void CompositeDataLoad(uint32_t fileId) {
    CompositeDataClear();
    HFile file = FileOpenId(fileId, FILE_OPEN_READ, nullptr);
    if (!file)
        ErrFatal("Failed to open composite data file");
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    ASSERT_MSG(data, "data");
    const bool parsed = CompositeDataParse(data, bytes);
    FileUnlockData(file, data);
    HandleClose(file);
    if (!parsed) {
        // Written at once: the next start finds the file missing and fetches it again.
        FileDeleteId(nullptr, fileId);
        ArchiveSetAutoFlush(nullptr, true);
        ErrFatal("Failed to parse composite data file (corrupt)");
    }
}
