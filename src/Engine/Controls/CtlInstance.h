// The per-frame instance template of windows and controls: a record of class T
// (T derives from CtlInstance<T>) lives in the class's instance slot from
// FRAME_MSG_CREATE to FRAME_MSG_DESTROY, with a layout bound to the frame that
// arranges the children on every resize and measures the frame unless T does.
//
// T may define any of these steps; each is called when present:
//   static void OnClassQuery(const FrameClassQuery* query);  // may name a base, change the style
//   static void OnClassInit();  static void OnClassShutdown();
//   void OnCreate(const void* createParam);  void OnDestroy();
//   void OnResize(const FrameResizedMsg& msg);  // instead of the layout's arrange
//   void OnMeasure(const FrameMeasureMsg& msg); // instead of the layout's measure
//   void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result); // any other message
// Every message passes on to the classes below afterwards (the measure before).
#pragma once

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/Frame.h"

#include <new>

class CtlInstanceBase {
public:
    // Called once after the create step; the base does nothing.
    virtual void OnLayoutCreated(Ui::CLayout* layout) { (void)layout; }

    FrameId m_frameId = 0;
    Ui::CLayout m_layout;

protected:
    CtlInstanceBase() = default;
    ~CtlInstanceBase() = default;
    CtlInstanceBase(const CtlInstanceBase&) = delete;
    CtlInstanceBase& operator=(const CtlInstanceBase&) = delete;
};

template <class T> class CtlInstance : public CtlInstanceBase {
public:
    // The record in the header's instance slot.
    static T* Ptr(const FrameMsgHdr* hdr) {
        ASSERT_MSG(hdr->param, "hdr.param");
        ASSERT_MSG(*hdr->param, "*hdr.param");
        return static_cast<T*>(static_cast<CtlInstanceBase*>(*hdr->param));
    }

    static int Proc(const FrameMsgHdr* hdr, const void* param, void* result) {
        switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY:
            if constexpr (requires { T::OnClassQuery(static_cast<const FrameClassQuery*>(param)); })
                T::OnClassQuery(static_cast<const FrameClassQuery*>(param));
            return FrameDefProc(hdr, param, result);
        case FRAME_MSG_CLASS_INIT:
            if constexpr (requires { T::OnClassInit(); })
                T::OnClassInit();
            return FrameDefProc(hdr, param, result);
        case FRAME_MSG_CLASS_SHUTDOWN:
            if constexpr (requires { T::OnClassShutdown(); })
                T::OnClassShutdown();
            return FrameDefProc(hdr, param, result);
        case FRAME_MSG_CREATE:
            Create(hdr, param ? *static_cast<const void* const*>(param) : nullptr);
            return FrameDefProc(hdr, param, result);
        case FRAME_MSG_DESTROY:
            Destroy(hdr);
            return FrameDefProc(hdr, param, result);
        case FRAME_MSG_RESIZED: {
            T* self = Ptr(hdr);
            auto msg = static_cast<const FrameResizedMsg*>(param);
            if constexpr (requires { self->OnResize(*msg); })
                self->OnResize(*msg);
            else
                self->m_layout.Arrange({0, 0, msg->clientWidth, msg->clientHeight});
            return FrameDefProc(hdr, param, result);
        }
        case FRAME_MSG_MEASURE: {
            int answer = FrameDefProc(hdr, param, result);
            T* self = Ptr(hdr);
            auto msg = static_cast<const FrameMeasureMsg*>(param);
            if constexpr (requires { self->OnMeasure(*msg); }) {
                self->OnMeasure(*msg);
            } else {
                Coord2f size = self->m_layout.Measure({msg->availWidth, msg->availHeight});
                if (size.x != 0 || size.y != 0)
                    *msg->desired = size;
            }
            return answer;
        }
        default:
            ASSERT_MSG(!hdr->param || *hdr->param, "hdr.param == NULL || *hdr.param != NULL");
            if constexpr (requires(T * t) { t->OnMessage(hdr, param, result); })
                Ptr(hdr)->OnMessage(hdr, param, result);
            return FrameDefProc(hdr, param, result);
        }
    }

private:
    static void Create(const FrameMsgHdr* hdr, const void* createParam) {
        ASSERT_MSG(hdr->param, "hdr.param");
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        T* ptr = new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, __FILE__)) T;
        *hdr->param = static_cast<CtlInstanceBase*>(ptr);
        ASSERT_MSG(Ptr(hdr) == ptr, "Ptr(hdr) == ptr");
        ptr->m_frameId = hdr->frameId;
        ptr->m_layout.SetFrame(hdr->frameId);
        if constexpr (requires { ptr->OnCreate(createParam); })
            ptr->OnCreate(createParam);
        ptr->OnLayoutCreated(&ptr->m_layout);
    }

    static void Destroy(const FrameMsgHdr* hdr) {
        T* ptr = Ptr(hdr);
        if constexpr (requires { ptr->OnDestroy(); })
            ptr->OnDestroy();
        ptr->m_layout.Clear();
        ptr->~T();
        MemFree(ptr);
        *hdr->param = nullptr;
    }
};
