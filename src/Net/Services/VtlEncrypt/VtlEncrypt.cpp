/*
 * Encrypts a pair of texts with RSA-OAEP under a replaceable public modulus. VtlEncryptCredentials
 * joins the texts, converts them to UTF-8, pads them into a block as long as the modulus, masks
 * that block with VtlMgf1 and raises it to the public exponent. Big numbers take their bytes least
 * significant first while the padded block and the ciphertext are big-endian, so bytes are
 * reversed on the way in and out. The modulus is shared state without a lock here, read once per
 * encryption.
 */
#include "Net/Services/VtlEncrypt/VtlEncrypt.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BigNum.h"
#include "Net/GameLib/GmRandom.h"

namespace {

// The account service's 2,048-bit modulus, least significant byte first.
const uint8_t s_vtlModulusDefault[VTL_CIPHER_BYTES] = {
    0xc1, 0xe6, 0xb6, 0x6a, 0x44, 0x17, 0x6a, 0x31, 0xa9, 0x31, 0xe2, 0x22, 0xb9, 0x05, 0xdb, 0xeb,
    0xf0, 0x73, 0xad, 0x87, 0x9c, 0x6e, 0x84, 0x8f, 0xed, 0x46, 0xbe, 0x0a, 0x3a, 0xb4, 0xe4, 0xcc,
    0x57, 0xb5, 0x60, 0xe8, 0xf8, 0x1a, 0xd3, 0x0e, 0xc9, 0xaf, 0x13, 0xb0, 0xbd, 0x95, 0x06, 0x3e,
    0x8f, 0x3e, 0x86, 0x4c, 0xd4, 0x3b, 0x05, 0x8f, 0xad, 0x30, 0x0b, 0x3b, 0x7f, 0xad, 0xc2, 0x73,
    0x1a, 0x14, 0xe0, 0x7e, 0x6d, 0xf6, 0x70, 0xb1, 0x67, 0x37, 0x57, 0x3a, 0xf3, 0x9c, 0xfd, 0x34,
    0xf0, 0x97, 0xe3, 0xd6, 0xb4, 0x69, 0x86, 0xd7, 0x0e, 0xc4, 0xe8, 0xd1, 0xad, 0xec, 0x1b, 0x0a,
    0xe5, 0x25, 0xa0, 0xbb, 0xea, 0xdd, 0x09, 0xe2, 0x4f, 0xe5, 0x04, 0x29, 0xf6, 0x27, 0x3d, 0xe2,
    0xad, 0xd2, 0xa4, 0x75, 0x12, 0x69, 0x19, 0x0e, 0x1b, 0x0f, 0x13, 0x98, 0xb5, 0x9e, 0x51, 0x97,
    0x7d, 0xff, 0x13, 0x44, 0x9c, 0xee, 0xd2, 0xa5, 0xf6, 0x93, 0x0a, 0xdb, 0x4d, 0x86, 0xcc, 0x58,
    0xa8, 0x46, 0xf3, 0x7f, 0x74, 0x39, 0xeb, 0x15, 0xe0, 0xde, 0xfe, 0xcc, 0xe3, 0x32, 0x3e, 0xfb,
    0x6e, 0xbe, 0x7c, 0xb1, 0x26, 0x7a, 0x88, 0x64, 0x4e, 0x09, 0x17, 0x64, 0x45, 0x12, 0x36, 0x38,
    0x97, 0x51, 0x73, 0xd2, 0x17, 0x0b, 0x53, 0x82, 0x91, 0x81, 0xdd, 0xac, 0x71, 0x1b, 0x93, 0x18,
    0xdd, 0xf7, 0x3a, 0x51, 0xb3, 0xa7, 0xc9, 0xd2, 0x87, 0x3e, 0x2b, 0xcf, 0x0c, 0xe9, 0x11, 0xf7,
    0xfe, 0x83, 0x8f, 0xd0, 0x2d, 0x8e, 0x20, 0x1f, 0xa8, 0xb4, 0x46, 0x73, 0xa0, 0x46, 0x3c, 0x24,
    0xa3, 0x63, 0xeb, 0x8f, 0x1b, 0xc5, 0x35, 0x08, 0x6e, 0xef, 0xe6, 0xc5, 0xb5, 0x11, 0xb7, 0x86,
    0x7f, 0x3e, 0x04, 0xed, 0xcf, 0x16, 0xfd, 0x88, 0xdd, 0xd2, 0xd2, 0xc2, 0xbf, 0x00, 0xcc, 0x97,
};
// 65537; its bytes read the same in either order.
const uint8_t s_vtlExponent[3] = {0x01, 0x00, 0x01};

uint8_t* s_vtlModulus = nullptr;
uint32_t s_vtlModulusBytes = 0;

// SHA-1 of the empty label, in standard byte order.
const uint8_t s_vtlLabelHash[VTL_HASH_LEN] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b,
                                              0x0d, 0x32, 0x55, 0xbf, 0xef, 0x95, 0x60,
                                              0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};

} // namespace

void VtlSetPublicKey(uint32_t bytes, const void* modulus) {
    MemFree(s_vtlModulus);
    s_vtlModulus = nullptr;
    s_vtlModulusBytes = 0;
    if (!modulus)
        return;
    ASSERT(bytes);
    s_vtlModulus = static_cast<uint8_t*>(MemDup(modulus, bytes));
    s_vtlModulusBytes = bytes;
}

// A pointer to a set key holds only until the next VtlSetPublicKey, which frees that copy.
const uint8_t* VtlGetPublicKey(uint32_t* bytes) {
    ASSERT(bytes);
    if (!s_vtlModulus) {
        *bytes = VTL_CIPHER_BYTES;
        return s_vtlModulusDefault;
    }
    *bytes = s_vtlModulusBytes;
    return s_vtlModulus;
}

// Hashes the seed with a big-endian counter (0, 1, 2...) and XORs the digests over the target,
// cutting the last one short: 235 bytes take 12 digests of 20. The digest words are unpacked from
// the top byte down, so k = 5 takes bits 16 to 23 of word 1. XOR makes a second call with the same
// seed undo the first.
void VtlMgf1(const uint8_t* seed, uint32_t seedBytes, uint8_t* target, uint32_t targetBytes) {
    for (uint32_t counter = 0, done = 0; done < targetBytes; ++counter) {
        uint8_t counterBytes[4] = {uint8_t(counter >> 24), uint8_t(counter >> 16),
                                   uint8_t(counter >> 8), uint8_t(counter)};
        const uint32_t sizes[2] = {seedBytes, 4};
        const void* parts[2] = {seed, counterBytes};
        uint32_t words[5];
        CryptHash(CRYPT_ALGORITHM_SHA1, words, 2, sizes, parts);
        for (uint32_t k = 0; k < VTL_HASH_LEN && done < targetBytes; ++k, ++done)
            target[done] ^= uint8_t(words[k / 4] >> (24 - 8 * (k % 4)));
    }
}

uint32_t VtlEncryptCredentials(uint32_t destBytes, uint8_t* dest, const char16_t* first,
                               const char16_t* second) {
    ASSERT(dest);
    ASSERT(first);
    ASSERT(second);
    // The 2 is for the colon and the terminator.
    uint32_t chars = StrLen(first) + StrLen(second) + 2;
    TArray<char16_t> text;
    text.SetCount(chars);
    StrPrintf(text.Ptr(), chars, u"%s:%s", first, second);
    uint32_t utf8Bytes = StrUtf8Bytes(text.Ptr());
    TArray<char> utf8;
    utf8.SetCount(utf8Bytes);
    uint32_t srcBytes = StrToUtf8(utf8.Ptr(), text.Ptr(), utf8Bytes);

    uint32_t modulusBytes;
    const uint8_t* modulusData = VtlGetPublicKey(&modulusBytes);
    CBigNum modulus(modulusBytes, modulusData);
    CBigNum exponent(sizeof(s_vtlExponent), s_vtlExponent);
    uint32_t k;
    modulus.GetData(&k);
    ASSERT_MSG(k > 2 * VTL_HASH_LEN + 2 && srcBytes <= k - 2 * VTL_HASH_LEN - 2,
               "srcBytes <= destBytes - 2 * HASH_LEN - 2");
    // Always the modulus length: the message that carries it has a fixed block.
    uint32_t outBytes = k;
    ASSERT_MSG(destBytes >= outBytes, "dstBytes >= outBytes");

    TArray<uint8_t> em;
    em.SetCount(k);
    uint8_t* p = em.Ptr();
    MemZero(p, k);
    // Layout: one zero byte, the 20-byte seed, then the data block of label hash, zeros, 0x01 and
    // text. The leading zero keeps the number below a modulus of k bytes.
    uint8_t* seed = p + 1;
    uint8_t* db = p + 1 + VTL_HASH_LEN;
    uint32_t dbBytes = k - 1 - VTL_HASH_LEN;
    // A fresh seed makes equal texts encrypt differently.
    GmRandomGetBytes(seed, VTL_HASH_LEN);
    MemCopy(db, s_vtlLabelHash, VTL_HASH_LEN);
    // With k = 256 the data block has 235 bytes; a text of 214 puts the marker at index 20, right
    // behind the label hash, with no zeros between.
    db[dbBytes - srcBytes - 1] = 0x01;
    MemCopy(db + dbBytes - srcBytes, utf8.Ptr(), srcBytes);
    // The order matters: the receiver recovers the seed from the masked block first, then unmasks
    // the block with it.
    VtlMgf1(seed, VTL_HASH_LEN, db, dbBytes);
    VtlMgf1(db, dbBytes, seed, VTL_HASH_LEN);

    // The encoded message is a big-endian number.
    TArray<uint8_t> little;
    little.SetCount(k);
    for (uint32_t i = 0; i < k; ++i)
        little[i] = p[k - 1 - i];
    CBigNum message(k, little.Ptr());
    CBigNum cipher;
    cipher.ModExp(message, exponent, modulus);
    uint32_t cipherBytes;
    auto* cipherData = reinterpret_cast<const uint8_t*>(cipher.GetData(&cipherBytes));
    MemZero(dest, outBytes);
    // A cipher number of 255 bytes fills dest[255] down to dest[1] and leaves dest[0] zero.
    for (uint32_t i = 0; i < cipherBytes && i < outBytes; ++i)
        dest[outBytes - 1 - i] = cipherData[i];

    // The masks can be undone without any key, so the masked block is wiped like the plain text.
    MemZero(p, k);
    MemZero(little.Ptr(), k);
    MemZero(utf8.Ptr(), utf8Bytes);
    MemZero(text.Ptr(), chars * sizeof(char16_t));
    return outBytes;
}
