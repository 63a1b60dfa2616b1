// fuzz-libs: GameModules Map
// Cut-scene script bytes as the server downloads them: parsed, given character tokens,
// begun, every track started and run for a bounded time, the camera read each frame.
// Bad bytes are logged and dropped, never an assertion; the event list keeps to its
// cap and the camera's field of view to its range.
#include "FuzzCheck.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliScript.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

int FuzzCiScriptCameraProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CAMERA_GET_VIEW) {
        auto* view = static_cast<const CinematicCameraView*>(param);
        *view->position = {300, 40, -200};
        *view->lookAt = {0, 0, 0};
        *view->fov = 1;
    }
    return FrameDefProc(hdr, param, result);
}

bool FuzzCiScriptValid(uint32_t agent) {
    return agent == 7;
}
void FuzzCiScriptPosition(uint32_t, Coord3f* position) {
    *position = {10, 20, 30};
}
float FuzzCiScriptHeight(uint32_t) {
    return 150;
}
void FuzzCiScriptMode(bool) {}
void FuzzCiScriptView(uint32_t, uint32_t, uint32_t, uint32_t) {}
void FuzzCiScriptVoice(uint32_t, HandleRec*) {}
void FuzzCiScriptUnvoice(uint32_t) {}

const CinematicCliViewCalls s_fuzzCiScriptViews = {
    FuzzCiScriptValid, FuzzCiScriptPosition, FuzzCiScriptHeight,  FuzzCiScriptMode,
    FuzzCiScriptView,  FuzzCiScriptVoice,    FuzzCiScriptUnvoice,
};

bool FuzzCiScriptSetUp() {
    TextStartup();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TimeSetRealTime(0x12345678, 0x01d00000, 1000);
    FrameInitialize();
    const FrameId frame = FrameCreate(0, 0, 0, FuzzCiScriptCameraProc, nullptr, nullptr);
    FrameSubscribe(frame, UI_MSG_CAMERA_GET_VIEW);
    CinematicCliInstallViewCalls(&s_fuzzCiScriptViews);
    std::atexit([] {
        FrameShutdown();
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    });
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_fuzzCiScriptReady = FuzzCiScriptSetUp();
    if (!s_fuzzCiScriptReady || size > (1u << 16))
        return 0;
    auto* script = new CinematicScript(data, uint32_t(size));
    script->AddCharToken(1, 7, u"Ann");
    script->AddCharToken(2, 8, u"Bob"); // no valid agent
    script->Begin();
    const uint32_t tracks = script->TrackCount() < 16 ? script->TrackCount() : 16;
    for (uint32_t track = 0; track < tracks; ++track)
        script->StartTrack(track);
    for (uint32_t frame = 0; frame < 200 && !script->EventsEmpty(); ++frame) {
        script->Advance(0.25f);
        FuzzCheck(script->EventCount() <= CINE_EVENT_LIMIT);
        Coord3f position, lookAt;
        float fov = 0;
        uint32_t flags = 0;
        if (script->GetCamera(&position, &lookAt, &fov, &flags))
            FuzzCheck(fov >= 0.5f && fov <= 2.4f && !(flags & ~2u));
    }
    script->Finish();
    FuzzCheck(script->EventsEmpty());
    script->End();
    delete script;
    return 0;
}
