// Host build: no file layer, so the template store finds no folder and every file
// operation fails (error 2 to its callers).
#include "Kv/Account/Cli/AcctCliTemplateFs.h"

bool IAccountCliFsGetUserDataDir(char16_t* dest, uint32_t chars) {
    if (chars)
        *dest = 0;
    return false;
}

void IAccountCliFsFind(const char16_t*, bool, TArray<char16_t*>*) {}

uint32_t IAccountCliFsRead(const char16_t*, uint32_t, TArray<uint8_t>*) {
    return ACCOUNT_FS_READ_FAILED;
}

bool IAccountCliFsWrite(const char16_t*, const void*, uint32_t, bool) {
    return false;
}

bool IAccountCliFsDelete(const char16_t*) {
    return false;
}
