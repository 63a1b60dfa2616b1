// The UI test kit on a real Direct3D 9 device (Windows, Wine's under Xvfb): the screens
// draw into the device's hidden 1024 x 768 window, one device shared by a suite, and a
// test reads the pixels back.
//
// Fixture `UiKitDeviceTest` (a UiKitTest whose frames render on the device; every case is
// skipped on a display without one, and fails with CI=true):
//   Render()            one turn: update, layout, content and a render of the whole UI;
//                       the back buffer is read at the render's end
//   RenderUntil(x, y, rgb)  renders until the pixel is the colour or 120 turns passed
//                       (art loads in the background); the last colour read
//   Rgb(x, y)           the last render's pixel at (x, y) of the screen, y up, as 0xRRGGBB
// The fixture art is one colour per file (uifix::Make: 0x808080 for every Art row, rows of
// UiCtlTestArtTable their own), so a pixel names the art drawn there.
#pragma once

#include "Kv/Ui/UiKit/UiKit.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <windows.h>

constexpr uint32_t UI_KIT_DEVICE_CX = 1024;
constexpr uint32_t UI_KIT_DEVICE_CY = 768;

inline std::vector<uint32_t>& UiKitDevicePixels() {
    static std::vector<uint32_t> pixels;
    return pixels;
}

// Reads the back buffer at the end of each render.
inline int UiKitDeviceReaderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_RENDER_END) {
        UiKitDevicePixels().assign(size_t(UI_KIT_DEVICE_CX) * UI_KIT_DEVICE_CY, 0);
        GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, {UI_KIT_DEVICE_CX, UI_KIT_DEVICE_CY},
                               UiKitDevicePixels().data());
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

inline void UiKitDeviceDrain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

class UiKitDeviceTest : public UiKitTest {
protected:
    static void SetUpTestSuite() {
        s_device() = Dx9TestCreateSuiteDevice(UI_KIT_DEVICE_CX, UI_KIT_DEVICE_CY, false);
    }
    static void TearDownTestSuite() {
        Dx9TestCloseSuiteDevice(s_device());
        UiKitDeviceDrain();
    }
    void SetUp() override {
        if (!s_device())
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        UiKitTest::SetUp();
        // From here the packets go to the device, not to the recorder.
        m_recorder.reset();
        GrDeviceSetCurrent(s_device());
        UiKitDevicePixels().clear();
        EventWindowSize size{UI_KIT_DEVICE_CX, UI_KIT_DEVICE_CY};
        EventInfo info{0, EVENT_WINDOW_SIZE, sizeof(size), nullptr, nullptr};
        FrameOnViewport(&info, &size);
        m_reader = FrameCreate(0, 0, 0, UiKitDeviceReaderProc, nullptr, nullptr);
        FrameSubscribe(m_reader, FRAME_MSG_RENDER_END);
    }
    void TearDown() override {
        if (!s_device())
            return;
        // What the screens made on the device goes while the device still takes it.
        FrameDestroy(m_reader);
        FrameDestroy(m_parent);
        m_parent = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        Render();
        m_recorder = std::make_unique<CGrDdiRecorder>();
        GrDeviceSetCurrent(m_device);
        UiKitTest::TearDown();
        UiKitDeviceDrain();
    }
    void Render() {
        uint32_t ms = 16;
        EventInfo tick{0, EVENT_TICK, sizeof(ms), nullptr, nullptr};
        FrameOnUpdate(&tick, &ms);
        EventInfo draw{0, EVENT_DRAW, sizeof(ms), nullptr, &m_drawResult};
        FrameOnRender(&draw, &ms);
        UiKitDeviceDrain();
    }
    uint32_t RenderUntil(uint32_t x, uint32_t y, uint32_t rgb) {
        uint32_t got = 0;
        for (int i = 0; i < 120; ++i) {
            Render();
            got = Rgb(x, y);
            if (got == rgb)
                break;
        }
        return got;
    }
    static uint32_t Rgb(uint32_t x, uint32_t y) {
        const std::vector<uint32_t>& pixels = UiKitDevicePixels();
        if (pixels.empty() || x >= UI_KIT_DEVICE_CX || y >= UI_KIT_DEVICE_CY)
            return 0xFFFFFFFF;
        return pixels[size_t(UI_KIT_DEVICE_CY - 1 - y) * UI_KIT_DEVICE_CX + x] & 0xFFFFFF;
    }
    static HGrDevice& s_device() {
        static HGrDevice device = nullptr;
        return device;
    }

    FrameId m_reader = 0;
    EventDrawResult m_drawResult = {};
};
