/*
 * Wraps the registry calls so that failures come back as plain values instead of error codes.
 * RegKeyCreate and RegKeyOpen hand out a key that the caller must give to RegKeyClose. The value
 * functions and RegKeyClose accept a null key, so the result of a failed open can be passed
 * straight on. RegGetProgramString relies on this when it opens, reads and closes in one go.
 */
#include "Base/Os/Win32/OsReg.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

bool s_regMachineWritesFail;

const wchar_t* IRegW(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

} // namespace

void RegTestSetMachineWritesFail(bool fail) {
    s_regMachineWritesFail = fail;
}

HKEY RegKeyCreate(HKEY root, const char16_t* keyName, REGSAM access) {
    ASSERT_MSG(root, "key");
    ASSERT_MSG(keyName, "keyName");
    // Only the predefined root itself is refused; a key already opened below it still works as a
    // root.
    if (s_regMachineWritesFail && root == HKEY_LOCAL_MACHINE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HKEY key = nullptr;
    // A key that already exists is opened with its contents kept.
    if (RegCreateKeyExW(root, IRegW(keyName), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY RegKeyOpen(HKEY root, const char16_t* keyName, REGSAM access) {
    ASSERT_MSG(root, "key");
    ASSERT_MSG(keyName, "keyName");
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, IRegW(keyName), 0, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void RegKeyClose(HKEY key) {
    if (key)
        RegCloseKey(key);
}

void RegKeyDelete(HKEY root, const char16_t* keyName) {
    ASSERT_MSG(keyName, "keyName");
    if (root)
        RegDeleteKeyW(root, IRegW(keyName));
}

void RegValueDelete(HKEY key, const char16_t* valueName) {
    ASSERT_MSG(valueName, "value");
    if (key)
        RegDeleteValueW(key, IRegW(valueName));
}

void RegGetString(HKEY key, const char16_t* valueName, uint32_t chars, char16_t* dest) {
    ASSERT_MSG(valueName, "value");
    ASSERT_MSG(chars, "chars");
    ASSERT_MSG(dest, "string");
    dest[0] = 0;
    // The size is passed in bytes as 32 bits: 0x80000000 characters would wrap to 0.
    if (!key || chars > UINT32_MAX / sizeof(char16_t))
        return;
    DWORD type = 0;
    DWORD bytes = chars * sizeof(char16_t);
    LONG result = RegQueryValueExW(key, IRegW(valueName), nullptr, &type,
                                   reinterpret_cast<BYTE*>(dest), &bytes);
    if (result == ERROR_MORE_DATA && type == REG_SZ) {
        // Longer than the buffer: read it whole and keep what fits.
        char16_t* whole = static_cast<char16_t*>(MemAlloc(bytes + sizeof(char16_t)));
        DWORD wholeBytes = bytes;
        if (RegQueryValueExW(key, IRegW(valueName), nullptr, &type,
                             reinterpret_cast<BYTE*>(whole), &wholeBytes) == ERROR_SUCCESS &&
            type == REG_SZ) {
            whole[wholeBytes / sizeof(char16_t)] = 0;
            StrCopy(dest, whole, chars);
        }
        MemFree(whole);
        return;
    }
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        dest[0] = 0;
        return;
    }
    // The stored value need not carry its terminator.
    uint32_t got = bytes / sizeof(char16_t);
    // With chars 8, a value of 10 bytes ends at index 5. One of 16 bytes without a terminator
    // fills the buffer, so its last character gives way at index 7.
    dest[got < chars ? got : chars - 1] = 0;
}

bool RegGetDword(HKEY key, const char16_t* valueName, uint32_t* result) {
    ASSERT_MSG(valueName, "value");
    ASSERT_MSG(result, "result");
    *result = 0;
    if (!key)
        return false;
    DWORD type = 0;
    // Read into a local so that a value of another type or size leaves *result at 0.
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    if (RegQueryValueExW(key, IRegW(valueName), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof(value))
        return false;
    *result = value;
    return true;
}

void RegSetString(HKEY key, const char16_t* valueName, const char16_t* text) {
    ASSERT_MSG(valueName, "value");
    ASSERT_MSG(text, "string");
    if (!key)
        return;
    // The size is in bytes and includes the terminator: "abc" is stored as 8.
    RegSetValueExW(key, IRegW(valueName), 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   (StrLen(text) + 1) * sizeof(char16_t));
}

void RegSetDword(HKEY key, const char16_t* valueName, uint32_t number) {
    ASSERT_MSG(valueName, "value");
    if (!key)
        return;
    DWORD value = number;
    RegSetValueExW(key, IRegW(valueName), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof(value));
}

void RegGetProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest,
                         uint32_t chars) {
    ASSERT_MSG(programName, "programName");
    ASSERT_MSG(valueName, "valueName");
    ASSERT_MSG(dest, "dest");
    ASSERT_MSG(chars, "chars");
    char16_t keyName[MAX_PATH];
    StrPrintf(keyName, MAX_PATH, u"Software\\%s", programName);
    HKEY key = RegKeyOpen(HKEY_LOCAL_MACHINE, keyName, KEY_READ);
    // The user's key is tried only when the machine's cannot be opened. A machine key that lacks
    // the value gives an empty text.
    if (!key)
        key = RegKeyOpen(HKEY_CURRENT_USER, keyName, KEY_READ);
    RegGetString(key, valueName, chars, dest);
    RegKeyClose(key);
}
