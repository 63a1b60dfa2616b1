#include "Net/GameLib/GmCredential.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string GmCredentialHex(const uint8_t* bytes) {
    std::string out;
    for (uint32_t i = 0; i < GM_CREDENTIAL_BYTES; ++i) {
        out += "0123456789abcdef"[bytes[i] >> 4];
        out += "0123456789abcdef"[bytes[i] & 15];
    }
    return out;
}

} // namespace

// Expected values from an independent SHA-1 over the same bytes, each digest word
// then reversed into little-endian order.
TEST(GmCredential, HashAndProofMatchTheServersBytes) {
    std::u16string abc;
    for (int i = 0; i < 30; ++i)
        abc += u"ABC";
    struct Case {
        std::u16string name, password;
        const char* hex;
    } cases[] = {
        // Only the name is lowered.
        {u"Player@Mail.COM", u"Secret1", "67c10a1446e1383b8f02c67bb38e0e953df4831d"},
        {u"x", u"", "96b02d065e5128c7c4f83c030b1f1c8a4b38799a"},
        // 100 password characters and 63 name characters at most.
        {abc, std::u16string(120, u'p'), "43f61ecaa3f15c78686c66e69068ceb8b8c39bbb"},
        // Lowering touches A-Z alone; other units are hashed as they are.
        {u"N\u00c9", u"\u4e2dpw", "4a3fce1e25da6a8e88f0c5b9b92d91d84c40d018"},
    };
    for (const Case& c : cases) {
        uint8_t hash[GM_CREDENTIAL_BYTES];
        GmCredentialHash(c.name.c_str(), c.password.c_str(), hash);
        EXPECT_EQ(GmCredentialHex(hash), c.hex);
    }

    uint8_t hash[GM_CREDENTIAL_BYTES];
    GmCredentialHash(u"Player@Mail.COM", u"Secret1", hash);
    uint8_t proof[GM_CREDENTIAL_BYTES];
    GmCredentialProof(0x01020304, 0xA1B2C3D4, hash, proof);
    EXPECT_EQ(GmCredentialHex(proof), "61635c15dd6ecccc5bad05389ff80f7aa1ff558c");
}
