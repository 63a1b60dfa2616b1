// The tooltip of a feat row: the medal, the mission's name, the place and value on its
// page, and the names behind the entry flowing in lines with a bullet between two names
// that share a line.
#include "Kv/Ui/Game/Feat/FeatBoard.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliFeat.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"

namespace {

// Builds a tooltip from a board, page and position by looking the entry up again in the mission
// client. OnCreate makes all the children once, and the layout then finds them by child code, so
// the code ranges for names and bullets tie the two together. OnMeasure and OnResize run the same
// Flow, first only to learn the height and then to place the frames. The medal images belong to
// the class and are shared by all tooltips. Two small procs supply the frames for a single name
// and a single bullet.
constexpr uint32_t FEAT_DETAIL_MEDAL_ART = 0x0104A1E1;
constexpr uint32_t FEAT_DETAIL_MEDALS = 4;
constexpr float FEAT_DETAIL_MEDAL_W = 64, FEAT_DETAIL_MEDAL_H = 96;
constexpr float FEAT_DETAIL_GAP = 4;
constexpr float FEAT_DETAIL_MIN_TEXT_W = 224;
constexpr float FEAT_DETAIL_BULLET = 7, FEAT_DETAIL_BULLET_GAP = 1;
constexpr uint32_t FEAT_DETAIL_TEXT_STYLE = 0x80300;
constexpr uint32_t FEAT_DETAIL_TEXT_SUBTITLE = 34034;
constexpr uint32_t FEAT_DETAIL_TEXT_PLACE = 27505;
constexpr uint32_t FEAT_DETAIL_TEXT_NAME = 8;
constexpr uint32_t FEAT_DETAIL_TEXT_NONE = 3;

// Created in OnClassInit and closed in OnClassShutdown, so instances use it without owning it.
HFrameImageList s_medalImageList;

float IFeatDetailMax(float a, float b) {
    return a > b ? a : b;
}

struct FeatDetail final : CtlInstance<FeatDetail> {
    // How many name frames OnCreate made, at most FEAT_DETAIL_NAMES. Flow walks the child codes by
    // this number, and the bullets are always one fewer than the names.
    uint32_t m_names;

    static void OnClassQuery(const FrameClassQuery* query) { *query->baseProc = UiCtlTipProc; }
    static void OnClassInit() {
        ASSERT_MSG(!s_medalImageList, "!s_medalImageList");
        s_medalImageList = UiCtlImageListFromArt(17, 7, 18, {64, 96}, {256, 128},
                                                 FEAT_DETAIL_MEDAL_ART, FEAT_DETAIL_MEDALS);
    }
    static void OnClassShutdown() {
        HandleCloseIfValid(s_medalImageList);
        // Reset so that the assert in OnClassInit holds if the class is set up again.
        s_medalImageList = nullptr;
    }

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(const void* createParam) {
        ASSERT_MSG(createParam, "msg.createParam");
        const auto& tip = *static_cast<const FeatDetailCreate*>(createParam);
        const MissionCliFeatEntry* entry = MissionCliFeatGet(tip.board, tip.page, tip.position);
        if (!entry)
            return;
        const FrameId id = m_frameId;
        // Positions count from 0. The first three have their own image and all later ones share
        // image 3: position 4 shows image 3 and, in the subtitle, place 5.
        const CtlImageListImage medal = {s_medalImageList,
                                         tip.position < 3 ? tip.position : 3};
        FrameCreate(id, 0, FEAT_DETAIL_CHILD_MEDAL, CtlImageListProc, &medal, nullptr);

        const uint32_t mission = MissionCliGetMission();
        const FrameId title = FrameCreate(id, FEAT_DETAIL_TEXT_STYLE, FEAT_DETAIL_CHILD_TITLE,
                                          CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(title, 8);
        // The mission is checked before it indexes the client data; one outside the table gets the
        // fallback text.
        CtlTextSetCodedText(title, TextEncodeId(mission < CONST_MISSIONS
                                                    ? ConstMissionGetClientData(mission)
                                                          ->word[MISSION_WORD_NAME]
                                                    : FEAT_DETAIL_TEXT_NONE));

        // The page label and the place are encoded first because the subtitle takes them as
        // parameters 10 and 11 through pointers into these arrays. The arrays must therefore live
        // until the subtitle is encoded.
        TextWordArray page, place, subtitle;
        TextEncodeIdTo(&page, FeatPageGetTextId(tip.page));
        const TextParam placeParams[] = {TextParamNumber(1, tip.position + 1), TEXT_PARAM_END};
        TextEncodeIdParamsTo(&place, FEAT_DETAIL_TEXT_PLACE, placeParams);
        const TextParam params[] = {TextParamText(10, page.Ptr()), TextParamText(11, place.Ptr()),
                                    TextParamNumber(1, entry->value32), TEXT_PARAM_END};
        const FrameId sub = FrameCreate(id, FEAT_DETAIL_TEXT_STYLE, FEAT_DETAIL_CHILD_SUBTITLE,
                                        CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(sub, 7);
        CtlTextSetCodedText(sub, TextEncodeIdParamsTo(&subtitle, FEAT_DETAIL_TEXT_SUBTITLE, params));

        // Names past the seventh would take the bullets' codes: they are left out.
        m_names = entry->nameCount < FEAT_DETAIL_NAMES ? entry->nameCount : FEAT_DETAIL_NAMES;
        // Bullet n - 1 belongs between names n - 1 and n. Three names take codes 3, 4 and 5 and
        // their bullets 11 and 12; the full seven end at 9 and 16.
        for (uint32_t n = 0; n < m_names; ++n) {
            const char16_t* name = entry->names[n] ? entry->names[n] : u"";
            FrameCreate(id, 0, FEAT_DETAIL_CHILD_NAME_FIRST + int32_t(n), FeatDetailNameProc,
                        name, nullptr);
            if (n > 0)
                FrameCreate(id, 0, FEAT_DETAIL_CHILD_BULLET_FIRST + int32_t(n - 1),
                            FeatDetailBulletProc, nullptr, nullptr);
        }
    }

    float Width(int32_t code) const {
        const FrameId text = Child(code);
        return text ? FrameMeasure(text, {0, 0}).x : 0;
    }
    float Height(int32_t code, float w) const {
        const FrameId text = Child(code);
        return text ? FrameMeasure(text, {w, 0}).y : 0;
    }
    float TextWidth() const {
        // The names are left out on purpose of this width: they wrap in Flow, so only the title
        // and subtitle can widen the tooltip beyond the minimum.
        return IFeatDetailMax(
            IFeatDetailMax(Width(FEAT_DETAIL_CHILD_TITLE), Width(FEAT_DETAIL_CHILD_SUBTITLE)),
            FEAT_DETAIL_MIN_TEXT_W);
    }

    // Lays the names out from the top (y down from `top`) in lines of `width`; with `left`
    // set the frames are placed. Returns the height the names take.
    float Flow(float width, float left, float top, bool place) const {
        // x is the end of the current line, y the height of the finished lines and line the
        // tallest name so far on this one. For width 224 and names 100, 90 and 60 wide, all 16
        // high, the second name starts at 109 and ends at 199. The third would need 208 + 60 =
        // 268, so it opens a new line and the result is 32. With no names the result is 0.
        float x = 0, y = 0, line = 0;
        for (uint32_t n = 0; n < m_names; ++n) {
            const FrameId name = Child(FEAT_DETAIL_CHILD_NAME_FIRST + int32_t(n));
            const Coord2f size = FrameMeasure(name, {0, 0});
            if (n > 0) {
                const FrameId bullet = Child(FEAT_DETAIL_CHILD_BULLET_FIRST + int32_t(n - 1));
                const float after = x + FEAT_DETAIL_BULLET + 2 * FEAT_DETAIL_BULLET_GAP;
                // A name wider than a whole line still gets one to itself and runs past the edge,
                // since nothing here cuts or shrinks it.
                if (after + size.x <= width) {
                    if (place && bullet) {
                        // Shown explicitly, because an earlier layout at another width may have
                        // hidden it at a line break.
                        FrameShow(bullet, 1);
                        FrameSetRect(bullet,
                                     {left + x + FEAT_DETAIL_BULLET_GAP,
                                      top - y - (line + FEAT_DETAIL_BULLET) / 2},
                                     {FEAT_DETAIL_BULLET, FEAT_DETAIL_BULLET});
                    }
                    x = after;
                } else {
                    if (place && bullet)
                        FrameShow(bullet, 0);
                    // The finished line's height must be added before line is cleared, or the next
                    // line would be drawn over it.
                    y += line;
                    x = line = 0;
                }
            }
            if (place)
                FrameSetRect(name, {left + x, top - y - size.y}, size);
            x += size.x;
            line = IFeatDetailMax(line, size.y);
        }
        return y + line;
    }

    void OnMeasure(const FrameMeasureMsg& msg) {
        // A tooltip whose entry was not found has no medal, and its desired size is left as it
        // came in.
        if (!Child(FEAT_DETAIL_CHILD_MEDAL))
            return;
        const float w = TextWidth();
        // Uses the width that OnResize gets back after taking off the medal and the gap, so at the
        // desired size the names break into the same lines in both passes.
        const float h = Height(FEAT_DETAIL_CHILD_TITLE, w) + Height(FEAT_DETAIL_CHILD_SUBTITLE, w) +
                        Flow(w, 0, 0, false);
        *msg.desired = {w + FEAT_DETAIL_MEDAL_W + FEAT_DETAIL_GAP,
                        IFeatDetailMax(h, FEAT_DETAIL_MEDAL_H)};
    }

    void OnResize(const FrameResizedMsg& msg) {
        const float h = msg.clientHeight;
        if (FrameId medal = Child(FEAT_DETAIL_CHILD_MEDAL))
            FrameSetRect(medal, {0, h - FEAT_DETAIL_MEDAL_H}, {FEAT_DETAIL_MEDAL_W, FEAT_DETAIL_MEDAL_H});
        const float left = FEAT_DETAIL_MEDAL_W + FEAT_DETAIL_GAP;
        const float w = IFeatDetailMax(msg.clientWidth - left, 0);
        float top = h;
        // The order of the codes is the order on screen: each text is placed under the one before,
        // and top ends where the names begin.
        for (int32_t code : {FEAT_DETAIL_CHILD_TITLE, FEAT_DETAIL_CHILD_SUBTITLE})
            if (FrameId text = Child(code)) {
                const float th = Height(code, w);
                FrameSetRect(text, {left, top - th}, {w, th});
                top -= th;
            }
        Flow(w, left, top, true);
    }
};

struct FeatDetailName final : CtlInstance<FeatDetailName> {
    // The name is ours: the static text below starts without a create record.
    static void OnClassQuery(const FrameClassQuery* query) {
        *query->baseProc = CtlTextProc;
        *query->baseCreateParam = nullptr;
    }
    void OnCreate(const void* createParam) {
        const auto* name = static_cast<const char16_t*>(createParam);
        // The name goes in as parameter 7 of a text id instead of being set as the coded text
        // itself.
        const TextParam params[] = {TextParamText(7, name ? name : u""), TEXT_PARAM_END};
        TextWordArray coded;
        CtlTextSetCodedText(m_frameId,
                            TextEncodeIdParamsTo(&coded, FEAT_DETAIL_TEXT_NAME, params));
    }
};

} // namespace

int FeatDetailFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FeatDetail::Proc(hdr, param, result);
}

int FeatDetailNameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FeatDetailName::Proc(hdr, param, result);
}

int FeatDetailBulletProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    // Only names the base; the message still goes on to FrameDefProc below.
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlBulletFrameProc;
        break;
    case FRAME_MSG_CREATED: {
        // The base must handle the creation first, so that the set message reaches a finished
        // bullet. Its answer is kept and returned as the result of the creation.
        const int answer = FrameDefProc(hdr, param, result);
        FrameSendMessage(hdr->frameId, UI_CTL_BULLET_MSG_SET, reinterpret_cast<const void*>(1),
                         nullptr);
        return answer;
    }
    // Answered without the base, so the size agrees with the constant Flow reckons with.
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {FEAT_DETAIL_BULLET,
                                                                 FEAT_DETAIL_BULLET};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

HandleRec* FeatDetailTestGetImageList() {
    return s_medalImageList;
}
