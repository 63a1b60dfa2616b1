// A character model of the pregame screens: a character's looks (appearance, parts,
// worn items or a default outfit) with its place, idle animation lists and highlight.
// Shared by the character list and the pregame scene, so it counts its references; the
// last release deletes it. Until composites are built for the pregame it keeps what it
// was given and has no graphics model: it measures (0, 0) and 0, which the scene frames
// as a character of the standard height. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t UI_CH_MODEL_SEQUENCE_LISTS = 7;
constexpr uint32_t UI_CH_MODEL_IDLE_LIST = 1;
constexpr uint32_t UI_CH_MODEL_IDLE_SEQUENCE = 0x8985FC38;

struct UiChModelItem {
    uint32_t itemId;
    uint32_t dye1;
    uint32_t dye2;
};

class CUiChModel {
public:
    // One reference, idle list {UI_CH_MODEL_IDLE_SEQUENCE}.
    static CUiChModel* Create();
    void AddRef();
    void Release();
    uint32_t RefCount() const { return m_refCount; }

    void MakeActive();
    void SetPosition(const Coord3f& position, const Coord3f& facing);
    void SetSequenceList(uint32_t sequence, uint32_t count, const uint32_t* ids);
    void MarkIdleRandom();
    void SetAppearance(uint32_t appearance);
    void SetPart(uint32_t value, uint32_t index);
    void AddItem(uint32_t itemId, uint32_t dye1, uint32_t dye2);
    void ResetEquipment();
    void SetDefaultOutfit(uint32_t chapter, uint32_t value);
    void Measure(float span[2], float* height) const;
    float GetScale() const;
    void QueryLinkPoints(uint32_t key, TArray<Coord3f>* positions,
                         TArray<Coord3f>* orientations) const;
    void ApplyHighlight();
    void Update(float dt, TArray<HGrModel>* models);
    void AppendModels(TArray<HGrModel>* models) const;

    // What the model was given, for the screens' tests.
    uint32_t Appearance() const { return m_appearance; }
    const TArray<UiChModelItem>& Items() const { return m_items; }
    uint32_t OutfitChapter() const { return m_outfitChapter; }
    const Coord3f& Position() const { return m_position; }
    const Coord3f& Facing() const { return m_facing; }
    const TArray<uint32_t>& Sequences(uint32_t list) const { return m_sequence[list]; }
    bool IdleRandomPending() const { return m_idleRandom; }
    static const CUiChModel* Active();

private:
    CUiChModel();
    ~CUiChModel();

    uint32_t m_refCount = 1;
    uint32_t m_appearance = 0;
    uint32_t m_outfitChapter = 0; // 0: none worn
    uint32_t m_parts[8] = {};
    TArray<UiChModelItem> m_items;
    TArray<uint32_t> m_sequence[UI_CH_MODEL_SEQUENCE_LISTS];
    Coord3f m_position = {0, 0, 0};
    Coord3f m_facing = {0, 1, 0};
    bool m_idleRandom = false;
    float m_idleClock = 0;
};
