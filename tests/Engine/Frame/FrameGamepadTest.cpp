// Gamepad input on a real interactive event context: the pad's state comes from the
// event loop's reader seam, so every press is a posted event of a real turn.
#include "Engine/Event/EvtTestUtil.h"

#include "FrameTestLog.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace evt_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The pad as the tests set it. Press, Release and direct writes change it, and nothing reaches the
// frames until a turn reads it through PadTestReader.
OsGamepadState s_padState;
// Messages in the order the frames received them, one line of text each, starting with the frame's
// id. Heard() hands the list over and empties it.
std::vector<std::string> s_padHeard;
// Key events as "down N" or "up N". They come from PadTestKeyFeed, or from PadTestKeyProc in the
// test that removes the feed.
std::vector<std::string> s_padKeys;
// Messages each frame marks handled.
std::map<FrameId, std::set<uint32_t>> s_padHandles;

// Only pad 0 is present. Answering true for other numbers would make the same state arrive from
// several pads, and each press would be recorded more than once.
bool PadTestReader(uint32_t pad, OsGamepadState* state) {
    if (pad)
        return false;
    *state = s_padState;
    return true;
}

// Stands in for the delivery of mapped keys, so a test can check them without a frame that has the
// key focus.
void PadTestKeyFeed(bool down, uint32_t key) {
    s_padKeys.push_back(FrameTestFmt("%s%u", down ? "down " : "up ", key));
}

// Writes each gamepad or hover message down as text, then marks it handled if the test has listed
// that message for the frame in s_padHandles. How param is read depends on the message: a hover
// carries its number in the pointer value itself, the others point to a record.
int PadTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Not a real address for every message. Only the cases whose param points to at least the
    // words they use may index it; the hover case must not.
    auto words = static_cast<const uint32_t*>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_HOVER:
        s_padHeard.push_back(FrameTestFmt("%u hover %u", hdr->frameId, unsigned(reinterpret_cast<uintptr_t>(param))));
        break;
    case FRAME_MSG_HOVER_CHANGED:
        s_padHeard.push_back(FrameTestFmt("%u changed %u<-%u", hdr->frameId, words[0], words[1]));
        break;
    case FRAME_MSG_GAMEPAD_ACTION:
        s_padHeard.push_back(FrameTestFmt("%u action %u", hdr->frameId, words[1]));
        break;
    case FRAME_MSG_GAMEPAD_STATE:
        s_padHeard.push_back(FrameTestFmt("%u state %.2f", hdr->frameId,
                                          double(static_cast<const FrameGamepadStateMsg*>(param)->axes[0])));
        break;
    case FRAME_MSG_GAMEPAD_BUTTON_DOWN:
        s_padHeard.push_back(FrameTestFmt("%u down %u", hdr->frameId, words[1]));
        break;
    case FRAME_MSG_GAMEPAD_BUTTON_UP:
        s_padHeard.push_back(FrameTestFmt("%u up %u", hdr->frameId, words[1]));
        break;
    case FRAME_MSG_GAMEPAD_CONNECTED:
        s_padHeard.push_back(FrameTestFmt("%u connected %u", hdr->frameId, words[0]));
        break;
    case FRAME_MSG_GAMEPAD_DISCONNECTED:
        s_padHeard.push_back(FrameTestFmt("%u disconnected %u", hdr->frameId, words[0]));
        break;
    // Leaves before the handled check, so result is written only for the messages listed above.
    default:
        return 0;
    }
    // The subscript adds an empty set for a frame seen for the first time, so a frame without an
    // entry handles nothing.
    if (s_padHandles[hdr->frameId].count(hdr->msgId))
        *static_cast<uint32_t*>(result) = 1;
    return 0;
}

// The image control as the indicator uses it.
std::vector<std::string> s_padImageSets;
int PadTestImageProc(const FrameMsgHdr*, const void*, void*) {
    return 0;
}
// Records the material only as 1 or 0, since its handle value can't be predicted. The sizes and
// coordinates follow in argument order.
int PadTestSetImage(FrameId frameId, HGrMaterial material, Coord2f size, Coord2f extent, Coord2f origin) {
    s_padImageSets.push_back(FrameTestFmt("%u %d %gx%g (%g,%g) (%g,%g)", frameId, material != nullptr,
                                          double(size.x), double(size.y), double(extent.x),
                                          double(extent.y), double(origin.x), double(origin.y)));
    return 1;
}

class FrameGamepadTest : public EventTest {
protected:
    // The file-level lists outlive each test, so they are emptied here. The reader, the key feed
    // and the start hook must be in place before Start(), because the frame system comes up inside
    // the context and may read the pad from then on.
    void SetUp() override {
        EventTest::SetUp();
        EventOsTestReset();
        s_padState = {};
        s_padHeard.clear();
        s_padKeys.clear();
        s_padHandles.clear();
        s_padImageSets.clear();
        EventOsTestSetGamepadReader(&PadTestReader);
        FrameGamepadTestSetKeyFeed(&PadTestKeyFeed);
        // StartFrames is virtual and is called through this hook after construction, so a derived
        // fixture's override is the one that runs.
        Hooks()[EVENT_START] = [this](const EventInfo*, const void*) { StartFrames(); };
        m_context = Create();
        Start();
    }
    // In the context's first turn.
    virtual void StartFrames() {
        // Without a device the fixture gives the screen size itself, 1024 x 768, which the
        // coordinates in the tests rely on, and hooks up the gamepad by its own call.
        FrameInitialize();
        FrameComputeScale(1024, 768);
        FrameLayoutRun();
        FrameGamepadInitialize();
    }
    // The frames go before the event context they were started in. The reader and key feed are
    // taken out last, so that later tests don't run through these functions.
    void TearDown() override {
        FrameShutdown();
        FrameIdReleasePending();
        FrameSetImageControl(nullptr, nullptr);
        EventTest::TearDown();
        EventOsTestSetGamepadReader(nullptr);
        FrameGamepadTestSetKeyFeed(nullptr);
        EventOsTestReset();
    }
    // Moves both clocks on before running, so a state change made just before the call is seen by
    // a turn with a later time.
    void Turn() {
        F().ms += 16;
        F().us += 1000000;
        Run();
    }
    // Leaves the button down until Release, so several can be held at once. The number is a bit
    // position and must stay below 32; button 3 sets the value 8.
    void Press(uint32_t button) {
        s_padState.buttons |= 1u << button;
        Turn();
    }
    void Release(uint32_t button) {
        s_padState.buttons &= ~(1u << button);
        Turn();
    }
    // Two turns, one for each edge. Setting and clearing the bit within a single turn would show
    // the reader no change at all.
    void Click(uint32_t button) {
        Press(button);
        Release(button);
    }
    // The position is relative to the parent, with y growing upward. The last argument of
    // FrameSetGamepadFlags names flags to take away, so none are removed here.
    static FrameId Make(FrameId parent, Coord2f pos, Coord2f size, uint32_t flags) {
        FrameId id = FrameCreate(parent, 0, 0, PadTestProc, nullptr, nullptr);
        FrameSetRect(id, pos, size);
        FrameSetGamepadFlags(id, flags, 0);
        return id;
    }
    // A 20 x 20 focusable frame centred on the point.
    static FrameId MakeAt(FrameId parent, Coord2f centre) {
        return Make(parent, {centre.x - 10, centre.y - 10}, {20, 20}, FRAME_GAMEPAD_ENABLE_FOCUS);
    }
    // Swapping with an empty list both returns and clears the record, so each expectation covers
    // just what came since the previous call. Tests also call it for its clearing alone.
    static std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        heard.swap(s_padHeard);
        return heard;
    }
    static std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        keys.swap(s_padKeys);
        return keys;
    }
    // Returns 0 when nothing has the focus, which lets tests compare ids without touching a null
    // frame.
    static FrameId Focus() {
        Frame* focus = FrameGamepadGetFocus();
        return focus ? FrameGetId(focus) : 0;
    }
    EventContext* m_context = nullptr;
};

// The calls to the front run top, a, b, stateOnly, so within a layer the order is stateOnly, b, a.
// The frame top was moved first but still leads through its layer 5. The frame unlisted has the
// button flag yet was never moved to the front, and hears nothing.
TEST_F(FrameGamepadTest, RawMessagesGoByLayerThenLatestMovedToFrontUntilHandled) {
    FrameId a = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ENABLE_BUTTONS);
    FrameId b = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ENABLE_BUTTONS | FRAME_GAMEPAD_ENABLE_STATE);
    FrameId top = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ENABLE_BUTTONS);
    FrameId unlisted = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ENABLE_BUTTONS);
    FrameId stateOnly = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ENABLE_STATE);
    FrameSetLayer(top, 5);
    for (FrameId id : {top, a, b, stateOnly})
        FrameGamepadMoveToFront(id);
    (void)unlisted;
    Heard();

    EXPECT_FALSE(FrameGamepadIsModeOn());
    Press(GAMEPAD_BUTTON_X);
    EXPECT_TRUE(FrameGamepadIsModeOn());
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u down 3", top), FrameTestFmt("%u down 3", b),
                                     FrameTestFmt("%u down 3", a)));
    // Moving a to the front puts it before b; b's answer ends the delivery.
    FrameGamepadMoveToFront(a);
    // Here a marks the release handled, so delivery stops at it. The frame top is ahead of a and
    // still hears the release; b, now behind a, does not.
    s_padHandles[a].insert(FRAME_MSG_GAMEPAD_BUTTON_UP);
    Release(GAMEPAD_BUTTON_X);
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u up 3", top), FrameTestFmt("%u up 3", a)));

    // An axis change reaches only frames with the state flag: stateOnly first, then b. The frame a
    // is at the front but lacks the flag.
    s_padState.leftX = 0.5f;
    Turn();
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u state 0.50", stateOnly), FrameTestFmt("%u state 0.50", b)));
    // Flags can be taken away again.
    FrameSetGamepadFlags(stateOnly, 0, FRAME_GAMEPAD_ENABLE_STATE);
    s_padState.leftX = 0.25f;
    Turn();
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u state 0.25", b)));
}

TEST_F(FrameGamepadTest, ButtonMapsFollowTheHeldModifierAndReleaseSendsThePressedKey) {
    uint32_t plain[GAMEPAD_BUTTON_COUNT] = {}, left[GAMEPAD_BUTTON_COUNT] = {},
             right[GAMEPAD_BUTTON_COUNT] = {};
    plain[GAMEPAD_BUTTON_Y] = 40;
    left[GAMEPAD_BUTTON_Y] = 41;
    right[GAMEPAD_BUTTON_Y] = 42;
    // A key for the trigger itself, which must never show up in the lists below, because a trigger
    // with a map of its own acts as a modifier.
    plain[GAMEPAD_BUTTON_LEFT_TRIGGER] = 77;
    // Modifier 0 is the map used while no modifier is held; the next two calls name the trigger
    // that selects each map.
    FrameSetGamepadButtonMap(0, GAMEPAD_BUTTON_COUNT, plain);
    FrameSetGamepadButtonMap(GAMEPAD_BUTTON_LEFT_TRIGGER, GAMEPAD_BUTTON_COUNT, left);
    FrameSetGamepadButtonMap(GAMEPAD_BUTTON_RIGHT_TRIGGER, GAMEPAD_BUTTON_COUNT, right);
    FrameId listener = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ENABLE_BUTTONS);
    FrameGamepadMoveToFront(listener);

    Click(GAMEPAD_BUTTON_Y);
    EXPECT_THAT(Keys(), ElementsAre("down 40", "up 40"));
    // The modifier itself is consumed: no message and no key of its own.
    Press(GAMEPAD_BUTTON_LEFT_TRIGGER);
    Press(GAMEPAD_BUTTON_Y);
    // The trigger goes up before Y does. Y's release must still send 41, the key that went down;
    // looking the map up again would send 40 and leave 41 held.
    Release(GAMEPAD_BUTTON_LEFT_TRIGGER);
    Release(GAMEPAD_BUTTON_Y);
    EXPECT_THAT(Keys(), ElementsAre("down 41", "up 41"));
    // The right trigger's map wins when both are held.
    Press(GAMEPAD_BUTTON_LEFT_TRIGGER);
    Press(GAMEPAD_BUTTON_RIGHT_TRIGGER);
    Click(GAMEPAD_BUTTON_Y);
    Release(GAMEPAD_BUTTON_RIGHT_TRIGGER);
    Release(GAMEPAD_BUTTON_LEFT_TRIGGER);
    EXPECT_THAT(Keys(), ElementsAre("down 42", "up 42"));
    // Three clicks of Y, button 4, give three pairs. The raw messages are the same whichever map
    // supplied the key, and the triggers add none.
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u down 4", listener), FrameTestFmt("%u up 4", listener),
                                     FrameTestFmt("%u down 4", listener), FrameTestFmt("%u up 4", listener),
                                     FrameTestFmt("%u down 4", listener), FrameTestFmt("%u up 4", listener)));
    // A number beyond the pad's buttons (recorded input) is ignored.
    Click(20);
    EXPECT_THAT(Keys(), IsEmpty());
    EXPECT_THAT(Heard(), IsEmpty());
}

TEST_F(FrameGamepadTest, NavigationButtonsAreConsumedOnlyWhileNavigating) {
    uint32_t plain[GAMEPAD_BUTTON_COUNT] = {};
    plain[GAMEPAD_BUTTON_PAD_DOWN] = 50;
    plain[GAMEPAD_BUTTON_A] = 51;
    FrameSetGamepadButtonMap(0, GAMEPAD_BUTTON_COUNT, plain);
    FrameId listener = Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ENABLE_BUTTONS);
    FrameGamepadMoveToFront(listener);
    FrameId item = MakeAt(0, {100, 700});
    FrameLayoutRun();

    // With no focus, a direction button is an ordinary one: it sends its mapped key and its raw
    // messages as button 13.
    Click(GAMEPAD_BUTTON_PAD_DOWN);
    EXPECT_THAT(Keys(), ElementsAre("down 50", "up 50"));
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u down 13", listener), FrameTestFmt("%u up 13", listener)));

    // Starts navigation. The item is the only frame that can take the focus, since the listener
    // has just the button flag.
    Click(GAMEPAD_BUTTON_BACK);
    EXPECT_EQ(Focus(), item);
    Heard();
    // A focus that takes actions hears them; one it leaves unhandled runs as built in.
    FrameSetGamepadFlags(item, FRAME_GAMEPAD_ENABLE_ACTIONS, 0);
    // Marking the action handled keeps the built-in enter and move steps from running, so the
    // focus stays on the item through all five clicks.
    s_padHandles[item].insert(FRAME_MSG_GAMEPAD_ACTION);
    for (uint32_t button : {GAMEPAD_BUTTON_A, GAMEPAD_BUTTON_PAD_DOWN, GAMEPAD_BUTTON_PAD_LEFT,
                            GAMEPAD_BUTTON_PAD_UP, GAMEPAD_BUTTON_PAD_RIGHT})
        Click(button);
    EXPECT_THAT(Keys(), IsEmpty());
    // One action for each press and none for the releases. The listener is at the front for
    // buttons, but hears nothing while they drive navigation.
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u action 1", item), FrameTestFmt("%u action 6", item),
                                     FrameTestFmt("%u action 3", item), FrameTestFmt("%u action 5", item),
                                     FrameTestFmt("%u action 4", item)));
    // With the action no longer marked handled, the next B falls through to the built-in step
    // back.
    s_padHandles[item].clear();
    Click(GAMEPAD_BUTTON_B); // back at the top ends navigation
    EXPECT_EQ(Focus(), 0u);
    Heard();
    // The pressed button's release after navigation ended is still consumed.
    Click(GAMEPAD_BUTTON_BACK);
    // A goes down while navigating and comes up after BACK has ended it. If the release were
    // judged by the mode at that moment, an "up 51" would arrive without its "down 51".
    Press(GAMEPAD_BUTTON_A);
    Click(GAMEPAD_BUTTON_BACK);
    Release(GAMEPAD_BUTTON_A);
    EXPECT_THAT(Keys(), IsEmpty());
    Heard();
    Click(GAMEPAD_BUTTON_A);
    EXPECT_THAT(Keys(), ElementsAre("down 51", "up 51"));
}

// Scenes of 20 x 20 focusable frames: the first is the focus (the frame nearest to the
// top-left corner), the others are candidates; a hidden one is never taken.
struct PadSearchCase {
    const char* name;
    std::vector<Coord2f> centres;
    uint32_t button;
    int expected; // index into centres
    // Index into centres of the frame to hide, or -1 for none. Index 0 is the expected starting
    // focus and must stay visible.
    int hidden = -1;
};

TEST_F(FrameGamepadTest, DirectionalSearchScoresDirectionAndDistance) {
    // As shares of the 1024 x 768 screen, the second scene sets a frame 0.10 across and 0.12 down,
    // about 0.15 away, against one 0.59 straight ahead: the near one wins although it is steeply
    // off the line. In the third scene the slanted frame is 0.29 across and 0.39 down, about 0.49
    // away, and loses to one 0.92 straight ahead.
    const PadSearchCase cases[] = {
        {"straight ahead", {{40, 700}, {300, 700}}, GAMEPAD_BUTTON_PAD_RIGHT, 1},
        {"nearer beats more direct", {{40, 700}, {140, 610}, {640, 700}}, GAMEPAD_BUTTON_PAD_RIGHT, 1},
        {"heights count against the screen height",
         {{40, 700}, {340, 400}, {980, 700}}, GAMEPAD_BUTTON_PAD_RIGHT, 2},
        {"nothing in front keeps the focus", {{40, 700}, {300, 700}}, GAMEPAD_BUTTON_PAD_LEFT, 0},
        {"down is toward lower y", {{40, 700}, {40, 400}}, GAMEPAD_BUTTON_PAD_DOWN, 1},
        {"up from the top finds nothing", {{40, 700}, {40, 400}}, GAMEPAD_BUTTON_PAD_UP, 0},
        {"hidden frames are passed over", {{40, 700}, {140, 700}, {600, 700}}, GAMEPAD_BUTTON_PAD_RIGHT, 2, 1},
    };
    for (const PadSearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel can't take the focus, so its children are candidates at once. It starts at the
        // origin, which makes their positions screen positions, and destroying it clears the scene
        // for the next case.
        FrameId panel = Make(0, {0, 0}, {1024, 768}, 0);
        std::vector<FrameId> ids;
        for (Coord2f centre : c.centres)
            ids.push_back(MakeAt(panel, centre));
        if (c.hidden >= 0) {
            Frame* frame = FrameFromId(ids[size_t(c.hidden)]);
            frame->state.Set(frame, FRAME_STATE_HIDDEN, 0);
        }
        // The search works on laid-out rectangles, so the new frames need a layout before
        // navigation starts.
        FrameLayoutRun();
        // BACK is held during the move: navigation starts on its press, and its release must not
        // end it.
        Press(GAMEPAD_BUTTON_BACK);
        ASSERT_EQ(Focus(), ids[0]);
        Click(c.button);
        EXPECT_EQ(Focus(), ids[size_t(c.expected)]);
        Release(GAMEPAD_BUTTON_BACK);
        // A second press of BACK switches navigation off, so that the next case starts without a
        // focus.
        Click(GAMEPAD_BUTTON_BACK);
        EXPECT_EQ(Focus(), 0u);
        FrameDestroy(panel);
    }
}

TEST_F(FrameGamepadTest, EnterAndBackMoveBetweenLevelsWithinTheScope) {
    FrameId watcher = Make(0, {0, 0}, {1, 1}, 0);
    FrameSubscribe(watcher, FRAME_MSG_HOVER_CHANGED);
    FrameId group = Make(0, {0, 600}, {400, 168}, FRAME_GAMEPAD_ENABLE_FOCUS);
    FrameId first = MakeAt(group, {50, 100}); // (50, 700) on the screen
    FrameId second = MakeAt(group, {200, 100});
    // Nearer to the first than the second is, but outside their group.
    FrameId outside = MakeAt(0, {60, 500});
    FrameLayoutRun();

    Click(GAMEPAD_BUTTON_BACK);
    EXPECT_EQ(Focus(), group); // focusable frames hide their children from the start
    // Enters the group and takes the child nearest to the top-left corner: first at (50, 700),
    // rather than second at (200, 700).
    Click(GAMEPAD_BUTTON_A);
    EXPECT_EQ(Focus(), first);
    // The frame outside lies straight below first, but the search keeps to the children of the
    // entered group.
    Click(GAMEPAD_BUTTON_PAD_DOWN);
    EXPECT_EQ(Focus(), first);
    Click(GAMEPAD_BUTTON_PAD_RIGHT);
    EXPECT_EQ(Focus(), second);
    Heard();
    Click(GAMEPAD_BUTTON_B);
    EXPECT_EQ(Focus(), group);
    // The old focus is told first, then the new one, and the subscriber last, with the new id
    // before the old.
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u hover 0", second), FrameTestFmt("%u hover 1", group),
                                     FrameTestFmt("%u changed %u<-%u", watcher, group, second)));
    Click(GAMEPAD_BUTTON_PAD_DOWN);
    EXPECT_EQ(Focus(), outside);
    Click(GAMEPAD_BUTTON_B);
    EXPECT_EQ(Focus(), 0u);
    // When navigation ends there is no new frame to tell, so only the old one hears a hover
    // message and the change reports 0 as the new id.
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u hover 0", group), FrameTestFmt("%u hover 1", outside),
                                     FrameTestFmt("%u changed %u<-%u", watcher, outside, group),
                                     FrameTestFmt("%u hover 0", outside),
                                     FrameTestFmt("%u changed 0<-%u", watcher, outside)));

    // A scope of its own: back stops at it, and its own focus flag makes it the focus.
    EXPECT_TRUE(FrameSetGamepadFocus(group));
    EXPECT_EQ(Focus(), group);
    Click(GAMEPAD_BUTTON_PAD_DOWN); // the scope itself has nowhere to go
    EXPECT_EQ(Focus(), group);
    // Without its focus flag the same scope can't be the focus itself, so the focus goes to the
    // best frame inside it.
    FrameSetGamepadFlags(group, 0, FRAME_GAMEPAD_ENABLE_FOCUS);
    EXPECT_TRUE(FrameSetGamepadFocus(group));
    EXPECT_EQ(Focus(), first);
    Click(GAMEPAD_BUTTON_PAD_DOWN); // the scope bounds the search
    EXPECT_EQ(Focus(), first);
    Click(GAMEPAD_BUTTON_B);
    EXPECT_EQ(Focus(), 0u);
    // Nothing to focus inside: navigation stays off.
    EXPECT_FALSE(FrameSetGamepadFocus(watcher));
    EXPECT_EQ(Focus(), 0u);
}

TEST_F(FrameGamepadTest, LeavingGamepadModeOrLosingTheFocusEndsNavigation) {
    FrameId item = MakeAt(0, {100, 700});
    FrameId other = MakeAt(0, {300, 700});
    FrameLayoutRun();
    EXPECT_FALSE(FrameSetGamepadFocus(0)); // not in gamepad mode
    EXPECT_EQ(Focus(), 0u);
    // Gamepad mode is a precondition for setting the focus. Scope 0 then means the whole screen,
    // where the item is nearest to the top-left corner.
    FrameSetGamepadMode(true);
    EXPECT_TRUE(FrameSetGamepadFocus(0));
    EXPECT_EQ(Focus(), item);
    // Switching on a mode that is already on must not restart navigation or drop the focus.
    FrameSetGamepadMode(true);
    EXPECT_EQ(Focus(), item);
    Heard();
    FrameSetGamepadMode(false);
    EXPECT_EQ(Focus(), 0u);
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u hover 0", item)));

    Click(GAMEPAD_BUTTON_BACK);
    EXPECT_EQ(Focus(), item);
    // Destroying the focused frame ends navigation instead of passing the focus to a neighbour.
    // The next BACK therefore starts afresh and finds the other frame.
    FrameDestroy(item);
    EXPECT_EQ(Focus(), 0u);
    Click(GAMEPAD_BUTTON_BACK);
    EXPECT_EQ(Focus(), other);
    // A full relayout drops the focus.
    FrameRelayoutAll();
    EXPECT_EQ(Focus(), 0u);
}

TEST_F(FrameGamepadTest, TheIndicatorFollowsTheFocusPoint) {
    // The image control must be known before the focus image is set, because the indicator is
    // created as a frame of that class.
    FrameSetImageControl(PadTestImageProc, PadTestSetImage);
    FrameSetGamepadFocusImage(u"Missing\\Focus.tga", {32, 16}, {4, 2});
    FrameId indicator = FrameGetChild(0, 0);
    ASSERT_NE(indicator, 0u);
    // This pointer is good only while the indicator exists. Its last use is the hidden check just
    // before the image is removed, which destroys the frame.
    Frame* frame = FrameFromId(indicator);
    EXPECT_TRUE(FrameHasClass(indicator, PadTestImageProc));
    EXPECT_EQ(FrameGetStyle(indicator) & FRAME_STYLE_OVERLAY, FRAME_STYLE_OVERLAY);
    EXPECT_EQ(FrameGetLayer(indicator), 0x7FFFFFFF);
    EXPECT_THAT(s_padImageSets, ElementsAre(FrameTestFmt("%u 1 32x16 (1,1) (0,0)", indicator)));
    EXPECT_TRUE(frame->state.Test(FRAME_STATE_HIDDEN));

    FrameId item = Make(0, {100, 200}, {60, 40}, FRAME_GAMEPAD_ENABLE_FOCUS);
    FrameSetGamepadParams(item, {10, 5});
    FrameLayoutRun();
    Click(GAMEPAD_BUTTON_BACK);
    FrameLayoutRun();
    EXPECT_FALSE(frame->state.Test(FRAME_STATE_HIDDEN));
    // The hot spot (from the image's top-left) lies on the focus point (110, 205).
    EXPECT_EQ(frame->rect.m_frame.x0, 106.0f);
    EXPECT_EQ(frame->rect.m_frame.y0, 191.0f);
    EXPECT_EQ(frame->rect.m_frame.x1 - frame->rect.m_frame.x0, 32.0f);

    // A change inside the focus takes the indicator to the focus's centre (130, 220).
    FrameId inner = Make(item, {0, 0}, {5, 5}, 0);
    FrameLayoutRun();
    FrameLayoutRun();
    // The same sum for the centre (130, 220): 130 - 4 gives 126, and 220 + 2 - 16 gives 206. The
    // offset set by FrameSetGamepadParams no longer counts.
    EXPECT_EQ(frame->rect.m_frame.x0, 126.0f);
    EXPECT_EQ(frame->rect.m_frame.y0, 206.0f);
    (void)inner;

    Click(GAMEPAD_BUTTON_BACK);
    EXPECT_TRUE(frame->state.Test(FRAME_STATE_HIDDEN));
    FrameSetGamepadFocusImage(nullptr, {0, 0}, {0, 0});
    EXPECT_FALSE(FrameIsValid(indicator));
}

TEST_F(FrameGamepadTest, ConnectionsAreBroadcast) {
    FrameId watcher = Make(0, {0, 0}, {1, 1}, 0);
    FrameSubscribe(watcher, FRAME_MSG_GAMEPAD_CONNECTED);
    // Forgets that pad 0 was already reported. The reader still answers for it, so the next turn
    // announces it as new.
    EventOsTestReset();
    Turn();
    EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u connected 0", watcher)));
    // A pad being plugged in is not input, so it must not switch the mode.
    EXPECT_FALSE(FrameGamepadIsModeOn());
}

// Calls the handlers directly with made-up records, since the event loop would only post records
// of the right size. One frame takes all five kinds, through its flags and its two subscriptions.
TEST_F(FrameGamepadTest, RecordsOfAnotherSizeAreIgnored) {
    FrameId a =
        Make(0, {0, 0}, {10, 10}, FRAME_GAMEPAD_ENABLE_BUTTONS | FRAME_GAMEPAD_ENABLE_STATE);
    FrameGamepadMoveToFront(a);
    FrameSubscribe(a, FRAME_MSG_GAMEPAD_CONNECTED);
    FrameSubscribe(a, FRAME_MSG_GAMEPAD_DISCONNECTED);
    uint32_t keys[GAMEPAD_BUTTON_COUNT] = {};
    keys[GAMEPAD_BUTTON_X] = 'X';
    FrameSetGamepadButtonMap(0, GAMEPAD_BUTTON_COUNT, keys);
    Heard();
    // Room for the longest record and more, so a long size reads inside it.
    uint32_t words[16] = {2, GAMEPAD_BUTTON_X};
    const struct {
        EventHandler handler;
        uint32_t bytes;
        const char* heard; // at the right size
    } cases[] = {
        {FrameGamepadOnConnect, sizeof(FrameGamepadPadMsg), "connected 2"},
        {FrameGamepadOnDisconnect, sizeof(FrameGamepadPadMsg), "disconnected 2"},
        {FrameGamepadOnAxes, sizeof(FrameGamepadStateMsg), "state 0.00"},
        {FrameGamepadOnButtonDown, sizeof(FrameGamepadButtonMsg), "down 3"},
        {FrameGamepadOnButtonUp, sizeof(FrameGamepadButtonMsg), "up 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        // One byte short and one byte long, so the size has to match exactly and not just be large
        // enough.
        for (uint32_t bytes : {c.bytes - 1, c.bytes + 1}) {
            EventInfo info{0, 0, bytes, nullptr, nullptr};
            c.handler(&info, words);
            EXPECT_THAT(Heard(), IsEmpty());
            EXPECT_THAT(Keys(), IsEmpty());
            EXPECT_FALSE(FrameGamepadIsModeOn());
        }
    }
    // A loop of its own, after all the wrong sizes: an accepted button press turns gamepad mode
    // on, and the check above that the mode is off would then fail for the cases after it.
    for (const auto& c : cases) {
        EventInfo info{0, 0, c.bytes, nullptr, nullptr};
        c.handler(&info, words);
        EXPECT_THAT(Heard(), ElementsAre(FrameTestFmt("%u %s", a, c.heard)));
    }
    // Of the five records only the two button ones yield keys; 88 is the code of 'X'.
    EXPECT_THAT(Keys(), ElementsAre("down 88", "up 88"));
    // A button past the pad's is ignored too.
    words[1] = GAMEPAD_BUTTON_COUNT;
    EventInfo info{0, 0, sizeof(FrameGamepadButtonMsg), nullptr, nullptr};
    // The number used is GAMEPAD_BUTTON_COUNT itself, the first one past the end of the key map,
    // where a check off by one would let it through.
    FrameGamepadOnButtonDown(&info, words);
    FrameGamepadOnButtonUp(&info, words);
    EXPECT_THAT(Heard(), IsEmpty());
    EXPECT_THAT(Keys(), IsEmpty());
}

// Needs no fixture, because the arguments are checked before any frame exists. Each call ends its
// own child process, and the text must match part of the failure message.
TEST(FrameGamepadDeathTest, TheApiChecksItsArguments) {
    uint32_t keys[GAMEPAD_BUTTON_COUNT] = {};
    EXPECT_DEATH(FrameSetGamepadButtonMap(5, GAMEPAD_BUTTON_COUNT, keys), "IsValidModifier");
    EXPECT_DEATH(FrameSetGamepadButtonMap(0, GAMEPAD_BUTTON_COUNT - 1, keys), "buttonsCount == GAMEPAD_BUTTON_COUNT");
    // Frame 0 is refused here, although FrameSetGamepadFocus accepts it as a scope.
    EXPECT_DEATH(FrameSetGamepadFlags(0, FRAME_GAMEPAD_ENABLE_FOCUS, 0), "frameId");
}

// The frame system started with a device takes the gamepad events by itself.
class FrameGamepadDeviceTest : public FrameGamepadTest {
protected:
    // The recorder has to exist before the base SetUp, which runs StartFrames and creates the
    // device there. TearDown goes the other way, so the frame system is shut down first.
    void SetUp() override {
        m_recorder = std::make_unique<CGrDdiRecorder>();
        FrameGamepadTest::SetUp();
    }
    void TearDown() override {
        FrameGamepadTest::TearDown();
        m_recorder.reset();
    }
    void StartFrames() override {
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        FrameInitialize(device);
        // Gives up only the handle held here; the frame system goes on using the device it was
        // started with.
        HandleClose(device);
    }
    std::unique_ptr<CGrDdiRecorder> m_recorder;
};

// Notes the keys a frame receives in the same form as PadTestKeyFeed, then passes every message
// on. PadTestProc ignores the key messages, so nothing is recorded twice.
int PadTestKeyProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_KEY_DOWN || hdr->msgId == FRAME_MSG_KEY_UP) {
        s_padKeys.push_back(FrameTestFmt("%s%u", hdr->msgId == FRAME_MSG_KEY_DOWN ? "down " : "up ",
                                         static_cast<const FrameKeyMsg*>(param)->key));
    }
    return PadTestProc(hdr, param, result);
}

TEST_F(FrameGamepadDeviceTest, MappedButtonsReachTheKeyFocusAsKeys) {
    // Removes the feed installed by SetUp, so the keys travel the real way to the frame with the
    // key focus.
    FrameGamepadTestSetKeyFeed(nullptr);
    uint32_t plain[GAMEPAD_BUTTON_COUNT] = {};
    plain[GAMEPAD_BUTTON_Y] = 40;
    FrameSetGamepadButtonMap(0, GAMEPAD_BUTTON_COUNT, plain);
    FrameId focus = FrameCreate(0, 0, 0, PadTestKeyProc, nullptr, nullptr);
    FrameSetRect(focus, {0, 0}, {10, 10});
    Turn();
    FrameSetKeyFocus(focus);
    Click(GAMEPAD_BUTTON_Y);
    EXPECT_TRUE(FrameGamepadIsModeOn());
    EXPECT_THAT(Keys(), ElementsAre("down 40", "up 40"));
}

// Gamepad mode hides the cursor, closes the tip and freezes the hover; the mouse's
// next event leaves it.
TEST_F(FrameGamepadDeviceTest, GamepadModeAndTheMouseTakeTurns) {
    FrameId owner = Make(0, {0, 0}, {100, 100}, FRAME_GAMEPAD_ENABLE_FOCUS);
    FrameSetTip(owner, 0, PadTestProc, nullptr, 0);
    // This fixture sets no scale by hand, so the window size arrives as a message and must be
    // handled before the mouse position means anything.
    OsMsg size = {OS_MSG_WINDOW_SIZE, 1024, 768, 0, 0, nullptr};
    EventOsTranslate(&size, m_context);
    Turn();
    // The window's y runs down and the frames' y runs up: 768 - 700 puts the mouse at 68, inside
    // the 100 x 100 owner.
    OsMsg move = {OS_MSG_MOUSE_MOVE, 50, 700, 0, 0, nullptr}; // y from the window's top
    EventOsTranslate(&move, m_context);
    Turn();
    ASSERT_EQ(FrameGetHoverFrame(), owner);
    ASSERT_NE(FrameGetChild(0, FRAME_CODE_TOOLTIP), 0u);
    EXPECT_EQ(FrameCursorGetShowCount(), 0);

    // X does not navigate, yet any such press turns the mode on, which takes one from the cursor's
    // show count and closes the tip.
    Click(GAMEPAD_BUTTON_X);
    EXPECT_EQ(FrameCursorGetShowCount(), -1);
    EXPECT_EQ(FrameGetChild(0, FRAME_CODE_TOOLTIP), 0u);
    // The count must stay at -1. If further input lowered it again, the single step back on
    // leaving the mode would not bring the cursor back.
    s_padState.leftX = 1; // a second switch on changes nothing
    Turn();
    EXPECT_EQ(FrameCursorGetShowCount(), -1);
    // The gamepad focus is the hover frame and shows its tip.
    Click(GAMEPAD_BUTTON_BACK);
    EXPECT_EQ(Focus(), owner);
    EXPECT_EQ(FrameGetHoverFrame(), owner);
    EXPECT_NE(FrameGetChild(0, FRAME_CODE_TOOLTIP), 0u);

    // Moves the mouse off the owner, which is 100 wide. That one event leaves the mode, restores
    // the count and drops the gamepad focus.
    move.x = 500;
    EventOsTranslate(&move, m_context);
    Turn();
    EXPECT_FALSE(FrameGamepadIsModeOn());
    EXPECT_EQ(FrameCursorGetShowCount(), 0);
    EXPECT_EQ(Focus(), 0u);
}

} // namespace
