// Fixture of the mouse tests: the geometry fixture's 1024 x 768 screen, mouse events
// handed to the frame system's handlers in pixels, and what the frames hear of them
// as short lines ("3:down b0 u1 s1 @5,5", "4:hover1", "2:target0", "2:end a1").
#pragma once

#include "FrameGeomTest.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"

#include <map>
#include <string>
#include <vector>

// Turns frame messages into short text lines and gives tests pixel-based calls for sending mouse
// events. SetUp installs FrameMouseRecord as the geometry fixture's hook; from there a message it
// knows is appended to g_mouseHeard and then shown to g_mouseHook, and the test collects the lines
// through Heard. Move, Down and Up go through Event, which calls the frame system's handlers
// directly, without a queue or a turn. The record, the answers and the hook are globals shared by
// tests, so SetUp resets them.
inline std::vector<std::string> g_mouseHeard;
// What a target answers to DRAG_OVER and DRAG_DROP.
inline std::map<FrameId, uint32_t> g_mouseAccept;
// Called after a message is recorded; may act.
inline std::function<void(const FrameMsgHdr*, const void*)> g_mouseHook;

inline void FrameMouseRecord(const FrameMsgHdr* hdr, const void* param, void*) {
    auto mouse = [&](const char* name) {
        auto m = static_cast<const FrameMouseMsg*>(param);
        g_mouseHeard.push_back(FrameTestFmt("%u:%s b%d u%u s%u @%g,%g", hdr->frameId, name, m->button,
                                            m->underPointer, m->buttonState, double(m->x), double(m->y)));
    };
    auto flag = [&](const char* name) {
        // The flag is the param pointer's own value, not something it points to: null prints as 0,
        // as in "hover0".
        g_mouseHeard.push_back(FrameTestFmt("%u:%s%u", hdr->frameId, name, unsigned(reinterpret_cast<uintptr_t>(param))));
    };
    auto drag = [&](const char* name, bool toTarget) {
        auto d = static_cast<const FrameDragMsg*>(param);
        // Over and drop messages ask for an answer, written through acceptOut; a frame missing
        // from the map gets a zero entry and so answers 0. Move and end messages carry the outcome
        // instead.
        if (toTarget) {
            *d->acceptOut = g_mouseAccept[hdr->frameId];
            g_mouseHeard.push_back(FrameTestFmt("%u:%s", hdr->frameId, name));
        } else {
            g_mouseHeard.push_back(FrameTestFmt("%u:%s a%d", hdr->frameId, name, int(d->accepted)));
        }
    };
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN: mouse("down"); break;
    case FRAME_MSG_MOUSE_MOVE: mouse("move"); break;
    case FRAME_MSG_MOUSE_DELTA: mouse("delta"); break;
    case FRAME_MSG_MOUSE_UP: mouse("up"); break;
    case FRAME_MSG_MOUSE_WHEEL: mouse("wheel"); break;
    case FRAME_MSG_HOVER: flag("hover"); break;
    case FRAME_MSG_DRAG_TARGET: flag("target"); break;
    case FRAME_MSG_DRAG_OVER: drag("over", true); break;
    case FRAME_MSG_DRAG_DROP: drag("drop", true); break;
    case FRAME_MSG_DRAG_MOVE: drag("dmove", false); break;
    case FRAME_MSG_DRAG_END: drag("end", false); break;
    case FRAME_MSG_HOVER_CHANGED: {
        auto c = static_cast<const FrameHoverChangedMsg*>(param);
        g_mouseHeard.push_back(FrameTestFmt("%u:changed %u<-%u", hdr->frameId, c->newFocus, c->oldFocus));
        break;
    }
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_KEY_UP:
        g_mouseHeard.push_back(FrameTestFmt("%u:key%s %u", hdr->frameId, hdr->msgId == FRAME_MSG_KEY_DOWN ? "down" : "up",
                                            static_cast<const FrameKeyMsg*>(param)->key));
        break;
    case FRAME_MSG_NOTIFY:
        g_mouseHeard.push_back(FrameTestFmt("%u:notify%u", hdr->frameId, static_cast<const FrameNotifyMsg*>(param)->notifyId));
        break;
    // Other messages leave without a line and do not reach g_mouseHook.
    default:
        return;
    }
    // The line is already stored, so a hook that destroys the frame does not lose it.
    if (g_mouseHook)
        g_mouseHook(hdr, param);
}

class FrameMouseTest : public FrameGeomTest {
protected:
    void SetUp() override {
        FrameGeomTest::SetUp();
        g_mouseHeard.clear();
        g_mouseAccept.clear();
        g_mouseHook = nullptr;
        g_frameGeomHook = FrameMouseRecord;
    }
    void TearDown() override {
        // A hook may capture locals of the test body, which are gone by now, so it is dropped
        // before the base class tears down.
        g_mouseHook = nullptr;
        FrameGeomTest::TearDown();
    }
    static std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        heard.swap(g_mouseHeard);
        return heard;
    }
    // An event at pixel (x, y) of the 1024 x 768 window, y up.
    static void Event(uint32_t id, int32_t button, float x, float y, uint32_t buttons, uint32_t modifiers = 0) {
        // Handlers take positions as fractions of the window: pixel 512,384 becomes 0.5,0.5. The
        // caller gives buttons as the state after the event, so a lone left press passes 1 and its
        // release 0.
        EventMouseMsg e{button, 0, x / 1024, y / 768, buttons, modifiers};
        EventInfo info{0, id, sizeof(e), nullptr, nullptr};
        switch (id) {
        case EVENT_MOUSE_DOWN: FrameOnMouseDown(&info, &e); break;
        case EVENT_MOUSE_UP: FrameOnMouseUp(&info, &e); break;
        case EVENT_MOUSE_MOVE: FrameOnMouseMove(&info, &e); break;
        case EVENT_MOUSE_DELTA: FrameOnMouseDelta(&info, &e); break;
        case EVENT_MOUSE_WHEEL: FrameOnMouseWheel(&info, &e); break;
        case EVENT_MOUSE_LEAVE: FrameOnMouseLeave(&info, nullptr); break;
        default: break;
        }
    }
    static void Move(float x, float y, uint32_t buttons = 0) {
        Event(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), x, y, buttons);
    }
    static void Down(int32_t button, float x, float y, uint32_t buttons) { Event(EVENT_MOUSE_DOWN, button, x, y, buttons); }
    static void Up(int32_t button, float x, float y, uint32_t buttons) { Event(EVENT_MOUSE_UP, button, x, y, buttons); }
    // A laid-out frame of class 'G' at (x, y) with the size.
    static FrameId Box(FrameId parent, float x, float y, float w, float h, uint32_t style = 0) {
        FrameId id = MakeAt(parent, x, y, w, h, 0, style);
        // Laid out at once, so the next event can already hit the frame at its place.
        FrameLayoutRun();
        return id;
    }
    static FrameId Focus() {
        Frame* focus = FrameMouseGetFocus();
        // 0 means no focus; the root frame would give 1.
        return focus ? focus->msg.m_id : 0;
    }
};
