// Back-end entry dispatch: a 64 KB queue of light packets through the shared entry walk
// (context lookup, x87 precision, per-packet switch), beside a plain loop that copies
// the same lights without packets.
#include "Engine/Gr/GrDdiExec.h"

#include "BenchUtil.h"

#include <cstring>
#include <vector>

namespace {

// Stores a queue of light packets into a table of slots in two ways: through the back end's
// Execute, which leads to OnCommand for each packet, and through a bare loop over the same memory.
// Both write the same fields to the same slots, so the gap between the times is the cost of
// dispatch. The device has to be created through Execute before the queue is sent, because both
// calls name device 1 and the lights land in that device's context.
struct GrDdiBenchLight {
    uint32_t type;
    float data[12];
};

struct GrDdiBenchContext {
    uint32_t m_deviceIndex;
    GrDdiBenchLight lights[DDI_LIGHT_SLOTS];
};

// The base takes this class as its template argument, so the handlers below are found by name and
// signature without being virtual. Only light packets do any work; the rest just return a result
// code.
class CGrDdiBenchBackEnd : public TDdiBackEnd<CGrDdiBenchBackEnd, GrDdiBenchContext> {
public:
    uint32_t OnCreateDevice(GrDdiBenchContext*, const DdiCreateDevice&) { return DDI_RESULT_OK; }
    uint32_t OnDestroyDevice(GrDdiBenchContext*) { return DDI_RESULT_OK; }
    uint32_t OnDestroyWithoutDevice() { return DDI_RESULT_NO_DEVICE; }
    uint32_t OnUnusedCommand(GrDdiPacket*) { return DDI_RESULT_NOT_IMPLEMENTED; }
    uint32_t OnDrawBatch(GrDdiBenchContext*, DdiDrawBatch*) { return DDI_RESULT_NOT_IMPLEMENTED; }
    uint32_t OnCommand(GrDdiBenchContext* context, GrDdiPacket* packet) {
        switch (packet->type) {
        case DDI_SET_LIGHT: {
            auto* light = reinterpret_cast<DdiSetLight*>(packet);
            // The mask wraps the slot number into the table, which works only while
            // DDI_LIGHT_SLOTS is a power of two. With 8 slots, slot 9 would land in 1.
            GrDdiBenchLight& slot = context->lights[light->slot & (DDI_LIGHT_SLOTS - 1)];
            slot.type = light->type;
            memcpy(slot.data, light->color, sizeof(slot.data));
            return DDI_RESULT_OK;
        }
        default:
            return DDI_RESULT_NOT_IMPLEMENTED;
        }
    }
};

// The same stores without packets: the lights as one array, no entry, no switch.
__attribute__((noinline)) void GrDdiBenchPlain(GrDdiBenchContext* context, const DdiSetLight* lights,
                                               uint32_t count) {
    // Keeps the mask and the copy of OnCommand but never looks at a packet's header. A change to
    // the stores there has to be made here as well.
    for (uint32_t i = 0; i < count; ++i) {
        GrDdiBenchLight& slot = context->lights[lights[i].slot & (DDI_LIGHT_SLOTS - 1)];
        slot.type = lights[i].type;
        memcpy(slot.data, lights[i].color, sizeof(slot.data));
    }
}

} // namespace

int main() {
    constexpr uint32_t QUEUE_BYTES = 65536;
    // Rounds down to whole packets, so the byte count given to Execute is PACKETS times the packet
    // size rather than the full queue.
    constexpr uint32_t PACKETS = QUEUE_BYTES / uint32_t(sizeof(DdiSetLight));
    // 64-bit elements give the packets 8-byte alignment, and the vector starts out zeroed.
    std::vector<uint64_t> storage(QUEUE_BYTES / 8);
    auto* lights = reinterpret_cast<DdiSetLight*>(storage.data());
    for (uint32_t i = 0; i < PACKETS; ++i) {
        DdiSetLight& light = lights[i];
        light.hdr.size = uint32_t(sizeof(DdiSetLight));
        light.hdr.type = DDI_SET_LIGHT;
        // Runs through the slots in order and starts over, so later packets overwrite earlier
        // lights.
        light.slot = i % DDI_LIGHT_SLOTS;
        // Odd packets are omni lights and even ones directional.
        light.type = i & 1 ? GR_LIGHT_OMNI : GR_LIGHT_DIRECTIONAL;
        for (int c = 0; c < 3; ++c)
            light.color[c] = light.color2[c] = light.position[c] = float(i + c);
        light.nearDist = 1;
        light.farDist = 100;
    }

    static CGrDdiBenchBackEnd backEnd;
    GrDdiCallbacks callbacks{};
    DdiCreateDevice create{};
    create.hdr.size = uint32_t(sizeof(create));
    create.hdr.type = DDI_CREATE_DEVICE;
    create.callbacks = &callbacks;
    backEnd.Execute(1, create.hdr.size, &create);

    double entry = bench::BestSeconds([&] {
        bench::Keep(backEnd.Execute(1, PACKETS * uint32_t(sizeof(DdiSetLight)), storage.data()));
    });
    // A context of its own, zeroed by the parentheses, so the plain loop does not write into the
    // back end's table.
    auto* plain = new GrDdiBenchContext();
    double copy = bench::BestSeconds([&] {
        GrDdiBenchPlain(plain, lights, PACKETS);
        bench::Keep(plain->lights[0]);
    });
    delete plain;

    std::printf("\n%u DDI_SET_LIGHT packets of %u bytes in one %u-byte queue\n", PACKETS,
                uint32_t(sizeof(DdiSetLight)), QUEUE_BYTES);
    bench::Table table("Back-end entry dispatch", "Mpkt/s", "plain copy");
    table.Row("entry walk + switch", PACKETS / entry / 1e6, PACKETS / copy / 1e6);
    // 1,000 packets in 5 us would be 5 ns each, or 200 Mpkt/s in the table.
    std::printf("entry: %.2f ns per packet, %.2f us per 64 KB queue; plain copy %.2f ns per light\n",
                entry / PACKETS * 1e9, entry * 1e6, copy / PACKETS * 1e9);
    return 0;
}
