#include "Kv/Ui/Game/Map/GmMapCtlLocationTag.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Game/Map/GmMapHelpers.h"

namespace {

// art, image, count, centre, margins
constexpr GmMapTagLayout LAYOUTS[GM_MAP_TAG_LAYOUTS] = {
    {{256, 128}, {128, 128}, 2, {64, 64}, {40, 27, 40, 27}},
    {{128, 64}, {64, 64}, 2, {30, 40}, {8, 2, 8, 2}},
    {{128, 128}, {32, 32}, 16, {16, 2}, {2, 0, 2, 0}},
    {{64, 32}, {32, 32}, 2, {15, 20}, {3, 2, 3, 2}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {15, 23, 23, 15}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {10, 10, 10, 10}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {16, 13, 16, 13}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {30, 30, 30, 30}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {28, 22, 28, 22}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {7, 2, 7, 2}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {21, 21, 21, 21}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {23, 16, 23, 16}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {18, 18, 18, 18}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {17, 17, 17, 17}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {8, 8, 8, 8}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {36, 36, 36, 36}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {20, 20, 20, 20}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {0, 0, 0, 0}},
    {{64, 32}, {32, 32}, 2, {16, 16}, {0, 0, 0, 0}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {16, 9, 16, 9}},
    {{128, 64}, {64, 64}, 2, {32, 32}, {12, 12, 12, 12}},
    {{256, 128}, {128, 128}, 2, {64, 64}, {18, 18, 18, 18}},
    {{256, 128}, {256, 64}, 2, {128, 56}, {0, 0, 0, 0}},
};

constexpr bool S = true; // one image of the layout's image size
constexpr bool N = false;
constexpr GmMapTagListRow ROWS[LOCATION_IMAGE_LISTS] = {
    {55410, 1, N, 17, 7},   {79517, 2, N, 17, 7},   {79518, 2, N, 21, 4},   {164508, 4, N, 17, 7},
    {164510, 5, N, 19, 7},  {164512, 0, N, 17, 7},  {337393, 1, N, 17, 7},  {175139, 0, N, 17, 7},
    {175141, 0, S, 21, 4},  {175143, 0, S, 17, 7},  {175145, 0, S, 17, 7},  {175147, 1, N, 17, 7},
    {175149, 3, N, 17, 7},  {175151, 1, N, 17, 7},  {175153, 6, N, 19, 7},  {175155, 8, N, 19, 7},
    {175157, 7, N, 19, 7},  {175159, 7, S, 19, 4},  {175161, 7, S, 19, 7},  {175163, 7, S, 19, 7},
    {175165, 7, S, 19, 7},  {175167, 8, N, 19, 7},  {175169, 9, N, 19, 7},  {175171, 7, N, 19, 7},
    {265592, 12, S, 21, 4}, {265594, 13, S, 19, 7}, {265596, 13, N, 19, 4}, {265594, 14, S, 19, 7},
    {265596, 14, N, 19, 4}, {229446, 11, N, 19, 7}, {229448, 12, N, 19, 7}, {229452, 12, S, 19, 7},
    {229454, 12, S, 19, 7}, {229456, 12, S, 19, 7}, {229458, 12, N, 19, 7}, {205483, 15, N, 19, 7},
    {205485, 16, N, 19, 7}, {275558, 10, N, 19, 7}, {229462, 11, N, 19, 7}, {229464, 12, N, 19, 7},
    {229468, 12, S, 19, 7}, {229470, 12, S, 19, 7}, {229472, 12, S, 19, 7}, {205487, 15, N, 19, 7},
    {205489, 16, N, 19, 7}, {329775, 17, N, 0, 7},  {329775, 18, N, 0, 7},  {329777, 19, N, 0, 7},
    {329776, 20, N, 0, 7},  {284001, 22, N, 19, 7}, {284003, 21, N, 19, 7}, {284005, 21, S, 21, 4},
    {284007, 21, S, 19, 7}, {284009, 21, S, 19, 7}, {284011, 21, S, 19, 7}, {284013, 21, N, 19, 7},
    {329779, 19, N, 0, 7},  {329778, 20, N, 0, 7},
};

constexpr uint32_t LIST_MATERIAL_PARAM = 18;
constexpr uint32_t FACTION_NONE = 4;
constexpr uint32_t TYPE_FLAG_SUCCESSOR = 0x8000000;
constexpr uint32_t TYPE_FLAG_KNOWN = 0x10000;

// Closes whatever a missed class shutdown left at exit.
struct GmMapTagImageLists {
    TArray<HFrameImageList> lists{LOCATION_IMAGE_LISTS};
    ~GmMapTagImageLists() {
        for (uint32_t i = 0; i < lists.Count(); ++i)
            HandleCloseIfValid(lists[i]);
    }
};
GmMapTagImageLists sm_locationImageLists;

bool GmMapTagBit(const TArray<uint32_t>* bits, uint32_t mission) {
    const uint32_t word = mission >> 5;
    return bits && word < bits->Count() && (((*bits)[word] >> (mission & 31)) & 1);
}

class GmMapTagSetBuilder {
public:
    GmMapTagSetBuilder(const GmMapTagState& state, TArray<GmMapImageToken>* set)
        : m_s(state), m_set(set), m_p(state.partyMode), m_c(state.completion) {}

    void Build() {
        const uint32_t f2 = F2();
        if (m_s.recordFlags & TYPE_FLAG_SUCCESSOR) {
            Special(f2);
            return;
        }
        if (m_s.world == 0 || m_s.world == 1 || m_s.world == 3 || (m_s.world <= 5 && f2)) {
            General(f2);
            return;
        }
        switch (m_s.world) {
        case 2:
            World2();
            break;
        case 4:
            World45(34, 29, 35, 36, 30, 31);
            break;
        case 5:
            World5();
            break;
        default:
            D();
        }
    }

private:
    uint32_t F2() const {
        return ((m_s.recordFlags & TYPE_FLAG_KNOWN) ? 2 : 0) + (m_s.mode == 1 ? 1 : 0);
    }
    void Add(uint32_t type, uint32_t list, uint32_t image, uint32_t pulse) {
        m_set->Add(GmMapImageToken{type, list, image, pulse});
    }
    void I(uint32_t n) { Add(3, n, m_s.hovered, 0); }
    void B(uint32_t n) { Add(3, n, 0, 0); }
    void P(uint32_t n) { Add(3, n, 0, 1); }
    void D() { Add(2, 0, m_s.hovered, 0); }
    void F() {
        Add(0, GM_MAP_TAG_FACTION_LIST, m_s.hovered, 0);
        Add(1, GM_MAP_TAG_FACTION_LIST, m_s.hovered, 0);
    }
    bool Pending() const { return GmMapLocationIsPending(m_s); }

    void Special(uint32_t f2) {
        const uint32_t compact = f2 & 1;
        if (m_s.mission == 374 || m_s.mission == 383) {
            B(25 + 2 * compact);
            I(26 + 2 * compact);
        } else if (m_s.mission >= 756 && m_s.mission <= 758) {
            I(45 + compact);
        } else {
            D();
        }
    }

    void General(uint32_t f2) {
        if (f2 & 2) {
            I(f2 & 1 ? 4 : 3);
            return;
        }
        if (f2 == 1) {
            Compact();
            return;
        }
        const uint32_t p = m_p;
        switch (m_s.type) {
        case 1:
        case 12:
        case 15:
            I(11);
            break;
        case 4:
            I(0);
            break;
        case 10:
            I(12);
            break;
        case 11:
            I(5);
            break;
        case 13:
            I(13);
            break;
        case 19:
            I(6);
            break;
        case 2:
            if (p == 1)
                Add(3, 49, m_s.extraBit ? 0 : 1, 0);
            break;
        case 5: {
            const bool s1 = m_s.firstBit, s2 = m_s.secondBit;
            if (s2)
                B(p ? 53 : 10);
            uint32_t main = p ? 50 : 7;
            if (s1) {
                B(p ? 52 : 9);
                main = p ? (s2 ? 55 : 50) : 7;
            }
            I(main);
            if (Pending())
                P(p ? 51 : 8);
            break;
        }
        case 17:
            Add(3, p ? 56 : 47, m_s.firstBit ? 1 : 0, 0);
            break;
        case 18:
            Add(3, p ? 57 : 48, m_s.firstBit ? 1 : 0, 0);
            break;
        default:
            D();
        }
    }

    void Compact() {
        uint32_t a, b;
        switch (m_s.type) {
        case 1:
        case 12:
        case 15:
            a = 10, b = 15;
            break;
        case 4:
            a = 15, b = 16;
            break;
        case 5:
        case 6:
        case 7:
        case 9:
            a = 0, b = 5;
            break;
        case 13:
        case 19:
            a = 5, b = 10;
            break;
        default:
            return;
        }
        const uint32_t d = a + m_s.mission % (b - a);
        Add(3, 1, d, 0);
        if (Pending())
            Add(3, 2, d, 1);
    }

    // The completion ladder of the faction worlds' missions: base image first in mode 0,
    // the mode-1 main image last.
    void Ladder(uint32_t base, uint32_t c1, uint32_t pulse0) {
        const uint32_t p = m_p;
        if (p == 0)
            I(base);
        LadderMarks(c1, pulse0);
        if (p == 1)
            I(m_c < 3 ? 50 : 55);
    }
    void LadderMarks(uint32_t c1, uint32_t pulse0) {
        const uint32_t p = m_p;
        if (m_c > 0)
            B(p ? 52 : c1);
        if (m_c > 1)
            B(p ? 53 : c1 + 1);
        if (m_c > 2)
            B(p ? 54 : c1 + 2);
        if (Pending())
            P(p ? 51 : pulse0);
    }

    void World2() {
        const bool faction = m_s.faction != FACTION_NONE;
        switch (m_s.type) {
        case 1:
        case 12:
        case 15:
            I(21);
            break;
        case 2:
        case 18:
            General(0);
            break;
        case 5:
        case 6:
            if (m_p == 0)
                I(16);
            if (faction)
                F();
            LadderMarks(18, 17);
            if (m_p == 1)
                I(m_c < 3 ? 50 : 55);
            break;
        case 7:
        case 9:
        case 10:
        case 13:
            I(m_s.type == 10 ? 22 : m_s.type == 13 ? 23 : 15);
            if (faction)
                F();
            break;
        default:
            D();
        }
    }

    void World45(uint32_t type1, uint32_t type9, uint32_t type10, uint32_t type13, uint32_t base,
                 uint32_t c1) {
        switch (m_s.type) {
        case 1:
            I(type1);
            break;
        case 2:
        case 18:
            General(0);
            break;
        case 9:
            I(type9);
            break;
        case 10:
            I(type10);
            break;
        case 13:
            I(type13);
            break;
        case 5:
            Ladder(base, c1, 24);
            break;
        default:
            D();
        }
    }

    void World5() {
        switch (m_s.type) {
        case 2:
            General(0);
            break;
        case 8:
            I(37);
            break;
        case 9:
            I(38);
            break;
        case 10:
            I(43);
            break;
        case 13:
            I(44);
            break;
        case 5:
            Ladder(39, 40, 24);
            break;
        default:
            D();
        }
    }

    const GmMapTagState& m_s;
    TArray<GmMapImageToken>* m_set;
    uint32_t m_p;
    uint32_t m_c;
};

} // namespace

const GmMapTagLayout& GmMapTagGetLayout(uint32_t layout) {
    ASSERT_MSG(layout < GM_MAP_TAG_LAYOUTS, "layout < GM_MAP_TAG_LAYOUTS");
    return LAYOUTS[layout];
}

const GmMapTagListRow& GmMapTagGetListRow(uint32_t index) {
    ASSERT_MSG(index < LOCATION_IMAGE_LISTS, "index < LOCATION_IMAGE_LISTS");
    return ROWS[index];
}

GmMapTagState GmMapTagGatherState(uint32_t mission, uint32_t hovered, uint32_t mode) {
    const uint32_t* record = GmMapGetMissionData(mission)->word;
    GmMapTagState state{};
    state.mission = mission;
    state.world = record[MISSION_WORD_WORLD];
    state.type = record[MISSION_WORD_TYPE];
    state.recordFlags = record[MISSION_WORD_FLAGS];
    state.faction = GmMapGetLocationFaction(mission);
    state.hovered = hovered ? 1 : 0;
    state.mode = mode;
    state.partyMode = PartyCliGetMissionMode() == 1 ? 1 : 0;
    const bool p = state.partyMode == 1;
    state.completion =
        p ? CharCliGetMissionCompletionMode1(mission) : CharCliGetMissionCompletion(mission);
    state.firstBit =
        GmMapTagBit(p ? CharCliGetMissionBitsMode1() : CharCliGetMissionBitsMode0(), mission);
    state.secondBit = GmMapTagBit(
        p ? CharCliGetMissionBitsMode1Second() : CharCliGetMissionBitsMode0Second(), mission);
    state.extraBit = GmMapTagBit(CharCliGetMissionBitsExtra(), mission);
    return state;
}

bool GmMapLocationIsPending(const GmMapTagState& state) {
    switch (state.world) {
    case 0:
        return state.type == 5 && !state.firstBit;
    case 2:
        return (state.type == 5 || state.type == 6) && state.completion == 0;
    case 4:
    case 5:
        return state.type == 5 && state.completion == 0;
    default:
        return false;
    }
}

void GmMapTagBuildImageSet(const GmMapTagState& state, TArray<GmMapImageToken>* set) {
    GmMapTagSetBuilder(state, set).Build();
}

void GmMapTagBuildImageLists() {
    TArray<HFrameImageList>& lists = sm_locationImageLists.lists;
    ASSERT_MSG(!lists.Count(), "!sm_locationImageLists.Count()");
    for (const GmMapTagListRow& row : ROWS) {
        const GmMapTagLayout& layout = LAYOUTS[row.layout];
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(row.artFile, path);
        lists.Add(FrameImageListCreateFromArt(row.format, row.textureOp, LIST_MATERIAL_PARAM,
                                              layout.image, row.single ? layout.image : layout.art,
                                              path, row.single ? 1 : layout.count));
    }
    ASSERT_MSG(LOCATION_IMAGE_LISTS == lists.Count(),
               "LOCATION_IMAGE_LISTS == sm_locationImageLists.Count()");
}

void GmMapTagFreeImageLists() {
    TArray<HFrameImageList>& lists = sm_locationImageLists.lists;
    for (uint32_t i = 0; i < lists.Count(); ++i)
        HandleCloseIfValid(lists[i]);
    lists.Clear();
}

uint32_t GmMapTagImageListCount() {
    return sm_locationImageLists.lists.Count();
}

HFrameImageList GmMapTagGetImageList(uint32_t index) {
    ASSERT_MSG(index < sm_locationImageLists.lists.Count(),
               "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
    return sm_locationImageLists.lists[index];
}
