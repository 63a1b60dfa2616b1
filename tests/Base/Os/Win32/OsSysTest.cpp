// Windows-only: the system description, file versions, locale facts, GUIDs, names
// and the shared-file access list against the running system.
#include "Base/Os/Win32/OsSys.h"

#include "Base/Os/OsTime.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <x86intrin.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

TEST(OsSysWin32, SystemDescriptionDescribesThisMachine) {
    OsSystemDescription desc;
    // Filled with a pattern, so a field that the call leaves unset, padding included, does not
    // pass for zero.
    std::memset(&desc, 0xAB, sizeof(desc));
    OsGetSystemDescription(&desc);
    EXPECT_EQ(desc.version, 3);
    EXPECT_EQ(desc.zero, 0);
    EXPECT_EQ(desc.size, 180);
    // The four bytes are joined with OR, which gives 0 only when each of them is 0.
    EXPECT_EQ(desc.pad0[0] | desc.pad0[1] | desc.pad1[0] | desc.pad1[1], 0);

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    EXPECT_EQ(desc.processors, system.dwNumberOfProcessors);

    unsigned a, b, c, d;
    // Leaf 0 returns the vendor text in the register order EBX, EDX, ECX, hence the copy order b,
    // d, c below.
    __cpuid(0, a, b, c, d);
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    // The field holds 12 characters without a terminator, so its length is given explicitly.
    EXPECT_EQ(std::string(desc.vendor, 12), vendor);
    __cpuid(1, a, b, c, d);
    // The low 12 bits of leaf 1 are the stepping, model and family fields, four bits each; the
    // extended fields above them are masked off.
    EXPECT_EQ(desc.signature, a & 0xFFF);
    // Every 64-bit processor has these.
    const uint16_t baseline =
        OS_CPU_FLAG_CMOV | OS_CPU_FLAG_MMX | OS_CPU_FLAG_SSE | OS_CPU_FLAG_SSE2 | OS_CPU_FLAG_TSC;
    // Only the bits in the mask are compared, so further flags of a newer processor do no harm.
    EXPECT_EQ(desc.cpuFlags & baseline, baseline) << std::hex << desc.cpuFlags;
    EXPECT_GE(desc.clockMhz, 200);
    EXPECT_LE(desc.clockMhz, 10000);

    // RtlGetVersion, not the manifest-shimmed GetVersion.
    OSVERSIONINFOEXW version = {};
    // The size must be filled in before the call, as it tells the system which form of the
    // structure it gets.
    version.dwOSVersionInfoSize = sizeof(version);
    using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // Looked up at run time in ntdll, which is loaded in every Windows process. The step through
    // void* avoids a direct cast between unrelated function types.
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    rtlGetVersion(&version);
    EXPECT_EQ(desc.osMajor, version.dwMajorVersion);
    EXPECT_EQ(desc.osMinor, version.dwMinorVersion);
    EXPECT_EQ(desc.osBuild, version.dwBuildNumber);
    EXPECT_GE(desc.osMajor, 6);

    MEMORYSTATUSEX memory = {};
    // GlobalMemoryStatusEx fails unless this length is set first.
    memory.dwLength = sizeof(memory);
    ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
    // A shift by 20 turns bytes into units of 1,048,576: 8,589,934,592 bytes give 8192.
    EXPECT_EQ(desc.memoryMb, memory.ullTotalPhys >> 20);
    EXPECT_GT(desc.memoryMb, 0u);

    // This system has d3d9.dll.
    EXPECT_EQ(desc.directXLevel, OS_DIRECTX_9);
}

TEST(OsSysWin32, ClockIsMeasuredOnceAtNormalPriority) {
    // Each call used to spin 100 ms at realtime priority, crash reports included.
    OsSystemDescription first, desc;
    OsGetSystemDescription(&first);
    // Taken after the first call, since other tests in this process may have measured already. The
    // loop below must leave the count unchanged.
    uint32_t measurements = OsSysGetClockMeasurements();
    EXPECT_GE(measurements, 1u);
    EXPECT_LE(measurements, 2u);
    for (int i = 0; i < 5; ++i) {
        OsGetSystemDescription(&desc);
        // Compared exactly, not within a tolerance: a repeated measurement would hardly give the
        // same number five times.
        EXPECT_EQ(desc.clockMhz, first.clockMhz);
    }
    EXPECT_EQ(OsSysGetClockMeasurements(), measurements);
    // Checked after the calls, so a priority raised for measuring and not put back would show
    // here.
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), (DWORD)NORMAL_PRIORITY_CLASS);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST(OsSysWin32, DirectXLevelIsReadOncePerProcess) {
    // Three version resources were read on every call, milliseconds each.
    OsSystemDescription first, desc;
    OsGetSystemDescription(&first);
    // The first call guarantees at least one read, whichever tests ran before; from here on the
    // count must stand still.
    uint32_t reads = OsSysGetDirectXReads();
    EXPECT_GE(reads, 1u);
    EXPECT_LE(reads, 2u);
    for (int i = 0; i < 5; ++i) {
        OsGetSystemDescription(&desc);
        EXPECT_EQ(desc.directXLevel, first.directXLevel);
    }
    EXPECT_EQ(OsSysGetDirectXReads(), reads);
    // Works the level out afresh with the real version reader and compares it with the kept value.
    // It comes after the count check, so its own reads cannot disturb that check.
    EXPECT_EQ(first.directXLevel, OsDirectXLevel(OsGetFileVersion)); // the same answer
}

// The measurement against the counter's own rate over a longer spin.
TEST(OsSysWin32, ClockMatchesTheTimeStampCounterRate) {
    OsSystemDescription desc;
    OsGetSystemDescription(&desc);
    uint64_t frequency = OsTimeGetPerfFrequency();
    // The two counters are read next to each other at both ends, so they cover nearly the same
    // stretch of time.
    uint64_t perf0 = OsTimeGetPerfCounter();
    uint64_t tsc0 = __rdtsc();
    uint64_t perf1;
    // Spins for a fifth of a second: at a frequency of 10,000,000 that is 2,000,000 counts.
    do
        perf1 = OsTimeGetPerfCounter();
    while (perf1 - perf0 < frequency / 5);
    uint64_t tsc1 = __rdtsc();
    // Time stamp ticks per second, divided by a million. With 600,000,000 ticks over 2,000,000
    // counts at a frequency of 10,000,000 this gives 3000, and the check below then allows 300
    // either way.
    double mhz = double(tsc1 - tsc0) * double(frequency) / double(perf1 - perf0) / 1e6;
    // Loose: either reading may have been preempted on a busy machine.
    EXPECT_NEAR(desc.clockMhz, mhz, mhz * 0.1);
}

TEST(OsSysWin32, AdapterAndSoundFieldsFollowTheLastSetting) {
    OsGraphicsInfo graphics = {};
    graphics.vendorId = 0x10DE;
    graphics.deviceId = 0x2204;
    graphics.videoMemoryMb = 10240;
    // Both texts fill their fields without a terminator.
    std::memset(graphics.description, 'D', sizeof(graphics.description));
    // Exactly 16 characters, copied without a terminator. The description's own field is 20 wide,
    // so four zeros must follow the text there.
    std::memcpy(graphics.driverVersion, "31.0.15.3598.123", 16);
    // These settings are kept apart from the description and show up in the next one that is
    // requested.
    OsSetGraphicsInfo(&graphics);
    OsSetSoundInfo("A sound device with a long name", "Vendor detail text", 32, 16, 2);

    OsSystemDescription desc;
    OsGetSystemDescription(&desc);
    EXPECT_EQ(desc.adapterVendorId, 0x10DEu);
    EXPECT_EQ(desc.adapterDeviceId, 0x2204u);
    EXPECT_EQ(desc.videoMemoryMb, 10240u);
    // Built with an explicit length, because the full field has no terminator to stop at.
    EXPECT_EQ(std::string(desc.adapterDescription, 64), std::string(64, 'D'));
    EXPECT_EQ(std::string(desc.driverVersion, 20), std::string("31.0.15.3598.123\0\0\0\0", 20));
    // Texts that are too long are cut to the field width, 24 and 16 characters, with no room kept
    // for a terminator.
    EXPECT_EQ(std::string(desc.soundName, 24), "A sound device with a lo");
    EXPECT_EQ(std::string(desc.soundDetail, 16), "Vendor detail te");
    // The last argument goes in the low bits, the third is shifted by 4 and the fourth by 16: 2 +
    // 512 + 1,048,576 = 1,049,090.
    EXPECT_EQ(desc.soundWord, 2u + (32u << 4) + (16u << 16));

    // Short texts are zero-filled behind; null texts are empty.
    std::strcpy(graphics.description, "Card");
    // The source still holds 'D' characters behind the terminator of "Card". They must not reach
    // the description, so the copy has to stop at the terminator and fill the rest with zeros.
    OsSetGraphicsInfo(&graphics);
    OsSetSoundInfo("Out", nullptr, 0, 0, 0);
    OsGetSystemDescription(&desc);
    EXPECT_EQ(std::string(desc.adapterDescription, 64),
              std::string("Card") + std::string(60, '\0'));
    EXPECT_EQ(std::string(desc.soundName, 24), std::string("Out") + std::string(21, '\0'));
    EXPECT_EQ(std::string(desc.soundDetail, 16), std::string(16, '\0'));

    // Empties both settings again, since they would otherwise stay in force for later tests in
    // this process.
    const OsGraphicsInfo none = {};
    OsSetGraphicsInfo(&none);
    OsSetSoundInfo("", "", 0, 0, 0);
}

TEST(OsSysWin32, FileVersion) {
    // Starts from values that cannot pass the check below, so an untouched array would be noticed.
    uint32_t version[2] = {1, 1};
    OsGetFileVersion("kernel32.dll", version);
    // The major version is the upper half of the first word: 0x000A0000 >> 16 is 10.
    EXPECT_GE(version[0] >> 16, 5u) << std::hex << version[0] << "." << version[1];

    // The same words as the resource's own fixed block, read here with its signature.
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(path, MAX_PATH), 0u);
    wcscat(path, L"\\kernel32.dll");
    DWORD unused;
    // Asks for the size first; the resource is then read into a buffer of exactly that many bytes.
    DWORD bytes = GetFileVersionInfoSizeW(path, &unused);
    ASSERT_GT(bytes, 0u);
    std::string data(bytes, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, bytes, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedBytes = 0;
    // The root block "\" yields a pointer into data, not a copy, so the buffer must outlive the
    // uses of fixed.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedBytes));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(version[0], fixed->dwFileVersionMS);
    EXPECT_EQ(version[1], fixed->dwFileVersionLS);

    // Set to 7 so that the zeros afterwards show that a failed lookup clears both words.
    version[0] = version[1] = 7;
    OsGetFileVersion("NoSuchLibrary_OsSysTest.dll", version);
    EXPECT_EQ(version[0], 0u);
    EXPECT_EQ(version[1], 0u);

    // A file without a version resource.
    char temp[MAX_PATH], file[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // The process id in the name keeps parallel runs from sharing the file.
    snprintf(file, MAX_PATH, "%sOsSysTest_%lu.dll", temp, GetCurrentProcessId());
    HANDLE handle = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written;
    // Sixteen bytes that begin like a program but hold no valid headers, so there is no version
    // resource to find.
    WriteFile(handle, "MZ not a program", 16, &written, nullptr);
    CloseHandle(handle);
    version[0] = version[1] = 7;
    // Here the name is a full path, whereas the earlier calls passed a bare library name.
    OsGetFileVersion(file, version);
    EXPECT_EQ(version[0], 0u);
    EXPECT_EQ(version[1], 0u);
    DeleteFileA(file);
}

// The locale facts against the locale's ISO names, an independent route.
TEST(OsSysWin32, LocaleFacts) {
    wchar_t iso[16] = {};
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, iso, 16), 0);
    // Several languages can share one number: Catalan, Spanish, Basque and Galician all give 5. A
    // language that is not in the table leaves the expected value at 0.
    const struct {
        const wchar_t* iso;
        uint32_t language;
    } languages[] = {{L"ko", 1}, {L"fr", 2}, {L"de", 3}, {L"it", 4}, {L"ca", 5}, {L"es", 5},
                     {L"eu", 5}, {L"gl", 5}, {L"ja", 8}, {L"pl", 9}, {L"ru", 10}};
    uint32_t expected = 0;
    for (const auto& l : languages)
        if (wcscmp(iso, l.iso) == 0)
            expected = l.language;
    // Chinese is left out because the two-letter code is the same for its simplified and
    // traditional forms.
    if (wcscmp(iso, L"zh") != 0) {
        EXPECT_EQ(OsGetUserLanguage(), expected) << iso;
    }

    wchar_t country[16] = {};
    ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, country, 16), 0);
    // A marker for this test alone: for a country not listed below, the comparison is skipped.
    int countryKind = 2; // not known here
    if (wcscmp(country, L"US") == 0 || wcscmp(country, L"CA") == 0)
        countryKind = 0;
    else if (wcscmp(country, L"KR") == 0)
        countryKind = 1;
    else if (wcscmp(country, L"GB") == 0 || wcscmp(country, L"DE") == 0)
        countryKind = -1;
    if (countryKind != 2) {
        EXPECT_EQ(OsGetUserCountryKind(), countryKind) << country;
    }
    // The region reads the same locale fact: 1 exactly for country 82.
    EXPECT_EQ(OsGetLocaleRegion(), OsGetUserCountryKind() == 1 ? 1 : 0);
    // Puts a fixed country in place of the system's, so both results are checked on any machine.
    // The system's own value is set again afterwards.
    OsTestSetLocaleCountry(82);
    EXPECT_EQ(OsGetLocaleRegion(), 1);
    OsTestSetLocaleCountry(83);
    EXPECT_EQ(OsGetLocaleRegion(), 0);
    OsTestSetLocaleCountry(OS_LOCALE_COUNTRY_SYSTEM);

    CPINFOEXW cp = {};
    ASSERT_TRUE(GetCPInfoExW(CP_ACP, 0, &cp));
    // Both sides go through the same mapping, so this proves just that the active code page is the
    // one used. The literal check for 1252 below pins the mapping itself.
    EXPECT_EQ(OsGetCodePageKind(), OsCodePageKind(cp.CodePage));
    if (cp.CodePage == 1252) {
        EXPECT_EQ(OsGetCodePageKind(), 1u);
    }
}

TEST(OsSysWin32, CreateGuid) {
    Guid a, b;
    // All bits set would read as version 15 with variant bits 11, so a GUID that was never written
    // fails the checks below.
    std::memset(&a, 0xFF, sizeof(a));
    ASSERT_TRUE(OsCreateGuid(&a));
    ASSERT_TRUE(OsCreateGuid(&b));
    EXPECT_NE(std::memcmp(&a, &b, sizeof(a)), 0);
    // Random GUIDs: version 4, variant 10xx.
    EXPECT_EQ(a.data3 >> 12, 4);
    // The top two bits of this byte must be 10: 0xA7 & 0xC0 gives 0x80.
    EXPECT_EQ(a.data4[0] & 0xC0, 0x80);
    EXPECT_EQ(b.data3 >> 12, 4);
}

// Lowers one UTF-16 unit at a time, which is enough for comparing names whose case may differ
// between the system call and the environment.
std::u16string Lower(const char16_t* text) {
    std::u16string result;
    for (; *text; ++text)
        result += static_cast<char16_t>(std::towlower(*text));
    return result;
}

TEST(OsSysWin32, ComputerAndUserNames) {
    // The environment's names, which the system sets at log-on.
    char16_t name[300];
    OsGetComputerName(300, name);
    ASSERT_NE(name[0], 0);
    const wchar_t* env = _wgetenv(L"COMPUTERNAME");
    // The variable may be unset, for example in a service; then there is nothing to compare with.
    if (env) {
        EXPECT_EQ(Lower(name), Lower(reinterpret_cast<const char16_t*>(env)));
    }

    char16_t user[300];
    OsGetUserName(300, user);
    ASSERT_NE(user[0], 0);
    env = _wgetenv(L"USERNAME");
    if (env) {
        EXPECT_EQ(Lower(user), Lower(reinterpret_cast<const char16_t*>(env)));
    }

    // Cut to the caller's size; a size of 0 writes nothing.
    char16_t small[3] = {u'x', u'x', u'x'};
    // A size of 3 allows two characters and the terminator at index 2.
    OsGetUserName(3, small);
    EXPECT_EQ(small[0], user[0]);
    EXPECT_EQ(small[2], 0);
    small[0] = u'x';
    // With a size of 0 there is no room even for a terminator, so the buffer must stay untouched.
    OsGetComputerName(0, small);
    EXPECT_EQ(small[0], u'x');
}

// The full check of the shared-file list: protected, exactly SYSTEM and
// Administrators with full control and Users and Authenticated Users with modify.
void ExpectShareList(PSECURITY_DESCRIPTOR sd) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
    // A protected list takes no inherited entries from the parent folder, so the accounts counted
    // below are the complete list.
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = FALSE;
    ACL* acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(acl, nullptr) << "a null list would give everyone full control";

    // Read, write, execute and delete, but neither WRITE_DAC nor WRITE_OWNER: these accounts can
    // change the file but not its access list or its owner.
    const DWORD modify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
    int users = 0, authenticated = 0, system = 0, admins = 0;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        ASSERT_TRUE(GetAce(acl, i, reinterpret_cast<void**>(&header)));
        // Checked before the cast below, because other entry types can have a different layout.
        ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        // The account's SID is stored inside the entry itself, and SidStart is its first part, so
        // its address serves as the SID pointer.
        PSID sid = &ace->SidStart;
        if (IsWellKnownSid(sid, WinBuiltinUsersSid) ||
            IsWellKnownSid(sid, WinAuthenticatedUserSid)) {
            (IsWellKnownSid(sid, WinBuiltinUsersSid) ? users : authenticated)++;
            EXPECT_EQ(ace->Mask, modify) << std::hex << ace->Mask;
            EXPECT_EQ(ace->Mask & (WRITE_DAC | WRITE_OWNER), 0u);
        } else if (IsWellKnownSid(sid, WinLocalSystemSid)) {
            system++;
            EXPECT_EQ(ace->Mask, (DWORD)FILE_ALL_ACCESS);
        } else if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
            admins++;
            EXPECT_EQ(ace->Mask, (DWORD)FILE_ALL_ACCESS);
        } else {
            // An account outside the four fails the check, whatever rights its entry grants.
            ADD_FAILURE() << "unexpected entry " << i;
        }
    }
    // Exactly one entry per account: a missing one and a duplicate both fail.
    EXPECT_EQ(users, 1);
    EXPECT_EQ(authenticated, 1);
    EXPECT_EQ(system, 1);
    EXPECT_EQ(admins, 1);
}

TEST(OsFileShareSecurity, ListGrantsModifyButNotTakeOver) {
    OsFileShareSecurity security;
    ASSERT_TRUE(OsFileBuildShareSecurity(&security));
    // Checks the form of the descriptor first; ExpectShareList then looks at what it grants.
    EXPECT_TRUE(IsValidSecurityDescriptor(&security.sd));
    ExpectShareList(&security.sd);
}

class OsFileAllowEveryoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        m_path =
            std::wstring(temp) + L"OsSysAcl_" + std::to_wstring(GetCurrentProcessId()) + L".dat";
        // CREATE_ALWAYS replaces a file left by an earlier run with the same process id.
        HANDLE file =
            CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    void TearDown() override { DeleteFileW(m_path.c_str()); }
    // wchar_t and char16_t are both 16 bits wide on Windows. The pointer belongs to m_path and
    // holds as long as that string is not changed.
    const char16_t* Path() const { return reinterpret_cast<const char16_t*>(m_path.c_str()); }

    // The file's list as the system reads it back.
    std::string ReadBack() {
        DWORD bytes = 0;
        // Called with no buffer just to learn the size. It is expected to fail, so its result is
        // not checked; if bytes stays 0, the function returns an empty string.
        GetFileSecurityW(m_path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &bytes);
        std::string buffer(bytes, '\0');
        if (!bytes || !GetFileSecurityW(m_path.c_str(), DACL_SECURITY_INFORMATION, buffer.data(),
                                        bytes, &bytes))
            buffer.clear();
        return buffer;
    }
    // True when the list has an entry for Everyone, and also when there is no list at all, since a
    // missing or null list lets everyone in.
    static bool HasEveryone(std::string& sd) {
        BOOL present = FALSE, defaulted = FALSE;
        ACL* acl = nullptr;
        GetSecurityDescriptorDacl(sd.data(), &present, &acl, &defaulted);
        if (!present || !acl)
            return true;
        for (DWORD i = 0; i < acl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            if (GetAce(acl, i, reinterpret_cast<void**>(&ace)) &&
                IsWellKnownSid(&ace->SidStart, WinWorldSid))
                return true;
        }
        return false;
    }

    std::wstring m_path;
};

TEST_F(OsFileAllowEveryoneTest, ReadBackListHasNoEntryForEveryone) {
    // What the null list did: the system reads back an entry for Everyone.
    SECURITY_DESCRIPTOR nullList;
    InitializeSecurityDescriptor(&nullList, SECURITY_DESCRIPTOR_REVISION);
    // Present but null, which is not the same as an empty list: a null list grants everyone full
    // access, an empty one grants nobody anything.
    SetSecurityDescriptorDacl(&nullList, TRUE, nullptr, FALSE);
    ASSERT_TRUE(SetFileSecurityW(m_path.c_str(), DACL_SECURITY_INFORMATION, &nullList));
    std::string sd = ReadBack();
    ASSERT_FALSE(sd.empty());
    // Shows first that HasEveryone does detect such an entry on this system; without that, the
    // negative result after the change would prove little.
    EXPECT_TRUE(HasEveryone(sd));

    // Applied over the open list set above, so it has to replace that list and not add to it.
    ASSERT_TRUE(OsFileAllowEveryone(Path()));
    sd = ReadBack();
    ASSERT_FALSE(sd.empty());
    EXPECT_FALSE(HasEveryone(sd));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd.data(), &control, &revision));
    // Windows keeps the list as set. Wine keeps only the owner, group and other
    // permission bits it maps the list to, and reads back a list made from them.
    if (control & SE_DACL_PROTECTED)
        ExpectShareList(sd.data());

    // The file stays usable for this account.
    HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // Opening with read, write and delete rights together shows that the new list has not locked
    // out the account that runs the test.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

TEST_F(OsFileAllowEveryoneTest, MissingFileFails) {
    std::u16string missing = Path();
    // The fixture creates the file without this suffix, so the longer name refers to nothing.
    missing += u".missing";
    EXPECT_FALSE(OsFileAllowEveryone(missing.c_str()));
}

} // namespace
