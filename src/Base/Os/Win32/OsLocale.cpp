// Locale facts, GUIDs and the machine's and user's names on Windows.
#include "Base/Os/Win32/OsSys.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <atomic>
#include <cstring>

namespace {

using CoCreateGuidProc = HRESULT(WINAPI*)(GUID*);

// nullptr before the first call, s_noProc when ole32 or the function is missing.
std::atomic<void*> s_coCreateGuid{nullptr};
// Only the address of this byte is used. It differs from null and from the address of a real
// function, so one atomic pointer can hold three states: not looked up, missing, found.
char s_noProcTag;
void* const s_noProc = &s_noProcTag;

// Looks the function up on first use without a lock. Two threads may both get past the null check,
// but each finds the same address, so the second store changes nothing. A failed search is stored
// as well, so it is neither repeated nor logged on every call.
void* ILoadCoCreateGuid() {
    void* proc = s_coCreateGuid.load(std::memory_order_acquire);
    if (proc)
        return proc;
    // Kept loaded for the life of the process; a second loader only adds a reference.
    HMODULE ole32 = LoadLibraryW(L"ole32.dll");
    if (!ole32)
        LogMsg(LOG_ERROR, "LoadLibrary() failed %#x", (unsigned)GetLastError());
    proc = ole32 ? reinterpret_cast<void*>(GetProcAddress(ole32, "CoCreateGuid")) : nullptr;
    if (!proc)
        proc = s_noProc;
    s_coCreateGuid.store(proc, std::memory_order_release);
    return proc;
}

// With chars 0 nothing is written, not even a terminator, which is why the callers accept a null
// dest in that case.
void ICopyName(const wchar_t* name, uint32_t chars, char16_t* dest) {
    if (!chars)
        return;
    StrCopy(dest, reinterpret_cast<const char16_t*>(name), chars);
}

} // namespace

uint32_t OsGetCodePageKind() {
    return OsCodePageKind(GetACP());
}

// OS_USER_LANGUAGE_SYSTEM means no override, so setting that value again returns OsGetUserLanguage
// to the system's answer.
static std::atomic<uint32_t> s_osLocaleTestLanguage{OS_USER_LANGUAGE_SYSTEM};

uint32_t OsGetUserLanguage() {
    uint32_t language = s_osLocaleTestLanguage.load(std::memory_order_relaxed);
    return language != OS_USER_LANGUAGE_SYSTEM ? language : OsLanguageFromLcid(GetUserDefaultLCID());
}

void OsTestSetUserLanguage(uint32_t language) {
    s_osLocaleTestLanguage.store(language, std::memory_order_relaxed);
}

static std::atomic<uint32_t> s_osLocaleTestCountry{OS_LOCALE_COUNTRY_SYSTEM};

// The system gives the country as decimal text: "82" is parsed to 82 and yields 1, while "1"
// yields 0. A failed query also yields 0, so callers cannot tell it from another country.
int32_t OsGetLocaleRegion() {
    uint32_t country = s_osLocaleTestCountry.load(std::memory_order_relaxed);
    if (country == OS_LOCALE_COUNTRY_SYSTEM) {
        wchar_t text[8];
        if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTCOUNTRY, text, 8)) {
            LogMsg(LOG_ERROR, "GetLocaleInfo() failed %#x", (unsigned)GetLastError());
            return 0;
        }
        country = StrToUnsigned(reinterpret_cast<const char16_t*>(text), nullptr, 10);
    }
    return country == 82 ? 1 : 0;
}

void OsTestSetLocaleCountry(uint32_t country) {
    s_osLocaleTestCountry.store(country, std::memory_order_relaxed);
}

// Asks the system directly; a country set by OsTestSetLocaleCountry has no effect here. A failed
// query is classified as country 0.
int OsGetUserCountryKind() {
    wchar_t text[8];
    if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTCOUNTRY, text, 8)) {
        LogMsg(LOG_ERROR, "GetLocaleInfo() failed %#x", (unsigned)GetLastError());
        return OsCountryKind(0);
    }
    return OsCountryKind(StrToUnsigned(reinterpret_cast<const char16_t*>(text), nullptr, 10));
}

bool OsCreateGuid(Guid* guid) {
    ASSERT(guid);
    static_assert(sizeof(Guid) == sizeof(GUID));
    void* proc = ILoadCoCreateGuid();
    // The marker is not callable, so it must be ruled out before the cast.
    if (proc != s_noProc) {
        GUID result;
        HRESULT hr = reinterpret_cast<CoCreateGuidProc>(proc)(&result);
        if (SUCCEEDED(hr)) {
            std::memcpy(guid, &result, sizeof(*guid));
            return true;
        }
        LogMsg(LOG_ERROR, "CoCreateGuid() failed %#x", (unsigned)hr);
    }
    // Both failure paths end here, so the caller gets an all-zero GUID with the false result, not
    // leftover memory.
    std::memset(guid, 0, sizeof(*guid));
    return false;
}

// The wide functions: the ANSI ones lose every character outside the code page.
void OsGetComputerName(uint32_t chars, char16_t* dest) {
    ASSERT(dest || !chars);
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) {
        LogMsg(LOG_ERROR, "GetComputerName() failed %#x", (unsigned)GetLastError());
        // After a failure the buffer's content is not usable; the empty string makes the caller
        // receive an empty name.
        name[0] = 0;
    }
    ICopyName(name, chars, dest);
}

void OsGetUserName(uint32_t chars, char16_t* dest) {
    ASSERT(dest || !chars);
    wchar_t name[257]; // UNLEN + 1
    DWORD size = 257;
    if (!GetUserNameW(name, &size)) {
        LogMsg(LOG_ERROR, "GetUserName() failed %#x", (unsigned)GetLastError());
        name[0] = 0;
    }
    ICopyName(name, chars, dest);
}
