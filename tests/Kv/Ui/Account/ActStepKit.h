// The login steps' dialogs on the UI test kit: a parent that hears their notifications,
// the recording client API of the steps (lines in the kit's Api() log: "accounts",
// "choose <name>", "secondary <code> <remember>", "resend", "email <address> <password
// length>"), the portal's account list and the account name the tests set.
#pragma once

#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Agent/Agent.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Account/ActDlgStep.h"

#include <cstring>
#include <string>
#include <vector>

struct ActStepHeard {
    uint32_t id;
    uintptr_t word;    // the data as a word
    std::string text;  // the data as a text, for the notifications that carry one
    std::vector<uint8_t> bytes; // the change-e-mail record
};

struct ActStepState {
    std::vector<ActStepHeard> heard;
    std::vector<const char16_t*> names;
    uint32_t count = 0;
    bool noNames = false;
    std::u16string accountName = u"player@example.net";
    // Which notifications carry a text, and which the 260-byte record.
    uint32_t textNotify = 0;
    uint32_t recordNotify = 0;
};
inline ActStepState& ActStep() {
    static ActStepState state;
    return state;
}

inline int ActStepParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        ActStepHeard heard = {note->notifyId, reinterpret_cast<uintptr_t>(note->data), {}, {}};
        if (note->notifyId == ActStep().textNotify && note->data)
            heard.text = UiKitNarrow(static_cast<const char16_t*>(note->data));
        if (note->notifyId == ActStep().recordNotify && note->data) {
            auto bytes = static_cast<const uint8_t*>(note->data);
            heard.bytes.assign(bytes, bytes + 260);
        }
        ActStep().heard.push_back(heard);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

inline const ActStepApi& ActStepApiTable() {
    static const ActStepApi api = {
        [](NetGameAccountList* out) {
            UiKitLog().api.push_back("accounts");
            out->names = ActStep().noNames ? nullptr : ActStep().names.data();
            out->count = ActStep().count;
        },
        [](const char16_t* name) { UiKitLog().api.push_back("choose " + UiKitNarrow(name)); },
        [](const char16_t* code, uint32_t remember) -> uint32_t {
            UiKitLog().api.push_back("secondary " + UiKitNarrow(code) + " " +
                                     std::to_string(remember));
            return 0;
        },
        [] { UiKitLog().api.push_back("resend"); },
        [](const char16_t* address, const char16_t* password) {
            UiKitLog().api.push_back("email " + UiKitNarrow(address) + " " +
                                     std::to_string(std::char_traits<char16_t>::length(password)));
        },
        [](char16_t* buffer, uint32_t chars) {
            StrCopy(buffer, ActStep().accountName.c_str(), chars);
        },
    };
    return api;
}

class ActStepTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        ActStep() = {};
        ActStepTestSetApi(&ActStepApiTable());
        // The character client registers its agents: the agents' context goes with it.
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        m_host =
            FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, ActStepParentProc, nullptr, nullptr);
    }
    void TearDown() override {
        ActStepTestSetApi(nullptr);
        UiKitTest::TearDown();
    }
    // The dialog as a 400 x 400 child of the hearing parent, laid out.
    FrameId OpenDialog(FrameProc proc, const void* createParam, Coord2f size = {400, 400}) {
        const FrameId dialog = FrameCreate(m_host, 0, 0, proc, createParam, nullptr);
        FrameSetRect(dialog, {100, 100}, size);
        Turn();
        return dialog;
    }
    static std::vector<uint32_t> HeardIds() {
        std::vector<uint32_t> ids;
        for (const ActStepHeard& heard : ActStep().heard)
            ids.push_back(heard.id);
        return ids;
    }
    static std::u16string EditText(FrameId edit) {
        char16_t text[256] = {};
        CtlEditGetText(edit, 256, text);
        return text;
    }
    static std::u16string MarkupCoded(FrameId text) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(text, &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    // A message frame's OK, as the player presses it: the frame tells its parent and goes.
    static void Confirm(FrameId message) {
        Notify(FrameGetChild(message, 0), DLG_MSG_NOTIFY_BTN5);
    }

    FrameId m_host = 0;
};
