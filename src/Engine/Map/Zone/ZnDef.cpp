// Zone definitions by id, and the cache of what the zones need to know of each model.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Zone/Zones.h"

#include <bit>
#include <cstring>
#include <new>

namespace {

// Whole cells of 96 << level units per step of detail: 20, 23, 19, 16 and 10. ZnMapLevelExtent
// divides by the cell size and would drop a remainder.
constexpr uint32_t ZONE_LEVEL_BASE_RANGE[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
constexpr uint32_t ZONE_FADE_REDUCTION[3] = {500, 1000, 2000};
constexpr float ZONE_FADE_SCALE = 5.2083335f;
constexpr float ZONE_FADE_DIVISOR = 0.767327f;
constexpr float ZONE_FADE_MIN = 3000.0f;
constexpr float ZONE_FADE_MAX = 16000.0f;
constexpr uint32_t ZONE_CLASS_FLAG_SOLID = 0x40;

// Carves count objects off the front of a block and moves the cursor past them. Nothing is padded
// or constructed, so callers must take the types with the strictest alignment first and rely on
// the block being zeroed.
template <class T> T* ITake(uint8_t** cursor, uint32_t count) {
    T* at = reinterpret_cast<T*>(*cursor);
    *cursor += sizeof(T) * count;
    return at;
}

} // namespace

// Level 0 doubles its base from detail 2 on: 1920 at detail 1, but 7680 rather than 3840 at detail
// 2. The level indexes the table directly and must be below ZONE_LEVEL_COUNT.
uint32_t ZnLevelRange(uint32_t level, uint32_t detail) {
    if (level == 0 && detail >= 2)
        return 3840 * detail;
    return detail * ZONE_LEVEL_BASE_RANGE[level];
}

// The limits are a tenth of each level's cell size: 9.6, 19.2, 38.4, 76.8 and 153.6. A spacing of
// 20 gives level 2, and one beyond them all still lands on the last level.
uint32_t ZnDefLevel(float spacing) {
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        if (spacing < float(96u << level) * 0.1f)
            return level;
    return ZONE_LEVEL_COUNT - 1;
}

// The fade starts at the range less the class's reduction, but no nearer than half the range.
// Level 1 at detail 1 with class 0 gives 4416 - 500 = 3916, which beats the half, 2208.
float ZnDefFadeStart(uint32_t level, uint32_t rangeClass, uint32_t detail) {
    const uint32_t range = ZnLevelRange(level, detail);
    const uint32_t half = range / 2;
    // Unsigned as the stored fades were made: a reduction past the range wraps high.
    const uint32_t reduced = range - ZONE_FADE_REDUCTION[rangeClass < 3 ? rangeClass : 1];
    return float(half > reduced ? half : reduced);
}

// Tests the limits of the layer input; ZnDefCreate repeats only the scale test, as an assert. The
// sum is kept in 64 bits so that large layer counts can't wrap round to a matching total.
bool ZnDefCheck(const ZnDefInput& input, uint32_t modelCount) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < input.layerCount; ++i) {
        const float scale = input.scaleVariance[i];
        // Written as a negated range so that a NaN scale fails as well.
        if (!(scale >= 0 && scale <= 0.5f) || input.pattern[i] > ZONE_MAX_PATTERN ||
            input.layerModels[i] > ZONE_MAX_LAYER_MODELS)
            return false;
        total += input.layerModels[i];
    }
    return total == modelCount;
}

void ZnDefAddRef(ZnDef* def) {
    ++def->refCount;
}

// Reaching 0 frees nothing: the definition stays in the array and the hash until ZnDefsPurge, so
// it can be referenced again before then.
void ZnDefRelease(ZnDef* def) {
    ASSERT_MSG(def->refCount, "def->refCount");
    --def->refCount;
}

ZnDefs::ZnDefs() : m_nameHash(LinkOffset<ZnDef>(&ZnDef::hashLink)) {
    // Slot 0 stays null, so id 0 can mean no definition and real ids start at 1.
    m_defArray.Add(nullptr);
}

ZnDefs::~ZnDefs() {
    ZnDefsDestroy(this);
}

// Every reference must be released beforehand: the purge keeps referenced definitions and the loop
// then asserts on them. The null slot 0 is put back so that the object can be used again.
void ZnDefsDestroy(ZnDefs* defs) {
    ZnDefsPurge(defs);
    for (ZnDef** ptr = defs->m_defArray.begin() + 1; ptr < defs->m_defArray.end(); ++ptr)
        ASSERT_MSG(!*ptr, "!*ptr");
    defs->m_defArray.Clear();
    defs->m_defArray.Add(nullptr);
    defs->m_freeIds.Clear();
}

bool ZnDefsIsFree(const ZnDefs* defs, uint32_t id) {
    return !id || id >= defs->m_defArray.Count() || !defs->m_defArray[id];
}

ZnDef* ZnDefsGet(const ZnDefs* defs, uint32_t id) {
    return id < defs->m_defArray.Count() ? defs->m_defArray[id] : nullptr;
}

ZnDef* ZnDefsFind(const ZnDefs* defs, const char16_t* name) {
    return defs->m_nameHash.Find(CHashKeyStrI(name));
}

// Builds a definition with all its arrays and strings in one block, which ZnDefsPurge frees as a
// whole. modelNames is a run of terminated strings, one after another, in layer order. An id of 0
// asks for a free one; no reference is taken for the caller.
ZnDef* ZnDefCreate(ZnDefs* defs, uint32_t id, const char16_t* name, const ZnDefInput& input,
                   const char16_t* modelNames, uint32_t detail) {
    TArray<ZnDef*>& m_defArray = defs->m_defArray;
    TArray<uint32_t>& m_freeIds = defs->m_freeIds;
    ++defs->m_changes;
    uint32_t total = 0;
    for (uint32_t i = 0; i < input.layerCount; ++i)
        total += input.layerModels[i];
    if (!total) {
        if (name)
            LogMsg(LOG_PERF, u"Zones: Zone definition %s has zero models", name);
        else
            LogMsg(LOG_PERF, "Zones: Zone id #%d has zero models", int(id));
    }
    uint32_t nameChars = 0;
    const char16_t* text = modelNames;
    for (uint32_t k = 0; k < total; ++k) {
        uint32_t chars = StrLen(text) + 1;
        nameChars += chars;
        text += chars;
    }
    const uint32_t ownName = name ? StrLen(name) + 1 : 0;
    // Must add up to what the ITake calls below hand out; a new array needs its size here as well.
    const size_t bytes = sizeof(ZnDef) + sizeof(ZnLayer) * input.layerCount +
                         (sizeof(const char16_t*) + sizeof(ZnModel*)) * total +
                         (sizeof(float) * 2 + sizeof(uint32_t)) * total +
                         sizeof(char16_t) * (ownName + nameChars);
    // Zeroed because nothing here fills records or impostorDistances: they start as null and 0.
    auto* block = static_cast<uint8_t*>(MemAlloc(bytes, MEM_FLAG_ZERO));
    auto* def = new (block) ZnDef;
    uint8_t* cursor = block + sizeof(ZnDef);
    // Layers and pointers come first, then the 4-byte arrays, then the text, so that each array is
    // aligned without padding.
    def->layers = ITake<ZnLayer>(&cursor, input.layerCount);
    def->modelNames = ITake<const char16_t*>(&cursor, total);
    def->records = ITake<ZnModel*>(&cursor, total);
    def->thresholds = ITake<float>(&cursor, total);
    def->modelFlags = ITake<uint32_t>(&cursor, total);
    def->impostorDistances = ITake<float>(&cursor, total);
    char16_t* ownText = ITake<char16_t>(&cursor, ownName);
    auto* nameCopy = ITake<char16_t>(&cursor, nameChars);
    if (total) {
        std::memcpy(def->thresholds, input.thresholds, sizeof(float) * total);
        std::memcpy(def->modelFlags, input.modelFlags, sizeof(uint32_t) * total);
    }
    if (nameChars)
        std::memcpy(nameCopy, modelNames, sizeof(char16_t) * nameChars);
    for (uint32_t k = 0; k < total; ++k) {
        def->modelNames[k] = nameCopy;
        nameCopy += StrLen(nameCopy) + 1;
    }

    if (!id) {
        if (m_freeIds.Count()) {
            id = *m_freeIds.Top();
            m_freeIds.Shrink(m_freeIds.Count() - 1);
        } else {
            id = m_defArray.Count();
        }
    } else {
        // A requested id has to leave the free list, or a later automatic choice would hand it out
        // again. The last entry fills its place, so the list's order isn't kept.
        for (uint32_t i = 0; i < m_freeIds.Count(); ++i) {
            if (m_freeIds[i] == id) {
                m_freeIds[i] = *m_freeIds.Top();
                m_freeIds.Shrink(m_freeIds.Count() - 1);
                break;
            }
        }
    }
    // Ids skipped here stay null and off the free list: asking for id 5 in a fresh array makes the
    // next automatic id 6.
    while (m_defArray.Count() <= id)
        m_defArray.Add(nullptr);
    ASSERT_MSG(!m_defArray[id], "!m_defArray[id]");
    m_defArray[id] = def;
    def->id = id;
    def->layerCount = input.layerCount;

    uint32_t first = 0;
    for (uint32_t i = 0; i < input.layerCount; ++i) {
        ZnLayer* curr = &def->layers[i];
        curr->spacing = input.spacing[i];
        curr->exclusion = input.exclusion[i];
        curr->density = input.density[i];
        curr->scaleVariance = input.scaleVariance[i];
        curr->pattern = input.pattern[i];
        curr->modelCount = input.layerModels[i];
        curr->level = ZnDefLevel(curr->spacing);
        curr->rangeClass = input.rangeClass[i];
        curr->fadeStart = ZnDefFadeStart(curr->level, curr->rangeClass, detail);
        curr->thresholds = def->thresholds + first;
        curr->modelFlags = def->modelFlags + first;
        curr->modelNames = def->modelNames + first;
        curr->records = def->records + first;
        curr->impostorDistances = def->impostorDistances + first;
        first += curr->modelCount;
        ASSERT_MSG(curr->scaleVariance >= 0 && curr->scaleVariance <= 0.5f,
                   "curr->scale >= 0 && curr->scale <= 0.5f");
    }
    if (name) {
        std::memcpy(ownText, name, sizeof(char16_t) * ownName);
        def->name = ownText;
        def->SetString(ownText);
        defs->m_nameHash.Add(def);
    }
    return def;
}

// Frees the definitions without references and puts their ids up for reuse. The array keeps its
// length, so other ids stay valid.
void ZnDefsPurge(ZnDefs* defs) {
    ASSERT_MSG(defs->m_defArray.Count(), "m_defArray.Count()");
    for (uint32_t id = 1; id < defs->m_defArray.Count(); ++id) {
        ZnDef* def = defs->m_defArray[id];
        if (!def || def->refCount)
            continue;
        if (def->name)
            defs->m_nameHash.Remove(def);
        def->~ZnDef();
        MemFree(def);
        defs->m_defArray[id] = nullptr;
        defs->m_freeIds.Add(id);
        ++defs->m_changes;
    }
}

// Appends the model names of level-0 layers, skipping those already in the list, including ones
// the caller put there. The pointers lead into the definitions' blocks, so they must not be used
// after a purge frees those.
void ZnDefsCollectGroundModels(const ZnDefs* defs, bool onlyReferenced,
                               TArray<const char16_t*>* names) {
    for (uint32_t id = 1; id < defs->m_defArray.Count(); ++id) {
        const ZnDef* def = defs->m_defArray[id];
        if (!def || (onlyReferenced && !def->refCount))
            continue;
        for (uint32_t i = 0; i < def->layerCount; ++i) {
            const ZnLayer& layer = def->layers[i];
            if (layer.level)
                continue;
            for (uint32_t k = 0; k < layer.modelCount; ++k) {
                const char16_t* name = layer.modelNames[k];
                bool known = false;
                for (const char16_t* seen : *names)
                    known = known || !StrCmpI(seen, name);
                if (!known)
                    names->Add(name);
            }
        }
    }
}

// Kind 1 entries set radius and height outright; kind 0 gives a height only while it is still 0,
// so a nonzero height from kind 1 wins in either order. Other kinds are ignored.
void ZnModelApply(ZnModel* model, const ModelCylinderEntry* values, uint32_t count,
                  uint32_t classFlags) {
    for (uint32_t i = 0; i < count; ++i) {
        const float a = std::bit_cast<float>(values[i].words[1]);
        const float b = std::bit_cast<float>(values[i].words[2]);
        if (values[i].words[0] == 0) {
            if (model->height == 0)
                model->height = b;
            // The larger of height and twice a is scaled by about 6.79 and then held to
            // 3000..16000: a = 100, b = 500 gives about 3394, while b = 300 gives 2036 and is
            // raised to 3000.
            float fade = (b > 2 * a ? b : 2 * a) * ZONE_FADE_SCALE / ZONE_FADE_DIVISOR;
            if (fade < ZONE_FADE_MIN)
                fade = ZONE_FADE_MIN;
            if (fade > ZONE_FADE_MAX)
                fade = ZONE_FADE_MAX;
            model->fadeDistance = fade;
        } else if (values[i].words[0] == 1) {
            model->radius = a;
            model->height = b;
        }
    }
    model->flag = (classFlags & ZONE_CLASS_FLAG_SOLID) ? 1 : 0;
}

ZnModels::ZnModels()
    : m_models(LinkOffset<ZnModel>(&ZnModel::hashLink)),
      m_texSizes(LinkOffset<ZnTexSize>(&ZnTexSize::hashLink)) {}

namespace {

void IZnClearTexSizes(ZnModels* models) {
    while (ZnTexSize* size = models->m_texSizes.Head()) {
        models->m_texSizes.Remove(size);
        MemFree(size->name);
        size->~ZnTexSize();
        models->m_texPool.Free(size);
    }
    models->m_texCount = 0;
}

} // namespace

ZnModels::~ZnModels() {
    IZnClearTexSizes(this);
    while (ZnModel* model = m_models.Head()) {
        m_models.Remove(model);
        MemFree(model->name);
        model->~ZnModel();
        m_modelPool.Free(model);
    }
}

// Added to the cache before the file is opened, so a model whose file can't be opened still gets a
// record and isn't tried again. It doesn't look for an existing record; ZnModelsGet does that
// first.
ZnModel* ZnModelLoad(ZnModels* models, const char16_t* name) {
    auto* model = new (models->m_modelPool.Alloc(sizeof(ZnModel))) ZnModel;
    model->name = StrDup(name);
    model->SetString(model->name);
    models->m_models.Add(model);
    uint32_t error = 0;
    HFile file = ModelOpenCollisionData(name, &error);
    if (!file)
        return model;
    models->m_values.Shrink(0);
    uint32_t classFlags = 0;
    ModelFileReadCollisionInfo(file, nullptr, &classFlags, nullptr, &models->m_values);
    HandleClose(file);
    ZnModelApply(model, models->m_values.Ptr(), models->m_values.Count(), classFlags);
    return model;
}

ZnModel* ZnModelsGet(ZnModels* models, const char16_t* name) {
    if (ZnModel* found = models->m_models.Find(CHashKeyStrI(name)))
        return found;
    return ZnModelLoad(models, name);
}

ZnTexSize* ZnModelsGetTexRecord(const ZnModels* models, const char16_t* name) {
    return models->m_texSizes.Find(CHashKeyStrI(name));
}

void ZnModelsGetTexSizes(const ZnModels* models, uint32_t count, const char16_t* const* names,
                         uint32_t* sizes) {
    for (uint32_t i = 0; i < count; ++i) {
        const ZnTexSize* def = ZnModelsGetTexRecord(models, names[i]);
        ASSERT_MSG(def, "def");
        sizes[2 * i] = def->width;
        sizes[2 * i + 1] = def->height;
    }
}

// Replaces the whole table. The old records' names are freed first, so names must not point into
// them.
void ZnModelsSetTextureSizes(ZnModels* models, uint32_t count, const char16_t* const* names,
                             const uint32_t* sizes) {
    IZnClearTexSizes(models);
    for (uint32_t i = 0; i < count; ++i) {
        // The first of equal names wins and takes no second index: A, B, A gives A index 1 and B
        // index 2.
        if (ZnModelsGetTexRecord(models, names[i]))
            continue;
        auto* size = new (models->m_texPool.Alloc(sizeof(ZnTexSize))) ZnTexSize;
        size->name = StrDup(names[i]);
        size->SetString(size->name);
        size->index = ++models->m_texCount;
        size->width = sizes[2 * i];
        size->height = sizes[2 * i + 1];
        models->m_texSizes.Add(size);
    }
}
