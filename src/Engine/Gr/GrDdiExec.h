// The entry walk every context-keeping back end shares: per-device contexts indexed by
// device id, draw batches consumed whole, x87 single precision for the whole call.
//
//   class CMyBackEnd : public TDdiBackEnd<CMyBackEnd, MyContext> { ... };
//
// The back end B provides (C is its per-device context, value-initialised by new C()
// and given its index in m_deviceIndex):
//   uint32_t OnCreateDevice(C* context, const DdiCreateDevice& packet);
//   uint32_t OnDestroyDevice(C* context);      // its answer is the command's; the context
//                                              // goes afterwards whatever it answers
//   uint32_t OnDestroyWithoutDevice();          // the answer when the index holds no device
//   uint32_t OnDrawBatch(C* context, DdiDrawBatch* batch);   // DdiBatchWalk helps
//   uint32_t OnCommand(C* context /* null without a device */, GrDdiPacket* packet);
//   uint32_t OnUnusedCommand(GrDdiPacket* packet);  // numbers 19, 31 and past the last
// OnCommand gets every other known command and answers DDI_RESULT_NOT_IMPLEMENTED for
// those it does not implement; OnUnusedCommand answers that too (a back end may log it).
#pragma once

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrDdi.h"

#include <cstring>

// Calls fn(packet) for each sub-packet of a batch, in order.
template <class F> void DdiBatchWalk(DdiDrawBatch* batch, F&& fn) {
    uint8_t* base = reinterpret_cast<uint8_t*>(batch);
    uint32_t offset = uint32_t(sizeof(DdiDrawBatch));
    while (offset < batch->length) {
        auto* packet = reinterpret_cast<GrDdiPacket*>(base + offset);
        ASSERT_MSG(batch->length - offset >= sizeof(GrDdiPacket) &&
                       packet->size >= sizeof(GrDdiPacket) &&
                       packet->size <= batch->length - offset,
                   "packet->size <= batch->length - offset");
        fn(packet);
        offset += packet->size;
    }
}

template <class B, class C> class TDdiBackEnd {
public:
    TDdiBackEnd() = default;
    TDdiBackEnd(const TDdiBackEnd&) = delete;
    TDdiBackEnd& operator=(const TDdiBackEnd&) = delete;
    ~TDdiBackEnd() {
        for (C* context : m_contexts)
            delete context;
    }

    // Runs the packets of a buffer; answers the last packet's result, device lost and
    // reset needed reported as done.
    uint32_t Execute(uint32_t deviceIndex, uint32_t bytes, void* buffer) {
        ASSERT_MSG(deviceIndex != DDI_INVALID_ID, "deviceIndex != DDI_INVALID_ID");
        IGrow(deviceIndex);
        C* context = m_contexts[deviceIndex];

        // The back end's and the callbacks' float work runs at single precision.
        uint32_t precision = OsFpuSetPrecision(0);
        uint32_t result = DDI_RESULT_OK;
        auto* base = static_cast<uint8_t*>(buffer);
        uint32_t offset = 0;
        while (bytes - offset >= sizeof(GrDdiPacket)) {
            auto* packet = reinterpret_cast<GrDdiPacket*>(base + offset);
            ASSERT_MSG(packet->size >= sizeof(GrDdiPacket) && packet->size <= bytes - offset,
                       "packet->size <= bytes - offset");
            uint32_t consumed = packet->size;
            result = IDispatch(context, deviceIndex, packet, bytes - offset, &consumed);
            if (result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_NEEDS_RESET)
                result = DDI_RESULT_OK;
            offset += consumed;
        }
        OsFpuSetPrecision(precision);
        return result;
    }

    // The context of a device index, or null.
    C* GetContext(uint32_t deviceIndex) const {
        return deviceIndex < m_contexts.Count() ? m_contexts[deviceIndex] : nullptr;
    }
    uint32_t GetContextCount() const { return m_contexts.Count(); }
    const GrDdiCallbacks& Callbacks() const { return m_callbacks; }
    // Drops trailing empty slots (a back end's enumeration does); the array may empty.
    void TrimContexts() {
        uint32_t count = m_contexts.Count();
        while (count && !m_contexts[count - 1])
            --count;
        m_contexts.Shrink(count);
    }

protected:
    GrDdiCallbacks m_callbacks{};

private:
    // Grows the array to index + 1 contexts, the new ones empty.
    void IGrow(uint32_t deviceIndex) {
        uint32_t count = m_contexts.Count();
        if (deviceIndex < count)
            return;
        m_contexts.SetCount(deviceIndex + 1);
        for (uint32_t index = count; index <= deviceIndex; ++index)
            m_contexts[index] = nullptr;
    }

    uint32_t IDispatch(C*& context, uint32_t deviceIndex, GrDdiPacket* packet,
                       uint32_t remaining, uint32_t* consumed) {
        B& backEnd = *static_cast<B*>(this);
        switch (packet->type) {
        case DDI_CREATE_DEVICE: {
            ASSERT_MSG(!context, "!context");
            auto* create = reinterpret_cast<DdiCreateDevice*>(packet);
            ASSERT_MSG(create->callbacks, "create->callbacks");
            memcpy(&m_callbacks, create->callbacks, sizeof(GrDdiCallbacks));
            context = new C();
            context->m_deviceIndex = deviceIndex;
            IGrow(deviceIndex); // a destroy earlier in the buffer may have shrunk the array
            m_contexts[deviceIndex] = context;
            return backEnd.OnCreateDevice(context, *create);
        }
        case DDI_DESTROY_DEVICE: {
            if (!context)
                return backEnd.OnDestroyWithoutDevice();
            uint32_t result = backEnd.OnDestroyDevice(context);
            delete context;
            context = nullptr;
            m_contexts[deviceIndex] = nullptr;
            uint32_t count = m_contexts.Count();
            while (count && !m_contexts[count - 1])
                --count;
            m_contexts.Shrink(count);
            return result;
        }
        case DDI_DRAW_BATCH: {
            auto* batch = reinterpret_cast<DdiDrawBatch*>(packet);
            ASSERT_MSG(remaining >= sizeof(DdiDrawBatch) && batch->length >= sizeof(DdiDrawBatch) &&
                           batch->length <= remaining,
                       "batch->length <= remaining");
            *consumed = batch->length;
            return backEnd.OnDrawBatch(context, batch);
        }
        case DDI_SET_TEXTURES:
        case DDI_DRAW_DYNASET:
        case DDI_DRAW_GEOSET:
            ErrAssert("Encountered draw command outside of draw batch", __FILE__, __LINE__);
        case 19:
        case 31:
            return backEnd.OnUnusedCommand(packet);
        default:
            if (packet->type >= DDI_COMMANDS)
                return backEnd.OnUnusedCommand(packet);
            return backEnd.OnCommand(context, packet);
        }
    }

    TArray<C*> m_contexts;
};
