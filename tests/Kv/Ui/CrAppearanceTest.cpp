// The appearance group, its pickers and their doll cells on the recording back end, over
// a composite fixture with ten faces and six hair styles: the cells' pictures and grid,
// the pickers' size, the arrow keys, a picker without choices, the reveal after another
// field changed, activation by hover, the cells' springs, fades, clicks and art.
#include "UiCtlTest.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Ui/Char/CrAppearance.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrPicker.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "cpsdata/CpsDataGen.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Art ids of the sounds played, appended by the hook that SetUp installs. SetUp also empties the
// list, so a test compares against its own sounds alone.
std::vector<uint32_t> g_crAppearanceSounds;
// The context reads its time from here. Nothing resets the value between tests; SetUp only adds
// 1000, so the clock never runs backwards when one process runs several tests.
uint32_t g_crAppearanceNow = 100000;

// The entries are matched by position, so their order must follow the members of CrContextCalls.
// The first one turns the context's notices into frame broadcasts, which is how a change made
// through the context reaches the pickers under test. The second supplies the time, and the rest
// do nothing or return a fixed number.
const CrContextCalls s_crAppearanceCalls = {
    [](uint32_t msgId, uintptr_t data) {
        // The payload travels as an integer and is only cast back here. It may be a plain value
        // and not an address, so it must not be dereferenced on the way.
        FrameBroadcast(msgId, reinterpret_cast<const void*>(data), nullptr);
    },
    [] { return g_crAppearanceNow; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) { return 9u; },
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
};

// The dolls make no composite: each keeps only the word it was given.
const GmDollCalls s_crAppearanceDollCalls = {
    [](uint32_t, uint32_t, uint32_t, const Coord3f*, HModel* model, float*) -> HCompositePlayer {
        *model = nullptr;
        // The model is an output of the call, so it is cleared together with the null result and
        // the caller never reads an unset handle.
        return nullptr;
    },
    [](HCompositePlayer, uint32_t, float*) { return false; },
    [](HCompositePlayer, uint32_t, uint32_t, uint32_t) {},
    [](HCompositePlayer, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](HCompositePlayer, const GuildCliTabard*, uint32_t) {},
    [](HCompositePlayer, uint32_t) {},
    [](HCompositePlayer) {},
    [](HComposite, HModel, const uint32_t*, const uint32_t*, uint32_t, uint32_t) {},
    [](HComposite) -> HComposite { return nullptr; },
    [](HComposite) {},
    [](HComposite) -> HModel { return nullptr; },
    [](uint32_t) { return true; },
    [](HModel, uint32_t, Coord3f*, float*) { return false; },
};

// The tests' numbers rest on these counts. At four cells to a row, ten faces fill two rows and
// leave two cells in a third, while six hair styles need two rows. Changing either count breaks
// the expected heights, positions and arrow targets.
constexpr uint32_t kCrFaces = 10, kCrHairs = 6;

// Each test gets a fresh property context, parsed composite data and a creation context already at
// chapter 1, profession 3, sex 0. The test hooks are process-wide, so whatever SetUp installs has
// to be taken out again in TearDown.
class CrAppearanceTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        // The current property context is remembered so that TearDown can put it back before
        // destroying the one made here.
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        // Chapter 1 (race 0), profession 3, sex 0: ten faces (as the constant tables count
        // them) and six hair styles.
        cpsgen::Data data = cpsgen::Default();
        // Each list is padded with copies of its first entry, so the fixture must already hold at
        // least one. Copies are enough, because the tests tell candidates apart by their position
        // in the appearance word and not by their picture.
        for (auto [type, count] : {std::pair{11u, kCrFaces}, std::pair{13u, kCrHairs}}) {
            std::vector<uint16_t>& list = data.List(0, 3, type);
            while (list.size() < count)
                list.push_back(list.front());
        }
        const std::vector<uint8_t> bytes = cpsgen::Write(data);
        // A fatal assertion in SetUp makes the test framework skip the test body but still run
        // TearDown, so TearDown must cope with a setup that stopped here.
        ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
        GmDollTestSetCalls(&s_crAppearanceDollCalls);
        CrAppearanceTestSetSoundProc([](uint32_t art) { g_crAppearanceSounds.push_back(art); });
        g_crAppearanceSounds.clear();
        // The stubs go in before CrContextInit, so that everything the context does from its first
        // call on goes through them.
        CrContextTestSetCalls(&s_crAppearanceCalls);
        CrContextInit(&m_context, 0);
        CrContextSetRoleplay(&m_context);
        CrContextSetChapter(&m_context, 1);
        CrContextSetProfession(&m_context, 1);
        g_crAppearanceNow += 1000;
        CrContextRequestProfession(&m_context, 3);
        CrContextSetProfession(&m_context, 3);
        // The padded lists belong to profession 3 and sex 0. If the context ended up anywhere
        // else, the candidate counts in the tests would not apply, so the setup stops here.
        ASSERT_EQ(CrContextGetProfession(&m_context), 3u);
        ASSERT_EQ(CrContextGetSex(&m_context), 0u);
    }
    // The property context is switched back before the fixture's own is destroyed, so the current
    // one is never a destroyed one. The base class is torn down last, the reverse of SetUp.
    void TearDown() override {
        CrContextTestSetCalls(nullptr);
        CrAppearanceTestSetSoundProc(nullptr);
        GmDollTestSetCalls(nullptr);
        CompositeDataClear();
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        UiCtlTest::TearDown();
    }
    // Makes a picker for one appearance field, gives it the size it measures for itself and lays
    // it out at (100, 100). Passing false leaves it inactive, for the tests of deferred redraws.
    // The caller destroys the frame.
    FrameId Pick(uint32_t property, bool active = true) {
        const CrAppearancePickCreate create = {&m_context, property, 4};
        const FrameId id = FrameCreate(m_parent, 0x100, 0, CrAppearancePickFrameProc, &create,
                                       nullptr);
        const Coord2f size = FrameMeasure(id, {1024, 768});
        FrameSetRect(id, {100, 100}, size);
        Update();
        if (active)
            Activate(id, 1);
        return id;
    }
    // The flag is carried in the pointer value itself, not in memory it points to: 1 activates and
    // 0 deactivates.
    static void Activate(FrameId pick, uint32_t flag) {
        FrameSendMessage(pick, CR_PICK_MSG_ACTIVATE, reinterpret_cast<const void*>(uintptr_t(flag)),
                         nullptr);
    }
    static FrameId Cell(FrameId pick, uint32_t i) {
        return FrameGetChild(pick, CR_PICK_CHILD_CELL_FIRST + int32_t(i));
    }
    // The stubbed doll keeps the appearance word it was given, so this word tells which candidate
    // a cell pictures.
    static uint32_t Word(FrameId cell) { return GmDollTestGet(cell)->appearance; }
    // Returns the indices of the visible cells, not just their number, so that a gap or a wrong
    // cell fails the comparison too.
    static std::vector<uint32_t> Shown(FrameId pick) {
        std::vector<uint32_t> shown;
        for (uint32_t i = 0; i < CR_PICK_CELLS; ++i)
            if (FrameIsShown(Cell(pick, i)))
                shown.push_back(i);
        return shown;
    }
    static void Key(FrameId pick, uint32_t key) {
        const FrameKeyMsg msg = {key, 0, 0};
        FrameMsgSendToClasses(FrameFromId(pick), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    // One render turn of dt seconds: the cells' springs, then the frame timers.
    static void Turn(float dt) {
        const FrameUpdateMsg msg = {dt, dt};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
        FrameTimerAdvance(dt);
        Update(dt);
    }
    uint32_t Face() { return CrContextGetProperty(&m_context, CHAR_APPEARANCE_FACE); }
    // Positions are relative to the parent: the picker stands at (100, 100), yet its cells are
    // expected at offsets such as 8 + column x 73. The y axis points up, so y0 is the lower edge.
    static Rect2f RectOf(FrameId id) {
        Coord2f position = {}, size = {};
        FrameGetClientGeometry(id, &position, &size, nullptr, nullptr);
        return {position.x, position.y, position.x + size.x, position.y + size.y};
    }

    // The pickers are created with a pointer to this context, so each test destroys its frames
    // before the fixture goes away.
    CrContext m_context;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};

TEST_F(CrAppearanceTest, CellsShowEachCandidateOnTheSameBody) {
    const FrameId pick = Pick(CHAR_APPEARANCE_FACE);
    EXPECT_EQ(Shown(pick), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const uint32_t word = CrContextGetAppearance(&m_context);
    // Encoding all ones gives the bits a field occupies. The mask joins the two fields in which a
    // cell may differ from the context's word, face and height; every bit outside it has to match.
    const uint32_t mask = CharCliAppearanceEncode(CHAR_APPEARANCE_FACE, 0xFFFFFFFF) |
                          CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, 0xFFFFFFFF);
    for (uint32_t i = 0; i < kCrFaces; ++i) {
        const uint32_t shown = Word(Cell(pick, i));
        // Race 0 stores the position itself; the height field is all ones.
        EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_FACE, shown), i);
        EXPECT_EQ(shown & CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, 0xFFFFFFFF),
                  CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, 0xFFFFFFFF));
        EXPECT_EQ(shown & ~mask, word & ~mask) << i;
    }
    // The other sex has one face in the fixture: the cells past it go.
    CrContextSetSex(&m_context, 1);
    // No turn is needed here: an active picker takes a new sex at once, unlike a changed hair
    // colour, which is revealed cell by cell.
    EXPECT_EQ(Shown(pick), std::vector<uint32_t>{0});
    EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_SEX, Word(Cell(pick, 0))), 1u);
    FrameDestroy(pick);
}

TEST_F(CrAppearanceTest, PickerSizeGridAndSelectionMarker) {
    const FrameId faces = Pick(CHAR_APPEARANCE_FACE);
    const FrameId hairs = Pick(CHAR_APPEARANCE_HAIR);
    // 308 x (ceil(n / 4) x 73 + 27).
    EXPECT_EQ(FrameMeasure(faces, {1024, 768}).x, 308.0f);
    // Ten faces take three rows, 3 x 73 + 27 = 246; six hair styles take two, 2 x 73 + 27 = 173.
    EXPECT_EQ(FrameMeasure(faces, {1024, 768}).y, 3 * 73.0f + 27);
    EXPECT_EQ(FrameMeasure(hairs, {1024, 768}).y, 2 * 73.0f + 27);
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_FACE, 6);
    // Two seconds in all, long enough for springs with a smooth time of 0.075 s to come to rest.
    for (uint32_t i = 0; i < 20; ++i)
        Turn(0.1f);
    // Cell 6 is chosen: column 2, row 1, raised by 5.1 and 78.2 wide once settled.
    const float h = 246;
    // (Frame rectangles are snapped to the pixel grid.)
    const float snap = 0.2f;
    // Cell 6 is column 6 % 4 = 2 and row 6 / 4 = 1, so its resting corner is x = 154, y = 246 -
    // 146 - 23 = 77. Growing from 68 to 78.2 adds 10.2, and moving the corner by half of that, to
    // (148.9, 71.9), keeps the cell centred on its place.
    const Rect2f chosen = RectOf(Cell(faces, 6));
    EXPECT_NEAR(chosen.x0, 2 * 73 + 8 - 5.1f, snap);
    EXPECT_NEAR(chosen.y0, h - 2 * 73 - 23 - 5.1f, snap);
    EXPECT_NEAR(chosen.x1 - chosen.x0, 78.2f, snap);
    EXPECT_NEAR(CrAppearanceCellTestGet(Cell(faces, 6)).size, 78.2f, 1e-3);
    EXPECT_NEAR(CrAppearanceCellTestGet(Cell(faces, 6)).lift, 5.1f, 1e-3);
    // Cell 9 is neither chosen nor hovered and keeps its resting place: column 1, row 2, so x = 81
    // and y = 246 - 219 - 23 = 4.
    const Rect2f plain = RectOf(Cell(faces, 9));
    EXPECT_NEAR(plain.x0, 1 * 73 + 8, snap);
    EXPECT_NEAR(plain.y0, h - 3 * 73 - 23, snap);
    EXPECT_NEAR(plain.x1 - plain.x0, 68, snap);
    // The marker follows the chosen cell and is larger than it: it starts at (145.9, 69.9), 3 to
    // the left of and 2 below the raised cell.
    const Rect2f marker = RectOf(FrameGetChild(faces, CR_PICK_CHILD_SELECTION));
    EXPECT_NEAR(marker.x0, 2 * 73 + 8 - 8.1f, snap);
    EXPECT_NEAR(marker.y0, h - 2 * 73 - 23 - 7.1f, snap);
    EXPECT_NEAR(marker.x1 - marker.x0, 85.1f, snap);
    EXPECT_NEAR(marker.y1 - marker.y0, 85.1f, snap);
    // The background covers the grid.
    const Rect2f background = RectOf(FrameGetChild(faces, CR_PICK_CHILD_BACKGROUND));
    EXPECT_EQ(background.x1 - background.x0, 308.0f);
    EXPECT_EQ(background.y1 - background.y0, h);
    FrameDestroy(hairs);
    FrameDestroy(faces);
}

TEST_F(CrAppearanceTest, ArrowKeysOverTenChoices) {
    const FrameId pick = Pick(CHAR_APPEARANCE_FACE);
    // With ten choices the last row holds only cells 8 and 9. Up from 1 wraps to 9 in the same
    // column, but up from 2 would land on a missing cell 10 and so stops at 6. Down from 9 wraps
    // to 1, and left and right run through all ten, from 0 to 9 and back.
    struct Case {
        uint32_t from, key, to;
    } cases[] = {
        {1, CR_PICK_KEY_UP, 9},    {2, CR_PICK_KEY_UP, 6},   {9, CR_PICK_KEY_DOWN, 1},
        {5, CR_PICK_KEY_DOWN, 9},  {0, CR_PICK_KEY_LEFT, 9}, {9, CR_PICK_KEY_RIGHT, 0},
        {4, CR_PICK_KEY_RIGHT, 5}, {6, CR_PICK_KEY_UP, 2},
    };
    for (const Case& c : cases) {
        CrContextSetProperty(&m_context, CHAR_APPEARANCE_FACE, c.from);
        Key(pick, c.key);
        EXPECT_EQ(Face(), c.to) << c.from << " " << c.key;
    }
    // An inactive picker leaves the keys alone.
    Activate(pick, 0);
    Key(pick, CR_PICK_KEY_RIGHT);
    // The last case left face 2 chosen; an accepted key would have moved it to 3.
    EXPECT_EQ(Face(), 2u);
    FrameDestroy(pick);
}

TEST_F(CrAppearanceTest, NoChoicesHideEveryCellAndIgnoreTheKeys) {
    // The face is chosen while the data still holds candidates, so the word has a value other than
    // zero that a stray key could disturb.
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_FACE, 3);
    const uint32_t word = CrContextGetAppearance(&m_context);
    CompositeDataClear();
    const FrameId pick = Pick(CHAR_APPEARANCE_FACE);
    EXPECT_TRUE(Shown(pick).empty());
    // No choices means no rows, which leaves only the fixed 27.
    EXPECT_EQ(FrameMeasure(pick, {1024, 768}).y, 27.0f);
    // The loop relies on the arrow codes being consecutive, with down the lowest and up the
    // highest.
    for (uint32_t key = CR_PICK_KEY_DOWN; key <= CR_PICK_KEY_UP; ++key)
        Key(pick, key);
    EXPECT_EQ(CrContextGetAppearance(&m_context), word);
    FrameDestroy(pick);
}

TEST_F(CrAppearanceTest, AnotherFieldRedrawsOneCellPerTickAndItsOwnOnlyMovesTheSelection) {
    const FrameId faces = Pick(CHAR_APPEARANCE_FACE);
    const FrameId colours = Pick(CHAR_APPEARANCE_HAIR_COLOR);
    const FrameId hairs = Pick(CHAR_APPEARANCE_HAIR, false);
    const uint32_t before = Word(Cell(faces, 0));
    const uint32_t coloursBefore = Word(Cell(colours, 0));
    const uint32_t colour = CrContextGetProperty(&m_context, CHAR_APPEARANCE_HAIR_COLOR);
    // The new colour is 0 or 1, whichever differs from the current one, so this is always a real
    // change.
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_HAIR_COLOR, colour ? 0 : 1);
    const uint32_t now = CrContextGetAppearance(&m_context);
    auto hairColour = [](uint32_t w) { return CharCliAppearanceDecode(CHAR_APPEARANCE_HAIR_COLOR, w); };
    // Nothing redrawn yet; the hair-colour picker only moved its selection.
    EXPECT_EQ(Word(Cell(faces, 0)), before);
    EXPECT_EQ(CrAppearancePickTestGet(colours).revealPending, 0u);
    // A cell of the hair-colour picker shows its own candidate colour, not the chosen one, so its
    // word stays right when the choice moves.
    EXPECT_EQ(Word(Cell(colours, 0)), coloursBefore);
    // Only the targets are compared, because no turn has passed and the springs have not moved
    // yet.
    EXPECT_EQ(CrAppearanceCellTestGet(Cell(colours, colour ? 0 : 1)).sizeTarget, 78.2f);
    EXPECT_EQ(CrAppearanceCellTestGet(Cell(colours, colour)).sizeTarget, 68.0f);
    EXPECT_EQ(CrAppearancePickTestGet(faces).revealPending, 1u);
    EXPECT_EQ(CrAppearancePickTestGet(hairs).revealPending, 1u);
    // After tick t, cells 0 to t - 1 carry the new colour and the others still the old one; at
    // tick 3 that is cells 0, 1 and 2. A turn of 1/32 s reveals exactly one cell.
    for (uint32_t tick = 1; tick <= kCrFaces; ++tick) {
        Turn(0.03125f);
        for (uint32_t i = 0; i < kCrFaces; ++i)
            EXPECT_EQ(hairColour(Word(Cell(faces, i))), hairColour(i < tick ? now : before))
                << tick << " " << i;
    }
    Turn(0.03125f);
    EXPECT_EQ(CrAppearancePickTestGet(faces).revealPending, 0u);
    // The inactive picker waits for its activation, then reveals the same way.
    EXPECT_EQ(hairColour(Word(Cell(hairs, 0))), hairColour(before));
    // Eleven turns have gone by without touching the inactive picker. Activation starts its reveal
    // at cell 0, so after one turn cell 1 is still old.
    Activate(hairs, 1);
    Turn(0.03125f);
    EXPECT_EQ(hairColour(Word(Cell(hairs, 0))), hairColour(now));
    EXPECT_EQ(hairColour(Word(Cell(hairs, 1))), hairColour(before));
    // The height and the profession redraw nothing.
    EXPECT_EQ(CrPickerOnPropertyChanged(CHAR_APPEARANCE_FACE, CHAR_APPEARANCE_HEIGHT),
              CR_PICK_CHANGE_NONE);
    FrameDestroy(hairs);
    FrameDestroy(colours);
    FrameDestroy(faces);
}

TEST_F(CrAppearanceTest, InactivePickersCatchUpOnActivation) {
    const FrameId pick = Pick(CHAR_APPEARANCE_FACE, false);
    EXPECT_EQ(CrAppearancePickTestGet(pick).active, 0u);
    // A new sex while inactive marks the pictures dirty; activation redraws them.
    CrContextSetSex(&m_context, 1);
    EXPECT_EQ(CrAppearancePickTestGet(pick).textsDirty, 1u);
    Activate(pick, 1);
    EXPECT_EQ(CrAppearancePickTestGet(pick).textsDirty, 0u);
    EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_SEX, Word(Cell(pick, 0))), 1u);
    // Outside state 3 activation does nothing.
    CrContextSetState(&m_context, CHAR_CREATE_STATE_BODY);
    Activate(pick, 0);
    // Still active from the call above; the same message takes effect once the state is back.
    EXPECT_EQ(CrAppearancePickTestGet(pick).active, 1u);
    CrContextSetState(&m_context, CHAR_CREATE_STATE_APPEARANCE);
    Activate(pick, 0);
    EXPECT_EQ(CrAppearancePickTestGet(pick).active, 0u);
    FrameDestroy(pick);
}

TEST_F(CrAppearanceTest, CellsRiseOnHoverFadeAndPickOnClick) {
    const FrameId pick = Pick(CHAR_APPEARANCE_HAIR);
    // This must not be the chosen hair style: the cell is expected to shrink back to 68 when the
    // pointer leaves, whereas a chosen cell rests at 78.2.
    const FrameId cell = Cell(pick, 4);
    FrameMsgSendToClasses(FrameFromId(cell), FRAME_MSG_HOVER, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    CrAppearanceCellState state = CrAppearanceCellTestGet(cell);
    EXPECT_EQ(state.sizeTarget, 78.2f);
    EXPECT_EQ(state.liftTarget, 5.1f);
    // A raised cell is 78.2 wide on a grid of 73 and overlaps its neighbours, so it moves to a
    // higher layer while hovered.
    EXPECT_EQ(FrameGetLayer(cell), 2);
    // One step of 0.1 s, smooth time 0.075: x = 2.6667, decay = 1 / (1 + x + x^2 / 2 + x^3 / 6)
    // = 0.096314; size 78.2 + (-10.2 - 27.2) x decay = 74.598, lift 5.1 - 18.7 x decay = 3.299.
    Turn(0.1f);
    // The getter returned a copy, so the state has to be fetched again after the turn.
    state = CrAppearanceCellTestGet(cell);
    EXPECT_NEAR(state.size, 74.598f, 1e-3);
    EXPECT_NEAR(state.lift, 3.299f, 1e-3);
    for (uint32_t i = 0; i < 20; ++i)
        Turn(0.1f);
    EXPECT_NEAR(CrAppearanceCellTestGet(cell).lift, 5.1f, 1e-3);
    FrameMsgSendToClasses(FrameFromId(cell), FRAME_MSG_HOVER, nullptr, nullptr);
    EXPECT_EQ(CrAppearanceCellTestGet(cell).sizeTarget, 68.0f);
    EXPECT_EQ(CrAppearanceCellTestGet(cell).liftTarget, 0.0f);
    EXPECT_EQ(FrameGetLayer(cell), 1);

    const FrameMouseMsg click = {0, 0, 0.5f, 0.5f, 1, 1, 0};
    FrameMsgSendToClasses(FrameFromId(cell), FRAME_MSG_MOUSE_DOWN, &click, nullptr);
    EXPECT_EQ(CrContextGetProperty(&m_context, CHAR_APPEARANCE_HAIR), 4u);
    // Exactly one sound, from the click; the pointer entering and leaving the cell added none.
    EXPECT_EQ(g_crAppearanceSounds, std::vector<uint32_t>{175330});

    // A fade out over 0.5 s, one step per 1/60 s.
    const CrAppearanceCellFade out = {1, 0, 0.5f};
    FrameSendMessage(cell, CR_CELL_MSG_FADE, &out, nullptr);
    for (uint32_t step = 0; step < 15; ++step)
        Turn(1.0f / 60);
    // Fifteen steps are 0.25 s, half of the fade. One step changes the opacity by 1/30, more than
    // the tolerance of 0.02, so a missing or extra step fails.
    EXPECT_NEAR(CrAppearanceCellTestGet(cell).opacity, 0.5f, 0.02f);
    EXPECT_NEAR(FrameGetOpacity(cell), 0.5f, 0.02f);
    // Turned back half way: from the current opacity at the same pace.
    const CrAppearanceCellFade in = {0, 1, 0.5f};
    FrameSendMessage(cell, CR_CELL_MSG_FADE, &in, nullptr);
    // From 0.5 to 1 at the pace of a full fade in 0.5 s takes 0.25 s, or 15 steps. After 14 it
    // must still be running; the two further turns leave room for rounding in the summed time.
    for (uint32_t step = 0; step < 14; ++step)
        Turn(1.0f / 60);
    EXPECT_EQ(CrAppearanceCellTestGet(cell).fading, 1u);
    Turn(1.0f / 60);
    Turn(1.0f / 60);
    EXPECT_EQ(CrAppearanceCellTestGet(cell).fading, 0u);
    EXPECT_EQ(CrAppearanceCellTestGet(cell).opacity, 1.0f);
    FrameDestroy(pick);
}

TEST_F(CrAppearanceTest, ArtOfCellsBackgroundAndLabel) {
    const FrameId pick = Pick(CHAR_APPEARANCE_FACE);
    const FrameId cell = Cell(pick, 0);
    Decode();
    FrameInvalidateLayout(pick, 1);
    Turn(0.1f);
    const UiCtlTestRecord art = Find(Paint(cell), UI_CTL_CONTENT_ART, 0);
    EXPECT_EQ(art.art, 164435u);
    const Rect2f r = RectOf(cell);
    // The picture is drawn 5 units wider and taller than the cell's frame.
    EXPECT_NEAR(art.rect.x1 - art.rect.x0, r.x1 - r.x0 + 5, 1e-3);
    EXPECT_NEAR(art.rect.y1 - art.rect.y0, r.y1 - r.y0 + 5, 1e-3);
    const UiCtlTestRecord border =
        Find(Paint(FrameGetChild(pick, CR_PICK_CHILD_BACKGROUND)), UI_CTL_CONTENT_BORDER, 0);
    EXPECT_EQ(border.art, 164437u);
    const FrameInsets insets = FrameGetInsets(FrameGetChild(pick, CR_PICK_CHILD_BACKGROUND));
    EXPECT_EQ(insets.left, 13.0f);
    EXPECT_EQ(insets.bottom, 10.0f);
    EXPECT_EQ(insets.right, 11.0f);
    EXPECT_EQ(insets.top, 13.0f);
    // The label's text stays coded here: give it a size of its own.
    const FrameId label = FrameGetChild(pick, CR_PICK_CHILD_LABEL);
    FrameSetRect(label, {0, 246}, {100, 20});
    const UiCtlTestRecord back = Find(Paint(label), UI_CTL_CONTENT_ART, 0);
    EXPECT_EQ(back.art, 164439u);
    // The backing art keeps its own 256 x 64 size and is not fitted to the label's 100 x 20
    // rectangle.
    EXPECT_EQ(back.rect.x1 - back.rect.x0, 256.0f);
    EXPECT_EQ(back.rect.y1 - back.rect.y0, 64.0f);
    FrameDestroy(pick);
}

TEST_F(CrAppearanceTest, GroupMakesFourPickersAndTheHoveredOneIsActive) {
    const FrameId group = FrameCreate(m_parent, 0, 0, CrAppearanceFrameProc, &m_context, nullptr);
    FrameSetRect(group, {0, 0}, {1024, 768});
    Update();
    // The results below follow the order of this table, not the child codes: position 1 is the
    // hair style (code 0) and position 3 the face (code 2).
    const struct {
        int32_t code;
        uint32_t property;
    } picks[] = {{3, CHAR_APPEARANCE_SKIN_COLOR}, {0, CHAR_APPEARANCE_HAIR},
                 {1, CHAR_APPEARANCE_HAIR_COLOR}, {2, CHAR_APPEARANCE_FACE}};
    std::vector<uint32_t> active;
    for (const auto& p : picks)
        active.push_back(CrAppearancePickTestGet(FrameGetChild(group, p.code)).active);
    // The hair-style picker is active from the start, before any hover.
    EXPECT_EQ(active, (std::vector<uint32_t>{0, 1, 0, 0}));
    // Hair style at (20, H - h - 36); the face picker at the right edge.
    const FrameId hairs = FrameGetChild(group, 0);
    const Rect2f hr = RectOf(hairs);
    EXPECT_EQ(hr.x0, 20.0f);
    EXPECT_EQ(hr.y0, 768 - (2 * 73.0f + 27) - 36);
    const Rect2f fr = RectOf(FrameGetChild(group, 2));
    EXPECT_EQ(fr.x0, 1024 - 308.0f - 20);
    EXPECT_EQ(fr.y0, 768 - (3 * 73.0f + 27) - 36);
    // The pointer over a face cell activates the face picker only.
    const FrameHoverChangedMsg hover = {Cell(FrameGetChild(group, 2), 5), 0};
    // The message names a cell, not a picker, so the group has to find out which of its pickers
    // the hovered frame belongs to.
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &hover, nullptr);
    active.clear();
    for (const auto& p : picks)
        active.push_back(CrAppearancePickTestGet(FrameGetChild(group, p.code)).active);
    EXPECT_EQ(active, (std::vector<uint32_t>{0, 0, 0, 1}));
    FrameDestroy(group);
}

} // namespace
