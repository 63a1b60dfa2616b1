// Tables the UI modules find ready when the program starts, made by static initialisers
// before `main`: the feat table's rows in the order of their values, and the mesh of the
// frame that the card carousel draws around each card. Read-only afterwards.
#pragma once

#include "Base/Rtl/Math.h"
#include "Kv/Const/ConstFeat.h"

#include <cstdint>

// The feat rows sorted by their value (ascending); index < CONST_FEATS.
const ConstFeat* UiFeatGetSorted(uint32_t index);

// The card frame: four corner pieces, one per vertex group, each in its own space around
// its corner's origin; the carousel moves the groups to the card's corners, so the sides
// between them stretch to any card size. Groups 0 and 1 sit at (-x, +y) and (+x, +y),
// groups 2 and 3 at (-x, -y) and (+x, -y).
struct UiCardFrameVertex {
    Coord3f position;
    uint32_t group; // 0..3
    Coord3f normal;
    float u, v;
};
static_assert(sizeof(UiCardFrameVertex) == 36, "the frame vertex layout 0x107");

constexpr uint32_t UI_CARD_FRAME_FVF = 0x107; // position, group, normal, one texture set
constexpr uint32_t UI_CARD_FRAME_GROUPS = 4;
constexpr uint32_t UI_CARD_FRAME_VERTICES = 184;
constexpr uint32_t UI_CARD_FRAME_INDICES = 1014;

const UiCardFrameVertex* UiCardFrameGetVertices();
const uint16_t* UiCardFrameGetIndices();
