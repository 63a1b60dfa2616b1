// Location tag and icon frames on the recording back end over the tag lists' fixture art:
// the tokens' drawing properties, the image children that show a set (only changed tokens
// applied again), the pulse cycle, the name, its colour, the cursor, the tip, clicks, hit
// tests and the messages that rebuild an icon. Mission records are hand-made; the clients'
// state is set as the servers would.
#include "../../UiCtlTest.h"
#include "../../UiCtlTestText.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Const/ConstGuild.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Kv/Ui/Game/Map/GmMapHelpers.h"
#include "uifixture/UiFixtureMapTags.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace gm_map_tag_frame {
namespace {

using T = GmMapImageToken;

// Hand-made records by mission id. The lookup hands out pointers into this map, and Record returns
// references into it. A std::map never moves its nodes, so both stay valid while a test adds
// further records.
std::map<uint32_t, ConstMissionData> s_tagRecords;
struct Applied {
    FrameId child;
    T token;
};
// Log of token applications, in the order they happened. Tests clear it to see what one broadcast
// applies, and Shown reads a child's latest entry from it.
std::vector<Applied> s_applied;
std::vector<uint32_t> s_notified;

// A mission without a hand-made record falls back to the client's own table, so a lookup for an id
// the test never set up still gets the ordinary answer.
const ConstMissionData* TagRecord(uint32_t mission) {
    const auto it = s_tagRecords.find(mission);
    return it != s_tagRecords.end() ? &it->second : ConstMissionGetClientData(mission);
}

// The window the tags live in: it hears their notifications.
int TagWindowProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY)
        s_notified.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

// Grows the array with zero words until the bit's word exists. Bit 100 is bit 4 of word 3, so an
// empty array first gets four words.
void SetBit(TArray<uint32_t>& bits, uint32_t bit) {
    while (bits.Count() <= bit / 32)
        bits.Add(0u);
    bits[bit / 32] |= 1u << (bit % 32);
}

// Fixture with a window that hosts the tags. SetUp installs a mission lookup and a tap on token
// application. The tests then change client state by hand, broadcast the matching message and
// compare the icon's children with the expected tokens.
class GmMapTagFrameTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        ImgStartup(); // the colour adjusters of the faction and emblem layers, as start-up has them
        // The character client's state lives in the test's context and goes with it.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        m_text = std::make_unique<UiCtlTestTextContext>();
#if defined(_WIN32)
        uint32_t error = 0;
        // The art has to be in the archive before the first tag is created, because creating an
        // icon builds the image lists from these file ids.
        for (const uifix::File& file : uifix::MapTagFiles()) {
            HFile out = FileOpenArchiveId(m_archive, file.fileId, 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(out);
            FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
            HandleClose(out);
        }
#endif
        s_tagRecords.clear();
        s_applied.clear();
        s_notified.clear();
        GmMapTestSetMissionData(TagRecord);
        // The tap captures nothing and writes to a file-level log, which is why SetUp has to empty
        // that log for each test.
        GmMapTagTestSetApplyTap([](FrameId child, const T& token) {
            s_applied.push_back({child, token});
        });
        ResetClients();
        m_window = FrameCreate(m_parent, 0, 50, TagWindowProc, nullptr, nullptr);
        FrameSetRect(m_window, {0, 0}, {800, 600});
    }
    // The window goes first, so that the tags die while the lookup, the tap and the text context
    // are still in place. The clients are reset before the base teardown, because the character
    // state lives in the test's context.
    void TearDown() override {
        FrameDestroy(m_window);
        GmMapTagTestSetApplyTap(nullptr);
        GmMapTestSetMissionData(nullptr);
        ResetClients();
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Runs before and after each test. The mission, party and guild values set here would
    // otherwise carry over into the next test. It needs the character context to exist, so SetUp
    // calls it after registering that context.
    static void ResetClients() {
        MissionCliTestReset();
        CharCliContext* c = CharCliContextGet();
        for (TArray<uint32_t>& bits : c->missionBits)
            bits.Clear();
        c->questHistory.Clear();
        c->locationBits.Clear();
        c->activeQuest = 0;
        c->challengeSortArray.Clear();
        IPyCliGet()->partyFlags = 0;
        IGuCliGet()->locations.entries.Clear();
        IGuCliGet()->factionBorder = 0;
    }

    // A location of the world with an icon, unlocked, not always known.
    ConstMissionData& Record(uint32_t mission, uint32_t world, uint32_t type, uint32_t flags = 0) {
        ConstMissionData& r = s_tagRecords[mission];
        // A repeated call for the same mission starts from an empty record, so no word of an
        // earlier one survives.
        r = {};
        r.word[MISSION_WORD_WORLD] = world;
        r.word[MISSION_WORD_TYPE] = type;
        r.word[MISSION_WORD_FLAGS] = flags;
        // The name's text id is derived from the mission: mission 100 gets 30100, which the name
        // test expects back as coded text.
        r.word[MISSION_WORD_NAME] = 30000 + mission;
        r.word[GM_MAP_WORD_FACTION] = GM_MAP_FACTION_NONE;
        // CONST_MISSIONS is one past the last valid mission id, so here it stands for no
        // successor.
        r.word[GM_MAP_WORD_SUCCESSOR] = CONST_MISSIONS;
        r.word[GM_MAP_WORD_ICON_X] = 300;
        r.word[GM_MAP_WORD_ICON_Y] = 400;
        // The location bit is what makes the place unlocked. It stays set until ResetClients, even
        // if the record is replaced.
        SetBit(CharCliContextGet()->locationBits, mission);
        return r;
    }
    // The mission id itself travels in the creation parameter, and the child id is 8 plus the
    // mission, so tags of different missions can share the window. Update runs the layout before
    // the test reads any geometry.
    FrameId Tag(uint32_t mission) {
        const FrameId tag = FrameCreate(m_window, 0x100, 8 + int32_t(mission), GmMapLocationTagProc,
                                        reinterpret_cast<const void*>(uintptr_t(mission)), nullptr);
        FrameSetRect(tag, {100, 100}, {160, 160});
        Update();
        return tag;
    }
    static FrameId Icon(FrameId tag) {
        return FrameGetChild(tag, GM_MAP_TAG_CHILD_ICON);
    }
    static FrameId Image(FrameId icon, uint32_t i) {
        return FrameGetChild(icon, GM_MAP_TAG_CHILD_IMAGE_FIRST + int32_t(i));
    }
    // The children's count and the tokens last applied to each, in child order.
    static std::vector<T> Shown(FrameId icon) {
        std::vector<T> tokens;
        // Image children have consecutive ids, so the first id without a frame ends the set.
        for (uint32_t i = 0; FrameId child = Image(icon, i); ++i) {
            // A child with no entry in the log yields a token of all ones, which matches no
            // expected token. After s_applied is cleared, a child that was left alone therefore
            // reads this way, so call this only when the children have been applied since the
            // clear.
            T last{~0u, ~0u, ~0u, ~0u};
            for (const Applied& a : s_applied) {
                if (a.child == child)
                    last = a.token;
            }
            tokens.push_back(last);
        }
        return tokens;
    }
    // The records message makes the icons work out their image set again. Update then lays out the
    // children that were added or changed.
    static void Rebuild() {
        FrameBroadcast(UI_MSG_RECORDS, nullptr, nullptr);
        Update();
    }
    // The first block of the material's first texture: a solid colour's DXT block.
    static std::vector<uint8_t> Block(HGrMaterial material) {
        // Stays null if the level gives no data, and the result is then empty. Callers that
        // compare two blocks should first check that blocks meant to differ do so, or two empty
        // ones would pass as equal.
        uint8_t* bits = nullptr;
        uint32_t format = 0;
        Coord2u dims;
        IGrTextureGetData(IGrMaterialFromHandle(material)->m_collage->m_texture[0])
            ->GetLevel(0, &bits, &format, &dims);
        return bits ? std::vector<uint8_t>(bits, bits + 8) : std::vector<uint8_t>();
    }
    // The reference points into the material, so read it before closing the handle.
    static const CIGrShaderData& Shader(HGrMaterial material) {
        return *IGrMaterialFromHandle(material)->m_shader->m_data;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_window = 0;
};

// Token shorthand of the tag rules.
T I(uint32_t n, uint32_t hovered = 0) {
    return {3, n, hovered, 0};
}
// Same token as I(n) without hover. The separate name lets the expected sets show which entries
// are backing images.
T B(uint32_t n) {
    return {3, n, 0, 0};
}
// The last field marks a pulsing image: its child starts at opacity 0.2 instead of 1 and is driven
// by the icon's timers.
T P(uint32_t n) {
    return {3, n, 0, 1};
}

// Checks the fixture art against the list table without creating a frame. Each list must find its
// file, and the file must have the size the list's layout asks for.
TEST(GmMapTagFixture, EveryListArtIsInTheArchiveAtItsListsSize) {
    std::map<uint32_t, uifix::MapTagArt> arts;
    for (const uifix::MapTagArt& art : uifix::MapTagArts())
        EXPECT_TRUE(arts.insert({art.fileId, art}).second) << art.fileId;
    std::map<uint32_t, uint32_t> firstRow;
    for (uint32_t i = 0; i < LOCATION_IMAGE_LISTS; ++i) {
        const GmMapTagListRow& row = GmMapTagGetListRow(i);
        const GmMapTagLayout& layout = GmMapTagGetLayout(row.layout);
        // A single row's file is one image; otherwise the file is a page that holds all the
        // layout's images.
        const Coord2u size = row.single ? layout.image : layout.art;
        const auto it = arts.find(row.artFile);
        ASSERT_NE(it, arts.end()) << i;
        // A file two lists share has the first one's size.
        if (!firstRow.insert({row.artFile, i}).second)
            continue;
        EXPECT_EQ(it->second.width, size.x) << i;
        EXPECT_EQ(it->second.height, size.y) << i;
    }
    // Every list's file was found above, so equal counts mean that the fixture holds no art
    // without a list.
    EXPECT_EQ(arts.size(), firstRow.size());
}

// The lists do not exist until an icon needs them. Two tags of different types still leave exactly
// one set, and the class shutdown message empties it.
TEST_F(GmMapTagFrameTest, TheIconClassBuildsTheSharedListsOnceAndFreesThemAtItsShutdown) {
    EXPECT_EQ(GmMapTagImageListCount(), 0u);
    Record(100, 3, 1);
    Record(101, 3, 4);
    Tag(100);
    Tag(101);
    ASSERT_EQ(GmMapTagImageListCount(), LOCATION_IMAGE_LISTS);
    for (uint32_t i = 0; i < LOCATION_IMAGE_LISTS; ++i) {
        const GmMapTagLayout& layout = GmMapTagGetLayout(GmMapTagGetListRow(i).layout);
        const Coord2f dims = FrameImageListGetImageDims(GmMapTagGetImageList(i));
        EXPECT_EQ(dims.x, float(layout.image.x)) << i;
        EXPECT_EQ(dims.y, float(layout.image.y)) << i;
        const uint32_t count = GmMapTagGetListRow(i).single ? 1 : layout.count;
        // The next free index equals the number of images added, so a list that was cut short or
        // filled twice would show here.
        EXPECT_EQ(FrameImageListFromHandle(GmMapTagGetImageList(i), "list")->m_nextIndex, count)
            << i;
    }
    // The class shutdown comes with the last frame.
    GmMapLocationIconProc(
        [] {
            // Static because the lambda returns its address, which has to outlive the call.
            static FrameMsgHdr hdr{};
            hdr.msgId = FRAME_MSG_CLASS_SHUTDOWN;
            return &hdr;
        }(),
        nullptr, nullptr);
    EXPECT_EQ(GmMapTagImageListCount(), 0u);
    GmMapTagBuildImageLists(); // what the icons still alive expect
}

// Asks for the properties of one token of each kind directly, without going through an icon. Each
// material that comes back is a handle the test has to close.
TEST_F(GmMapTagFrameTest, TokenPropertiesByType) {
    Record(100, 2, 5).word[GM_MAP_WORD_FACTION] = 1;
    Tag(100); // the lists
    GmMapTagImageProperties p;

    // A list image: the page's material and the image's place on it; the layout's geometry.
    GmMapTagGetImageProperties(100, {3, 11, 1, 0}, true, &p);
    ASSERT_TRUE(p.material);
    Coord2f scale, offset;
    HGrMaterial page = FrameImageListGetImage(GmMapTagGetImageList(11), 1, &scale, &offset);
    EXPECT_EQ(IGrMaterialFromHandle(p.material), IGrMaterialFromHandle(page));
    // The page is 128 x 64 with two 64 x 64 images. Half a texel is left out at each edge so
    // filtering does not reach the neighbour: image 1 runs from 64.5 to 127.5, which is 63 texels.
    EXPECT_FLOAT_EQ(p.texScale.x, 63.0f / 128);
    EXPECT_FLOAT_EQ(p.texScale.y, 63.0f / 64);
    EXPECT_FLOAT_EQ(p.texOffset.x, 64.5f / 128); // image 1: the art's right half
    EXPECT_FLOAT_EQ(p.texOffset.y, 0.5f / 64);
    EXPECT_EQ(p.size.x, 64);
    EXPECT_EQ(p.size.y, 64);
    EXPECT_EQ(p.centre.x, 30); // layout 1
    EXPECT_EQ(p.centre.y, 40);
    EXPECT_EQ(std::vector<float>(p.margins, p.margins + 4), (std::vector<float>{8, 2, 8, 2}));
    EXPECT_EQ(p.extra.Count(), 0u);
    HandleClose(page);
    HandleClose(p.material);

    // The solid fallback: magenta while hovered.
    for (uint32_t hovered : {0u, 1u}) {
        GmMapTagGetImageProperties(100, {2, 0, hovered, 0}, true, &p);
        ASSERT_TRUE(p.material);
        HGrMaterial want = GrMaterialCreateColor(hovered ? 0xFFFF00FF : 0xFFB000B0);
        HGrMaterial other = GrMaterialCreateColor(hovered ? 0xFFB000B0 : 0xFFFF00FF);
        // Proves that the two colours give different blocks, without which the comparison below
        // would show nothing.
        ASSERT_NE(Block(want), Block(other));
        EXPECT_EQ(Block(p.material), Block(want)) << hovered;
        EXPECT_EQ(p.size.x, 64);
        EXPECT_EQ(p.size.y, 64);
        EXPECT_EQ(p.centre.x, 32);
        EXPECT_EQ(p.texScale.x, 1);
        EXPECT_EQ(p.texOffset.x, 0);
        HandleClose(want);
        HandleClose(other);
        HandleClose(p.material);
    }

    // The faction background: a texture of its own (not list 14's page), op 7, flags 18,
    // list 14's geometry.
    GmMapTagGetImageProperties(100, {0, 58, 0, 0}, true, &p);
    ASSERT_TRUE(p.material);
    const CIGrShaderData& background = Shader(p.material);
    ASSERT_EQ(background.normal.texOp.Count(), 1u);
    EXPECT_EQ(background.normal.texOp[0], 7u);
    EXPECT_EQ(background.normal.layerFlags[0] & 0xFF, 18u);
    page = FrameImageListGetImage(GmMapTagGetImageList(14), 0, &scale, &offset);
    EXPECT_NE(IGrMaterialFromHandle(p.material)->m_collage->m_texture[0],
              IGrMaterialFromHandle(page)->m_collage->m_texture[0]);
    HandleClose(page);
    EXPECT_EQ(p.texScale.x, 1);
    EXPECT_EQ(p.texScale.y, 1);
    EXPECT_EQ(p.texOffset.x, 0);
    EXPECT_EQ(p.size.x, 64);
    EXPECT_EQ(p.centre.x, 32);
    EXPECT_EQ(std::vector<float>(p.margins, p.margins + 4), (std::vector<float>{16, 13, 16, 13}));
    HandleClose(p.material);

    // The emblem: nothing without an alliance record, 24 x 24 either way.
    GmMapTagGetImageProperties(100, {1, 58, 0, 0}, true, &p);
    EXPECT_FALSE(p.material);
    EXPECT_EQ(p.texScale.x, 0);
    EXPECT_EQ(p.extra.Count(), 0u);
    EXPECT_EQ(p.size.x, 24);
    EXPECT_EQ(p.size.y, 24);
    EXPECT_EQ(p.centre.x, 12);
    // The emblem is found by location id, so this entry serves mission 100 and leaves 101 without
    // one.
    GuildClient::LocationEntry entry = {};
    entry.locationId = 100;
    entry.tabard.word[5] = 3; // the emblem index
    IGuCliGet()->locations.entries.Add(entry);
    GmMapTagGetImageProperties(100, {1, 58, 1, 0}, true, &p);
    ASSERT_TRUE(p.material);
    const CIGrShaderData& emblem = Shader(p.material);
    EXPECT_EQ(emblem.normal.texOp[0], 7u);
    // 2066 is 2048 + 18: the background's flags with one more bit. That bit lies above the low
    // byte, hence the wider mask.
    EXPECT_EQ(emblem.normal.layerFlags[0] & 0xFFF, 2066u);
    EXPECT_EQ(p.texScale.x, 1);
    EXPECT_EQ(p.texScale.y, 1);
    ASSERT_EQ(p.extra.Count(), 1u);
    EXPECT_EQ(p.extra[0].layer, 0u);
    // Three rows of four. The first two map x to -y and y to x, a quarter turn, and z is left as
    // it is.
    const float turn[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::vector<float>(&p.extra[0].rows[0][0], &p.extra[0].rows[0][0] + 12),
              std::vector<float>(turn, turn + 12));
    EXPECT_EQ(p.size.x, 24);
    HandleClose(p.material);
    // Another location has no record.
    Record(101, 2, 5);
    GmMapTagGetImageProperties(101, {1, 58, 0, 0}, true, &p);
    EXPECT_FALSE(p.material);
}

// Follows one icon through sets of two, three and again two images. Children are reused by
// position, and a token is applied only when it differs from the one its child already shows.
TEST_F(GmMapTagFrameTest, ImageChildrenShowTheSetAndOnlyChangedTokensAreAppliedAgain) {
    Record(100, 0, 5);
    MissionCliTestSetMission(100);
    const FrameId icon = Icon(Tag(100));
    ASSERT_TRUE(icon);
    // Nothing completed in mode 0: the main image and the pending pulse.
    EXPECT_EQ(Shown(icon), (std::vector<T>{I(7), P(8)}));
    EXPECT_TRUE(FrameHasClass(Image(icon, 0), CtlImgProc));
    EXPECT_EQ(FrameGetLayer(Image(icon, 0)), 0);
    EXPECT_EQ(FrameGetLayer(Image(icon, 1)), 1);
    EXPECT_FLOAT_EQ(F(Image(icon, 1))->content.m_opacity, 0.2f);
    EXPECT_FLOAT_EQ(F(Image(icon, 0))->content.m_opacity, 1.0f);
    const FrameId first = Image(icon, 0), second = Image(icon, 1);

    // The same set: nothing is applied.
    s_applied.clear();
    Rebuild();
    EXPECT_TRUE(s_applied.empty());

    // First set: {B(9), I(7)} in the same two children; the pulse's child is opaque again.
    SetBit(CharCliContextGet()->missionBits[0], 100);
    Rebuild();
    EXPECT_EQ(Shown(icon), (std::vector<T>{B(9), I(7)}));
    EXPECT_EQ(Image(icon, 0), first);
    EXPECT_EQ(Image(icon, 1), second);
    EXPECT_FLOAT_EQ(F(second)->content.m_opacity, 1.0f);

    // Both sets: {B(10), B(9), I(7)}: two changed in place, one new child.
    SetBit(CharCliContextGet()->missionBits[1], 100);
    s_applied.clear();
    Rebuild();
    // I(7) was already on show, but in the second child. Comparison goes by position, so it counts
    // as new in the third child, and all three are applied.
    ASSERT_EQ(s_applied.size(), 3u);
    EXPECT_EQ(s_applied[0].child, first);
    EXPECT_EQ(s_applied[1].child, second);
    EXPECT_EQ(Shown(icon), (std::vector<T>{B(10), B(9), I(7)}));
    const FrameId third = Image(icon, 2);

    // Neither notice rebuilds another mission's tag; both rebuild the current one's, and
    // a shorter set destroys the children past its end.
    CharCliContextGet()->missionBits[1].Clear();
    s_applied.clear();
    // The completion bits have just changed, so a rebuild of mission 100 would show. With 101
    // current, an empty log proves that neither message touched its icon.
    MissionCliTestSetMission(101);
    Rebuild();
    FrameBroadcast(UI_MSG_NOTICE_153, nullptr, nullptr);
    EXPECT_TRUE(s_applied.empty());
    MissionCliTestSetMission(100);
    FrameBroadcast(UI_MSG_NOTICE_153, nullptr, nullptr);
    EXPECT_EQ(Shown(icon), (std::vector<T>{B(9), I(7)}));
    EXPECT_FALSE(FrameIsValid(third));
}

// Hover is part of the token, so entering the icon goes through the same comparison as any other
// change of the set.
TEST_F(GmMapTagFrameTest, HoverChangesOnlyTheTokensThatCarryIt) {
    ConstMissionData& r = Record(100, 2, 5);
    r.word[GM_MAP_WORD_FACTION] = 1;
    const FrameId icon = Icon(Tag(100));
    const T fb{0, 58, 0, 0}, fe{1, 58, 0, 0};
    EXPECT_EQ(Shown(icon), (std::vector<T>{I(16), fb, fe, P(17)}));
    const size_t before = s_applied.size();
    // No real pointer is involved: the test sets the frame state and sends the hover message
    // itself.
    F(icon)->state.Set(F(icon), FRAME_STATE_HOVER, 0);
    FrameMsgSendToClasses(F(icon), FRAME_MSG_HOVER, reinterpret_cast<const void*>(uintptr_t(1)),
                          nullptr);
    // Three of the four children: the pulse token keeps 0 in its hover field, so it compares equal
    // and is skipped.
    ASSERT_EQ(s_applied.size(), before + 3);
    EXPECT_EQ(Shown(icon), (std::vector<T>{I(16, 1), {0, 58, 1, 0}, {1, 58, 1, 0}, P(17)}));
    EXPECT_EQ(s_applied.back().child, Image(icon, 2));
}

TEST_F(GmMapTagFrameTest, ImagesSitOnTheIconsCentreAndTheIconMeasuresInsideTheMargins) {
    Record(100, 0, 5);
    const FrameId icon = Icon(Tag(100));
    // I(7) (layout 0: 128 x 128, centre 64, 64, margins 40, 27) and P(8) (single, the same).
    const Coord2f desired = FrameMeasure(icon, {0, 0});
    // The margins come off both sides: 128 - 2 * 40 = 48 wide and 128 - 2 * 27 = 74 high. The
    // image stays 128 x 128 and reaches past the icon.
    EXPECT_EQ(desired.x, 128 - 80);
    EXPECT_EQ(desired.y, 128 - 54);
    Coord2f iconSize, pos, size;
    FrameGetClientGeometry(icon, nullptr, &iconSize, nullptr, nullptr);
    ASSERT_GT(iconSize.x, 0);
    FrameGetClientGeometry(Image(icon, 0), &pos, &size, nullptr, nullptr);
    // The image's centre point is put on the icon's middle. In an icon 48 wide, the left edge
    // would be at 24 - 64 = -40.
    EXPECT_FLOAT_EQ(pos.x, iconSize.x / 2 - 64);
    EXPECT_FLOAT_EQ(pos.y, iconSize.y / 2 - 64);
    EXPECT_EQ(size.x, 128);
    EXPECT_EQ(size.y, 128);
}

// The random phase keeps the start of the cycle from being predicted, so the test advances by its
// upper bound and then checks the fade's source, target and duration rather than a momentary
// opacity.
TEST_F(GmMapTagFrameTest, PulsingImagesCycleAtARandomPhaseUntilTheLastPulseGoes) {
    Record(100, 0, 5);
    MissionCliTestSetMission(100);
    const FrameId icon = Icon(Tag(100));
    // References into the child frames, so later reads see the current fade without another
    // lookup. They hold only while those children exist.
    const CFrameContent& pulse = F(Image(icon, 1))->content;
    const CFrameContent& still = F(Image(icon, 0))->content;
    // The phase is at most 1.3 s: by then the rise has started, 0.2 -> 0.5 in 0.2 s.
    FrameTimerAdvance(1.3f);
    EXPECT_FLOAT_EQ(pulse.m_fadeSource, 0.2f);
    EXPECT_FLOAT_EQ(pulse.m_fadeTarget, 0.5f);
    EXPECT_FLOAT_EQ(pulse.m_fadeDuration, 0.2f);
    EXPECT_FLOAT_EQ(still.m_opacity, 1.0f);
    // 0.2 s later the fall, 0.5 -> 0.2 in 1.3 s; then the rise again.
    FrameTimerAdvance(0.2f);
    FrameTimerAdvance(0.0f);
    EXPECT_FLOAT_EQ(pulse.m_fadeSource, 0.5f);
    EXPECT_FLOAT_EQ(pulse.m_fadeTarget, 0.2f);
    EXPECT_FLOAT_EQ(pulse.m_fadeDuration, 1.3f);
    FrameTimerAdvance(1.3f);
    FrameTimerAdvance(0.0f);
    EXPECT_FLOAT_EQ(pulse.m_fadeSource, 0.2f);
    EXPECT_FLOAT_EQ(pulse.m_fadeDuration, 0.2f);
    // No pulse left: both timers are gone.
    SetBit(CharCliContextGet()->missionBits[0], 100);
    Rebuild();
    EXPECT_TRUE(F(icon)->timer.m_nodes.IsEmpty());
}

// A name turns green when the active quest leads to its location. Tag 17 answers to two map ids,
// 17 and 837, while tag 100 answers to its own.
TEST_F(GmMapTagFrameTest, NameColourFollowsTheActiveQuestsMap) {
    Record(100, 3, 1);
    Record(17, 3, 1);
    const FrameId tag = Tag(100), old = Tag(17);
    const FrameId name = FrameGetChild(tag, GM_MAP_TAG_CHILD_NAME);
    ASSERT_TRUE(name);
    EXPECT_TRUE(FrameHasClass(name, CtlTextProc));
    EXPECT_EQ(FrameGetLayer(name), 1);
    TArray<char16_t> coded;
    FrameSendMessage(name, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeId(30100)));
    auto color = [](FrameId tag) {
        // Starts at 1, so a message that nobody answers cannot pass for the colour 0, which means
        // no override.
        uint32_t c = 1;
        FrameSendMessage(FrameGetChild(tag, GM_MAP_TAG_CHILD_NAME), CTL_TEXT_MSG_GET_COLOR, nullptr,
                         &c);
        return c;
    };
    EXPECT_EQ(color(tag), 0u);
    const struct {
        uint32_t map, tagColor, oldColor;
    } cases[] = {{100, 0xFF00FF00, 0}, {837, 0, 0xFF00FF00}, {17, 0, 0xFF00FF00}, {5, 0, 0}};
    for (const auto& c : cases) {
        CharCliContext* ctx = CharCliContextGet();
        // Leaves one quest in the list, and its id has to equal activeQuest for its map to be
        // found.
        ctx->challengeSortArray.Clear();
        CharCliQuest quest = {};
        quest.questId = 7;
        quest.mapId = c.map;
        ctx->challengeSortArray.Add(quest);
        ctx->activeQuest = 7;
        FrameBroadcast(UI_MSG_QUEST_SELECTED, nullptr, nullptr);
        EXPECT_EQ(color(tag), c.tagColor) << c.map;
        EXPECT_EQ(color(old), c.oldColor) << c.map;
    }
    CharCliContextGet()->activeQuest = 0;
    FrameBroadcast(CHAR_UI_MSG_QUEST_DESELECTED, nullptr, nullptr);
    EXPECT_EQ(color(old), 0u);
}

TEST_F(GmMapTagFrameTest, ClickableIconsGetTheCursorAndClicksReachTheWindow) {
    Record(100, 3, 1);  // flags A, B and C: clickable, named
    Record(101, 3, 17); // B only: an icon without a name, its tip names it
    const FrameId tag = Tag(100), unnamed = Tag(101);
    const FrameId icon = Icon(tag);
    EXPECT_TRUE(F(icon)->cursor.m_art);
    EXPECT_FALSE(F(Icon(unnamed))->cursor.m_art);
    EXPECT_FALSE(FrameHasTip(icon));
    EXPECT_TRUE(FrameHasTip(Icon(unnamed)));
    EXPECT_FALSE(FrameGetChild(unnamed, GM_MAP_TAG_CHILD_NAME));

    uint32_t mission = 0;
    FrameSendMessage(tag, GM_MAP_TAG_MSG_GET_MISSION, nullptr, &mission);
    EXPECT_EQ(mission, 100u);
    mission = 0;
    // The icon answers with the same mission as its tag, so a receiver of a click can ask either
    // frame.
    FrameSendMessage(icon, GM_MAP_TAG_MSG_GET_MISSION, nullptr, &mission);
    EXPECT_EQ(mission, 100u);

    const std::pair<int32_t, uint32_t> presses[] = {{0, 0}, {0, 1}, {1, 0}, {0, 3}};
    for (const auto& [button, doubleClick] : presses) {
        s_notified.clear();
        const FrameMouseMsg press{button, doubleClick, 5, 5, 1, 1, 0};
        FrameMsgSendToClasses(F(icon), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        // Button 0 notifies with 6 for a click and 7 for a double click, and button 1 with
        // nothing. Only the low bit of the double-click field counts: 3 gives 6 + 3 % 2 = 7.
        EXPECT_EQ(s_notified,
                  button ? std::vector<uint32_t>{} : std::vector<uint32_t>{6 + doubleClick % 2})
            << button << " " << doubleClick;
    }
}

// Mode 1 is compact and mode 0 normal. The two tags differ only in the known flag, so any
// difference between them in compact mode comes from it.
TEST_F(GmMapTagFrameTest, CompactModeHidesTheNameAndRefusesHitsOnUnknownLocations) {
    Record(100, 3, 1);
    Record(101, 3, 1, GM_MAP_MISSION_FLAG_KNOWN);
    const FrameId tag = Tag(100), known = Tag(101);
    auto hit = [](FrameId icon) {
        // Starts as a hit: the handler has to write 0 to refuse, and leaving the value alone
        // accepts.
        uint32_t result = 1;
        FrameHitTestMsg msg{5, 5, 10, 10, &result};
        FrameMsgSendToClasses(F(icon), FRAME_MSG_HIT_TEST_CLIENT, &msg, nullptr);
        return result != 0;
    };
    EXPECT_TRUE(hit(Icon(tag)));
    EXPECT_EQ(Shown(Icon(known)), std::vector<T>{I(3)});
    for (FrameId t : {tag, known})
        FrameSendMessage(t, GM_MAP_TAG_MSG_SET_MODE, reinterpret_cast<const void*>(uintptr_t(1)),
                         nullptr);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(tag, GM_MAP_TAG_CHILD_NAME)));
    EXPECT_FALSE(hit(Icon(tag)));
    EXPECT_TRUE(hit(Icon(known)));
    // The compact variant by mission id (type 1: [10, 15)); the known one shows list 4.
    EXPECT_EQ(Shown(Icon(tag)), (std::vector<T>{{3, 1, 10 + 100 % 5, 0}}));
    EXPECT_EQ(Shown(Icon(known)), std::vector<T>{I(4)});
    FrameSendMessage(tag, GM_MAP_TAG_MSG_SET_MODE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(tag, GM_MAP_TAG_CHILD_NAME)));
    EXPECT_EQ(Shown(Icon(tag)), std::vector<T>{I(11)});
}

// The icon child itself is created and destroyed by the party message, so it has to be looked up
// again after each broadcast.
TEST_F(GmMapTagFrameTest, OutpostIconsComeAndGoWithThePartysMissionMode) {
    // An outpost (flags C only) shows no icon, unless flagged for mission mode 1.
    Record(100, 0, 2, 0x10000000);
    const FrameId tag = Tag(100);
    EXPECT_FALSE(Icon(tag));
    IPyCliGet()->partyFlags = PARTY_FLAG_MISSION_MODE;
    FrameBroadcast(UI_MSG_PARTY_MISSION_MODE, nullptr, nullptr);
    ASSERT_TRUE(Icon(tag));
    // Its outpost image: the bit in the third set unset.
    EXPECT_EQ(Shown(Icon(tag)), (std::vector<T>{{3, 49, 1, 0}}));
    // Showing an icon does not make it clickable: the outpost's icon turns the hit down.
    uint32_t result = 1;
    FrameHitTestMsg msg{5, 5, 10, 10, &result};
    FrameMsgSendToClasses(F(Icon(tag)), FRAME_MSG_HIT_TEST_CLIENT, &msg, nullptr);
    EXPECT_EQ(result, 0u);
    IPyCliGet()->partyFlags = 0;
    FrameBroadcast(UI_MSG_PARTY_MISSION_MODE, nullptr, nullptr);
    EXPECT_FALSE(Icon(tag));
}

// Covers messages that concern some locations only. Each part pairs a tag that has to rebuild with
// a case that must not.
TEST_F(GmMapTagFrameTest, AllianceAndQuestMessagesRebuild) {
    ConstMissionData& held = Record(100, 2, 13);
    held.word[GM_MAP_WORD_FACTION] = 0;
    held.word[GM_MAP_WORD_FACTION_THRESHOLD] = 50;
    Record(101, 2, 13).word[GM_MAP_WORD_FACTION] = 0; // no threshold: holdings never move it
    const FrameId icon = Icon(Tag(100)), fixed = Icon(Tag(101));
    const FrameId before = Image(icon, 0), fixedBefore = Image(fixed, 0);
    s_applied.clear();
    FrameBroadcast(UI_MSG_GUILD_LOCATIONS, nullptr, nullptr);
    // Every child made again, the emblem's included.
    EXPECT_FALSE(FrameIsValid(before));
    // The main image, the faction background and the emblem. The same tokens are applied again
    // because the children are new, which the plain comparison would have skipped.
    EXPECT_EQ(s_applied.size(), 3u);
    EXPECT_EQ(Shown(icon), (std::vector<T>{I(23), {0, 58, 0, 0}, {1, 58, 0, 0}}));
    EXPECT_EQ(Image(fixed, 0), fixedBefore);

    // A completed quest of the location rebuilds it; another quest does not.
    ConstMissionData& quest = Record(102, 0, 5);
    // The id of the quest that belongs to this location, compared with the one the message
    // carries.
    quest.word[12] = 40;
    const FrameId questIcon = Icon(Tag(102));
    EXPECT_EQ(Shown(questIcon), (std::vector<T>{I(7), P(8)}));
    // From here on any rebuild would show {B(9), I(7)}, so the old set in the next two checks
    // proves that no rebuild took place.
    SetBit(CharCliContextGet()->missionBits[0], 102);
    const uint32_t other = 41, own = 40;
    SetBit(CharCliContextGet()->questHistory, other);
    FrameBroadcast(UI_MSG_QUEST_REMOVED, &other, nullptr);
    EXPECT_EQ(Shown(questIcon), (std::vector<T>{I(7), P(8)}));
    FrameBroadcast(UI_MSG_QUEST_REMOVED, &own, nullptr); // its bit is not set yet
    EXPECT_EQ(Shown(questIcon), (std::vector<T>{I(7), P(8)}));
    SetBit(CharCliContextGet()->questHistory, own);
    FrameBroadcast(UI_MSG_QUEST_REMOVED, &own, nullptr);
    EXPECT_EQ(Shown(questIcon), (std::vector<T>{B(9), I(7)}));
}

using GmMapTagFrameDeathTest = GmMapTagFrameTest;

// The alias reuses the fixture under a name ending in DeathTest, which gtest runs ahead of other
// suites. Each EXPECT_DEATH body runs in a child process, so the tag here survives them all.
TEST_F(GmMapTagFrameDeathTest, ProgrammerFaultsAssert) {
    Record(100, 3, 1);
    const FrameId tag = Tag(100);
    // CONST_MISSIONS is the first id out of range.
    EXPECT_DEATH(FrameCreate(m_window, 0, 1, GmMapLocationTagProc,
                             reinterpret_cast<const void*>(uintptr_t(CONST_MISSIONS)), nullptr),
                 "m_mission < MISSIONS");
    EXPECT_DEATH(FrameSendMessage(tag, GM_MAP_TAG_MSG_SET_MODE,
                                  reinterpret_cast<const void*>(uintptr_t(2)), nullptr),
                 "No valid case for switch variable 'msg'");
    EXPECT_DEATH(FrameSendMessage(tag, GM_MAP_TAG_MSG_GET_MISSION, nullptr, nullptr), "mission");
    GmMapTagImageProperties p;
    EXPECT_DEATH(GmMapTagGetImageProperties(100, {3, 58, 0, 0}, false, &p),
                 "imageToken.imageListIndex < LOCATION_IMAGE_LISTS");
    // List 11 has two images, so index 2 is the first bad one. The pattern is a regular
    // expression, hence the escaped brackets.
    EXPECT_DEATH(GmMapTagGetImageProperties(100, {3, 11, 2, 0}, false, &p),
                 "imageToken.imageIndex < imageList.GetImageCount\\(\\)");
    // List 8 holds a single image, so even the hovered index 1 is out of range.
    EXPECT_DEATH(GmMapTagGetImageProperties(100, {3, 8, 1, 0}, false, &p), "GetImageCount");
    EXPECT_DEATH(GmMapTagGetImageProperties(100, {4, 0, 0, 0}, false, &p),
                 "No valid case for switch variable");
    // For the emblem the third field is the hover state, 0 or 1, and not an index into a list.
    EXPECT_DEATH(GmMapTagGetImageProperties(100, {1, 58, 2, 0}, false, &p),
                 "No valid case for switch variable");
}

} // namespace
} // namespace gm_map_tag_frame
