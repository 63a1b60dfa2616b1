// The store tests' account and broadcast stand-ins: an account with chosen campaign
// bits, access sets, unlock counts, territory and language, and a recorder of every
// store broadcast with its parameter words.
#pragma once

#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreFile.h"
#include "Kv/Ui/Store/StoreShopCart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

struct StoreTestMsg {
    uint32_t id;
    std::vector<uint32_t> words;
    bool operator==(const StoreTestMsg& other) const {
        return id == other.id && words == other.words;
    }
};

inline void PrintTo(const StoreTestMsg& msg, std::ostream* os) {
    *os << std::hex << "{0x" << msg.id;
    for (uint32_t w : msg.words)
        *os << ", " << std::dec << w;
    *os << "}";
}

struct StoreTestAccount {
    uint64_t access = 0;
    uint64_t accessEx = 0;
    std::map<uint32_t, uint32_t> unlocks;
    int32_t territory = 0;
    Language language = LANGUAGE_ENGLISH;
    std::vector<StoreTestMsg> sent;
};

inline StoreTestAccount* g_storeTestAccount;

inline uint32_t StoreTestMsgWords(uint32_t id) {
    switch (id) {
    case STORE_MSG_CART_COUNT:
    case STORE_MSG_CART_REPLACED: return 2;
    case STORE_MSG_CART_ADDED:
    case STORE_MSG_CART_REMOVED:
    case STORE_MSG_BUY_NOW:
    case STORE_MSG_FILE_READY:
    case STORE_MSG_CATEGORY_SHOWN:
    case STORE_MSG_PURCHASE_DONE: return 1;
    default: return 0;
    }
}

inline const StoreShopProcs g_storeTestProcs = {
    [](uint32_t) { return g_storeTestAccount->access; },
    [](uint32_t) { return g_storeTestAccount->accessEx; },
    [](uint32_t type) {
        auto it = g_storeTestAccount->unlocks.find(type);
        return it == g_storeTestAccount->unlocks.end() ? 0u : it->second;
    },
    []() { return g_storeTestAccount->territory; },
    []() { return g_storeTestAccount->language; },
    [](uint32_t id, const void* data, void*) {
        const uint32_t* words = static_cast<const uint32_t*>(data);
        const uint32_t n = StoreTestMsgWords(id);
        g_storeTestAccount->sent.push_back({id, std::vector<uint32_t>(words, words + n)});
    },
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_storeTestAccount = &m_account;
        StoreShopSetProcs(&g_storeTestProcs);
        StoreShopCartInit(&m_cart);
    }
    void TearDown() override {
        StoreShopSetProcs(nullptr);
        g_storeTestAccount = nullptr;
    }
    // Puts an entry in the cart as a given state, without broadcasts or rules.
    void Hold(uint32_t item, uint32_t count = 1) {
        m_cart.entries.Add(StoreCartEntry{ConstStoreGetItem(item), count});
    }
    std::vector<StoreTestMsg> Take() {
        std::vector<StoreTestMsg> sent;
        sent.swap(m_account.sent);
        return sent;
    }

    StoreTestAccount m_account;
    StoreShopCart m_cart;
};

// Store files for tests that build whole store pages: a file asked for is recorded and
// opens once the test delivers it (complete at once); nothing reaches the downloader.
struct StoreTestFiles {
    std::vector<uint32_t> asked;
    std::set<uint32_t> delivered;
    std::map<uint32_t, uint32_t> opens; // tries to open each file
};
inline StoreTestFiles* g_storeTestFiles;

inline const StoreFileProcs g_storeTestFileProcs = {
    [](uint32_t count, const uint32_t* ids, uint32_t) {
        if (g_storeTestFiles)
            g_storeTestFiles->asked.insert(g_storeTestFiles->asked.end(), ids, ids + count);
    },
    [](uint32_t id, uint32_t, uint32_t*) -> HFile {
        if (g_storeTestFiles)
            ++g_storeTestFiles->opens[id];
        if (!g_storeTestFiles || !g_storeTestFiles->delivered.count(id))
            return nullptr;
        return reinterpret_cast<HFile>(uintptr_t(id) << 4);
    },
    [](HFile) { return true; },
    [](HFile) {},
};

// Arms the store files for the fixture's life.
class StoreTestFileScope {
public:
    explicit StoreTestFileScope(StoreTestFiles* files) {
        g_storeTestFiles = files;
        StoreFileSetProcs(&g_storeTestFileProcs);
    }
    ~StoreTestFileScope() {
        StoreFileDestroyAll();
        StoreFileSetProcs(nullptr);
        g_storeTestFiles = nullptr;
    }
    StoreTestFileScope(const StoreTestFileScope&) = delete;
    StoreTestFileScope& operator=(const StoreTestFileScope&) = delete;
};
