/*
 * Translates between built-in shader constant names and their semantic numbers. Both directions
 * use one table sorted by name: IDxShaderConstFind searches it by halves, and
 * IDxShaderConstGetName reads an array indexed by semantic that it fills from the table on its
 * first call.
 */
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

namespace {

struct ConstNameEntry {
    const char* name;
    // Equals the matching EDxShaderConst value. The numbers must cover 0 to 53 once each, or the
    // array by semantic would keep a null name.
    uint32_t semantic;
};

// Sorted by name (byte order) for the binary search.
constexpr ConstNameEntry s_constNames[SHADER_CONST_BUILTINS] = {
    {"grBones", 53},           {"grCameraPosition", 47},  {"grHazeColor", 50},
    {"grHazeHeight", 51},      {"grHazeParams", 52},      {"grLightAmbient", 6},
    {"grLightDirDiffuse0", 7}, {"grLightDirDiffuse1", 8}, {"grLightDirDiffuse2", 9},
    {"grLightDirDiffuse3", 10}, {"grLightDirDiffuse4", 11}, {"grLightDirDiffuse5", 12},
    {"grLightDirDiffuse6", 13}, {"grLightDirDiffuse7", 14}, {"grLightDirDir0", 15},
    {"grLightDirDir1", 16},    {"grLightDirDir2", 17},    {"grLightDirDir3", 18},
    {"grLightDirDir4", 19},    {"grLightDirDir5", 20},    {"grLightDirDir6", 21},
    {"grLightDirDir7", 22},    {"grLightPtDiffuse0", 23}, {"grLightPtDiffuse1", 24},
    {"grLightPtDiffuse2", 25}, {"grLightPtDiffuse3", 26}, {"grLightPtDiffuse4", 27},
    {"grLightPtDiffuse5", 28}, {"grLightPtDiffuse6", 29}, {"grLightPtDiffuse7", 30},
    {"grLightPtPos0", 31},     {"grLightPtPos1", 32},     {"grLightPtPos2", 33},
    {"grLightPtPos3", 34},     {"grLightPtPos4", 35},     {"grLightPtPos5", 36},
    {"grLightPtPos6", 37},     {"grLightPtPos7", 38},     {"grModelColor", 48},
    {"grProjection", 0},       {"grTexTrans0", 39},       {"grTexTrans1", 40},
    {"grTexTrans2", 41},       {"grTexTrans3", 42},       {"grTexTrans4", 43},
    {"grTexTrans5", 44},       {"grTexTrans6", 45},       {"grTexTrans7", 46},
    {"grTime", 49},            {"grView", 1},             {"grViewProj", 2},
    {"grWorld", 3},            {"grWorldView", 4},        {"grWorldViewProj", 5},
};

// By semantic, filled from the table above on first use.
const char* s_constBySemantic[SHADER_CONST_BUILTINS];

} // namespace

uint32_t IDxShaderConstFind(const char* name) {
    // The second character is read only if the first is g, so an empty name is handled without
    // reading past its terminator.
    if (name[0] != 'g' || name[1] != 'r')
        return SHADER_CONST_BUILTINS;
    uint32_t low = 0;
    uint32_t high = SHADER_CONST_BUILTINS;
    // The candidates are low up to but excluding high. The first probe is entry 27,
    // grLightPtDiffuse5; grView sorts after it, so the search goes on in 28 to 53. An entry placed
    // out of order could be missed.
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        int order = StrCmp(name, s_constNames[mid].name);
        if (!order)
            return s_constNames[mid].semantic;
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return SHADER_CONST_BUILTINS;
}

const char* IDxShaderConstGetName(uint32_t semantic) {
    ASSERT_MSG(semantic < SHADER_CONST_BUILTINS, "semantic < SHADER_CONST_BUILTINS");
    // Slot 0 doubles as the filled mark. This works because grProjection has semantic 0, so a
    // completed fill leaves that slot non-null.
    if (!s_constBySemantic[0]) {
        for (const ConstNameEntry& entry : s_constNames)
            s_constBySemantic[entry.semantic] = entry.name;
    }
    return s_constBySemantic[semantic];
}
