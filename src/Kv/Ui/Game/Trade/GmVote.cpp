// The vote dialog.
#include "Kv/Ui/Game/Trade/GmVote.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiTip.h"

namespace {

using Ui::CLayout;

// One row per reason, and the row's index is the reason's number, which is what the preference
// stores and CharCliVote receives. Reordering rows therefore changes what a stored preference
// means.
struct VoteReason {
    // Child code of the reason's button, which also sets its place from top to bottom. These
    // values must be a permutation of 0 to CHAR_VOTES - 1, because the buttons are created, laid
    // out and recognised in clicks by that range.
    int32_t button;
    uint32_t label;
    uint32_t description;
};
// Reason 0 sits on button 3 and reason 2 on button 0, so a button code must go through
// GmVoteButtonReason before it is used as an index here.
constexpr VoteReason s_voteReasons[CHAR_VOTES] = {
    {3, 77608, 77609}, {1, 77610, 77611}, {0, 77613, 77614},
    {5, 77615, 77616}, {2, 77617, 77618}, {4, 83740, 83741},
};
// What a stored reason past the table shows and sends.
constexpr uint32_t VOTE_REASON_FALLBACK = 2;

constexpr uint32_t VOTE_REASON_STYLE = 0x40300;
constexpr uint32_t VOTE_CANCEL_STYLE = 0x22300;
constexpr uint32_t VOTE_SUBMIT_STYLE = 0x20300;
constexpr uint32_t VOTE_BTN_CLASS_FLAG = 2;
constexpr uint32_t VOTE_TEXT_HEADING = 77607;
constexpr uint32_t VOTE_TEXT_CANCEL = 24;
constexpr uint32_t VOTE_TEXT_SUBMIT = 77606;
constexpr uint32_t VOTE_TEXT_LEECH_OFF = 77612;
constexpr uint32_t VOTE_TIP_OWNER_FLAGS = 10;
constexpr float VOTE_TIP_OFFSET = 5;

constexpr uint32_t VOTE_ART = 144535;
constexpr uint32_t VOTE_LIST_FORMAT = 17;
constexpr uint32_t VOTE_LIST_WORD = 7;
constexpr uint32_t VOTE_LIST_FLAGS = 18;
constexpr uint32_t VOTE_IMAGE = 1;
constexpr float VOTE_IMAGE_SIZE = 64;
constexpr float VOTE_MIN_WIDTH = 450;
constexpr float VOTE_DESCRIPTION_MIN_HEIGHT = 80;
constexpr float VOTE_SPACE = 8;

// Shared by every vote dialog: OnClassInit creates it, OnClassShutdown closes it, and instances
// only pass the handle to their image child.
HFrameImageList s_voteImageList;

struct CGmVote final : CtlInstance<CGmVote> {
    // The dialog's own copy of the name, terminator included, kept because the vote is sent long
    // after the create parameter was read.
    TArray<char16_t> m_name;

    static void OnClassInit() {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(VOTE_ART, path);
        s_voteImageList = FrameImageListCreateFromArt(VOTE_LIST_FORMAT, VOTE_LIST_WORD,
                                                      VOTE_LIST_FLAGS, {64, 64}, {256, 64}, path, 4);
    }
    static void OnClassShutdown() {
        HandleCloseIfValid(s_voteImageList);
        s_voteImageList = nullptr;
    }

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(const void* createParam) {
        auto create = static_cast<const GmVoteCreate*>(createParam);
        ASSERT_MSG(create && create->name, "create.name");
        const uint32_t length = StrLen(create->name);
        // The count includes the terminator, so an empty name still gives one element, and the
        // loop's <= copies the zero as well.
        m_name.SetCount(length + 1);
        for (uint32_t i = 0; i <= length; ++i)
            m_name[i] = create->name[i];

        const FrameId id = m_frameId;
        const CtlImageListImage image = {s_voteImageList, VOTE_IMAGE};
        FrameCreate(id, 0, GM_VOTE_IMAGE, CtlImageListProc, &image, nullptr);
        const FrameId heading =
            FrameCreate(id, 0, GM_VOTE_HEADING, CtlTextMlProc, nullptr, nullptr);
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, m_name.Ptr()),
                                    TEXT_PARAM_END};
        TextWordArray words;
        CtlTextMlSetCodedText(heading, TextEncodeIdParamsTo(&words, VOTE_TEXT_HEADING, params));
        // The loop runs by button position and looks up the reason for each one: button 0 finds
        // reason 2 and takes label 77613.
        for (int32_t button = 0; button < int32_t(CHAR_VOTES); ++button) {
            const FrameId frame =
                FrameCreate(id, VOTE_REASON_STYLE, button, UiCtlBtnProc, nullptr, nullptr);
            CtlBtnSetCodedText(frame,
                               TextEncodeId(s_voteReasons[GmVoteButtonReason(button)].label));
        }
        FrameCreate(id, 0, GM_VOTE_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
        const FrameId cancel =
            FrameCreate(id, VOTE_CANCEL_STYLE, GM_VOTE_CANCEL, UiCtlBtnProc, nullptr, nullptr);
        CtlBtnSetCodedText(cancel, TextEncodeId(VOTE_TEXT_CANCEL));
        const FrameId submit =
            FrameCreate(id, VOTE_SUBMIT_STYLE, GM_VOTE_SUBMIT, UiCtlBtnProc, nullptr, nullptr);
        CtlBtnSetCodedText(submit, TextEncodeId(VOTE_TEXT_SUBMIT));
        for (FrameId button : {cancel, submit})
            FrameSetClassFlags(button, UiCtlBtnProc, VOTE_BTN_CLASS_FLAG, 0);

        // This must come before ShowReason, which reads the button's enabled state to decide
        // whether the remembered reason can be shown.
        if (!create->enableLeech) {
            const FrameId leech = Child(GmVoteReasonButton(CHAR_VOTE_LEECH));
            FrameEnable(leech, 0);
            const char16_t* tip = TextEncodeId(VOTE_TEXT_LEECH_OFF);
            // The size is in bytes and covers the terminator: a coded text of 10 units gives (10 +
            // 1) * 2 = 22.
            FrameSetTip(leech, 0, UiTipTextProc, tip,
                        uint32_t((StrLen(tip) + 1) * sizeof(char16_t)));
            const float offset[2] = {VOTE_TIP_OFFSET, VOTE_TIP_OFFSET};
            FrameSetTipPlacement(leech, VOTE_TIP_OWNER_FLAGS, 0, offset);
        }
        ShowReason();
    }

    // The remembered reason; a stored value past the table (the preference is kept without
    // a range check) reads as the fallback.
    static uint32_t Reason() {
        // The preference is read afresh on each call and a bad value is not written back, so the
        // error is logged again each time until a reason is clicked.
        const uint32_t reason = PrefGetValue(PREF_VALUE_VOTE);
        if (reason >= CHAR_VOTES) {
            LogMsg(LOG_ERROR, "GmVote: stored reason %u is unknown; %u is shown", reason,
                   VOTE_REASON_FALLBACK);
            return VOTE_REASON_FALLBACK;
        }
        return reason;
    }

    // The reason shown: the remembered one, or the fallback when its button is off.
    uint32_t ShownReason() const {
        uint32_t reason = Reason();
        // Only the leech button is ever turned off here, so the fallback must stay a different
        // reason. The preference is left alone: a remembered leech vote shows as reason 2 in this
        // dialog and returns in one where leech is enabled.
        if (!FrameIsEnabled(Child(GmVoteReasonButton(reason)))) {
            ASSERT_MSG(reason == CHAR_VOTE_LEECH, "reason == CHAR_VOTE_LEECH");
            reason = VOTE_REASON_FALLBACK;
        }
        return reason;
    }

    void ShowReason() {
        const uint32_t reason = ShownReason();
        // Every button gets a message, 1 for the shown reason and 0 for the others, which keeps
        // exactly one checked. The flag travels in the pointer itself and must not be
        // dereferenced.
        for (uint32_t other = 0; other < CHAR_VOTES; ++other)
            FrameSendMessage(Child(GmVoteReasonButton(other)), CTL_BTN_MSG_SET_CHECK,
                             reinterpret_cast<const void*>(uintptr_t(other == reason)), nullptr);
        CtlTextMlSetCodedText(Child(GM_VOTE_DESCRIPTION),
                              TextEncodeId(s_voteReasons[reason].description));
    }

    // An outer row holds the image and a column; the column stacks heading, reason buttons,
    // description and a last row with submit and cancel. The three End calls close that inner row,
    // the column and the outer row, in that order.
    void OnLayoutCreated(CLayout*) override {
        m_layout.Clear();
        m_layout.BeginRow(0, 0, 1);
        m_layout.AddFrame(GM_VOTE_IMAGE, 0, 0, 0)
            ->SetDims({VOTE_IMAGE_SIZE, VOTE_IMAGE_SIZE}, CLayout::DIMS_MIN);
        m_layout.AddSpace(VOTE_SPACE, 0, 1);
        m_layout.BeginColumn(0, 0, 1)->SetDims({VOTE_MIN_WIDTH, 0}, CLayout::DIMS_MIN);
        m_layout.AddFrame(GM_VOTE_HEADING, 0, 0, 1);
        for (int32_t button = 0; button < int32_t(CHAR_VOTES); ++button) {
            m_layout.AddSpace(VOTE_SPACE, 1, 0);
            m_layout.AddFrame(button, 0, 0, 1);
        }
        m_layout.AddSpace(VOTE_SPACE, 1, 0);
        m_layout.AddFrame(GM_VOTE_DESCRIPTION, 0, 0, 1)
            ->SetDims({0, VOTE_DESCRIPTION_MIN_HEIGHT}, CLayout::DIMS_MIN);
        m_layout.AddSpace(VOTE_SPACE, 1, 0);
        m_layout.BeginRow(2, 0, 1);
        m_layout.AddFrame(GM_VOTE_SUBMIT, 0, 0, 0);
        m_layout.AddSpace(VOTE_SPACE, 0, 1);
        m_layout.AddFrame(GM_VOTE_CANCEL, 0, 0, 0);
        m_layout.End();
        m_layout.End();
        m_layout.End();
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId != FRAME_MSG_NOTIFY || !param)
            return;
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (note.notifyId != CTL_BTN_NOTIFY_CLICKED)
            return;
        // Reason buttons use their position as child code, so this range test separates them from
        // the cancel and submit codes.
        if (note.childCode >= 0 && note.childCode < int32_t(CHAR_VOTES)) {
            // Stored before ShowReason, which reads the choice back from the preference. The click
            // is remembered at once, even if the dialog is then cancelled.
            PrefSetValue(PREF_VALUE_VOTE, GmVoteButtonReason(note.childCode));
            ShowReason();
        } else if (note.childCode == GM_VOTE_CANCEL) {
            FrameDestroy(m_frameId);
        } else if (note.childCode == GM_VOTE_SUBMIT) {
            // Sent before the frame is destroyed, since both the name and the button state behind
            // ShownReason belong to this dialog. Using ShownReason rather than the raw preference
            // makes the vote match what is checked on screen.
            CharCliVote(m_name.Ptr(), ShownReason());
            FrameDestroy(m_frameId);
        }
    }
};

} // namespace

int32_t GmVoteReasonButton(uint32_t reason) {
    ASSERT_MSG(reason < CHAR_VOTES, "reason < CHAR_VOTES");
    return s_voteReasons[reason].button;
}

// Inverse of GmVoteReasonButton, found by searching the table: button 4 matches the last row and
// gives reason 5. A code that no row holds asserts, and yields 0 if execution continues.
uint32_t GmVoteButtonReason(int32_t button) {
    for (uint32_t reason = 0; reason < CHAR_VOTES; ++reason)
        if (s_voteReasons[reason].button == button)
            return reason;
    ASSERT_MSG(false, "button < CHAR_VOTES");
    return 0;
}

int GmVoteFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGmVote::Proc(hdr, param, result);
}
