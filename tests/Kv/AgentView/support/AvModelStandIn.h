// Models for agent-view logic without model files: each stand-in model answers from
// what a test gave it (cylinders, scale, file flags, sequences with their events,
// attachment points, emitter life, posed flag) and records what the views tell it.
// Installed over the agent views' model table; removing it puts the library's back.
#pragma once

#include "Engine/Model/MdlFile.h"
#include "Kv/AgentView/AvModel.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct AvStandInSequence {
    uint32_t id;
    float seconds;
    std::vector<MdlSeqEvent> events;
};

struct AvStandInModel {
    // Given.
    struct {
        float radius, height, offset;
    } cylinders[3] = {};
    uint32_t fileFlags = 0;
    std::vector<AvStandInSequence> sequences; // sorted by id
    // Its keys are also the file's attachment keys.
    std::map<uint32_t, std::vector<Coord3f>> linkPoints;
    std::u16string fileName = u"model.mdl";
    float emitterLife = 0;
    bool posed = false;
    // Recorded.
    int32_t refs = 1;
    float scale = 1;
    uint32_t opacity = 255;
    uint32_t positionCount = 0;
    Coord3f position = {}, forward = {}, up = {};
    std::vector<uint32_t> effects;
    uint32_t linkKey = 0; // the file's link point
    // Sequence started last: by index (id ~0) or by id (index ~0), with its play flags.
    uint32_t sequenceIndex = ~0u, sequenceId = ~0u, playFlags = 0;
    uint32_t updateCount = 0, updateFlags = 0;
    float updateSeconds = 0;
    bool draws = true; // ModelUpdate appends the model to a list
    float material[3][4] = {};
    uint32_t group = 0, createFlags = 0;
    std::u16string file;
    // Posing appends each of these in place of the model itself, as the model system
    // does: borrowed, the test keeps the only reference.
    std::vector<HHandle> posedModels;
    float fileScale = 1;
    float materialParam0[4] = {};
    uint32_t sequenceSet = 0;
    // Children linked to it: {key, child}.
    std::vector<std::pair<uint32_t, HModel>> children;
    uint32_t updates = 0;
    Coord2f lastUpdate = {}; // seconds, flags
    bool valid = true;       // false: the placeholder of a missing file
    uint32_t classFlags = 0;
    // Given: blit textures by id (the test keeps its handles). Recorded: the ids reset.
    std::map<uint32_t, HGrTexture> textures;
    std::vector<uint32_t> textureResets;
    // Deformers playing: id -> {weight at the start, flags, fraction set last (-1: none)}.
    struct Deformer {
        float weight;
        uint32_t flags;
        float fraction;
    };
    std::map<uint32_t, Deformer> deformers;
    uint32_t deformerStops = 0;
    // Sequences blended over the current one.
    struct Blend {
        uint32_t index;
        float start, blend, rampIn, rampOut, ratio;
    };
    std::vector<Blend> blends;
};

// Installs the stand-in table (and forgets every model and recorded fallback).
void AvStandInInstall();
// Puts the model library's table back; every model must have been closed.
void AvStandInRemove();
// A new model with one reference held by the caller.
HModel AvStandInCreate();
AvStandInModel* AvStandInGet(HModel model);
// Models whose last reference has not been closed.
uint32_t AvStandInLiveCount();
// The pairs handed to the sequence fallback call, and how many times it was called.
const std::vector<ModelSequenceFallback>& AvStandInFallbacks();
uint32_t AvStandInFallbackCalls();
// Files ModelPreload reports as not resident yet (every other file is).
void AvStandInSetAbsent(const std::u16string& file, bool absent);
// What a model created from a file starts as (its sequences, emitter life, link key).
void AvStandInSetFileTemplate(const std::u16string& file, const AvStandInModel& model);
