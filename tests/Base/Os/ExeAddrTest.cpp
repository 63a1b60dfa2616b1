/*
 * Checks the text, byte and ordering rules of IoAddr. Strings are parsed with IoAddrFromString,
 * and the result is then inspected through its fields, its raw bytes, its formatted text or a
 * comparison. The formatter is used to verify the parser, so an error in either shows up as a text
 * mismatch; the raw-byte test pins the layout without it. Port and address are stored in network
 * byte order, which is why the comparison results differ from plain numeric order.
 */
#include "Base/Os/ExeAddr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string IAddrText(const IoAddr& addr, uint32_t format) {
    char16_t text[32];
    uint32_t length = IoAddrToString(&addr, text, 32, format);
    std::string out(text, text + length);
    return out;
}

TEST(ExeAddrTest, FromStringTable) {
    struct {
        const char16_t* text;
        // Wider than a 16-bit port so that a row can offer 65536. The default applies when the
        // text has no port; an explicit bad port such as ":0" fails rather than falling back to
        // it.
        uint32_t defaultPort;
        bool ok;
        const char* dotted; // format 1 on success
    } const cases[] = {
        {u"  10.0.0.1", 80, true, "10.0.0.1:80"},
        {u"\t\r\n10.0.0.1", 80, true, "10.0.0.1:80"},
        {u"10.0.0.1:6112", 80, true, "10.0.0.1:6112"},
        {u"10.0.0.1:0x50", 1, true, "10.0.0.1:80"},
        {u"10", 6112, true, "10.0.0.0:6112"},
        {u"10.1", 6112, true, "10.1.0.0:6112"},
        {u"0x7f.0.0.010", 1, true, "127.0.0.8:1"}, // hexadecimal and octal numbers
        {u"1.2.3.4 trailing", 1, true, "1.2.3.4:1"},
        {u"255.255.255.255:65535", 1, true, "255.255.255.255:65535"},
        {u"0.0.0.0", 80, false, nullptr},
        {u"256.1.1.1", 80, false, nullptr},
        {u"1.2.3.256", 80, false, nullptr},
        {u"1.2.3.4.5", 80, false, nullptr},
        {u"1..2", 80, false, nullptr},
        {u"1.2.", 80, false, nullptr},
        {u"1.2.3.4x", 80, false, nullptr},
        {u"08.1.1.1", 80, false, nullptr}, // not an octal number
        {u"-1.2.3.4", 80, false, nullptr},
        {u"+1.2.3.4", 80, false, nullptr},
        {u"host", 80, false, nullptr},
        {u"", 80, false, nullptr},
        {u":80", 80, false, nullptr},
        {u"1.2.3.4", 0, false, nullptr},
        {u"1.2.3.4:0", 80, false, nullptr},
        {u"1.2.3.4:65536", 80, false, nullptr},
        {u"1.2.3.4:99999999999", 80, false, nullptr},
        {u"1.2.3.4:", 80, false, nullptr},
        {u"1.2.3.4:x", 80, false, nullptr},
        {u"1.2.3.4", 65536, false, nullptr},
    };
    for (const auto& c : cases) {
        std::string name(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        IoAddr addr;
        // The junk fill makes a field that the parser leaves unwritten visible, on failure as well
        // as on success.
        std::memset(&addr, 0xCC, sizeof(addr));
        ASSERT_EQ(IoAddrFromString(&addr, c.text, c.defaultPort), c.ok) << name;
        if (c.ok) {
            EXPECT_EQ(addr.family, IOADDR_FAMILY_INET) << name;
            EXPECT_EQ(IAddrText(addr, IOADDR_FORMAT_ADDR_PORT), c.dotted) << name;
        } else {
            // A refused string must still leave family and address cleared, not the 0xCC fill or a
            // partly parsed address.
            EXPECT_EQ(addr.family, 0) << name;
            EXPECT_EQ(addr.addr, 0u) << name;
        }
        for (uint8_t byte : addr.zero)
            EXPECT_EQ(byte, 0) << name;
    }
}

TEST(ExeAddrTest, StoredFieldsAreInNetworkByteOrder) {
    IoAddr addr;
    ASSERT_TRUE(IoAddrFromString(&addr, u"10.20.30.40:6112", 0));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&addr);
    // Family 2 has its low byte first, while the port is big-endian: 6112 is 0x17E0, stored as
    // 0x17, 0xE0.
    const uint8_t expected[8] = {2, 0, 0x17, 0xE0, 10, 20, 30, 40};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    EXPECT_EQ(IoAddrGetPort(&addr), 6112u);
    IoAddrSetPort(0x1234, &addr);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(IAddrText(addr, IOADDR_FORMAT_ADDR), "10.20.30.40");
}

TEST(ExeAddrTest, ToStringIsBoundedByTheBuffer) {
    IoAddr addr;
    ASSERT_TRUE(IoAddrFromString(&addr, u"192.168.100.200:65535", 0));
    char16_t text[8];
    // With no zero unit in the fill, the terminator found below must have been written by the
    // call.
    std::memset(text, 0x55, sizeof(text));
    // The size is in UTF-16 units, not bytes: 8 units hold 7 characters and the terminator, so the
    // 21-character text is cut after "192.168".
    uint32_t length = IoAddrToString(&addr, text, 8, IOADDR_FORMAT_ADDR_PORT);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::u16string(text), u"192.168");
}

TEST(ExeAddrTest, CompareOrdersByStoredAddressThenPort) {
    IoAddr a, b;
    ASSERT_TRUE(IoAddrFromString(&a, u"1.2.3.4:100", 0));
    ASSERT_TRUE(IoAddrFromString(&b, u"1.2.3.4:100", 0));
    EXPECT_EQ(IoAddrCompare(&a, &b), 0);
    EXPECT_TRUE(IoAddrSameHost(&a, &b));

    // Ports compare by their stored (network order) values: port 1 is stored as
    // 0x0100 and port 256 as 0x0001.
    IoAddrSetPort(1, &a);
    IoAddrSetPort(256, &b);
    EXPECT_GT(IoAddrCompare(&a, &b), 0);
    EXPECT_LT(IoAddrCompare(&b, &a), 0);
    EXPECT_TRUE(IoAddrSameHost(&a, &b));

    // Addresses compare as the stored 32-bit words, unsigned, before the port: on
    // these little-endian machines 2.0.0.1 (0x01000002) comes before 1.0.0.2
    // (0x02000001), and 1.0.0.128 (0x80000001) after 1.0.0.1.
    ASSERT_TRUE(IoAddrFromString(&a, u"2.0.0.1:1", 0));
    ASSERT_TRUE(IoAddrFromString(&b, u"1.0.0.2:9", 0));
    EXPECT_EQ(IoAddrCompare(&a, &b), -1);
    EXPECT_EQ(IoAddrCompare(&b, &a), 1);
    ASSERT_TRUE(IoAddrFromString(&a, u"1.0.0.128:1", 0));
    ASSERT_TRUE(IoAddrFromString(&b, u"1.0.0.1:9", 0));
    // Comparing ports first, or addresses as signed words, would give -1 here: port 1 is stored
    // below port 9, and 0x80000001 would be negative.
    EXPECT_EQ(IoAddrCompare(&a, &b), 1);
    EXPECT_FALSE(IoAddrSameHost(&a, &b));
}

} // namespace
