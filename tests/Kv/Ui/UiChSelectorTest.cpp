// The card selector on the recording back end: backdrops by region, cards in slots that a
// removal empties in place, the strip's choices passed up, and portraits into eight
// render targets (none when the device has no render targets).
#include "UiChModelFake.h"
#include "UiCtlTest.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/UiCardSelect.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDdi.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// Encoded summaries drive both halves of these tests: the backdrop lookup takes them directly, and
// Info wraps them in the character records that cards are built from. The fixture puts an owner
// frame under the test parent and Open creates the selector beneath it, so a choice travels from
// the strip through the selector to SelectorOwnerProc, which records it in two globals. Everything
// else is checked from outside, by messages, the State snapshot and model reference counts. Target
// support must be set before the selector is created, because tests read the outcome straight
// after Open.
std::vector<uint8_t> Blob(uint32_t mission, uint32_t version = 6) {
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[MISSION_SUMMARY_HEADER_VALUE] = mission;
    TArray<uint8_t> out;
    MissionCliSummaryEncode(words, &out);
    std::vector<uint8_t> b(out.Ptr(), out.Ptr() + out.Count());
    b[0] = uint8_t(version);
    return b;
}

// The record starts zeroed, and that supplies the name's terminator: only the characters are
// copied, 10 bytes for "Aldra". Nothing checks lengths here, so a name must leave room for its
// terminator and the blob must fit the summary array.
NetCharacterSummary Info(const char16_t* name, uint32_t mission) {
    NetCharacterSummary info = {};
    std::memcpy(info.name, name, std::char_traits<char16_t>::length(name) * 2);
    const std::vector<uint8_t> b = Blob(mission);
    info.summaryBytes = uint32_t(b.size());
    std::memcpy(info.summary, b.data(), b.size());
    return info;
}

// The backdrop of each region, as the select screen draws it.
const std::map<uint32_t, uint32_t> kBackdrops = {
    {0, 164400},  {25, 164400}, {26, 164400}, {1, 164406},  {2, 164414},  {3, 164418},
    {4, 164410},  {5, 164402},  {6, 164422},  {7, 164404},  {8, 164420},  {9, 164408},
    {10, 164416}, {11, 164412}, {24, 164412}, {12, 256676}, {13, 256674}, {22, 256674},
    {14, 256670}, {15, 256672}, {16, 256678}, {17, 283980}, {18, 283986}, {19, 283982},
    {20, 283984}, {23, 283984}, {21, 293931},
};

TEST(UiChSelectorBackdrop, ByTheRegionOfTheLastMission) {
    uint32_t checked = 0;
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        const uint32_t region = ConstMissionGetClientData(m)->word[MISSION_WORD_REGION];
        const std::vector<uint8_t> b = Blob(m);
        // The map holds every region from 0 to 26, so at() cannot throw below the limit. Regions
        // from 27 up share the fallback picture, which is also the picture of region 7.
        const uint32_t expected = region < 27 ? kBackdrops.at(region) : 164404;
        ASSERT_EQ(UiChSelectorGetBackdrop(uint32_t(b.size()), b.data()), expected) << m;
        ++checked;
    }
    EXPECT_EQ(checked, CONST_MISSIONS);
    // A mission past the table, and a blob that does not decode.
    for (uint32_t m : {CONST_MISSIONS, 0xFFFFu}) {
        const std::vector<uint8_t> b = Blob(m);
        EXPECT_EQ(UiChSelectorGetBackdrop(uint32_t(b.size()), b.data()), 164404u) << m;
    }
    // The mission is valid here and only the version byte differs, so the fallback can come only
    // from the refused decode.
    const std::vector<uint8_t> bad = Blob(1, 7);
    EXPECT_EQ(UiChSelectorGetBackdrop(uint32_t(bad.size()), bad.data()), 164404u);
    EXPECT_EQ(UiChSelectorGetBackdrop(0, nullptr), 164404u);
}

std::vector<UiChSelectorChoose> g_chosen;
// Names are copied as they arrive, so later checks never follow the pointer kept inside the
// recorded struct. A null name is stored as an empty string, which is how an empty slot shows up.
std::vector<std::u16string> g_chosenNames;

// Recording a choice does not consume it: every message, recorded or not, still goes on to the
// default procedure.
int SelectorOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId == UI_CH_SELECTOR_NOTIFY_CHOOSE && notify->data) {
            const auto* c = static_cast<const UiChSelectorChoose*>(notify->data);
            g_chosen.push_back(*c);
            g_chosenNames.push_back(c->name ? std::u16string(c->name) : u"");
        }
    }
    return FrameDefProc(hdr, param, result);
}

class UiChSelectorTest : public UiCtlTest {
protected:
    // The base fixture comes first because the owner needs its parent frame. The show loop stops
    // once the UI is visible and gives up after 16 tries, so it cannot hang. The recorded choices
    // are globals that outlive a test, hence the clearing.
    void SetUp() override {
        UiCtlTest::SetUp();
        // A UI an earlier test left hidden paints nothing.
        for (int i = 0; i < 16 && !FrameIsUiShown(); ++i)
            FrameShowUi(1);
        g_chosen.clear();
        g_chosenNames.clear();
        UiCardSelectTestSetSoundProc([](uint32_t) {});
        m_owner = FrameCreate(m_parent, 0, 0, SelectorOwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {1024, 768});
    }
    // The owner is destroyed while the fixture's references still keep the models alive. The
    // capability override and sound hook are global, so both are put back for the next test.
    void TearDown() override {
        FrameDestroy(m_owner);
        for (CCharModel* model : m_models)
            model->Release();
        UiChSelectorTestSetCaps(0xFFFFFFFF);
        UiCardSelectTestSetSoundProc(nullptr);
        UiCtlTest::TearDown();
    }
    FrameId Open(uint32_t caps) {
        UiChSelectorTestSetCaps(caps);
        FrameId id = FrameCreate(m_owner, 0, 21, UiChSelectorFrameProc, nullptr, u"Selector");
        FrameSetRect(id, {0, 0}, {1024, 600});
        FrameLayoutRun();
        return id;
    }
    // The fixture takes one reference per model and drops it in TearDown. A count of 1 therefore
    // means no card holds the model, and 2 means one card does.
    CCharModel* Model() {
        CCharModel* model = CCharModel::Create();
        model->AddRef();
        model->SetAppearance(0);
        m_models.push_back(model);
        return model;
    }
    static UiChSelectorState State(FrameId id) {
        UiChSelectorState state;
        EXPECT_TRUE(UiChSelectorGetState(id, &state));
        return state;
    }
    // The message goes straight to the frame, so one call is one drawing pass and portrait totals
    // can be predicted exactly.
    static void Render(FrameId id) {
        const FrameRenderMsg msg = {0.016f};
        FrameMsgSendToClasses(FrameFromId(id), FRAME_MSG_RENDER, &msg, nullptr);
    }
    // As a member it is built before SetUp and destroyed after TearDown, so it covers the whole
    // life of the models.
    UiChFakeScope m_fake;
    FrameId m_owner = 0;
    std::vector<CCharModel*> m_models;
};

// Cards hold their model's reference; a removed card leaves an empty slot at its index;
// renames and selections go by name; the strip's choice reaches the parent with the name.
TEST_F(UiChSelectorTest, CardsBySlotAndName) {
    FrameId selector = Open(0);
    FrameId strip = FrameGetChild(selector, UI_CH_SELECTOR_CHILD_STRIP);
    ASSERT_TRUE(strip);
    CCharModel* aldra = Model();
    CCharModel* borin = Model();
    const NetCharacterSummary a = Info(u"Aldra", 1), b = Info(u"Borin", 2);
    // The entry with two nulls adds an empty slot that still takes an index, which puts Borin at 2
    // rather than 1.
    const UiChSelectorAdd adds[] = {{&a, aldra}, {nullptr, nullptr}, {&b, borin}};
    for (const UiChSelectorAdd& add : adds)
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    EXPECT_EQ(State(selector).cards, 3u);
    EXPECT_EQ(aldra->GetRefCount(), 2u) << "the card holds its own";

    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, u"Borin", nullptr);
    uint32_t selected = 0;
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, 2u);
    const UiChSelectorRename rename = {u"Borin", u"Borin Two"};
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_RENAME, &rename, nullptr);
    // Selecting Aldra first moves the selection off slot 2. Without this step the final 2 could be
    // left over from the earlier selection even if the new name were not found.
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, u"Aldra", nullptr);
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_SELECT, u"Borin Two", nullptr);
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, 2u) << "found by the new name";

    // The strip's choice, by index: the name of the card, none for the empty slot.
    for (uint32_t index : {2u, 1u}) {
        // The first value is the activate flag and the second the slot index; both must reach the
        // owner unchanged.
        UiCardSelectNotify choice = {1, index};
        FrameNotifyParent(strip, UI_CARD_SELECT_NOTIFY_SELECT, &choice, nullptr);
    }
    ASSERT_EQ(g_chosen.size(), 2u);
    EXPECT_EQ(g_chosenNames[0], u"Borin Two");
    EXPECT_EQ(g_chosen[0].index, 2u);
    EXPECT_EQ(g_chosen[0].activate, 1u);
    EXPECT_EQ(g_chosenNames[1], u"");
    EXPECT_EQ(g_chosen[1].index, 1u);

    // Removal gives up the card's model reference, taking the count from 2 to 1, but keeps the
    // slot so that Borin's index stays 2.
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_REMOVE, u"Aldra", nullptr);
    EXPECT_EQ(State(selector).cards, 3u) << "the slot stays";
    EXPECT_EQ(aldra->GetRefCount(), 1u);
    UiCardSelectNotify first = {0, 0};
    FrameNotifyParent(strip, UI_CARD_SELECT_NOTIFY_SELECT, &first, nullptr);
    EXPECT_EQ(g_chosenNames.back(), u"") << "slot 0 is empty now";

    // Unlike a removal, clearing drops the slots as well as the references.
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(State(selector).cards, 0u);
    EXPECT_EQ(borin->GetRefCount(), 1u);
}

// The backdrop strip joins the selector's own content on each rebuild.
TEST_F(UiChSelectorTest, TheBackdropStripIsInTheContent) {
    FrameId selector = Open(0);
    // No card has been added, so the models gathered below do not depend on any card.
    Update();
    TArray<HGrModel> models;
    ASSERT_EQ(FrameContentGather(FrameFromId(selector), 0, &models), 1u);
    EXPECT_GE(models.Count(), 1u);
}

TEST_F(UiChSelectorTest, WithoutRenderTargetsNoPortraitIsDrawn) {
    FrameId selector = Open(0);
    const NetCharacterSummary a = Info(u"Aldra", 1);
    const UiChSelectorAdd add = {&a, Model()};
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    Render(selector);
    const UiChSelectorState state = State(selector);
    EXPECT_EQ(state.available, 0u);
    EXPECT_EQ(state.targets, 0u);
    EXPECT_EQ(state.portraits, 0u);
}

// A device that takes a target but fails its flush has none: every target made so far is
// released and the cards keep the empty-card picture.
TEST_F(UiChSelectorTest, AFailedTrialReleasesEveryTarget) {
    // The failing answer must be in place before Open, since the trial runs during creation. It is
    // lifted right afterwards, so the missing portrait at the end shows that the selector
    // remembers the outcome instead of failing again.
    m_recorder->SetAnswer(DDI_SET_RENDER_TARGET, DDI_RESULT_UNSUPPORTED);
    // The capture starts before Open so that it catches the message logged by the failed trial.
    CLogCapture log;
    FrameId selector = Open(UI_CH_SELECTOR_CAPS_TARGETS);
    m_recorder->SetAnswer(DDI_SET_RENDER_TARGET, DDI_RESULT_OK);
    const UiChSelectorState state = State(selector);
    EXPECT_EQ(state.available, 0u);
    EXPECT_EQ(state.targets, 0u);
    EXPECT_NE(log.Take().find("UiChSelector"), std::string::npos);
    const NetCharacterSummary a = Info(u"Aldra", 1);
    const UiChSelectorAdd add = {&a, Model()};
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    Render(selector);
    EXPECT_EQ(State(selector).portraits, 0u);
}

// Eight targets; each card in view gets a portrait in the next one, the first being 1.
TEST_F(UiChSelectorTest, PortraitsTakeTheTargetsInTurn) {
    FrameId selector = Open(UI_CH_SELECTOR_CAPS_TARGETS);
    UiChSelectorState state = State(selector);
    ASSERT_EQ(state.available, 1u);
    EXPECT_EQ(state.targets, 8u);
    const NetCharacterSummary a = Info(u"Aldra", 1), b = Info(u"Borin", 2);
    const UiChSelectorAdd adds[] = {{&a, Model()}, {nullptr, nullptr}, {&b, Model()}};
    for (const UiChSelectorAdd& add : adds)
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    // Layout runs again after the adds so that the cards have their places before the first
    // render.
    FrameLayoutRun();
    Render(selector);
    state = State(selector);
    EXPECT_EQ(state.portraits, 2u) << "two cards, the empty slot has none";
    // The counter names the target used last: it starts at 0 and moves on before each portrait, so
    // two portraits leave it at 2.
    EXPECT_EQ(state.nextTarget, 2u) << "targets 1 and 2";
    // Three more passes over two cards add six portraits, in targets 3, 4, 5, 6, 7 and 0, which
    // brings the running total from 2 to 8.
    for (int i = 0; i < 3; ++i)
        Render(selector);
    state = State(selector);
    EXPECT_EQ(state.portraits, 8u);
    EXPECT_EQ(state.nextTarget, 0u) << "7 wraps to 0";
    // A hidden selector draws none.
    FrameShow(selector, 0);
    // The total is cumulative, so one more drawn pass would have made it 10.
    Render(selector);
    EXPECT_EQ(State(selector).portraits, 8u);
}

} // namespace
