/*
 * Shows an agent's name, with an optional description, as a label made of two markup text
 * controls. AtName::Create makes the children and fills them through ApplyTexts and ApplyFlags,
 * and later name messages take the same path through Set. Decoded texts come back through a
 * notification that makes them literal before they are laid out. Measure and Layout share one set
 * of margins and must be changed together, and whether the description child is shown decides
 * between the one-line and the two-line form in both of them and in Paint. Opacity follows the
 * camera distance unless a preference keeps the label opaque.
 */
#include "Kv/Ui/Game/AgentText/AtName.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/GmCam.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

// The agent views broadcast their label record; the name reads it as its own.
static_assert(sizeof(UiMsgAgentName) == sizeof(AvLabelMsg));
// Equal sizes would not reveal fields that had changed places, so the offsets are pinned as well.
static_assert(offsetof(UiMsgAgentName, name) == offsetof(AvLabelMsg, text));
static_assert(offsetof(UiMsgAgentName, layer) == offsetof(AvLabelMsg, style));
static_assert(offsetof(UiMsgAgentName, nameFormat) == offsetof(AvLabelMsg, highlight));
static_assert(offsetof(UiMsgAgentName, desc) == offsetof(AvLabelMsg, extra));
static_assert(offsetof(UiMsgAgentName, descTextStyle) == offsetof(AvLabelMsg, extra.color));

namespace {

constexpr uint32_t AT_NAME_CHILD_STYLE = 0x300;
constexpr uint32_t AT_NAME_FORMAT_SINGLE_LINE = 0x10;
// Layers above this one get the darker background.
constexpr int32_t AT_NAME_LIGHT_LAYER = -3;
constexpr float AT_NAME_MAX_WIDTH = 400.0f;
// Fully opaque up to 1000 units from the camera, 0.55 from 3000 on.
constexpr float AT_NAME_FADE_NEAR_SQ = 1000000.0f;
// The fade runs over squared distances: 3000 squared less 1000 squared is 8000000.
constexpr float AT_NAME_FADE_RANGE_SQ = 8000000.0f;
constexpr float AT_NAME_FADE_SPAN = 0.45f;
// Span and minimum must add up to 1, or near names would not be fully opaque.
constexpr float AT_NAME_FADE_MIN = 0.55f;
// The marker beside the name and the border around a two-line name.
constexpr uint32_t AT_NAME_MARKER_ART = 379423;
constexpr uint32_t AT_NAME_BORDER_ART = 143005;
constexpr Coord2u AT_NAME_ART_SIZE = {32, 32};
constexpr uint32_t AT_NAME_ART_TEX_OP = 7;
constexpr uint32_t AT_NAME_MARKER_LAYER = 5;
// These are masks of layer numbers: 0x20 is bit 5, the marker's layer, and 0x01 is bit 0, the
// background's. A changed layer number needs its mask changed too.
constexpr uint32_t AT_NAME_LAYER_BACKGROUND = 0x01;
constexpr uint32_t AT_NAME_LAYER_MARKER = 0x20;
constexpr uint32_t AT_NAME_MARKER_BIT = 0x80000000;
// Player-chosen texts: the markup control takes everything after this tag literally.
constexpr char16_t AT_NAME_LITERAL_TAG[] = u"<quote>";

bool IAtNameHasText(CodedString text) {
    return text && text[0];
}

// A zero alpha byte means that no colour was given: 0x00FF0000 leaves the child's colour as it is,
// while 0xFFFF0000 is applied.
bool IAtNameColorSet(uint32_t color) {
    return (color >> 24) != 0;
}

// The message carries the colour's address, not its value. Taking the colour by reference makes
// that the address of the field in the caller's record.
void IAtNameSetColor(FrameId child, const uint32_t& color) {
    if (IAtNameColorSet(color))
        CtlSetMsg79(child, reinterpret_cast<uintptr_t>(&color));
}

// Class messages before the create have no instance slot.
AtName* IAtNameGet(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    // The slot was filled with an AtBase pointer and must be read back as one before the step down
    // to AtName.
    return static_cast<AtName*>(static_cast<AtBase*>(*hdr->param));
}

// The decoded name goes into the layout as plain characters.
void IAtNameLiteral(TArray<char16_t>* text) {
    uint32_t length = 0;
    while (length < text->Count() && text->Ptr()[length])
        ++length;
    // The text is copied out first because the same array is cleared and rebuilt behind the tag.
    TArray<char16_t> decoded(128);
    decoded.Add(text->Ptr(), length);
    text->Clear();
    // The tag goes in without its terminator, which would otherwise end the text before the name.
    // "Bob" becomes "<quote>Bob" and a closing 0.
    text->Add(AT_NAME_LITERAL_TAG, uint32_t(std::size(AT_NAME_LITERAL_TAG) - 1));
    text->Add(decoded.Ptr(), decoded.Count());
    text->Add(u'\0');
}

void IAtNameNotify(const FrameMsgHdr* hdr, const FrameNotifyMsg& msg) {
    // The children are expected to live as long as the label, so losing one is legitimate only
    // while the label itself is being destroyed.
    if (msg.notifyId == FRAME_NOTIFY_CHILD_DESTROYED) {
        ASSERT_MSG(FrameIsDestroying(hdr->frameId), "FrameIsDestroying(hdr.frameId)");
        return;
    }
    // The result is the decoded character array itself, and rewriting it in place changes what the
    // control goes on to lay out. The notification depends on the hook that Create turns on for
    // both children.
    if (msg.notifyId == CTL_TEXTML_NOTIFY_DECODED_HOOK && msg.result &&
        (msg.childCode == AT_NAME_CHILD_NAME || msg.childCode == AT_NAME_CHILD_DESC))
        IAtNameLiteral(static_cast<TArray<char16_t>*>(msg.result));
}

} // namespace

float AtNameOpacity(float distanceSq) {
    // The opacity is linear in the squared distance, which saves a square root. At 2000 units k is
    // 3000000 / 8000000 = 0.375, and the opacity 0.625 * 0.45 + 0.55, about 0.83.
    float k = (distanceSq - AT_NAME_FADE_NEAR_SQ) / AT_NAME_FADE_RANGE_SQ;
    // A broken position counts as far away.
    k = std::isnan(k) ? 1.0f : std::clamp(k, 0.0f, 1.0f);
    return (1.0f - k) * AT_NAME_FADE_SPAN + AT_NAME_FADE_MIN;
}

void AtName::ApplyTexts(const UiMsgAgentName& msg) {
    const FrameId name = FrameGetChild(m_frame, AT_NAME_CHILD_NAME);
    const FrameId desc = FrameGetChild(m_frame, AT_NAME_CHILD_DESC);
    ASSERT_MSG(name, "name");
    ASSERT_MSG(desc, "description");
    if (!name || !desc)
        return;
    ASSERT_MSG(msg.name, "create.name");
    if (msg.name)
        CtlTextMlSetCodedText(name, msg.name);
    IAtNameSetColor(name, msg.nameColor);
    CtlSetMsg81(name, msg.nameFormat | AT_NAME_FORMAT_SINGLE_LINE);
    FrameSetTextStyle(name, int32_t(msg.nameTextStyle));
    // A null and an empty description both hide the child. Its old text stays in it, so the other
    // methods must ask whether the child is shown, not whether it has text.
    const bool shown = IAtNameHasText(msg.desc);
    FrameShow(desc, shown ? 1 : 0);
    if (!shown)
        return;
    CtlTextMlSetCodedText(desc, msg.desc);
    IAtNameSetColor(desc, msg.descColor);
    FrameSetTextStyle(desc, int32_t(msg.descTextStyle));
}

void AtName::ApplyFlags(const UiMsgAgentName& msg) {
    FrameSetLayer(m_frame, msg.layer);
    // Each flag is cleared as well as set, because Set runs this again on a label that may have
    // had the flag before.
    auto set = [this](uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); };
    set(AT_FLAG_DARK_BACKGROUND, msg.layer > AT_NAME_LIGHT_LAYER);
    set(AT_FLAG_BACKGROUND, msg.background != 0);
}

void AtName::Create(const UiMsgAgentName& msg) {
    m_agent = msg.agentId;
    for (int32_t code : {AT_NAME_CHILD_NAME, AT_NAME_CHILD_DESC}) {
        const FrameId child =
            FrameCreate(m_frame, AT_NAME_CHILD_STYLE, code, CtlTextMlProc, nullptr, nullptr);
        FrameSetMouseInputMask(child, 0, ~0u);
        // The hook has to be on before ApplyTexts hands over the coded texts, or a name decoded
        // early would have its characters read as markup.
        FrameSendMessage(child, CTL_TEXTML_MSG_SET_DECODE_HOOK, reinterpret_cast<const void*>(1),
                         nullptr);
    }
    ApplyTexts(msg);
    ApplyFlags(msg);
    // Takes the marker's state as it is now; later changes arrive through CharFlags.
    if (AvGetCharFlags(m_agent) & AT_NAME_MARKER_BIT)
        m_flags |= AT_FLAG_KIND;
    Hide();
    if (msg.clickable)
        m_flags |= AT_FLAG_CLICKABLE;
    // Sets the first opacity and, unless the preference keeps names opaque, subscribes to the
    // updates that carry it on.
    PrefFlag();
    FrameSubscribe(m_frame, UI_MSG_AGENT_TEXT_NAME_SET);
    FrameSubscribe(m_frame, UI_MSG_PREF_FLAG);
}

void AtName::Set(const UiMsgAgentName& msg) {
    // The label record names its agent: another agent's never lands on this name.
    if (msg.agentId != m_agent) {
        LogMsg(LOG_ERROR, "AtName (agent %u): name of agent %u ignored", m_agent, msg.agentId);
        return;
    }
    ApplyTexts(msg);
    ApplyFlags(msg);
    m_flags = msg.clickable ? (m_flags | AT_FLAG_CLICKABLE) : (m_flags & ~AT_FLAG_CLICKABLE);
    // The background may have changed its kind or gone. The marker's layer is redrawn too when
    // there is a marker, since its rectangle is derived from the label's.
    FrameContentClearLayers(m_frame, (m_flags & AT_FLAG_KIND)
                                         ? AT_NAME_LAYER_MARKER | AT_NAME_LAYER_BACKGROUND
                                         : AT_NAME_LAYER_BACKGROUND);
}

void AtName::UpdateOpacity() {
    // A name outlives its agent's view by a little: it keeps its last opacity.
    if (!AvValidate(m_agent))
        return;
    Coord3f eye = {0.0f, 0.0f, 0.0f}, look = {0.0f, 0.0f, 0.0f}, at;
    float fov = 0.0f;
    // The call fills in the whole view, but the distance needs the eye alone.
    GmCamGetView(&eye, &look, &fov);
    AvGetPosition(m_agent, &at);
    const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
    FrameSetOpacity(m_frame, AtNameOpacity(dx * dx + dy * dy + dz * dz));
}

// Serves both the creation and a change of the preference. Turning opaque stops the updates first
// and then restores full opacity, which the last update may have lowered; turning back computes
// the opacity at once, without waiting for an update.
void AtName::PrefFlag() {
    if (PrefGetFlag(AT_NAME_PREF_OPAQUE)) {
        FrameUnsubscribe(m_frame, FRAME_MSG_UPDATE);
        FrameSetOpacity(m_frame, 1.0f);
    } else {
        FrameSubscribe(m_frame, FRAME_MSG_UPDATE);
        UpdateOpacity();
    }
}

Coord2f AtName::Measure(Coord2f available) {
    // No limit (0) is the cap as well.
    const float width = available.x > 0.0f ? std::min(available.x, AT_NAME_MAX_WIDTH)
                                           : AT_NAME_MAX_WIDTH;
    const FrameId name = FrameGetChild(m_frame, AT_NAME_CHILD_NAME);
    const FrameId desc = FrameGetChild(m_frame, AT_NAME_CHILD_DESC);
    if (!name || !desc) {
        LogMsg(LOG_ERROR, "AtName with no name or desc; child codes:");
        // Lists the children that do exist before the assertions below, so the log tells which one
        // is absent.
        for (FrameId child = FrameGetRelative(m_frame, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(m_frame, FRAME_RELATION_NEXT, child))
            LogMsg(LOG_ERROR, "%u", uint32_t(FrameGetChildCode(child)));
        ASSERT_MSG(name, "name");
        ASSERT_MSG(desc, "desc");
        return {0.0f, 0.0f};
    }
    const Coord2f n = FrameMeasure(name, {width, available.y});
    const Coord2f d = FrameIsShown(desc) ? FrameMeasure(desc, {width, available.y})
                                         : Coord2f{0.0f, 0.0f};
    // The 2 is a unit on each side. A name of 80 x 14 over a description of 60 x 12 gives 82 x 32;
    // the name alone gives 82 x 15, without the 5 for the second line.
    return {std::max(n.x, d.x) + 2.0f, n.y + d.y + (d.y != 0.0f ? 5.0f : 0.0f) + 1.0f};
}

void AtName::Layout(float width, float height) {
    const FrameId name = FrameGetChild(m_frame, AT_NAME_CHILD_NAME);
    const FrameId desc = FrameGetChild(m_frame, AT_NAME_CHILD_DESC);
    if (!name)
        return;
    // The name is measured again because the size granted may differ from the one Measure asked
    // for.
    const Coord2f n = FrameMeasure(name, {std::min(width - 2.0f, AT_NAME_MAX_WIDTH), height - 1.0f});
    // The name takes the upper end of the label and the description what is left below. At 82 x 32
    // with a name 14 high, the name starts at y 17 and the description covers y 1 to 13, which
    // leaves a gap of 4.
    FrameSetRect(name, {1.0f, height - n.y - 1.0f}, n);
    if (desc && FrameIsShown(desc))
        FrameSetRect(desc, {1.0f, 1.0f}, {width - 2.0f, height - n.y - 6.0f});
}

void AtName::Paint(const FramePaintDoneMsg& paint) {
    const Rect2f& r = paint.client;
    // The marker comes before the background test, so a name without a background can still carry
    // one.
    if ((m_flags & AT_FLAG_KIND) && (paint.layers & AT_NAME_LAYER_MARKER)) {
        // A square beside the right edge, overlapping it by 2 units, with sides 10 longer than the
        // label is high. For a client area of 80 x 14 from the origin it runs from 78 to 102 and
        // from -3 to 21, 24 each way.
        const Rect2f marker = {r.x1 - 2.0f, r.y0 - 3.0f, r.x1 + (r.y1 - r.y0) + 8.0f, r.y1 + 7.0f};
        UiCtlContentAddArt(m_frame, marker, AT_NAME_MARKER_ART, AT_NAME_ART_SIZE,
                           AT_NAME_ART_TEX_OP, 0, AT_NAME_MARKER_LAYER, nullptr);
    }
    if (!(m_flags & AT_FLAG_BACKGROUND))
        return;
    const FrameId desc = FrameGetChild(m_frame, AT_NAME_CHILD_DESC);
    if (!desc || !FrameIsShown(desc)) {
        // DrawBackground receives the whole paint message, while the border branch below has to
        // test the layer bit itself.
        DrawBackground(paint);
    } else if (paint.layers & AT_NAME_LAYER_BACKGROUND) {
        const Rect2f border = {r.x0 - 7.0f, r.y0 - 9.0f, r.x1 + 7.0f, r.y1 + 9.0f};
        UiCtlContentAddBorder(m_frame, border, AT_NAME_BORDER_ART, AT_NAME_ART_SIZE,
                              AT_NAME_ART_TEX_OP, 0, 0, nullptr);
    }
}

void AtName::CharFlags(AgentId agent, uint32_t flags) {
    // The game view sends only this agent's flags; another's is a fault upstream.
    if (agent != m_agent) {
        LogMsg(LOG_ERROR, "AtName (agent %u): character flags of agent %u ignored", m_agent,
               agent);
        return;
    }
    m_flags = (flags & AT_NAME_MARKER_BIT) ? (m_flags | AT_FLAG_KIND) : (m_flags & ~AT_FLAG_KIND);
    // Clearing the layer removes a marker that no longer applies; Paint puts it back if the flag
    // is set.
    FrameContentClearLayers(m_frame, AT_NAME_LAYER_MARKER);
}

int AtNameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // On creation the parameter points to the payload pointer, unlike
        // UI_MSG_AGENT_TEXT_NAME_SET below, where it is the payload itself.
        const auto* msg = *static_cast<const UiMsgAgentName* const*>(param);
        ASSERT_MSG(msg, "msg.createParam");
        auto* name = new AtName(hdr->frameId);
        *hdr->param = static_cast<AtBase*>(name);
        if (msg)
            name->Create(*msg);
        return 1;
    }
    case FRAME_MSG_DESTROY:
        delete IAtNameGet(hdr);
        *hdr->param = nullptr;
        return 1;
    default:
        break;
    }
    // Messages can arrive without an instance; they are reported as not handled, and the base
    // handler is not reached.
    AtName* name = IAtNameGet(hdr);
    if (!name)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE:
        name->Paint(*static_cast<const FramePaintDoneMsg*>(param));
        return 1;
    case FRAME_MSG_NOTIFY:
        IAtNameNotify(hdr, *static_cast<const FrameNotifyMsg*>(param));
        return 1;
    case FRAME_MSG_RESIZED: {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        name->Layout(resized.clientWidth, resized.clientHeight);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        *measure.desired = name->Measure({measure.availWidth, measure.availHeight});
        return 1;
    }
    case FRAME_MSG_UPDATE:
        name->UpdateOpacity();
        return 1;
    case UI_MSG_AGENT_CHAR_FLAGS: {
        // The payload is two words, the agent and then its flags.
        const auto* words = static_cast<const uint32_t*>(param);
        name->CharFlags(words[0], words[1]);
        return 1;
    }
    case UI_MSG_AGENT_TEXT_NAME_SET: {
        const auto* msg = static_cast<const UiMsgAgentName*>(param);
        ASSERT_MSG(msg && msg->name, "msg.name");
        // An update without a name is dropped whole, so the label keeps its earlier texts, layer
        // and flags.
        if (msg && msg->name)
            name->Set(*msg);
        return 1;
    }
    case UI_MSG_PREF_FLAG:
        // The message is sent for other preferences too; reacting to those would redo the
        // subscription for nothing.
        if (static_cast<const PrefMsg*>(param)->pref == AT_NAME_PREF_OPAQUE)
            name->PrefFlag();
        return 1;
    default:
        return AtBaseDefProc(hdr, param, result);
    }
}
