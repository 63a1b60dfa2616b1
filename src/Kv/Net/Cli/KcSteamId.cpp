/*
 * Cuts a Steam id into bit fields and prints them; 0x0110000100000001 gives "[U:1:1]".
 */
#include "Kv/Net/Cli/KcSteamId.h"

#include "Base/Rtl/Str.h"

void KcSteamFormatId(uint64_t steamId, char* dest, uint32_t chars) {
    const char* letter;
    switch ((steamId >> 52) & 0xF) {
    case 1:
        letter = "U";
        break;
    case 3:
        letter = "G";
        break;
    case 4:
        letter = "A";
        break;
    case 7:
        letter = "g";
        break;
    case 10:
        letter = "a";
        break;
    default:
        letter = "?";
        break;
    }
    // Bits 32..51 are left out, so ids that differ only there print alike.
    StrPrintf(dest, chars, "[%s:%u:%u]", letter, unsigned(steamId >> 56),
              unsigned(steamId & 0xFFFFFFFF));
}
