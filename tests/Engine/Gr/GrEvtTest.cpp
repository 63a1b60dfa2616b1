/*
 * Covers the one device that the event layer binds. EvtGrSetDevice sends the device's settings to
 * the back end and holds the device until EvtGrShutdown lets it go, so the creator may close its
 * own handle in between. A recorder captures the back end's packets, and refused calls end the
 * process.
 */
#include "Engine/Gr/GrEvt.h"

#include "Base/Rtl/Handle.h"
#include "GrDdiRecorder.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
const auto kEvtExits = ::testing::ExitedWithCode(1);

class GrEvtTest : public GrTest {};

TEST_F(GrEvtTest, TheBindingKeepsTheDeviceUntilShutDown) {
    CGrDdiRecorder rec;
    uint32_t before = IGrDeviceGetCount();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    rec.Clear();
    EvtGrSetDevice(device);
    // Its settings reach the back end at once.
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_APPLY_SETTINGS));
    EXPECT_EXIT(EvtGrSetDevice(device), kEvtExits, HasSubstr("!s_grDevice"));
    // The creator lets go: the device lives on until the interactive context ends.
    HandleClose(device);
    EXPECT_EQ(IGrDeviceGetCount(), before + 1);
    rec.Clear();
    EvtGrShutdown();
    EXPECT_EQ(IGrDeviceGetCount(), before);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_DESTROY_DEVICE));
    EXPECT_EXIT(EvtGrShutdown(), kEvtExits, HasSubstr("s_grDevice"));
    EXPECT_EXIT(EvtGrSetDevice(nullptr), kEvtExits, HasSubstr("device"));
}

TEST_F(GrEvtTest, RefusedSettingsAreFatal) {
    CGrDdiRecorder rec;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    // The recorder answers the settings request with a failure, so binding must stop with a fatal
    // error instead of keeping the device.
    rec.SetAnswer(DDI_APPLY_SETTINGS, DDI_RESULT_SETTINGS_FAILED);
    EXPECT_EXIT(EvtGrSetDevice(device), kEvtExits, HasSubstr("Failed to validate Gr device"));
    HandleClose(device);
}

} // namespace
