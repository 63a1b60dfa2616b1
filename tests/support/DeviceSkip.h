// Tests that need a Direct3D 9 device skip without one on a developer's display; a CI
// run (CI=true) fails them instead, so a broken Wine or Mesa set-up cannot pass green.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool KvTestDeviceRequired() {
    const char* ci = std::getenv("CI");
    return ci && !std::strcmp(ci, "true");
}

// Use where GTEST_SKIP would stand: it returns from the current function.
#define KV_SKIP_WITHOUT_DEVICE(why)                                                                \
    do {                                                                                           \
        if (KvTestDeviceRequired())                                                                \
            GTEST_FAIL() << "CI=true needs a graphics device: " << why;                           \
        GTEST_SKIP() << why;                                                                       \
    } while (0)
