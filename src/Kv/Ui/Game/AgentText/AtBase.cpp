/*
 * Projects a point near an agent into the view, places a text's rectangle around it and answers
 * the paint and mouse messages of the text's frame. UpdatePosition goes through Project and Place
 * and only computes m_rect and m_position; MoveFrame applies the position later, which lets
 * AtAvoid push texts apart in between. AT_FLAG_HIDDEN mirrors whether the frame is shown and is
 * what AtAvoidArrange reads to leave a text out. The two background materials are shared by all
 * texts and live from AtInitialize to AtDestroy.
 */
#include "Kv/Ui/Game/AgentText/AtBase.h"

#include "Kv/Ui/Game/AgentText/AtAvoid.h"
#include "Kv/Ui/Game/AgentText/AtFloat.h"
#include "Kv/Ui/Game/AgentText/AtModelNumber.h"
#include "Kv/Ui/Game/AgentText/AtParty.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewInput.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

constexpr uint32_t AT_BACKGROUND_COLOR[2] = {0x40000000, 0x80000000};
constexpr uint32_t AT_BACKGROUND_MATERIAL_FLAGS = 0x3E0;
// The anchor's lift above the top (or three quarters) of the agent, and below its feet.
constexpr float AT_ANCHOR_LIFT = 12.0f;
constexpr float AT_ANCHOR_FEET = 2.0f;
// Measured sizes get a small margin; the name part of a two-line name a wider one.
constexpr float AT_MEASURE_MARGIN = 3.0f;
constexpr float AT_HIT_MARGIN = 10.0f;

// Index 0 is the normal background, index 1 the one chosen by AT_FLAG_DARK_BACKGROUND.
HGrMaterial s_backgroundMaterial[2];

void AtBaseInitialize() {
    ASSERT_MSG(!s_backgroundMaterial[0], "!s_backgroundMaterial[0]");
    ASSERT_MSG(!s_backgroundMaterial[1], "!s_backgroundMaterial[1]");
    for (uint32_t i = 0; i < 2; ++i)
        s_backgroundMaterial[i] =
            GrMaterialCreateColorEx(AT_BACKGROUND_COLOR[i], AT_BACKGROUND_MATERIAL_FLAGS, 0);
}

void AtBaseDestroy() {
    ASSERT_MSG(s_backgroundMaterial[0], "s_backgroundMaterial[0]");
    ASSERT_MSG(s_backgroundMaterial[1], "s_backgroundMaterial[1]");
    for (HGrMaterial& material : s_backgroundMaterial) {
        HandleCloseIfValid(material);
        // Cleared so that the asserts in AtBaseInitialize hold when the module starts again.
        material = HGrMaterial();
    }
}

// The slot is untyped and the cast adjusts nothing, so it must hold the address of the AtBase
// part. Callers still test for null after the assert.
AtBase* IAtBaseGet(const FrameMsgHdr* hdr) {
    auto* text = static_cast<AtBase*>(*hdr->param);
    ASSERT_MSG(text, "text");
    return text;
}

void IAtBaseHitTest(const FrameMsgHdr* hdr, const FrameHitTestMsg& hit) {
    const AtBase* text = IAtBaseGet(hdr);
    uint32_t hits = 0;
    if (text && (text->m_flags & AT_FLAG_CLICKABLE)) {
        // Child 1 is the description and child 0 the name. While the description is shown only the
        // name part takes hits; otherwise the whole frame does.
        const FrameId desc = FrameGetChild(hdr->frameId, 1);
        if (desc && FrameIsShown(desc)) {
            const FrameId name = FrameGetChild(hdr->frameId, 0);
            const Coord2f size = name ? FrameMeasure(name, {0.0f, 0.0f}) : Coord2f{0.0f, 0.0f};
            hits = AtHitNamePart(hit.x, hit.y, hit.height, size) ? 1 : 0;
        } else {
            hits = 1;
        }
    }
    if (hit.result)
        *hit.result = hits;
}

// Only broadcasts the selection, and only for button 0 on a clickable text whose agent is still
// valid.
void IAtBaseMouseDown(const FrameMsgHdr* hdr, const FrameMouseMsg& mouse) {
    const AtBase* text = IAtBaseGet(hdr);
    if (!text || !(text->m_flags & AT_FLAG_CLICKABLE) || !AvValidate(text->m_agent) ||
        mouse.button != 0 || !mouse.underPointer)
        return;
    UiMsgGameSelect select = {UiMsgGameSelect::FLAG_DUE_TO_CLICK, text->m_agent};
    if (mouse.doubleClick & 1)
        select.selectFlags |= UiMsgGameSelect::FLAG_DBL_CLICK;
    FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
}

void IAtBaseHover(const FrameMsgHdr* hdr, bool entered) {
    const AtBase* text = IAtBaseGet(hdr);
    if (!text || !(text->m_flags & AT_FLAG_CLICKABLE) || !AvValidate(text->m_agent))
        return;
    const uint32_t agent = entered ? text->m_agent : 0;
    FrameBroadcast(UI_MSG_AGENT_TEXT_HOVER, &agent, nullptr);
}

} // namespace

AtBase::AtBase(FrameId frame) : m_frame(frame) {}

// Because z grows downward, subtracting lifts the anchor. For a height of 80 the head flag gives z
// - 92, the chest flag z - 72 and neither z + 2; the head flag wins if both are set.
float AtAnchorZ(float z, float height, uint32_t flags) {
    if (flags & AT_FLAG_ABOVE_HEAD)
        return z - (height + AT_ANCHOR_LIFT);
    if (flags & AT_FLAG_ABOVE_CHEST)
        return z - (0.75f * height + AT_ANCHOR_LIFT);
    return z + AT_ANCHOR_FEET;
}

bool AtClipOnScreen(const Coord3f& clip, Coord2f* normalized) {
    // A broken agent position or height hides its text.
    if (!std::isfinite(clip.x) || !std::isfinite(clip.y) || !std::isfinite(clip.z) ||
        !(clip.z >= 0.0f))
        return false;
    const float x = clip.x / clip.z;
    const float y = clip.y / clip.z;
    // The negated range test also rejects NaN, so a clip.z of 0 needs no check of its own: the
    // division gives an infinity or NaN and fails here. The output stays unwritten on failure.
    if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f))
        return false;
    *normalized = {x, y};
    return true;
}

// Reports a change only when the flag and onScreen disagree, so Project calls FrameShow on the
// transition and not on every frame.
AtVisibility AtVisibilityStep(uint32_t* flags, bool onScreen) {
    const bool hidden = (*flags & AT_FLAG_HIDDEN) != 0;
    if (!onScreen && !hidden) {
        *flags |= AT_FLAG_HIDDEN;
        return AT_VISIBILITY_HIDE;
    }
    if (onScreen && hidden) {
        *flags &= ~AT_FLAG_HIDDEN;
        return AT_VISIBILITY_SHOW;
    }
    return AT_VISIBILITY_KEEP;
}

// In a view 800 wide, a text 100 wide centred at x = 780 spans 730 to 830; it is shifted by 31 to
// 699 to 799, one unit inside the edge.
void AtPlaceRect(AtBase& text, float width, float height, float viewWidth) {
    const float x = text.m_offset.x + text.m_anchor.x;
    const float y = text.m_offset.y + text.m_anchor.y;
    AtRect rect = {x - width / 2.0f, y - height / 2.0f, x + width / 2.0f, y + height / 2.0f};
    // Horizontal only: a text wider than the view keeps its right edge in and may start
    // left of the view.
    if (rect.right > viewWidth - 1.0f) {
        const float shift = rect.right - (viewWidth - 1.0f);
        rect.left -= shift;
        rect.right -= shift;
    } else if (rect.left < 1.0f) {
        const float shift = 1.0f - rect.left;
        rect.left += shift;
        rect.right += shift;
    }
    text.m_rect = rect;
    text.m_position = {rect.left, rect.top};
}

bool AtHitNamePart(float x, float y, float clientHeight, Coord2f nameSize) {
    // With a client height of 50 and a name of 80 x 16 this accepts y above 24 and x below 90. A
    // zero name size still leaves the margin of 10 in that corner.
    return y > clientHeight - (nameSize.y + AT_HIT_MARGIN) && x < nameSize.x + AT_HIT_MARGIN;
}

// Returns true only when m_anchor was refreshed for this frame; on false the caller must not place
// the text, as the anchor is left from an earlier call.
bool AtBase::Project() {
    if (!AvValidate(m_agent)) {
        // A text whose agent is gone is hidden directly, before any position is asked for.
        m_flags |= AT_FLAG_HIDDEN;
        FrameShow(m_frame, 0);
        return false;
    }
    Coord3f point;
    AvGetPosition(m_agent, &point);
    point.z = AtAnchorZ(point.z, AvGetHeight(m_agent), m_flags);
    // Both transforms work in place on point, so the view step has to come before the projection.
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &point);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &point);
    Coord2f normalized = {0.0f, 0.0f};
    const bool onScreen = AtClipOnScreen(point, &normalized);
    switch (AtVisibilityStep(&m_flags, onScreen)) {
    case AT_VISIBILITY_HIDE:
        FrameShow(m_frame, 0);
        break;
    case AT_VISIBILITY_SHOW:
        FrameShow(m_frame, 1);
        break;
    case AT_VISIBILITY_KEEP:
        break;
    }
    if (!onScreen)
        return false;
    // The anchor is a point in the parent frame, the space in which the rectangle is placed.
    m_anchor = FrameNormalizedToPoint(FrameGetParent(m_frame), normalized);
    return true;
}

void AtBase::Place(float width, float height) {
    AtPlaceRect(*this, width, height, GmViewGetViewSize().x);
}

void AtBase::UpdatePosition() {
    if (!Project())
        return;
    const FrameId first = FrameGetChild(m_frame, 0);
    const Coord2f size = FrameMeasure(first ? first : m_frame, {0.0f, 0.0f});
    const float width = size.x + AT_MEASURE_MARGIN;
    const float height = size.y + AT_MEASURE_MARGIN;
    Place(width, height);
    if (first) {
        // Child 0 stays centred on the anchor; the rest of the frame hangs below it.
        const float whole = FrameMeasure(m_frame, {0.0f, 0.0f}).y + AT_MEASURE_MARGIN;
        // Both heights carry the margin, so it cancels: a frame of 46 with a child of 16 moves by
        // 30. Only m_position changes; m_rect keeps the size of child 0, so the overlap test in
        // AtAvoid ignores the rest of the frame. Its pushes add the same step to both, which
        // preserves this offset.
        m_position.y -= whole - height;
    }
}

// Does not last by itself: the next Project that finds the anchor on screen clears the flag and
// shows the frame again.
void AtBase::Hide() {
    m_flags |= AT_FLAG_HIDDEN;
    FrameShow(m_frame, 0);
}

void AtBase::Show() {
    m_flags &= ~AT_FLAG_HIDDEN;
    FrameShow(m_frame, 1);
}

void AtBase::MoveFrame() {
    FrameMoveTo(m_frame, m_position);
}

void AtBase::DrawBackground(const FramePaintDoneMsg& paint) {
    // The dark flag alone draws nothing, since it only picks the material; the quad goes in only
    // when bit 0 of the paint layers is set.
    if (!(m_flags & AT_FLAG_BACKGROUND) || !(paint.layers & 1))
        return;
    const HGrMaterial material = s_backgroundMaterial[(m_flags & AT_FLAG_DARK_BACKGROUND) ? 1 : 0];
    FrameContentAddMaterial(m_frame, Rect2f{0.0f, 0.0f, paint.width, paint.height}, material,
                            {1.0f, 1.0f}, {0.0f, 0.0f}, 0, nullptr);
}

// Returns 1 for a message handled here and 0 for the rest, so the calling frame procedure can tell
// whether to go on. The hit count goes out through the message's own result pointer, not through
// result.
int AtBaseDefProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    (void)result;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE:
        if (AtBase* text = IAtBaseGet(hdr))
            text->DrawBackground(*static_cast<const FramePaintDoneMsg*>(param));
        return 1;
    case FRAME_MSG_HIT_TEST_CLIENT:
        IAtBaseHitTest(hdr, *static_cast<const FrameHitTestMsg*>(param));
        return 1;
    case FRAME_MSG_MOUSE_DOWN:
        IAtBaseMouseDown(hdr, *static_cast<const FrameMouseMsg*>(param));
        return 1;
    case FRAME_MSG_HOVER:
        // The parameter is the hover state itself, not a pointer to a record, so it must not be
        // dereferenced.
        IAtBaseHover(hdr, reinterpret_cast<uintptr_t>(param) != 0);
        return 1;
    default:
        return 0;
    }
}

void AtInitialize() {
    AtBaseInitialize();
    AtAvoidInitialize();
    AtFloatInitialize();
    AtModelNumberInitialize();
    AtModelTextInitialize();
    AtPartyInitialize();
}

void AtDestroy() {
    AtBaseDestroy();
    // Each deletion lowers the AtAvoid count, which has to be back at 0 for the assert in the next
    // AtAvoidInitialize.
    AtAvoidDestroy();
    AtModelNumberDestroy();
    AtPartyDestroy();
}

HGrMaterial AtBackgroundMaterial(uint32_t index) {
    ASSERT(index < 2);
    // An index out of range gives an empty handle if the assert lets execution continue.
    return index < 2 ? s_backgroundMaterial[index] : HGrMaterial();
}
