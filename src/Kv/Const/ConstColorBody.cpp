/*
 * Finds the hair and skin colour records for a race, profession and sex. Race and profession
 * select a group with a first index and a count, and sex only picks which of two record arrays
 * that range applies to, so both arrays must keep the same group order.
 */
#include "Kv/Const/ConstColorBody.h"

#include "Kv/Const/ConstDataWorld.h"

#include "Base/Rtl/Err.h"

namespace {

// Taking the whole array by reference makes a table of other dimensions fail to compile, so the
// two checks match the real bounds.
const ConstColorGroup& ConstColorBodyGroup(const ConstColorGroup (&info)[CONST_COLOR_RACES]
                                                                        [CHAR_PROFESSIONS],
                                           uint32_t race, uint32_t profession) {
    ASSERT_MSG(race < CONST_COLOR_RACES, "race < arrsize(s_colorInfo)");
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < arrsize(s_colorInfo[0])");
    return info[race][profession];
}

} // namespace

const ConstItemColorRecord* ConstColorHairGetColors(uint32_t race, uint32_t sex,
                                                    uint32_t profession, uint32_t* count) {
    const ConstColorGroup& group = ConstColorBodyGroup(g_constColorHairInfo, race, profession);
    *count = group.count;
    // Any nonzero sex selects the second array. When the count is 0 the pointer stands for no
    // record and must not be read.
    return (sex ? g_constColorHair1 : g_constColorHair0) + group.first;
}

const ConstItemColorRecord* ConstColorSkinGetColors(uint32_t race, uint32_t sex,
                                                    uint32_t profession, uint32_t* count) {
    const ConstColorGroup& group = ConstColorBodyGroup(g_constColorSkinInfo, race, profession);
    *count = group.count;
    return (sex ? g_constColorSkin1 : g_constColorSkin0) + group.first;
}

uint32_t ConstColorHairGetFirst(uint32_t race, uint32_t profession) {
    return ConstColorBodyGroup(g_constColorHairInfo, race, profession).first;
}

uint32_t ConstColorSkinGetFirst(uint32_t race, uint32_t profession) {
    return ConstColorBodyGroup(g_constColorSkinInfo, race, profession).first;
}

// The index is a group's first index plus the position within the group; both sexes share one set
// of flags.
const uint32_t* ConstColorHairGetFlags(uint32_t index) {
    ASSERT_MSG(index < CONST_COLOR_HAIR_RECORDS, "index < arrsize(s_flags)");
    return &g_constColorHairFlags[index];
}

const uint32_t* ConstColorSkinGetFlags(uint32_t index) {
    ASSERT_MSG(index < CONST_COLOR_SKIN_RECORDS, "index < arrsize(s_flags)");
    return &g_constColorSkinFlags[index];
}
