// The 3-D figure of one character on the pregame screens: a player composite built from
// an appearance word and dressed with items, its animated model, an optional model linked
// onto it, animation sequence ids per sequence slot, and an opacity that fades toward a
// target. The pregame scene, each selector card and character creation hold references;
// the last release destroys it. Its owner advances it once a frame (ApplyHighlight, then
// Update) and draws the models it hands out. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

typedef HHandle HModel;
typedef HHandle HGrModel;
typedef HHandle HCompositePlayer;

constexpr uint32_t CHAR_MODEL_SEQUENCE_SLOTS = 7;
// Slot 1 is the idle; an empty slot plays its first id.
constexpr uint32_t CHAR_MODEL_SEQUENCE_IDLE = 1;
constexpr uint32_t CHAR_MODEL_IDLE_SEQUENCE = 0x8985FC38;
constexpr uint32_t CHAR_MODEL_SLOT_ITEMS = 9;
// Model effect of the highlighted figure.
constexpr uint32_t CHAR_MODEL_HIGHLIGHT_EFFECT = 4;
// Opacity per second of a fade.
constexpr float CHAR_MODEL_FADE_RATE = 4.0f;
// Player composites of the pregame: the alternate skeleton and the own character's model flag.
constexpr uint32_t CHAR_MODEL_COMPOSITE_FLAGS = 3;
// The dye colours a starter outfit may take.
constexpr uint32_t CHAR_MODEL_DYE_COLORS = 8;
constexpr uint32_t CHAR_MODEL_STARTER_TYPES = 4;

class CCharModel {
public:
    // No reference yet: the creator adds its own.
    static CCharModel* Create();
    void AddRef();
    void Release();
    uint32_t GetRefCount() const { return m_refCount; }

    void SetAppearance(uint32_t appearance);
    void SetItem(uint32_t item, uint32_t color, uint32_t value);
    // The starter items of (chapter, the appearance's profession) in one dye colour; a
    // colour that is not one of the dye colours becomes a random one.
    void DressStarter(uint32_t chapter, uint32_t color);
    void ClearItems();
    void SetSlotItem(uint32_t value, uint32_t slot);
    void SetSequenceSlot(uint32_t slot, uint32_t count, const uint32_t* ids);
    void PlaySequence(uint32_t slot, uint32_t playFlags);
    void SetPosition(const Coord3f& position, const Coord3f& forward);
    // The next update starts the animation at a random point of its first half.
    void RandomiseStart();
    void Update(float elapsed, TArray<HGrModel>* models);
    void GetModels(TArray<HGrModel>* models) const;
    void QueryLinkPoints(uint32_t key, TArray<Coord3f>* positions, TArray<Coord3f>* second) const;
    float GetScale() const;
    // (height at the shortest, height at the tallest) of this figure; (0, 0) and 0 while
    // nothing was drawn.
    void GetHeightRange(float range[2], float* height);
    void Link(uint32_t fileId);
    void ApplyHighlight();
    // This figure's composite becomes the composite layer's current player composite.
    void MakeActive();

    // Written by the owner.
    void SetHighlight(uint32_t highlight) { m_highlight = highlight; }
    void SetTargetOpacity(float opacity) { m_targetOpacity = opacity; }

    uint32_t GetAppearance() const { return m_appearance; }
    HCompositePlayer GetComposite() const { return m_composite; }
    HModel GetModel() const { return m_model; }
    float GetOpacity() const { return m_opacity; }
    float GetTime() const { return m_time; }
    float GetSequenceLength() const { return m_sequenceLength; }
    uint32_t GetSequenceIndex() const { return m_sequenceIndex; }
    const TArray<uint32_t>& GetSequenceSlot(uint32_t slot) const;
    const Coord3f& GetPosition() const { return m_position; }
    const Coord3f& GetForward() const { return m_forward; }
    bool IsRandomStartPending() const { return m_flags & 1; }
    static CCharModel* GetActive();

private:
    CCharModel();
    ~CCharModel();
    void CloseDrawList();

    uint32_t m_refCount = 0;
    uint32_t m_reserved = 0;
    uint32_t m_appearance = 0;
    HCompositePlayer m_composite = nullptr;
    uint32_t m_flags = 0;
    Coord3f m_forward = {0, 1, 0};
    TArray<HGrModel> m_drawList{64};
    uint32_t m_highlight = 0;
    uint32_t m_slotItems[CHAR_MODEL_SLOT_ITEMS] = {};
    HModel m_linked = nullptr;
    HModel m_model = nullptr;
    float m_targetOpacity = 1.0f;
    float m_opacity = 1.0f;
    Coord3f m_position = {0, 0, 0};
    TArray<uint32_t> m_sequence[CHAR_MODEL_SEQUENCE_SLOTS];
    float m_time = 0;
    float m_sequenceLength = 0;
    uint32_t m_sequenceIndex = 0;
};

// Tests only (never armed by the product): the composite calls go to these procedures
// (null: the real ones).
struct CharModelCompositeCalls {
    HCompositePlayer (*createPlayer)(uint32_t createFlags, uint32_t resolution,
                                     uint32_t appearance, const Coord3f* position, HModel* model,
                                     float* scale);
    bool (*setAppearance)(HCompositePlayer composite, uint32_t appearance, float* scale);
    void (*setItem)(HCompositePlayer composite, uint32_t id, uint32_t color, uint32_t value);
    void (*clearItems)(HCompositePlayer composite);
    void (*setControlled)(HCompositePlayer composite);
    void (*close)(HCompositePlayer composite);
};
void CCharModelTestSetCompositeCalls(const CharModelCompositeCalls* calls);
