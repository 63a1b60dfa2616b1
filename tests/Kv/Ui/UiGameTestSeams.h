// What the tests of the Game frame and of the Root arm in its place: a quiet downloader for
// the loading screen, and a stand-in pregame frame.
#pragma once

#include "Kv/Ui/Loading/LdFrame.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiPregame.h"

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The loading screen's downloader, quiet, for tests that bring up the Game frame's
// screens: every file present, nothing to fetch.
inline const LdFrameTestSeams& UiGameTestLdSeams() {
    static const LdFrameTestSeams seams = {
        [](uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
           uint32_t* remaining) {
            *key = 1;
            *percent = *phase = *bytes = *rate = 0;
            *remaining = 0xFFFFFFFF;
        },
        [] {},
        [](uint32_t, uint32_t) {},
        [] {},
        [](IoAddr* addr) { *addr = {}; },
    };
    return seams;
}

// A stand-in pregame frame: answers the state query with the state a test gives it
// (UI_STATE_PREGAME_LOGIN at first) and the start of character creation with `begun`;
// other class messages go to `msg` when set.
struct UiGameTestPregame {
    uint32_t state = UI_STATE_PREGAME_LOGIN;
    uint32_t begun = 1;
    void (*msg)(uint32_t msg, const void* param) = nullptr;
};
inline UiGameTestPregame& UiGameTestPregameGet() {
    static UiGameTestPregame pregame;
    return pregame;
}
inline void UiGamePregameStandInSetState(uint32_t state) {
    UiGameTestPregameGet().state = state;
}
inline int UiGamePregameStandInProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const UiGameTestPregame& pregame = UiGameTestPregameGet();
    if (hdr->msgId == UI_PREGAME_MSG_GET_STATE && result) {
        *static_cast<uint32_t*>(result) = pregame.state;
        return 1;
    }
    if (hdr->msgId == UI_PREGAME_MSG_CREATE_BEGIN && result)
        *static_cast<uint32_t*>(result) = pregame.begun;
    if (hdr->msgId >= FRAME_MSG_EX && pregame.msg) {
        pregame.msg(hdr->msgId, param);
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}
