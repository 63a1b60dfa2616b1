// The frame-class base of the game windows: one object per frame and class lives in
// the class's instance slot from FRAME_MSG_CREATE to FRAME_MSG_DESTROY, and Dispatch
// turns the frame messages a window cares about into calls of its 31 operations.
// Every message then goes on to the classes below. Game thread only.
#pragma once

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

#include <new>
#include <type_traits>

class UiCtlInstance {
public:
    FrameId ThisFrame() const { return m_frameId; }

    // The object bound to the message's class.
    static UiCtlInstance* Ptr(const FrameMsgHdr& hdr) {
        ASSERT_MSG(hdr.param, "hdr.param");
        auto ptr = static_cast<UiCtlInstance*>(*hdr.param);
        ASSERT_MSG(ptr, "ptr");
        return ptr;
    }

    // At most one operation, then always FrameDefProc, whose answer it returns.
    int Dispatch(const FrameMsgHdr& hdr, const void* param, void* result);

    // The frame procedure of class T. T may define
    //   static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int*
    //   answer);
    // for what it handles itself (class query, its class messages, its UI messages):
    // true ends the message there with *answer.
    template <class T>
    static int FrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

    // The operations in their table order; every default is empty. The reserved slots
    // keep their places and are never called.
    virtual void OnRenderBegin(const void* param) { (void)param; }
    virtual void OnUpdate(const void* param) { (void)param; }
    virtual void OnPaint(const void* param) { (void)param; }
    virtual void OnChar(const void* param) { (void)param; }
    virtual void OnCloseQuery(void* result) { (void)result; } // a word; non-zero refuses
    virtual void OnPaintDone(const void* param) { (void)param; }
    virtual void OnCreate(const void* param) { (void)param; } // points at the create parameter
    virtual void Reserved0() {}
    virtual void OnDestroy() {}
    virtual void OnEnable(const void* param) { (void)param; }
    virtual void OnGetInsets(void* result) { (void)result; } // FrameInsets
    virtual void Reserved1(const void* param) { (void)param; }
    virtual void Reserved2(const void* param) { (void)param; }
    virtual void OnKeyDown(const void* param) { (void)param; }
    virtual void OnKeyMapChanged() {}
    virtual void OnLanguageChanged(const void* param) { (void)param; }
    virtual void OnMouseDown(const void* param) { (void)param; }
    virtual void OnHover(const void* param) { (void)param; }
    virtual void OnMouseMove(const void* param) { (void)param; }
    virtual void OnMouseUp(const void* param) { (void)param; }
    virtual void OnEvent(const void* param) { (void)param; }
    virtual void OnNotify(const void* param) { (void)param; } // FrameNotifyMsg
    virtual void OnNotifySelf(const void* param, void* result) {
        (void)param;
        (void)result;
    }
    virtual void OnMoved(const void* param) { (void)param; }
    virtual void OnRender(const void* param) { (void)param; }
    virtual void OnDraw(const void* param) { (void)param; }
    virtual void OnShow(const void* param) { (void)param; }
    virtual void OnResized(const void* param) { (void)param; }
    virtual void OnMeasure(const void* param) { (void)param; }
    virtual void OnTextDecoded(const void* param) { (void)param; }
    virtual void OnTimer(const void* param) { (void)param; }

protected:
    UiCtlInstance() = default;
    // Not virtual: the frame procedure destroys its own concrete type.
    ~UiCtlInstance() = default;
    UiCtlInstance(const UiCtlInstance&) = delete;
    UiCtlInstance& operator=(const UiCtlInstance&) = delete;

    FrameId m_frameId = 0;
};

template <class T>
int UiCtlInstance::FrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    static_assert(std::is_base_of_v<UiCtlInstance, T>);
    if constexpr (requires(int* answer) { T::ClassMessage(*hdr, param, result, answer); }) {
        int answer = 0;
        if (T::ClassMessage(*hdr, param, result, &answer))
            return answer;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        T* object = new (MemAlloc(sizeof(T), 0, __FILE__, __LINE__)) T;
        *hdr->param = static_cast<UiCtlInstance*>(object);
        Ptr(*hdr)->m_frameId = hdr->frameId;
    }
    // Before create and after destroy the slot is empty: nothing is dispatched or passed on.
    if (!hdr->param || !*hdr->param)
        return 0;
    int answer = Ptr(*hdr)->Dispatch(*hdr, param, result);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        T* object = static_cast<T*>(Ptr(*hdr));
        object->~T();
        MemFree(object);
        *hdr->param = nullptr;
    }
    return answer;
}
