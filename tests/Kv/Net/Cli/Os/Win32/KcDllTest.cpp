// The library loader against a real data archive in a temporary folder, with the
// stand-in libraries of the build: signed as the publisher, unsigned, and garbled.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"
#include "Kv/Net/Cli/Os/Win32/KcDllTestEnv.h"
#include "support/LogCapture.h"

#include <wincrypt.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Library bytes go into a temporary archive under a file id, the loader is asked for that id, and
// the tests then look at what it left: the file beside the program, the loaded module, the log
// text. Files and loaded modules outlast a fixture, so teardown unloads the pair and deletes the
// files before the next test. A library that was not rewritten is told by its write time, read
// here as one 64-bit number from the two FILETIME halves, with 0 for a file that cannot be
// queried.
uint64_t KcDllWriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// The refusal test counts up from this id, taking 77002 to 77005, so its cases never share an
// archive entry.
constexpr uint32_t KC_DLL_TEST_ID = 77001;

class KcDll : public testing::Test {
protected:
    // The environment's constructor only records failures; the fatal check here keeps a test body
    // from running without its archive or certificate.
    void SetUp() override { ASSERT_TRUE(m_env.Ready()); }
    void TearDown() override {
        // Unloading comes first, since Windows does not delete the file of a mapped library.
        // Deletion results are ignored because a test makes only some of the three files.
        KcGlesUnload();
        for (const wchar_t* name : {L"libEGL.dll", L"libGLESv2.dll", L"kv_dll_test.dll"})
            DeleteFileW((TestProgramDir() + name).c_str());
    }
    void Put(uint32_t fileId, const std::string& bytes) { m_env.Put(fileId, bytes); }
    static std::string Stub(const wchar_t* name) { return CKcDllTestEnv::Stub(name); }

    // gtest builds a new fixture for each test, so each has its own archive, and the root
    // certificate is removed when this member is destroyed, after TearDown.
    CKcDllTestEnv m_env{"dll"};
};

TEST_F(KcDll, ThePublishersLibrariesAreWrittenBesideTheProgramAndLoaded) {
    std::string egl = Stub(L"kv_stub_egl_signed.dll");
    std::string gles = Stub(L"kv_stub_gles_signed.dll");
    ASSERT_GT(egl.size(), 1000u);
    Put(KC_DLL_ID_EGL, egl);
    Put(KC_DLL_ID_GLES, gles);
    CLogCapture log;
    // Starts true so that the check below proves the loader cleared it.
    bool failed = true;
    ASSERT_TRUE(KcGlesLoad(&failed));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(KcGlesIsLoaded());
    EXPECT_EQ(TestReadFile(TestProgramDir() + L"libEGL.dll"), egl);
    EXPECT_EQ(TestReadFile(TestProgramDir() + L"libGLESv2.dll"), gles);
    FARPROC proc = GetProcAddress(GetModuleHandleW(L"libGLESv2.dll"), "KvStubGlesKind");
    ASSERT_TRUE(proc);
    int (*kind)();
    static_assert(sizeof(kind) == sizeof(proc));
    std::memcpy(&kind, &proc, sizeof(kind));
    EXPECT_EQ(kind(), 2);
    std::string text = log.Take();
    EXPECT_NE(text.find("Debug: Downloading Dll 381654 to libEGL.dll"), std::string::npos) << text;
    EXPECT_NE(text.find("libGLESv2.dll download success"), std::string::npos) << text;
    KcGlesUnload();
    EXPECT_FALSE(KcGlesIsLoaded());
}

TEST_F(KcDll, AFileWithTheSameBytesIsNotRewrittenAndLeftoversAreDeleted) {
    Put(KC_DLL_TEST_ID, Stub(L"kv_stub_egl_signed.dll"));
    char16_t path[MAX_PATH];
    bool failed = true;
    ASSERT_TRUE(KcDllLoad(KC_DLL_TEST_ID, u"kv_dll_test.dll", path, MAX_PATH, &failed));
    std::wstring target = TestProgramDir() + L"kv_dll_test.dll";
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(path)), target);
    // Back-date it: a rewrite would give it a new time.
    HANDLE file = CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The low half comes first: the packed time is 0x01C0000012345678, in the year 2000, far from
    // the time a rewrite would give.
    FILETIME old = {0x12345678, 0x01C00000};
    SetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
    uint64_t before = KcDllWriteTime(target);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring leftover =
        std::wstring(temp) + L"KvA" + std::to_wstring(GetCurrentProcessId()) + L".dll";
    HANDLE made =
        CreateFileW(leftover.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);

    ASSERT_TRUE(KcDllLoad(KC_DLL_TEST_ID, u"kv_dll_test.dll", path, MAX_PATH, &failed));
    EXPECT_EQ(KcDllWriteTime(target), before);
    EXPECT_EQ(GetFileAttributesW(leftover.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A library beside the program is current only with the archive's very bytes: one of the
// same size with other bytes, or of another size, is written again before it is loaded.
TEST_F(KcDll, ALibraryWithOtherBytesIsRewritten) {
    std::string good = Stub(L"kv_stub_egl_signed.dll");
    Put(KC_DLL_TEST_ID, good);
    std::string sameSize = good;
    // Flipping one bit changes the byte whatever its value, and the size stays the same.
    sameSize[sameSize.size() / 2] = char(sameSize[sameSize.size() / 2] ^ 0x20);
    const struct {
        const char* what;
        std::string existing;
    } cases[] = {
        {"same size, one byte other", sameSize},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"empty", ""},
    };
    std::wstring target = TestProgramDir() + L"kv_dll_test.dll";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // CREATE_ALWAYS has already emptied what the previous case left, so the empty case needs
        // no write.
        ASSERT_TRUE(c.existing.empty() ||
                    WriteFile(file, c.existing.data(), DWORD(c.existing.size()), &written, nullptr));
        // Opened without sharing, so the file has to be closed before the loader can read it.
        CloseHandle(file);
        char16_t path[MAX_PATH];
        bool failed = true;
        ASSERT_TRUE(KcDllLoad(KC_DLL_TEST_ID, u"kv_dll_test.dll", path, MAX_PATH, &failed));
        EXPECT_EQ(TestReadFile(target), good);
    }
}

TEST_F(KcDll, LibrariesThatAreNotThePublishersOrNotThereAreRefused) {
    struct Case {
        const char* what;
        std::string bytes; // empty: no archive file
        const char* logged;
    };
    std::string unsigned_ = Stub(L"kv_stub_egl.dll");
    ASSERT_GT(unsigned_.size(), 1000u);
    std::string truncated = Stub(L"kv_stub_egl_signed.dll");
    truncated.resize(truncated.size() / 2);
    std::string garbled = Stub(L"kv_stub_egl_signed.dll");
    // The first 512 bytes stay intact; after them every 97th byte is changed, so the size is right
    // and only the content is wrong.
    for (size_t i = 512; i < garbled.size(); i += 97)
        garbled[i] = char(garbled[i] ^ 0x5A);
    const Case cases[] = {
        {"unsigned", unsigned_, "not verified"},
        {"truncated", truncated, "not verified"},
        {"garbled", garbled, "not verified"},
        {"missing", "", "not in the archive"},
    };
    uint32_t id = KC_DLL_TEST_ID;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        if (!c.bytes.empty())
            Put(id, c.bytes);
        CLogCapture log;
        char16_t path[MAX_PATH];
        bool failed = true;
        EXPECT_FALSE(KcDllLoad(id, u"kv_dll_test.dll", path, MAX_PATH, &failed));
        // A refusal and a success both leave this false, so only the return value tells them
        // apart.
        EXPECT_FALSE(failed);
        EXPECT_NE(log.Take().find(c.logged), std::string::npos);
    }
    // Half of the pair is no pair.
    Put(KC_DLL_ID_EGL, Stub(L"kv_stub_egl_signed.dll"));
    // The EGL half alone would pass; the last check shows that it does not stay loaded when its
    // partner is refused.
    Put(KC_DLL_ID_GLES, unsigned_);
    bool failed = true;
    EXPECT_FALSE(KcGlesLoad(&failed));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(KcGlesIsLoaded());
    EXPECT_FALSE(GetModuleHandleW(L"libEGL.dll"));
}

} // namespace
