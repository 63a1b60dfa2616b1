// Floaters: short-lived texts and models that rise from an agent and fade. Plain
// floating texts rise at a fixed speed; model floaters (numbers, model texts) follow
// three key curves (scale, alpha, rise). New floaters step aside from the live ones
// once, when they are made.
#pragma once

#include "Kv/Ui/Game/AgentText/AtBase.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// The payload of UI_MSG_AGENT_TEXT_FLOAT (the agent views' AV_UI_MSG_FLOAT_TEXT).
struct UiMsgAgentFloatText {
    AgentId agentId;
    uint32_t kind;
    CodedString text;
    uint32_t color; // ARGB
    uint32_t textStyle;
    uint32_t speedFlag; // 0: the slow row
};

// The rows of the plain floating text: distance in units of the offset, speed in units
// a second, fade points as fractions of the distance.
struct AtFloatRow {
    float distance, speed, fadeIn, fadeOut;
};
constexpr uint32_t AT_FLOAT_ROWS = 2;
extern const AtFloatRow g_atFloatRows[AT_FLOAT_ROWS];
constexpr int32_t AT_FLOAT_CHILD_TEXT = 2;
constexpr float AT_FLOAT_TEXT_START_Y = -15.0f;

class AtFloat : public AtBase {
public:
    explicit AtFloat(FrameId frame);
    ~AtFloat() override;

    // Per rendered frame: e seconds passed. May destroy the frame (and this object).
    virtual void OnFrame(float elapsed);
    virtual void OnCreate(const void* createParam);
    virtual void OnMeasure(const FrameMeasureMsg& measure);

    // Steps aside from the first live floater it overlaps, again and again, in the
    // direction that alternates from one spacing to the next; then gap units further.
    void StackAway(float gap);
    // direction > 0: right; else left.
    void ShiftX(int32_t direction, float amount);
    // Joins the tail of the floater list (or moves there).
    void Append();

    uint32_t m_color = 0;
    uint32_t m_row = 0;
    bool m_listed = false;
};

// The alpha (0..255) of a plain floating text of the row that travelled this far.
uint32_t AtFloatAlpha(const AtFloatRow& row, float travelled);

// Model floaters: a prebuilt model scaled and faded along one of the floater splines.
constexpr uint32_t FLOATER_SPLINES = 3;
struct AtSplineKey {
    float time;
    float value;
};
struct AtSplineCurve {
    const AtSplineKey* keys;
    uint32_t count;
    bool cubic;
};
enum : uint32_t { AT_SPLINE_SCALE, AT_SPLINE_ALPHA, AT_SPLINE_RISE, AT_SPLINE_CURVES };
struct AtSpline {
    AtSplineCurve curves[AT_SPLINE_CURVES];
    float duration; // the largest last-key time of the curves
};
// Keys sorted by time; before the first key its value, after the last the last's.
float AtSplineEvaluate(const AtSplineKey* keys, uint32_t count, float time, bool cubic);
const AtSpline& AtFloatSpline(uint32_t index);

// The size factor of a model floater: the text scale, value preference 7 (0..100 and
// beyond) and, when the agent is known, its squared distance from the camera.
float AtModelFloatSizeFactor(float textScale, uint32_t floaterScale, bool haveDistance,
                             float distanceSq);

class AtModelFloat : public AtFloat {
public:
    explicit AtModelFloat(FrameId frame) : AtFloat(frame) {}
    ~AtModelFloat() override;

    void UpdatePosition() override;
    void OnFrame(float elapsed) override;
    void OnMeasure(const FrameMeasureMsg& measure) override;
    // The end of every model floater's creation: size factor, placement, spacing.
    void Finish();
    void Paint(const FramePaintDoneMsg& paint);

    HGrModel m_model = nullptr;
    float m_width = 0.0f, m_height = 0.0f;
    Coord2f m_base = {0.0f, 0.0f};
    float m_alpha = 0.0f;
    float m_time = 0.0f;
    uint32_t m_spline = 0;
    float m_factor = 1.0f;
};

// The floater list: empty at the start of a game view.
void AtFloatInitialize();
void AtModelFloatInitialize();
uint32_t AtFloatCount();
AtFloat* AtFloatAt(uint32_t index);
// Tests: the spacing direction as at the start of the run.
void AtFloatTestResetDirection();

int AtFloatFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The handling that numbers and model texts share past their own messages.
int AtModelFloatDefProc(const FrameMsgHdr* hdr, const void* param, void* result);
