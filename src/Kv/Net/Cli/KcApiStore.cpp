/*
 * Carries the store requests over the authentication connection. Each public call copies its
 * arguments into a transaction and runs the queue, whose Send writes the message. The receive
 * handlers find the waiting transaction by id and fill its record, and Complete posts that record
 * with the error as an application event. A request can be answered by several messages, so most
 * handlers just store values, while the catalogue handlers also end their request. A reply that
 * matches no waiting request is dropped with a return of 1.
 */
#include "Kv/Net/Cli/KcApiStore.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcAuthCmdAcct.h"
#include "Kv/Net/Cli/KcAuthRecv.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Net/Services/VtlEncrypt/VtlEncrypt.h"

// Capacity in characters of each card text, indexed by the KC_CARD_TEXT constants. The sizes add
// up to 420, which is the buffer size CKcStorePurchase gives its texts, so a larger entry here
// needs a larger buffer there.
const uint32_t g_kcCardTextChars[KC_CARD_TEXT_COUNT] = {64, 64, 28, 4,  4,  32, 12,
                                                        8,  32, 28, 64, 64, 10, 6};

namespace {

// Room for every text of a request, laid end to end.
template <uint32_t N, uint32_t CHARS> struct KcStoreTexts {
    char16_t buffer[CHARS] = {};
    // These point into this object's own buffer, so a plain copy of the struct would still refer
    // to the original's texts.
    const char16_t* texts[N] = {};
    uint32_t offsets[N] = {};
    // Gives each text a fixed slot at the sum of the sizes before it. With the card sizes 64, 64,
    // 28 and 4, the first four slots start at 0, 64, 128 and 156.
    void Set(const uint32_t (&chars)[N], const char16_t* const* source) {
        uint32_t at = 0;
        for (uint32_t i = 0; i < N; ++i) {
            ASSERT(at + chars[i] <= CHARS);
            // A null list or a null entry becomes an empty text, so after Set no pointer in texts
            // is null.
            StrCopy(buffer + at, source && source[i] ? source[i] : u"", chars[i]);
            offsets[i] = at;
            texts[i] = buffer + at;
            at += chars[i];
        }
    }
    // Writable view of a slot. An edit made here also shows through texts, which holds the same
    // address.
    char16_t* At(uint32_t i) { return buffer + offsets[i]; }
};

// The store's floats travel as their bits: copied, never loaded, so that no value
// (a NaN included) changes on the way through an x87 register.
void IKcStoreFloatBits(float* out, const uint32_t* bits, uint32_t count) {
    MemCopy(out, bits, count * sizeof(uint32_t));
}

// The five floats of a purchase result, the third negated (its sign bit flipped).
void IKcStoreFloats(float out[5], const uint32_t bits[5]) {
    uint32_t words[5];
    MemCopy(words, bits, sizeof(words));
    // Flipping the top bit turns 0x3F800000 (1.0) into 0xBF800000 (-1.0) without a floating-point
    // load.
    words[2] ^= 0x80000000u;
    IKcStoreFloatBits(out, words, 5);
}

// Open, close and the payment texts: records of the error and, for some, one value.
class CKcStoreSimple : public CTransaction {
public:
    // The byte count decides how much of the record is posted: 4 for open and close, which carry
    // the error alone, and the whole record for the payment texts.
    CKcStoreSimple(uint32_t type, uint32_t code, uint32_t recordBytes)
        : CTransaction(type, KC_PROTOCOL_AUTH), m_code(code), m_recordBytes(recordBytes) {}
    void Send() override {
        // The type word can carry flag bits as well, so it is masked before the comparison.
        switch (m_type & TRANS_TYPE_MASK) {
        case TRANS_TYPE_STORE_OPEN:
            KcAuthCmdSendStoreOpen(m_transId, m_word);
            break;
        case TRANS_TYPE_STORE_CLOSE:
            KcAuthCmdSendStoreClose(m_transId);
            break;
        case TRANS_TYPE_STORE_PAYMENT_TEXTS:
            KcAuthCmdSendStorePaymentTexts(m_transId, m_text64, m_text16);
            break;
        default:
            ASSERT_NO_VALID_CASE(m_type);
        }
    }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(m_code, &m_record, m_recordBytes);
    }

    uint32_t m_code;
    uint32_t m_recordBytes;
    uint32_t m_word = 0;
    char16_t m_text64[64] = {};
    char16_t m_text16[16] = {};
    KcStoreResultRecord m_record = {};
};

class CKcStoreQuote : public CTransaction {
public:
    CKcStoreQuote(uint32_t a, uint32_t b)
        : CTransaction(TRANS_TYPE_STORE_QUOTE, KC_PROTOCOL_AUTH), m_a(a), m_b(b) {}
    void Send() override { KcAuthCmdSendStoreQuote(m_transId, m_a, m_b); }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_STORE_QUOTE, &m_record, sizeof(m_record));
    }

    uint32_t m_a;
    uint32_t m_b;
    KcStoreQuoteRecord m_record = {};
};

// Collects a catalogue that arrives as one message per entry, followed by a message that ends the
// request. The record grows inside the transaction until then and is posted whole.
class CKcStoreCatalog : public CTransaction {
public:
    // Both forms of the request share one transaction type, so their replies go through the same
    // handlers.
    explicit CKcStoreCatalog(bool second)
        : CTransaction(TRANS_TYPE_STORE_CATALOG, KC_PROTOCOL_AUTH), m_second(second) {}
    void Send() override { KcAuthCmdSendStoreCatalog(m_transId, m_second); }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_STORE_CATALOG, &m_record, sizeof(m_record));
    }

    bool m_second;
    KcStoreCatalogRecord m_record = {};
};

class CKcStoreOrder : public CTransaction {
public:
    CKcStoreOrder() : CTransaction(TRANS_TYPE_STORE_ORDER, KC_PROTOCOL_AUTH) {}
    void Send() override { KcAuthCmdSendStoreOrder(m_transId, m_words, m_texts.texts); }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_STORE_RESULT, &m_record, sizeof(m_record));
    }

    uint32_t m_words[5] = {};
    // The 680 characters must cover the sum of g_kcStoreOrderChars, or Set asserts.
    KcStoreTexts<KC_STORE_ORDER_TEXTS, 680> m_texts;
    KcStoreResultRecord m_record = {};
};

// Card and phone purchases and the product prices take the results of message 30.
class CKcStorePurchase : public CTransaction {
public:
    CKcStorePurchase(uint32_t type, uint32_t code)
        : CTransaction(type, KC_PROTOCOL_AUTH), m_code(code) {}
    // Wipes the card texts of a request that is destroyed without having been sent, for example
    // after a cancel.
    ~CKcStorePurchase() override { Forget(); }
    void Send() override {
        switch (m_type & TRANS_TYPE_MASK) {
        case TRANS_TYPE_STORE_CARD_PURCHASE:
            SendCard();
            break;
        case TRANS_TYPE_STORE_PHONE_PURCHASE:
            KcAuthCmdSendStorePhonePurchase(m_transId, m_words, m_phoneText);
            break;
        default:
            ASSERT_NO_VALID_CASE(m_type);
        }
    }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(m_code, &m_record, sizeof(m_record));
    }

    // Card number and security code: encrypted together, then only the last four
    // digits go in clear (the server's reference to the card).
    void SendCard() {
        const char16_t* const* texts = m_texts.texts;
        uint8_t cipher[KC_CARD_CIPHER_BYTES] = {};
        VtlEncryptCredentials(sizeof(cipher), cipher, texts[KC_CARD_TEXT_NUMBER],
                              texts[KC_CARD_TEXT_CODE]);
        char16_t lastDigits[5];
        KcStoreCardLastDigits(texts[KC_CARD_TEXT_NUMBER], lastDigits);
        // The last digits take the first place. The other texts follow in table order, without the
        // number and the security code, and the server command relies on that order.
        const char16_t* sent[1 + KC_STORE_CARD_TEXTS] = {lastDigits};
        uint32_t n = 1;
        for (uint32_t i = 0; i < KC_CARD_TEXT_COUNT; ++i) {
            if (i != KC_CARD_TEXT_NUMBER && i != KC_CARD_TEXT_CODE)
                sent[n++] = texts[i];
        }
        // Catches a text added to the table without a matching change to the message: 14 texts
        // less the two encrypted ones, plus the last digits, make 13.
        ASSERT(n == 1 + KC_STORE_CARD_TEXTS);
        KcAuthCmdSendStoreCardPurchase(m_transId, m_words, cipher, sent, m_count, m_first,
                                       m_second);
        // The wipes follow the send call because the sent pointers refer to these buffers.
        // Afterwards the texts are empty, so this request cannot send its card data a second time.
        MemWipe(lastDigits, sizeof(lastDigits));
        Forget();
    }
    void Forget() {
        MemWipe(m_texts.buffer, sizeof(m_texts.buffer));
    }

    uint32_t m_code;
    uint32_t m_words[5] = {};
    uint32_t m_count = 0;
    uint32_t m_first[KC_STORE_PRODUCTS_MAX] = {};
    uint32_t m_second[KC_STORE_PRODUCTS_MAX] = {};
    KcStoreTexts<KC_CARD_TEXT_COUNT, 420> m_texts;
    char16_t m_phoneText[18] = {};
    uint32_t m_value = 0; // message 28
    KcStorePurchaseRecord m_record = {};
};

class CKcStoreProducts : public CTransaction {
public:
    CKcStoreProducts() : CTransaction(TRANS_TYPE_STORE_PRODUCTS, KC_PROTOCOL_AUTH) {}
    void Send() override { KcAuthCmdSendStoreProducts(m_transId, m_count, m_ids, m_words); }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_STORE_PRODUCTS, &m_record, sizeof(m_record));
    }

    uint32_t m_count = 0;
    uint32_t m_ids[KC_STORE_PRODUCTS_MAX] = {};
    uint32_t m_words[KC_STORE_PRODUCTS_MAX] = {};
    KcStoreProductsRecord m_record = {};
};

// ---- Received messages (unpacked) ----

struct KcStoreMsgWords {
    uint32_t id;
    uint32_t transId;
    uint32_t a;
    uint32_t b;
};

// The floats are declared as plain words so that reading the message does not load them as
// floating-point values.
struct KcStoreMsgResult {
    uint32_t id;
    uint32_t transId;
    uint32_t w1;
    uint32_t w2;
    uint32_t w3;
    uint32_t f[5];
};
static_assert(sizeof(KcStoreMsgResult) == 40);

struct KcStoreMsgProducts {
    uint32_t id;
    uint32_t transId;
    uint32_t firstCount;
    uint32_t first[KC_STORE_REPLY_WORDS];
    uint32_t secondCount;
    uint32_t second[KC_STORE_REPLY_WORDS];
};
static_assert(sizeof(KcStoreMsgProducts) == 144);

struct KcStoreMsgEntry {
    uint32_t id;
    uint32_t transId;
    uint32_t itemId;
    uint32_t groups[3][4];
    char16_t text[16];
};
static_assert(sizeof(KcStoreMsgEntry) == 92);

struct KcStoreMsgQuote {
    uint32_t id;
    uint32_t transId;
    uint32_t word;
    uint32_t value;
    char16_t text4[4];
    char16_t text20[20];
    char16_t text16[16];
};
static_assert(sizeof(KcStoreMsgQuote) == 96);

// The queued request of the id that waits for its reply, whatever its type.
CTransaction* IKcStoreWaiting(uint32_t transId, uint32_t* type) {
    // When nothing waits, the type is left as the caller set it. Callers start it at 0 and test it
    // before they use the pointer, which relies on no store type being 0.
    CTransaction* trans = KcApiTransFind(transId);
    if (!trans || trans->m_state != TRANS_STATE_SENT)
        return nullptr;
    *type = trans->m_type & TRANS_TYPE_MASK;
    return trans;
}

// The received counted arrays keep bytes of earlier messages past their count.
void IKcStoreCopyWords(uint32_t* dest, const uint32_t* source, uint32_t count) {
    // Clearing the whole array first leaves zeros after the copied words: with a count of 3,
    // entries 3 and up are 0.
    MemZero(dest, KC_STORE_REPLY_WORDS * sizeof(uint32_t));
    MemCopy(dest, source, count * sizeof(uint32_t));
}

} // namespace

// Counts the digits in a first pass and skips all but the last four in a second, ignoring
// separators. "1234-5678" has 8 digits, so 4 are skipped and the result is "5678" with a return of
// 4. "12" stays "12", and null gives an empty text and 0.
uint32_t KcStoreCardLastDigits(const char16_t* number, char16_t out[5]) {
    uint32_t digits = 0;
    for (const char16_t* p = number ? number : u""; *p; ++p)
        digits += *p >= u'0' && *p <= u'9';
    // The test keeps the unsigned subtraction from wrapping when there are fewer than four digits.
    uint32_t skip = digits > 4 ? digits - 4 : 0;
    uint32_t n = 0;
    for (const char16_t* p = number ? number : u""; *p; ++p) {
        if (*p < u'0' || *p > u'9')
            continue;
        if (skip) {
            --skip;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = 0;
    return n;
}

// Pads a one-digit month: "1/27" becomes "01/27", while "12/27" is copied unchanged. Null gives an
// empty text. The output must not overlap the input, which is still being read while the output is
// written.
void KcStoreNormaliseExpiry(const char16_t* expiry, char16_t out[8]) {
    const char16_t* text = expiry ? expiry : u"";
    if (text[0] && text[1] == u'/')
        StrPrintf(out, 8, u"0%s", text);
    else
        StrCopy(out, text, 8);
}

void KcApiStoreOpen(uint32_t word) {
    auto* trans = new CKcStoreSimple(TRANS_TYPE_STORE_OPEN, NET_EVENT_STORE_RESULT, 4);
    trans->m_word = word;
    // The queue runs after the fields are set, since Send may read them during this call. The
    // other requests keep the same order.
    KcApiRunQueue();
}

void KcApiStoreGetCatalog() {
    new CKcStoreCatalog(false);
    KcApiRunQueue();
}

void KcApiStoreGetCatalogEx() {
    new CKcStoreCatalog(true);
    KcApiRunQueue();
}

void KcApiStoreOrder(const uint32_t words[5], const char16_t* const texts[KC_STORE_ORDER_TEXTS]) {
    ASSERT(words);
    auto* trans = new CKcStoreOrder;
    MemCopy(trans->m_words, words, sizeof(trans->m_words));
    trans->m_texts.Set(g_kcStoreOrderChars, texts);
    KcApiRunQueue();
}

void KcApiStoreSendPaymentTexts(const char16_t* text64, const char16_t* text16) {
    auto* trans = new CKcStoreSimple(TRANS_TYPE_STORE_PAYMENT_TEXTS, NET_EVENT_STORE_RESULT,
                                     sizeof(KcStoreResultRecord));
    StrCopy(trans->m_text64, text64 ? text64 : u"", 64);
    StrCopy(trans->m_text16, text16 ? text16 : u"", 16);
    KcApiRunQueue();
}

void KcApiStoreCardPurchase(uint32_t count, const uint32_t* first, const uint32_t* second,
                            const uint32_t words[5], const char16_t* const texts[KC_CARD_TEXT_COUNT]) {
    ASSERT_MSG(count <= KC_STORE_PRODUCTS_MAX, "itemCount <= arrsize(trans->m_productIds)");
    ASSERT(words);
    auto* trans = new CKcStorePurchase(TRANS_TYPE_STORE_CARD_PURCHASE, NET_EVENT_STORE_PURCHASE);
    MemCopy(trans->m_words, words, sizeof(trans->m_words));
    trans->m_count = count;
    // With a count of 0 the two lists are not read, so they may be null.
    if (count) {
        MemCopy(trans->m_first, first, count * sizeof(uint32_t));
        MemCopy(trans->m_second, second, count * sizeof(uint32_t));
    }
    trans->m_texts.Set(g_kcCardTextChars, texts);
    // The expiry text is normalised into a local because its source is the very slot that receives
    // the result.
    char16_t expiry[8];
    KcStoreNormaliseExpiry(trans->m_texts.texts[KC_CARD_TEXT_EXPIRY], expiry);
    StrCopy(trans->m_texts.At(KC_CARD_TEXT_EXPIRY), expiry, 8);
    KcApiRunQueue();
}

void KcApiStorePhonePurchase(const uint32_t words[3], const char16_t* text18) {
    ASSERT(words);
    auto* trans = new CKcStorePurchase(TRANS_TYPE_STORE_PHONE_PURCHASE, NET_EVENT_STORE_PHONE);
    // The array holds five words, but a phone purchase fills the first three and leaves the others
    // 0.
    MemCopy(trans->m_words, words, 3 * sizeof(uint32_t));
    StrCopy(trans->m_phoneText, text18 ? text18 : u"", 18);
    KcApiRunQueue();
}

void KcApiStoreQuote(uint32_t a, uint32_t b) {
    new CKcStoreQuote(a, b);
    KcApiRunQueue();
}

void KcApiStoreGetProducts(uint32_t count, const uint32_t* ids, const uint32_t* words) {
    ASSERT_MSG(count <= KC_STORE_PRODUCTS_MAX, "itemCount <= arrsize(trans->m_productIds)");
    auto* trans = new CKcStoreProducts;
    trans->m_count = count;
    if (count) {
        MemCopy(trans->m_ids, ids, count * sizeof(uint32_t));
        MemCopy(trans->m_words, words, count * sizeof(uint32_t));
    }
    KcApiRunQueue();
}

void KcApiStoreClose() {
    // Close uses the same class as open but reports through its own event code.
    new CKcStoreSimple(TRANS_TYPE_STORE_CLOSE, NET_EVENT_STORE_ACCOUNT, 4);
    KcApiRunQueue();
}

// ---- Handlers ----

uint32_t KcAuthRecvStoreWord(const void* msg, void*) {
    const auto* m = static_cast<const KcStoreMsgWords*>(msg);
    uint32_t type = 0;
    CTransaction* trans = IKcStoreWaiting(m->transId, &type);
    // The type picks the class to cast to, and each of these classes keeps the value in a
    // different place. Other types ignore the word, and the request stays waiting.
    if (type == TRANS_TYPE_STORE_ORDER)
        static_cast<CKcStoreOrder*>(trans)->m_record.value = m->a;
    else if (type == TRANS_TYPE_STORE_PAYMENT_TEXTS)
        static_cast<CKcStoreSimple*>(trans)->m_record.value = m->a;
    else if (type == TRANS_TYPE_STORE_CARD_PURCHASE)
        static_cast<CKcStorePurchase*>(trans)->m_value = m->a;
    return 1;
}

uint32_t KcAuthRecvCatalog(const void* msg, void*) {
    const auto* m = static_cast<const KcStoreMsgWords*>(msg);
    auto* trans =
        static_cast<CKcStoreCatalog*>(KcApiTransFindWaiting(m->transId, TRANS_TYPE_STORE_CATALOG));
    if (!trans)
        return 1;
    trans->m_record.a = m->a;
    trans->m_record.b = m->b;
    // This message ends the catalogue, so the request is marked done here, whereas a normal entry
    // leaves it waiting for more.
    trans->m_state = TRANS_STATE_DONE;
    return 1;
}

uint32_t KcAuthRecvCatalogEntry(const void* msg, void*) {
    const auto* m = static_cast<const KcStoreMsgEntry*>(msg);
    auto* trans =
        static_cast<CKcStoreCatalog*>(KcApiTransFindWaiting(m->transId, TRANS_TYPE_STORE_CATALOG));
    if (!trans)
        return 1;
    KcStoreCatalogRecord& record = trans->m_record;
    uint32_t i = record.count;
    // A full record ends the request with an error instead of writing past the arrays. The entries
    // stored so far are still in the posted record.
    if (i >= KC_STORE_CATALOG_MAX) {
        trans->m_state = TRANS_STATE_DONE;
        trans->m_error = NET_ERROR_CATALOG_TOO_LONG;
        return 1;
    }
    record.itemIds[i] = m->itemId;
    // The message holds four values per group for one item, while the record keeps a column per
    // value. Value k of item i therefore lands at [k][i].
    for (uint32_t k = 0; k < 4; ++k) {
        IKcStoreFloatBits(&record.groupA[k][i], &m->groups[0][k], 1);
        IKcStoreFloatBits(&record.groupB[k][i], &m->groups[1][k], 1);
        IKcStoreFloatBits(&record.groupC[k][i], &m->groups[2][k], 1);
    }
    StrCopy(record.texts[i], m->text, 16);
    // The count is raised last, and it is also the index of the next entry.
    record.count = i + 1;
    return 1;
}

uint32_t KcAuthRecvPurchaseResult(const void* msg, void*) {
    const auto* m = static_cast<const KcStoreMsgResult*>(msg);
    uint32_t type = 0;
    CTransaction* trans = IKcStoreWaiting(m->transId, &type);
    // Card and phone purchases share one class, so a single cast serves both. A products request
    // has its own record and takes no w2.
    if (type == TRANS_TYPE_STORE_CARD_PURCHASE || type == TRANS_TYPE_STORE_PHONE_PURCHASE) {
        KcStorePurchaseRecord& record = static_cast<CKcStorePurchase*>(trans)->m_record;
        record.w1 = m->w1;
        record.w3 = m->w3;
        record.w2 = m->w2;
        IKcStoreFloats(record.f, m->f);
    } else if (type == TRANS_TYPE_STORE_PRODUCTS) {
        KcStoreProductsRecord& record = static_cast<CKcStoreProducts*>(trans)->m_record;
        record.w1 = m->w1;
        record.w3 = m->w3;
        IKcStoreFloats(record.f, m->f);
    }
    return 1;
}

// The counts are compared before the request is looked up, so a mismatch returns 0 even when no
// request waits for the reply. This handler fills the lists, while the prices of the same request
// come through KcAuthRecvPurchaseResult.
uint32_t KcAuthRecvProducts(const void* msg, void*) {
    const auto* m = static_cast<const KcStoreMsgProducts*>(msg);
    // Two lists that do not pair up are a broken stream.
    if (m->firstCount != m->secondCount)
        return 0;
    auto* trans = static_cast<CKcStoreProducts*>(
        KcApiTransFindWaiting(m->transId, TRANS_TYPE_STORE_PRODUCTS));
    if (!trans)
        return 1;
    KcStoreProductsRecord& record = trans->m_record;
    record.count = m->firstCount;
    IKcStoreCopyWords(record.first, m->first, m->firstCount);
    IKcStoreCopyWords(record.second, m->second, m->secondCount);
    return 1;
}

uint32_t KcAuthRecvQuote(const void* msg, void*) {
    const auto* m = static_cast<const KcStoreMsgQuote*>(msg);
    auto* trans =
        static_cast<CKcStoreQuote*>(KcApiTransFindWaiting(m->transId, TRANS_TYPE_STORE_QUOTE));
    if (!trans)
        return 1;
    KcStoreQuoteRecord& record = trans->m_record;
    record.word = m->word;
    // Copied as bits, so the value reaches the event exactly as the server sent it.
    IKcStoreFloatBits(&record.value, &m->value, 1);
    StrCopy(record.text4, m->text4, 4);
    StrCopy(record.text20, m->text20, 20);
    StrCopy(record.text16, m->text16, 16);
    return 1;
}
