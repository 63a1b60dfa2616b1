// Effect models that live in the world on their own: at a point, following an agent, as a
// beam between two agents, on the water under a swimmer. Each plays one sequence and ends
// after its lifetime, letting its particles die out first.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Model/Model.h"
#include "Kv/AgentView/AvTrigger.h"

#include <cstdint>

enum : uint32_t {
    GHOST_FLAG_CENTER_ON_BODY = 0x1,
    GHOST_FLAG_ANY_RESIDENCY = 0x2,      // created even when the file is not resident yet
    GHOST_FLAG_NO_IMPOSTOR_SOUNDS = 0x4, // creation flags 10 instead of 2
    GHOST_FLAG_WATER_EFFECT = 0x8,
    GHOST_FLAG_ENDING = 0x10, // drawn with the model's fade flag
    GHOST_FLAG_BEAM = 0x20,
    GHOST_FLAG_MOVED = 0x40,
    GHOST_FLAG_FOLLOW_AGENT = 0x80,
    GHOST_FLAG_FACE_TARGET = 0x100,
};

struct AvGhost;
using AvGhostProc = void (*)(AvGhost* ghost);

struct AvGhost {
    AvGhost();

    AgentId followAgent;
    uint32_t attachKey;
    AvGhostProc destroyProc;
    float dirX, dirY;
    uint32_t flags;
    HModel model;
    AgentId targetAgent;
    Coord3f position;
    TList<IAgentView::CTrigger> triggers;
    TLink<AvGhost> link;
};

// lifetime 0: the sequence's length; +infinity: until destroyed.
AvGhost* AvGhostCreate(HModel model, uint32_t sequenceId, float lifetime, const Coord3f& position,
                       uint32_t flags);
AvGhost* AvGhostCreateAtAgent(HModel model, uint32_t sequenceId, float lifetime, AgentId agent,
                              uint32_t flags);
// Null when the file is not resident yet (unless GHOST_FLAG_ANY_RESIDENCY).
AvGhost* AvGhostCreateFromFile(const char16_t* fileName, uint32_t sequenceId, float lifetime,
                               const Coord3f& position, uint32_t flags);
void AvGhostDestroy(AvGhost* ghost);
void AvGhostFollow(AvGhost* ghost, AgentId agent);
void AvGhostSetBeamTarget(AvGhost* ghost, AgentId agent);
void AvGhostFaceAgent(AvGhost* ghost, AgentId agent);
void AvGhostSetDirection(AvGhost* ghost, const Coord2f& direction);
void AvGhostSetScale(AvGhost* ghost, float scale);
void AvGhostSetTeamColor(AvGhost* ghost, uint32_t teamColor);
void AvGhostPlaySequence(AvGhost* ghost, uint32_t sequenceId);
void AvGhostSetLifetime(AvGhost* ghost, float seconds);
void AvGhostSetDestroyProc(AvGhost* ghost, AvGhostProc proc);
AvGhost* AvGhostFindWater(AgentId agent);
// Whether any model was added to the list.
bool AvGhostRenderAll(float seconds, TArray<HGrModel>* list);
void AvGhostShutdown();
// The procedure of every ghost trigger (its user word is the ghost).
void AvGhostOnTrigger(IAgentView::CTrigger* trigger);
uint32_t AvGhostLiveCount();
