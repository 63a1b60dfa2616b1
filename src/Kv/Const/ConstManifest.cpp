// The manifests' file ids belong to the data archive this build ships with; the lists
// here are the generator's placeholders of their sizes (ConstDataLate.cpp).
#include "Kv/Const/ConstManifest.h"

#include "Kv/Const/ConstDataLate.h"

#include "Base/Rtl/Err.h"

namespace {

constexpr uint32_t CONST_MANIFEST_PROGRAM_FILE_ID = 381657;
constexpr uint32_t CONST_MANIFEST_COUNT = 3;
// Parallel to s_constManifestCounts: entry n of both tables describes manifest n, so they must be
// extended together.
const uint32_t* const s_constManifestIds[CONST_MANIFEST_COUNT] = {g_constManifest0, g_constManifest1,
                                                                  g_constManifest2};
const uint32_t s_constManifestCounts[CONST_MANIFEST_COUNT] = {
    CONST_MANIFEST0_FILES, CONST_MANIFEST1_FILES, CONST_MANIFEST2_FILES};

struct ConstManifestList {
    const uint32_t* ids;
    uint32_t count;
};
// Static storage starts zeroed, so null ids mean no replacement and ConstManifestGet uses the
// built-in list.
ConstManifestList s_constManifestTest[CONST_MANIFEST_COUNT];

} // namespace

const uint32_t* ConstManifestGet(uint32_t manifest, uint32_t* count) {
    ASSERT(count);
    switch (manifest) {
    case 0:
    case 1:
    case 2:
        // The pointer decides, not the count, so a test can install an empty list by passing
        // non-null ids with count 0.
        if (s_constManifestTest[manifest].ids) {
            *count = s_constManifestTest[manifest].count;
            return s_constManifestTest[manifest].ids;
        }
        *count = s_constManifestCounts[manifest];
        return s_constManifestIds[manifest];
    default:
        ASSERT_NO_VALID_CASE(manifest);
    }
}

uint32_t ConstManifestGetProgramFileId() {
    return CONST_MANIFEST_PROGRAM_FILE_ID;
}

void ConstManifestSetForTest(uint32_t manifest, const uint32_t* ids, uint32_t count) {
    ASSERT(manifest < CONST_MANIFEST_COUNT);
    // Replaces the earlier override for this manifest; null ids also zero the count, whatever was
    // passed.
    s_constManifestTest[manifest] = {ids, ids ? count : 0};
}
