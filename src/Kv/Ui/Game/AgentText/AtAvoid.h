// Names, party marks and balloons keep out of each other's way: once per rendered frame
// the visible ones are ordered by their vertical centre and each one that overlaps an
// earlier one is pushed along y until it is clear.
#pragma once

#include "Kv/Ui/Game/AgentText/AtBase.h"

#include <cstdint>

class AtAvoid : public AtBase {
public:
    // Registers the object; the registry keeps the order of registration.
    explicit AtAvoid(FrameId frame);
    ~AtAvoid() override;

    uint32_t m_key;
};

void AtAvoidInitialize();
// Deletes every object still registered.
void AtAvoidDestroy();
// Places every registered object for this frame and moves the visible ones' frames.
void AtAvoidUpdate();

// The placement part of AtAvoidUpdate without moving frames: the visible objects in
// their order by centre, pushed apart. Valid until the next call or a (de)registration.
struct AtAvoidSorted {
    AtAvoid* const* items;
    uint32_t count;
};
AtAvoidSorted AtAvoidArrange();
uint32_t AtAvoidCount();
