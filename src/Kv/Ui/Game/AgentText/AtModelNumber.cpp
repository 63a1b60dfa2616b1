/*
 * Turns signed numbers and decoded strings into models that float as AtModelFloat objects. A
 * number is finished within its create message: the record is copied, the digit quads and perhaps
 * a skill icon become one model, a caption may be added, and Finish places the result. A text
 * takes two steps, since its create message asks for decoding and the model is built when
 * FRAME_MSG_TEXT_DECODED brings the string. Numbers share a table of materials and an icon list,
 * which AtModelNumberInitialize makes before the first number and AtModelNumberDestroy releases.
 */
#include "Kv/Ui/Game/AgentText/AtModelNumber.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/Ui/UiIcon.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"

#include <algorithm>
#include <cstddef>

// The agent views broadcast their records; the floaters read them as their own.
static_assert(sizeof(UiMsgAgentFloatNumber) == sizeof(AvFloatNumberMsg));
// The caption is the field named text in the agent views' record.
static_assert(offsetof(UiMsgAgentFloatNumber, caption) == offsetof(AvFloatNumberMsg, text));
static_assert(offsetof(UiMsgAgentFloatNumber, skill) == offsetof(AvFloatNumberMsg, skill));
static_assert(offsetof(UiMsgAgentFloatNumber, value) == offsetof(AvFloatNumberMsg, value));
static_assert(sizeof(UiMsgAgentFloatModelText) == sizeof(AvFloatMessageMsg));
static_assert(offsetof(UiMsgAgentFloatModelText, text) == offsetof(AvFloatMessageMsg, text));
static_assert(offsetof(UiMsgAgentFloatModelText, textStyle) ==
              offsetof(AvFloatMessageMsg, textStyle));
static_assert(offsetof(UiMsgAgentFloatModelText, source) == offsetof(AvFloatMessageMsg, source));

namespace {

constexpr float AT_NUMBER_START_Y = -20.0f;
// One cell of a texture divided into 4 by 4 characters.
constexpr float AT_NUMBER_CELL = 0.25f;
constexpr float AT_NUMBER_QUAD = 32.0f;
// Half a quad's width, so neighbouring character quads overlap by 16 units.
constexpr float AT_NUMBER_ADVANCE = 16.0f;
constexpr float AT_NUMBER_HEIGHT = 52.0f;
constexpr float AT_NUMBER_ICON_GAP = 10.0f;
// The gap of 10 plus a quad of 32; a change to either has to be carried over here.
constexpr float AT_NUMBER_ICON_WIDTH = 42.0f;
constexpr float AT_NUMBER_CAPTION_Y = -20.0f;
constexpr uint32_t AT_NUMBER_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
static_assert(AT_NUMBER_FVF == 0x101);
constexpr uint32_t AT_NUMBER_DIGITS_FLAGS = GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES;
constexpr uint32_t AT_NUMBER_TEXTURE_FLAGS = 0x20;
constexpr uint32_t AT_NUMBER_TEX_OP = 7;
constexpr uint32_t AT_NUMBER_LAYER_FLAGS = 18;
constexpr uint32_t AT_NUMBER_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t AT_NUMBER_SORT = 11;
constexpr uint32_t AT_NUMBER_CAPTION_STYLE = 0x184200;
constexpr uint32_t AT_NUMBER_TEXT_FORMAT = 16;
constexpr uint32_t AT_MODEL_TEXT_SPLINE = 2;
constexpr float AT_MODEL_TEXT_CELL = 32.0f;
constexpr uint32_t AT_MODEL_TEXT_BUILD_FLAGS = 64;

HGrMaterial s_atNumberMaterials[AT_NUMBER_MATERIALS];
HFrameImageList s_atNumberIcons;

// Class messages before the create have no instance slot.
AtModelFloat* IAtModelGet(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    return static_cast<AtModelFloat*>(static_cast<AtBase*>(*hdr->param));
}

// The caller gets the material and has to close it. The texture handle is closed here whether or
// not the material could be made.
HGrMaterial IAtNumberMaterial(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, AT_NUMBER_TEXTURE_FLAGS);
    const uint32_t op = AT_NUMBER_TEX_OP, layerFlags = AT_NUMBER_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            AT_NUMBER_MATERIAL_FLAGS, AT_NUMBER_SORT);
    HandleCloseIfValid(texture);
    return material;
}

// The source is validated before its allegiance is asked for. A missing or invalid source counts
// as not friendly.
bool IAtNumberFriendly(AgentId source) {
    return source && AvValidate(source) && AvGetAllegiance(source) != AT_NUMBER_HOSTILE;
}

} // namespace

// Writes a sign followed by the digits, highest first, and returns the number of entries: -37
// gives minus, 3, 7 and returns 3. Zero is a lone 0 without a sign. The most it writes is a sign
// and five digits, and larger magnitudes keep their last five.
uint32_t AtModelNumberChars(int32_t value, uint8_t chars[AT_NUMBER_MAX_CHARS]) {
    // In 32 unsigned bits the magnitude of the most negative value is still exact.
    const uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    if (!magnitude) {
        chars[0] = 0;
        return 1;
    }
    const uint32_t count = magnitude < 10      ? 2
                           : magnitude < 100   ? 3
                           : magnitude < 1000  ? 4
                           : magnitude < 10000 ? 5
                                               : 6;
    chars[0] = value < 0 ? AT_NUMBER_MINUS : AT_NUMBER_PLUS;
    uint32_t rest = magnitude;
    // Fills from the right, lowest digit first, and stops at place 1 because entry 0 holds the
    // sign.
    for (uint32_t place = count - 1; place >= 1; --place) {
        chars[place] = uint8_t(rest % 10);
        rest /= 10;
    }
    return count;
}

// Returns an index into s_atNumberMaterials. Value and source matter for kind 0 alone: positive
// gives 0, while zero or negative gives 4 from a friendly source and 3 otherwise.
uint32_t AtModelNumberMaterial(int32_t kind, int32_t value, bool friendlySource) {
    if (kind == 2)
        return 1;
    if (kind != 0)
        return 2;
    if (value > 0)
        return 0;
    return friendlySource ? 4 : 3;
}

// Writes four vertices and six indices per character, so the blocks need room for 4 * count and 6
// * count entries. Character 11 lies in column 3, row 2 of the texture, which gives u = 0.75 and v
// = 0.5.
void AtModelNumberQuads(const uint8_t* chars, uint32_t count, float x0, AtNumberVertex* vertices,
                        uint16_t* indices) {
    for (uint32_t p = 0; p < count; ++p) {
        const uint32_t c = chars[p] < FLOATER_CHARACTERS ? chars[p] : 0;
        const float u = float(c % 4) * AT_NUMBER_CELL, v = float(c / 4) * AT_NUMBER_CELL;
        const float x = x0 + AT_NUMBER_ADVANCE * float(p);
        AtNumberVertex* q = vertices + 4 * p;
        // The lower edge takes the larger v, so the picture's top ends up at y = 32.
        q[0] = {x, 0.0f, 0.0f, u, v + AT_NUMBER_CELL};
        q[1] = {x + AT_NUMBER_QUAD, 0.0f, 0.0f, u + AT_NUMBER_CELL, v + AT_NUMBER_CELL};
        q[2] = {x, AT_NUMBER_QUAD, 0.0f, u, v};
        q[3] = {x + AT_NUMBER_QUAD, AT_NUMBER_QUAD, 0.0f, u + AT_NUMBER_CELL, v};
        const uint16_t b = uint16_t(4 * p);
        uint16_t* t = indices + 6 * p;
        // Two triangles, 0-1-2 and 2-1-3, share the diagonal of the quad. The third character has
        // b = 8 and starts at index 12.
        t[0] = b;
        t[1] = uint16_t(b + 1);
        t[2] = uint16_t(b + 2);
        t[3] = uint16_t(b + 2);
        t[4] = uint16_t(b + 1);
        t[5] = uint16_t(b + 3);
    }
}

AtModelNumber::~AtModelNumber() {
    // The image goes back only while the list still exists; AtModelNumberDestroy empties the
    // handle, and a number that outlives the list then skips this.
    if (m_skillImage != ~0u && s_atNumberIcons)
        FrameImageListFreeImage(s_atNumberIcons, m_skillImage);
}

void AtModelNumber::OnCreate(const void* createParam) {
    const auto* msg = static_cast<const UiMsgAgentFloatNumber*>(createParam);
    ASSERT_MSG(msg, "msg.createParam");
    if (!msg)
        return;
    m_offset.y = AT_NUMBER_START_Y;
    m_agent = msg->agentId;
    m_skill = msg->skill;
    m_skillMode = msg->skillMode;
    m_source = msg->source;
    m_kind = int32_t(msg->kind);
    m_value = msg->value;
    m_width = m_height = 0.0f;
    m_time = 0.0f;
    // A value of zero shares spline 1 with the negative ones.
    m_spline = m_value > 0 ? 0 : 1;
    BuildModel();
    if (m_skill && m_skillMode == AT_NUMBER_SKILL_CAPTION) {
        const uint32_t color =
            IAtNumberFriendly(m_source) ? AT_NUMBER_CAPTION_FRIEND : AT_NUMBER_CAPTION_FOE;
        const FrameId caption = FrameCreate(m_frame, AT_NUMBER_CAPTION_STYLE,
                                            AT_NUMBER_CHILD_CAPTION, CtlTextProc, nullptr, nullptr);
        CtlSetMsg75(caption, color);
        if (msg->caption)
            CtlTextSetCodedText(caption, msg->caption);
        FrameSendMessage(caption, CTL_TEXT_MSG_SET_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(AT_NUMBER_TEXT_FORMAT)), nullptr);
        FrameSetTextStyle(caption, int32_t(msg->captionTextStyle));
        const Coord2f size = FrameMeasure(caption, {0.0f, 0.0f});
        // Centres the caption over the model, whose width must therefore be final but not yet
        // widened. With a model 48 wide and a caption 80 wide, x is -16 and m_width then becomes
        // 80.
        FrameSetRect(caption, {(m_width - size.x) / 2.0f, AT_NUMBER_CAPTION_Y}, size);
        m_width = std::max(m_width, size.x);
        m_height += size.y;
    }
    // Comes last because the placement and spacing work with the final width and height.
    Finish();
}

// Besides making the geoset, sets m_width and m_height, which BuildModel and OnCreate go on to
// extend.
HHandle AtModelNumber::BuildDigits() {
    uint8_t chars[AT_NUMBER_MAX_CHARS];
    const uint32_t count = AtModelNumberChars(m_value, chars);
    m_width = AT_NUMBER_ADVANCE * float(count);
    m_height = AT_NUMBER_HEIGHT;
    // The geoset takes both blocks over (flags 3): they are heap blocks of their own.
    auto* vertices = static_cast<AtNumberVertex*>(MemAlloc(4 * count * sizeof(AtNumberVertex)));
    auto* indices = static_cast<uint16_t*>(MemAlloc(6 * count * sizeof(uint16_t)));
    // Half of the 16-unit advance per character, so the row starts half its width left of zero:
    // three characters start at -24 and are 48 wide.
    AtModelNumberQuads(chars, count, -8.0f * float(count), vertices, indices);
    return GrGeosetCreate(4 * count, AT_NUMBER_FVF, vertices, 6 * count, indices,
                          AT_NUMBER_DIGITS_FLAGS);
}

void AtModelNumber::BuildModel() {
    ASSERT_MSG(m_skillImage == ~0u, "m_skillImage == (unsigned)-1");
    if (m_skillImage != ~0u)
        return;
    const HGrMaterial material =
        s_atNumberMaterials[AtModelNumberMaterial(m_kind, m_value, IAtNumberFriendly(m_source))];
    uint8_t chars[AT_NUMBER_MAX_CHARS];
    // Must match the start that BuildDigits uses, because the icon is set relative to the digits.
    const float x0 = -8.0f * float(AtModelNumberChars(m_value, chars));
    HHandle geometry[2] = {BuildDigits(), nullptr};
    HHandle materials[2] = {material, nullptr};
    uint32_t count = 1;
    if (m_skill && m_skillMode == AT_NUMBER_SKILL_ICON && s_atNumberIcons) {
        m_skillImage = FrameImageListAllocImage(s_atNumberIcons);
        UiIconDrawSkill(s_atNumberIcons, m_skillImage, m_skill, 0);
        Coord2f size = {0.0f, 0.0f}, position = {0.0f, 0.0f};
        materials[1] = FrameImageListGetImage(s_atNumberIcons, m_skillImage, &size, &position);
        // Reads the m_width that BuildDigits has just set, so the digits are built first. Three
        // characters give 48 - 24 + 10 = 34 as the icon's left edge, and the total width grows to
        // 90.
        const float x = m_width + x0 + AT_NUMBER_ICON_GAP;
        const AtNumberVertex quad[4] = {
            {x, 0.0f, 0.0f, position.x, position.y + size.y},
            {x + AT_NUMBER_QUAD, 0.0f, 0.0f, position.x + size.x, position.y + size.y},
            {x, AT_NUMBER_QUAD, 0.0f, position.x, position.y},
            {x + AT_NUMBER_QUAD, AT_NUMBER_QUAD, 0.0f, position.x + size.x, position.y},
        };
        static const uint16_t s_atIconIndices[6] = {0, 2, 1, 1, 2, 3};
        // Without the adopt flags the geoset does not take over the arrays, which here are a local
        // and a static one.
        geometry[1] = GrGeosetCreate(4, AT_NUMBER_FVF, quad, 6, s_atIconIndices, 0);
        count = 2;
        m_width += AT_NUMBER_ICON_WIDTH;
    }
    // With an icon both parts are needed: if the icon's geometry or material is missing, the
    // digits get no model either.
    if (geometry[0] && materials[0] && (count == 1 || (geometry[1] && materials[1])))
        m_model = GrModelCreate(count, geometry, materials, nullptr, nullptr);
    else
        LogMsg(LOG_ERROR, "AtModelNumber::BuildModel (%d): no model without its art", m_value);
    HandleCloseIfValid(geometry[0]);
    HandleCloseIfValid(geometry[1]);
    // The icon's material handle was obtained for this call and is closed here. materials[0]
    // belongs to the shared table and stays open for the other numbers.
    HandleCloseIfValid(materials[1]);
}

void AtModelText::OnCreate(const void* createParam) {
    const auto* msg = static_cast<const UiMsgAgentFloatModelText*>(createParam);
    ASSERT_MSG(msg, "msg.createParam");
    if (!msg)
        return;
    m_agent = msg->agentId;
    m_textColor = msg->color;
    m_source = msg->source;
    m_textStyle = msg->textStyle;
    // Set on the floater's own frame, since SetText measures and builds the text with that frame.
    FrameSetTextStyle(m_frame, int32_t(m_textStyle));
    m_kind = int32_t(msg->kind);
    m_value = 0;
    m_time = 0.0f;
    m_spline = AT_MODEL_TEXT_SPLINE;
    m_mark = -1;
    m_buffer.Clear();
    if (!msg->text) {
        LogMsg(LOG_ERROR, "AtModelText (agent %u): no text", m_agent);
        return;
    }
    // Copied with its terminator, so the coded string does not depend on the message. The mark and
    // the buffer are set up before FrameDecodeText because the answer may come while that call is
    // still running.
    m_buffer.Add(msg->text, StrLen(msg->text) + 1);
    FrameDecodeText(m_frame, m_buffer.Ptr(), 0);
}

// Takes the decoded string, or null to withdraw it. The coded string stays at the front of
// m_buffer and each piece is appended behind it, with m_mark at its first character: a coded
// string of 5 characters takes 6 entries, so the first piece gets mark 6. Null cuts the buffer
// back to the mark and leaves the model alone.
void AtModelText::SetText(const char16_t* piece) {
    if (piece) {
        m_mark = int32_t(m_buffer.Count());
        m_buffer.Add(piece, StrLen(piece) + 1);
    } else if (m_mark != -1) {
        m_buffer.Shrink(uint32_t(m_mark));
        m_mark = -1;
    }
    if (m_mark == -1)
        return;
    // Computed after the append, which may have moved the buffer; this is why the mark is an index
    // and not a pointer.
    const char16_t* text = m_buffer.Ptr() + m_mark;
    const uint32_t length = StrLen(text);
    // Allows 32 units a character on one line: 4 characters get 128 by 32. The measured size, not
    // this area, becomes the floater's size.
    const Rect2f area = {0.0f, 0.0f, AT_MODEL_TEXT_CELL * float(length), AT_MODEL_TEXT_CELL};
    const Coord2f size = FrameMeasureText(m_frame, text, length, area, 1, -1, 0, 0, nullptr);
    m_width = size.x;
    m_height = size.y;
    TArray<HGrModel> models;
    FrameBuildText(m_frame, text, length, {0.0f, 0.0f, m_width, m_height}, 1, -1,
                   AT_MODEL_TEXT_BUILD_FLAGS, m_textColor, nullptr, &models);
    HandleCloseIfValid(m_model);
    m_model = nullptr;
    // The floater carries one model, so the first is kept and the handles of the rest are closed
    // here, as nothing else would release them.
    for (uint32_t i = 0; i < models.Count(); ++i) {
        if (!m_model)
            m_model = models[i];
        else
            HandleCloseIfValid(models[i]);
    }
    if (!m_model) {
        // An empty or unprintable text: nothing to float. The text may arrive while the
        // frame is being created, so it goes at the next rendered frame.
        LogMsg(LOG_ERROR, "AtModelText::SetText (agent %u): the text laid out into no model",
               m_agent);
        m_empty = true;
        Hide();
        FrameSubscribe(m_frame, FRAME_MSG_RENDER_BEGIN);
        return;
    }
    // A later piece may lay out after an empty one, and OnFrame would destroy the frame if the
    // flag stayed set.
    m_empty = false;
    Finish();
}

// An empty text has no model, and the base class does nothing without one, so the frame has to be
// destroyed here.
void AtModelText::OnFrame(float elapsed) {
    if (m_empty)
        FrameDestroy(m_frame);
    else
        AtModelFloat::OnFrame(elapsed);
}

void AtModelNumberInitialize() {
    AtModelFloatInitialize();
    // The first material doubles as the mark that the art is loaded. The floater list above is
    // still reset on each call, so no floater may be live.
    if (s_atNumberMaterials[0])
        return;
    s_atNumberIcons = UiIconCreateImageList(1, 1);
    for (uint32_t i = 0; i < AT_NUMBER_MATERIALS; ++i)
        s_atNumberMaterials[i] = IAtNumberMaterial(AT_NUMBER_TEXTURE_FILE[i]);
}

void AtModelNumberDestroy() {
    for (HGrMaterial& material : s_atNumberMaterials) {
        HandleCloseIfValid(material);
        // Emptying the handles lets AtModelNumberInitialize load the art again, and tells numbers
        // that are still alive that the icon list is gone.
        material = HGrMaterial();
    }
    HandleCloseIfValid(s_atNumberIcons);
    s_atNumberIcons = HFrameImageList();
}

void AtModelTextInitialize() {
    AtModelFloatInitialize();
}

// An index past the table gives an empty handle. The material remains the table's, and
// AtModelNumberDestroy closes it.
HGrMaterial AtModelNumberGetMaterial(uint32_t index) {
    return index < AT_NUMBER_MATERIALS ? s_atNumberMaterials[index] : HGrMaterial();
}

HFrameImageList AtModelNumberIconList() {
    return s_atNumberIcons;
}

// Handles the create itself so that the object is an AtModelNumber. The destroy message goes down
// to AtFloatFrameProc, whose delete still runs this class's destructor because it is virtual.
int AtModelNumberFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        auto* number = new AtModelNumber(hdr->frameId);
        *hdr->param = static_cast<AtBase*>(number);
        number->OnCreate(*static_cast<const void* const*>(param));
        return 1;
    }
    return AtModelFloatDefProc(hdr, param, result);
}

int AtModelTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto* text = new AtModelText(hdr->frameId);
        *hdr->param = static_cast<AtBase*>(text);
        // The slot is already filled, so a decoded text that arrives during this call finds its
        // object in the case below.
        text->OnCreate(*static_cast<const void* const*>(param));
        return 1;
    }
    case FRAME_MSG_TEXT_DECODED:
        if (AtModelFloat* text = IAtModelGet(hdr))
            static_cast<AtModelText*>(text)->SetText(
                static_cast<const FrameTextDecodedMsg*>(param)->text);
        return 1;
    default:
        return AtModelFloatDefProc(hdr, param, result);
    }
}
