/*
 * Shows a map location as a tag frame with two optional children, an icon and a name label. The
 * icon's look is worked out in steps: a state is gathered from the mission record and the
 * character's progress, a builder turns it into a list of image tokens, and one child image frame
 * shows each token. Hover, mode and progress changes rebuild the token list, and the differing
 * tokens are applied again. The art comes from a shared array of image lists, filled at the icon's
 * class init, which has to run before an icon is created.
 */
#include "Kv/Ui/Game/Map/GmMapCtlLocationTag.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Composite/CpsTex.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstGuild.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Game/Map/GmMapHelpers.h"
#include "Kv/Ui/UiTip.h"

#include <cmath>
#include <cstdlib>
#include <new>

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
// The art is a sheet cut into the layout's image count; for the two-image lists, image 0 is the
// plain one and image 1 is mostly the hovered one.
constexpr bool N = false;
// The position of a row is the list number that the set builder writes into its tokens, so a row
// can't be moved or inserted without renumbering the builder. Lists the builder asks for with I()
// must be N rows, as a hovered icon takes image 1 from them.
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
// For a location with this faction World2 leaves out the background and emblem pair.
constexpr uint32_t FACTION_NONE = 4;
// Tested before the world is looked at: such a mission gets its images from Special(). It also
// keeps the icon clickable in mode 1.
constexpr uint32_t TYPE_FLAG_SUCCESSOR = 0x8000000;
// Turns a mission into the plain known icon, list 3 or 4, whatever its type, and keeps it
// clickable in mode 1.
constexpr uint32_t TYPE_FLAG_KNOWN = 0x10000;

// Starts empty; start-up has whatever a missed class shutdown leaves closed at exit, while
// the graphics core that owns the lists' textures still stands.
TArray<HFrameImageList> sm_locationImageLists{LOCATION_IMAGE_LISTS};
// Keeps repeated start-ups from registering the exit handler more than once.
bool s_gmMapTagStarted;

// Tests one mission's bit in an array of 32-bit words: mission 70 is bit 6 of word 2. A null
// array, or one too short to hold the mission, reads as not set.
bool GmMapTagBit(const TArray<uint32_t>* bits, uint32_t mission) {
    const uint32_t word = mission >> 5;
    return bits && word < bits->Count() && (((*bits)[word] >> (mission & 31)) & 1);
}

// Turns one gathered state into tokens. The order of the Add calls matters: a token's position in
// the set becomes the code offset and the layer of its child frame. The builder keeps a reference
// to the state and a pointer to the set, so both must outlive it.
class GmMapTagSetBuilder {
public:
    GmMapTagSetBuilder(const GmMapTagState& state, TArray<GmMapImageToken>* set)
        : m_s(state), m_set(set), m_p(state.partyMode), m_c(state.completion) {}

    // Picks the rule set. The successor flag wins over everything, and a mission of worlds 0 to 5
    // that is known or shown in mode 1 goes to General(). World2, World45 and World5 therefore run
    // with F2() equal to 0 and need no test for either case.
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
    // Bit 1 is the known flag and bit 0 is mode 1, so a known mission in mode 1 gives 3 and an
    // ordinary one in mode 0 gives 0.
    uint32_t F2() const {
        return ((m_s.recordFlags & TYPE_FLAG_KNOWN) ? 2 : 0) + (m_s.mode == 1 ? 1 : 0);
    }
    // The type is written as a plain number by the helpers below and has to agree with the
    // IMAGE_TOKEN_TYPE_ values that GmMapTagGetImageProperties switches on.
    void Add(uint32_t type, uint32_t list, uint32_t image, uint32_t pulse) {
        m_set->Add(GmMapImageToken{type, list, image, pulse});
    }
    // An image that reacts to the mouse: hovered is 0 or 1 and serves directly as the image index,
    // so the list needs two images.
    void I(uint32_t n) { Add(3, n, m_s.hovered, 0); }
    // A fixed mark: image 0 whether hovered or not, because the lists used here are single-image
    // rows in which index 1 would fail the count assert.
    void B(uint32_t n) { Add(3, n, 0, 0); }
    // Like B(), but the token is flagged to pulse, which makes the icon run its fade timers.
    void P(uint32_t n) { Add(3, n, 0, 1); }
    // The fallback for a type without art, a solid square with a second colour for hover. The list
    // index 0 is a filler that solid tokens don't read.
    void D() { Add(2, 0, m_s.hovered, 0); }
    // The background goes in before the emblem, so the emblem gets the higher layer.
    void F() {
        Add(0, GM_MAP_TAG_FACTION_LIST, m_s.hovered, 0);
        Add(1, GM_MAP_TAG_FACTION_LIST, m_s.hovered, 0);
    }
    bool Pending() const { return GmMapLocationIsPending(m_s); }

    // Mode 1 moves on to the rows with the smaller layouts: mission 374 gives lists 25 and 26 with
    // 128 by 128 images in mode 0, and lists 27 and 28 with 64 by 64 images in mode 1.
    void Special(uint32_t f2) {
        const uint32_t compact = f2 & 1;
        if (m_s.mission == 374 || m_s.mission == 383) {
            B(25 + 2 * compact);
            I(26 + 2 * compact);
        } else if (m_s.mission >= 756 && m_s.mission <= 758) {
            // Lists 45 and 46 come from the same art file and differ in their layout.
            I(45 + compact);
        } else {
            D();
        }
    }

    // The rules shared by the worlds. A known mission is settled first, then mode 1, so the type
    // switch below runs with f2 equal to 0. That is why other worlds can borrow single types from
    // it through General(0).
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
            // In party mode 0 this type adds nothing, and the icon ends up with an empty set. In
            // mode 1 the image is chosen by the extra bit, not by hover.
            if (p == 1)
                Add(3, 49, m_s.extraBit ? 0 : 1, 0);
            break;
        // Up to four tokens: second-bit mark, first-bit mark, main image, pulse. With both bits
        // set, party mode 1 gives lists 53, 52 and 55; with just the first bit, party mode 0 gives
        // 9 and 7. The pulse needs a clear first bit, so it does not appear together with the
        // first-bit mark.
        case 5: {
            const bool s1 = m_s.firstBit, s2 = m_s.secondBit;
            if (s2)
                B(p ? 53 : 10);
            uint32_t main = p ? 50 : 7;
            if (s1) {
                B(p ? 52 : 9);
                // Party mode 1 has its own main image for both bits set; the second bit alone
                // keeps list 50.
                main = p ? (s2 ? 55 : 50) : 7;
            }
            I(main);
            if (Pending())
                P(p ? 51 : 8);
            break;
        }
        case 17:
            // The image follows the first bit here, so hovering does not change it.
            Add(3, p ? 56 : 47, m_s.firstBit ? 1 : 0, 0);
            break;
        case 18:
            Add(3, p ? 57 : 48, m_s.firstBit ? 1 : 0, 0);
            break;
        default:
            D();
        }
    }

    // The small icons of mode 1. Each type owns a range of images from a up to but not including b
    // in the 16-image sheets, and the mission id picks one, so a location keeps the same picture
    // across rebuilds.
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
            // Other types show nothing in mode 1. Leaving here also keeps the division below from
            // seeing an empty range.
            return;
        }
        // Mission 23 of type 5 has the range 0 to 5 and gets image 0 + 23 % 5 = 3. Type 4 has a
        // single image, so the remainder is 0 and the result is 15.
        const uint32_t d = a + m_s.mission % (b - a);
        Add(3, 1, d, 0);
        // List 2 has the same layout as list 1, so the same index lays the pulsing image exactly
        // over the plain one.
        if (Pending())
            Add(3, 2, d, 1);
    }

    // The completion ladder of the faction worlds' missions: base image first in mode 0,
    // the mode-1 main image last.
    void Ladder(uint32_t base, uint32_t c1, uint32_t pulse0) {
        // World 4 with completion 2 in party mode 0 gives lists 30, 31 and 32; in party mode 1 it
        // gives 52, 53 and 50.
        const uint32_t p = m_p;
        if (p == 0)
            I(base);
        LadderMarks(c1, pulse0);
        if (p == 1)
            I(m_c < 3 ? 50 : 55);
    }
    // The marks add up: each completion step keeps the earlier marks and adds the next list, c1,
    // c1 + 1, c1 + 2. The callers are worlds 2, 4 and 5, where pending means completion 0, so a
    // set has either marks or the pulse.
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

    // Types 5 and 6 follow the same ladder as Ladder(), written out because the faction pair has
    // to sit between the base image and the marks.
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
            // Types 7 and 9 share list 15.
            I(m_s.type == 10 ? 22 : m_s.type == 13 ? 23 : 15);
            if (faction)
                F();
            break;
        default:
            D();
        }
    }

    // The first four arguments are the list numbers for the types they are named after; base and
    // c1 go on to the completion ladder, with list 24 as its pulse.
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

    // Differs from World45 in its types: 8 has an icon here, while 1 and 18 fall through to the
    // solid square.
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

// Takes everything the builder needs in one snapshot, so that the builder itself asks no other
// system. Completion and both mission bits are read from the tables of the current party mode;
// mixing the two modes would show marks of one over the main image of the other.
GmMapTagState GmMapTagGatherState(uint32_t mission, uint32_t hovered, uint32_t mode) {
    const uint32_t* record = GmMapGetMissionData(mission)->word;
    GmMapTagState state{};
    state.mission = mission;
    state.world = record[MISSION_WORD_WORLD];
    // The display type, which may not be the type word of the record; IGmMapTagUpdateIcon tests
    // the record's word instead.
    state.type = GmMissionGetDisplayType(mission);
    state.recordFlags = record[MISSION_WORD_FLAGS];
    state.faction = GmMapGetLocationFaction(mission);
    // Reduced to 0 or 1 because the builder uses it as an image index.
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

// Decides whether a location gets a pulsing image. World 0 goes by the first mission bit, worlds
// 2, 4 and 5 by a completion of 0, and world 2 also counts type 6. Worlds 1 and 3 have no pending
// locations.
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

// Appends to the set without clearing it, so the caller passes an empty one.
void GmMapTagBuildImageSet(const GmMapTagState& state, TArray<GmMapImageToken>* set) {
    GmMapTagSetBuilder(state, set).Build();
}

// Fills the shared array in row order, which makes a row's index its list number. The array must
// be empty, or the new lists would land behind the old ones and the numbers would no longer match.
void GmMapTagBuildImageLists() {
    TArray<HFrameImageList>& lists = sm_locationImageLists;
    ASSERT_MSG(!lists.Count(), "!sm_locationImageLists.Count()");
    for (const GmMapTagListRow& row : ROWS) {
        const GmMapTagLayout& layout = LAYOUTS[row.layout];
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(row.artFile, path);
        // A single row has no sheet around its image, so the image size doubles as the art size.
        // Row 8 with layout 0 is created as one 128 by 128 image, while row 7 with the same layout
        // is 256 by 128 cut in two.
        lists.Add(FrameImageListCreateFromArt(row.format, row.textureOp, LIST_MATERIAL_PARAM,
                                              layout.image, row.single ? layout.image : layout.art,
                                              path, row.single ? 1 : layout.count));
    }
    ASSERT_MSG(LOCATION_IMAGE_LISTS == lists.Count(),
               "LOCATION_IMAGE_LISTS == sm_locationImageLists.Count()");
}

// Runs at class shutdown and again at exit. Clearing the array leaves nothing for the second run
// to close and lets a later class init pass its empty check.
void GmMapTagFreeImageLists() {
    TArray<HFrameImageList>& lists = sm_locationImageLists;
    for (uint32_t i = 0; i < lists.Count(); ++i)
        HandleCloseIfValid(lists[i]);
    lists.Clear();
}

void GmMapTagStartup() {
    if (s_gmMapTagStarted)
        return;
    s_gmMapTagStarted = true;
    std::atexit(GmMapTagFreeImageLists);
}

bool GmMapTagIsStarted() {
    return s_gmMapTagStarted;
}

uint32_t GmMapTagImageListCount() {
    return sm_locationImageLists.Count();
}

HFrameImageList GmMapTagGetImageList(uint32_t index) {
    // Before class init the array is empty, so every index fails here.
    ASSERT_MSG(index < sm_locationImageLists.Count(),
               "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
    return sm_locationImageLists[index];
}

// ---- Image properties ----

namespace {

constexpr uint32_t TEXTURE_OP = 7;
// The background reads this list directly and takes just the image index from its token.
constexpr uint32_t FACTION_BACKGROUND_LIST = 14;
constexpr uint32_t FACTION_BACKGROUND_LAYER_FLAGS = 18;
constexpr uint32_t EMBLEM_LAYER_FLAGS = 2066;
constexpr uint32_t EMBLEM_TEXTURE_FLAGS = 80;
constexpr float EMBLEM_SIDE = 24.0f;
constexpr float SOLID_SIDE = 64.0f;
constexpr uint32_t SOLID_HOVER_COLOR = 0xFFFF00FF;
constexpr uint32_t SOLID_COLOR = 0xFFB000B0;
// The word of the mission record naming the location's quest.
constexpr uint32_t GM_MAP_WORD_QUEST = 12;
constexpr uint32_t TYPE_OUTPOST = 2;
constexpr uint32_t RECORD_FLAG_MODE1_OUTPOST = 0x10000000;
// A pulse rises from the low to the high opacity in 0.2 seconds and sinks back in 1.3, so one
// cycle takes 1.5 seconds.
constexpr float PULSE_LOW = 0.2f;
constexpr float PULSE_HIGH = 0.5f;
constexpr float PULSE_UP_SECONDS = 0.2f;
constexpr float PULSE_DOWN_SECONDS = 1.3f;
// Each timer code names the fade that starts when it fires.
constexpr uint32_t TIMER_PULSE_UP = 0;
constexpr uint32_t TIMER_PULSE_DOWN = 1;
constexpr uint32_t IMAGE_STYLE = 768;
constexpr uint32_t ICON_STYLE = 768;
constexpr uint32_t NAME_STYLE = 768;
constexpr int32_t NAME_TEXT_STYLE_ICON = 8;
constexpr int32_t NAME_TEXT_STYLE_ALONE = 7;
constexpr uint32_t PLACE_FLAGS = 0x103;
constexpr uint32_t QUEST_MAP_LEGACY_MISSION = 17;
constexpr uint32_t QUEST_MAP_LEGACY_MAP = 837;
constexpr uint32_t UI_MSG_ALLIANCE_HOLDINGS_CHANGED = UI_MSG_GUILD_LOCATIONS;

// When set, it is called after each image application with the child frame and its token.
GmMapTagApplyTap s_gmMapTagApplyTap;

const uint32_t* IGmMapTagRecord(uint32_t mission) {
    return GmMapGetMissionData(mission)->word;
}

// Copies the layout's whole numbers into the floats the frame code works with.
void IGmMapTagLayoutProperties(const GmMapTagLayout& layout, GmMapTagImageProperties* out) {
    out->centre = {float(layout.centre.x), float(layout.centre.y)};
    out->size = {float(layout.image.x), float(layout.image.y)};
    for (uint32_t i = 0; i < 4; ++i)
        out->margins[i] = float(layout.margins[i]);
}

// Builds a one-layer material. The operation is copied to a local because the call takes the
// address of its per-layer values.
HGrMaterial IGmMapTagMaterial(HGrTexture texture, uint32_t layerFlags) {
    const uint32_t op = TEXTURE_OP;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0, 0);
}

// The size and margins are filled in even when no resources are wanted, since measuring and
// placing need them without the cost of a texture.
void IGmMapTagFactionBackground(uint32_t mission, const GmMapImageToken& token, bool resources,
                                GmMapTagImageProperties* out) {
    IGmMapTagLayoutProperties(LAYOUTS[ROWS[FACTION_BACKGROUND_LIST].layout], out);
    out->texScale = {1, 1};
    out->texOffset = {0, 0};
    if (!resources)
        return;
    HFrameImageList list = GmMapTagGetImageList(FACTION_BACKGROUND_LIST);
    Coord2f dims, pos;
    HGrTexture texture = FrameImageListExtractImage(list, token.imageIndex, &dims, &pos);
    // The location's faction gives the team colour, and its shift recolours the shared art, so one
    // sheet serves all factions.
    const ConstColorShift& shift =
        *ConstColorGetTeamShift(GmMapFactionTeamColor(GmMapGetLocationFaction(mission)));
    GrTextureAdjust(texture, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                    shift.lightness);
    out->material = IGmMapTagMaterial(texture, FACTION_BACKGROUND_LAYER_FLAGS);
    HandleClose(texture);
}

void IGmMapTagEmblem(uint32_t mission, const GmMapImageToken& token, bool resources,
                     GmMapTagImageProperties* out) {
    // The emblem has no separate hover image; the image index picks a brightness instead, 0.7
    // normally and 0.9 when hovered.
    float brightness = 0;
    switch (token.imageIndex) {
    case 0:
        brightness = 0.7f;
        break;
    case 1:
        brightness = 0.9f;
        break;
    default:
        ErrAssert("No valid case for switch variable '\"\"'", __FILE__, __LINE__);
    }
    out->centre = {EMBLEM_SIDE / 2, EMBLEM_SIDE / 2};
    out->size = {EMBLEM_SIDE, EMBLEM_SIDE};
    // A location no alliance holds has no emblem file. It leaves below with its size set but no
    // material, so it still counts as 24 by 24 in measuring.
    const GuildClient::LocationEntry* alliance = GuildCliLocationFind(mission);
    // The emblem index is the server's: the table maps one past its end to its first row.
    const uint32_t file =
        alliance ? *ConstGuildGetEmblem(alliance->tabard.word[COMPOSITE_TABARD_EMBLEM]) : 0;
    if (!file)
        return;
    out->texScale = {1, 1};
    out->texOffset = {0, 0};
    // The emblem stands upright in the icon: the texture turned a quarter.
    CtlImgTexTransform turn = {0, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
    out->extra.Add(turn);
    if (!resources)
        return;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(file, path);
    HGrTexture texture = GrTextureCreateFromFile(path, EMBLEM_TEXTURE_FLAGS);
    GrTextureRemoveLevel(texture, false);
    GrTextureUnpack(texture, 1);
    GrTextureAdjust(texture, brightness, 1, 0, 0, 1);
    out->material = IGmMapTagMaterial(texture, EMBLEM_LAYER_FLAGS);
    HandleClose(texture);
}

} // namespace

// Resolves a token to its geometry and, when resources is set, to a material that the caller has
// to close. Without resources it is cheap enough for measuring and resizing. The output is reset
// first, so one object can be reused over a whole set without values left from the token before.
void GmMapTagGetImageProperties(uint32_t mission, const GmMapImageToken& token, bool resources,
                                GmMapTagImageProperties* out) {
    out->material = nullptr;
    out->texScale = out->texOffset = {0, 0};
    out->extra.Clear();
    out->centre = out->size = {0, 0};
    for (float& m : out->margins)
        m = 0;
    switch (token.imageTokenType) {
    case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_BACKGROUND:
        IGmMapTagFactionBackground(mission, token, resources, out);
        break;
    case IMAGE_TOKEN_TYPE_CHAPTER2_FACTION_FILL_EMBLEM:
        IGmMapTagEmblem(mission, token, resources, out);
        break;
    case IMAGE_TOKEN_TYPE_SOLID:
        if (resources)
            out->material =
                GrMaterialCreateColor(token.imageIndex == 1 ? SOLID_HOVER_COLOR : SOLID_COLOR);
        out->texScale = {1, 1};
        out->centre = {SOLID_SIDE / 2, SOLID_SIDE / 2};
        out->size = {SOLID_SIDE, SOLID_SIDE};
        break;
    case IMAGE_TOKEN_TYPE_LIST_IMAGE: {
        ASSERT_MSG(token.imageListIndex < LOCATION_IMAGE_LISTS,
                   "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
        HFrameImageList list = GmMapTagGetImageList(token.imageListIndex);
        // A single-image list accepts index 0 and nothing else, which catches a hover index sent
        // to a mark.
        ASSERT_MSG(token.imageIndex < FrameImageListFromHandle(list, "imageList")->m_nextIndex,
                   "imageToken.imageIndex < imageList.GetImageCount()");
        IGmMapTagLayoutProperties(LAYOUTS[ROWS[token.imageListIndex].layout], out);
        if (resources)
            out->material =
                FrameImageListGetImage(list, token.imageIndex, &out->texScale, &out->texOffset);
        break;
    }
    default:
        ErrAssert("No valid case for switch variable '\"\"'", __FILE__, __LINE__);
    }
}

void GmMapTagTestSetApplyTap(GmMapTagApplyTap tap) {
    s_gmMapTagApplyTap = tap;
}

// ---- The icon ----

namespace {

// Token i of the set describes the child with code GM_MAP_TAG_CHILD_IMAGE_FIRST + i. Pulsing,
// placing and the comparison of sets all rely on this pairing, so frames and tokens are added and
// removed together.
struct GmMapIcon {
    FrameId frameId;
    uint32_t mission;
    TArray<GmMapImageToken> set{16};
    uint32_t mode;
};

// Class messages come without an instance slot.
GmMapIcon* IGmMapIconGet(const FrameMsgHdr* hdr) {
    // Also null once the destroy message has cleared the slot.
    return hdr->param ? static_cast<GmMapIcon*>(*hdr->param) : nullptr;
}

// The images' extent inside their margins, the largest over the set.
Coord2f IGmMapIconMeasure(const GmMapIcon& icon) {
    Coord2f size = {0, 0};
    GmMapTagImageProperties props;
    for (const GmMapImageToken& token : icon.set) {
        GmMapTagGetImageProperties(icon.mission, token, false, &props);
        // The images carry empty borders that do not count: layout 0 is 128 by 128 with margins
        // 40, 27, 40, 27 and measures 48 by 74. An empty set measures 0 by 0.
        size.x = std::fmax(size.x, props.size.x - props.margins[0] - props.margins[2]);
        size.y = std::fmax(size.y, props.size.y - props.margins[1] - props.margins[3]);
    }
    return size;
}

bool IGmMapIconPulsing(const TArray<GmMapImageToken>& set) {
    for (const GmMapImageToken& token : set) {
        if (token.pulse)
            return true;
    }
    return false;
}

// Sends the material and geometry first and the extra texture transforms second. The transforms
// are sent even when there are none, as a reused child may still hold those of an emblem.
void IGmMapIconApplyImage(const GmMapIcon& icon, FrameId child, const GmMapImageToken& token) {
    GmMapTagImageProperties props;
    GmMapTagGetImageProperties(icon.mission, token, true, &props);
    const CtlImgSetRecord image = {props.material, props.texScale, props.texOffset, props.size};
    FrameSendMessage(child, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
    const CtlImgTexTransformsMsg extra = {props.extra.Count(), props.extra.Ptr()};
    FrameSendMessage(child, CTL_IMG_MSG_SET_TEX_TRANSFORMS, &extra, nullptr);
    // The reference handed out by GmMapTagGetImageProperties is given back here; an emblem without
    // a holder has none.
    if (props.material)
        HandleClose(props.material);
    // A pulsing image starts at the low end, where the first upward fade begins. The other branch
    // brings a child that was pulsing for an earlier token back to full opacity.
    if (token.pulse)
        FrameSetOpacity(child, PULSE_LOW);
    else
        FrameFadeOpacity(child, 1, 1, 0, FRAME_FADE_FROM_SOURCE);
    if (s_gmMapTagApplyTap)
        s_gmMapTagApplyTap(child, token);
}

// Brings the child frames in line with a new set by position: shared positions are updated when
// their token differs, missing children are created and surplus ones destroyed. Going from three
// tokens to two keeps children 0 and 1 and destroys child 2.
void IGmMapIconApplyImageSet(GmMapIcon* icon, const TArray<GmMapImageToken>& set) {
    ASSERT_MSG(set.Count() <= uint32_t(GM_MAP_TAG_CHILD_IMAGE_TERM - GM_MAP_TAG_CHILD_IMAGE_FIRST),
               "imageSet.Count() <= (CHILD_IMAGE_TERM - CHILD_IMAGE_FIRST)");
    const FrameId frameId = icon->frameId;
    // The old pulse state, size and count have to be taken before the loops below overwrite the
    // set.
    const bool wasPulsing = IGmMapIconPulsing(icon->set);
    const Coord2f before = IGmMapIconMeasure(*icon);
    const uint32_t oldCount = icon->set.Count();
    const uint32_t kept = oldCount < set.Count() ? oldCount : set.Count();
    for (uint32_t i = 0; i < kept; ++i) {
        // Hovering usually changes one image index, so the remaining children, and any fade
        // running on them, are left alone.
        if (icon->set[i] == set[i])
            continue;
        icon->set[i] = set[i];
        IGmMapIconApplyImage(
            *icon, FrameGetChild(frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + int32_t(i)), set[i]);
    }
    for (uint32_t i = oldCount; i < set.Count(); ++i) {
        const int32_t code = GM_MAP_TAG_CHILD_IMAGE_FIRST + int32_t(i);
        ASSERT_MSG(!FrameGetChild(frameId, code), "!FrameGetChild(m_frameId, imageChildCode)");
        const FrameId child = FrameCreate(frameId, IMAGE_STYLE, code, CtlImgProc, nullptr, nullptr);
        FrameSetLayer(child, int32_t(i));
        IGmMapIconApplyImage(*icon, child, set[i]);
        // Appending in the order of creation keeps the token's index equal to the child's offset.
        icon->set.Add(set[i]);
    }
    for (uint32_t i = set.Count(); i < oldCount; ++i) {
        const FrameId child = FrameGetChild(frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + int32_t(i));
        ASSERT_MSG(child, "imageFrameId");
        FrameDestroy(child);
    }
    if (set.Count() < oldCount)
        icon->set.SetCount(set.Count());

    const bool isPulsing = IGmMapIconPulsing(icon->set);
    // Timers change just when pulsing starts or stops. A set that pulsed before and still does
    // keeps its running cycle. Either timer may be the one waiting, so both are killed.
    if (wasPulsing && !isPulsing) {
        FrameKillTimer(frameId, TIMER_PULSE_UP);
        FrameKillTimer(frameId, TIMER_PULSE_DOWN);
    } else if (!wasPulsing && isPulsing) {
        // A random phase keeps the map's pulsing icons from beating in step.
        FrameSetTimer(frameId, TIMER_PULSE_UP, RandomFloat() * PULSE_DOWN_SECONDS);
    }
    const Coord2f after = IGmMapIconMeasure(*icon);
    // Swapping in an image of the same layout leaves the size as it was and spares the parent a
    // new layout.
    if (std::fabs(after.x - before.x) > 0.01f || std::fabs(after.y - before.y) > 0.01f)
        FrameInvalidateSize(frameId);
}

// The one way to refresh an icon: gather the state with the present hover, build a fresh set and
// apply the differences. Calling it without a real change costs little, as equal tokens are
// skipped.
void IGmMapIconBuildImageSet(GmMapIcon* icon) {
    const GmMapTagState state =
        GmMapTagGatherState(icon->mission, FrameIsHovered(icon->frameId) ? 1 : 0, icon->mode);
    TArray<GmMapImageToken> set{16};
    GmMapTagBuildImageSet(state, &set);
    IGmMapIconApplyImageSet(icon, set);
}

// Fades the children of the pulsing tokens and leaves the others at their opacity.
void IGmMapIconPulse(const GmMapIcon& icon, float from, float to, float seconds) {
    for (uint32_t i = 0; i < icon.set.Count(); ++i) {
        if (icon.set[i].pulse)
            FrameFadeOpacity(FrameGetChild(icon.frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + int32_t(i)),
                             from, to, seconds, FRAME_FADE_FROM_SOURCE);
    }
}

// The mission id travels as the creation pointer itself, not as a pointer to a number, and the
// create message points at that value. Hence one dereference and then a cast.
uint32_t IGmMapTagMissionParam(const void* param) {
    const uint32_t mission =
        uint32_t(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param)));
    ASSERT_MSG(mission < CONST_MISSIONS, "m_mission < MISSIONS");
    return mission;
}

void IGmMapIconCreate(const FrameMsgHdr* hdr, const void* param) {
    // The token array is a real object, so it is constructed in the allocated block; the destroy
    // message runs the destructor by hand before freeing it.
    auto* icon = new (MemAlloc(sizeof(GmMapIcon), MEM_FLAG_ZERO, __FILE__)) GmMapIcon{};
    icon->frameId = hdr->frameId;
    icon->mission = IGmMapTagMissionParam(param);
    *hdr->param = icon;
    // Tokens refer to lists by number, so the whole table must be loaded before the first set is
    // built.
    ASSERT_MSG(GmMapTagImageListCount() == LOCATION_IMAGE_LISTS,
               "LOCATION_IMAGE_LISTS == sm_locationImageLists.Count()");
    if (GmMapGetLocationFlags(icon->mission).flags & GM_MAP_LOCATION_FLAG_A) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(GM_MAP_TAG_CURSOR_ART, path);
        FrameSetCursorArt(hdr->frameId, path, {0, 0});
    }
    IGmMapIconBuildImageSet(icon);
    for (uint32_t msg :
         {UI_MSG_ALLIANCE_HOLDINGS_CHANGED, uint32_t(UI_MSG_PARTY_MISSION_MODE),
          uint32_t(UI_MSG_QUEST_REMOVED), uint32_t(UI_MSG_RECORDS), uint32_t(UI_MSG_NOTICE_153)})
        FrameSubscribe(hdr->frameId, msg);
}

// Throws the children away instead of comparing sets. A token holds no faction or emblem, so after
// a change of holder the new set can equal the old one, and the comparison would keep the old
// colours.
void IGmMapIconAllianceChanged(GmMapIcon* icon) {
    if (!IGmMapTagRecord(icon->mission)[GM_MAP_WORD_FACTION_THRESHOLD])
        return;
    for (uint32_t i = 0; i < icon->set.Count(); ++i) {
        if (FrameId child = FrameGetChild(icon->frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + int32_t(i)))
            FrameDestroy(child);
    }
    // With the set empty, the rebuild creates every child anew.
    icon->set.Clear();
    // The emptied set no longer pulses: a rebuilt one that does starts a single cycle.
    FrameKillTimer(icon->frameId, TIMER_PULSE_UP);
    FrameKillTimer(icon->frameId, TIMER_PULSE_DOWN);
    IGmMapIconBuildImageSet(icon);
}

// Reacts just to the quest named in this location's record, and then only if the quest history has
// its bit: quest 100 is bit 4 of word 3. A quest that left without entering the history changes
// nothing.
void IGmMapIconQuestRemoved(GmMapIcon* icon, const void* param) {
    const uint32_t quest = *static_cast<const uint32_t*>(param);
    if (quest != IGmMapTagRecord(icon->mission)[GM_MAP_WORD_QUEST])
        return;
    const TArray<uint32_t>& bits = *CharCliQuestGetHistory();
    const uint32_t word = quest >> 5;
    if (word < bits.Count() && ((bits[word] >> (quest & 31)) & 1))
        IGmMapIconBuildImageSet(icon);
}

// Outposts let the mouse through in either mode. In mode 1 the other icons do so too, unless the
// record carries the successor or known flag.
bool IGmMapIconRefusesHit(const GmMapIcon& icon) {
    const uint32_t* record = IGmMapTagRecord(icon.mission);
    if (GmMissionGetDisplayType(icon.mission) == TYPE_OUTPOST)
        return true;
    return icon.mode == 1 &&
           !(record[MISSION_WORD_FLAGS] & (TYPE_FLAG_SUCCESSOR | TYPE_FLAG_KNOWN));
}

} // namespace

// Messages are handled in two rounds. The first covers those that come without an icon or that
// create and destroy it; the second may rely on the instance.
int GmMapLocationIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        GmMapTagBuildImageLists();
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        GmMapTagFreeImageLists();
        return 0;
    case FRAME_MSG_CREATE:
        IGmMapIconCreate(hdr, param);
        return 0;
    case FRAME_MSG_DESTROY:
        // The slot is cleared after freeing, so a message that still arrives finds no icon and
        // goes to the default handler.
        if (GmMapIcon* icon = IGmMapIconGet(hdr)) {
            icon->~GmMapIcon();
            MemFree(icon);
            *hdr->param = nullptr;
        }
        return 0;
    default:
        break;
    }
    GmMapIcon* icon = IGmMapIconGet(hdr);
    if (!icon)
        return FrameDefProc(hdr, param, result);
    switch (hdr->msgId) {
    case FRAME_MSG_HIT_TEST_CLIENT:
        if (IGmMapIconRefusesHit(*icon)) {
            // The sender may pass no place for the answer; the hit is refused by leaving that
            // answer at none.
            if (uint32_t* out = static_cast<const FrameHitTestMsg*>(param)->result)
                *out = FRAME_NC_NONE;
            return 0;
        }
        break;
    case FRAME_MSG_HOVER:
    case UI_MSG_PARTY_MISSION_MODE:
        // The message's own data is not read: the rebuild asks the frame for its hover and the
        // party for its mode.
        IGmMapIconBuildImageSet(icon);
        return 0;
    case UI_MSG_ALLIANCE_HOLDINGS_CHANGED:
        IGmMapIconAllianceChanged(icon);
        return 0;
    case UI_MSG_QUEST_REMOVED:
        IGmMapIconQuestRemoved(icon, param);
        return 0;
    case UI_MSG_RECORDS:
    case UI_MSG_NOTICE_153:
        // These concern the mission the player is in, so icons of other locations skip the
        // rebuild.
        if (MissionCliGetMission() == icon->mission)
            IGmMapIconBuildImageSet(icon);
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(param);
        // Button 0 is reported as a click or, with an odd doubleClick value, as the id right after
        // it, which therefore has to be the double-click id.
        if (mouse.button == 0)
            FrameNotifyParent(hdr->frameId, GM_MAP_TAG_NOTIFY_CLICK + mouse.doubleClick % 2,
                              nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_RESIZED: {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        GmMapTagImageProperties props;
        for (uint32_t i = 0; i < icon->set.Count(); ++i) {
            GmMapTagGetImageProperties(icon->mission, icon->set[i], false, &props);
            // Puts each image's centre point on the middle of the client area. With a width of 48
            // and a centre of 64 the image starts at 24 - 64 = -40, so exactly its empty left
            // margin hangs outside.
            FrameSetRect(FrameGetChild(hdr->frameId, GM_MAP_TAG_CHILD_IMAGE_FIRST + int32_t(i)),
                         {resized.clientWidth / 2 - props.centre.x,
                          resized.clientHeight / 2 - props.centre.y},
                         props.size);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = IGmMapIconMeasure(*icon);
        return 0;
    // Each timer starts its fade and then arms the other one for the length of that fade, so the
    // two keep the pulse going until the icon kills them.
    case FRAME_MSG_TIMER:
        switch (static_cast<const FrameTimerMsg*>(param)->code) {
        case TIMER_PULSE_UP:
            IGmMapIconPulse(*icon, PULSE_LOW, PULSE_HIGH, PULSE_UP_SECONDS);
            FrameSetTimer(hdr->frameId, TIMER_PULSE_DOWN, PULSE_UP_SECONDS);
            break;
        case TIMER_PULSE_DOWN:
            IGmMapIconPulse(*icon, PULSE_HIGH, PULSE_LOW, PULSE_DOWN_SECONDS);
            FrameSetTimer(hdr->frameId, TIMER_PULSE_UP, PULSE_DOWN_SECONDS);
            break;
        default:
            break;
        }
        return 0;
    case GM_MAP_TAG_MSG_GET_MISSION:
        ASSERT_MSG(result, "mission");
        *static_cast<uint32_t*>(result) = icon->mission;
        return 1;
    case GM_MAP_TAG_MSG_SET_MODE: {
        // The mode is the pointer value itself, as sent on by the tag.
        const uint32_t mode = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (mode != icon->mode) {
            icon->mode = mode;
            IGmMapIconBuildImageSet(icon);
            // Mode 1 can bring other layouts, so the children have to be placed again even if the
            // measured size stays the same.
            FrameInvalidateLayout(hdr->frameId, 1);
        }
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ---- The tag ----

namespace {

// Holds plain values, so unlike the icon it is freed without a destructor call.
struct GmMapTag {
    FrameId frameId;
    uint32_t mission;
};

GmMapTag* IGmMapTagGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<GmMapTag*>(*hdr->param) : nullptr;
}

const char16_t* IGmMapTagName(uint32_t mission) {
    return TextEncodeId(IGmMapTagRecord(mission)[MISSION_WORD_NAME]);
}

// Creates or destroys the icon child to match what is wanted now, and leaves an existing icon as
// it is. An outpost without flag B can gain and lose its icon as the party's mission mode changes,
// which is why the tag listens for that message.
void IGmMapTagUpdateIcon(const GmMapTag& tag) {
    const uint32_t flags = GmMapGetLocationFlags(tag.mission).flags;
    const uint32_t* record = IGmMapTagRecord(tag.mission);
    const bool wanted =
        (flags & GM_MAP_LOCATION_FLAG_B) ||
        (record[MISSION_WORD_TYPE] == TYPE_OUTPOST &&
         (record[MISSION_WORD_FLAGS] & RECORD_FLAG_MODE1_OUTPOST) && PartyCliGetMissionMode() == 1);
    const FrameId icon = FrameGetChild(tag.frameId, GM_MAP_TAG_CHILD_ICON);
    if (!wanted) {
        if (icon)
            FrameDestroy(icon);
        return;
    }
    if (icon)
        return;
    const FrameId created =
        FrameCreate(tag.frameId, ICON_STYLE, GM_MAP_TAG_CHILD_ICON, GmMapLocationIconProc,
                    reinterpret_cast<const void*>(uintptr_t(tag.mission)), nullptr);
    if (!created)
        return;
    FrameSetLayer(created, 0);
    // An icon without its name label names the location in its tip.
    if ((flags & (GM_MAP_LOCATION_FLAG_B | GM_MAP_LOCATION_FLAG_C)) == GM_MAP_LOCATION_FLAG_B) {
        const char16_t* name = IGmMapTagName(tag.mission);
        // The size is in bytes and includes the terminator: a name of 10 characters passes 22.
        FrameSetTip(created, 0, UiTipTextProc, name,
                    uint32_t((StrLen(name) + 1) * sizeof(char16_t)));
    }
}

// Colours the name while the active quest points to this location. Mission 17 also answers for
// quest map 837, which is a different id and would not match by itself. A tag without a label has
// nothing to colour.
void IGmMapTagUpdateNameColor(const GmMapTag& tag) {
    const FrameId name = FrameGetChild(tag.frameId, GM_MAP_TAG_CHILD_NAME);
    if (!name)
        return;
    const uint32_t questMap = GmMapGetActiveQuestMap();
    const bool quest = tag.mission == questMap || (tag.mission == QUEST_MAP_LEGACY_MISSION &&
                                                   questMap == QUEST_MAP_LEGACY_MAP);
    CtlSetMsg75(name, quest ? GM_MAP_TAG_NAME_COLOR_QUEST : 0);
}

void IGmMapTagCreate(const FrameMsgHdr* hdr, const void* param) {
    auto* tag = new (MemAlloc(sizeof(GmMapTag), MEM_FLAG_ZERO, __FILE__)) GmMapTag{};
    tag->frameId = hdr->frameId;
    tag->mission = IGmMapTagMissionParam(param);
    *hdr->param = tag;
    FrameSetMouseInputMask(hdr->frameId, 0, 0xFFFFFFFFu);
    const uint32_t flags = GmMapGetLocationFlags(tag->mission).flags;
    // Flag C asks for the label and flag B for the icon; the text style depends on whether the two
    // appear together.
    if (flags & GM_MAP_LOCATION_FLAG_C) {
        const char16_t* name = IGmMapTagName(tag->mission);
        if (const FrameId text = FrameCreate(hdr->frameId, NAME_STYLE, GM_MAP_TAG_CHILD_NAME,
                                             CtlTextProc, &name, nullptr)) {
            FrameSetLayer(text, 1);
            FrameSetTextStyle(text, (flags & GM_MAP_LOCATION_FLAG_B) ? NAME_TEXT_STYLE_ICON
                                                                     : NAME_TEXT_STYLE_ALONE);
        }
    }
    IGmMapTagUpdateIcon(*tag);
    // Has to follow the creation of the label, which it looks up by its child code.
    IGmMapTagUpdateNameColor(*tag);
    for (uint32_t msg : {uint32_t(UI_MSG_PARTY_MISSION_MODE), uint32_t(UI_MSG_QUEST_SELECTED),
                         uint32_t(CHAR_UI_MSG_QUEST_DESELECTED)})
        FrameSubscribe(hdr->frameId, msg);
}

} // namespace

// The tag passes on more than it decides: clicks go from the icon up to the parent, and the mode
// goes from the parent down to the icon.
int GmMapLocationTagProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IGmMapTagCreate(hdr, param);
        return 0;
    case FRAME_MSG_DESTROY:
        if (GmMapTag* tag = IGmMapTagGet(hdr)) {
            MemFree(tag);
            *hdr->param = nullptr;
        }
        return 0;
    default:
        break;
    }
    GmMapTag* tag = IGmMapTagGet(hdr);
    if (!tag)
        return FrameDefProc(hdr, param, result);
    switch (hdr->msgId) {
    case UI_MSG_QUEST_SELECTED:
    case CHAR_UI_MSG_QUEST_DESELECTED:
        IGmMapTagUpdateNameColor(*tag);
        return 0;
    case UI_MSG_PARTY_MISSION_MODE:
        IGmMapTagUpdateIcon(*tag);
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(param);
        // The tag's parent gets the icon's own notification id, so it can tell a click from a
        // double click without knowing the icon.
        if (notify.childCode == GM_MAP_TAG_CHILD_ICON &&
            (notify.notifyId == GM_MAP_TAG_NOTIFY_CLICK ||
             notify.notifyId == GM_MAP_TAG_NOTIFY_DOUBLE_CLICK)) {
            FrameNotifyParent(hdr->frameId, notify.notifyId, notify.data, nullptr);
            return 1;
        }
        break;
    }
    case FRAME_MSG_RESIZED: {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        // An area without width or height leaves no room to place the children, so they keep their
        // rectangles.
        if (resized.clientWidth == 0 || resized.clientHeight == 0)
            return 0;
        Rect2f margins = {0, 0, resized.clientWidth, resized.clientHeight};
        for (int32_t code : {GM_MAP_TAG_CHILD_NAME, GM_MAP_TAG_CHILD_ICON}) {
            if (const FrameId child = FrameGetChild(hdr->frameId, code))
                FrameMarginsPlace(child, PLACE_FLAGS, &margins, nullptr);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        const Coord2f avail = {measure.availWidth, measure.availHeight};
        const FrameId icon = FrameGetChild(hdr->frameId, GM_MAP_TAG_CHILD_ICON);
        const FrameId name = FrameGetChild(hdr->frameId, GM_MAP_TAG_CHILD_NAME);
        const Coord2f nameSize = name ? FrameMeasure(name, avail) : Coord2f{0, 0};
        if (!icon) {
            *measure.desired = nameSize;
            return 0;
        }
        const Coord2f iconSize = FrameMeasure(icon, avail);
        *measure.desired = {std::fmax(iconSize.x, nameSize.x), iconSize.y + 2 * nameSize.y};
        return 0;
    }
    case GM_MAP_TAG_MSG_GET_MISSION:
        ASSERT_MSG(result, "mission");
        *static_cast<uint32_t*>(result) = tag->mission;
        return 1;
    case GM_MAP_TAG_MSG_SET_MODE: {
        const uintptr_t mode = reinterpret_cast<uintptr_t>(param);
        const FrameId name = FrameGetChild(hdr->frameId, GM_MAP_TAG_CHILD_NAME);
        // Mode 0 shows the name and mode 1 hides it; other values assert. The icon then gets the
        // same value and rebuilds its images for it.
        switch (mode) {
        case 0:
        case 1:
            if (name)
                FrameShow(name, mode == 0);
            break;
        default:
            ErrAssert("No valid case for switch variable 'msg'", __FILE__, __LINE__);
        }
        if (const FrameId icon = FrameGetChild(hdr->frameId, GM_MAP_TAG_CHILD_ICON))
            FrameSendMessage(icon, GM_MAP_TAG_MSG_SET_MODE, param, nullptr);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
