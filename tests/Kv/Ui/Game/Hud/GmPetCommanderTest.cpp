// The pet command bar: its children, title and announcements, the aggressive button's
// lock, the mode shown while locked, the buttons' images and tooltips, the enable rule of
// the aggressive button, the layout, and the server's data it refuses.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"
#include "Kv/Ui/Game/Hud/GmPetCommander.h"
#include "Kv/Ui/Game/SkillBar/GmEffect.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTip.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr AgentId PET = 40, FOE = 50, FRIEND = 51, OBJECT = 52, GONE = 53, PET_TARGET = 54;

struct GmPetWorld {
    std::map<AgentId, PetRecord> pets;
    std::map<AgentId, std::u16string> names;
    std::set<AgentId> valid;
    std::map<AgentId, uint32_t> types, allegiances;
    AgentId target = 0;
    std::vector<std::string> sent;
    std::u16string petName;
};
GmPetWorld g_pet;

const GmPetCommanderCalls s_gmPetTestCalls = {
    [](AgentId agent, PetRecord* out) {
        auto it = g_pet.pets.find(agent);
        if (it == g_pet.pets.end())
            return false;
        *out = it->second;
        return true;
    },
    [](AgentId agent) -> const char16_t* {
        auto it = g_pet.names.find(agent);
        return it == g_pet.names.end() ? nullptr : it->second.c_str();
    },
    [](AgentId agent) { return g_pet.valid.count(agent) != 0; },
    [](AgentId agent) {
        auto it = g_pet.types.find(agent);
        return it == g_pet.types.end() ? GM_AGENT_STATUS_AGENT_CHARACTER : it->second;
    },
    [](AgentId agent) {
        auto it = g_pet.allegiances.find(agent);
        return it == g_pet.allegiances.end() ? 1u : it->second;
    },
    [] { return g_pet.target; },
    [](AgentId pet, AgentId target) {
        g_pet.sent.push_back("target " + std::to_string(pet) + " " + std::to_string(target));
    },
    [](AgentId pet, uint32_t mode) {
        g_pet.sent.push_back("mode " + std::to_string(pet) + " " + std::to_string(mode));
    },
};

// Every broadcast word the bar sends, and the party window's answer to the number query.
struct PetSeen {
    uint32_t msg, word;
    bool operator==(const PetSeen& o) const { return msg == o.msg && word == o.word; }
};
std::vector<PetSeen> g_petSeen;
uint32_t g_petNumber = 0;

int GmPetRecorderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_PET_BAR_NUMBER && param && result && g_petNumber) {
        *static_cast<uint32_t*>(result) = g_petNumber;
        return 1;
    }
    if (hdr->msgId >= 0x10000000 && param)
        g_petSeen.push_back({hdr->msgId, *static_cast<const uint32_t*>(param)});
    return FrameDefProc(hdr, param, result);
}

// A name as nested text (agent 0: the pet record's name).
TextParam PetN(uint32_t kind, AgentId agent) {
    return TextParamText(kind, agent ? g_pet.names[agent].c_str() : g_pet.petName.c_str());
}

std::u16string PetCoded(uint32_t id, std::initializer_list<TextParam> params) {
    std::vector<TextParam> list(params);
    list.push_back(TEXT_PARAM_END);
    return TextEncodeIdParams(id, list.data());
}

} // namespace

class GmPetCommanderTest : public UiKitTest {
protected:
    void SetUp() override {
        // The effect and status children read the real clients.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_PARTY_CLI, PartyCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_PARTY_CLI, PartyCliContextDestroy);
        UiKitTest::SetUp();
        g_pet = GmPetWorld{};
        // Names are coded texts: text ids stand for them.
        g_pet.names = {{PET, Id(901)}, {FOE, Id(902)}, {FRIEND, Id(903)}, {PET_TARGET, Id(904)}};
        g_pet.petName = Id(901);
        g_pet.pets[PET] = {PET, 1, g_pet.petName.data(), 0, 0, 2, 0};
        g_pet.valid = {PET, FOE, FRIEND, OBJECT, PET_TARGET};
        g_pet.types[OBJECT] = 0x200;
        g_pet.allegiances = {{FOE, 3}, {FRIEND, 1}, {PET_TARGET, 2}};
        g_petSeen.clear();
        g_petNumber = 0;
        GmPetCommanderTestSetCalls(&s_gmPetTestCalls);
        m_recorder = FrameCreate(0, 0, 0, GmPetRecorderProc, nullptr, nullptr);
        for (uint32_t msg : {UI_MSG_PET_BAR_NUMBER, UI_MSG_PET_BAR_OPENED, UI_MSG_PET_BAR_CLOSED})
            FrameSubscribe(m_recorder, msg);
    }
    void TearDown() override {
        if (FrameIsValid(m_bar))
            FrameDestroy(m_bar);
        FrameDestroy(m_recorder);
        GmStandInTestReset();
        GmPetCommanderTestSetCalls(nullptr);
        UiKitTest::TearDown();
    }
    FrameId Open(AgentId pet = PET, Coord2f size = {300, 60}) {
        m_bar = FrameCreate(m_parent, 0, 30, GmPetCommanderFrameProc,
                            reinterpret_cast<const void*>(uintptr_t(pet)), nullptr);
        FrameSetRect(m_bar, {100, 300}, size);
        Turn();
        return m_bar;
    }
    FrameId Button(uint32_t mode) const { return FrameGetChild(m_bar, int32_t(mode)); }
    void Press(uint32_t mode, int32_t button = 0) {
        FrameMouseMsg msg = {};
        msg.button = button;
        FrameMsgSendToClasses(F(Button(mode)), FRAME_MSG_MOUSE_DOWN, &msg, nullptr);
    }
    static void Announce(uint32_t msg, uint32_t a, uint32_t b) {
        const uint32_t words[2] = {a, b};
        FrameBroadcast(msg, words, nullptr);
    }
    // The image each button drew at its last repaint.
    std::vector<uint32_t> Images() {
        g_uiCtlRecords.clear();
        for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
            FrameContentClear(Button(mode));
        Turn();
        std::vector<uint32_t> images(CHAR_AI_MODES, ~0u);
        for (const UiCtlTestRecord& r : g_uiCtlRecords)
            for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
                if (r.kind == UI_CTL_CONTENT_IMAGE && r.frameId == Button(mode) && r.layer == 0) {
                    EXPECT_EQ(r.art, GM_PET_BUTTON_ART);
                    images[mode] = r.index;
                }
        return images;
    }
    uint32_t Locked() {
        uint32_t locked = 0;
        FrameNotifyParent(Button(0), GM_PET_NOTIFY_LOCKED, nullptr, &locked);
        return locked;
    }
    static std::u16string TipOf(FrameId frame) {
        if (!FrameHasTip(frame))
            return u"(none)";
        struct View {
            uint32_t style;
            FrameProc proc;
            const char16_t* record;
        };
        const auto* view = reinterpret_cast<const View*>(F(frame)->tip.m_record);
        return view->record;
    }
    FrameId m_bar = 0;
    FrameId m_recorder = 0;
};

TEST_F(GmPetCommanderTest, ChildrenTitleAndAnnouncements) {
    g_petNumber = 3;
    Open();
    const struct {
        int32_t code;
        FrameProc proc;
        uint32_t style;
    } children[] = {{0, GmPetModeButtonProc, 0x100}, {1, GmPetModeButtonProc, 0x100},
                    {2, GmPetModeButtonProc, 0x100}, {4, GmAgentDollProc, 0x2000},
                    {5, GmEffectFrameProc, 0x4100},  {6, GmAgentStatusFrameProc, 0xA0100},
                    {7, GmEffectFrameProc, 0x6100}};
    for (const auto& c : children) {
        const FrameId child = FrameGetChild(m_bar, c.code);
        ASSERT_TRUE(child) << c.code;
        EXPECT_TRUE(FrameHasClass(child, c.proc)) << c.code;
        EXPECT_EQ(FrameGetStyle(child) & 0xFFFFFF00u, c.style & 0xFFFFFF00u) << c.code;
    }
    EXPECT_FALSE(FrameGetChild(m_bar, 3));
    uintptr_t word = 0;
    ASSERT_TRUE(GmStandInGetLast(FrameGetChild(m_bar, GM_PET_CHILD_PORTRAIT), 85, &word));
    EXPECT_EQ(word, PET);
    EXPECT_EQ(GmStandInGetCount(FrameGetChild(m_bar, GM_PET_CHILD_PORTRAIT), 89), 1u);
    EXPECT_EQ(GmStandInGetCount(FrameGetChild(m_bar, GM_PET_CHILD_PORTRAIT), 91), 1u);
    EXPECT_EQ(g_petSeen, (std::vector<PetSeen>{{UI_MSG_PET_BAR_OPENED, PET}}));
    Decode();
    EXPECT_EQ(std::u16string(FrameGetTitle(m_bar)),
              PetCoded(GM_PET_TEXT_TITLE, {TextParamNumber(1, 3), PetN(10, PET)}));

    // The view asks which pet a bar shows; the party window whether a bar is open.
    uintptr_t shown = 0;
    FrameSendMessage(m_bar, GM_PET_MSG_GET_PET, nullptr, &shown);
    EXPECT_EQ(shown, PET);
    uint32_t open = 0;
    const uint32_t other[1] = {PET + 1}, own[1] = {PET};
    FrameBroadcast(UI_MSG_PET_BAR_QUERY, other, &open);
    EXPECT_EQ(open, 0u);
    FrameBroadcast(UI_MSG_PET_BAR_QUERY, own, &open);
    EXPECT_EQ(open, 1u);

    // A rename: the title again, with the number the party window gives now.
    g_pet.petName = Id(905);
    g_pet.pets[PET].name = g_pet.petName.data();
    g_petNumber = 0;
    FrameBroadcast(UI_MSG_PET_NAME, reinterpret_cast<const void*>(uintptr_t(PET)), nullptr);
    Decode();
    EXPECT_EQ(std::u16string(FrameGetTitle(m_bar)),
              PetCoded(GM_PET_TEXT_TITLE, {TextParamNumber(1, 0), PetN(10, 0)}));

    // Closing tells the party window; the pet leaving the table closes the bar.
    g_petSeen.clear();
    FrameClose(m_bar);
    EXPECT_EQ(g_petSeen, (std::vector<PetSeen>{{UI_MSG_PET_BAR_CLOSED, PET}}));
}

TEST_F(GmPetCommanderTest, ThePetLeavingTheTableClosesItsBarOnly) {
    Open();
    FrameBroadcast(UI_MSG_PET_REMOVED, reinterpret_cast<const void*>(uintptr_t(PET + 1)), nullptr);
    Turn();
    EXPECT_TRUE(FrameIsValid(m_bar) && !FrameIsDestroying(m_bar));
    FrameBroadcast(UI_MSG_PET_REMOVED, reinterpret_cast<const void*>(uintptr_t(PET)), nullptr);
    Turn();
    EXPECT_FALSE(FrameIsValid(m_bar) && !FrameIsDestroying(m_bar));
}

// The aggressive button locks onto the player's target; pressed again without a new one it
// releases the lock and keeps the mode. The target always goes before the mode.
TEST_F(GmPetCommanderTest, AggressiveButtonLocksAndReleases) {
    Open();   // the record's mode: 2
    Press(0); // no target, no lock
    EXPECT_EQ(g_pet.sent, (std::vector<std::string>{"target 40 0", "mode 40 2"}));
    EXPECT_EQ(Locked(), 0u);

    g_pet.sent.clear();
    g_pet.target = FOE;
    Press(0);
    EXPECT_EQ(g_pet.sent, (std::vector<std::string>{"target 40 50", "mode 40 0"}));
    EXPECT_EQ(Locked(), FOE);

    g_pet.sent.clear();
    Press(0); // the same target again: released, the mode kept
    EXPECT_EQ(g_pet.sent, (std::vector<std::string>{"target 40 0", "mode 40 2"}));
    EXPECT_EQ(Locked(), 0u);

    g_pet.sent.clear();
    Press(0);
    g_pet.target = 0;
    Press(0); // locked, then no target: released as well
    EXPECT_EQ(g_pet.sent,
              (std::vector<std::string>{"target 40 50", "mode 40 0", "target 40 0", "mode 40 2"}));

    // The other buttons set their mode and clear the target, with the target kept or not.
    g_pet.sent.clear();
    g_pet.target = FOE;
    Press(1);
    FrameSendMessage(Button(2), GM_PET_BUTTON_MSG_CHOOSE, nullptr, nullptr);
    EXPECT_EQ(g_pet.sent,
              (std::vector<std::string>{"target 40 0", "mode 40 1", "target 40 0", "mode 40 2"}));
    g_pet.sent.clear();
    Press(1, 1); // not the left button
    EXPECT_TRUE(g_pet.sent.empty());
}

TEST_F(GmPetCommanderTest, ButtonsWithoutAPetSendNothing) {
    Open(0);
    g_pet.target = FOE;
    for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
        Press(mode);
    EXPECT_TRUE(g_pet.sent.empty());
    EXPECT_FALSE(FrameHasTip(Button(0)));
    EXPECT_NE(Logged().find("pet 0 has no record"), std::string::npos);
}

// The shown mode's button shows pressed; while a target is locked the aggressive one does,
// and the server's mode announcements are not shown.
TEST_F(GmPetCommanderTest, ShownModeAndLock) {
    Open();
    EXPECT_EQ(Images(), (std::vector<uint32_t>{0, 2, 5}));
    Announce(UI_MSG_PET_AI_MODE, PET, 1);
    EXPECT_EQ(Images(), (std::vector<uint32_t>{0, 3, 4}));
    Announce(UI_MSG_PET_AI_MODE, PET + 1, 2); // another pet's
    EXPECT_EQ(Images(), (std::vector<uint32_t>{0, 3, 4}));

    Announce(UI_MSG_PET_TARGET, PET, FOE);
    EXPECT_EQ(Locked(), FOE);
    EXPECT_EQ(Images(), (std::vector<uint32_t>{1, 2, 4}));
    Announce(UI_MSG_PET_AI_MODE, PET, 2); // not shown while locked
    Announce(UI_MSG_PET_TARGET, PET, 0);
    EXPECT_EQ(Images(), (std::vector<uint32_t>{0, 3, 4}));
    Announce(UI_MSG_PET_AI_MODE, PET, 2);
    EXPECT_EQ(Images(), (std::vector<uint32_t>{0, 2, 5}));

    // Hovering adds the highlight on layer 5.
    g_uiCtlRecords.clear();
    FrameMsgSendToClasses(F(Button(1)), FRAME_MSG_HOVER, &g_pet, nullptr);
    Turn();
    bool highlight = false;
    for (const UiCtlTestRecord& r : g_uiCtlRecords)
        if (r.frameId == Button(1) && r.art == GM_PET_HIGHLIGHT_ART)
            highlight = r.layer == 5 && r.index == 0;
    EXPECT_TRUE(highlight);
    g_uiCtlRecords.clear();
    FrameMsgSendToClasses(F(Button(1)), FRAME_MSG_HOVER, nullptr, nullptr);
    Turn();
    for (const UiCtlTestRecord& r : g_uiCtlRecords)
        EXPECT_NE(r.art, GM_PET_HIGHLIGHT_ART);
}

// A mode outside the three from the server is logged and changes nothing.
TEST_F(GmPetCommanderTest, ModesOutsideTheRangeAreRefused) {
    g_pet.pets[PET].aiMode = 3;
    Open();
    EXPECT_NE(Logged().find("AI mode 3"), std::string::npos);
    EXPECT_EQ(Images(), (std::vector<uint32_t>{1, 2, 4}));
    Announce(UI_MSG_PET_AI_MODE, PET, 3);
    Announce(UI_MSG_PET_AI_MODE, PET, ~0u);
    EXPECT_EQ(Images(), (std::vector<uint32_t>{1, 2, 4}));
    EXPECT_NE(Logged().find("announced AI mode"), std::string::npos);
}

// Hostile (allegiance 2 or 3) characters enable the aggressive button; anything else does
// only while the pet has a target of its own.
TEST_F(GmPetCommanderTest, TargetChangeEnablesTheAggressiveButton) {
    Open();
    const struct {
        AgentId target, petTarget;
        bool enabled;
    } cases[] = {{FOE, 0, true},   {PET_TARGET, 0, true}, {FRIEND, 0, false},  {OBJECT, 0, false},
                 {GONE, 0, false}, {0, 0, false},         {FRIEND, FOE, true}, {0, FOE, true}};
    g_pet.allegiances[OBJECT] = 3;
    for (const auto& c : cases) {
        g_pet.target = c.target;
        g_pet.pets[PET].targetAgent = c.petTarget;
        FrameBroadcast(UI_MSG_TARGET_CHANGED, nullptr, nullptr);
        EXPECT_EQ(FrameIsEnabled(Button(0)), c.enabled) << c.target << " " << c.petTarget;
        EXPECT_TRUE(FrameIsEnabled(Button(1))) << "only the aggressive button follows";
    }
    g_pet.target = FOE;
    g_pet.pets.erase(PET); // no record: disabled
    FrameBroadcast(UI_MSG_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Button(0)));
}

TEST_F(GmPetCommanderTest, Tooltips) {
    Open();
    EXPECT_EQ(TipOf(Button(1)), Id(58775));
    EXPECT_EQ(TipOf(Button(2)), Id(58776));
    const auto tip = [&] {
        FrameBroadcast(UI_MSG_TARGET_CHANGED, nullptr, nullptr);
        return TipOf(Button(0));
    };
    EXPECT_EQ(tip(), PetCoded(56287, {PetN(10, PET)}));
    g_pet.target = FRIEND;
    EXPECT_EQ(tip(), PetCoded(56287, {PetN(10, PET)}));
    g_pet.target = FOE;
    EXPECT_EQ(tip(), PetCoded(56285, {PetN(10, PET), PetN(11, FOE)}));
    g_pet.pets[PET].targetAgent = PET_TARGET;
    EXPECT_EQ(tip(), PetCoded(56286, {PetN(10, PET), PetN(11, PET_TARGET)}));
    // A target without a name: the plain text.
    g_pet.pets[PET].targetAgent = GONE;
    EXPECT_EQ(tip(), Id(58774));
    // A pet that is no character of the view: text 704 for its name.
    g_pet.pets[PET].targetAgent = 0;
    g_pet.valid.erase(PET);
    const std::u16string unknown = Id(704);
    EXPECT_EQ(tip(), PetCoded(56285, {TextParamText(10, unknown.c_str()), PetN(11, FOE)}));
    // The record gone: the tip stays as it was.
    g_pet.pets.erase(PET);
    EXPECT_EQ(tip(), PetCoded(56285, {TextParamText(10, unknown.c_str()), PetN(11, FOE)}));
}

// 300 x 60: portrait 60 square after 3 on the left; buttons b = 56 - 20 = 36 at the top;
// the status bar under them; the effect rows hang 9 and 3 units below the bar.
TEST_F(GmPetCommanderTest, Layout) {
    Open(PET, {300, 60});
    Turn();
    const Rect2f own = FrameRectOf(m_bar);
    const auto rel = [&](int32_t code) {
        const Rect2f r = FrameRectOf(FrameGetChild(m_bar, code));
        return std::vector<float>{r.x0 - own.x0, r.y0 - own.y0, r.x1 - r.x0, r.y1 - r.y0};
    };
    EXPECT_EQ(rel(GM_PET_CHILD_PORTRAIT), (std::vector<float>{3, 0, 60, 60}));
    EXPECT_EQ(rel(0), (std::vector<float>{63, 22, 36, 36}));
    EXPECT_EQ(rel(1), (std::vector<float>{99, 22, 36, 36}));
    EXPECT_EQ(rel(2), (std::vector<float>{135, 22, 36, 36}));
    const std::vector<float> status = rel(GM_PET_CHILD_STATUS);
    EXPECT_EQ(status[0], 63);
    EXPECT_EQ(status[1] + status[3], 20);
    EXPECT_EQ(status[2], 237);
    const std::vector<float> row = rel(GM_PET_CHILD_EFFECTS_ROW),
                             effects = rel(GM_PET_CHILD_EFFECTS);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1] + row[3], -9);
    EXPECT_EQ(effects[0], 0);
    EXPECT_EQ(effects[1] + effects[3], row[1] - 3);

    // 40 high: b = 36 - 20.
    FrameSetRect(m_bar, {100, 300}, {300, 40});
    Turn();
    EXPECT_EQ(rel(1), (std::vector<float>{43 + 16, 22, 16, 16}));
}

// Names from the server that are no coded text are never nested: the title names the pet
// with text 704, the aggressive button keeps its plain text.
TEST_F(GmPetCommanderTest, MalformedNamesAreNotNested) {
    g_pet.petName = u"Rex";
    g_pet.pets[PET].name = g_pet.petName.data();
    g_pet.names[FOE] = u"Foe";
    Open();
    Decode();
    const std::u16string unknown = Id(704);
    EXPECT_EQ(
        std::u16string(FrameGetTitle(m_bar)),
        PetCoded(GM_PET_TEXT_TITLE, {TextParamNumber(1, 0), TextParamText(10, unknown.c_str())}));
    g_pet.target = FOE;
    FrameBroadcast(UI_MSG_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_EQ(TipOf(Button(0)), Id(58774));
}
