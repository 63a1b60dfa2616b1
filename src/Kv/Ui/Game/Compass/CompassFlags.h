// The compass's flags: one slot per flag command (0 the party-wide flag, 1..7 the
// activated heroes in order) with its icon on the disc and its marker in the world, kept
// from the server's flag messages; and the commands that place and clear flags. Game
// thread only.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Ui/Game/Compass/Compass.h"

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

struct CompassMarker;

constexpr uint32_t COMPASS_FLAGS_LAYER = 8;
constexpr uint32_t COMPASS_FLAGS_SOUND = 50466;
// The flag-icon list's images: 0..3 by slot (slots past 3 take 1), + 4 on a marker.
constexpr uint32_t COMPASS_FLAGS_ON_MARKER = 4;

struct CompassFlagSlot {
    HGrModel icon;
    uint32_t image; // the icon's image in the list
    float x, y;
};

struct CompassFlags {
    CompassFlagSlot slots[AI_COMMAND_FLAGS];
    FrameId frame;
    HFrameImageList icons;
    const CompassMarker* markers;
};

// The slots start from the flags the character client holds now.
CompassFlags* CompassFlagsCreate(FrameId compass, HFrameImageList icons,
                                 const CompassMarker* markers);
void CompassFlagsDestroy(CompassFlags* flags);
void CompassFlagsAddContent(CompassFlags* flags, FrameId frame);
// Places every icon on the disc (rim 0.40625).
void CompassFlagsUpdate(CompassFlags* flags, const Coord2f& centre, const Coord2f& dir,
                        const Rect2f& rect);
// The server's flag messages: a hero's (an agent that is not an activated hero is logged
// and ignored) and the party-wide flag's.
void CompassFlagsOnHero(CompassFlags* flags, AgentId agent, const CharCliPoint& point);
void CompassFlagsOnParty(CompassFlags* flags, const CharCliPoint& point);
// Slot update: (+infinity, +infinity) with plane 0 removes the flag.
void CompassFlagsSetSlot(CompassFlags* flags, uint32_t slot, const CharCliPoint& point);
uint32_t CompassFlagsIconImage(uint32_t slot, bool onMarker);

// Commands. Each sends at most one flag message per command; none for 8.
void CompassFlagsSend(uint32_t command, const CharCliPoint& point);
// The command's flag removed when placed (8: every placed flag, 0 first, then 1..7).
void CompassFlagsClear(FrameId compass, uint32_t command);
// The c-th activated hero (from 1), 0 when there is none.
AgentId CompassFlagsHero(uint32_t command);
// A click in the 3-D view at the screen point (-1..1): the ray's hit on the map; false when
// it meets nothing.
bool CompassFlagsWorldHit(const Coord2f& screen, CharCliPoint* point);
// A frame pixel on the disc: the world point under it (the focus agent now, the camera's
// direction); false outside the disc.
bool CompassFlagsDiscPoint(const Coord2f& pixel, const Rect2f& rect, CharCliPoint* point);
