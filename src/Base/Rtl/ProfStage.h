// Where a frame's CPU time goes: the frame's services say which stage they enter at a
// few places, and a profiler that set a proc reads its clock at each change and charges
// the time since the last change to the stage being left. Nothing runs while no proc
// is set but a load and a branch. One thread's frame at a time (the game thread's).
#pragma once

#include <cstdint>

enum ProfStage : uint32_t {
    PROF_STAGE_OTHER,       // the UI and anything not named below
    PROF_STAGE_AGENTS,      // the agent layer's update
    PROF_STAGE_AGENT_VIEWS, // the agents' views: update, models' clock, render, pick
    PROF_STAGE_TERRAIN,     // the terrain's camera update and its models
    PROF_STAGE_PROPS,       // the props and zones: update and models
    PROF_STAGE_MAP_VIS,     // the map's visibility update
    PROF_STAGE_SKY_WATER,   // environment, sky, water, shore, reflection, map sound
    PROF_STAGE_WORLD_DRAW,  // the world's model lists drawn by the graphics core
    PROF_STAGES
};

// Called on every change with the stage left and the stage entered.
using ProfStageProc = void (*)(uint32_t left, uint32_t entered);

struct ProfStageState {
    ProfStageProc proc;
    uint32_t current;
};
extern ProfStageState g_profStage;

// Enters a stage; returns the one left, for the caller to enter again when done.
inline uint32_t ProfStageEnter(uint32_t stage) {
    if (!g_profStage.proc)
        return PROF_STAGE_OTHER;
    const uint32_t left = g_profStage.current;
    if (left != stage) {
        g_profStage.current = stage;
        g_profStage.proc(left, stage);
    }
    return left;
}

// Installs a proc (null: none) with the current stage PROF_STAGE_OTHER.
void ProfStageSetProc(ProfStageProc proc);
