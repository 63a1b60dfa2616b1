#include "Kv/Ui/Char/UiChModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <iterator>
#include <new>

namespace {

CUiChModel* s_uiChModelActive;

} // namespace

CUiChModel::CUiChModel() {
    SetSequenceList(UI_CH_MODEL_IDLE_LIST, 1, &UI_CH_MODEL_IDLE_SEQUENCE);
}

CUiChModel::~CUiChModel() {
    if (s_uiChModelActive == this)
        s_uiChModelActive = nullptr;
}

CUiChModel* CUiChModel::Create() {
    return new (MemAlloc(sizeof(CUiChModel))) CUiChModel();
}

void CUiChModel::AddRef() {
    ++m_refCount;
}

void CUiChModel::Release() {
    ASSERT_MSG(m_refCount, "m_refCount");
    if (--m_refCount)
        return;
    this->~CUiChModel();
    MemFree(this);
}

void CUiChModel::MakeActive() {
    s_uiChModelActive = this;
}

const CUiChModel* CUiChModel::Active() {
    return s_uiChModelActive;
}

void CUiChModel::SetPosition(const Coord3f& position, const Coord3f& facing) {
    m_position = position;
    m_facing = facing;
}

void CUiChModel::SetSequenceList(uint32_t sequence, uint32_t count, const uint32_t* ids) {
    ASSERT_MSG(sequence < std::size(m_sequence), "sequence < arrsize(m_sequence)");
    m_sequence[sequence].SetCount(0);
    m_sequence[sequence].Add(ids, count);
}

void CUiChModel::MarkIdleRandom() {
    m_idleRandom = true;
}

void CUiChModel::SetAppearance(uint32_t appearance) {
    m_appearance = appearance;
}

void CUiChModel::SetPart(uint32_t value, uint32_t index) {
    if (index < std::size(m_parts))
        m_parts[index] = value;
}

void CUiChModel::AddItem(uint32_t itemId, uint32_t dye1, uint32_t dye2) {
    m_items.Add({itemId, dye1, dye2});
}

void CUiChModel::ResetEquipment() {
    m_items.SetCount(0);
    m_outfitChapter = 0;
}

void CUiChModel::SetDefaultOutfit(uint32_t chapter, uint32_t) {
    m_outfitChapter = chapter;
}

// Nothing is built yet: the scene frames the character at the standard height.
void CUiChModel::Measure(float span[2], float* height) const {
    span[0] = span[1] = 0;
    *height = 0;
}

float CUiChModel::GetScale() const {
    return 1.0f;
}

void CUiChModel::QueryLinkPoints(uint32_t, TArray<Coord3f>*, TArray<Coord3f>*) const {}

void CUiChModel::ApplyHighlight() {}

void CUiChModel::Update(float dt, TArray<HGrModel>* models) {
    if (m_idleRandom) {
        m_idleRandom = false;
        m_idleClock = 0;
    }
    m_idleClock += dt;
    if (models)
        AppendModels(models);
}

void CUiChModel::AppendModels(TArray<HGrModel>* models) const {
    ASSERT_MSG(models, "models");
}
