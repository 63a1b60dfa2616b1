// Floating numbers (damage, healing, counts) and floating model texts (a short caption
// laid out once into a model): both rise and fade as model floaters.
#pragma once

#include "Kv/Ui/Game/AgentText/AtFloat.h"

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameImageList.h"

#include <cstdint>

// The payload of UI_MSG_AGENT_TEXT_NUMBER (the agent views' AV_UI_MSG_FLOAT_NUMBER).
struct UiMsgAgentFloatNumber {
    AgentId agentId;
    uint32_t kind;
    CodedString caption; // read with skill mode 2 only
    uint32_t unused1;
    uint32_t captionTextStyle;
    uint32_t unused2;
    uint32_t skill; // 0: none
    uint32_t skillMode;
    AgentId source;
    int32_t value;
};

// The payload of UI_MSG_AGENT_TEXT_MODEL_TEXT (the agent views' AV_UI_MSG_FLOAT_MESSAGE).
struct UiMsgAgentFloatModelText {
    AgentId agentId;
    uint32_t kind;
    CodedString text;
    uint32_t color; // ARGB
    uint32_t textStyle;
    uint32_t unused[3];
    AgentId source; // kept, not read
};

// The number texture is a 4 x 4 grid: digits 0..9, then the minus and the plus sign.
constexpr uint32_t FLOATER_CHARACTERS = 12;
constexpr uint8_t AT_NUMBER_MINUS = 10;
constexpr uint8_t AT_NUMBER_PLUS = 11;
// A sign and the five lowest digits at most.
constexpr uint32_t AT_NUMBER_MAX_CHARS = 6;
constexpr uint32_t AT_NUMBER_MATERIALS = 5;
constexpr uint32_t AT_NUMBER_TEXTURE_FILE[AT_NUMBER_MATERIALS] = {265565, 265566, 265569, 265567,
                                                                  265568};
constexpr uint32_t AT_NUMBER_SKILL_ICON = 1;
constexpr uint32_t AT_NUMBER_SKILL_CAPTION = 2;
constexpr uint32_t AT_NUMBER_HOSTILE = 3;
constexpr uint32_t AT_NUMBER_CAPTION_FRIEND = 0xFFFFFF00;
constexpr uint32_t AT_NUMBER_CAPTION_FOE = 0xFFFF8080;
constexpr int32_t AT_NUMBER_CHILD_CAPTION = 2;

// The characters of a number, left to right (sign first); their count.
uint32_t AtModelNumberChars(int32_t value, uint8_t chars[AT_NUMBER_MAX_CHARS]);
// The material of a number: by kind, value and whether the source is a valid
// non-hostile agent.
uint32_t AtModelNumberMaterial(int32_t kind, int32_t value, bool friendlySource);

struct AtNumberVertex {
    float x, y, z, u, v;
};
// Quads of the characters (4 vertices and 6 indices each) for a row starting at x0.
void AtModelNumberQuads(const uint8_t* chars, uint32_t count, float x0, AtNumberVertex* vertices,
                        uint16_t* indices);

class AtModelNumber : public AtModelFloat {
public:
    explicit AtModelNumber(FrameId frame) : AtModelFloat(frame) {}
    ~AtModelNumber() override;

    void OnCreate(const void* createParam) override;
    void BuildModel();
    // The character geoset; the width and height of the row.
    HHandle BuildDigits();

    uint32_t m_skill = 0;
    uint32_t m_skillMode = 0;
    AgentId m_source = 0;
    uint32_t m_skillImage = ~0u;
};

class AtModelText : public AtModelFloat {
public:
    explicit AtModelText(FrameId frame) : AtModelFloat(frame), m_buffer(128) {}

    void OnCreate(const void* createParam) override;
    void OnFrame(float elapsed) override;
    // A decoded piece of the text (null: the decoding was withdrawn).
    void SetText(const char16_t* piece);

    TArray<char16_t> m_buffer;
    int32_t m_mark = -1;
    uint32_t m_textColor = 0;
    uint32_t m_textStyle = 0;
    AgentId m_source = 0;
    bool m_empty = false; // laid out into no model: goes at the next rendered frame
};

// The number materials and the icon list, with the module.
void AtModelNumberInitialize();
void AtModelNumberDestroy();
void AtModelTextInitialize();
// Read by the tests.
HGrMaterial AtModelNumberGetMaterial(uint32_t index);
HFrameImageList AtModelNumberIconList();

int AtModelNumberFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int AtModelTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
