// Stand-in for the device's packet reservation until the graphics device exists: packets
// land in the fixture's per-device queues.
#include "GrTestFixture.h"

#include "Engine/Gr/GrId.h"

void* IGrDeviceAllocCommandById(uint32_t deviceId, uint32_t queue, uint32_t bytes) {
    GrTestQueueOrder().push_back({deviceId, queue});
    std::vector<uint8_t>& bytesOut = GrTestQueue(deviceId, queue);
    size_t offset = bytesOut.size();
    bytesOut.resize(offset + bytes, 0);
    auto* packet = reinterpret_cast<GrDdiPacket*>(bytesOut.data() + offset);
    packet->size = bytes;
    return packet;
}
