/*
 * Checks how an adapter's vendor, device id, driver version and Windows version are mapped to a
 * vendor kind, a device class, a flag word and two class values. A list of adapters runs through
 * Dx9CompatEvaluate with the expected result beside each input, and the mapping from Windows
 * version words to system numbers is tested alone. Two further tests go through
 * Dx9AdapterLookupCompat, which writes the outcome and its texts into an adapter record. The tests
 * share no changing state and can run in any order.
 */
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr uint64_t Ver(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Dx9CompatVersion(a, b, c, d);
}

// Reads up to the first zero, so a field passed here must hold its terminator within its bounds.
// Texts are then compared by content and not by address.
std::u16string CompatText(const char16_t* text) {
    return std::u16string(text);
}

// One input with its whole expected result. osVersion has the major version in its low byte and
// the minor in the next, so 0x5A04 is 4.90 (0x5A is 90); 0 maps to no system and is used where a
// row is about something else.
struct CompatCase {
    const char* what;
    uint32_t vendorId;
    uint32_t deviceId;
    uint64_t driver;
    uint32_t osVersion;
    uint32_t kind;
    uint32_t deviceClass;
    uint32_t flags;
    uint32_t value1;
    uint32_t value2;
    const char* name;
};

// The flag word joins the bits of several rules. In class 43 the old driver turns 0x1200401 into
// 0x1A04401, bits 14 and 23 more, and the two drivers ending in 1240 add 0x100 to 0x1804001. Rows
// with class 0 have 2 for both values.
const CompatCase s_compatCases[] = {
    // Overlapping ranges: the first row in table order wins.
    {"0x0324 is in the earlier 0x0321-0x0324 row", 0x10DE, 0x0324, Ver(6, 14, 10, 9000), 0, 6, 47,
     0x1000001, 0, 1, "NVIDIA"},
    {"0x0325 falls to the later row", 0x10DE, 0x0325, Ver(6, 14, 10, 9000), 0, 6, 48, 0x1000001, 0, 1,
     "NVIDIA"},
    {"0x4337 is in 0x4335-0x4337 before its own row", 0x1002, 0x4337, Ver(6, 14, 10, 6100), 0, 3, 10,
     0x400041, 2, 2, "AMD"},
    // Class 43: rules 10, 11, 14 and 16; old drivers add 4 and 7.
    {"class 43, current driver", 0x10DE, 0x0200, Ver(7, 0, 0, 0), 0, 6, 43, 0x1200401, 1, 1, "NVIDIA"},
    {"class 43, driver below 6.0.0.0", 0x10DE, 0x0200, Ver(5, 0, 0, 0), 0, 6, 43, 0x1A04401, 1, 1,
     "NVIDIA"},
    // Rules 5 and 6 each match one exact version.
    {"4.13.1.1239", 0x10DE, 0xFFFF, Ver(4, 13, 1, 1239), 0, 6, 0, 0x1804001, 2, 2, "NVIDIA"},
    {"4.13.1.1240", 0x10DE, 0xFFFF, Ver(4, 13, 1, 1240), 0, 6, 0, 0x1804101, 2, 2, "NVIDIA"},
    {"4.13.1.1241", 0x10DE, 0xFFFF, Ver(4, 13, 1, 1241), 0, 6, 0, 0x1804001, 2, 2, "NVIDIA"},
    {"5.13.1.1240", 0x10DE, 0xFFFF, Ver(5, 13, 1, 1240), 0, 6, 0, 0x1804101, 2, 2, "NVIDIA"},
    {"5.13.1.1241", 0x10DE, 0xFFFF, Ver(5, 13, 1, 1241), 0, 6, 0, 0x1804001, 2, 2, "NVIDIA"},
    // Windows 4.x: 0x10800 whatever the vendor.
    {"Windows 4.0, unnamed vendor", 0x5333, 0x9102, Ver(1, 0, 0, 0), 0x0004, 7, 55, 0x10801, 2, 2, ""},
    {"Windows 4.10, NVIDIA", 0x10DE, 0xFFFF, Ver(7, 0, 0, 0), 0x0A04, 6, 0, 0x1010803, 2, 2, "NVIDIA"},
    {"Windows 4.90, unlisted vendor", 0xABCD, 0x0001, Ver(7, 0, 0, 0), 0x5A04, 0, 0, 0x10801, 2, 2, ""},
    {"Windows 5.0", 0xABCD, 0x0001, Ver(7, 0, 0, 0), 0x0005, 0, 0, 0x1, 2, 2, ""},
    {"Windows 6.0, NVIDIA", 0x10DE, 0xFFFF, Ver(7, 0, 0, 0), 0x0006, 6, 0, 0x1002001, 2, 2, "NVIDIA"},
    {"Windows 6.1 maps to no OS", 0x10DE, 0xFFFF, Ver(7, 0, 0, 0), 0x0106, 6, 0, 0x1000001, 2, 2,
     "NVIDIA"},
    // 0x1023's only range is empty.
    {"0x1023 first id", 0x1023, 0x9880, Ver(7, 0, 0, 0), 0, 9, 0, 0x1, 2, 2, ""},
    {"0x1023 last id", 0x1023, 0x9800, Ver(7, 0, 0, 0), 0, 9, 0, 0x1, 2, 2, ""},
    {"0x1023 between", 0x1023, 0x9850, Ver(7, 0, 0, 0), 0, 9, 0, 0x1, 2, 2, ""},
    {"Intel class 30", 0x8086, 0x2582, Ver(6, 14, 10, 4000), 0, 4, 30, 0x140000C1, 1, 1, "Intel"},
    {"second NVIDIA vendor id", 0x12D2, 0x0018, Ver(7, 0, 0, 0), 0, 6, 38, 0x1000021, 0, 0, "NVIDIA"},
    {"AMD class 13 (values 1, 0)", 0x1002, 0xCAB3, Ver(7, 0, 0, 0), 0, 3, 13, 0x11, 1, 0, "AMD"},
};

TEST(Dx9Compat, LookupTable) {
    for (const CompatCase& c : s_compatCases) {
        Dx9CompatResult result;
        Dx9CompatEvaluate({c.vendorId, c.deviceId, c.driver, c.osVersion}, &result);
        EXPECT_EQ(result.vendorKind, c.kind) << c.what;
        EXPECT_EQ(result.deviceClass, c.deviceClass) << c.what;
        EXPECT_EQ(result.flags, c.flags) << c.what << std::hex << " got 0x" << result.flags;
        EXPECT_EQ(result.classValue1, c.value1) << c.what;
        EXPECT_EQ(result.classValue2, c.value2) << c.what;
        // gtest treats a null pointer and "" as different, so a vendor without a name must give an
        // empty string and not null.
        EXPECT_STREQ(result.className, c.name) << c.what;
    }
}

TEST(Dx9Compat, OsVersionTable) {
    // 0x0104 is 4.1 and must not pass for 4.10, which is 0x0A04; like 6.1, 6.2 and 10.0 it gives
    // 0.
    const struct {
        uint32_t lowWord;
        uint32_t os;
    } cases[] = {{0x0004, 1}, {0x0A04, 2}, {0x5A04, 3}, {0x0005, 4}, {0x0105, 5}, {0x0006, 6},
                 {0x0106, 0}, {0x0206, 0}, {0x000A, 0}, {0x0104, 0}, {0x0000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Dx9CompatOsFromVersion(c.lowWord), c.os) << std::hex << c.lowWord;
    // The build number in the high word does not matter.
    EXPECT_EQ(Dx9CompatOsFromVersion(0x0A280105), 5u);
}

TEST(Dx9Compat, AdapterRecordGetsIdentityTextsAndClass) {
    Dx9Adapter adapter = {};
    adapter.deviceType = DX9_DEVTYPE_HAL;
    // The same adapter and driver as the first table row, so flags and values must agree with that
    // row. Windows 5.1 adds no flag here.
    Dx9AdapterIdentity identity = {0x10DE, 0x0324, Ver(6, 14, 10, 9000), "Test Adapter 5200"};
    Dx9AdapterLookupCompat(&adapter, &identity, 0x0A280105);
    EXPECT_EQ(adapter.vendorId, 0x10DEu);
    EXPECT_EQ(adapter.deviceId, 0x0324u);
    EXPECT_EQ(adapter.compatFlags, 0x1000001u);
    EXPECT_EQ(adapter.classValue1, 0u);
    EXPECT_EQ(adapter.classValue2, 1u);
    EXPECT_EQ(CompatText(adapter.description), u"Test Adapter 5200");
    EXPECT_EQ(CompatText(adapter.driverVersion), u"6.14.10.9000");
    EXPECT_EQ(CompatText(adapter.className), u"NVIDIA");

    // The largest version text is cut to the field (19 characters and the end).
    Dx9CompatFormatVersion(Ver(65535, 65535, 65535, 65535), adapter.driverVersion, 20);
    // The full text has 23 characters. The size of 20 counts the terminator, so the last number
    // keeps just its first digit.
    EXPECT_EQ(CompatText(adapter.driverVersion), u"65535.65535.65535.6");
}

TEST(Dx9Compat, NonHardwareAdapterKeepsDefaults) {
    Dx9Adapter adapter = {};
    // With this device type the null identity must not be read and the Windows rules must not
    // apply: 0x0004 would otherwise bring in 0x10800. The stale flags and class name set below
    // have to be cleared, and both class values become 2.
    adapter.deviceType = DX9_DEVTYPE_REF;
    adapter.compatFlags = 0x55;
    adapter.className[0] = u'x';
    Dx9AdapterLookupCompat(&adapter, nullptr, 0x0004);
    EXPECT_EQ(adapter.compatFlags, 0u);
    EXPECT_EQ(adapter.classValue1, 2u);
    EXPECT_EQ(adapter.classValue2, 2u);
    EXPECT_EQ(adapter.vendorId, 0u);
    EXPECT_EQ(CompatText(adapter.className), u"");
    EXPECT_EQ(CompatText(adapter.description), u"");
    EXPECT_EQ(CompatText(adapter.driverVersion), u"");
}

} // namespace
