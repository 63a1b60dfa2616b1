// Agent texts: frames that hang over agents in the 3-D view (names, party marks,
// balloons, floaters). The shared object, the module's start and stop and the pieces of
// projection and placement that run on plain numbers.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"
#include "Kv/AgentView/AvApi.h"

#include <cstdint>

enum : uint32_t {
    AT_FLAG_BACKGROUND = 0x01,
    AT_FLAG_DARK_BACKGROUND = 0x02,
    AT_FLAG_HIDDEN = 0x04,
    AT_FLAG_SHORTEN = 0x08,
    AT_FLAG_CLICKABLE = 0x10,
    AT_FLAG_ABOVE_HEAD = 0x20,
    AT_FLAG_ABOVE_CHEST = 0x40,
    AT_FLAG_KIND = 0x80,
};

// The broadcast of the hovered agent text's agent (0 when the pointer left).
constexpr uint32_t UI_MSG_AGENT_TEXT_HOVER = 0x10000185;

struct AtRect {
    float left, top, right, bottom;
};

class AtBase {
public:
    AtBase(FrameId frame);
    virtual ~AtBase() = default;
    AtBase(const AtBase&) = delete;
    AtBase& operator=(const AtBase&) = delete;

    // Projects the anchor and, when it is on screen, places the frame's rectangle.
    virtual void UpdatePosition();

    bool Project();
    void Place(float width, float height);
    void Hide();
    void Show();
    void MoveFrame();
    void DrawBackground(const FramePaintDoneMsg& paint);

    AgentId m_agent = 0;
    Coord2f m_position = {0.0f, 0.0f};
    AtRect m_rect = {0.0f, 0.0f, 0.0f, 0.0f};
    Coord2f m_anchor = {0.0f, 0.0f};
    uint32_t m_flags = 0;
    FrameId m_frame = 0;
    Coord2f m_offset = {0.0f, 0.0f};
    float m_scale = 1.0f;
    int32_t m_kind = 2;
    int32_t m_value = 0;
};

// The world z of the anchor (z grows downward) for an agent at z of height h.
float AtAnchorZ(float z, float height, uint32_t flags);
// A transformed anchor is on screen when z >= 0 and x / z, y / z lie in -1..1 (inclusive);
// non-finite input is off screen. Writes the normalised point when on screen.
bool AtClipOnScreen(const Coord3f& clip, Coord2f* normalized);
// The show/hide step of projection: the flags after it and whether the frame changes.
enum AtVisibility : uint32_t { AT_VISIBILITY_KEEP, AT_VISIBILITY_HIDE, AT_VISIBILITY_SHOW };
AtVisibility AtVisibilityStep(uint32_t* flags, bool onScreen);
// Centres a width x height rectangle on anchor + offset and clamps it horizontally into
// a view of width viewWidth; writes the rectangle and its position (left, top).
void AtPlaceRect(AtBase& text, float width, float height, float viewWidth);
// Hit test of FRAME_MSG_HIT_TEST_CLIENT when the description is shown: only the name
// part (w0 x h0) at the frame's top-left counts.
bool AtHitNamePart(float x, float y, float clientHeight, Coord2f nameSize);

// The handler every agent-text frame procedure falls back to.
int AtBaseDefProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The module, once per game view.
void AtInitialize();
void AtDestroy();
// The materials of the background quad (read by the tests).
HGrMaterial AtBackgroundMaterial(uint32_t index);
