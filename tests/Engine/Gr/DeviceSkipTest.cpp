// Device-less runs: a skip on a developer's display, a failure under CI=true.
#include "support/DeviceSkip.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

void DeviceSkipSetCi(const char* value) {
#if defined(_WIN32)
    _putenv_s("CI", value ? value : "");
#else
    if (value)
        setenv("CI", value, 1);
    else
        unsetenv("CI");
#endif
}

void DeviceSkipProbe() {
    KV_SKIP_WITHOUT_DEVICE("no device in this probe");
}

class DeviceSkipTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* ci = std::getenv("CI");
        m_had = ci != nullptr;
        m_saved = ci ? ci : "";
    }
    void TearDown() override { DeviceSkipSetCi(m_had ? m_saved.c_str() : nullptr); }
    bool m_had = false;
    std::string m_saved;
};

TEST_F(DeviceSkipTest, OnlyCiTrueRequiresADevice) {
    const struct {
        const char* value;
        bool required;
    } cases[] = {{nullptr, false}, {"", false}, {"false", false}, {"1", false}, {"TRUE", false}, {"true", true}};
    for (const auto& c : cases) {
        DeviceSkipSetCi(c.value);
        EXPECT_EQ(KvTestDeviceRequired(), c.required) << (c.value ? c.value : "(unset)");
    }
    DeviceSkipSetCi("true");
    EXPECT_FATAL_FAILURE(DeviceSkipProbe(), "CI=true needs a graphics device: no device in this probe");
}

} // namespace
