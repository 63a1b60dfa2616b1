// The compass's dot layer: every agent inside the disc as a coloured dot, the ring on the
// highlighted agent, the own arrow while north is kept up, and the active quest as a
// spinning star inside the disc or an arrow on the rim. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// |d|^2 of an agent at the rim: 0.40625^2 rounded as the layer compares it.
constexpr float COMPASS_TARGET_RIM_SQ = 0.16503906f;
constexpr float COMPASS_TARGET_SCALE = 0.000090277776f; // 0.40625 / 4500
constexpr float COMPASS_TARGET_FADE = 0.1015625f;
constexpr uint32_t COMPASS_TARGET_PASSES = 7;
constexpr uint32_t COMPASS_TARGET_DOT_FILE = 50465;
constexpr uint32_t COMPASS_TARGET_RING_FILE = 50466;
constexpr uint32_t COMPASS_TARGET_ARROW_FILE = 23867;
constexpr uint32_t COMPASS_TARGET_ARROW_OBSERVER_FILE = 158487;
constexpr uint32_t COMPASS_TARGET_QUEST_FILE = 111829;
constexpr uint32_t COMPASS_TARGET_FLASH_SOUND = 122702;
constexpr uint32_t COMPASS_QUEST_NONE = 0xFFFFFFFF;
// The dot style bits of a pass.
constexpr uint32_t COMPASS_DOT_DARK = 0x1;
constexpr uint32_t COMPASS_DOT_SHAPE2 = 0x2;

struct CompassTargetPass {
    uint32_t mask;
    uint32_t style;
};
extern const CompassTargetPass g_compassTargetPasses[COMPASS_TARGET_PASSES];

// A dot vertex (format 0x109).
struct CompassDotVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(CompassDotVertex) == 24);

struct CompassTarget {
    TArray<AgentId> agents{64};
    HGrDynaset dynaset;
    FrameId frame;
    TArray<AgentId> scratch{64};
    HGrModel dots;
    Coord2f centre;
    Coord2f cameraDir;
    TArray<Coord2f> dotPositions{32};
    uint32_t quest;
    Coord2f questPos;
    HGrModel questModel;
    float spin;
    Rect2f rect;
    AgentId target;
    HGrModel ring;
    HGrModel arrow;
    TArray<CompassDotVertex> vertices{256};
};

CompassTarget* CompassTargetCreate(FrameId frame, const Rect2f& rect);
void CompassTargetDestroy(CompassTarget* layer);
void CompassTargetSetRect(CompassTarget* layer, const Rect2f& rect);
void CompassTargetAddContent(CompassTarget* layer, FrameId frame);
void CompassTargetUpdate(CompassTarget* layer, const Coord2f& centre, const Coord2f& dir, const Coord2f& cameraDir,
                         float seconds);
void CompassTargetSetQuest(CompassTarget* layer, uint32_t quest, const Coord2f& position, bool flash);
void CompassTargetClearQuest(CompassTarget* layer);
uint32_t CompassTargetGetQuest(const CompassTarget* layer);

// One dot's quad appended to the lists (pixel from the disc's corner, before y0; the pass's
// style), and the lists written into the dynaset: the per-frame rebuild's two halves.
void CompassTargetAddDot(CompassTarget* layer, AgentId agent, const Coord2f& pixel, uint32_t color, uint32_t style);
void CompassTargetWriteDots(CompassTarget* layer);

// The quest marker's alpha inside the disc at compass distance r (255 from 0.1015625 out).
uint32_t CompassTargetQuestAlpha(float r);
// The quest marker's size factor: inside the disc sin(spin x 8) x 0.2 + 1, on the rim
// sin(spin x 12) x 0.1 + 1.5.
float CompassTargetQuestPulse(bool inside, float spin);
