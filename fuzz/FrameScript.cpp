// fuzz-libs: Frame
// Byte scripts of frame operations: create, close, destroy, subscribe, broadcast,
// send, layers, reorder and popups, also run from inside the frames' own handlers
// (notifications, close questions, broadcasts, sent messages), so that handlers
// destroy arbitrary frames, their own and their ancestors among them, mid-sequence.
// Each class keeps a heap instance from its create to its destroy message, so a
// missed or doubled pair shows as a leak or a double free. Op bytes from 0xC0 up are
// input: frames placed on a 1024 x 768 screen (some telling their parent of their
// size), mouse events (damaged ones too), drag and drop, Escape, input masks and
// tooltips, with handlers of the mouse, hover and drag messages running script steps
// of their own; from 0xF0 up key events, the key focus, hotkeys and key hooks.
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameObject.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The script and its read position are shared by the main loop and by steps run inside handlers. A
// nested step therefore uses up bytes that the outer step would otherwise have read next.
const uint8_t* s_data;
size_t s_size;
size_t s_pos;
// Counts the handler-run steps now on the stack; 0 means the current step came straight from the
// main loop.
int s_depth;
// Highest id a create has returned in this run. It only rises, so destroyed frames stay in the
// range IFuzzPick draws from.
uint32_t s_highestId;

constexpr uint32_t FUZZ_UI_MSGS[] = {UI_MSG + 1, UI_MSG + 2, FRAME_MSG_EX + 5};

// Past the end every read gives 0, so a step cut short still finishes with zero operands. It also
// ends the nesting, because a handler needs an odd byte to start another step.
uint8_t IFuzzByte() {
    return s_pos < s_size ? s_data[s_pos++] : 0;
}

// A live frame other than the root, or 0.
FrameId IFuzzPick() {
    // Read before the early return, so a pick costs one byte whether or not there are frames.
    uint8_t b = IFuzzByte();
    if (s_highestId < 2)
        return 0;
    // Maps the byte onto 2..s_highestId: with a highest id of 5, byte 9 gives 2 + 9 % 4 = 3. The
    // test above keeps the divisor at 1 or more.
    FrameId id = 2 + b % (s_highestId - 1);
    return FrameIsValid(id) ? id : 0;
}

void IFuzzStep();

int IFuzzProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Serves both as a frame's own procedure and as the base class that IFuzzProc names. Create and
// destroy return before the nested step below, so no script step runs from here while the instance
// is half made or half freed.
int IFuzzBaseProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = MemAlloc(16);
        return 0;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        return 0;
    case FRAME_MSG_CLOSE_QUERY:
        // The byte is read only when there is a place for the answer; byte values that are
        // multiples of 8 answer 1.
        if (result && (IFuzzByte() & 7) == 0)
            *static_cast<uint32_t*>(result) = 1;
        break;
    case FRAME_MSG_NOTIFY_SELF:
        if (result && (IFuzzByte() & 7) == 0)
            *static_cast<uint32_t*>(result) = 1;
        break;
    case FRAME_MSG_DRAG_OVER:
    case FRAME_MSG_DRAG_DROP:
        *static_cast<const FrameDragMsg*>(param)->acceptOut = IFuzzByte() & 1;
        break;
    // These need no answer; they are listed so that they reach the nested step instead of the
    // early return in the default case.
    case FRAME_MSG_CREATED:
    case FRAME_MSG_NOTIFY:
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_DELTA:
    case FRAME_MSG_MOUSE_UP:
    case FRAME_MSG_MOUSE_WHEEL:
    case FRAME_MSG_HOVER:
    case FRAME_MSG_DRAG_TARGET:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DRAG_END:
    case FRAME_MSG_HIT_TEST:
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_KEY_UP:
    case FRAME_MSG_KEY_FOCUS:
    case FRAME_MSG_CHAR:
        break;
    default:
        if (hdr->msgId < FRAME_MSG_EX)
            return 0;
        break;
    }
    // Handlers run script steps of their own.
    if (s_depth < 4 && (IFuzzByte() & 1)) {
        // The test on s_depth comes first, so at depth 4 no byte is used. The limit bounds the
        // recursion from step to message to step.
        ++s_depth;
        IFuzzStep();
        --s_depth;
    }
    // The nested step may have destroyed this very frame, and the default handling still runs with
    // the same header.
    return FrameDefProc(hdr, param, result);
}

// The derived class: its instance is 8 bytes against the base's 16, and it starts no script steps
// itself, passing everything else to FrameDefProc.
int IFuzzProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = IFuzzBaseProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *hdr->param = MemAlloc(8);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

float IFuzzCoord() {
    uint8_t b = IFuzzByte();
    if (b == 0xFF)
        return std::numeric_limits<float>::infinity();
    if (b == 0xFE)
        return std::numeric_limits<float>::quiet_NaN();
    // Bytes 0 to 253 give 0 to 1.012, so 250 is exactly 1 and the last three values fall just
    // outside the unit range.
    return float(b) / 250.0f;
}

void IFuzzMouse(uint32_t id) {
    EventMouseMsg e;
    e.button = int32_t(IFuzzByte() % 7) - 1;
    // A wheel event carries its turn in the button field: -1..5 becomes -360..360 in steps of 120.
    if (id == EVENT_MOUSE_WHEEL)
        e.button = (e.button - 2) * 120;
    e.doubleClick = IFuzzByte() & 1;
    e.x = IFuzzCoord();
    e.y = IFuzzCoord();
    e.buttons = IFuzzByte() & 0x1F;
    e.modifiers = IFuzzByte() & 7;
    // Now and then a record of the wrong size.
    uint32_t bytes = IFuzzByte() == 0x55 ? sizeof(e) - 4 : sizeof(e);
    // Only the size stated here shrinks for a damaged record; the pointer passed along is still to
    // a whole message.
    EventInfo info{0, id, bytes, nullptr, nullptr};
    switch (id) {
    case EVENT_MOUSE_DOWN: FrameOnMouseDown(&info, &e); break;
    case EVENT_MOUSE_UP: FrameOnMouseUp(&info, &e); break;
    case EVENT_MOUSE_MOVE: FrameOnMouseMove(&info, &e); break;
    case EVENT_MOUSE_DELTA: FrameOnMouseDelta(&info, &e); break;
    case EVENT_MOUSE_WHEEL: FrameOnMouseWheel(&info, &e); break;
    default: FrameOnMouseLeave(&info, &e); break;
    }
}

// Shared payload for drags and tooltips. Lengths are taken modulo its size, so they run from 0 to
// 15.
uint8_t s_fuzzDragData[16];

void IFuzzInputStep(uint8_t op) {
    // Ops 0xC0 to 0xEF are 48 values and 0xC0 is a multiple of 12, so each case gets exactly four
    // of them.
    switch (op % 12) {
    case 0: {
        FrameId parent = IFuzzPick();
        uint8_t bits = IFuzzByte();
        uint32_t style = (bits & 1 ? FRAME_STYLE_EPHEMERAL : 0) | (bits & 2 ? FRAME_STYLE_MODAL : 0) |
                         (bits & 4 ? FRAME_STYLE_NORMALIZED_MOUSE : 0) | (bits & 8 ? FRAME_STYLE_POPUP : 0) |
                         (bits & 16 ? FRAME_STYLE_HIDDEN : 0) |
                         (bits & 64 ? FRAME_STYLE_PARENT_RESIZE | FRAME_STYLE_PARENT_RELAYOUT : 0);
        FrameId id = FrameCreate(parent, style, 0, bits & 32 ? IFuzzBaseProc : IFuzzProc, nullptr, nullptr);
        if (id > s_highestId)
            s_highestId = id;
        // Handlers reached during the create may have run a step that destroyed the new frame, so
        // the id is checked before use.
        if (FrameIsValid(id)) {
            float x = float(IFuzzByte()) * 4, y = float(IFuzzByte()) * 3;
            FrameSetRect(id, {x, y}, {float(IFuzzByte()) * 2 + 1, float(IFuzzByte()) * 2 + 1});
        }
        break;
    }
    // Layout is a step of its own, so input also meets frames created or placed since the last
    // layout.
    case 1:
        FrameLayoutRun();
        break;
    case 2:
        IFuzzMouse(EVENT_MOUSE_MOVE);
        break;
    case 3:
        IFuzzMouse(EVENT_MOUSE_DOWN);
        break;
    case 4:
        IFuzzMouse(EVENT_MOUSE_UP);
        break;
    case 5: {
        static constexpr uint32_t others[] = {EVENT_MOUSE_WHEEL, EVENT_MOUSE_DELTA, EVENT_MOUSE_LEAVE};
        IFuzzMouse(others[IFuzzByte() % 3]);
        break;
    }
    case 6:
        if (FrameId id = IFuzzPick())
            FrameSetMouseInputMask(id, IFuzzByte() & 0x3F, IFuzzByte() & 0x3F);
        break;
    case 7:
        if (FrameId id = IFuzzPick()) {
            // One byte packs the drag's options: 0x5B means with data, then 1, 1 and 5 for the
            // next three fields. Only bit 0 makes the step read a length byte.
            uint8_t bits = IFuzzByte();
            uint32_t bytes = bits & 1 ? IFuzzByte() % sizeof(s_fuzzDragData) : 0;
            FrameDragBegin(id, bits >> 1 & 3, bits >> 3 & 1, bits >> 4, s_fuzzDragData, bytes);
        }
        break;
    case 8:
        switch (IFuzzByte() % 4) {
        case 0: FrameDragCancel(); break;
        case 1: FrameMouseOnEscape(KEY_ESCAPE); break;
        case 2: FrameMouseSetHoverFrozen(IFuzzByte() & 1); break;
        default: FrameMouseMarkHoverDirty(); FrameMouseUpdateHover(); break;
        }
        break;
    case 9:
        if (FrameId id = IFuzzPick()) {
            uint8_t bits = IFuzzByte();
            FrameSetTip(id, bits & 4 ? FRAME_STYLE_HIDDEN : 0, bits & 1 ? IFuzzBaseProc : IFuzzProc,
                        s_fuzzDragData, bits & 2 ? IFuzzByte() % sizeof(s_fuzzDragData) : 0);
        }
        break;
    case 10:
        if (FrameId id = IFuzzPick()) {
            uint8_t bits = IFuzzByte();
            const float offset[2] = {float(IFuzzByte()) - 128, float(IFuzzByte()) - 128};
            // Bit 7 chooses clearing, so in the other branch the second placement value is at most
            // 7 while the first reaches 15.
            if (bits & 0x80)
                FrameClearTip(id);
            else
                FrameSetTipPlacement(id, bits & 15, bits >> 4 & 15, offset);
        }
        break;
    case 11: {
        FrameId id = IFuzzPick();
        // A failed pick passes null, which covers having no active frame; FrameFromId sees only
        // ids just found valid.
        CFrameTip::SetActiveFrame(id ? FrameFromId(id) : nullptr);
        break;
    }
    }
}

// Key events (keys outside the key set, repeats, wrong sizes, input-method records
// cut from the script's own bytes), the focus, hotkeys and key hooks.
void IFuzzKeyStep(uint8_t op) {
    switch (op & 7) {
    case 0:
    case 1:
    case 2: {
        // Braces evaluate left to right, so the three bytes keep their meaning whichever compiler
        // builds this.
        EventKeyMsg msg{IFuzzByte(), IFuzzByte() & 1 ? OS_MSG_FLAG_REPEAT : 0u, IFuzzByte() & 7u};
        uint32_t bytes = IFuzzByte() == 0x55 ? sizeof(msg) - 4 : sizeof(msg);
        uint32_t id = (op & 7) == 0 ? EVENT_KEY_DOWN : (op & 7) == 1 ? EVENT_KEY_UP : EVENT_CHAR;
        EventInfo info{0, id, bytes, nullptr, nullptr};
        if (id == EVENT_KEY_DOWN)
            FrameKeyOnKeyDown(&info, &msg);
        else if (id == EVENT_KEY_UP)
            FrameKeyOnKeyUp(&info, &msg);
        else
            FrameKeyOnChar(&info, &msg);
        break;
    }
    case 3: {
        FrameId id = IFuzzPick();
        // Unlike most steps, this one goes ahead with 0, so the focus is also set to no frame.
        FrameSetKeyFocus(id);
        break;
    }
    case 4:
        if (FrameId id = IFuzzPick())
            FrameAddHotkey(id, IFuzzByte(), IFuzzByte() & 0xF);
        break;
    case 5:
        if (FrameId id = IFuzzPick())
            FrameRemoveHotkeys(id);
        break;
    case 6:
        if (FrameId id = IFuzzPick()) {
            if (IFuzzByte() & 1)
                FrameAddKeyHook(id, IFuzzByte() & 3);
            else
                FrameRemoveKeyHook(id);
        }
        break;
    default: {
        static constexpr uint32_t imeIds[] = {EVENT_IME_CANDIDATE_UPDATE, EVENT_IME_CANDIDATE_CLOSE,
                                              EVENT_IME_CANDIDATE_OPEN,   EVENT_IME_READING,
                                              EVENT_IME_READING_CLOSE,    EVENT_IME_COMPOSITION_CURSOR,
                                              EVENT_IME_COMPOSITION};
        uint32_t id = imeIds[IFuzzByte() % 7];
        size_t bytes = IFuzzByte() % 64;
        // s_pos never passes s_size, so the subtraction cannot wrap.
        if (bytes > s_size - s_pos)
            bytes = s_size - s_pos;
        // A copy of its own, so the record's end is where the sanitizer watches.
        std::vector<uint8_t> payload(s_data + s_pos, s_data + s_pos + bytes);
        // Moved on before the event is delivered, because handlers may run steps that read from
        // s_pos. Adding the length afterwards could push it past s_size.
        s_pos += bytes;
        EventInfo info{0, id, uint32_t(bytes), nullptr, nullptr};
        FrameKeyOnImeEvent(&info, payload.empty() ? nullptr : payload.data());
        break;
    }
    }
}

void IFuzzStep() {
    uint8_t op = IFuzzByte();
    if (op >= 0xF0) {
        IFuzzKeyStep(op);
        return;
    }
    if (op >= 0xC0) {
        IFuzzInputStep(op);
        return;
    }
    // Ops below 0xC0 are 192 values, 16 for each case; creating has two cases, so frames appear
    // twice as often as any other operation here.
    switch (op % 12) {
    case 0:
    case 1: {
        FrameId parent = IFuzzPick();
        uint8_t bits = IFuzzByte();
        // With both low bits set popup wins over overlay; bit 1 also gives the frame its name
        // further down.
        uint32_t style = (bits & 1 ? FRAME_STYLE_POPUP : bits & 2 ? FRAME_STYLE_OVERLAY : 0) |
                         (bits & 4 ? FRAME_STYLE_HIDDEN : 0);
        int32_t code = int32_t(bits >> 5) - 2; // the tooltip and drag-image codes too
        FrameProc proc = bits & 8 ? nullptr : bits & 16 ? IFuzzBaseProc : IFuzzProc;
        FrameId id = FrameCreate(parent, style, code, proc, nullptr, bits & 2 ? u"name" : nullptr);
        if (id > s_highestId)
            s_highestId = id;
        break;
    }
    case 2:
        if (FrameId id = IFuzzPick())
            FrameDestroy(id);
        break;
    case 3:
        if (FrameId id = IFuzzPick())
            FrameClose(id);
        break;
    case 4:
        if (FrameId id = IFuzzPick())
            FrameDestroyChildren(id);
        break;
    case 5:
        // Nothing tracks earlier subscriptions, so the script can subscribe twice or unsubscribe a
        // message it never subscribed.
        if (FrameId id = IFuzzPick())
            FrameSubscribe(id, FUZZ_UI_MSGS[IFuzzByte() % 3]);
        break;
    case 6:
        if (FrameId id = IFuzzPick())
            FrameUnsubscribe(id, FUZZ_UI_MSGS[IFuzzByte() % 3]);
        break;
    case 7: {
        uint32_t result = 0;
        FrameBroadcast(FUZZ_UI_MSGS[IFuzzByte() % 3], nullptr, &result);
        break;
    }
    case 8:
        if (FrameId id = IFuzzPick())
            FrameSendMessage(id, FRAME_MSG_EX + IFuzzByte() % 3, nullptr, nullptr);
        break;
    case 9:
        if (FrameId id = IFuzzPick())
            FrameSetLayer(id, int32_t(IFuzzByte() % 5) - 2);
        break;
    case 10: {
        FrameId id = IFuzzPick();
        FrameId sibling = IFuzzPick();
        // A sibling must be another frame under the same parent; 0 is let through as no sibling.
        if (id && (!sibling || (sibling != id && FrameGetParent(sibling) == FrameGetParent(id))))
            FrameReorder(id, IFuzzByte() % 3, sibling);
        break;
    }
    case 11:
        if (FrameId id = IFuzzPick())
            FrameActivatePopup(id);
        // Ids are released only when no handler is on the stack, since outer steps and handlers
        // may still hold ids of frames destroyed beneath them.
        if (!s_depth)
            FrameIdReleasePending();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    s_data = data;
    s_size = size;
    s_pos = 0;
    s_depth = 0;
    // Below 2, so picks give 0 until the first create.
    s_highestId = 1;
    FrameInitialize();
    FrameComputeScale(1024, 768);
    // Each step reads at least its op byte, so the loop ends.
    while (s_pos < s_size)
        IFuzzStep();
    // The script is used up by now, so handlers called during shutdown read zeros and start no
    // further steps.
    FrameShutdown();
    FrameIdReleasePending();
    return 0;
}
