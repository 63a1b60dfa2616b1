// The OpenGL ES back end's tests: the stand-in libraries of the build (gles\libEGL.dll and
// gles\libGLESv2.dll beside the test program) with their journal, switches and pixel
// read, a callback table with scripted metrics, textures and materials, and packet
// helpers that drive the entry as the core does.
#pragma once

#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/GrTestFixture.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the scripted callbacks answer and what they were told.
struct GlTestScript {
    std::map<uint32_t, uint32_t> metrics; // present metrics of the current mode
    uint32_t mode = GR_MODE_WINDOWED;
    std::vector<std::array<uint32_t, 3>> dirtyMetrics; // metric, value, markDirty of each set
    std::map<uint32_t, uint32_t> counters;             // performance counter -> sum
    std::vector<uint32_t> listReads;                   // texture list ids read
    std::vector<std::pair<uint32_t, uint32_t>> idBits; // kind, id
    // Textures: per id the flags and the (format, bits) offers in quality order.
    std::map<uint32_t, uint32_t> textureFlags;
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> textureOffers;
    // Materials: binary or not; per pass call the definitions the material fills for a
    // budget (it fills min(budget, its count)), whether that is the last pass, and a
    // budget above which the final definition's trailing words are spoilt.
    std::map<uint32_t, bool> binary;
    uint32_t passStages = 2;
    uint32_t passesUntilLast = 1; // 0: never last
    uint32_t spoilAbove = 99;
    std::vector<uint32_t> budgets; // budget seen by each call
    // Sent a display change while the title is read (settings are being applied then).
    HWND displayChangeOnTitle = nullptr;
};
GlTestScript& GlTestScriptGet();
const GrDdiCallbacks& GlTestCallbacks();

// The stand-ins' side: journal lines, switches, the cleared pixels.
class CGlTestStub {
public:
    bool Load();
    std::vector<std::string> Journal();
    void ClearJournal();
    bool SetSwitch(const char* function, int mode);
    void ClearSwitches();
    // RGBA of one pixel of the current draw buffer (origin at the bottom left).
    bool ReadPixel(int x, int y, uint8_t rgba[4]);
    static std::u16string Path(const char16_t* name);

private:
    HMODULE m_egl = nullptr;
    HMODULE m_gles = nullptr;
};

// "%p" as the stand-in writes it.
std::string GlTestPtr(const void* pointer);

class GlTest : public GrTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a buffer on the entry for the device index.
    uint32_t Run(CGrPacketWriter& writer, uint32_t device = 1);
    uint32_t Create(uint32_t device = 1, uint32_t adapter = 0);
    uint32_t ApplySettings(uint32_t mask = DDI_SETTINGS_NEW_DEVICE, uint32_t device = 1);
    uint32_t Destroy(uint32_t device = 1);
    uint32_t Clear(uint32_t flags, uint32_t color, uint32_t device = 1);
    uint32_t EndFrame(bool skip, uint32_t device = 1);
    uint32_t Viewport(float x0, float y0, float x1, float y1, bool immediate, uint32_t device = 1);
    // A created device with its surface.
    GlContext* Ready(uint32_t device = 1);

    CGlTestStub m_stub;
    std::u16string m_egl;
    std::u16string m_gles;
};

// Wider than a captioned window's least width.
constexpr uint32_t GL_TEST_CX = 200;
constexpr uint32_t GL_TEST_CY = 100;
