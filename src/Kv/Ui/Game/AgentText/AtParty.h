// A party mark over a player: its name while the party is one player, else the number
// of players beside the party icon.
#pragma once

#include "Kv/Ui/Game/AgentText/AtAvoid.h"

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameImageList.h"

#include <cstdint>

struct AtPartyCreate {
    uint32_t playerId;
    uint32_t count;
    uint32_t color; // ARGB
};

// Child codes of a party mark.
constexpr int32_t AT_PARTY_CHILD_COUNT = 4;
constexpr int32_t AT_PARTY_CHILD_NAME = 5;
constexpr int32_t AT_PARTY_CHILD_ICON = 6;
// The text with the count (one number parameter) and the icon's art.
constexpr uint32_t AT_PARTY_TEXT_COUNT = 4;
constexpr uint32_t AT_PARTY_ICON_ART = 9125;

class AtParty : public AtAvoid {
public:
    explicit AtParty(FrameId frame) : AtAvoid(frame) {}

    void Create(const AtPartyCreate& create);
    Coord2f Measure(Coord2f available);
    void Layout(float width, float height);

    TArray<char16_t> m_text;
    uint32_t m_color = 0;
};

// The party icon list, once per game view (from the module's start and stop).
void AtPartyInitialize();
void AtPartyDestroy();
HFrameImageList AtPartyIconList();

int AtPartyFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
