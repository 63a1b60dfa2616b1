// An agent's name over its head: the name, an optional second line (a title, a guild)
// and a marker; clickable to select the agent; it fades with the camera's distance.
#pragma once

#include "Kv/Ui/Game/AgentText/AtAvoid.h"

#include "Engine/Controls/Ctl.h"

#include <cstdint>

// The record of the label messages the agent views broadcast (new, changed) and of the
// name frame's own set message.
struct UiMsgAgentName {
    AgentId agentId;
    uint32_t background; // non-zero: background quad
    uint32_t clickable;  // non-zero: hit test, click and hover
    CodedString name;    // required
    int32_t layer;       // above -3: the darker background
    uint32_t nameColor;  // ARGB; an alpha byte of 0 keeps the control's colour
    uint32_t nameTextStyle;
    uint32_t nameFormat; // markup text flags; single line is always added
    CodedString desc;    // null or empty: no second line
    uint32_t descColor;
    uint32_t descTextStyle;
};

// The game view passes the name's record on to its frame with this message.
constexpr uint32_t UI_MSG_AGENT_TEXT_NAME_SET = 0x1000001C;
// {agent, character flags, changed bits}; the top bit of the flags shows the marker.
constexpr uint32_t UI_MSG_AGENT_CHAR_FLAGS = 0x10000009;
// While this flag preference is set, names keep full opacity at any distance.
constexpr uint32_t AT_NAME_PREF_OPAQUE = 60;

// Child codes of a name frame.
constexpr int32_t AT_NAME_CHILD_NAME = 0;
constexpr int32_t AT_NAME_CHILD_DESC = 1;

class AtName : public AtAvoid {
public:
    explicit AtName(FrameId frame) : AtAvoid(frame) {}

    void Create(const UiMsgAgentName& msg);
    void Set(const UiMsgAgentName& msg);
    void UpdateOpacity();
    Coord2f Measure(Coord2f available);
    void Layout(float width, float height);
    void Paint(const FramePaintDoneMsg& paint);
    void CharFlags(AgentId agent, uint32_t flags);
    void PrefFlag();

private:
    void ApplyTexts(const UiMsgAgentName& msg);
    void ApplyFlags(const UiMsgAgentName& msg);
};

// The opacity of a name d units from the camera, given d squared.
float AtNameOpacity(float distanceSq);

int AtNameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
