/*
 * Tells whether the archive holds stream 0 of a file id.
 */
#include "Base/Rtl/File.h"
#include "Kv/Composite/CpsInt.h"

bool ICompositeFileResident(uint32_t fileId) {
    return FileExistsId(nullptr, fileId, 0);
}
