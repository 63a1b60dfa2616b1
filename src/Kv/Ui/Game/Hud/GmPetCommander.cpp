// The pet command bar and its mode buttons. The bar holds the pet, the shown mode and the
// locked target; the buttons ask it through notifications, so a button never outlives
// the state it draws.
#include "Kv/Ui/Game/Hud/GmPetCommander.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"
#include "Kv/Ui/Game/SkillBar/GmEffect.h"
#include "Kv/Ui/UiTip.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// The entries are positional and have to follow the order of the fields in GmPetCommanderCalls.
const GmPetCommanderCalls s_gmPetProductCalls = {
    CharCliPetGetData, CharCliAgentGetName, AvValidate,         AvGetAgentType,
    AvGetAllegiance,   AvGetTarget,         CharCliHeroCommand, CharCliHeroSetMode,
};
// Never null, as GmPetCommanderTestSetCalls puts the product's table back for null; the calls are
// therefore made unchecked.
const GmPetCommanderCalls* s_gmPetCalls = &s_gmPetProductCalls;

// Both lists are shared by the mode buttons, made at class init and closed at class shutdown.
HFrameImageList s_gmPetButtonImages = nullptr;
HFrameImageList s_gmPetHighlightImages = nullptr;

constexpr uint32_t GM_PET_BUTTON_STYLE = 0x100;
constexpr uint32_t GM_PET_PORTRAIT_STYLE = 0x2000;
constexpr uint32_t GM_PET_EFFECTS_STYLE = 0x4100;
constexpr uint32_t GM_PET_STATUS_STYLE = 0xA0100;
constexpr uint32_t GM_PET_EFFECTS_ROW_STYLE = 0x6100;
constexpr uint32_t GM_PET_PORTRAIT_MSG_INIT = 89;
constexpr uint32_t GM_PET_PORTRAIT_MSG_AGENT = 85;
constexpr uint32_t GM_PET_PORTRAIT_MSG_LOOK = 91;
constexpr uint32_t GM_PET_HIGHLIGHT_LAYER = 5;
// Masks of painted layers: layer 0 is 0x1 and GM_PET_HIGHLIGHT_LAYER, 5, is 1 << 5 = 0x20. The
// highlight's layer and mask have to change together.
constexpr uint32_t GM_PET_LAYER_BUTTON = 0x1;
constexpr uint32_t GM_PET_LAYER_HIGHLIGHT = 0x20;
constexpr float GM_PET_ICON_SIZE = 26;
constexpr float GM_PET_BUTTON_SIDE = 32;

// Carries a small value in the pointer itself. The receiver casts it back and must not dereference
// it.
const void* IGmPetWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// A hostile character (allegiance 2 or 3) the player may set a pet on.
bool IGmPetIsFoe(AgentId agent) {
    // 0 means no agent. The id is validated before its type and allegiance are asked for.
    if (!agent || !s_gmPetCalls->validate(agent) ||
        s_gmPetCalls->agentType(agent) != GM_AGENT_STATUS_AGENT_CHARACTER)
        return false;
    const uint32_t allegiance = s_gmPetCalls->allegiance(agent);
    return allegiance == 2 || allegiance == 3;
}

// Names come from the server: only a well-formed coded text is nested in another.
const char16_t* IGmPetName(const char16_t* coded) {
    // Null stands for no usable name, and the callers then fall back to another text.
    return coded && TextValidateCoded(coded) ? coded : nullptr;
}

// Puts a question to the button's parent, the bar, whose OnNotify writes the answer through the
// result pointer. A notification that gets no answer, such as GM_PET_NOTIFY_LOCK, returns 0.
uint32_t IGmPetAsk(FrameId button, uint32_t notify, uintptr_t data = 0) {
    uint32_t answer = 0;
    FrameNotifyParent(button, notify, IGmPetWord(data), &answer);
    return answer;
}

// The bar. Its pet is fixed at create, while mode and lock follow the broadcasts; a press on a
// button also sets the lock directly. The buttons keep no copy, so after a change RedrawButtons
// has to make them ask again.
class CGmPetCommander final : public UiCtlInstance {
public:
    // Returns false for a message not handled here, and for one that comes while the frame has no
    // instance. A handled one sets the answer to 1.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmPetCommander*>(Ptr(hdr));
        switch (hdr.msgId) {
        case GM_PET_MSG_GET_PET:
            if (result)
                *static_cast<uintptr_t*>(result) = self->m_pet;
            break;
        case UI_MSG_PET_REMOVED:
            // Each bar hears this, so the id decides which one closes. Treat self as gone after
            // the destroy: the way out touches only the answer.
            if (AgentId(uintptr_t(param)) == self->m_pet)
                FrameDestroy(self->m_frameId);
            break;
        case UI_MSG_PET_NAME:
            if (AgentId(uintptr_t(param)) == self->m_pet)
                self->SetTitle();
            break;
        case UI_MSG_PET_AI_MODE: {
            const auto* words = static_cast<const uint32_t*>(param);
            // The first word is the pet, the second its new mode.
            if (!words || words[0] != self->m_pet)
                break;
            // Keeps m_mode below CHAR_AI_MODES: a mode out of range is logged and the last good
            // one stays.
            if (words[1] >= CHAR_AI_MODES) {
                LogMsg(LOG_ERROR, "GmPetCommander: pet %u announced AI mode %u", words[0],
                       words[1]);
                break;
            }
            // While a target is locked, m_mode keeps the mode from before the lock, and pressing
            // the aggressive button again returns the pet to it.
            if (!self->m_locked)
                self->m_mode = words[1];
            self->RedrawButtons();
            break;
        }
        case UI_MSG_PET_TARGET: {
            const auto* words = static_cast<const uint32_t*>(param);
            if (!words || words[0] != self->m_pet)
                break;
            // 0 takes the lock away. A lock changes which mode the buttons are told to show, so
            // they redraw although m_mode is the same.
            self->m_locked = words[1];
            self->RedrawButtons();
            break;
        }
        case UI_MSG_PET_BAR_QUERY: {
            // Without a match the result stays as it is, so that one bar does not overwrite
            // another's yes.
            const auto* words = static_cast<const uint32_t*>(param);
            if (words && words[0] == self->m_pet && result)
                *static_cast<uint32_t*>(result) = 1;
            break;
        }
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    void OnCreate(const void* param) override {
        const FrameId id = m_frameId;
        // The parameter points to a word that is the id itself. It is read before the children are
        // made, because the aggressive button asks for the pet while it is being created.
        m_pet = param ? AgentId(uintptr_t(*static_cast<const void* const*>(param))) : 0;
        // OnResized and RedrawButtons look the buttons up by the bare mode, which works only while
        // GM_PET_CHILD_MODE_FIRST is 0.
        for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
            FrameCreate(id, GM_PET_BUTTON_STYLE, int32_t(GM_PET_CHILD_MODE_FIRST + mode),
                        GmPetModeButtonProc, IGmPetWord(mode), nullptr);
        if (const FrameId portrait = FrameCreate(id, GM_PET_PORTRAIT_STYLE, GM_PET_CHILD_PORTRAIT,
                                                 GmAgentDollProc, nullptr, nullptr)) {
            static const uint32_t s_init[3] = {0, 0, 14};
            static const uint32_t s_look[2] = {3, 1};
            FrameSendMessage(portrait, GM_PET_PORTRAIT_MSG_INIT, s_init, nullptr);
            FrameSendMessage(portrait, GM_PET_PORTRAIT_MSG_AGENT, IGmPetWord(m_pet), nullptr);
            FrameSendMessage(portrait, GM_PET_PORTRAIT_MSG_LOOK, s_look, nullptr);
        }
        FrameCreate(id, GM_PET_EFFECTS_STYLE, GM_PET_CHILD_EFFECTS, GmEffectFrameProc, nullptr,
                    nullptr);
        FrameCreate(id, GM_PET_STATUS_STYLE, GM_PET_CHILD_STATUS, GmAgentStatusFrameProc, nullptr,
                    nullptr);
        FrameCreate(id, GM_PET_EFFECTS_ROW_STYLE, GM_PET_CHILD_EFFECTS_ROW, GmEffectFrameProc,
                    nullptr, nullptr);
        // The status child gets its agent by the effect rows' message number, so both procedures
        // have to give that number the same meaning.
        for (int32_t code : {GM_PET_CHILD_EFFECTS, GM_PET_CHILD_STATUS, GM_PET_CHILD_EFFECTS_ROW})
            if (const FrameId child = FrameGetChild(id, code))
                FrameSendMessage(child, GM_EFFECT_MSG_SET_AGENT, IGmPetWord(m_pet), nullptr);
        SetTitle();
        FrameContentClear(id);
        // The pet comes from the server through the game view: one that has left the
        // table already leaves the bar with the first mode until it is closed.
        PetRecord record = {};
        if (m_pet && s_gmPetCalls->petData(m_pet, &record)) {
            // A mode out of range is logged and leaves m_mode at 0.
            if (record.aiMode < CHAR_AI_MODES)
                m_mode = record.aiMode;
            else
                LogMsg(LOG_ERROR, "GmPetCommander: pet %u has AI mode %u", m_pet, record.aiMode);
        } else
            LogMsg(LOG_ERROR, "GmPetCommander: pet %u has no record", m_pet);
        // The broadcasts that ClassMessage handles; a new one there needs its entry here.
        // GM_PET_MSG_GET_PET is missing because it is sent to the bar directly.
        for (uint32_t msg :
             {uint32_t(UI_MSG_PET_NAME), uint32_t(UI_MSG_PET_REMOVED), uint32_t(UI_MSG_PET_AI_MODE),
              uint32_t(UI_MSG_PET_TARGET), UI_MSG_PET_BAR_QUERY})
            FrameSubscribe(id, msg);
        // Comes last, when pet, mode and subscriptions are in place, so that a listener can query
        // the bar at once.
        const uint32_t pet = m_pet;
        FrameBroadcast(UI_MSG_PET_BAR_OPENED, &pet, nullptr);
    }

    void OnCloseQuery(void*) override {
        // The payload points to a local: a listener that needs the id later has to copy it during
        // the broadcast.
        const uint32_t pet = m_pet;
        FrameBroadcast(UI_MSG_PET_BAR_CLOSED, &pet, nullptr);
    }

    // The answering side of IGmPetAsk. Only the mode buttons are served; other children's
    // notifications are dropped, as their numbers could mean something else.
    void OnNotify(const void* param) override {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode < GM_PET_CHILD_MODE_FIRST ||
            notify->childCode >= GM_PET_CHILD_MODE_FIRST + int32_t(CHAR_AI_MODES))
            return;
        auto* answer = static_cast<uint32_t*>(notify->result);
        const uintptr_t data = uintptr_t(notify->data);
        switch (notify->notifyId) {
        case GM_PET_NOTIFY_PET:
            if (answer)
                *answer = m_pet;
            break;
        // Data 1 asks for the mode to draw, 0 for the mode underneath. With a locked target a
        // paint is told aggressive, while Choose gets m_mode.
        case GM_PET_NOTIFY_MODE:
            if (answer)
                *answer = m_locked && data ? GM_PET_MODE_AGGRESSIVE : m_mode;
            break;
        case GM_PET_NOTIFY_LOCKED:
            if (answer)
                *answer = m_locked;
            break;
        // Taken as given, 0 included. No redraw happens here: it follows with the mode and target
        // broadcasts.
        case GM_PET_NOTIFY_LOCK:
            m_locked = AgentId(data);
            break;
        default:
            break;
        }
    }

    void OnResized(const void* param) override {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        const float w = resized.clientWidth, h = resized.clientHeight;
        // The rectangle left, y upward: x0, y0 (bottom), x1, y1 (top).
        float x0 = 3, y0 = 0, x1 = w, y1 = h;
        // The portrait is a square as high as the bar, and the rest is laid out to its right.
        const float portrait = y1 - y0;
        if (const FrameId child = FrameGetChild(m_frameId, GM_PET_CHILD_PORTRAIT))
            FrameSetRect(child, {x0, y0}, {portrait, portrait});
        x0 += portrait;
        y0 += 2;
        y1 -= 2;
        // The buttons are squares in what 20 units for the status leave over. With a height of 58,
        // y runs from 2 to 56 and b is 54 - 20 = 34: the buttons reach from 22 to 56 and the
        // status has 2 to 20. A bar too low gives 0 instead of a negative size.
        const float b = std::max(0.0f, y1 - y0 - 16 - 4);
        for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
            if (const FrameId button = FrameGetChild(m_frameId, int32_t(mode)))
                FrameSetRect(button, {x0 + float(mode) * b, y1 - b}, {b, b});
        y1 -= b + 2;
        if (const FrameId status = FrameGetChild(m_frameId, GM_PET_CHILD_STATUS)) {
            const float width = std::max(0.0f, x1 - x0);
            const Coord2f size = FrameMeasure(status, {width, std::max(0.0f, y1 - y0)});
            // Hangs from the buttons' lower edge at its measured height, so spare room is left at
            // the bottom.
            FrameSetRect(status, {x0, y1 - size.y}, {width, size.y});
        }
        // Both effect rows hang below the bar, the upkeep row first.
        float top = -9;
        for (int32_t code : {GM_PET_CHILD_EFFECTS_ROW, GM_PET_CHILD_EFFECTS}) {
            const FrameId row = FrameGetChild(m_frameId, code);
            if (!row)
                continue;
            // Sent before the measure, which should already count with this icon size.
            FrameSendMessage(row, GM_EFFECT_MSG_ICON_SIZE, &GM_PET_ICON_SIZE, nullptr);
            const Coord2f size = FrameMeasure(row, {w, GM_PET_ICON_SIZE});
            // A row 26 high lies from -35 to -9, and the next one starts at -35 - 3 = -38. A
            // missing row takes no room.
            FrameSetRect(row, {0, top - size.y}, size);
            top -= size.y + 3;
        }
    }

    AgentId m_pet = 0;
    // Under a lock this is the mode to go back to, not the one shown.
    uint32_t m_mode = 0;
    // The pet's locked target, 0 for none.
    AgentId m_locked = 0;

private:
    void SetTitle() {
        PetRecord record = {};
        // Backs the fallback name, so it has to live until the title is encoded.
        TArray<char16_t> unknown;
        const char16_t* name = nullptr;
        if (m_pet && s_gmPetCalls->petData(m_pet, &record))
            name = IGmPetName(record.name);
        if (!name)
            name = TextEncodeIdTo(&unknown, GM_PET_TEXT_UNKNOWN);
        // Whoever answers the broadcast supplies the number; without an answer the title shows 0.
        uint32_t number = 0;
        const uint32_t pet = m_pet;
        FrameBroadcast(UI_MSG_PET_BAR_NUMBER, &pet, &number);
        const TextParam params[] = {TextParamNumber(1, number), TextParamText(10, name),
                                    TEXT_PARAM_END};
        FrameSetTitle(m_frameId, TextEncodeIdParams(GM_PET_TEXT_TITLE, params));
    }

    // Clearing a button's content leads to a new paint, in which the button asks for the shown
    // mode again and refreshes its tip.
    void RedrawButtons() {
        for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
            if (const FrameId button = FrameGetChild(m_frameId, int32_t(mode)))
                FrameContentClear(button);
    }
};

// One mode button. It stores only its own mode and whether it is hovered; pet, lock and shown mode
// are asked of the bar when it paints, is pressed or builds its tip. Just the aggressive button
// depends on the player's target, which decides whether it is enabled and what its tip says.
class CGmPetModeButton final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        switch (hdr.msgId) {
        // Class init and shutdown concern the shared image lists and no single button, so they
        // come before the instance check.
        case FRAME_MSG_CLASS_INIT:
            ASSERT_MSG(!s_gmPetButtonImages, "!sm_buttonImageList");
            ASSERT_MSG(!s_gmPetHighlightImages, "!sm_highlightImageList");
            s_gmPetButtonImages = UiCtlImageListFromArt(2, 7, 18, {32, 32}, {128, 64},
                                                        GM_PET_BUTTON_ART, 2 * AI_MODE_ICONS);
            s_gmPetHighlightImages = UiCtlImageListFromArt(21, 14, 0x100000, {32, 32}, {32, 32},
                                                           GM_PET_HIGHLIGHT_ART, 1);
            return false;
        case FRAME_MSG_CLASS_SHUTDOWN:
            ASSERT_MSG(s_gmPetButtonImages, "sm_buttonImageList");
            ASSERT_MSG(s_gmPetHighlightImages, "sm_highlightImageList");
            HandleCloseIfValid(s_gmPetButtonImages);
            HandleCloseIfValid(s_gmPetHighlightImages);
            s_gmPetButtonImages = s_gmPetHighlightImages = nullptr;
            return false;
        default:
            break;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmPetModeButton*>(Ptr(hdr));
        switch (hdr.msgId) {
        // Presses the button by message, on the same path as a mouse press.
        case GM_PET_BUTTON_MSG_CHOOSE:
            self->Choose();
            break;
        case UI_MSG_TARGET_CHANGED:
            // Only the aggressive button subscribes to this, in OnCreate.
            ASSERT_MSG(self->m_mode == GM_PET_MODE_AGGRESSIVE,
                       "m_aiMode == CHAR_AI_MODE_AGGRESSIVE");
            self->OnTargetChanged();
            break;
        default:
            return false;
        }
        (void)param;
        (void)result;
        *answer = 1;
        return true;
    }

    void OnCreate(const void* param) override {
        m_mode = param ? uint32_t(uintptr_t(*static_cast<const void* const*>(param))) : 0;
        // RefreshTip uses the mode as an index into GM_PET_TEXT_MODES, so the range is checked
        // before that call.
        ASSERT_MSG(m_mode < CHAR_AI_MODES, "m_aiMode < CHAR_AI_MODES");
        RefreshTip();
        if (m_mode == GM_PET_MODE_AGGRESSIVE)
            FrameSubscribe(m_frameId, UI_MSG_TARGET_CHANGED);
    }

    void OnPaintDone(const void* param) override {
        const auto& done = *static_cast<const FramePaintDoneMsg*>(param);
        if (done.layers & GM_PET_LAYER_BUTTON) {
            IGmPetAsk(m_frameId, GM_PET_NOTIFY_LOCKED);
            // Data 1 counts the lock in: with a target locked, the buttons draw as for the
            // aggressive mode whatever m_mode is.
            const uint32_t shown = IGmPetAsk(m_frameId, GM_PET_NOTIFY_MODE, 1);
            ASSERT_MSG(shown != CHAR_AI_MODES, "petAiMode != CHAR_AI_MODES");
            UiCtlContentAddImage(m_frameId, done.frame, s_gmPetButtonImages, GM_PET_BUTTON_ART,
                                 GmPetModeImage(m_mode, shown), 0, nullptr, {128, 64});
        }
        if ((done.layers & GM_PET_LAYER_HIGHLIGHT) && m_hovered)
            UiCtlContentAddImage(m_frameId, done.frame, s_gmPetHighlightImages,
                                 GM_PET_HIGHLIGHT_ART, 0, GM_PET_HIGHLIGHT_LAYER, nullptr,
                                 {32, 32});
        // A change of mode or lock clears the button's content, so refreshing here lets the tip
        // follow it.
        RefreshTip();
    }

    void OnMouseDown(const void* param) override {
        if (param && static_cast<const FrameMouseMsg*>(param)->button == 0)
            Choose();
    }

    void OnHover(const void* param) override {
        // A null parameter ends the hover. The redraw then adds or drops the highlight.
        m_hovered = param != nullptr;
        FrameContentClear(m_frameId);
    }

    // The button's own preferred size; the bar does not ask for it and sets the size in OnResized.
    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {GM_PET_BUTTON_SIDE, GM_PET_BUTTON_SIDE};
    }

    uint32_t m_mode = 0;
    bool m_hovered = false;

private:
    // Gives the pet the button's mode and, for the aggressive one, the player's target. With
    // target 40 and no lock, 40 is locked and sent with the aggressive mode; pressed again on 40,
    // the lock and the target become 0 and the bar's m_mode is sent. A new target, 41, moves the
    // lock. The other modes send target 0 and so end a lock.
    void Choose() {
        const AgentId pet = IGmPetAsk(m_frameId, GM_PET_NOTIFY_PET);
        if (!pet)
            return;
        uint32_t mode = m_mode;
        AgentId target = 0;
        if (mode == GM_PET_MODE_AGGRESSIVE) {
            target = s_gmPetCalls->playerTarget();
            // Pressed again without a new target: the lock goes and the mode stays.
            if (!target || target == IGmPetAsk(m_frameId, GM_PET_NOTIFY_LOCKED)) {
                // Data 0 gets the mode kept under the lock, not the aggressive one shown because
                // of it.
                mode = IGmPetAsk(m_frameId, GM_PET_NOTIFY_MODE, 0);
                target = 0;
            }
        }
        // The bar learns the lock before the orders go out, so a mode announced in reply is judged
        // by the new lock: kept out of m_mode while locked, taken over once unlocked.
        IGmPetAsk(m_frameId, GM_PET_NOTIFY_LOCK, target);
        s_gmPetCalls->setTarget(pet, target);
        s_gmPetCalls->setMode(pet, mode);
    }

    void OnTargetChanged() {
        const AgentId pet = IGmPetAsk(m_frameId, GM_PET_NOTIFY_PET);
        PetRecord record = {};
        // A pet that already has a target keeps the button enabled without a foe selected, so that
        // a press can still release the lock.
        const bool enable = pet && s_gmPetCalls->petData(pet, &record) &&
                            (record.targetAgent || IGmPetIsFoe(s_gmPetCalls->playerTarget()));
        FrameEnable(m_frameId, enable);
        RefreshTip();
        FrameContentClear(m_frameId);
    }

    void SetTextTip(const char16_t* coded) {
        // The size is in bytes with the terminator: a text of 5 units passes 12.
        FrameSetTip(m_frameId, 0, UiTipTextProc, coded,
                    uint32_t((StrLen(coded) + 1) * sizeof(char16_t)));
    }

    // The other modes have a fixed text. The aggressive button's tip names the pet and its target
    // or, failing that, the foe the player could set it on.
    void RefreshTip() {
        if (m_mode != GM_PET_MODE_AGGRESSIVE) {
            SetTextTip(TextEncodeId(GM_PET_TEXT_MODES[m_mode]));
            return;
        }
        const AgentId pet = IGmPetAsk(m_frameId, GM_PET_NOTIFY_PET);
        if (!pet) {
            FrameClearTip(m_frameId);
            return;
        }
        PetRecord record = {};
        // Without a record the tip set before stays.
        if (!s_gmPetCalls->petData(pet, &record))
            return;
        TArray<char16_t> unknown;
        // The fallback covers a pet that is not a valid character. A valid one with a malformed
        // name gives null here and ends with the plain text below.
        const char16_t* petName = s_gmPetCalls->validate(pet) && s_gmPetCalls->agentType(pet) ==
                                                                     GM_AGENT_STATUS_AGENT_CHARACTER
                                      ? IGmPetName(s_gmPetCalls->agentName(pet))
                                      : TextEncodeIdTo(&unknown, GM_PET_TEXT_UNKNOWN);
        const AgentId playerTarget = s_gmPetCalls->playerTarget();
        uint32_t text = GM_PET_TEXT_NO_TARGET;
        const char16_t* targetName = nullptr;
        // The pet's own target comes before the player's, so a new selection does not change the
        // tip of a pet already set on someone.
        if (record.targetAgent) {
            text = GM_PET_TEXT_TARGETED;
            targetName = IGmPetName(s_gmPetCalls->agentName(record.targetAgent));
        } else if (IGmPetIsFoe(playerTarget)) {
            text = GM_PET_TEXT_OFFER;
            targetName = IGmPetName(s_gmPetCalls->agentName(playerTarget));
        }
        // Without a name to show the button keeps its plain text.
        if (!petName || (text != GM_PET_TEXT_NO_TARGET && !targetName)) {
            SetTextTip(TextEncodeId(GM_PET_TEXT_AGGRESSIVE));
            return;
        }
        // Without a target name the end marker takes the second slot and the list stops after the
        // pet's name.
        const TextParam params[] = {TextParamText(10, petName),
                                    targetName ? TextParamText(11, targetName) : TEXT_PARAM_END,
                                    TEXT_PARAM_END};
        SetTextTip(TextEncodeIdParams(text, params));
    }
};

} // namespace

int GmPetCommanderFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmPetCommander>(hdr, param, result);
}

int GmPetModeButtonProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmPetModeButton>(hdr, param, result);
}

// The table is kept by pointer, not copied, so it has to outlive its use here.
void GmPetCommanderTestSetCalls(const GmPetCommanderCalls* calls) {
    s_gmPetCalls = calls ? calls : &s_gmPetProductCalls;
}
