// The game controls at rest: a titled, sizable dialog with a tint, push buttons, a check
// box, a tooltip frame, a panel, a slider, a drop-down list and a scroll bar are built
// once; then 100 idle frames (layout and content update, nothing changes) must rebuild
// no content. Counts every repaint the frames get and every art, image and text record
// the skins add, and the time of an idle frame (no peer: the figure is the count).
// bench-libs: Ui Controls Frame Pref Param
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include "BenchUtil.h"
#include "UiBenchSetup.h"

#include <chrono>
#include <vector>

namespace {

uint32_t s_uiBenchRepaints;
uint32_t s_uiBenchRecords;

// Pushed on top of every frame of the window: counts its repaints.
int UiBenchCountProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE)
        ++s_uiBenchRepaints;
    return FrameDefProc(hdr, param, result);
}

void UiBenchFrame() {
    FrameLayoutRun();
    FrameContentOnUpdate(1.0f / 60);
}

} // namespace

int main() {
    UiBenchSession session;
    UiBenchStart(session, UiBenchAcceptAllDevice(session), 1920, 1080);
    UiCtlTestSetContentTap([](const UiCtlContentRecord&) { ++s_uiBenchRecords; });

    std::vector<FrameId> frames;
    FrameId window = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameAddClass(window, UiCtlDlgProc,
                  UI_CTL_DLG_STYLE_CLOSE | UI_CTL_DLG_STYLE_SIZE_X | UI_CTL_DLG_STYLE_SIZE_Y);
    FrameSetRect(window, {100, 100}, {600, 400});
    uint32_t tint = 0xBE3060C0;
    FrameSendMessage(window, UI_CTL_DLG_MSG_SET_COLOR, &tint, nullptr);
    frames.push_back(window);
    auto child = [&](FrameProc proc, uint32_t style, Coord2f at, Coord2f size) {
        FrameId id = FrameCreate(window, style, int32_t(frames.size()), proc, nullptr, nullptr);
        FrameSetRect(id, at, size);
        frames.push_back(id);
        return id;
    };
    for (int i = 0; i < 3; ++i) {
        FrameId button =
            child(UiCtlBtnProc, UI_CTL_BTN_STYLE_PUSH | (i ? 0 : UI_CTL_BTN_STYLE_EMPHASIS),
                  {20 + 130.0f * i, 20}, {120, 30});
        CtlBtnSetText(button, i ? u"Cancel" : u"OK");
    }
    FrameId check = child(UiCtlBtnProc, CTL_BTN_STYLE_CHECK, {20, 70}, {200, 24});
    CtlBtnSetText(check, u"Show again");
    CtlSetMsg72(check, 1);
    child(UiCtlSliderProc, 0, {20, 110}, {200, 32});
    child(UiCtlDropListProc, 0, {20, 160}, {200, 30});
    FrameId scroll = child(UiCtlScrollProc, 0, {560, 20}, {16, 300});
    CtlRangeMsg range{0, 100};
    CtlSetMsg80(scroll, reinterpret_cast<uintptr_t>(&range));
    CtlSetMsg78(scroll, 10);
    FrameId panel = child(nullptr, 0, {260, 60}, {280, 200});
    FrameAddClass(panel, UiCtlPanelProc, 0u);
    FrameId tip = FrameCreate(0, 0, 2, nullptr, nullptr, nullptr);
    FrameAddClass(tip, UiCtlTipProc, UI_CTL_TIP_FLAG_CLOSE);
    FrameSetRect(tip, {800, 600}, {240, 80});
    frames.push_back(tip);
    for (FrameId id : frames)
        FrameAddClass(id, UiBenchCountProc, 0u);

    UiBenchFrame();
    UiBenchFrame();
    uint32_t builtRepaints = s_uiBenchRepaints, builtRecords = s_uiBenchRecords;
    s_uiBenchRepaints = s_uiBenchRecords = 0;
    const int idleFrames = 100;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < idleFrames; ++i)
        UiBenchFrame();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::printf(
        "\nGame controls at rest: %u frames (dialog, 4 buttons, slider, drop-down list, scroll bar,"
        " panel, tooltip)\n",
        uint32_t(frames.size()));
    std::printf("%-34s %10s %10s\n", "case", "repaints", "records");
    std::printf("%-34s %10u %10u\n", "first two frames (build)", builtRepaints, builtRecords);
    std::printf("%-34s %10u %10u\n", "100 idle frames (content rebuilds)", s_uiBenchRepaints,
                s_uiBenchRecords);
    std::printf("idle frame: %.3f us (layout and content update)\n", seconds / idleFrames * 1e6);

    UiCtlTestSetContentTap(nullptr);
    UiBenchStop(session);
    return s_uiBenchRepaints || s_uiBenchRecords ? 1 : 0;
}
