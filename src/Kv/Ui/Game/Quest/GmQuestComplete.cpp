// The quest-complete screen. Its record holds the model and light it plays; the texts
// are its children, each held by a timer of its own, and a slow poll lets the frame go
// once the model and both texts are gone.
#include "Kv/Ui/Game/Quest/GmQuestComplete.h"

#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Hud/GmCinematic.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t GM_QC_STYLE_NORMALIZED_MOUSE = 0x40;
constexpr uint32_t GM_QC_TEXT_STYLE = 0x80100, GM_QC_REWARDS_STYLE = 0x100;
constexpr uint32_t GM_QC_MODEL_FLAGS = 0x12, GM_QC_PLAY_FLAGS = 4;
constexpr uint32_t GM_QC_WHITE = 0xFFFFFFFF;
constexpr float GM_QC_FOV = 1.309f, GM_QC_FAR = 1000.0f;
constexpr float GM_QC_TEXT_TOP_GAP = 70, GM_QC_REWARDS_BOTTOM_GAP = 60;
// One timer per thing shown, so that replacing one of them restarts its time without touching the
// others. The poll sets itself again while anything is left.
constexpr uint32_t GM_QC_TIMER_MODEL = 0, GM_QC_TIMER_TEXT = 1, GM_QC_TIMER_REWARDS = 2,
                   GM_QC_TIMER_POLL = 3;
constexpr uint32_t GM_QC_TEXT_EMPTY = 3, GM_QC_TEXT_BREAK = 2;
// The letters tell which of a reward's values a, b and c the text takes.
constexpr uint32_t GM_QC_TEXT_SIMPLE_ABC = 61803, GM_QC_TEXT_SIMPLE_AB = 61802,
                   GM_QC_TEXT_SIMPLE_AC = 64899, GM_QC_TEXT_SIMPLE_A = 1237;
constexpr uint32_t GM_QC_TEXT_REWARDS = 33631, GM_QC_TEXT_REWARD_LINE = 33630,
                   GM_QC_TEXT_REWARD_CHAT = 33632;
constexpr uint32_t GM_QC_TEXT_PRIMARY = 1235, GM_QC_TEXT_SECONDARY = 1236;
constexpr uint32_t GM_QC_MSG_TEST_GET = FRAME_MSG_EX + 30;

// Looks up the sequence id and gives the length of the first match. On false, seconds is left as
// the caller set it.
bool IGmQcSequenceSeconds(HHandle model, uint32_t sequence, float* seconds) {
    uint32_t count = 0, start = 0;
    ModelFindSequences(model, sequence, &count, &start);
    if (count < 1)
        return false;
    ModelSequenceInfo info = {};
    ModelQuerySequence(model, start, &info);
    *seconds = info.seconds;
    return true;
}

// Without a valid mission the world is 9, which no branch of GmQuestCompleteModelFor accepts for
// medal or mission messages, so those then show texts but no new model.
uint32_t IGmQcWorld() {
    const uint32_t mission = MissionCliGetMission();
    return mission < CONST_MISSIONS ? ConstMissionGetClientData(mission)->word[MISSION_WORD_WORLD]
                                    : 9;
}

const GmQuestCompleteCalls s_gmQcProductCalls = {PartyCliGetMissionMode, IGmQcWorld,
                                                 IGmQcSequenceSeconds};
// The handlers reach mode, world and sequence length through this pointer, so a test can replace
// all three at once.
const GmQuestCompleteCalls* s_gmQcCalls = &s_gmQcProductCalls;

// Model and light are made and closed together, and file and sequence are 0 while neither is held.
// The draw list lives here so that it is reused from draw to draw.
struct GmQuestCompleteState {
    FrameId frame;
    HModel m_model;
    HGrLight m_light;
    uint32_t file, sequence;
    TArray<HGrModel> drawList;
};

// A child already on its way to destruction counts as gone, so the poll does not wait for it.
bool IGmQcAlive(FrameId frame) {
    return frame && !FrameIsDestroying(frame);
}

// Each handle is nulled once closed, so a repeated call does nothing, as when the model's timer
// has fired and the frame is destroyed later.
void IGmQcRelease(GmQuestCompleteState* s) {
    if (s->m_model) {
        HandleClose(s->m_model);
        s->m_model = nullptr;
    }
    if (s->m_light) {
        HandleClose(s->m_light);
        s->m_light = nullptr;
    }
    s->file = s->sequence = 0;
}

void IGmQcSetModel(GmQuestCompleteState* s, const GmQuestModel& which) {
    // The old timer must go before the new model comes, or it would release the new one when the
    // old one's time is up.
    FrameKillTimer(s->frame, GM_QC_TIMER_MODEL);
    IGmQcRelease(s);
    char16_t path[64];
    MakeArchiveFileIdPath(which.file, path);
    const Coord3f origin = {0, 0, 0};
    s->m_model = ModelCreate(path, &origin, GM_QC_MODEL_FLAGS);
    ModelSetSequence(s->m_model, which.sequence, GM_QC_PLAY_FLAGS);
    const uint32_t white = GM_QC_WHITE;
    s->m_light = GrLightCreate(0, &white, 1.0f);
    GrLightSetDirection(s->m_light, {1, -1, 1}, 0);
    GrLightSetColor2(s->m_light, &white, 0.5f);
    // The light stays off between draws; IGmQcDraw turns it on just around its own rendering.
    GrLightDisable(s->m_light);
    s->file = which.file;
    s->sequence = which.sequence;
    float seconds = 0;
    // On failure the model and light are closed again and no timer is set, so the poll need not
    // wait for a model that would never end.
    if (!s_gmQcCalls->sequenceSeconds(s->m_model, which.sequence, &seconds)) {
        // The model file is the archive's: without the run there is nothing to play.
        LogMsg(LOG_ERROR, "GmQuestComplete: model %u has no sequence 0x%08X", which.file,
               which.sequence);
        IGmQcRelease(s);
        return;
    }
    // The timer runs as long as the sequence, so the model is released after one play.
    FrameSetTimer(s->frame, GM_QC_TIMER_MODEL, seconds);
}

// Used for both texts: makes the child under the given code, sets the coded text and fades it in.
// Returns 0 if the child could not be created.
FrameId IGmQcText(FrameId frame, int32_t code, uint32_t style, const char16_t* coded) {
    const FrameId text = FrameCreate(frame, style, code, CtlTextMlProc, nullptr, nullptr);
    if (!text)
        return 0;
    FrameAddClass(text, UiCtlTipProc, 0u);
    FrameSetMouseInputMask(text, 0, ~0u);
    CtlTextMlSetCodedText(text, coded);
    FrameFadeOpacity(text, 0, 1, GM_QUEST_COMPLETE_FADE, FRAME_FADE_FROM_SOURCE);
    return text;
}

// Replaces the completion text. The old child and its timer go before the new text is looked at,
// so a null or invalid text leaves none on screen.
void IGmQcSetText(GmQuestCompleteState* s, const char16_t* coded) {
    FrameKillTimer(s->frame, GM_QC_TIMER_TEXT);
    if (FrameId old = FrameGetChild(s->frame, GM_QUEST_COMPLETE_CHILD_TEXT))
        FrameDestroy(old);
    if (!coded)
        return;
    if (!TextValidateCoded(coded)) {
        LogMsg(LOG_ERROR, "GmQuestComplete: the completion text is no valid coded text");
        return;
    }
    IGmQcText(s->frame, GM_QUEST_COMPLETE_CHILD_TEXT, GM_QC_TEXT_STYLE, coded);
    // The hold is counted from now, so the fade-in is part of it; when it ends, IGmQcFadeOut takes
    // the child away.
    FrameSetTimer(s->frame, GM_QC_TIMER_TEXT, GM_QUEST_COMPLETE_HOLD);
    CommCliShowText(GM_QUEST_COMPLETE_CHANNEL, coded);
}

// Kinds outside 1 to 3 give the empty text's id, so the medal parameter can be encoded for them
// too.
uint32_t IGmQcMedalText(uint32_t kind) {
    return kind >= 1 && kind <= 3 ? ConstCharGetMissionMedalName(kind) : GM_QC_TEXT_EMPTY;
}

// Picks the text by which values are nonzero. With a = 0 the result is the empty text, whatever b
// and c hold.
void IGmQcSimpleText(const GmQuestReward& r, TextWordArray* out) {
    if (r.a == 0) {
        TextEncodeIdTo(out, GM_QC_TEXT_EMPTY);
        return;
    }
    const TextParam abc[] = {TextParamNumber(1, r.a), TextParamNumber(2, r.b),
                             TextParamNumber(3, r.c), TEXT_PARAM_END};
    const TextParam ab[] = {TextParamNumber(1, r.a), TextParamNumber(2, r.b), TEXT_PARAM_END};
    // Here c goes into slot 2, not 3. A reward of a = 500, b = 0, c = 2 gives the AC text with 500
    // in slot 1 and 2 in slot 2.
    const TextParam ac[] = {TextParamNumber(1, r.a), TextParamNumber(2, r.c), TEXT_PARAM_END};
    const TextParam a[] = {TextParamNumber(1, r.a), TEXT_PARAM_END};
    if (r.b && r.c)
        TextEncodeIdParamsTo(out, GM_QC_TEXT_SIMPLE_ABC, abc);
    else if (r.b)
        TextEncodeIdParamsTo(out, GM_QC_TEXT_SIMPLE_AB, ab);
    else if (r.c)
        TextEncodeIdParamsTo(out, GM_QC_TEXT_SIMPLE_AC, ac);
    else
        TextEncodeIdParamsTo(out, GM_QC_TEXT_SIMPLE_A, a);
}

// A reward line's parameters: the values and the medal's name (and the mission's).
void IGmQcRewardLine(TextWordArray* out, uint32_t id, const GmQuestReward& r, bool mission) {
    // Both arrays must stay alive until the line is appended, since the parameters are built from
    // their pointers.
    TextWordArray medal, name;
    TextEncodeIdTo(&medal, IGmQcMedalText(r.kind));
    const uint32_t current = MissionCliGetMission();
    TextEncodeIdTo(&name, current < CONST_MISSIONS
                              ? ConstMissionGetClientData(current)->word[MISSION_WORD_NAME]
                              : GM_QC_TEXT_EMPTY);
    const TextParam params[] = {TextParamNumber(1, r.a), TextParamNumber(2, r.b),
                                TextParamNumber(3, r.c), TextParamText(10, medal.Ptr()),
                                TextParamText(11, name.Ptr()), TEXT_PARAM_END};
    if (!mission) {
        // Copies the three numbers and the medal, then puts the end mark where the mission's name
        // stood. The order of params matters here: the name has to stay fifth.
        TextParam four[6];
        for (int i = 0; i < 4; ++i)
            four[i] = params[i];
        four[4] = TEXT_PARAM_END;
        TextAppendIdParams(out, id, four);
        return;
    }
    TextAppendIdParams(out, id, params);
}

void IGmQcSetRewards(GmQuestCompleteState* s, uint32_t count, const GmQuestReward* rewards,
                     bool chat) {
    // The old rewards are cleared before any check, so a count of 0 or a refused record list
    // leaves none on screen.
    FrameKillTimer(s->frame, GM_QC_TIMER_REWARDS);
    if (FrameId old = FrameGetChild(s->frame, GM_QUEST_COMPLETE_CHILD_REWARDS))
        FrameDestroy(old);
    if (count == 0)
        return;
    if (!rewards) {
        LogMsg(LOG_ERROR, "GmQuestComplete: %u rewards without their records", count);
        return;
    }
    bool simple = false;
    // All records are checked before any text is made, so one bad kind drops the whole list and a
    // partial one is never shown.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = rewards[i].kind;
        if (kind == CHAR_MISSION_MEDAL_NONE || kind > GM_QUEST_REWARD_SIMPLE) {
            LogMsg(LOG_ERROR, "GmQuestComplete: reward %u of kind %u", i, kind);
            return;
        }
        simple = simple || kind == GM_QUEST_REWARD_SIMPLE;
    }
    if (simple && count > 1) {
        // The server's records: a simple reward stands alone.
        LogMsg(LOG_ERROR, "GmQuestComplete: !(isSimpleReward && (rewardCount > 1)) (%u rewards)",
               count);
        return;
    }
    TextWordArray text;
    if (simple) {
        IGmQcSimpleText(rewards[0], &text);
    } else {
        // The heading comes first, then a break and a line for each reward; two rewards give
        // heading, break, line, break, line.
        TextEncodeIdTo(&text, GM_QC_TEXT_REWARDS);
        for (uint32_t i = 0; i < count; ++i) {
            TextAppendId(&text, GM_QC_TEXT_BREAK);
            IGmQcRewardLine(&text, GM_QC_TEXT_REWARD_LINE, rewards[i], false);
        }
    }
    // An empty array means that encoding failed; even the empty text has an id and so takes up
    // words.
    if (!text.Count()) {
        LogMsg(LOG_ERROR, "GmQuestComplete: the rewards text could not be made");
        return;
    }
    IGmQcText(s->frame, GM_QUEST_COMPLETE_CHILD_REWARDS, GM_QC_REWARDS_STYLE, text.Ptr());
    FrameSetTimer(s->frame, GM_QC_TIMER_REWARDS, GM_QUEST_COMPLETE_HOLD);
    if (!chat)
        return;
    if (simple) {
        CommCliShowText(GM_QUEST_COMPLETE_CHANNEL, text.Ptr());
        return;
    }
    // The chat has no heading to tie the lines together, so each reward is sent as a line of its
    // own that names the mission. A line that fails to encode is left out.
    for (uint32_t i = 0; i < count; ++i) {
        TextWordArray line;
        IGmQcRewardLine(&line, GM_QC_TEXT_REWARD_CHAT, rewards[i], true);
        if (line.Count())
            CommCliShowText(GM_QUEST_COMPLETE_CHANNEL, line.Ptr());
    }
}

void IGmQcHandle(GmQuestCompleteState* s, uint32_t msg, const void* param) {
    // Every message of the range is read through this type, so the medal and mission payloads must
    // begin with the same fields.
    const auto* common = static_cast<const UiMsgQuestComplete*>(param);
    GmQuestModel model = {};
    // When no model fits, one still playing from an earlier message goes on, and the texts and
    // rewards below are handled all the same.
    if (GmQuestCompleteModelFor(msg, param, s_gmQcCalls->missionMode(), s_gmQcCalls->world(),
                                &model))
        IGmQcSetModel(s, model);
    IGmQcSetText(s, common->text);
    if (msg == UI_MSG_QUEST_COMPLETE_MISSION) {
        const uint32_t gained = static_cast<const UiMsgQuestCompleteMissionNonMedal*>(param)->flagsGained;
        // Tested one by one: a mission that gains both flags at once writes two lines, primary
        // first.
        if (gained & COMPLETION_FLAG_PRIMARY)
            CommCliShowText(GM_QUEST_COMPLETE_CHANNEL, TextEncodeId(GM_QC_TEXT_PRIMARY));
        if (gained & COMPLETION_FLAG_SECONDARY)
            CommCliShowText(GM_QUEST_COMPLETE_CHANNEL, TextEncodeId(GM_QC_TEXT_SECONDARY));
    }
    IGmQcSetRewards(s, common->rewardCount, common->rewards, msg != UI_MSG_QUEST_COMPLETE);
    // The children may be new and have no place yet; IGmQcLayout sets their rectangles when the
    // layout is done again.
    FrameInvalidateLayout(s->frame, 1);
}

// The fade's flag destroys the child at its end, so no further timer is needed for that.
void IGmQcFadeOut(FrameId frame, int32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    if (!IGmQcAlive(child)) {
        LogMsg(LOG_ERROR, "GmQuestComplete: timer of child %d without it", code);
        return;
    }
    FrameFadeOpacity(child, 1, 0, GM_QUEST_COMPLETE_FADE, FRAME_FADE_DESTROY);
}

void IGmQcTimer(GmQuestCompleteState* s, uint32_t code) {
    switch (code) {
    case GM_QC_TIMER_MODEL:
        IGmQcRelease(s);
        break;
    case GM_QC_TIMER_TEXT:
        IGmQcFadeOut(s->frame, GM_QUEST_COMPLETE_CHILD_TEXT);
        break;
    case GM_QC_TIMER_REWARDS:
        IGmQcFadeOut(s->frame, GM_QUEST_COMPLETE_CHILD_REWARDS);
        break;
    case GM_QC_TIMER_POLL:
        // The frame goes only when all three are gone. The destroy message frees s, so nothing may
        // use it after FrameDestroy; otherwise the poll is set again.
        if (!s->m_model && !IGmQcAlive(FrameGetChild(s->frame, GM_QUEST_COMPLETE_CHILD_TEXT)) &&
            !IGmQcAlive(FrameGetChild(s->frame, GM_QUEST_COMPLETE_CHILD_REWARDS)))
            FrameDestroy(s->frame);
        else
            FrameSetTimer(s->frame, GM_QC_TIMER_POLL, GM_QUEST_COMPLETE_POLL);
        break;
    default:
        break;
    }
}

// Draws the model over the game view with a camera of its own. Transforms, model view and haze are
// pushed before they are changed and popped afterwards, so whatever is drawn next finds them as
// they were.
void IGmQcDraw(GmQuestCompleteState* s, float elapsed) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 250, -35}, {0, 0, 0}, {0, 0, -1});
    FrameSetPerspective(s->frame, GM_QC_FOV, GM_QC_FAR, 0);
    const uint32_t black = 0;
    // Clears depth alone: the picture drawn so far stays as the background, but its depth can no
    // longer hide the model.
    GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, &black);
    GrLightEnable(s->m_light);
    // Emptied first, so that entries of the previous draw are not rendered again.
    s->drawList.SetCount(0);
    ModelViewPush();
    Coord3f point = {0, 0, 0}, ray = {0, 1, 0};
    GrTransformScreenToWorld(&point, 0, 0, 0);
    GrTransformScreenToRay(&ray, 0, 0);
    // The point and ray are worked out from the camera set above, so the look-at and the
    // perspective must come first. This view holds for the model update and is popped right after
    // it.
    ModelViewSet(point.x, point.y, point.z, ray.x, ray.y, ray.z);
    ModelUpdate(s->m_model, elapsed, &s->drawList, 0);
    ModelViewPop();
    GrDevicePushHaze(nullptr);
    // Haze is set to zero for the model, so that the scene's own haze does not colour it.
    GrDeviceSetHaze(nullptr, 0, 0, 0);
    GrDeviceSetHazeHeight(nullptr, 0, 0);
    if (s->drawList.Count()) {
        GrModelSetFrustumList(s->drawList.Count(), s->drawList.Ptr());
        GrDeviceRenderModels(nullptr, s->drawList.Count(), s->drawList.Ptr(), 0);
    }
    GrDevicePopHaze(nullptr);
    GrLightDisable(s->m_light);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// Centres both texts and keeps them clear of the cinematic bars; the top bar's height serves for
// both edges, and y grows upwards. With h = 768, a bar of 100 and both texts 40 high, the
// completion text sits at y = 558 and the rewards at y = 160.
void IGmQcLayout(FrameId frame, float w, float h) {
    FrameInsets bars = {};
    GmCinematicEffectsGetBarInsets(&bars);
    const float bar = bars.top;
    if (FrameId text = FrameGetChild(frame, GM_QUEST_COMPLETE_CHILD_TEXT)) {
        const Coord2f size = FrameMeasure(text, {w, h});
        FrameSetRect(text, {(w - size.x) / 2, h - bar - GM_QC_TEXT_TOP_GAP - size.y}, size);
    }
    if (FrameId rewards = FrameGetChild(frame, GM_QUEST_COMPLETE_CHILD_REWARDS)) {
        const Coord2f size = FrameMeasure(rewards, {w, h});
        FrameSetRect(rewards, {(w - size.x) / 2, bar + GM_QC_REWARDS_BOTTOM_GAP}, size);
    }
}

// The three sequences of a medal, from medal 1.
const uint32_t s_gmQcMedalSeqsMode[3] = {0xEED59343, 0x36375250, 0x3000A470};
// Differs from the table above in the entry of medal 1 only.
const uint32_t s_gmQcMedalSeqsPlain[3] = {0x31E4DA33, 0x36375250, 0x3000A470};

} // namespace

// Chooses file and sequence from the message, the mission mode and the world. On false, *model is
// not written.
bool GmQuestCompleteModelFor(uint32_t msg, const void* payload, uint32_t mode, uint32_t world,
                             GmQuestModel* model) {
    switch (msg) {
    case UI_MSG_QUEST_COMPLETE:
        *model = {301094, 0x35E6AE29};
        return true;
    case UI_MSG_QUEST_COMPLETE_B:
        *model = {301107, 0x35E6AE29};
        return true;
    case UI_MSG_QUEST_COMPLETE_E:
        *model = {293044, 0xD08981E2};
        return true;
    case UI_MSG_QUEST_COMPLETE_MEDAL: {
        // The check has to come before the lookups, which index the tables with medal - 1: medal 1
        // reads entry 0, medal 3 entry 2.
        const uint32_t medal = static_cast<const UiMsgQuestCompleteMedal*>(payload)->medal;
        if (medal == CHAR_MISSION_MEDAL_NONE || medal >= CHAR_MISSION_MEDALS) {
            LogMsg(LOG_ERROR, "GmQuestComplete: msg.medal < CHAR_MISSION_MEDALS (medal %u)", medal);
            return false;
        }
        // With a nonzero mode the three worlds share one file. World 4 and medal 2 give file
        // 293044 with sequence 0x36375250.
        if (mode && (world == 2 || world == 4 || world == 5)) {
            *model = {293044, s_gmQcMedalSeqsMode[medal - 1]};
            return true;
        }
        if (!mode && world == 2) {
            *model = {175190, s_gmQcMedalSeqsPlain[medal - 1]};
            return true;
        }
        // With mode 0 the file depends on the world: worlds 4 and 5 share this one, while world 2
        // has its own above.
        if (!mode && (world == 4 || world == 5)) {
            *model = {229493, s_gmQcMedalSeqsPlain[medal - 1]};
            return true;
        }
        LogMsg(LOG_ERROR, "GmQuestComplete: no medal model for mode %u, world %u", mode, world);
        return false;
    }
    case UI_MSG_QUEST_COMPLETE_MISSION: {
        const auto& m = *static_cast<const UiMsgQuestCompleteMissionNonMedal*>(payload);
        // Mission messages have models for worlds 0 and 1 only.
        if (world > 1) {
            LogMsg(LOG_ERROR, "GmQuestComplete: no mission model for world %u", world);
            return false;
        }
        const uint32_t held = m.flagsHeld, gained = m.flagsGained;
        if (mode) {
            // With a nonzero mode, held and gained flags count alike. Primary held and secondary
            // gained gives 0x36375250, the same as both gained at once.
            const uint32_t f = held | gained;
            if (f & COMPLETION_FLAG_PRIMARY) {
                *model = {293044, (f & COMPLETION_FLAG_SECONDARY) ? 0x36375250u : 0xEED59343u};
                return true;
            }
            if (f & COMPLETION_FLAG_SECONDARY) {
                *model = {293044, 0xEFFC3528};
                return true;
            }
            LogMsg(LOG_ERROR, "GmQuestComplete: mission flags held %u, gained %u", held, gained);
            return false;
        }
        // With mode 0 something must have been gained by this message; flags held from before are
        // not enough.
        if (!(gained & (COMPLETION_FLAG_PRIMARY | COMPLETION_FLAG_SECONDARY))) {
            LogMsg(LOG_ERROR,
                   "GmQuestComplete: gained & (COMPLETION_FLAG_PRIMARY | COMPLETION_FLAG_SECONDARY)"
                   " (gained %u)",
                   gained);
            return false;
        }
        // The gained flag picks the line and the other flag, if held before, the variant. Primary
        // gained with secondary held gives 0xCB8A2E7F; both gained with none held gives
        // 0xEED59343.
        if (gained & COMPLETION_FLAG_PRIMARY)
            *model = {9179, (held & COMPLETION_FLAG_SECONDARY) ? 0xCB8A2E7Fu : 0xEED59343u};
        else
            *model = {9179, (held & COMPLETION_FLAG_PRIMARY) ? 0xB23844D1u : 0xEFFC3528u};
        return true;
    }
    default:
        return false;
    }
}

// The state hangs on the frame's parameter slot and is null before the create and after the
// destroy message, which is why the cases test s.
int GmQuestCompleteFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* s = static_cast<GmQuestCompleteState*>(hdr->param ? *hdr->param : nullptr);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->style |= GM_QC_STYLE_NORMALIZED_MOUSE;
        break;
    case FRAME_MSG_CREATE:
        // Built in place in MemAlloc memory, so the destroy case has to run the destructor itself
        // before MemFree; a plain delete would not match.
        s = new (MemAlloc(sizeof(GmQuestCompleteState), MEM_FLAG_ZERO, __FILE__))
            GmQuestCompleteState{frame, nullptr, nullptr, 0, 0, TArray<HGrModel>()};
        *hdr->param = s;
        FrameSetMouseInputMask(frame, 0, ~0u);
        // Subscribes to the whole id range, and the default case tests the same range, so the ids
        // must stay consecutive.
        for (uint32_t msg = UI_MSG_QUEST_COMPLETE; msg <= UI_MSG_QUEST_COMPLETE_E; ++msg)
            FrameSubscribe(frame, msg);
        FrameSubscribe(frame, FRAME_MSG_DRAW);
        // The first poll comes only after the full interval, which leaves time for a message to
        // arrive; a frame with nothing to show by then destroys itself.
        FrameSetTimer(frame, GM_QC_TIMER_POLL, GM_QUEST_COMPLETE_POLL);
        return 0;
    case FRAME_MSG_DESTROY:
        if (s) {
            IGmQcRelease(s);
            s->~GmQuestCompleteState();
            MemFree(s);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_TIMER:
        if (s)
            IGmQcTimer(s, static_cast<const FrameTimerMsg*>(param)->code);
        return 0;
    case FRAME_MSG_DRAW:
        // Nothing is drawn once the model is released, though the frame may live on for its texts.
        if (s && s->m_model && s->m_light && param)
            IGmQcDraw(s, static_cast<const FrameDrawMsg*>(param)->elapsed);
        break;
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        IGmQcLayout(frame, size.clientWidth, size.clientHeight);
        break;
    }
    case GM_QC_MSG_TEST_GET:
        // Answers 1 even without a state; the caller's result then keeps what it held.
        if (s && result)
            *static_cast<GmQuestCompleteTestState*>(result) = {s->file, s->sequence,
                                                               s->m_model != nullptr,
                                                               s->m_light != nullptr};
        return 1;
    default:
        if (s && hdr->msgId >= UI_MSG_QUEST_COMPLETE && hdr->msgId <= UI_MSG_QUEST_COMPLETE_E) {
            // Each message needs its data, even where the model follows from the id alone, because
            // the texts and rewards are read from it.
            if (!param) {
                LogMsg(LOG_ERROR, "GmQuestComplete: message 0x%x without its data", hdr->msgId);
                return 0;
            }
            IGmQcHandle(s, hdr->msgId, param);
            return 0;
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Keeps the pointer and does not copy the table, so it must outlive its use here; null brings back
// the product calls.
void GmQuestCompleteTestSetCalls(const GmQuestCompleteCalls* calls) {
    s_gmQcCalls = calls ? calls : &s_gmQcProductCalls;
}

GmQuestCompleteTestState GmQuestCompleteTestGet(FrameId frame) {
    // Starts zeroed, so a frame that does not answer reads as having no model and no light.
    GmQuestCompleteTestState out = {};
    FrameSendMessage(frame, GM_QC_MSG_TEST_GET, nullptr, &out);
    return out;
}
