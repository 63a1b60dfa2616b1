// Keyboard input of frames, driven through the real event loop: input records become
// events of an interactive context whose turns the frame system handles, and recording
// procedures log what each frame hears.
#include "Engine/Event/EvtTestUtil.h"

#include "Base/Os/OsImeBlock.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace evt_test;
using ::testing::ElementsAre;
using KeyLog = std::vector<std::string>;

// The log prints key codes as numbers, so Q appears as 81 and W as 87 in the expectations below.
constexpr uint32_t KEY_Q = 'Q', KEY_W = 'W';
constexpr uint32_t KEY_F5 = KEY_F1 + 4;

// Frames that are not in this map are logged by their number.
std::map<FrameId, std::string> s_keyNames;
// Filled both by turns of the event loop and directly by calls such as FrameSetKeyFocus, so tests
// clear it after set-up steps whose messages they do not want to compare.
KeyLog s_keyLog;
// Runs after a message is logged.
std::function<void(const FrameMsgHdr*, const void*)> s_keyHook;

// The number is needed for frames made with a bare FrameCreate, and for messages that arrive
// during creation, before Make has stored the name.
std::string KeyTestName(FrameId id) {
    auto it = s_keyNames.find(id);
    return it == s_keyNames.end() ? std::to_string(id) : it->second;
}

// The procedure of the recording frames. It turns the keyboard, focus, key map and input-method
// messages into a line of text, runs the hook for every message, logged or not, and passes the
// message on to FrameLayerColorProc. As the line is stored before the hook runs, messages that the
// hook causes come later in the log, in the order in which they were delivered.
int KeyTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    std::string who = KeyTestName(hdr->frameId);
    char text[96] = "";
    switch (hdr->msgId) {
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_KEY_UP: {
        auto msg = static_cast<const FrameKeyMsg*>(param);
        std::snprintf(text, sizeof(text), "%s:%s %u%s", who.c_str(), hdr->msgId == FRAME_MSG_KEY_DOWN ? "down" : "up",
                      msg->key, msg->repeat ? " r" : "");
        break;
    }
    case FRAME_MSG_CHAR:
        std::snprintf(text, sizeof(text), "%s:char %c%s", who.c_str(), char(static_cast<const FrameCharMsg*>(param)->ch),
                      static_cast<const FrameCharMsg*>(param)->flags & FRAME_CHAR_REPEAT ? " r" : "");
        break;
    case FRAME_MSG_KEY_FOCUS:
        // The parameter is the value itself, not a pointer to one: 1 when the frame gains the
        // focus, 0 when it loses it.
        std::snprintf(text, sizeof(text), "%s:focus %u", who.c_str(), unsigned(reinterpret_cast<uintptr_t>(param)));
        break;
    case FRAME_MSG_KEY_MAP_CHANGED:
        std::snprintf(text, sizeof(text), "%s:keymap", who.c_str());
        break;
    default:
        // A single range test stands for all the input-method messages, so it relies on their ids
        // lying together, with the candidate update first and the composition last.
        if (hdr->msgId >= FRAME_MSG_IME_CANDIDATE_UPDATE && hdr->msgId <= FRAME_MSG_IME_COMPOSITION)
            std::snprintf(text, sizeof(text), "%s:ime %u", who.c_str(), hdr->msgId);
        break;
    }
    // Messages without a text, such as create and destroy, stay out of the log but still reach the
    // hook.
    if (*text)
        s_keyLog.push_back(text);
    if (s_keyHook)
        s_keyHook(hdr, param);
    return FrameLayerColorProc(hdr, param, result);
}

// Runs the frame system inside a real event context. The start event brings it up, the application
// event takes it down, and in between a test posts operating system records and runs turns. Frame
// calls made by the test body act at once, while posted records wait for the next turn.
class FrameKeyTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        EventOsTestReset();
        s_keyNames.clear();
        s_keyLog.clear();
        s_keyHook = nullptr;
        // The hooks must be in place before the context is created and run, because the first turn
        // delivers the start event.
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            EventHandlerAdd(EVENT_APP, &Handler, 0);
            HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
            FrameInitialize(device);
            // This handle is given up as soon as the frame system has been initialised with the
            // device.
            HandleClose(device);
            EventWindowSize size{640, 480};
            // Dispatched directly rather than posted, so the window size is known before the first
            // test frame is made.
            EventDispatchOne(EventContextGetActive(), EVENT_WINDOW_SIZE, sizeof(size), &size, false, true);
        };
        // Shutting down happens in a turn of the context that brought the frame system up, not
        // from the test body.
        Hooks()[EVENT_APP] = [](const EventInfo*, const void*) {
            FrameShutdown();
            EventContextClose();
        };
        m_context = Create();
        Turn();
    }
    void TearDown() override {
        // The hooks capture locals of the test body by reference, and those are gone by now.
        // Messages sent during shutdown must not reach them.
        s_keyHook = nullptr;
        uint32_t identity[FRAME_KEYS];
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            identity[k] = k;
        // Puts every key back to its own code, so that a test that remapped one does not affect
        // those that follow.
        FrameKeyMapSet(FRAME_KEYS, identity);
        // Sends the event whose hook shuts the frame system down and closes the context.
        EventPost(m_context, 0, 1, nullptr, 0);
        // Closing may take several turns; the limit of 10 keeps a context that never goes away
        // from hanging the test run.
        for (int pass = 0; pass < 10 && EventTestGetContextCount(); ++pass)
            Turn();
        EventTest::TearDown();
        EventOsTestReset();
    }
    // Both clocks are moved before the loop runs, so each turn sees a later time than the one
    // before.
    void Turn() {
        F().ms += 16;
        F().us += 1000000;
        Run();
    }
    // A shown 100x100 frame with a recording procedure.
    FrameId Make(const std::string& name, FrameId parent = 0, uint32_t style = 0) {
        // The name is stored only after FrameCreate returns. All frames made here cover the same
        // rectangle, so among siblings only their order decides which is drawn above.
        FrameId id = FrameCreate(parent, style, 0, KeyTestProc, nullptr, nullptr);
        s_keyNames[id] = name;
        FrameSetRect(id, {10, 10}, {100, 100});
        return id;
    }
    // Only translates the record into an event of the context; nothing is heard until the next
    // turn. The arguments are not in the order of the record: x comes last and y is always 0.
    void Post(uint32_t type, uint32_t value, uint32_t flags = 0, void* data = nullptr, int32_t x = 0) {
        OsMsg msg = {type, x, 0, value, flags, data};
        EventOsTranslate(&msg, m_context);
    }
    // Posts the records and runs the turn that handles them; returns what was heard.
    KeyLog Keys(std::initializer_list<std::pair<uint32_t, uint32_t>> records) {
        for (auto [type, value] : records)
            Post(type, value);
        return Take();
    }
    // Returns everything logged since the log was last emptied, including lines from direct calls
    // made before this turn, and leaves the log empty.
    KeyLog Take() {
        Turn();
        KeyLog log;
        log.swap(s_keyLog);
        return log;
    }
    static Frame* Obj(FrameId id) { return FrameFromId(id); }
    EventContext* m_context = nullptr;
    // As a member it is constructed before SetUp creates the device and outlives the shutdown in
    // TearDown.
    CGrDdiRecorder m_recorder;
};

// Down, Up and Char build records for Keys, which posts them without flags. Repeats therefore have
// to go through Post.
std::pair<uint32_t, uint32_t> Down(uint32_t key) {
    return {OS_MSG_KEY_DOWN, key};
}
std::pair<uint32_t, uint32_t> Up(uint32_t key) {
    return {OS_MSG_KEY_UP, key};
}
std::pair<uint32_t, uint32_t> Char(uint32_t ch) {
    return {OS_MSG_CHAR, ch};
}

// One row of the routing table: what is registered, focused, held and disabled before a single key
// goes down, and who should hear it.
struct KeyRouteCase {
    const char* name;
    std::vector<std::tuple<char, uint32_t, uint32_t>> hotkeys; // frame B or C, key, flags
    bool focusA;
    std::vector<uint32_t> held; // pressed before the key
    uint32_t key;
    char disabled; // a frame to disable, or 0
    const char* expected; // the frame that gets the key down, "" for none
};

TEST_F(FrameKeyTest, KeyDownsGoToTheBestHotkeyOrTheFocus) {
    // Taken together, the rows say that function key hotkeys and priority hotkeys beat the focus,
    // while a plain letter hotkey loses to it. Between two hotkeys, priority beats the frame drawn
    // above, and exact modifiers beat any-modifiers wherever the frames lie. Only when these are
    // equal does the upper frame win. A disabled frame is passed over.
    const KeyRouteCase cases[] = {
        {"function key beats focus", {{'B', KEY_F5, 0}}, true, {}, KEY_F5, 0, "B"},
        {"focus beats letter hotkey", {{'B', KEY_Q, 0}}, true, {}, KEY_Q, 0, "A"},
        {"priority beats focus", {{'B', KEY_Q, FRAME_HOTKEY_PRIORITY}}, true, {}, KEY_Q, 0, "B"},
        {"no focus: hotkey", {{'B', KEY_Q, 0}}, false, {}, KEY_Q, 0, "B"},
        {"ctrl hotkey exact", {{'B', KEY_Q, FRAME_HOTKEY_CTRL}}, false, {KEY_CTRL}, KEY_Q, 0, "B"},
        {"ctrl hotkey not for ctrl+shift", {{'B', KEY_Q, FRAME_HOTKEY_CTRL}}, false, {KEY_CTRL, KEY_SHIFT}, KEY_Q, 0, ""},
        {"plain hotkey not for ctrl", {{'B', KEY_Q, 0}}, false, {KEY_CTRL}, KEY_Q, 0, ""},
        {"any modifiers for ctrl+shift", {{'B', KEY_Q, FRAME_HOTKEY_ANY_MODIFIERS}}, false, {KEY_CTRL, KEY_SHIFT}, KEY_Q, 0, "B"},
        {"shift key is its own modifier", {{'B', KEY_SHIFT, 0}}, false, {}, KEY_SHIFT, 0, "B"},
        {"drawn above wins", {{'B', KEY_Q, 0}, {'C', KEY_Q, 0}}, false, {}, KEY_Q, 0, "C"},
        {"specific beats any (below)", {{'B', KEY_Q, 0}, {'C', KEY_Q, FRAME_HOTKEY_ANY_MODIFIERS}}, false, {}, KEY_Q, 0, "B"},
        {"specific beats any (above)", {{'B', KEY_Q, FRAME_HOTKEY_ANY_MODIFIERS}, {'C', KEY_Q, 0}}, false, {}, KEY_Q, 0, "C"},
        {"priority beats drawn above", {{'B', KEY_Q, FRAME_HOTKEY_PRIORITY}, {'C', KEY_Q, 0}}, false, {}, KEY_Q, 0, "B"},
        {"disabled hotkey frame", {{'B', KEY_Q, 0}, {'C', KEY_Q, 0}}, false, {}, KEY_Q, 'C', "B"},
        {"disabled focus", {}, true, {}, KEY_Q, 'A', ""},
    };
    for (const KeyRouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Elements of a braced list are evaluated from left to right, so C is created last and is
        // the frame drawn above.
        std::map<char, FrameId> frames{{'A', Make("A")}, {'B', Make("B")}, {'C', Make("C")}};
        for (auto [who, key, flags] : c.hotkeys)
            FrameAddHotkey(frames[who], key, flags);
        if (c.focusA)
            FrameSetKeyFocus(frames['A']);
        if (c.disabled)
            Obj(frames[c.disabled])->state.Set(Obj(frames[c.disabled]), FRAME_STATE_DISABLED, 0);
        for (uint32_t key : c.held)
            Post(OS_MSG_KEY_DOWN, key);
        // Handles the modifier downs in a turn of their own and drops whatever the set-up logged,
        // so that only the tested key is compared.
        Take();
        Post(OS_MSG_KEY_DOWN, c.key);
        KeyLog heard = Take();
        if (*c.expected)
            EXPECT_THAT(heard, ElementsAre(std::string(c.expected) + ":down " + std::to_string(c.key)));
        else
            EXPECT_THAT(heard, ElementsAre());
        // A key left down would carry over into the next row, where a second down without the
        // repeat flag is ignored and the held modifiers would change which hotkey matches.
        Post(OS_MSG_KEY_UP, c.key);
        for (uint32_t key : c.held)
            Post(OS_MSG_KEY_UP, key);
        Take();
        for (auto& [who, id] : frames)
            FrameDestroy(id);
        // Destroying the frames can move the focus and log it, so the log is emptied again before
        // the next row.
        s_keyLog.clear();
    }
}

TEST_F(FrameKeyTest, ARemappedKeyFiresTheBoundHotkeyAndCarriesTheBoundCode) {
    FrameId a = Make("A"), h = Make("H");
    FrameSetKeyFocus(a);
    FrameSubscribe(h, FRAME_MSG_KEY_MAP_CHANGED);
    s_keyLog.clear();
    uint32_t table[FRAME_KEYS];
    FrameKeyMapGet(FRAME_KEYS, table);
    // The table is indexed by the physical key and holds the code it is bound to, so pressing Q
    // now counts as W.
    table[KEY_Q] = KEY_W;
    FrameKeyMapSet(FRAME_KEYS, table);
    // Setting an identical table still notifies the subscribers, and does so at once, without a
    // turn. That is why two lines are expected.
    FrameKeyMapSet(FRAME_KEYS, table);
    EXPECT_THAT(s_keyLog, ElementsAre("H:keymap", "H:keymap"));
    s_keyLog.clear();

    // No hotkey on the bound code: the focus gets the physical key.
    EXPECT_THAT(Keys({Down(KEY_Q), Up(KEY_Q)}), ElementsAre("A:down 81", "A:up 81"));
    FrameAddHotkey(h, KEY_W, FRAME_HOTKEY_PRIORITY);
    // With a hotkey on W in place, the physical Q fires it and the frame is told 87, the bound
    // code, for both the down and the up.
    EXPECT_THAT(Keys({Down(KEY_Q)}), ElementsAre("H:down 87"));
    EXPECT_THAT(Keys({Up(KEY_Q)}), ElementsAre("H:up 87"));

    uint32_t index = 0, osKey = 0;
    std::vector<uint32_t> bound;
    // Lists the physical keys bound to W. Q comes from the remapping and W is still bound to
    // itself, so both are found, in rising order.
    while (FrameKeyMapEnum(KEY_W, &index, &osKey))
        bound.push_back(osKey);
    EXPECT_THAT(bound, ElementsAre(KEY_Q, KEY_W));
    // The index stays one past the last hit, at 88.
    EXPECT_EQ(index, KEY_W + 1);
}

TEST_F(FrameKeyTest, AKeyUpReachesTheFrameThatGotTheDownAndRepeatsFollowTheRules) {
    FrameId a = Make("A"), b = Make("B");
    FrameSetKeyFocus(a);
    FrameAddHotkey(b, KEY_W, FRAME_HOTKEY_PRIORITY);
    Keys({Down(KEY_Q)});
    // Moves the focus while Q is held, so that the frame that got the down and the focus are no
    // longer the same.
    FrameSetKeyFocus(b);
    s_keyLog.clear();
    // A second down without the repeat flag is ignored; the up goes to A, not the focus.
    EXPECT_THAT(Keys({Down(KEY_Q), Up(KEY_Q)}), ElementsAre("A:up 81"));
    FrameSetKeyFocus(a);
    s_keyLog.clear();
    // The up of Q has released it, so this run of downs starts afresh. W belongs to B's hotkey and
    // Q goes to the focus A.
    Post(OS_MSG_KEY_DOWN, KEY_W);
    Post(OS_MSG_KEY_DOWN, KEY_W, OS_MSG_FLAG_REPEAT);
    Post(OS_MSG_KEY_DOWN, KEY_Q);
    Post(OS_MSG_KEY_DOWN, KEY_Q, OS_MSG_FLAG_REPEAT);
    // The hotkey frame hears no repeats without flag 0x10; the focus does.
    EXPECT_THAT(Take(), ElementsAre("B:down 87", "A:down 81", "A:down 81 r"));
    // Removal is given the same flags as the registration. W is still held, so the next record can
    // be a repeat without a new down.
    FrameRemoveHotkey(b, KEY_W, FRAME_HOTKEY_PRIORITY);
    FrameAddHotkey(b, KEY_W, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_REPEAT);
    Post(OS_MSG_KEY_DOWN, KEY_W, OS_MSG_FLAG_REPEAT);
    EXPECT_THAT(Take(), ElementsAre("B:down 87 r"));
    EXPECT_THAT(Keys({Up(KEY_W), Up(KEY_Q)}), ElementsAre("B:up 87", "A:up 81"));
}

TEST_F(FrameKeyTest, CharactersGoToHooksFirstThenToAFocusHoldingAKey) {
    FrameId a = Make("A"), b = Make("B");
    FrameSetKeyFocus(a);
    FrameAddHotkey(b, KEY_W, FRAME_HOTKEY_PRIORITY);
    s_keyLog.clear();
    // A has the focus but holds no key, so the character is dropped.
    EXPECT_THAT(Keys({Char('x')}), ElementsAre());
    // The hotkey takes W, so the focus still holds nothing and hears no character for it either.
    EXPECT_THAT(Keys({Down(KEY_W), Char('w'), Up(KEY_W)}), ElementsAre("B:down 87", "B:up 87"));
    EXPECT_THAT(Keys({Down(KEY_Q), Char('q')}), ElementsAre("A:down 81", "A:char q"));
    // Input-method characters need no held key.
    Keys({Up(KEY_Q)});
    EXPECT_THAT(Keys({{OS_MSG_IME_CHAR, 'i'}}), ElementsAre("A:char i"));

    FrameId h = Make("H");
    FrameAddKeyHook(h, 0);
    Keys({Down(KEY_Q)});
    Post(OS_MSG_CHAR, 'q');
    Post(OS_MSG_CHAR, 'q', OS_MSG_FLAG_REPEAT); // consumed by the hook without 0x10
    EXPECT_THAT(Take(), ElementsAre("H:char q"));
    // Adding the hook again changes its flags instead of adding a second one: the character below
    // is heard once, and a single removal is enough.
    FrameAddKeyHook(h, FRAME_HOTKEY_REPEAT);
    Post(OS_MSG_CHAR, 'q', OS_MSG_FLAG_REPEAT);
    EXPECT_THAT(Take(), ElementsAre("H:char q r"));
    FrameRemoveKeyHook(h);
    // Q is still held by A since its down, so with the hook gone the character reaches the focus
    // again.
    EXPECT_THAT(Keys({Char('q')}), ElementsAre("A:char q"));
}

TEST_F(FrameKeyTest, RegistrationsReplaceAndRemoveAsDocumented) {
    FrameId b = Make("B"), c = Make("C");
    // Any-modifiers replaces B's specific registrations and blocks new ones.
    FrameAddHotkey(b, KEY_Q, FRAME_HOTKEY_CTRL);
    FrameAddHotkey(b, KEY_Q, FRAME_HOTKEY_ANY_MODIFIERS);
    FrameAddHotkey(b, KEY_Q, 0);
    FrameRemoveHotkey(b, KEY_Q, FRAME_HOTKEY_ANY_MODIFIERS);
    // If the CTRL registration had survived, B would log a down here. The plain one would show
    // when Q is pressed alone below.
    EXPECT_THAT(Keys({Down(KEY_CTRL), Down(KEY_Q), Up(KEY_Q), Up(KEY_CTRL)}), ElementsAre());
    // A duplicate is not added, so one removal removes it.
    FrameAddHotkey(c, KEY_Q, 0);
    FrameAddHotkey(c, KEY_Q, 0);
    FrameRemoveHotkey(c, KEY_Q, 0);
    // Empty only if both C's single removal was enough and B's plain registration was really
    // refused.
    EXPECT_THAT(Keys({Down(KEY_Q), Up(KEY_Q)}), ElementsAre());
    FrameAddHotkey(c, KEY_Q, 0);
    FrameAddHotkey(c, KEY_W, 0);
    FrameAddKeyHook(c, 0);
    // Removes the hook together with the hotkeys: neither the two keys nor the character is heard
    // afterwards.
    FrameRemoveHotkeys(c);
    EXPECT_THAT(Keys({Down(KEY_Q), Down(KEY_W), Char('w'), Up(KEY_Q), Up(KEY_W)}), ElementsAre());
}

TEST_F(FrameKeyTest, ModalFramesTakeTheFocusAndGiveTheSavedOneBack) {
    FrameId a = Make("A"), b = Make("B");
    FrameSetKeyFocus(a);
    FrameAddHotkey(b, KEY_Q, FRAME_HOTKEY_PRIORITY);
    FrameAddKeyHook(b, 0);
    s_keyLog.clear();
    // The modal frame takes the focus from A but does not receive it, so nobody has it until it is
    // set explicitly.
    FrameId m = Make("M", 0, FRAME_STYLE_MODAL);
    EXPECT_THAT(s_keyLog, ElementsAre("A:focus 0"));
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    s_keyLog.clear();
    // Hotkeys and hooks outside the modal frame are dead; one inside works.
    EXPECT_THAT(Keys({Down(KEY_Q), Char('q'), Up(KEY_Q)}), ElementsAre());
    FrameId mc = Make("MC", m);
    // Needs no priority flag, as there is no focus to compete with at this point.
    FrameAddHotkey(mc, KEY_Q, 0);
    EXPECT_THAT(Keys({Down(KEY_Q), Up(KEY_Q)}), ElementsAre("MC:down 81", "MC:up 81"));
    // A focus outside set explicitly still hears keys and characters.
    FrameSetKeyFocus(a);
    s_keyLog.clear();
    EXPECT_THAT(Keys({Down(KEY_W), Char('w'), Up(KEY_W)}), ElementsAre("A:down 87", "A:char w", "A:up 87"));
    FrameSetKeyFocus(mc);
    s_keyLog.clear();
    // The focused child dies with the modal frame (its classes gone, it hears nothing).
    FrameDestroy(m);
    // A gets the focus back because it was the focus when M was created, whatever was focused in
    // between.
    EXPECT_THAT(s_keyLog, ElementsAre("A:focus 1"));
    EXPECT_EQ(FrameGetKeyFocus(), a);

    // A saved focus that died meanwhile leaves nobody with the focus.
    FrameId m2 = Make("M2", 0, FRAME_STYLE_MODAL);
    // A dies while M2 still remembers it, so destroying M2 has nobody to give the focus to.
    FrameDestroy(a);
    FrameSetKeyFocus(m2);
    FrameDestroy(m2);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
}

TEST_F(FrameKeyTest, AModalFrameTakesTheFocusAwayOnceCreated) {
    FrameId a = Make("A"), p = Make("P");
    FrameSetKeyFocus(a);
    s_keyLog.clear();
    // The old focus's handler closes the window the modal frame opens in: the modal frame
    // dies with it, and the focus comes back.
    s_keyHook = [&](const FrameMsgHdr* hdr, const void* param) {
        // A null parameter means the focus is being lost. P is destroyed while FrameCreate for its
        // modal child is still running.
        if (hdr->msgId == FRAME_MSG_KEY_FOCUS && hdr->frameId == a && !param)
            FrameDestroy(p);
    };
    FrameId m = FrameCreate(p, FRAME_STYLE_MODAL, 0, KeyTestProc, nullptr, nullptr);
    // FrameCreate returns an id even though the frame died before it returned, so a caller cannot
    // take a returned id as proof of a living frame.
    EXPECT_FALSE(FrameIsValid(m));
    EXPECT_FALSE(FrameIsValid(p));
    EXPECT_THAT(s_keyLog, ElementsAre("A:focus 0", "A:focus 1"));
    EXPECT_EQ(FrameGetKeyFocus(), a);

    // A focus that the modal frame's create handler chose stays.
    s_keyHook = [&](const FrameMsgHdr* hdr, const void*) {
        // Runs inside FrameCreate, so taking the focus away from A must not undo the choice made
        // here.
        if (hdr->msgId == FRAME_MSG_CREATE && (hdr->style & FRAME_STYLE_MODAL))
            FrameSetKeyFocus(hdr->frameId);
    };
    s_keyLog.clear();
    m = FrameCreate(0, FRAME_STYLE_MODAL, 0, KeyTestProc, nullptr, nullptr);
    // Logged by number, because this frame was made without Make and has no name.
    EXPECT_THAT(s_keyLog, ElementsAre("A:focus 0", std::to_string(m) + ":focus 1"));
    EXPECT_EQ(FrameGetKeyFocus(), m);
    FrameDestroy(m);
    EXPECT_EQ(FrameGetKeyFocus(), a);

    // A modal frame made by that handler gives back what the outer one leaves: no focus.
    FrameId inner = 0;
    bool made = false;
    s_keyHook = [&](const FrameMsgHdr* hdr, const void*) {
        // The inner frame is modal too and sends its own create message; without the flag the hook
        // would create frames without end.
        if (hdr->msgId == FRAME_MSG_CREATE && (hdr->style & FRAME_STYLE_MODAL) && !made) {
            made = true;
            inner = FrameCreate(hdr->frameId, FRAME_STYLE_MODAL, 0, KeyTestProc, nullptr, nullptr);
        }
    };
    s_keyLog.clear();
    FrameId outer = FrameCreate(0, FRAME_STYLE_MODAL, 0, KeyTestProc, nullptr, nullptr);
    // A loses the focus once, although two modal frames are created.
    EXPECT_THAT(s_keyLog, ElementsAre("A:focus 0"));
    // Destroying the inner frame first shows that it does not hand the focus to A; only the end of
    // the outer one does.
    FrameDestroy(inner);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    FrameDestroy(outer);
    EXPECT_EQ(FrameGetKeyFocus(), a);
}

TEST_F(FrameKeyTest, DisablingReleasesHeldKeysAndHidingDropsTheFocus) {
    FrameId p = Make("P");
    FrameId a = Make("A", p);
    FrameSetKeyFocus(a);
    Keys({Down(KEY_Q)});
    s_keyLog.clear();
    Obj(a)->state.Set(Obj(a), FRAME_STATE_DISABLED, 0);
    // The up is made up at once when the frame is disabled, so it does not keep believing that Q
    // is down.
    EXPECT_THAT(s_keyLog, ElementsAre("A:up 81"));
    s_keyLog.clear();
    // The real release comes later and is not reported a second time.
    EXPECT_THAT(Keys({Up(KEY_Q)}), ElementsAre());
    Obj(a)->state.Set(Obj(a), 0, FRAME_STATE_DISABLED);
    // A disabled parent disables its children up to a popup.
    FrameId pp = Make("PP", p, FRAME_STYLE_POPUP);
    FrameAddHotkey(pp, KEY_W, FRAME_HOTKEY_PRIORITY);
    Obj(p)->state.Set(Obj(p), FRAME_STATE_DISABLED, 0);
    s_keyLog.clear();
    // A is the focus but lies under the disabled P and hears nothing for Q. The popup is a child
    // of P too, yet its hotkey still works.
    EXPECT_THAT(Keys({Down(KEY_Q), Up(KEY_Q), Down(KEY_W), Up(KEY_W)}), ElementsAre("PP:down 87", "PP:up 87"));
    Obj(p)->state.Set(Obj(p), 0, FRAME_STATE_DISABLED);
    Obj(p)->state.Set(Obj(p), FRAME_STATE_HIDDEN, 0);
    // A kept the focus while it was disabled, and loses it only now that its parent is hidden.
    EXPECT_THAT(s_keyLog, ElementsAre("A:focus 0"));
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    EXPECT_FALSE(FrameHasKeyFocus(a));
    // A hidden frame cannot take the focus.
    EXPECT_EQ(FrameSetKeyFocus(a), 0);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
}

TEST_F(FrameKeyTest, SettingTheFocusRespectsWhatTheOldFocusDid) {
    FrameId a = Make("A"), b = Make("B"), c = Make("C");
    EXPECT_EQ(FrameSetKeyFocus(a), 1);
    EXPECT_TRUE(FrameHasKeyFocus(a));
    s_keyLog.clear();
    // The result is 0 when nothing changes, and no message is sent.
    EXPECT_EQ(FrameSetKeyFocus(a), 0);
    EXPECT_THAT(s_keyLog, ElementsAre());
    bool moved = false;
    s_keyHook = [&](const FrameMsgHdr* hdr, const void* param) {
        if (hdr->msgId == FRAME_MSG_KEY_FOCUS && hdr->frameId == a && !param && !moved) {
            moved = true;
            FrameSetKeyFocus(c);
        }
    };
    // A's handler passes the focus to C while the call for B is under way. The nested choice
    // stands, so B is never told anything and the outer call returns 0.
    EXPECT_EQ(FrameSetKeyFocus(b), 0);
    EXPECT_THAT(s_keyLog, ElementsAre("A:focus 0", "C:focus 1"));
    EXPECT_EQ(FrameGetKeyFocus(), c);
    EXPECT_FALSE(FrameHasKeyFocus(b));
    // A focus destroyed by its own key handler: later keys reach nobody.
    s_keyHook = [&](const FrameMsgHdr* hdr, const void*) {
        if (hdr->msgId == FRAME_MSG_KEY_DOWN && hdr->frameId == c)
            FrameDestroy(c);
    };
    s_keyLog.clear();
    // C got the down, but it is gone before the character and the up are handled, so they are
    // dropped instead of going to another frame.
    EXPECT_THAT(Keys({Down(KEY_Q), Char('q'), Up(KEY_Q)}), ElementsAre("C:down 81"));
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
}

// A frame being torn down cannot take the focus, even from its own destroy handler: the
// old focus keeps it.
TEST_F(FrameKeyTest, AFrameBeingTornDownCannotTakeTheFocus) {
    FrameId a = Make("A"), b = Make("B");
    EXPECT_EQ(FrameSetKeyFocus(a), 1);
    // Starts at a value other than 0 and 1, so the 0 below proves that the handler ran and was
    // refused.
    int taken = -1;
    s_keyHook = [&](const FrameMsgHdr* hdr, const void*) {
        if (hdr->msgId == FRAME_MSG_DESTROY && hdr->frameId == b)
            taken = FrameSetKeyFocus(b);
    };
    s_keyLog.clear();
    FrameDestroy(b);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(FrameGetKeyFocus(), a);
    EXPECT_TRUE(FrameHasKeyFocus(a));
    // A must not even see the focus leave and return.
    EXPECT_THAT(s_keyLog, ElementsAre());
}

TEST_F(FrameKeyTest, KeysOfOtherDevicesTakeTheKeyboardsRoad) {
    constexpr uint32_t KEY_MOUSE_X1 = 110;
    FrameId a = Make("A"), b = Make("B");
    FrameSetKeyFocus(a);
    FrameAddHotkey(b, KEY_MOUSE_X1, FRAME_HOTKEY_PRIORITY);
    s_keyLog.clear();
    // Calls the routing directly, without a record or a turn. The second down has no repeat flag
    // and is ignored, as for a keyboard key.
    CFrameKey::RouteKeyDown(KEY_MOUSE_X1, 0, 0);
    CFrameKey::RouteKeyDown(KEY_MOUSE_X1, 0, 0);
    EXPECT_THAT(s_keyLog, ElementsAre("B:down 110"));
    FrameSetKeyFocus(b);
    s_keyLog.clear();
    CFrameKey::RouteKeyUp(KEY_MOUSE_X1, 0, 0);
    // The first up ended the press, so this one is dropped and does not fall through to B as the
    // new focus.
    CFrameKey::RouteKeyUp(KEY_MOUSE_X1, 0, 0);
    EXPECT_THAT(s_keyLog, ElementsAre("B:up 110"));
}

// An input-method block as the input layers hand it over: a header, then data.
std::vector<uint32_t> ImeBlock(std::vector<uint32_t> header, const std::vector<uint8_t>& data) {
    // The data is padded with zeros to whole words: 6 bytes take 2 words and 4 bytes take 1.
    size_t words = header.size();
    header.resize(words + (data.size() + 3) / 4);
    // The data pointer of an empty vector may be null, which memcpy does not allow even for a size
    // of 0.
    if (!data.empty())
        std::memcpy(header.data() + words, data.data(), data.size());
    return header;
}

TEST_F(FrameKeyTest, InputMethodEventsReachTheFocusWithPointersIntoTheEvent) {
    FrameId a = Make("A");
    FrameSetKeyFocus(a);
    s_keyLog.clear();
    std::vector<std::string> details;
    s_keyHook = [&](const FrameMsgHdr* hdr, const void* param) {
        if (hdr->msgId == FRAME_MSG_IME_COMPOSITION) {
            auto msg = static_cast<const FrameImeCompositionMsg*>(param);
            ImeClause clause;
            std::memcpy(&clause, msg->attributes, sizeof(clause)); // not aligned
            // The length counts the terminator, so "ab" has length 3 and the last unit is left
            // out.
            details.push_back(std::string(msg->string, msg->string + msg->length - 1) + " " +
                              std::to_string(msg->words[2]) + " " + std::to_string(msg->attributeCount) + " " +
                              std::to_string(clause.attribute));
            // The clauses start right behind the string, here 3 * 2 = 6 bytes in, which is why the
            // clause is copied out and not read in place.
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(msg->attributes),
                      reinterpret_cast<const uint8_t*>(msg->string) + msg->length * 2);
        } else if (hdr->msgId == FRAME_MSG_IME_CANDIDATE_OPEN) {
            auto msg = static_cast<const FrameImeCandidateMsg*>(param);
            details.push_back(std::to_string(msg->words[1]) + " " + static_cast<const char*>(msg->data));
        } else if (hdr->msgId == FRAME_MSG_IME_READING) {
            auto msg = static_cast<const FrameImeReadingMsg*>(param);
            details.push_back(std::to_string(msg->words[1]) + " " + static_cast<const char*>(msg->data));
        } else if (hdr->msgId == FRAME_MSG_IME_COMPOSITION_CURSOR) {
            auto msg = static_cast<const FrameImeCursorMsg*>(param);
            // The sum is enough to show that all three words arrived: 4 + 5 + 6 = 15.
            details.push_back(std::to_string(msg->words[0] + msg->words[1] + msg->words[2]));
        } else if (hdr->msgId == FRAME_MSG_IME_STATE) {
            auto msg = static_cast<const FrameImeStateMsg*>(param);
            details.push_back(std::to_string(msg->kind) + " " + std::to_string(msg->mode));
        }
    };
    // Composition "ab" with its terminator and one clause {0, 2, attribute 3}.
    std::vector<uint8_t> text = {'a', 0, 'b', 0, 0, 0};
    ImeClause clause{0, 2, 3};
    std::vector<uint8_t> data(text);
    data.resize(text.size() + sizeof(clause));
    std::memcpy(data.data() + text.size(), &clause, sizeof(clause));
    // The last three header words describe the data: one clause, 6 bytes of string, then the size
    // of the clauses in bytes. The 7 is only a marker that must come back as words[2].
    std::vector<uint32_t> composition = ImeBlock({0, 2, 7, 1, 0, 1, uint32_t(text.size()), sizeof(clause)}, data);
    std::vector<uint32_t> candidates = ImeBlock({1, 42, 0, 0, 0, 1, 1, 4}, {'x', 'y', 'z', 0});
    std::vector<uint32_t> reading = ImeBlock({1, 1, 0, 4}, {'r', 'd', 'g', 0});
    std::vector<uint32_t> readingEnd = ImeBlock({1, 0, 0, 0}, {});
    Post(OS_MSG_IME_COMPOSITION, 0, 0, composition.data());
    Post(OS_MSG_IME_CANDIDATE_OPEN, 0, 0, candidates.data());
    Post(OS_MSG_IME_CANDIDATE_UPDATE, 0, 0, candidates.data());
    Post(OS_MSG_IME_CANDIDATE_CLOSE, 0);
    Post(OS_MSG_IME_READING, 0, 0, reading.data());
    // A reading block without data is heard as message 26, the same one that the close record
    // below produces, while the filled block above is heard as 27.
    Post(OS_MSG_IME_READING, 0, 0, readingEnd.data());
    Post(OS_MSG_IME_READING_CLOSE, 0);
    // Post takes x last, so this record has x 4, value 5 and flags 6.
    Post(OS_MSG_IME_COMPOSITION_CURSOR, 5, 6, nullptr, 4);
    // The kind comes from x and the mode from the flags, hence "1 9".
    Post(OS_MSG_IME_STATE, 0, 9, nullptr, 1);
    EXPECT_THAT(Take(), ElementsAre("A:ime 29", "A:ime 24", "A:ime 22", "A:ime 23", "A:ime 27", "A:ime 26",
                                    "A:ime 26", "A:ime 28", "A:ime 25"));
    // Candidate update and close add nothing here, as the hook has no branch for them.
    EXPECT_THAT(details, ElementsAre("ab 7 1 3", "42 xyz", "1 rdg", "15", "1 9"));
    // A disabled focus hears none of it.
    Obj(a)->state.Set(Obj(a), FRAME_STATE_DISABLED, 0);
    Post(OS_MSG_IME_COMPOSITION, 0, 0, composition.data());
    Post(OS_MSG_IME_CHAR, 'i');
    EXPECT_THAT(Take(), ElementsAre());
}

TEST_F(FrameKeyTest, ShortOrInconsistentPayloadsAreDropped) {
    FrameId a = Make("A");
    FrameSetKeyFocus(a);
    // A is both the focus and a key hook, so a payload that was wrongly accepted would show up in
    // the log by either way.
    FrameAddKeyHook(a, 0);
    s_keyLog.clear();
    // 16 words are 64 bytes, the largest size claimed in the table, so no row claims more than the
    // buffer holds.
    uint32_t words[16] = {KEY_Q, 0, 0, 0, 0, 0, 0, 0, 0};
    // The handler is called directly with an event that claims the given number of bytes; a
    // header, if there is one, replaces the start of the buffer.
    struct BadCase {
        const char* name;
        EventHandler handler;
        uint32_t id;
        uint32_t bytes;
        std::vector<uint32_t> header;
    };
    // The short rows lie below the size each event needs, such as 35 bytes for a composition whose
    // header takes 36. A 6-byte string behind that header ends at 42, past 40. The huge string
    // wraps: 36 + 0xFFFFFFFE is 34 in 32 bits and would seem to fit. Likewise 0x40000000 clauses
    // times a size divisible by four wraps to 0.
    const BadCase cases[] = {
        {"short key down", FrameKeyOnKeyDown, EVENT_KEY_DOWN, 8, {}},
        {"short key up", FrameKeyOnKeyUp, EVENT_KEY_UP, 4, {}},
        {"short char", FrameKeyOnChar, EVENT_CHAR, 11, {}},
        {"short ime char", FrameKeyOnImeChar, EVENT_IME_CHAR, 0, {}},
        {"short candidates", FrameKeyOnImeEvent, EVENT_IME_CANDIDATE_OPEN, 31, {}},
        {"short reading", FrameKeyOnImeEvent, EVENT_IME_READING, 15, {}},
        {"short cursor", FrameKeyOnImeEvent, EVENT_IME_COMPOSITION_CURSOR, 8, {}},
        {"short composition", FrameKeyOnImeEvent, EVENT_IME_COMPOSITION, 35, {}},
        {"string past the end", FrameKeyOnImeEvent, EVENT_IME_COMPOSITION, 40, {0, 0, 0, 0, 0, 0, 6, 0, 6}},
        {"huge string", FrameKeyOnImeEvent, EVENT_IME_COMPOSITION, 64, {0, 0, 0, 0, 0, 0, 0xFFFFFFFE, 0, 0}},
        {"clauses past the end", FrameKeyOnImeEvent, EVENT_IME_COMPOSITION, 48, {0, 0, 0, 0, 0, 2, 4, 8, 12}},
        {"huge clause count", FrameKeyOnImeEvent, EVENT_IME_COMPOSITION, 64, {0, 0, 0, 0, 0, 0x40000000, 0, 0, 0}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row's header left in the buffer.
        std::memset(words, 0, sizeof(words));
        words[0] = KEY_Q;
        std::copy(c.header.begin(), c.header.end(), words);
        uint32_t stop = 0;
        EventInfo info{0, c.id, c.bytes, &stop, nullptr};
        c.handler(&info, words);
        EXPECT_THAT(s_keyLog, ElementsAre());
    }
    // Key codes outside the key set still pair their down and up.
    uint32_t odd[3] = {0xFFFFFFF0u, 0, 0};
    // 12 bytes is a complete key payload, so here the size is right and only the key code,
    // 0xFFFFFFF0 or 4294967280, is unusual.
    EventInfo down{0, EVENT_KEY_DOWN, 12, nullptr, nullptr}, up{0, EVENT_KEY_UP, 12, nullptr, nullptr};
    FrameKeyOnKeyDown(&down, odd);
    FrameKeyOnKeyUp(&up, odd);
    EXPECT_THAT(s_keyLog, ElementsAre("A:down 4294967280", "A:up 4294967280"));
}

// Uses no fixture, so there is no context or frame system. The arguments must therefore be checked
// before anything else is touched. Each statement dies in a child process, and the text must match
// the failed condition.
TEST(FrameKeyDeathTest, TheApiChecksItsArguments) {
    // One entry longer than the key set, so that the table is really as large as the count passed
    // in the first call.
    uint32_t table[FRAME_KEYS + 1] = {};
    uint32_t index = 0, osKey = 0;
    EXPECT_DEATH(FrameKeyMapGet(FRAME_KEYS + 1, table), "count == arrsize");
    EXPECT_DEATH(FrameKeyMapSet(FRAME_KEYS - 1, table), "count == arrsize");
    EXPECT_DEATH(FrameKeyMapEnum(0, nullptr, &osKey), "enumIndex");
    EXPECT_DEATH(FrameKeyMapEnum(0, &index, nullptr), "osKey");
    EXPECT_DEATH(FrameAddHotkey(0, KEY_Q, 0), "frameId");
    // FRAME_KEYS itself is the first code out of range.
    EXPECT_DEATH(FrameIsKeyDown(FRAME_KEYS), "key < KEYS");
    EXPECT_DEATH(FrameIsKeyDownAsync(FRAME_KEYS), "key < KEYS");
}

} // namespace
