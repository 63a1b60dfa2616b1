/*
 * Builds outgoing auth messages as flat arrays of words: the message id, then transId where the
 * message has one, then numbers by value and texts, hashes and blocks as pointers. Texts are first
 * cut into buffers on the sender's stack, so those pointers hold only while KcAuthCmdSendFields
 * runs. The order of the values is the field order of the message, and the compiler catches
 * neither a swapped nor a missing one. Without an open connection the message is logged and
 * dropped, and the caller is not told.
 */
#include "Kv/Net/Cli/KcAuthCmdAcct.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcAuthCmd.h"

#include <iterator>

// The capacities add up to 680, the buffer size KcAuthCmdSendStoreOrder gives KcAuthAcctTexts; a
// larger entry needs a larger number there. The first three texts start at 0, 64 and 80.
const uint32_t g_kcStoreOrderChars[KC_STORE_ORDER_TEXTS] = {64, 16, 256, 32, 28, 28, 32, 32,
                                                            28, 4,  32,  4,  28, 12, 20, 64};
// These add up to 382, the size used in KcAuthCmdSendStoreCardPurchase. The card-number text is
// not counted, as it has a buffer of its own.
const uint32_t g_kcStoreCardChars[KC_STORE_CARD_TEXTS] = {64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10};

namespace {

constexpr uint32_t KC_AUTH_ACCT_CARD_NUMBER_CHARS = 32;

// The message layer asserts that a text fits its field: callers' texts are cut here.
uintptr_t IKcAuthAcctCut(char16_t* buffer, uint32_t chars, const char16_t* text) {
    // A null text is replaced before the copy, so StrCopy does not get null. chars must be the
    // size of buffer.
    StrCopy(buffer, text ? text : u"", chars);
    return uintptr_t(buffer);
}

// count includes the id in values[0]: an id and a transId make 2.
void IKcAuthAcctSend(const uintptr_t* values, uint32_t count) {
    if (!KcAuthCmdSendFields(values, count))
        LogMsg(LOG_DEBUG, "Auth message %u not sent: no connection", uint32_t(values[0]));
}

void IKcAuthAcctSendTrans(uint32_t id, uint32_t transId) {
    const uintptr_t values[] = {id, transId};
    IKcAuthAcctSend(values, 2);
}

// Cut copies of a run of texts laid end to end.
template <uint32_t N, uint32_t CHARS> struct KcAuthAcctTexts {
    char16_t buffer[CHARS];
    // Points into buffer of the same object, so a copied object would still refer to the
    // original's texts. The object must live until the send has returned.
    uintptr_t values[N];
    // Taking the table by reference ties its length to N at compile time. texts must have N
    // entries, of which some may be null.
    KcAuthAcctTexts(const uint32_t (&chars)[N], const char16_t* const* texts) {
        uint32_t at = 0;
        for (uint32_t i = 0; i < N; ++i) {
            // Checked before each copy, so a table that outgrows CHARS stops here and not past the
            // buffer. For the order texts the last one starts at 616, and 616 + 64 is exactly 680.
            ASSERT(at + chars[i] <= CHARS);
            values[i] = IKcAuthAcctCut(buffer + at, chars[i], texts[i]);
            at += chars[i];
        }
    }
    // Billing texts: not left on the stack.
    ~KcAuthAcctTexts() { MemWipe(buffer, sizeof(buffer)); }
};

} // namespace

void KcAuthCmdSendCreateAccount(uint32_t transId, const char16_t* email, const uint8_t hash[20]) {
    char16_t text[64];
    // The hash goes as a pointer to the caller's 20 bytes; only texts are copied, since only they
    // need cutting.
    const uintptr_t values[] = {6, transId, IKcAuthAcctCut(text, 64, email), uintptr_t(hash)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendChangeEmail(uint32_t transId, uint32_t seed, const uint8_t proof[20],
                              const uint8_t newHash[20], const char16_t* email) {
    char16_t text[64];
    const uintptr_t values[] = {5,
                                transId,
                                seed,
                                uintptr_t(proof),
                                uintptr_t(newHash),
                                IKcAuthAcctCut(text, 64, email)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendChangePassword(uint32_t transId, uint32_t seed, const uint8_t proof[20],
                                 const uint8_t newHash[20]) {
    // The same layout as message 5 up to the new hash. Both pointers are to 20 bytes, so swapping
    // proof and newHash would still compile.
    const uintptr_t values[] = {25, transId, seed, uintptr_t(proof), uintptr_t(newHash)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendPasswordReset(uint32_t transId, const char16_t* email) {
    char16_t text[64];
    const uintptr_t values[] = {24, transId, IKcAuthAcctCut(text, 64, email)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendValidationMail(uint32_t transId) {
    IKcAuthAcctSendTrans(23, transId);
}

void KcAuthCmdSendAccountContent(uint32_t transId) {
    IKcAuthAcctSendTrans(21, transId);
}

void KcAuthCmdSendAuthDataStart(uint32_t transId, uint32_t totalBytes) {
    const uintptr_t values[] = {33, transId, totalBytes};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendAuthDataChunk(uint32_t transId, uint32_t bytes, const void* chunk) {
    // The block is not split here: a caller with 1,300 bytes has to call three times, with 512,
    // 512 and 276.
    ASSERT_MSG(bytes <= KC_AUTH_DATA_CHUNK_BYTES, "bytes <= 512");
    const uintptr_t values[] = {32, transId, bytes, uintptr_t(chunk)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendFriendAdd(uint32_t transId, uint32_t newState, const char16_t* characterName,
                            const char16_t* friendName) {
    char16_t character[20];
    char16_t name[20];
    const uintptr_t values[] = {26, transId, newState, IKcAuthAcctCut(character, 20, characterName),
                                IKcAuthAcctCut(name, 20, friendName)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendFriendUpdate(uint32_t transId, uint32_t newState, const uint8_t friendId[16]) {
    Guid guid;
    // Copied into a Guid because friendId is a plain byte pointer that need not be aligned for
    // one. The Guid serves only the log line; the message takes the caller's bytes.
    MemCopy(&guid, friendId, sizeof(guid));
    char16_t idText[37];
    StrFromGuid(guid, 37, idText);
    LogMsg(LOG_DEBUG, u"KcAuthCmdSendFriendUpdate trans %u; user you; friend %s; new state %u",
           transId, idText, newState);
    const uintptr_t values[] = {12, transId, newState, uintptr_t(friendId)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendFriendInfo(uint32_t transId, const uint8_t friendId[16], const char16_t* name) {
    char16_t text[20];
    const uintptr_t values[] = {27, transId, uintptr_t(friendId), IKcAuthAcctCut(text, 20, name)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendStatusOverride(uint32_t transId) {
    IKcAuthAcctSendTrans(53, transId);
}

void KcAuthCmdSendAuthCode(uint32_t transId, const char16_t* code) {
    char16_t text[10];
    const uintptr_t values[] = {50, transId, IKcAuthAcctCut(text, 10, code)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendAcceptEula(uint8_t version) {
    // This message has no transId field; the version byte is widened to a whole value like any
    // number.
    const uintptr_t values[] = {38, version};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendChatText(const char16_t* text) {
    char16_t cut[256];
    const uintptr_t values[] = {17, IKcAuthAcctCut(cut, 256, text)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendStoreOpen(uint32_t transId, uint32_t word) {
    const uintptr_t values[] = {29, transId, word};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendStoreCatalog(uint32_t transId, bool second) {
    IKcAuthAcctSendTrans(second ? 48 : 39, transId);
}

void KcAuthCmdSendStoreOrder(uint32_t transId, const uint32_t words[5],
                             const char16_t* const texts[KC_STORE_ORDER_TEXTS]) {
    KcAuthAcctTexts<KC_STORE_ORDER_TEXTS, 680> cut(g_kcStoreOrderChars, texts);
    // Two leading values, 5 words and 16 texts make 23, so the words start at index 2 and the
    // texts at index 7.
    uintptr_t values[2 + 5 + KC_STORE_ORDER_TEXTS] = {31, transId};
    for (uint32_t i = 0; i < 5; ++i)
        values[2 + i] = words[i];
    for (uint32_t i = 0; i < KC_STORE_ORDER_TEXTS; ++i)
        values[7 + i] = cut.values[i];
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendStorePaymentTexts(uint32_t transId, const char16_t* text64,
                                    const char16_t* text16) {
    char16_t a[64];
    char16_t b[16];
    const uintptr_t values[] = {36, transId, IKcAuthAcctCut(a, 64, text64),
                                IKcAuthAcctCut(b, 16, text16)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendStoreCardPurchase(uint32_t transId, const uint32_t words[5],
                                    const uint8_t cipher[KC_CARD_CIPHER_BYTES],
                                    const char16_t* const texts[1 + KC_STORE_CARD_TEXTS],
                                    uint32_t count, const uint32_t* first, const uint32_t* second) {
    ASSERT_MSG(count <= KC_STORE_PRODUCTS_MAX, "itemCount <= 128");
    char16_t number[KC_AUTH_ACCT_CARD_NUMBER_CHARS];
    // texts[0] is the card-number text, which the message places before these, so the run starts
    // one entry later.
    KcAuthAcctTexts<KC_STORE_CARD_TEXTS, 382> cut(g_kcStoreCardChars, texts + 1);
    // 2 + 5 + 1 + 1 + 12 + 4 = 25 values. The fill below counts with n, and the assert at its end
    // catches a field added in one place only.
    uintptr_t values[2 + 5 + 1 + 1 + KC_STORE_CARD_TEXTS + 4] = {54, transId};
    uint32_t n = 2;
    for (uint32_t i = 0; i < 5; ++i)
        values[n++] = words[i];
    values[n++] = uintptr_t(cipher);
    values[n++] = IKcAuthAcctCut(number, KC_AUTH_ACCT_CARD_NUMBER_CHARS, texts[0]);
    for (uint32_t i = 0; i < KC_STORE_CARD_TEXTS; ++i)
        values[n++] = cut.values[i];
    // Each of the two arrays is a counted field, so the count goes ahead of both. first and second
    // must each hold count entries.
    values[n++] = count;
    values[n++] = uintptr_t(first);
    values[n++] = count;
    values[n++] = uintptr_t(second);
    ASSERT(n == std::size(values));
    IKcAuthAcctSend(values, n);
    // Wiped only after the send, which reads the number through values. The other texts are wiped
    // when cut goes out of scope.
    MemWipe(number, sizeof(number));
}

void KcAuthCmdSendStorePhonePurchase(uint32_t transId, const uint32_t words[3],
                                     const char16_t* text) {
    char16_t cut[18];
    const uintptr_t values[] = {51, transId, words[0], words[1], words[2],
                                IKcAuthAcctCut(cut, 18, text)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendStoreQuote(uint32_t transId, uint32_t a, uint32_t b) {
    const uintptr_t values[] = {52, transId, a, b};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendStoreProducts(uint32_t transId, uint32_t count, const uint32_t* ids,
                                const uint32_t* words) {
    ASSERT_MSG(count <= KC_STORE_PRODUCTS_MAX, "itemCount <= 128");
    // The count is repeated because ids and words are separate counted fields of equal length.
    const uintptr_t values[] = {43, transId, count, uintptr_t(ids), count, uintptr_t(words)};
    IKcAuthAcctSend(values, uint32_t(std::size(values)));
}

void KcAuthCmdSendStoreClose(uint32_t transId) {
    IKcAuthAcctSendTrans(45, transId);
}
