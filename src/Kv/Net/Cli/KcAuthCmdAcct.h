// Senders of the auth messages of the account, friend, login-dialog and store
// requests. Each sends on the open auth connection (nothing without one); texts are
// cut to their field.
#pragma once

#include "Kv/Net/Cli/KcApiStore.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t KC_STORE_CARD_TEXTS = 12; // of message 54 after the card-number text
constexpr uint32_t KC_CARD_CIPHER_BYTES = 256;

// Capacities of the texts of message 31, in order.
extern const uint32_t g_kcStoreOrderChars[KC_STORE_ORDER_TEXTS];
// Capacities of the texts of message 54 after the card-number text, in order.
extern const uint32_t g_kcStoreCardChars[KC_STORE_CARD_TEXTS];

// Message 6: a new account's e-mail and credential hash.
void KcAuthCmdSendCreateAccount(uint32_t transId, const char16_t* email, const uint8_t hash[20]);
void KcAuthCmdSendChangeEmail(uint32_t transId, uint32_t seed, const uint8_t proof[20],
                              const uint8_t newHash[20], const char16_t* email);
void KcAuthCmdSendChangePassword(uint32_t transId, uint32_t seed, const uint8_t proof[20],
                                 const uint8_t newHash[20]);
void KcAuthCmdSendPasswordReset(uint32_t transId, const char16_t* email);
void KcAuthCmdSendValidationMail(uint32_t transId);
void KcAuthCmdSendAccountContent(uint32_t transId);
void KcAuthCmdSendAuthDataStart(uint32_t transId, uint32_t totalBytes);
void KcAuthCmdSendAuthDataChunk(uint32_t transId, uint32_t bytes, const void* chunk);

void KcAuthCmdSendFriendAdd(uint32_t transId, uint32_t newState, const char16_t* characterName,
                            const char16_t* friendName);
void KcAuthCmdSendFriendUpdate(uint32_t transId, uint32_t newState, const uint8_t friendId[16]);
void KcAuthCmdSendFriendInfo(uint32_t transId, const uint8_t friendId[16], const char16_t* name);
void KcAuthCmdSendStatusOverride(uint32_t transId);
void KcAuthCmdSendAuthCode(uint32_t transId, const char16_t* code);
// Message 38: the agreement version the player accepted.
void KcAuthCmdSendAcceptEula(uint8_t version);
void KcAuthCmdSendChatText(const char16_t* text);

void KcAuthCmdSendStoreOpen(uint32_t transId, uint32_t word);
// Message 39, or 48 for the second form.
void KcAuthCmdSendStoreCatalog(uint32_t transId, bool second);
void KcAuthCmdSendStoreOrder(uint32_t transId, const uint32_t words[5],
                             const char16_t* const texts[KC_STORE_ORDER_TEXTS]);
void KcAuthCmdSendStorePaymentTexts(uint32_t transId, const char16_t* text64,
                                    const char16_t* text16);
// texts: the card-number text of 32 characters, then those of g_kcStoreCardChars.
void KcAuthCmdSendStoreCardPurchase(uint32_t transId, const uint32_t words[5],
                                    const uint8_t cipher[KC_CARD_CIPHER_BYTES],
                                    const char16_t* const texts[1 + KC_STORE_CARD_TEXTS],
                                    uint32_t count, const uint32_t* first, const uint32_t* second);
void KcAuthCmdSendStorePhonePurchase(uint32_t transId, const uint32_t words[3],
                                     const char16_t* text);
void KcAuthCmdSendStoreQuote(uint32_t transId, uint32_t a, uint32_t b);
void KcAuthCmdSendStoreProducts(uint32_t transId, uint32_t count, const uint32_t* ids,
                                const uint32_t* words);
void KcAuthCmdSendStoreClose(uint32_t transId);
