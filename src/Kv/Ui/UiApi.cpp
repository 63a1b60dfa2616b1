#include "Kv/Ui/UiApi.h"

#include "Base/Os/Product.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/MdlImpostor.h"
#include "Kv/Main/MainCli.h"
#include "Kv/Ui/UiAlert.h"

namespace {

// Safe video mode's size; the stand-in takes it for the preferred mode too.
constexpr uint32_t UI_SHELL_SAFE_CX = 800;
constexpr uint32_t UI_SHELL_SAFE_CY = 600;
constexpr uint32_t UI_SHELL_CX = 1024;
constexpr uint32_t UI_SHELL_CY = 768;

struct UiShellState {
    UiStandInState standIn;
    MainLoginRecord record;
    bool haveRecord;
    UiPregameProc pregame;
    HGrDevice device;
};
UiShellState s_uiShell;

} // namespace

bool UiInitialize(const MainLoginRecord* record) {
    UiShellState& s = s_uiShell;
    ++s.standIn.initializes;
    MemCopy(&s.record, record, sizeof(s.record));
    s.haveRecord = true;
    bool safe = s.record.safeVideoMode != 0;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    bool valid = false;
    if (device) {
        GrDeviceSetTitle(device, ProductGetName());
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX,
                          safe ? UI_SHELL_SAFE_CX : UI_SHELL_CX);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY,
                          safe ? UI_SHELL_SAFE_CY : UI_SHELL_CY);
        valid = GrDeviceValidate(device);
    }
    if (!valid) {
        if (device)
            HandleClose(device);
        MemWipe(&s.record, sizeof(s.record));
        s.haveRecord = false;
        LogMsg(LOG_ERROR, "Ui: no graphics device; shutting down");
        UiAlertNo3d();
        EventQuit();
        return false;
    }
    s.device = device;
    // The frames take the context's turns and draw the UI each turn.
    FrameInitialize(device);
    CtlStartup();
    MdlImpostorInitialize();
    return true;
}

void UiShutdown() {
    UiShellState& s = s_uiShell;
    ++s.standIn.shutdowns;
    if (s.device) {
        MdlImpostorShutdown();
        FrameShutdown();
        HandleClose(s.device);
        s.device = nullptr;
    }
    MemWipe(&s.record, sizeof(s.record));
    s.haveRecord = false;
    LogMsg(LOG_DEBUG, "Ui: shut down");
}

void UiCreateRoot() {
    UiShellState& s = s_uiShell;
    ++s.standIn.roots;
    if (s.pregame && s.haveRecord) {
        s.pregame(&s.record);
        return;
    }
    LogMsg(LOG_PERF, "Ui: no screens yet; shutting down");
    EventQuit();
}

const MainLoginRecord* UiGetInitBlock() {
    return s_uiShell.haveRecord ? &s_uiShell.record : nullptr;
}

void UiWipeLoginPassword() {
    MemWipe(s_uiShell.record.password, sizeof(s_uiShell.record.password));
}

void UiSetPregameProc(UiPregameProc proc) {
    s_uiShell.pregame = proc;
}

const UiStandInState& UiStandInGet() {
    return s_uiShell.standIn;
}

void UiStandInReset() {
    UiShellState& s = s_uiShell;
    MemWipe(&s.record, sizeof(s.record));
    s.standIn = {};
    s.haveRecord = false;
}

bool UiCreateDevice(HGrDevice* device, bool) {
    *device = nullptr;
    return false;
}

UiState UiGetState() {
    return UI_STATE_NONE;
}

HSound UiSoundPlay(const char16_t*, bool) {
    return nullptr;
}

uint32_t UiSkillGetIcon(uint32_t) {
    return 0;
}

void UiGetMissionDistrictPrefs(uint32_t, int32_t* territory, int32_t* language) {
    *territory = 0;
    *language = 0;
}

uint32_t UiTerritoryGetNameId(int32_t) {
    return 0;
}

bool UiUrlIsWiki(const char*) {
    return false;
}

void UiUrlOpen(uint32_t) {}

void UiUrlOpenText(const char*) {}

void UiUrlOpenWide(const char16_t*) {}

uint32_t UiCalcAnchorFlags(const float*, const float*, const float*, bool) {
    return 0;
}

void UiPrefGetValueList(uint32_t, const uint32_t** values, uint32_t* count) {
    *values = nullptr;
    *count = 0;
}
