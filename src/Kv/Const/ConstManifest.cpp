// The manifests' file ids belong to the data archive this build ships with; until the
// game-state constants bring them the lists are empty, so nothing is asked for in
// their name.
#include "Kv/Const/ConstManifest.h"

#include "Base/Rtl/Err.h"

namespace {

constexpr uint32_t CONST_MANIFEST_PROGRAM_FILE_ID = 381657;
const uint32_t s_constManifestNone[1] = {0};

} // namespace

const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count) {
    ASSERT(count);
    switch (manifest) {
    case 0:
    case 1:
    case 2:
        *count = 0;
        return s_constManifestNone;
    default:
        ASSERT_NO_VALID_CASE(manifest);
    }
}

uint32_t ConstManifestGetProgramFileId() {
    return CONST_MANIFEST_PROGRAM_FILE_ID;
}
