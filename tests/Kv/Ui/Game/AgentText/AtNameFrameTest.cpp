// Agent names and party marks over the game feeder: what a name record sets, its update
// in place, the marker from the character flags, the fade with the camera's distance and
// the preference that turns it off, measure and layout of both kinds, and the two forms
// of a party mark.
#include "../GameFeeder.h"
#include "AtTestSupport.h"

#include "Kv/Ui/Game/AgentText/AtName.h"
#include "Kv/Ui/Game/AgentText/AtParty.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmStandIn.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The player number (12) and the agent id of that player (3) differ on purpose here: a party mark
// is created from the number but must end up with the agent.
constexpr AgentId AT_NAME_OWN = 1, AT_NAME_NPC = 2, AT_NAME_PLAYER_AGENT = 3;
constexpr uint32_t AT_NAME_PLAYER = 12;

// A child that wants natural.x wide (at most the available width) and natural.y high.
Coord2f s_atNatural[7];
// Answers the measure message from s_atNatural, indexed by the child's own code, so a stub's code
// must be below 7. An available width of 0 or less means no limit. Other messages take the default
// path.
int AtNameStubProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const auto& msg = *static_cast<const FrameMeasureMsg*>(param);
        const Coord2f natural = s_atNatural[FrameGetChildCode(hdr->frameId)];
        *msg.desired = {msg.availWidth > 0.0f ? std::min(natural.x, msg.availWidth) : natural.x,
                        natural.y};
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

// Pushed onto a name's text children: the colours they are given.
std::vector<uint32_t> s_atColors;
// Records the colour and still passes the message on, so the text control below behaves as usual.
int AtNameColorProbe(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_TEXTML_MSG_SET_TEXT_COLOR)
        s_atColors.push_back(*static_cast<const uint32_t*>(param));
    return FrameDefProc(hdr, param, result);
}

} // namespace

class AtNameFrameTest : public CGameFeedTest {
protected:
    // The order matters: the map and its agents must exist before names are made for them, and
    // AtInitialize comes before the first name or party frame. Tests hang their frames under
    // m_parent.
    void SetUp() override {
        m_archive.Begin();
        CGameFeedTest::SetUp();
        m_prefs.Begin();
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(AT_NAME_OWN, {1000, 1000});
        Npc(AT_NAME_NPC, {1200, 1000}, 0x300);
        Player(AT_NAME_PLAYER, AT_NAME_PLAYER_AGENT, {1300, 1000}, 0x300);
        Turn(100);
        AtInitialize();
        m_parent = FrameCreate(0, 0, 0, FrameDefProc, nullptr, nullptr);
        m_coded = AtTestCodedName(u"Nyra");
        Logged();
    }
    // Undoes SetUp in reverse. The parent goes before AtDestroy, so the frames that tests leave
    // under it do not outlast the module.
    void TearDown() override {
        FrameDestroy(m_parent);
        AtDestroy();
        m_prefs.End();
        CGameFeedTest::TearDown();
        m_archive.End();
    }
    // A record with no description and a description colour of 0. Its name points into m_coded, so
    // the record is good only as long as the fixture's string is unchanged.
    UiMsgAgentName Record(AgentId agent = AT_NAME_NPC) const {
        UiMsgAgentName msg = {};
        msg.agentId = agent;
        msg.background = 1;
        msg.clickable = 1;
        msg.name = m_coded.c_str();
        msg.layer = -4;
        msg.nameColor = 0xFFFFFFFF;
        return msg;
    }
    FrameId Name(const UiMsgAgentName& msg) {
        return FrameCreate(m_parent, 0x100, 0x3000000 + int32_t(msg.agentId), AtNameFrameProc,
                           &msg, nullptr);
    }
    // The create data holds the player number, the party size and the colour, but no agent id;
    // here the agent appears only in the child code.
    FrameId Party(uint32_t count) {
        const AtPartyCreate create = {AT_NAME_PLAYER, count, 0xFF00FFFF};
        return FrameCreate(m_parent, 0x100, 0x4000000 + int32_t(AT_NAME_PLAYER_AGENT),
                           AtPartyFrameProc, &create, nullptr);
    }
    static uint32_t Flags(FrameId frame) { return AtTestObject<AtBase>(frame)->m_flags; }
    static bool DescShown(FrameId name) {
        return FrameIsShown(FrameGetChild(name, AT_NAME_CHILD_DESC));
    }
    // A frame of the test's own with stub children of the given codes, for measure and
    // layout on known sizes.
    FrameId Stubbed(std::initializer_list<int32_t> codes) {
        // The frame runs FrameDefProc, not a name's or a mark's own procedure. Tests therefore
        // build an AtName or AtParty on the stack over it and call Measure and Layout directly.
        const FrameId frame = FrameCreate(m_parent, 0, 9, FrameDefProc, nullptr, nullptr);
        for (int32_t code : codes)
            FrameCreate(frame, 0, code, AtNameStubProc, nullptr, nullptr);
        return frame;
    }
    // The frame system's update turn reaches the names that subscribed to it.
    static void UpdateTurn() { FrameMsgBroadcast(FRAME_MSG_UPDATE, nullptr, nullptr); }
    // Puts the camera the given distance from the NPC along x, at the same height, and looking at
    // it. The distance is exact only for names of AT_NAME_NPC.
    void Camera(float distance) {
        Coord3f at;
        AvGetPosition(AT_NAME_NPC, &at);
        GmCamSnapView({at.x - distance, at.y, at.z}, at, 1.0f);
    }

    AtTestArchive m_archive;
    AtTestPrefs m_prefs;
    FrameId m_parent = 0;
    // The name as the player chose it, a literal in a coded text.
    std::u16string m_coded;
};

TEST(AtNameTest, OpacityFadesWithTheSquaredDistance) {
    const struct {
        float distance, opacity;
    } cases[] = {
        {0.0f, 1.0f},       {1000.0f, 1.0f},  {1500.0f, 0.9296875f}, {2000.0f, 0.83125f},
        {2999.0f, 0.5503374f}, {3000.0f, 0.55f}, {10000.0f, 0.55f},
    };
    // The function takes the squared distance and fades linearly in it, from 1 at 1000 to 0.55 at
    // 3000. For 2000 that is 1 - 0.45 * (4 - 1) / (9 - 1) = 0.83125, in millions of square units.
    for (const auto& c : cases)
        EXPECT_NEAR(AtNameOpacity(c.distance * c.distance), c.opacity, 1e-5f) << c.distance;
    // Comparisons with a NaN are false, so the order and form of the range checks decide which end
    // it lands on.
    EXPECT_FLOAT_EQ(AtNameOpacity(NAN), 0.55f) << "a broken position counts as far";
}

TEST_F(AtNameFrameTest, CreateAppliesTheRecord) {
    const std::u16string empty;
    const struct {
        int32_t layer;
        uint32_t background, clickable;
        const char16_t* desc;
        uint32_t flags;
        bool descShown;
    } cases[] = {
        {-4, 1, 1, nullptr, AT_FLAG_HIDDEN | AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE, false},
        {-2, 0, 0, u"", AT_FLAG_HIDDEN | AT_FLAG_DARK_BACKGROUND, false},
        {-3, 1, 0, m_coded.c_str(), AT_FLAG_HIDDEN | AT_FLAG_BACKGROUND, true},
        {0, 0, 1, m_coded.c_str(), AT_FLAG_HIDDEN | AT_FLAG_DARK_BACKGROUND | AT_FLAG_CLICKABLE,
         true},
    };
    // An empty description counts as none, like a null one. The dark background stands in for the
    // plain one at layers -2 and 0; SetUpdatesInPlace shows that layer -3 without a background
    // gets neither.
    for (const auto& c : cases) {
        UiMsgAgentName msg = Record();
        msg.layer = c.layer;
        msg.background = c.background;
        msg.clickable = c.clickable;
        msg.desc = c.desc;
        const FrameId name = Name(msg);
        ASSERT_TRUE(FrameIsValid(name));
        EXPECT_EQ(Flags(name), c.flags) << c.layer;
        EXPECT_EQ(FrameGetLayer(name), c.layer);
        EXPECT_EQ(DescShown(name), c.descShown) << c.layer;
        EXPECT_FALSE(FrameIsShown(name)) << "hidden until placed";
        EXPECT_EQ(AtTestObject<AtName>(name)->m_agent, AT_NAME_NPC);
        FrameDestroy(name);
    }
    EXPECT_EQ(Logged().find("AtName"), std::string::npos);
}

TEST_F(AtNameFrameTest, SetUpdatesInPlace) {
    UiMsgAgentName msg = Record();
    msg.desc = m_coded.c_str();
    const FrameId name = Name(msg);
    ASSERT_TRUE(DescShown(name));
    msg.desc = nullptr;
    msg.clickable = 0;
    msg.background = 0;
    msg.layer = -2;
    // The update must clear what the first record set: the clickable and background flags go and
    // the description hides. The name itself stays hidden, since a record does not place it.
    FrameSendMessage(name, UI_MSG_AGENT_TEXT_NAME_SET, &msg, nullptr);
    EXPECT_EQ(Flags(name), AT_FLAG_HIDDEN | AT_FLAG_DARK_BACKGROUND);
    EXPECT_FALSE(DescShown(name));
    EXPECT_EQ(FrameGetLayer(name), -2);
    msg.desc = m_coded.c_str();
    msg.clickable = 1;
    msg.layer = -3;
    FrameSendMessage(name, UI_MSG_AGENT_TEXT_NAME_SET, &msg, nullptr);
    // The background is still 0 from the step before, yet the dark flag is gone: moving from layer
    // -2 to -3 drops it.
    EXPECT_EQ(Flags(name), AT_FLAG_HIDDEN | AT_FLAG_CLICKABLE);
    EXPECT_TRUE(DescShown(name));
    EXPECT_EQ(Logged().find("AtName"), std::string::npos);

    // Another agent's record leaves the name as it is.
    UiMsgAgentName other = Record(AT_NAME_OWN);
    // The foreign record differs from the name's state, so applying it by mistake would show in
    // the flags.
    other.clickable = 0;
    FrameSendMessage(name, UI_MSG_AGENT_TEXT_NAME_SET, &other, nullptr);
    EXPECT_EQ(Flags(name), AT_FLAG_HIDDEN | AT_FLAG_CLICKABLE);
    EXPECT_NE(Logged().find("AtName (agent 2): name of agent 1 ignored"), std::string::npos);
}

TEST_F(AtNameFrameTest, ColourWithAlphaZeroKeepsTheControlsOwn) {
    UiMsgAgentName msg = Record();
    msg.desc = m_coded.c_str();
    const FrameId name = Name(msg);
    // The probes are added after creation, so they see only the colours of the later updates.
    for (int32_t code : {AT_NAME_CHILD_NAME, AT_NAME_CHILD_DESC})
        FrameAddClass(FrameGetChild(name, code), AtNameColorProbe, uint32_t(CLASS_FLAG_DISPATCHABLE));
    const struct {
        uint32_t name, desc;
        std::vector<uint32_t> applied;
    } cases[] = {
        {0x00FF0000, 0x00123456, {}},
        {0x01FF0000, 0x00123456, {0x01FF0000}},
        {0x00FF0000, 0xFF123456, {0xFF123456}},
        {0xFFFF0000, 0x80123456, {0xFFFF0000, 0x80123456}},
    };
    // Only the alpha byte decides: 0x01FF0000 is nearly transparent and still applied, while
    // 0x00FF0000 is skipped. Each child is judged on its own, and the name's colour is sent before
    // the description's.
    for (const auto& c : cases) {
        msg.nameColor = c.name;
        msg.descColor = c.desc;
        s_atColors.clear();
        FrameSendMessage(name, UI_MSG_AGENT_TEXT_NAME_SET, &msg, nullptr);
        EXPECT_EQ(s_atColors, c.applied) << std::hex << c.name << " " << c.desc;
    }
}

TEST_F(AtNameFrameTest, MarkerFollowsTheTopBitOfTheCharacterFlags) {
    const FrameId plain = Name(Record());
    EXPECT_FALSE(Flags(plain) & AT_FLAG_KIND);
    // The first word is the agent and the second its flags, whose top bit turns the marker on.
    const uint32_t marked[3] = {AT_NAME_NPC, 0x80000000, 0x80000000};
    FrameSendMessage(plain, UI_MSG_AGENT_CHAR_FLAGS, marked, nullptr);
    EXPECT_TRUE(Flags(plain) & AT_FLAG_KIND);
    // These flags lack the top bit, so taking them for this name would wrongly remove the marker.
    const uint32_t other[3] = {AT_NAME_OWN, 0, 0x80000000};
    FrameSendMessage(plain, UI_MSG_AGENT_CHAR_FLAGS, other, nullptr);
    EXPECT_TRUE(Flags(plain) & AT_FLAG_KIND) << "another agent's flags are ignored";
    EXPECT_NE(Logged().find("AtName (agent 2): character flags of agent 1 ignored"),
              std::string::npos);
    // All bits but the top one are set, which proves that the others do not hold the marker on.
    const uint32_t cleared[3] = {AT_NAME_NPC, 0x7FFFFFFF, 0x80000000};
    FrameSendMessage(plain, UI_MSG_AGENT_CHAR_FLAGS, cleared, nullptr);
    EXPECT_FALSE(Flags(plain) & AT_FLAG_KIND);

    // A name made while the agent's flags hold the bit starts with the marker.
    SetStatus(AT_NAME_OWN, 0x80000000);
    ASSERT_TRUE(AvGetCharFlags(AT_NAME_OWN) & 0x80000000);
    // No message is sent here, so the marker has to come from the agent's flags as they stand at
    // creation.
    EXPECT_TRUE(Flags(Name(Record(AT_NAME_OWN))) & AT_FLAG_KIND);
}

TEST_F(AtNameFrameTest, FadesWithDistanceUnlessThePreferenceHoldsItOpaque) {
    // The camera is placed before the name is made, so the first opacity can be checked without an
    // update turn.
    Camera(2000.0f);
    const FrameId name = Name(Record());
    EXPECT_NEAR(FrameGetOpacity(name), 0.83125f, 1e-5f) << "set at creation";
    Camera(500.0f);
    UpdateTurn();
    EXPECT_FLOAT_EQ(FrameGetOpacity(name), 1.0f);
    Camera(4000.0f);
    UpdateTurn();
    EXPECT_FLOAT_EQ(FrameGetOpacity(name), 0.55f);

    // Setting the preference alone must make the name opaque; no update turn runs in between.
    PrefSetFlag(AT_NAME_PREF_OPAQUE, 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(name), 1.0f);
    // The camera is still 4000 away, so a name that went on fading would drop back to 0.55 here.
    UpdateTurn();
    EXPECT_FLOAT_EQ(FrameGetOpacity(name), 1.0f) << "no longer updated";
    const FrameId later = Name(Record());
    UpdateTurn();
    EXPECT_FLOAT_EQ(FrameGetOpacity(later), 1.0f) << "made while the preference is set";

    // Clearing the preference recomputes the opacity without waiting for a turn, and the names
    // must then follow updates again. That includes the one made while it was set, which the last
    // check covers at 2000.
    PrefSetFlag(AT_NAME_PREF_OPAQUE, 0);
    EXPECT_FLOAT_EQ(FrameGetOpacity(name), 0.55f) << "updated at once";
    Camera(2000.0f);
    UpdateTurn();
    EXPECT_NEAR(FrameGetOpacity(later), 0.83125f, 1e-5f);
}

TEST_F(AtNameFrameTest, NameMeasureAndLayout) {
    struct Case {
        Coord2f name, desc;
        bool descShown;
        Coord2f available, size;
    };
    const Case cases[] = {
        {{50, 12}, {30, 10}, true, {0, 0}, {52, 12 + 10 + 5 + 1}},
        {{30, 12}, {70, 10}, true, {0, 0}, {72, 28}},
        {{50, 12}, {80, 10}, false, {0, 0}, {52, 13}},
        {{500, 12}, {0, 0}, true, {0, 0}, {402, 13}},     // capped with no limit given
        {{500, 12}, {450, 0}, true, {1000, 0}, {402, 13}}, // and above the cap
        {{500, 12}, {0, 0}, false, {300, 0}, {302, 13}},
    };
    // The width is the wider of the two texts, at most 400, plus 2 for the insets; the limit
    // applies before the insets, so 300 available gives 302. The height is the name's plus 1, and
    // a description adds its own height and 5. One that is hidden or has no height adds nothing:
    // 12 + 1 = 13.
    for (const Case& c : cases) {
        s_atNatural[AT_NAME_CHILD_NAME] = c.name;
        s_atNatural[AT_NAME_CHILD_DESC] = c.desc;
        const FrameId frame = Stubbed({AT_NAME_CHILD_NAME, AT_NAME_CHILD_DESC});
        // A hidden description must not widen the name: in the third case it wants 80, but the
        // result is 50 + 2.
        FrameShow(FrameGetChild(frame, AT_NAME_CHILD_DESC), c.descShown ? 1 : 0);
        AtName name(frame);
        const Coord2f size = name.Measure(c.available);
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.name.x << " " << c.desc.x;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.name.x << " " << c.desc.x;
        FrameDestroy(frame);
    }

    // Name at the top (y grows upward), the description below it, both inset by 1.
    s_atNatural[AT_NAME_CHILD_NAME] = {40, 12};
    // The description keeps the {0, 0} of the last case above, so only its corner is of interest
    // below.
    const FrameId frame = Stubbed({AT_NAME_CHILD_NAME, AT_NAME_CHILD_DESC});
    AtName name(frame);
    name.Layout(60.0f, 30.0f);
    // Layout is followed by a layout run before any position is read back.
    FrameLayoutRun();
    const FrameId first = FrameGetChild(frame, AT_NAME_CHILD_NAME);
    const FrameId second = FrameGetChild(frame, AT_NAME_CHILD_DESC);
    // Mapping a child's {0, 0} into the parent gives its lower left corner, because y grows
    // upward. The name's is 30 - 12 - 1 = 17.
    const Coord2f nameAt = FrameMapPoint(first, {0, 0}, frame);
    const Coord2f descAt = FrameMapPoint(second, {0, 0}, frame);
    EXPECT_FLOAT_EQ(nameAt.x, 1.0f);
    EXPECT_FLOAT_EQ(nameAt.y, 30.0f - 12.0f - 1.0f);
    EXPECT_FLOAT_EQ(descAt.x, 1.0f);
    EXPECT_FLOAT_EQ(descAt.y, 1.0f);
    FrameDestroy(frame);
}

TEST_F(AtNameFrameTest, PartyOfOneShowsThePlayersName) {
    const FrameId party = Party(1);
    ASSERT_TRUE(FrameIsValid(party));
    const FrameId name = FrameGetChild(party, AT_PARTY_CHILD_NAME);
    ASSERT_NE(name, 0u);
    EXPECT_FALSE(FrameGetChild(party, AT_PARTY_CHILD_ICON));
    EXPECT_FALSE(FrameGetChild(party, AT_PARTY_CHILD_COUNT));
    uintptr_t word = 0;
    ASSERT_TRUE(GmStandInGetLast(name, 75, &word));
    EXPECT_EQ(word, AT_NAME_PLAYER);
    ASSERT_TRUE(GmStandInGetLast(name, 72, &word));
    // This reads through the pointer after Party() has returned and its create data is gone, so
    // the colour must live somewhere that outlasts that call.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(word), 0xFF00FFFFu) << "a pointer to the colour";
    ASSERT_TRUE(GmStandInGetLast(name, 74, &word));
    EXPECT_EQ(word, 16u);
    const AtParty* mark = AtTestObject<AtParty>(party);
    // The create data named player 12; the mark holds that player's agent, 3.
    EXPECT_EQ(mark->m_agent, AT_NAME_PLAYER_AGENT);
    EXPECT_EQ(mark->m_flags, AT_FLAG_HIDDEN | AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE |
                                 AT_FLAG_ABOVE_HEAD);
    EXPECT_FALSE(FrameIsShown(party));
}

TEST_F(AtNameFrameTest, PartyOfThreeShowsTheCountAndTheIcon) {
    const FrameId party = Party(3);
    EXPECT_FALSE(FrameGetChild(party, AT_PARTY_CHILD_NAME));
    const FrameId icon = FrameGetChild(party, AT_PARTY_CHILD_ICON);
    const FrameId count = FrameGetChild(party, AT_PARTY_CHILD_COUNT);
    ASSERT_NE(icon, 0u);
    ASSERT_NE(count, 0u);
    HandleRec* list = nullptr;
    // Starts at a value other than the expected 0, so a call that leaves it untouched fails the
    // check.
    uint32_t index = 7;
    CtlImageListGetImageList(icon, &list, &index);
    ASSERT_TRUE(list);
    // Compares what the two handles resolve to, not the handle records, since the control may hand
    // out a record of its own.
    EXPECT_EQ(HandleGet(list, 0), HandleGet(AtPartyIconList(), 0)) << "the module's icon list";
    EXPECT_EQ(index, 0u);
    // The list received from the control is the caller's to close.
    HandleCloseIfValid(list);
    TArray<char16_t> coded;
    FrameSendMessage(count, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    // The label is compared in its coded form, text id plus the number 3, so the test does not
    // depend on the string files.
    const TextParam three[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, 3), TEXT_PARAM_END};
    ASSERT_GT(coded.Count(), 0u);
    EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncodeIdParams(AT_PARTY_TEXT_COUNT, three)));
    uint32_t color = 0;
    FrameSendMessage(count, CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFF00FFFFu);
    EXPECT_EQ(AtTestObject<AtParty>(party)->m_flags,
              AT_FLAG_HIDDEN | AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE | AT_FLAG_ABOVE_HEAD);
}

TEST_F(AtNameFrameTest, PartyMeasureAndLayout) {
    const struct {
        std::initializer_list<int32_t> children;
        Coord2f text, size;
    } cases[] = {
        {{AT_PARTY_CHILD_COUNT, AT_PARTY_CHILD_ICON}, {30, 10}, {30 + 17 + 4, 16 + 4}},
        {{AT_PARTY_CHILD_COUNT, AT_PARTY_CHILD_ICON}, {30, 20}, {51, 24}},
        {{AT_PARTY_CHILD_NAME}, {30, 10}, {34, 14}},
    };
    // The width is the text plus 4, and with an icon 17 more. The height is the text's plus 4, but
    // an icon needs at least 16: a text of 10 gives 20, one of 20 gives 24. The name form has no
    // such minimum, so 10 gives 14.
    for (const auto& c : cases) {
        // Both forms read their text size from their own slot, so one assignment serves each row
        // of the table.
        s_atNatural[AT_PARTY_CHILD_COUNT] = s_atNatural[AT_PARTY_CHILD_NAME] = c.text;
        const FrameId frame = Stubbed(c.children);
        AtParty party(frame);
        const Coord2f size = party.Measure({0.0f, 0.0f});
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.text.y;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.text.y;
        FrameDestroy(frame);
    }

    // The text from the left edge, centred; the icon 3 after it, centred.
    s_atNatural[AT_PARTY_CHILD_COUNT] = {30, 10};
    const FrameId frame = Stubbed({AT_PARTY_CHILD_COUNT, AT_PARTY_CHILD_ICON});
    AtParty party(frame);
    party.Layout(60.0f, 24.0f);
    FrameLayoutRun();
    // In a height of 24 the text sits at (24 - 10) / 2 = 7 and the icon at (24 - 16) / 2 = 4. The
    // icon's x is the text width plus 3, which is 1 past the text's right edge at 32.
    const Coord2f textAt = FrameMapPoint(FrameGetChild(frame, AT_PARTY_CHILD_COUNT), {0, 0}, frame);
    const Coord2f iconAt = FrameMapPoint(FrameGetChild(frame, AT_PARTY_CHILD_ICON), {0, 0}, frame);
    EXPECT_FLOAT_EQ(textAt.x, 2.0f);
    EXPECT_FLOAT_EQ(textAt.y, 7.0f);
    EXPECT_FLOAT_EQ(iconAt.x, 33.0f);
    EXPECT_FLOAT_EQ(iconAt.y, 4.0f);
    FrameDestroy(frame);
}

using AtNameFrameDeathTest = AtNameFrameTest;

// In the dying process the log lines go to stderr, where the death test reads them, on
// one line (the death test's pattern is a simple one on Windows).
void AtNameLogToStderr(uint32_t severity, const char16_t* text) {
    // Narrowing each character to a char is enough here, as the expected log lines are plain
    // ASCII.
    std::string line;
    for (const char16_t* c = text; *c; ++c)
        line += char(*c);
    std::fprintf(stderr, "%u %s / ", severity, line.c_str());
    // The process dies soon after, so the line must be out before that.
    std::fflush(stderr);
}

TEST_F(AtNameFrameDeathTest, NameWithoutItsDescriptionLogsTheChildCodes) {
    // Code 5 belongs to neither the name nor the description, so the description is missing while
    // the frame still has two children to list.
    const FrameId frame = Stubbed({AT_NAME_CHILD_NAME, 5});
    AtName name(frame);
    // The sink is added inside the statement, so only the dying process gets it. The pattern is
    // the sink's output joined up: severity 2, the message, then one line for each child code, 0
    // and 5.
    EXPECT_DEATH(
        {
            LogAddSink(AtNameLogToStderr);
            name.Measure({0.0f, 0.0f});
        },
        "2 AtName with no name or desc; child codes: / 2 0 / 2 5 / ");
    FrameDestroy(frame);
}
