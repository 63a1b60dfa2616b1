// Speech balloons: what an agent says, cleaned and shown in a bubble over its head with a
// tail pointing at it, for a display time; then it fades out in a second. Players' words
// are shown as plain text: only the cleaning below changes them.
#pragma once

#include "Kv/Ui/Game/AgentText/AtAvoid.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"

#include <cstdint>

// The payload of UI_MSG_AGENT_TEXT_MONOLOG as the game view hands it to the balloon: it
// makes it from the character client's UI_MSG_AGENT_SAY {agent, text} and from the chat
// lines spoken nearby.
struct UiMsgAgentMonolog {
    AgentId agentId;
    CodedString text;
    uint32_t displayMs; // 0: from the text's length
    uint32_t shorten;   // non-zero: at most 31 characters shown
};

constexpr int32_t AT_MONOLOG_CHILD_TEXT = 3;
constexpr uint32_t AT_MONOLOG_BUBBLE_FILE = 144538;
constexpr uint32_t AT_MONOLOG_SHORT_CHARS = 31;
constexpr uint32_t AT_MONOLOG_SHORT_KEEP = 28;
constexpr float AT_MONOLOG_MAX_WIDTH = 256.0f;

// Text cleaning. A text is an array of characters; it ends at its first 0 or its count,
// and leaves every step terminated, never longer than it came.
// [caption;data] shows as [caption]; from the first bracket that does not match that
// pattern on, the text stays as it is.
void AtMonologCleanLinks(TArray<char16_t>* text);
// Leading-or-anywhere "<p>" tags go, up to the first other "<".
void AtMonologStripParagraphs(TArray<char16_t>* text);
// More than 31 characters: the first 28 and "...".
void AtMonologShorten(TArray<char16_t>* text);
// Links, paragraph tags, the chat word filter at the level, then the shortening.
void AtMonologCleanText(TArray<char16_t>* text, uint32_t filterLevel, bool shorten);

// The bubble: 6 columns x 4 rows of vertices (index 4 x column + row) over the rectangle,
// the tail t units from its left edge; 30 triangles row band by row band.
constexpr uint32_t AT_MONOLOG_VERTICES = 24;
constexpr uint32_t AT_MONOLOG_INDICES = 90;
struct AtMonologVertex {
    float x, y, z, u, v;
};
// The tail's offset from the left edge for an anchor relative to the balloon's position.
float AtMonologTail(float anchorFromLeft, float frameWidth, float rectWidth);
void AtMonologMesh(const Rect2f& rect, float tail, AtMonologVertex vertices[AT_MONOLOG_VERTICES],
                   uint16_t indices[AT_MONOLOG_INDICES]);

class AtMonolog : public AtAvoid {
public:
    explicit AtMonolog(FrameId frame) : AtAvoid(frame), m_text(128), m_unfiltered(128) {}

    void Create(const UiMsgAgentMonolog& msg);
    void TextArrived();
    void Refilter(uint32_t level);
    Coord2f Measure(Coord2f available);
    void Paint(const FramePaintDoneMsg& paint);

    TArray<char16_t> m_text;
    TArray<char16_t> m_unfiltered;
};

int AtMonologFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
