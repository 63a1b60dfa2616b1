// The handlers of the auth server's messages that belong to the client API's
// requests and stores. KcAuthCmd's receive table names every one; each is defined in
// the file that owns the state it fills. msg is the unpacked message (word 0 its id),
// param the auth connection it came on. Nonzero goes on reading the stream.
#pragma once

#include <cstdint>

// Login, account state and characters (KcApiAccount.cpp, KcApiChar.cpp).
uint32_t KcAuthRecvCharacterSummary(const void* msg, void* param); // 7
uint32_t KcAuthRecvMapChange(const void* msg, void* param);        // 9
uint32_t KcAuthRecvLoginStatus(const void* msg, void* param);      // 20
uint32_t KcAuthRecvAccountData(const void* msg, void* param);      // 22
uint32_t KcAuthRecvAccessFlags(const void* msg, void* param);      // 24
uint32_t KcAuthRecvDistrictCounts(const void* msg, void* param);   // 26
uint32_t KcAuthRecvLoginWords(const void* msg, void* param);       // 27
uint32_t KcAuthRecvLoginExtra(const void* msg, void* param);       // 34

// Account management, friends, message records and store.
uint32_t KcAuthRecvFriendUpdate(const void* msg, void* param);   // 10
uint32_t KcAuthRecvFriendStatus(const void* msg, void* param);   // 11
uint32_t KcAuthRecvWhisper(const void* msg, void* param);        // 12
uint32_t KcAuthRecvServerText(const void* msg, void* param);     // 13
uint32_t KcAuthRecvAccountContent(const void* msg, void* param); // 14
uint32_t KcAuthRecvMessageRecord(const void* msg, void* param);  // 16
uint32_t KcAuthRecvMessageAdded(const void* msg, void* param);   // 18
uint32_t KcAuthRecvMessagesDone(const void* msg, void* param);   // 19
uint32_t KcAuthRecvStoreWord(const void* msg, void* param);      // 28
uint32_t KcAuthRecvCatalog(const void* msg, void* param);        // 29
uint32_t KcAuthRecvPurchaseResult(const void* msg, void* param); // 30
uint32_t KcAuthRecvProducts(const void* msg, void* param);       // 31
uint32_t KcAuthRecvFriendNoticeA(const void* msg, void* param);  // 32
uint32_t KcAuthRecvFriendNoticeB(const void* msg, void* param);  // 33
uint32_t KcAuthRecvCatalogEntry(const void* msg, void* param);   // 35
uint32_t KcAuthRecvQuote(const void* msg, void* param);          // 36
uint32_t KcAuthRecvStatusOverride(const void* msg, void* param); // 38
