// The base class of every agent view and the manager that owns all of them: a table by
// agent id, the per-frame update, the visibility stamps, the pick under the cursor, the
// target cycle, the focus agent, the global filter masks and the hide counter.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Partition.h"

#include <cstdint>

// Type tags, which are also the views' filter bits.
enum : uint32_t {
    AV_TYPE_CHAR = 0xDB,
    AV_TYPE_GADGET = 0x200,
    AV_TYPE_ITEM = 0x400,
};

// View flags.
enum : uint32_t {
    AV_FLAG_ALT_FAILED = 0x1,
    AV_FLAG_POSED = 0x2,
    AV_FLAG_NO_HIDE_OPACITY = 0x4,
    AV_FLAG_PICK_CANDIDATE = 0x8,
    AV_FLAG_HIGHLIGHT = 0x10,
    AV_FLAG_NEAR = 0x20,
    AV_FLAG_GROUND_ALIGNED = 0x40,
    AV_FLAG_SELECTED = 0x80,
    AV_FLAG_MARKED = 0x100,
    AV_FLAG_HIDDEN = 0x200,
    AV_FLAG_MASK1 = 0x400,
    AV_FLAG_NO_FAINT_LABEL = 0x800,
    AV_FLAG_MASK2 = 0x1000,
    AV_FLAG_TURN_POSITIVE = 0x2000,
    AV_FLAG_TURN_OTHER = 0x4000,
    AV_FLAG_BRIGHT_LABEL = 0x598,
};

// Manager mode bits.
enum : uint32_t {
    AV_MODE_SUSPENDED = 0x1,
    AV_MODE_FOREIGN_FOCUS = 0x4,
};

// UI messages.
enum : uint32_t {
    AV_UI_MSG_FLOAT_TEXT = 0x1000000D,
    AV_UI_MSG_FLOAT_NUMBER = 0x1000000F,
    AV_UI_MSG_FLOAT_MESSAGE = 0x10000011,
    AV_UI_MSG_LABEL_NEW = 0x10000019,
    AV_UI_MSG_LABEL_GONE = 0x1000001A,
    AV_UI_MSG_LABEL_CHANGED = 0x1000001B,
};

constexpr float AV_VIEW_RANGE = 5000.0f;
constexpr float AV_FADE_START = 4750.0f;
constexpr float AV_NEAR_RANGE_SQ = 2250000.0f;
constexpr float AV_PICK_SLOPE_KEEP = 0.125f;
constexpr float AV_PICK_SLOPE_JOIN = 0.025f;
constexpr float AV_CYCLE_LIMIT = 4500.0f;
// The model effect that marks a highlighted view.
constexpr uint32_t AV_EFFECT_HIGHLIGHT = 5;
// The floating number's kind for skills, and its skill modes.
constexpr uint32_t AV_FLOAT_KIND_SKILL = 7;
constexpr uint32_t AV_FLOAT_SKILL_ICON = 1;
constexpr uint32_t AV_FLOAT_SKILL_NAME = 2;
// Label styles.
constexpr int32_t AV_LABEL_STYLE_HIGHLIGHT = -4;
constexpr int32_t AV_LABEL_STYLE_SELECTED = -5;
constexpr int32_t AV_LABEL_STYLE_PLAIN = -6;
// The game view's choices of global mask 2.
constexpr uint32_t AV_MASK2_DEFAULT = 0x404;
constexpr uint32_t AV_MASK2_TEAM_OBSERVER = 0x0800249F;
constexpr uint32_t AV_MASK2_TEAM_PLAYER = 0x0A00249F;

struct AvLabel {
    const char16_t* text;
    uint32_t bright;
    uint32_t color;
    uint32_t faintColor;
    uint32_t last;
};
// The label's second line (a title, a description).
struct AvLabelExtra {
    const char16_t* text;
    uint32_t word1;
    uint32_t color;
    uint32_t word3;
};
struct AvSelectStyle {
    uint32_t color;
    uint32_t ringKind;
};
// Payload of the label messages.
struct AvLabelMsg {
    AgentId agent;
    uint32_t bright[2];
    const char16_t* text;
    int32_t style;
    uint32_t color;
    uint32_t last;
    uint32_t highlight; // the highlight bit << 8
    struct {
        const char16_t* text;
        uint32_t word1;
        uint32_t color;
    } extra; // the extra record's first three words
};
struct AvFloatTextMsg {
    AgentId agent;
    uint32_t kind;
    const char16_t* text;
    uint32_t color;
    uint32_t value[2];
};
// The floating number's payload as the game view's number floater reads it.
struct AvFloatNumberMsg {
    AgentId agent;
    uint32_t kind;
    const char16_t* text; // the caption, read with skill mode 2 only
    uint32_t unused1;
    uint32_t textStyle;
    uint32_t unused2;
    uint32_t skill;     // 0: none
    uint32_t skillMode; // 1 icon, 2 name caption
    AgentId source;
    int32_t value;
};
// The floating model text's payload as the game view's floater reads it.
struct AvFloatMessageMsg {
    AgentId agent;
    uint32_t kind;
    const char16_t* text;
    uint32_t color;
    uint32_t textStyle;
    uint32_t unused[3];
    AgentId source; // kept by the floater, not read
};

namespace IAgentView {

class CAgent {
public:
    CAgent(AgentId agent, uint32_t typeTag);
    CAgent(const CAgent&) = delete;
    CAgent& operator=(const CAgent&) = delete;

    virtual void GetSelectStyle(bool large, AvSelectStyle* style);
    virtual void GetLabel(AvLabel* label, AvLabelExtra* extra);
    virtual ~CAgent();
    virtual void Update(float seconds);
    virtual void FlushSequences() {}
    virtual bool HitTest(const Coord3f& origin, const Coord3f& direction, float* distance);
    virtual bool Render(bool culled, float time, TArray<HGrModel>* list) = 0;
    virtual bool MatchFilter(uint32_t mask, float* bias);
    virtual void OnSequenceEvent(const void* event) { (void)event; }

    void SetModel(HModel model);
    void ReleaseModel();
    void SetFlags(uint32_t bits, bool on);
    void SetHighlight(bool on);
    void SetSelected(bool on);
    void SetMarked(bool on) { SetFlags(AV_FLAG_MARKED, on); }
    void SetNoHideOpacity(bool on);
    void SetGroundAligned(bool on);
    void SetScale(float scale, bool applyToModel);
    void SetBaseOpacity(uint8_t opacity) { m_baseOpacity = opacity; }
    void UpdateFade();
    void GetAnchorPoint(uint32_t anchor, Coord3f* point);
    void GetVelocity(Coord3f* velocity);
    bool RayHitsCylinder(const Coord3f& origin, const Coord3f& direction, float maxDistance,
                         float slope) const;
    bool ModelRayTest(HGrModel model, const Coord3f& origin, const Coord3f& direction,
                      float* distance) const;
    void FloatText(uint32_t kind, const char16_t* text, uint32_t color, uint32_t value1,
                   uint32_t value2);
    // value: the number; source: the agent it came from.
    void FloatNumber(uint32_t kind, uint32_t value, uint32_t source);
    // A number with the skill's icon, or its name when the skill text option is set.
    void FloatSkill(uint32_t skill, uint32_t value, uint32_t source, uint32_t textStyle);
    void FloatMessage(const char16_t* text, uint32_t color, uint32_t textStyle, uint32_t kind);
    bool IsLabelled() const { return Labelled(m_flags, nullptr); }
    // Re-announces the label even when nothing about it changed.
    void RefreshLabel() { NotifyFlags(m_flags, true); }

    float Radius() const { return m_cylinders[1].radius; }
    float Height() const { return m_cylinders[1].height; }

    // (labelled, faint) for a flag word.
    static bool Labelled(uint32_t flags, bool* faint);

    PartitionItemLink m_partLink; // the partition's; its stamps are the visibility stamps
    TLink<CAgent> m_managerLink;
    TLink<CAgent> m_selectLink;
    AgentId m_agentId;
    float m_groundZ;
    struct {
        float radius, height;
    } m_cylinders[3];
    float m_facingAngle;
    Coord2f m_facingDir;
    uint32_t m_flags;
    uint32_t m_plane;
    HModel m_model;
    Coord3f m_groundNormal;
    uint8_t m_opacity;
    uint8_t m_baseOpacity;
    AgentPoint m_altKey;
    Coord3f m_position;
    uint16_t m_drawCount, m_drawStart;
    float m_scale;
    uint32_t m_typeTag;
    Coord3f m_velocity;
    Coord3f m_forward;
    Coord3f m_up;
    HMapOverlay m_selectRing;

protected:
    // Turns toward the agent's facing; whether the facing changed.
    bool UpdateTurn(float seconds);
    // Ground altitude under the position, cached by the point.
    void UpdateGround();
    void UpdateAxes();
    void NotifyFlags(uint32_t oldFlags, bool force);

private:
    // A ring of the view's select style under it (not while the views are hidden).
    void ShowRing(bool large);
    void CloseRing();
    void PlaceRing();
};

} // namespace IAgentView

// ----- Manager
void AvManagerInitialize(const Rect2f& mapRect);
// Removes every view and destroys the partition.
void AvManagerShutdown();
void AvManagerAdd(IAgentView::CAgent* view);
void AvManagerRemove(IAgentView::CAgent* view);
IAgentView::CAgent* ManagerFindAgent(AgentId agent);
IAgentView::CAgent* ManagerFindAgentTyped(AgentId agent, uint32_t typeTag);
uint32_t AvGetAgentType(AgentId agent);
// The ids of the views matching the mask, in table order.
void AvManagerEnumAgents(uint32_t mask, TArray<AgentId>* ids);
// The same for the views in the partition cells that cover the rectangle, cell by cell.
void AvManagerEnumAgentsInRect(uint32_t mask, const Rect2f& rect, TArray<AgentId>* ids);
uint32_t AvManagerTableCount();
void AvManagerUpdate(float seconds);
// The visibility pass of the render (the stamps), then every view's Render; the handles
// the views queue are appended to the list (null: kept for the pick only).
void AvManagerRender(float time, TArray<HGrModel>* list);
bool AvManagerIsVisible(const IAgentView::CAgent* view);
// x, y in -1..1 screen coordinates; 0 when nothing is picked.
AgentId AvManagerPick(uint32_t mask, float x, float y);

enum : uint32_t {
    AV_CYCLE_NEAREST = 0,
    AV_CYCLE_NEXT = 1,
    AV_CYCLE_PREVIOUS = 2,
    AV_CYCLE_RIGHT = 3, // screen order
    AV_CYCLE_LEFT = 4,
};
AgentId AvManagerCycleTarget(uint32_t step, uint32_t mask);
// Forgets the cycle's current view, its visited views and its mask.
void AvManagerCycleReset();
// The cycle's score of the view (above AV_CYCLE_LIMIT: out); false when it does not match.
bool AvManagerCycleScore(const IAgentView::CAgent* view, uint32_t mask, float* score);

// ownPlayerAgent: the agent is the own player's (else mode bit 4 is set).
void AvManagerSetFocusAgent(AgentId agent, bool ownPlayerAgent);
// Focus on a map marker at (x, y): no focus agent, mode bit 4, the focus point on the ground.
void AvManagerSetFocusMarker(uint32_t marker, float x, float y);
uint32_t AvManagerGetFocusMarker();
AgentId AvManagerGetFocusAgent();
void AvManagerSetFocusPoint(const Coord3f& point);
const Coord3f& AvManagerGetFocusPoint();
void AvSetFilterMask1(uint32_t mask);
// Tests the view against both global masks again (its filter answer changed).
void AvManagerRetestMasks(IAgentView::CAgent* view);
void AvSetFilterMask2(uint32_t mask);
uint32_t AvGetFilterMask1();
uint32_t AvGetFilterMask2();
// The game view's mask 2: by its preference, the map kind, the mission's flags and
// whether the player only observes.
uint32_t AvChooseFilterMask2(bool teamColorsPref, uint32_t mapKind, uint32_t missionFlags,
                             bool observer);
int32_t AvManagerGetHideCount();
// Lowers (hide) or raises (show) the hide counter; crossing 0 hides or shows every view.
void AvManagerHide();
void AvManagerShow();
uint32_t AvManagerGetMode();
void AvManagerSetMode(uint32_t bits, bool on);
// Characters in an alert state.
void AvManagerAlertAdd();
void AvManagerAlertRelease();
uint32_t AvManagerAlertCount();
// Non-zero: skill floats show the skill's name instead of its icon.
void AvManagerSetSkillTextOption(uint32_t option);
uint32_t AvManagerGetSkillTextOption();
// Model handles to close at the start of the next update.
void AvManagerDeferClose(HModel model);
