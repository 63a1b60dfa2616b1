/*
 * Lists the skills that lately hit the player's character, one row per skill with icon, name and a
 * count of repeated hits. The monitor receives UI_MSG_SKILL_HIT and picks a row in its list
 * control: the one showing that skill, else a free one, else a new one if it fits, else the
 * oldest. It keeps no list of its own but asks the rows through class messages, and reads skill 0
 * in a row as free. A row ages with each rendered frame, fades out and then marks itself free,
 * while its frame stays in the list for reuse.
 */
#include "Kv/Ui/Game/Hud/GmDmgMonitor.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmEffectFloater.h"
#include "Kv/Ui/UiIcon.h"

#include <cmath>

namespace {

constexpr uint32_t GM_DMG_ICON_LIST_WORD = 10;
constexpr uint32_t GM_DMG_TEXT_COLOR = 0xFFFF8080;
constexpr int32_t GM_DMG_TEXT_STYLE = 7;
constexpr uint32_t GM_DMG_TEXT_FORMAT = 16;
constexpr uint32_t GM_DMG_NAME_STYLE = 256;
constexpr uint32_t GM_DMG_COUNT_STYLE = 0x8101;
constexpr uint32_t GM_DMG_ICON_MOUSE = 0x10;
constexpr uint32_t GM_DMG_FADE_FLAGS = 4;
constexpr uint32_t GM_DMG_LIST_PLACE = 96;
constexpr float GM_DMG_RIGHT_QUARTER = 0.75f;
constexpr float GM_DMG_TIP_OFFSET = 32.0f;
constexpr uint32_t GM_DMG_TIP_NEAR = 10;
constexpr uint32_t GM_DMG_TIP_FAR = 12;
constexpr uint32_t GM_DMG_ICON_PLACE = 20;
constexpr uint32_t GM_DMG_ICON_PLACE_MIRRORED = 24;
constexpr uint32_t GM_DMG_COUNT_PLACE = 134;
constexpr uint32_t GM_DMG_COUNT_PLACE_MIRRORED = 138;
constexpr uint32_t GM_DMG_NAME_PLACE = 6;
constexpr uint32_t GM_DMG_NAME_PLACE_MIRRORED = 10;
constexpr uint32_t GM_DMG_FLOATER_KEYS = 9;
constexpr float GM_DMG_FLOATER_STEP = 0.05f;
constexpr float GM_DMG_FLOATER_SIDE = 16.0f;

// Null in normal running: IGmDmgMayFade then asks the mission and character clients themselves.
const GmDmgMonitorCalls* s_gmDmgCalls;

// Rows keep their state while the own character lies dead (unless the player observes).
bool IGmDmgMayFade() {
    if (s_gmDmgCalls)
        return s_gmDmgCalls->observing() || !(s_gmDmgCalls->statusFlags() & GM_DMG_CHAR_DEAD);
    if (MissionCliIsObserver())
        return true;
    const AgentId agent = CharCliAgentGetControlled();
    // With no controlled character there is nobody who could lie dead, so rows fade as usual.
    if (!agent)
        return true;
    // Zeroed first, so a status that is not filled in reads as not dead.
    AvStatus status = {};
    AvGetStatus(agent, &status);
    return !(status.status & GM_DMG_CHAR_DEAD);
}

// The same two words travel everywhere: as the parameter of UI_MSG_SKILL_HIT, as a row's create
// parameter, in GM_DMG_ROW_MSG_SET and, in this order, in the answer to GM_DMG_ROW_MSG_GET_HIT.
struct GmDmgHit {
    uint32_t value;
    uint32_t skill;
};

// The icon's three tracks: nine keys 0.05 s apart, the icon as it is.
const EffectFloaterKey* IGmDmgFloaterKeys() {
    // Static because the floater is handed a pointer to the keys and not the keys themselves. The
    // same array serves two of the three tracks.
    static const EffectFloaterKey s_keys[GM_DMG_FLOATER_KEYS] = {
        {0, 0, 1},
        {GM_DMG_FLOATER_STEP, 0, 1},
        {GM_DMG_FLOATER_STEP, 0, 1},
        {GM_DMG_FLOATER_STEP, 0, 1},
        {GM_DMG_FLOATER_STEP, 0, 1},
        {GM_DMG_FLOATER_STEP, 0, 1},
        {GM_DMG_FLOATER_STEP, 0, 1},
        {GM_DMG_FLOATER_STEP, 0, 1},
        {GM_DMG_FLOATER_STEP, 0, 1},
    };
    return s_keys;
}

// The position track. All places are zero, so the icon stays where the layout puts it. Its length
// has to match GM_DMG_FLOATER_KEYS, which is passed along as the count.
const EffectFloaterKey2d* IGmDmgFloaterPlaces() {
    static const EffectFloaterKey2d s_keys[GM_DMG_FLOATER_KEYS] = {
        {0, 0, 0, 0},
        {GM_DMG_FLOATER_STEP, 0, 0, 0},
        {GM_DMG_FLOATER_STEP, 0, 0, 0},
        {GM_DMG_FLOATER_STEP, 0, 0, 0},
        {GM_DMG_FLOATER_STEP, 0, 0, 0},
        {GM_DMG_FLOATER_STEP, 0, 0, 0},
        {GM_DMG_FLOATER_STEP, 0, 0, 0},
        {GM_DMG_FLOATER_STEP, 0, 0, 0},
        {GM_DMG_FLOATER_STEP, 0, 0, 0},
    };
    return s_keys;
}

void IGmDmgTextStyle(FrameId text) {
    FrameSetMouseInputMask(text, 0, ~0u);
    FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                     reinterpret_cast<const void*>(uintptr_t(GM_DMG_TEXT_COLOR)), nullptr);
    FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                     reinterpret_cast<const void*>(uintptr_t(GM_DMG_TEXT_FORMAT)), nullptr);
    FrameSetTextStyle(text, GM_DMG_TEXT_STYLE);
}

// One row of the list. It is in use while m_skill is not 0 and turns free by itself in OnRender.
// The monitor drives it in pairs of messages: RESET then SET for a new skill, SET then COUNT_UP
// for a repeated one.
class CGmDmgRow final : public UiCtlInstance {
public:
    // Returns false for messages that are not the row's own and while there is no instance. A
    // known message with a null param or result still counts as answered.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmDmgRow*>(Ptr(hdr));
        switch (hdr.msgId) {
        // Resets the count alone. Skill, value, age and opacity are replaced by the SET that
        // follows.
        case GM_DMG_ROW_MSG_RESET:
            self->m_count = 1;
            if (const FrameId count = FrameGetChild(self->m_frameId, GM_DMG_ROW_CHILD_COUNT))
                FrameShow(count, 0);
            break;
        case GM_DMG_ROW_MSG_GET_AGE:
            if (result)
                *static_cast<float*>(result) = self->m_age;
            break;
        case GM_DMG_ROW_MSG_GET_HIT:
            // The result must have room for two words.
            if (result) {
                static_cast<uint32_t*>(result)[0] = self->m_value;
                static_cast<uint32_t*>(result)[1] = self->m_skill;
            }
            break;
        case GM_DMG_ROW_MSG_COUNT_UP:
            ++self->m_count;
            self->ShowCount();
            break;
        case GM_DMG_ROW_MSG_SET:
            if (param)
                self->Set(*static_cast<const GmDmgHit*>(param));
            break;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        // The parameter points at the create pointer, which in turn points at the hit, hence the
        // double step.
        auto hit = static_cast<const GmDmgHit*>(*static_cast<const void* const*>(param));
        ASSERT_MSG(hit, "msg.createParam");
        const FrameId id = m_frameId;
        FrameSetMouseInputMask(id, 0, ~0u);
        // Every row owns a list with a single image in it, which Set draws over for each new
        // skill.
        m_icons = UiIconCreateImageList(GM_DMG_ICON_LIST_WORD, 0);
        m_iconIndex = FrameImageListAllocImage(m_icons);
        if (const FrameId name =
                FrameCreate(id, GM_DMG_NAME_STYLE, GM_DMG_ROW_CHILD_NAME, CtlTextProc, nullptr,
                            nullptr))
            IGmDmgTextStyle(name);
        if (const FrameId count =
                FrameCreate(id, GM_DMG_COUNT_STYLE, GM_DMG_ROW_CHILD_COUNT, CtlTextProc, nullptr,
                            nullptr)) {
            IGmDmgTextStyle(count);
            FrameShow(count, 0);
        }
        // Has to come after the children and the image exist, because Set writes into them.
        // Without a hit the row keeps skill 0 and so counts as free.
        if (hit)
            Set(*hit);
        FrameSubscribe(id, FRAME_MSG_RENDER);
    }

    void OnDestroy() override {
        HandleCloseIfValid(m_icons);
        m_icons = nullptr;
    }

    void OnRender(const void* param) override {
        // Age runs on even while the fade is held back below, so a row that is overdue starts to
        // fade as soon as the hold ends. The monitor also uses it to find the oldest row.
        m_age += static_cast<const FrameRenderMsg*>(param)->elapsed;
        if (!IGmDmgMayFade())
            return;
        const FrameId icon = FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_ICON);
        // Pointing at the icon holds back the start of the fade and the freeing of the row, which
        // gives time to read the tip.
        if (icon && FrameGetHoverFrame() == icon)
            return;
        // The flag keeps the fade from starting over on every rendered frame. Set clears it.
        if (m_age > GM_DMG_FADE_AFTER && !m_fading) {
            m_fading = true;
            FrameFadeOpacity(m_frameId, 1, 0, GM_DMG_FADE_SECONDS, 0);
        }
        // Frees the row for the next hit. The same skill hitting again after this finds no row of
        // its own and starts from a count of 1.
        if (FrameGetOpacity(m_frameId) < GM_DMG_FREE_OPACITY)
            m_skill = 0;
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {
            -1, GmDmgMonitorRowHeight(FrameGetFontHeight(m_frameId))};
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float w = resized->clientWidth, height = resized->clientHeight;
        if (w == 0 || height == 0)
            return;
        const FrameId id = m_frameId;
        Coord2f root = {};
        FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
        const Coord2f at = FrameMapPoint(id, {0, 0}, 0);
        // A row whose right edge lies in the last quarter of the screen is laid out from right to
        // left. On a width of 1600 the border is 1200, so a row at 1100 with a width of 200 is
        // mirrored.
        const bool mirrored = at.x + w > GM_DMG_RIGHT_QUARTER * root.x;
        const uint32_t side = mirrored ? FRAME_MARGINS_RIGHT : FRAME_MARGINS_LEFT;
        const float h = FrameGetFontHeight(id);
        Rect2f margins = {0, 0, w, height};
        // Takes off the half line that GmDmgMonitorRowHeight adds to the icon's side, which leaves
        // a gap between rows.
        FrameMarginsShrink(h / 2, FRAME_MARGINS_BOTTOM, &margins);
        if (const FrameId icon = FrameGetChild(id, GM_DMG_ROW_CHILD_ICON)) {
            FrameMarginsParams fixed = {FRAME_MARGINS_WIDTH_FIXED | FRAME_MARGINS_HEIGHT_FIXED,
                                        GM_DMG_ICON_SIDE,
                                        GM_DMG_ICON_SIDE,
                                        0,
                                        0,
                                        0,
                                        0};
            FrameMarginsPlace(icon, mirrored ? GM_DMG_ICON_PLACE_MIRRORED : GM_DMG_ICON_PLACE,
                              &margins, &fixed);
            const float offset[2] = {mirrored ? -GM_DMG_TIP_OFFSET : GM_DMG_TIP_OFFSET, 0};
            FrameSetTipPlacement(icon, mirrored ? GM_DMG_TIP_FAR : GM_DMG_TIP_NEAR,
                                 mirrored ? GM_DMG_TIP_NEAR : GM_DMG_TIP_FAR, offset);
        }
        // Each shrink moves the free area further from the icon, so the order is icon, count,
        // name. With a font height of 16 the count's area starts 8 past the icon's side and the
        // name's another 16 on.
        FrameMarginsShrink(h / 2 + GM_DMG_ICON_SIDE, side, &margins);
        if (const FrameId count = FrameGetChild(id, GM_DMG_ROW_CHILD_COUNT)) {
            FrameMarginsParams fixed = {FRAME_MARGINS_WIDTH_FIXED, GM_DMG_COUNT_WIDTH, 0, 0, 0, 0,
                                        0};
            FrameMarginsPlace(count, mirrored ? GM_DMG_COUNT_PLACE_MIRRORED : GM_DMG_COUNT_PLACE,
                              &margins, &fixed);
        }
        FrameMarginsShrink(h, side, &margins);
        if (const FrameId name = FrameGetChild(id, GM_DMG_ROW_CHILD_NAME)) {
            // Too narrow a name is hidden and not cut off. The other branch shows it again once
            // the row has grown.
            if (margins.x1 - margins.x0 < GM_DMG_NAME_MIN_WIDTH)
                FrameShow(name, 0);
            else {
                FrameShow(name, 1);
                FrameMarginsPlace(name, mirrored ? GM_DMG_NAME_PLACE_MIRRORED : GM_DMG_NAME_PLACE,
                                  &margins, nullptr);
            }
        }
    }

private:
    void ShowCount() {
        const FrameId count = FrameGetChild(m_frameId, GM_DMG_ROW_CHILD_COUNT);
        if (!count)
            return;
        // A single hit shows no number, so the count first appears with 2.
        if (m_count <= 1) {
            FrameShow(count, 0);
            return;
        }
        const TextParam params[] = {TextParamNumber(1, m_count), TEXT_PARAM_END};
        CtlTextSetCodedText(count, TextEncodeIdParams(GM_DMG_TEXT_COUNT, params));
        FrameShow(count, 1);
    }

    // Puts a hit into the row and makes it fresh: full opacity, age 0, new icon. It leaves m_count
    // alone, so the sender decides with RESET or COUNT_UP whether this is a new skill or a repeat.
    void Set(const GmDmgHit& hit) {
        const FrameId id = m_frameId;
        // Both ends are 1, which brings back a row that had begun to fade. Left at low opacity, it
        // would be freed again by OnRender.
        FrameFadeOpacity(id, 1, 1, GM_DMG_FADE_SECONDS, GM_DMG_FADE_FLAGS);
        m_fading = false;
        m_age = 0;
        m_value = hit.value;
        m_skill = hit.skill;
        // Needs a real skill id, since the data is used without a null check. Hit turns away 0 and
        // ids from SKILLS up before a row sees them.
        const ConstSkill* skill = ConstSkillGetData(hit.skill);
        if (const FrameId name = FrameGetChild(id, GM_DMG_ROW_CHILD_NAME))
            CtlTextSetCodedText(name, TextEncodeId(skill->name));
        UiIconDrawSkill(m_icons, m_iconIndex, hit.skill, 0);
        Coord2f texDims = {}, texPos = {};
        HGrMaterial material = FrameImageListGetImage(m_icons, m_iconIndex, &texDims, &texPos);
        // The floater gets material and texture area when it is created, so a new hit needs a new
        // icon frame. The old one must go first, as both use the same child code.
        if (const FrameId old = FrameGetChild(id, GM_DMG_ROW_CHILD_ICON))
            FrameDestroy(old);
        // The area is given as two corners: a position of 0.25, 0 with a size of 0.25, 0.5 becomes
        // 0.25, 0, 0.5, 0.5.
        const EffectFloaterCreate floater = {material,
                                             {texPos.x, texPos.y, texPos.x + texDims.x,
                                              texPos.y + texDims.y},
                                             GM_DMG_FLOATER_SIDE,
                                             GM_DMG_FLOATER_SIDE,
                                             IGmDmgFloaterKeys(),
                                             GM_DMG_FLOATER_KEYS,
                                             IGmDmgFloaterPlaces(),
                                             GM_DMG_FLOATER_KEYS,
                                             IGmDmgFloaterKeys(),
                                             GM_DMG_FLOATER_KEYS};
        if (const FrameId icon = FrameCreate(id, 0, GM_DMG_ROW_CHILD_ICON, GmEffectFloaterProc,
                                             &floater, nullptr)) {
            // Name and count get a mouse mask of 0, but the icon must notice the pointer for its
            // tip and for the hover test in OnRender.
            FrameSetMouseInputMask(icon, GM_DMG_ICON_MOUSE, ~GM_DMG_ICON_MOUSE);
            const uint32_t tip[3] = {hit.skill, 0, 1};
            FrameSetTip(icon, 0, GmTipSkillProc, tip, sizeof(tip));
        }
        // The new icon has no place until OnResized has laid it out.
        FrameInvalidateLayout(id, 1);
        ShowCount();
    }

    HFrameImageList m_icons = nullptr;
    uint32_t m_iconIndex = 0;
    // Seconds since the last Set, summed from the render messages.
    float m_age = 0;
    // Hits by the current skill since the last RESET, the first included.
    uint32_t m_count = 1;
    uint32_t m_value = 0;
    // Zero marks a free row; OnRender sets it and Hit looks for it.
    uint32_t m_skill = 0;
    bool m_fading = false;
};

// The frame around the list control. It decides which row takes a hit and how many rows the height
// allows; what a row shows and when it fades is the row's own affair.
class CGmDmgMonitor final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != UI_MSG_SKILL_HIT || !hdr.param || !*hdr.param)
            return false;
        if (param)
            static_cast<CGmDmgMonitor*>(Ptr(hdr))->Hit(*static_cast<const GmDmgHit*>(param));
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        const FrameId id = m_frameId;
        FrameSetMouseInputMask(id, 0, ~0u);
        if (const FrameId list =
                FrameCreate(id, 0, GM_DMG_CHILD_LIST, CtlFrameListProc, nullptr, nullptr))
            FrameSetMouseInputMask(list, 0, ~0u);
        FrameSubscribe(id, UI_MSG_SKILL_HIT);
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // An empty size is skipped as a whole, so the rows and the last real height are kept.
        if (resized->clientWidth == 0 || resized->clientHeight == 0)
            return;
        m_width = resized->clientWidth;
        m_height = resized->clientHeight;
        const FrameId list = List();
        if (!list)
            return;
        Rect2f margins = {0, 0, m_width, m_height};
        FrameMarginsPlace(list, GM_DMG_LIST_PLACE, &margins, nullptr);
        // Whole rows only: a height of 100 with rows of 40 gives 2, so a third row is deleted.
        const float fit = std::floor(m_height / RowHeight());
        // Deletes from the end of the list, whatever the age of the row. The number of rows is
        // counted once and then taken down with each deletion.
        for (uint32_t rows = Rows(); float(rows) > fit; --rows) {
            int32_t last = 0;
            FrameId item = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_LAST, 0, &item, &last);
            if (!item)
                break;
            FrameSendMessage(list, CTL_FRAMELIST_MSG_DELETE_ITEM,
                             reinterpret_cast<const void*>(intptr_t(last)), nullptr);
        }
    }

private:
    FrameId List() const { return FrameGetChild(m_frameId, GM_DMG_CHILD_LIST); }
    float RowHeight() const { return GmDmgMonitorRowHeight(FrameGetFontHeight(m_frameId)); }

    // Walks the list from its first item, using each item's code to ask for the one after it. The
    // walk ends when the list returns no item.
    uint32_t Rows() const {
        uint32_t rows = 0;
        const FrameId list = List();
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
        for (; item; ++rows)
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_AFTER, code, &item, &code);
        return rows;
    }

    void Hit(const GmDmgHit& hit) {
        // Skill 0 is the mark of a free row and would match one in the search below.
        if (!hit.skill)
            return;
        if (hit.skill >= SKILLS) {
            LogMsg(LOG_ERROR, "GmDmgMonitor: a hit by skill %u, no such skill", hit.skill);
            return;
        }
        HelpGuideAddSkill(hit.skill);
        const FrameId list = List();
        if (!list)
            return;
        FrameId item = 0, free = 0, oldest = 0;
        int32_t code = 0;
        uint32_t rows = 0;
        // Below any real age, so that a row of age 0 can be the oldest too. Of rows with the same
        // age the first in the list wins.
        float oldestAge = -1;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
        for (; item; ++rows) {
            uint32_t shown[2] = {};
            FrameSendMessage(item, GM_DMG_ROW_MSG_GET_HIT, nullptr, shown);
            // SET goes first and keeps the count, then COUNT_UP raises it: a row at 2 ends at 3,
            // fresh again.
            if (shown[1] == hit.skill) {
                FrameSendMessage(item, GM_DMG_ROW_MSG_SET, &hit, nullptr);
                FrameSendMessage(item, GM_DMG_ROW_MSG_COUNT_UP, nullptr, nullptr);
                return;
            }
            // Remembers the first free row but goes on searching, since a later row may already
            // show this skill.
            if (!shown[1] && !free)
                free = item;
            float age = 0;
            FrameSendMessage(item, GM_DMG_ROW_MSG_GET_AGE, nullptr, &age);
            if (age > oldestAge) {
                oldestAge = age;
                oldest = item;
            }
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_AFTER, code, &item, &code);
        }
        if (free) {
            // Without the reset the new skill would take over the count of the row's last one.
            FrameSendMessage(free, GM_DMG_ROW_MSG_RESET, nullptr, nullptr);
            FrameSendMessage(free, GM_DMG_ROW_MSG_SET, &hit, nullptr);
            return;
        }
        // Tests the height with the new row included. At a height of 100 with rows of 40 a second
        // row still fits with 80, a third would need 120.
        if (float(rows + 1) * RowHeight() <= m_height) {
            // The code rises with every row added and is not taken back on deletion, so rows in
            // the list do not share one.
            CtlFrameListAddItem(list, 0, m_nextCode++, GmDmgMonitorRowProc, &hit);
            return;
        }
        // Null just when the list is empty and not even one row fits, because any row's age is
        // above the starting -1.
        ASSERT_MSG(oldest, "oldest");
        if (!oldest)
            return;
        FrameSendMessage(oldest, GM_DMG_ROW_MSG_RESET, nullptr, nullptr);
        FrameSendMessage(oldest, GM_DMG_ROW_MSG_SET, &hit, nullptr);
    }

    float m_width = 0;
    float m_height = 0;
    int32_t m_nextCode = 0;
};

} // namespace

int GmDmgMonitorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmDmgMonitor>(hdr, param, result);
}

int GmDmgMonitorRowProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmDmgRow>(hdr, param, result);
}

// Used for a row's measured height and for the monitor's count of rows that fit. Both pass the
// font height of their own frame, so the two must have the same font height for the count to be
// right. A line of 16 gives 8 plus the icon's side.
float GmDmgMonitorRowHeight(float lineHeight) {
    return lineHeight / 2 + GM_DMG_ICON_SIDE;
}

void GmDmgMonitorTestSetCalls(const GmDmgMonitorCalls* calls) {
    // Keeps the pointer and not a copy, so the table must live as long as it is set. Null goes
    // back to asking the clients.
    s_gmDmgCalls = calls;
}
