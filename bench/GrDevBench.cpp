// The graphics device's packet path: packets reserved in a queue, filled and handed to
// a back end that answers 0 without reading them, beside a plain baseline that writes
// the same packets into a fixed buffer and calls the entry once. Also the cost of one
// end of frame on such a back end.
// bench-libs: Gr
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"

#include "BenchUtil.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

uint32_t s_benchCalls;

uint32_t BenchNoOpEntry(uint32_t, uint32_t, void*) {
    ++s_benchCalls;
    return 0;
}

constexpr uint32_t BENCH_PACKETS = 1000; // one frame's worth of settings and clears

} // namespace

int main() {
    IGrDdiSetEntry(DDI_INTERFACE_DX9, BenchNoOpEntry);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    if (!device) {
        std::printf("no device\n");
        return 1;
    }

    auto ours = [&] {
        for (uint32_t i = 0; i < BENCH_PACKETS; ++i) {
            auto p = static_cast<DdiClear*>(IGrDeviceAllocCommand(device, GR_QUEUE_DEVICE,
                                                                  sizeof(DdiClear)));
            p->hdr.type = DDI_CLEAR;
            p->flags = 3;
            p->color = i;
        }
        IGrDeviceSubmit(device);
    };
    std::vector<uint8_t> plainBuffer(BENCH_PACKETS * sizeof(DdiClear));
    auto plain = [&] {
        uint8_t* at = plainBuffer.data();
        for (uint32_t i = 0; i < BENCH_PACKETS; ++i, at += sizeof(DdiClear)) {
            DdiClear p = {{sizeof(DdiClear), DDI_CLEAR}, 3, i};
            std::memcpy(at, &p, sizeof(p));
        }
        bench::Keep(plainBuffer[0]);
        BenchNoOpEntry(0, uint32_t(plainBuffer.size()), plainBuffer.data());
    };
    double oursNs = bench::BestSeconds(ours, 0.3) / BENCH_PACKETS * 1e9;
    double plainNs = bench::BestSeconds(plain, 0.3) / BENCH_PACKETS * 1e9;
    bench::Table t("Device packets (queue + submit, 16-byte packets, 1000 per submit)",
                   "Mpkt/s", "plain buffer");
    t.Row("DDI_CLEAR x 1000", 1e3 / oursNs, 1e3 / plainNs);
    std::printf("ns per packet: ours %.2f, plain buffer %.2f (goal <= 10)\n", oursNs, plainNs);

    constexpr int frames = 2000;
    double endFrameS = bench::BestSeconds(
        [&] {
            for (int i = 0; i < frames; ++i)
                GrDeviceEndFrame(device);
        },
        0.3);
    std::printf("GrDeviceEndFrame: %.3f us per frame\n", endFrameS / frames * 1e6);
    HandleClose(device);
    return 0;
}
