/*
 * Runs a panel of two children, a text label and a name creator control, through one frame
 * procedure. Creation keeps the CrContext pointer in the frame's own parameter slot, where later
 * messages read it back. When the entry reports a change, the panel plays a sound, asks the entry
 * whether its text is valid and passes the answer to the context. Measuring and fetching the name
 * are answered here; the other messages end in FrameDefProc.
 */
#include "Kv/Ui/Char/CrName.h"

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiNameCreator.h"

#include <algorithm>

namespace {

constexpr uint32_t CR_NAME_PLACE_LABEL = 0x114;
constexpr uint32_t CR_NAME_PLACE_ENTRY = 0x130;
constexpr uint32_t CR_NAME_SHRINK_TOP = 16;

void (*s_crNameSoundProc)(uint32_t art);

void CrNameSound(uint32_t art) {
    if (s_crNameSoundProc) {
        s_crNameSoundProc(art);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    UiSoundPlay(path, false);
}

void CrNameCreate(FrameId id) {
    FrameAddClass(id, CtlDefProc, 0u);
    const CodedString label = TextEncodeId(CR_NAME_TEXT_LABEL);
    FrameId text = FrameCreate(id, CR_NAME_STYLE, CR_NAME_CHILD_LABEL, CtlTextProc, &label, nullptr);
    FrameSetTextStyle(text, CR_NAME_LABEL_TEXT_STYLE);
    FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                     reinterpret_cast<const void*>(uintptr_t(CR_NAME_LABEL_COLOR)), nullptr);
    const uint32_t type = NAME_CREATOR_CHARACTER;
    FrameId entry =
        FrameCreate(id, CR_NAME_STYLE, CR_NAME_CHILD_ENTRY, UiNameCreatorFrameProc, &type, nullptr);
    FrameSetKeyFocus(entry);
}

// The entry is asked for its verdict after the change. If the entry is missing, valid stays 0 and
// the context is told the name is not valid.
void CrNameChanged(FrameId id, CrContext* context) {
    CrNameSound(CR_NAME_SOUND_CHANGED);
    uint32_t valid = 0;
    if (FrameId entry = FrameGetChild(id, CR_NAME_CHILD_ENTRY))
        FrameSendMessage(entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
    if (context)
        CrContextSetNameValid(context, valid != 0);
}

// The label takes its place in the full client area first; the margins then shrink by the gap, so
// the entry is placed in what remains. Both calls work on one rectangle, so the order matters.
void CrNameLayout(FrameId id, float width, float height) {
    Rect2f margins = {0, 0, width, height};
    if (FrameId label = FrameGetChild(id, CR_NAME_CHILD_LABEL))
        FrameMarginsPlace(label, CR_NAME_PLACE_LABEL, &margins, nullptr);
    FrameMarginsShrink(CR_NAME_GAP, CR_NAME_SHRINK_TOP, &margins);
    if (FrameId entry = FrameGetChild(id, CR_NAME_CHILD_ENTRY))
        FrameMarginsPlace(entry, CR_NAME_PLACE_ENTRY, &margins, nullptr);
}

// The children stack: the wider one sets the width, and the heights add up with the gap. A 100x20
// label over a 180x30 entry gives 180x54. A missing child counts as 0x0, but the gap stays.
Coord2f CrNameMeasure(FrameId id, Coord2f available) {
    Coord2f label{0, 0}, entry{0, 0};
    if (FrameId child = FrameGetChild(id, CR_NAME_CHILD_LABEL))
        label = FrameMeasure(child, available);
    if (FrameId child = FrameGetChild(id, CR_NAME_CHILD_ENTRY))
        entry = FrameMeasure(child, available);
    return {std::max(label.x, entry.x), label.y + CR_NAME_GAP + entry.y};
}

} // namespace

int CrNameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlPanelProc;
        break;
    // The parameter points to the context pointer; without it null is stored, which CrNameChanged
    // checks for.
    case FRAME_MSG_CREATE:
        *hdr->param = param ? *static_cast<CrContext* const*>(param) : nullptr;
        CrNameCreate(id);
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode == CR_NAME_CHILD_ENTRY &&
            notify->notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED)
            CrNameChanged(id, static_cast<CrContext*>(*hdr->param));
        break;
    }
    case FRAME_MSG_RESIZED: {
        const auto* resized = static_cast<const FrameResizedMsg*>(param);
        CrNameLayout(id, resized->clientWidth, resized->clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto* measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired = CrNameMeasure(id, {measure->availWidth, measure->availHeight});
        return 0;
    }
    case CHAR_CREATE_MSG_GET_NAME: {
        const auto* msg = static_cast<const CharCreateNameMsg*>(param);
        if (!msg || !msg->destination || !msg->capacity)
            return 0;
        // The terminator goes in before the entry is asked, so a missing entry yields an empty
        // name instead of stale text. The capacity travels as a word in the pointer parameter.
        msg->destination[0] = 0;
        if (FrameId entry = FrameGetChild(id, CR_NAME_CHILD_ENTRY))
            FrameSendMessage(entry, UI_NAME_CREATOR_MSG_GET_TEXT,
                             reinterpret_cast<const void*>(uintptr_t(msg->capacity)),
                             msg->destination);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void CrNameTestSetSoundProc(void (*proc)(uint32_t art)) {
    s_crNameSoundProc = proc;
}
