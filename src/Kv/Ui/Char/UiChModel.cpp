/*
 * Keeps one reference-counted character figure: a composite that carries appearance and items, the
 * animated model it yields, and an optional second model hung on that. SetAppearance must come
 * first, since it creates the composite and model that the dressing and animation calls assert on.
 * Update then moves the fade and the animation on and keeps owned handles of the drawn models,
 * which GetModels and GetHeightRange read. Composite calls go through a replaceable table, and a
 * static pointer remembers the controlled figure.
 */
#include "Kv/Ui/Char/UiChModel.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/UiCharModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <iterator>
#include <new>

namespace {

// Borrowed, without a reference: the destructor clears it, so it does not outlive the figure.
CCharModel* s_charModelActive;

const CharModelCompositeCalls s_charModelRealCalls = {
    CompositeCreatePlayer, CompositeSetAppearance, CompositeSetItem,
    CompositeClearItems,   CompositeSetControlledPlayer,
    [](HCompositePlayer composite) { HandleClose(composite); },
};
const CharModelCompositeCalls* s_charModelCalls = &s_charModelRealCalls;

// The initial sequence ids per slot; 0 is none.
constexpr uint32_t s_charModelSequences[CHAR_MODEL_SEQUENCE_SLOTS] = {
    0, CHAR_MODEL_IDLE_SEQUENCE, 0, 0x7F6FAA22, 0xC2420D5A, 0xD0EB63A4, 0x372E7A83,
};

// The appearance's height field (4 bits, two's complement) set to a value.
uint32_t ICharModelWithHeight(uint32_t appearance, int32_t height) {
    // Encoding all ones yields the bits of the height field alone, so the rest of the word passes
    // through unchanged. A height of -8 becomes the bit pattern 1000, 7 becomes 0111.
    const uint32_t mask = CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, 0xFFFFFFFF);
    return (appearance & ~mask) | CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, uint32_t(height));
}

} // namespace

CCharModel::CCharModel() {
    for (uint32_t slot = 0; slot < CHAR_MODEL_SEQUENCE_SLOTS; ++slot) {
        m_sequence[slot].SetChunk(64);
        // A slot with 0 in the table stays empty, and PlaySequence falls back to the idle for it.
        if (s_charModelSequences[slot])
            m_sequence[slot].Add(s_charModelSequences[slot]);
    }
}

CCharModel::~CCharModel() {
    ASSERT_MSG(!m_refCount, "!m_refCount");
    // The controlled composite is withdrawn before it is closed further down, so the composite
    // layer is not left with a closed handle.
    if (s_charModelActive == this) {
        s_charModelCalls->setControlled(nullptr);
        s_charModelActive = nullptr;
    }
    CloseDrawList();
    // The link involves both models, so it is undone before either handle is closed.
    if (m_linked && m_model)
        ModelUnlink(m_model, ModelGetLinkPoint(m_linked), m_linked);
    if (m_composite)
        s_charModelCalls->close(m_composite);
    if (m_model)
        HandleClose(m_model);
    if (m_linked)
        HandleClose(m_linked);
}

CCharModel* CCharModel::Create() {
    return new (MemAlloc(sizeof(CCharModel))) CCharModel();
}

void CCharModel::AddRef() {
    ++m_refCount;
}

void CCharModel::Release() {
    ASSERT_MSG(m_refCount, "m_refCount");
    if (--m_refCount)
        return;
    // Create placed the object in MemAlloc memory, so the destructor is run by hand and the memory
    // goes back through MemFree; a plain delete would not match.
    this->~CCharModel();
    MemFree(this);
}

CCharModel* CCharModel::GetActive() {
    return s_charModelActive;
}

const TArray<uint32_t>& CCharModel::GetSequenceSlot(uint32_t slot) const {
    ASSERT_MSG(slot < std::size(m_sequence), "sequence < arrsize(m_sequence)");
    return m_sequence[slot];
}

void CCharModel::CloseDrawList() {
    for (uint32_t i = 0; i < m_drawList.Count(); ++i)
        HandleClose(m_drawList[i]);
    m_drawList.SetCount(0);
}

// Tries to change the composite in place first. When that is refused, or there is no composite
// yet, composite and model are built anew; items set on the closed composite are not carried over
// here.
void CCharModel::SetAppearance(uint32_t appearance) {
    m_appearance = appearance;
    float scale;
    if (m_composite && s_charModelCalls->setAppearance(m_composite, appearance, &scale))
        return;
    if (m_composite)
        s_charModelCalls->close(m_composite);
    HModel model = nullptr;
    m_composite = s_charModelCalls->createPlayer(CHAR_MODEL_COMPOSITE_FLAGS, 0, appearance,
                                                 &m_position, &model, &scale);
    ASSERT_MSG(m_composite, "m_composite");
    ASSERT_MSG(model, "model");
    // The old composite is closed by now, so an active figure hands over the new one.
    if (s_charModelActive == this)
        s_charModelCalls->setControlled(m_composite);
    if (m_model) {
        // The linked model moves onto the new figure.
        if (m_linked) {
            ModelUnlink(m_model, ModelGetLinkPoint(m_linked), m_linked);
            ModelLink(model, ModelGetLinkPoint(m_linked), m_linked, 0);
        }
        HandleClose(m_model);
        m_model = model;
        PlaySequence(CHAR_MODEL_SEQUENCE_IDLE, MODEL_PLAY_NO_FADE);
        Update(0, nullptr);
    } else {
        m_model = model;
        PlaySequence(CHAR_MODEL_SEQUENCE_IDLE, 0);
    }
    ModelSetPosition(m_model, m_position, m_forward);
    CloseDrawList();
}

void CCharModel::SetItem(uint32_t item, uint32_t color, uint32_t value) {
    ASSERT_MSG(m_composite, "m_composite");
    s_charModelCalls->setItem(m_composite, item, color, value);
}

void CCharModel::DressStarter(uint32_t chapter, uint32_t color) {
    ASSERT_MSG(m_composite, "m_composite");
    s_charModelCalls->clearItems(m_composite);
    bool dye = false;
    // A colour is kept if it is among the creation choices; otherwise one of them is drawn, the
    // same for the whole outfit.
    for (uint32_t i = 0; i < CHAR_MODEL_DYE_COLORS && !dye; ++i)
        dye = ConstItemColorGetCreationChoice(i) == color;
    if (!dye)
        color = ConstItemColorGetCreationChoice(RandomGet() % CHAR_MODEL_DYE_COLORS);
    const uint32_t profession = CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, m_appearance);
    // Chapter and profession may come from a server's summary: the table has rows for
    // chapters 1..5 and the professions only.
    if (!chapter || chapter > MISSION_CHAPTER_COUNT || profession >= CHAR_PROFESSIONS) {
        LogMsg(LOG_ERROR, "CCharModel::DressStarter: no starter items for chapter %u, profession %u",
               chapter, profession);
        return;
    }
    for (uint32_t type = 0; type < CHAR_MODEL_STARTER_TYPES; ++type) {
        uint32_t value = 0;
        // An item of 0 means that this type has nothing for the pair and is passed over.
        if (uint32_t item = ConstItemGetStarter(chapter, profession, type, &value))
            s_charModelCalls->setItem(m_composite, item, color, value);
    }
}

void CCharModel::ClearItems() {
    ASSERT_MSG(m_composite, "m_composite");
    s_charModelCalls->clearItems(m_composite);
}

void CCharModel::SetSlotItem(uint32_t value, uint32_t slot) {
    ASSERT_MSG(m_composite, "m_composite");
    ASSERT_MSG(m_model, "m_model");
    ASSERT_MSG(slot < CHAR_MODEL_SLOT_ITEMS, "slot < arrsize(m_slotItems)");
    m_slotItems[slot] = value;
    UiCharModelSetSlotItem(m_composite, m_model, m_slotItems, nullptr, slot, 0);
}

// Replaces the slot's ids; a count of 0, for which ids may be null, empties the slot.
void CCharModel::SetSequenceSlot(uint32_t slot, uint32_t count, const uint32_t* ids) {
    ASSERT_MSG(slot < std::size(m_sequence), "sequence < arrsize(m_sequence)");
    ASSERT_MSG(!count || ids, "ids");
    m_sequence[slot].SetCount(0);
    m_sequence[slot].Add(ids, count);
}

// Chance enters twice: an id is drawn from the slot, then one of the model's sequences with that
// id. With first 5 and count 3 the index is 5, 6 or 7; with count 0 it is 0. The clock restarts,
// and the length stays 0 if the model has no sequence to ask about.
void CCharModel::PlaySequence(uint32_t slot, uint32_t playFlags) {
    ASSERT_MSG(m_model, "m_model");
    ASSERT_MSG(slot < std::size(m_sequence), "sequence < arrsize(m_sequence)");
    const TArray<uint32_t>& ids = m_sequence[slot];
    const TArray<uint32_t>& idle = m_sequence[CHAR_MODEL_SEQUENCE_IDLE];
    uint32_t id = 0;
    if (ids.Count())
        id = ids[RandomGet() % ids.Count()];
    else if (idle.Count())
        id = idle[0];
    uint32_t count = 0, first = 0;
    ModelFindSequences(m_model, id, &count, &first);
    m_sequenceIndex = count ? first + RandomGet() % count : 0;
    ModelSequenceInfo info = {};
    // A model whose skeleton did not load has no sequence 0 to ask about.
    TArray<uint32_t> all;
    if (!count)
        ModelGetSequenceIds(m_model, &all);
    if (count || all.Count())
        ModelQuerySequence(m_model, m_sequenceIndex, &info);
    m_sequenceLength = info.seconds;
    m_time = 0;
    ModelSetSequenceIndex(m_model, m_sequenceIndex, playFlags);
}

void CCharModel::SetPosition(const Coord3f& position, const Coord3f& forward) {
    m_position = position;
    m_forward = forward;
    if (m_model)
        ModelSetPosition(m_model, position, forward);
}

void CCharModel::RandomiseStart() {
    m_flags |= 1;
}

void CCharModel::Update(float elapsed, TArray<HGrModel>* models) {
    CloseDrawList();
    if (!m_model)
        return;
    if (m_targetOpacity != m_opacity) {
        // At 4 per second, steps of 0.1 s lead from 0 through 0.4 and 0.8 to 1, where the target
        // caps the last step.
        const float step = CHAR_MODEL_FADE_RATE * elapsed;
        if (m_opacity < m_targetOpacity)
            m_opacity = m_opacity + step < m_targetOpacity ? m_opacity + step : m_targetOpacity;
        else
            m_opacity = m_opacity - step > m_targetOpacity ? m_opacity - step : m_targetOpacity;
        ModelSetOpacity(m_model, uint32_t(std::lround(m_opacity * 255)));
    }
    m_time += elapsed;
    // A fully transparent figure is neither advanced nor drawn.
    if (m_opacity == 0)
        return;
    float amount = elapsed;
    // The flag is spent on the first update that gets this far, so a transparent figure keeps it
    // until it begins to show. A draw of 30 on a 10 second sequence starts it at 30 * 0.01 * 10 =
    // 3 seconds.
    if (m_flags & 1) {
        m_flags &= ~1u;
        m_time = float(RandomGet() % 50) * 0.01f * m_sequenceLength;
        amount = m_time;
    }
    ModelUpdate(m_model, amount, &m_drawList, 0);
    // The list owns its handles until the next update.
    for (uint32_t i = 0; i < m_drawList.Count(); ++i)
        m_drawList[i] = HandleDuplicate(m_drawList[i]);
    if (models)
        models->Add(m_drawList.Ptr(), m_drawList.Count());
}

void CCharModel::GetModels(TArray<HGrModel>* models) const {
    ASSERT_MSG(models, "models");
    models->Add(m_drawList.Ptr(), m_drawList.Count());
}

void CCharModel::QueryLinkPoints(uint32_t key, TArray<Coord3f>* positions,
                                 TArray<Coord3f>* second) const {
    if (m_model && ModelIsValid(m_model))
        ModelQueryLinkPoints(m_model, key, positions, second);
}

float CCharModel::GetScale() const {
    return m_model ? ModelGetScale(m_model) : 1.0f;
}

// Reads the scales at heights -8 and 7 by really setting them, then puts the true appearance back;
// without that last call the figure would stay at its tallest. The drawn height is divided by the
// current scale and multiplied by each extreme: 80 high at scale 1.0, with 0.8 and 1.2, gives 64
// and 96.
void CCharModel::GetHeightRange(float range[2], float* height) {
    ASSERT_MSG(range && height, "range && height");
    range[0] = range[1] = 0;
    *height = 0;
    if (!m_composite || !m_model || !ModelIsValid(m_model) || !m_drawList.Count())
        return;
    float low = 0, high = 0, scale = 0;
    s_charModelCalls->setAppearance(m_composite, ICharModelWithHeight(m_appearance, -8), &low);
    s_charModelCalls->setAppearance(m_composite, ICharModelWithHeight(m_appearance, 7), &high);
    s_charModelCalls->setAppearance(m_composite, m_appearance, &scale);
    float radius = 0, zRange[2] = {0, 0};
    GrBoundFromModels(m_drawList.Count(), m_drawList.Ptr(), m_position, &radius, zRange);
    // No sphere at all leaves the range empty (+inf, -inf).
    const float h = zRange[1] >= zRange[0] ? zRange[1] - zRange[0] : 0;
    *height = h;
    const float modelScale = ModelGetScale(m_model);
    const float unit = modelScale > 0 ? h / modelScale : 0;
    range[0] = low * unit;
    range[1] = high * unit;
}

// Takes one linked model at a time. It is stored after it has proved valid, so a failed load
// leaves m_linked null and Link may be called again.
void CCharModel::Link(uint32_t fileId) {
    ASSERT_MSG(!m_linked, "!m_linked");
    ASSERT_MSG(m_model, "m_model");
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    HModel linked = ModelCreate(path, &m_position, 0);
    if (!linked)
        return;
    if (!ModelIsValid(linked)) {
        HandleClose(linked);
        return;
    }
    m_linked = linked;
    ModelLink(m_model, ModelGetLinkPoint(linked), linked, 0);
}

void CCharModel::ApplyHighlight() {
    if (!m_model)
        return;
    if (m_highlight)
        ModelEffectAdd(m_model, CHAR_MODEL_HIGHLIGHT_EFFECT);
    else
        ModelEffectRemove(m_model, CHAR_MODEL_HIGHLIGHT_EFFECT);
}

// May run before SetAppearance: the composite is null then, and SetAppearance hands over the real
// one once it is built.
void CCharModel::MakeActive() {
    s_charModelCalls->setControlled(m_composite);
    s_charModelActive = this;
}

// The table is kept by pointer and must stay alive until it is replaced.
void CCharModelTestSetCompositeCalls(const CharModelCompositeCalls* calls) {
    s_charModelCalls = calls ? calls : &s_charModelRealCalls;
}
