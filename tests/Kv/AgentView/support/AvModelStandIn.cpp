/*
 * Answers model calls from plain in-memory records, so agent-view logic can be tested without
 * model files. A handle is an index into one shared state; the call table looks the record up,
 * then reads what a test put there or writes down what it was told. Installing clears that state
 * and swaps the table in, so it has to come before any handle is made; removing swaps the table
 * out and drops the records. Closing a model just lowers its count and leaves its slot in place,
 * so a handle value is not reused until the list is cleared.
 */
#include "Kv/AgentView/support/AvModelStandIn.h"

#include "Engine/Gr/GrTexture.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

struct AvStandInState {
    // Held by pointer so that a record keeps its address when the vector grows; a pointer a test
    // got earlier stays good while more models are created.
    std::vector<std::unique_ptr<AvStandInModel>> models; // handle = index + 1
    std::vector<ModelSequenceFallback> fallbacks;
    uint32_t fallbackCalls = 0;
    std::set<std::u16string> absent;
    std::map<std::u16string, AvStandInModel> templates;
};

// The table's lambdas capture nothing, so they reach their data through this one static, built on
// first use.
AvStandInState& IStandIn() {
    static AvStandInState state;
    return state;
}

// Null for a zero handle, one past the end, or a model whose count has dropped to 0. Handle 1 is
// slot 0, which leaves 0 free to mean no model.
AvStandInModel* IModel(HModel model) {
    AvStandInState& s = IStandIn();
    const uintptr_t index = reinterpret_cast<uintptr_t>(model);
    if (!index || index > s.models.size())
        return nullptr;
    AvStandInModel* m = s.models[index - 1].get();
    return m && m->refs > 0 ? m : nullptr;
}

// Stops the test program on a dead or unknown handle, so a use after the last close, or a second
// close, shows up at the call that made it.
AvStandInModel& IMustModel(HModel model) {
    AvStandInModel* m = IModel(model);
    if (!m)
        std::abort();
    return *m;
}

// Filled by position: the order of the lambdas must match the order of the members in
// AvModelCalls.
const AvModelCalls s_standInCalls = {
    [](HModel model) {
        ++IMustModel(model).refs;
        return model;
    },
    [](HModel model) { --IMustModel(model).refs; },
    [](HModel model, uint32_t index, float* radius, float* height, float* offset) {
        const AvStandInModel& m = IMustModel(model);
        *radius = m.cylinders[index].radius;
        *height = m.cylinders[index].height;
        *offset = m.cylinders[index].offset;
    },
    [](HModel model) { return IMustModel(model).fileFlags; },
    [](HModel model, const Coord3f& position, const Coord3f& forward, const Coord3f& up) {
        AvStandInModel& m = IMustModel(model);
        ++m.positionCount;
        m.position = position;
        m.forward = forward;
        m.up = up;
    },
    [](HModel model, uint32_t opacity) { IMustModel(model).opacity = opacity; },
    [](HModel model, float scale) { IMustModel(model).scale = scale; },
    [](HModel model, uint32_t id) { IMustModel(model).effects.push_back(id); },
    [](HModel model, uint32_t id) {
        std::vector<uint32_t>& effects = IMustModel(model).effects;
        // Takes out the first match and leaves later duplicates, so an effect added twice needs
        // two removals. The loop must end here because erase invalidates the iterator.
        for (auto it = effects.begin(); it != effects.end(); ++it)
            if (*it == id) {
                effects.erase(it);
                break;
            }
    },
    [](HModel model, uint32_t key, TArray<Coord3f>* positions, TArray<Coord3f>*) {
        const AvStandInModel& m = IMustModel(model);
        // Points are appended to what the array already holds; an unknown key adds nothing.
        auto it = m.linkPoints.find(key);
        if (it != m.linkPoints.end())
            for (const Coord3f& p : it->second)
                positions->Add(p);
    },
    [](HModel model, uint32_t id, uint32_t* count, uint32_t* startIndex) {
        const AvStandInModel& m = IMustModel(model);
        *count = *startIndex = 0;
        // Gives the first index and the number of matches, which describe one run because
        // sequences are sorted by id. With ids 4, 7, 7, 9, asking for 7 gives start 1 and count 2;
        // asking for 5 gives 0 and 0.
        for (uint32_t i = 0; i < m.sequences.size(); ++i)
            if (m.sequences[i].id == id) {
                if (!*count)
                    *startIndex = i;
                ++*count;
            }
    },
    [](HModel model, uint32_t index, ModelSequenceInfo* data) {
        const AvStandInModel& m = IMustModel(model);
        *data = {};
        if (index < m.sequences.size())
            *data = {m.sequences[index].id, m.sequences[index].seconds, 0};
    },
    [](HModel model, uint32_t index, uint32_t* count) -> const MdlSeqEvent* {
        const AvStandInModel& m = IMustModel(model);
        *count = 0;
        if (index >= m.sequences.size() || m.sequences[index].events.empty())
            return nullptr;
        *count = uint32_t(m.sequences[index].events.size());
        // Points into the model's own vector, so it holds until the test changes that sequence's
        // events.
        return m.sequences[index].events.data();
    },
    [](uint32_t count, const ModelSequenceFallback* pairs) {
        AvStandInState& s = IStandIn();
        ++s.fallbackCalls;
        // Replaces the pairs of the previous call; the call counter keeps running.
        s.fallbacks.assign(pairs, pairs + count);
    },
    [](HModel model, bool) { return IMustModel(model).emitterLife; },
    [](HModel model) { return IMustModel(model).posed; },
    [](HModel model, uint32_t chars, char16_t* name) {
        const std::u16string& text = IMustModel(model).fileName;
        if (!chars)
            return;
        // chars includes the terminator: "model.mdl" with chars 5 copies 4 characters, "mode",
        // then the 0. The early return for 0 keeps chars - 1 from wrapping round.
        const size_t n = text.size() < chars - 1 ? text.size() : chars - 1;
        text.copy(name, n);
        name[n] = 0;
    },
    [](HModel model, TArray<uint32_t>* ids) {
        for (const AvStandInSequence& seq : IMustModel(model).sequences)
            ids->Add(seq.id);
    },
    [](HModel model, TArray<uint32_t>* keys) {
        for (const auto& point : IMustModel(model).linkPoints)
            keys->Add(point.first);
    },
    [](HModel model, uint32_t id, uint32_t flags) {
        AvStandInModel& m = IMustModel(model);
        m.sequenceId = id;
        // Starting by id or by index sets the other to ~0, which tells a test how the last start
        // was made. sequenceSet is written here alone, so it still holds this id after a later
        // start by index.
        m.sequenceIndex = ~0u;
        m.playFlags = flags;
        m.sequenceSet = id;
    },
    [](HModel model, uint32_t index, uint32_t flags) {
        AvStandInModel& m = IMustModel(model);
        m.sequenceIndex = index;
        m.sequenceId = ~0u;
        m.playFlags = flags;
    },
    [](HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags) {
        AvStandInModel& m = IMustModel(model);
        // Recorded before the list is looked at, so an update without a list counts too.
        ++m.updateCount;
        ++m.updates;
        m.updateSeconds = seconds;
        m.updateFlags = flags;
        m.lastUpdate = {seconds, float(flags)};
        if (!list)
            return;
        // As the model system's update: the list borrows the models, it holds no reference.
        for (HHandle posed : m.posedModels)
            list->Add(posed);
        // The model stands for itself when it has no posed models; those are appended even if
        // draws is false.
        if (m.draws && m.posedModels.empty())
            list->Add(reinterpret_cast<HGrModel>(model));
    },
    [](HModel model, uint32_t index, const float value[4]) {
        AvStandInModel& m = IMustModel(model);
        for (uint32_t i = 0; i < 4; ++i)
            m.material[index][i] = value[i];
        if (index == 0)
            std::copy(value, value + 4, m.materialParam0);
    },
    [](const char16_t* fileName) { return !IStandIn().absent.count(fileName); },
    [](const char16_t* fileName, const Coord3f* position, uint32_t flags) {
        AvStandInState& s = IStandIn();
        auto it = s.templates.find(fileName);
        // Starts as a copy of the file's template, or from the defaults. The count and names are
        // set afterwards so that the template's own values don't carry over.
        s.models.push_back(std::make_unique<AvStandInModel>(
            it != s.templates.end() ? it->second : AvStandInModel()));
        AvStandInModel& m = *s.models.back();
        m.refs = 1;
        m.file = fileName;
        m.fileName = fileName;
        m.createFlags = flags;
        if (position)
            m.position = *position;
        // The size after the push is the new slot's index plus 1.
        return reinterpret_cast<HModel>(uintptr_t(s.models.size()));
    },
    [](HModel model, uint32_t group) { IMustModel(model).group = group; },
    [](HModel model) { return IMustModel(model).linkKey; },
    [](HModel model, uint32_t blitTexId, HGrTexture* blitTex, HGrTexture* secondTex) {
        const auto& textures = IMustModel(model).textures;
        const auto it = textures.find(blitTexId);
        // Passes out a duplicate, leaving the handle in the map to the test; an unknown id gives
        // null.
        if (blitTex)
            *blitTex = it != textures.end() ? GrTextureDuplicate(it->second) : nullptr;
        if (secondTex)
            *secondTex = nullptr;
    },
    [](HModel model) { return IMustModel(model).scale; },
    [](HModel parent, uint32_t key, HModel child, uint32_t) {
        IMustModel(parent).children.push_back({key, child});
        // The link holds its own reference to the child, which unlinking the same key and child
        // gives back. Closing the parent does not release it.
        ++IMustModel(child).refs;
    },
    [](HModel parent, uint32_t key, HModel child) {
        auto& children = IMustModel(parent).children;
        for (auto it = children.begin(); it != children.end(); ++it)
            if (it->first == key && it->second == child) {
                children.erase(it);
                --IMustModel(child).refs;
                return;
            }
    },
    [](HModel model) { return IMustModel(model).fileScale; },
    [](HModel model) { return IMustModel(model).valid; },
    [](HModel model) { return IMustModel(model).classFlags; },
    [](HModel model, uint32_t blitTexId) { IMustModel(model).textureResets.push_back(blitTexId); },
    [](HModel model, uint32_t id, float weight, uint32_t flags) {
        // Starting a deformer again overwrites its entry and puts the fraction back to -1. Setting
        // a fraction for an id that isn't playing is ignored.
        IMustModel(model).deformers[id] = {weight, flags, -1};
    },
    [](HModel model, uint32_t id, float fraction) {
        auto& deformers = IMustModel(model).deformers;
        auto it = deformers.find(id);
        if (it != deformers.end())
            it->second.fraction = fraction;
    },
    [](HModel model, uint32_t id) {
        AvStandInModel& m = IMustModel(model);
        // Counts stop calls, including those for an id that isn't playing.
        ++m.deformerStops;
        m.deformers.erase(id);
    },
    [](HModel model, uint32_t index, float startTime, float blendTime, float rampIn, float rampOut,
       float ratio) {
        IMustModel(model).blends.push_back({index, startTime, blendTime, rampIn, rampOut, ratio});
    },
};

} // namespace

void AvStandInInstall() {
    AvStandInState& s = IStandIn();
    s.models.clear();
    s.fallbacks.clear();
    s.fallbackCalls = 0;
    s.absent.clear();
    s.templates.clear();
    AvModelSetCalls(&s_standInCalls);
}

// Fallbacks, absent files and templates stay until the next install.
void AvStandInRemove() {
    AvModelSetCalls(nullptr);
    IStandIn().models.clear();
}

HModel AvStandInCreate() {
    AvStandInState& s = IStandIn();
    s.models.push_back(std::make_unique<AvStandInModel>());
    return reinterpret_cast<HModel>(uintptr_t(s.models.size()));
}

// Null once the last reference is closed, so read the records before that.
AvStandInModel* AvStandInGet(HModel model) {
    return IModel(model);
}

uint32_t AvStandInLiveCount() {
    uint32_t live = 0;
    for (const auto& m : IStandIn().models)
        live += m->refs > 0 ? 1 : 0;
    return live;
}

const std::vector<ModelSequenceFallback>& AvStandInFallbacks() {
    return IStandIn().fallbacks;
}

uint32_t AvStandInFallbackCalls() {
    return IStandIn().fallbackCalls;
}

void AvStandInSetAbsent(const std::u16string& file, bool absent) {
    if (absent)
        IStandIn().absent.insert(file);
    else
        IStandIn().absent.erase(file);
}

// Stores a copy: later edits to the argument have no effect, and models already created keep their
// state.
void AvStandInSetFileTemplate(const std::u16string& file, const AvStandInModel& model) {
    IStandIn().templates[file] = model;
}
