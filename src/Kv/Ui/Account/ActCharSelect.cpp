#include "Kv/Ui/Account/ActFrame.h"
#include "Kv/Ui/Account/ActFrLogin.h"

#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/UiGame.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstring>
#include <new>

namespace {

// The panel's own record, for ActCharSelectPlay.
constexpr uint32_t ACT_CHAR_SELECT_MSG_SELF = FRAME_MSG_EX + 1;
// The automatic login's character is played (or created) on the turn after the list:
// the login's own handling, which opened this panel, ends first.
constexpr uint32_t ACT_CHAR_SELECT_TIMER_LOGIN_CHARACTER = 1;

struct ActCharSelect {
    TArray<NetCharacterSummary> characters;
    uint32_t selected = uint32_t(-1);
    char16_t loginCharacter[NET_CHARACTER_NAME_CHARS + 1] = {};
};

ActCharSelect* IActCharSelectGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<ActCharSelect*>(*hdr->param) : nullptr;
}

ActCharSelect* IActCharSelectFind(FrameId panel) {
    ActCharSelect* found = nullptr;
    FrameSendMessage(panel, ACT_CHAR_SELECT_MSG_SELF, nullptr, &found);
    return found;
}

// A record's name as a terminated text (records hold 20 characters without an end).
void IActCharSelectName(const NetCharacterSummary& record,
                        char16_t name[NET_CHARACTER_NAME_CHARS + 1]) {
    std::memcpy(name, record.name, sizeof(record.name));
    name[NET_CHARACTER_NAME_CHARS] = 0;
}

uint32_t IActCharSelectIndexOf(const ActCharSelect* panel, const char16_t* name) {
    for (uint32_t i = 0; i < panel->characters.Count(); ++i)
        if (!StrCmp(panel->characters[i].name, name, NET_CHARACTER_NAME_CHARS))
            return i;
    return uint32_t(-1);
}

void IActCharSelectShow(FrameId id, ActCharSelect* panel, uint32_t index) {
    panel->selected = index;
    char16_t name[NET_CHARACTER_NAME_CHARS + 1];
    IActCharSelectName(panel->characters[index], name);
    FrameNotifyParent(id, ACT_CHAR_SELECT_NOTIFY_SHOW, name, nullptr);
}

// The list from the client API: cleared, then each character with a model of its own,
// then the account's current character (else the first) shown.
void IActCharSelectList(FrameId id, ActCharSelect* panel) {
    FrameNotifyParent(id, ACT_CHAR_SELECT_NOTIFY_CLEAR, nullptr, nullptr);
    panel->characters.SetCount(0);
    panel->selected = uint32_t(-1);
    const uint32_t count = KcApiGetCharacterCount();
    for (uint32_t i = 0; i < count; ++i) {
        NetCharacterSummary record;
        if (!KcApiGetCharacterSummaryAt(i, &record))
            continue;
        panel->characters.Add(record);
        CCharModel* model = CCharModel::Create();
        model->AddRef();
        const ActCharSelectAdd add = {&record, model};
        FrameNotifyParent(id, ACT_CHAR_SELECT_NOTIFY_ADD, &add, nullptr);
        model->Release();
        if (!FrameIsValid(id))
            return;
    }
    if (!panel->characters.Count())
        return;
    char16_t current[NET_CHARACTER_NAME_CHARS];
    uint8_t charId[16];
    KcApiGetCurrentCharacter(current, charId);
    const uint32_t index = IActCharSelectIndexOf(panel, current);
    IActCharSelectShow(id, panel, index != uint32_t(-1) ? index : 0);
}

// The automatic login's character: played when the account has it; otherwise a new
// character in an empty slot after the listed ones (the parent opens character creation).
void IActCharSelectLoginCharacter(FrameId id, ActCharSelect* panel) {
    const uint32_t index = IActCharSelectIndexOf(panel, panel->loginCharacter);
    if (index != uint32_t(-1)) {
        IActCharSelectShow(id, panel, index);
        if (FrameIsValid(id))
            ActCharSelectPlay(id);
        return;
    }
    const ActCharSelectAdd empty = {nullptr, nullptr};
    FrameNotifyParent(id, ACT_CHAR_SELECT_NOTIFY_ADD, &empty, nullptr);
    if (!FrameIsValid(id))
        return;
    FrameNotifyParent(id, ACT_CHAR_SELECT_NOTIFY_CREATE,
                      reinterpret_cast<const void*>(uintptr_t(panel->characters.Count())), nullptr);
}

} // namespace

int ActCharSelectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    ActCharSelect* panel = IActCharSelectGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = new (MemAlloc(sizeof(ActCharSelect))) ActCharSelect();
        break;
    case FRAME_MSG_CREATED:
        if (!panel)
            break;
        IActCharSelectList(hdr->frameId, panel);
        if (FrameIsValid(hdr->frameId) && ActLoginTakeCharacter(panel->loginCharacter))
            FrameSetTimer(hdr->frameId, ACT_CHAR_SELECT_TIMER_LOGIN_CHARACTER, 0);
        break;
    case FRAME_MSG_TIMER:
        if (panel && param &&
            static_cast<const FrameTimerMsg*>(param)->code == ACT_CHAR_SELECT_TIMER_LOGIN_CHARACTER)
            IActCharSelectLoginCharacter(hdr->frameId, panel);
        return 0;
    case FRAME_MSG_DESTROY:
        if (panel) {
            panel->~ActCharSelect();
            MemFree(panel);
            *hdr->param = nullptr;
        }
        break;
    case ACT_CHAR_SELECT_MSG_GET_SELECTED:
        if (result && panel)
            *static_cast<uint32_t*>(result) = panel->selected;
        return 0;
    case ACT_CHAR_SELECT_MSG_SELF:
        if (result)
            *static_cast<ActCharSelect**>(result) = panel;
        return 0;
    case ACT_CHAR_SELECT_MSG_REFRESH:
        if (panel)
            IActCharSelectList(hdr->frameId, panel);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void ActCharSelectPlay(FrameId panel) {
    ActCharSelect* select = panel ? IActCharSelectFind(panel) : nullptr;
    if (!select || select->selected >= select->characters.Count())
        return;
    char16_t name[NET_CHARACTER_NAME_CHARS + 1];
    IActCharSelectName(select->characters[select->selected], name);
    UiPregamePlay play = {};
    std::memcpy(play.charId, select->characters[select->selected].id, sizeof(play.charId));
    play.name = name;
    FrameNotifyParent(panel, ACT_CHAR_SELECT_NOTIFY_PLAY, &play, nullptr);
}
