// The game's text ids: how many there are and which of them the string files hold
// enciphered (decoded only with the security field the servers send).
#pragma once

#include <cstdint>

constexpr uint32_t CONST_TEXT_STRING_COUNT = 100298;
constexpr uint32_t CONST_TEXT_ENCRYPTED_WORDS = (CONST_TEXT_STRING_COUNT + 31) / 32;

// Bit id % 32 of word id / 32 set for an enciphered id; CONST_TEXT_ENCRYPTED_WORDS words.
const uint32_t* ConstTextGetEncryptedIds();
