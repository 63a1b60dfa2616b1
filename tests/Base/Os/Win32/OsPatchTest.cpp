/*
 * Runs the self-replacement of a program end to end in a scratch folder, and tests its file
 * writing and signature checks separately. A program writes an image as .tmp and starts it, that
 * copy writes the .exe and starts it, and the .exe cleans up and leaves report.txt with its path
 * and command line. The later steps can outlive the process a test starts, so tests wait for the
 * report as well as the exit code. Tests that need a signature to verify install a root
 * certificate for their duration.
 */
#include "Base/Os/Win32/OsPatch.h"
#include "support/WinTestFiles.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// ASSERT_NE leaves only this helper on failure, so the calling test goes on. CREATE_ALWAYS empties
// an existing file first.
void IPatchTestWrite(const std::wstring& path, const std::string& data) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr);
    CloseHandle(file);
}

bool IPatchTestExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder of its own whose name has a space, '%', '&' and a quote-free apostrophe.
class OsPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id and the round keep the folders of parallel runs and successive tests
        // apart, as in "1234-0" and "1234-1". The closing backslash lets tests append bare file
        // names.
        m_dir = std::wstring(temp) + L"Kv Patch %OS% & 'x' " + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(s_round++) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(m_dir.c_str(), nullptr));
    }
    void TearDown() override {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_dir + L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring path = m_dir + data.cFileName;
                // DeleteFileW refuses read-only files, and RemoveDirectoryW needs an empty folder.
                // The entries "." and ".." also pass through here; deleting them just fails.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(m_dir.c_str());
    }
    // Runs a command line and gives its exit code (~0u on a time-out).
    static DWORD IRun(std::wstring commandLine, DWORD waitMs) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &process))
            return ~0u - 1;
        DWORD code = ~0u;
        if (WaitForSingleObject(process.hProcess, waitMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }
    // Looks every 50 ms, so 1000 gives 20 looks. The test has no handle to the process that writes
    // the report, hence the polling.
    bool IWaitForReport(DWORD waitMs) {
        for (DWORD waited = 0; waited < waitMs; waited += 50) {
            if (IPatchTestExists(m_dir + L"report.txt"))
                return true;
            Sleep(50);
        }
        return false;
    }
    std::wstring m_dir;
    static int s_round;
};
int OsPatchTest::s_round;

TEST_F(OsPatchTest, CopyReplacesTheProgramWhichCleansUpAndKeepsTheArguments) {
    std::string program = TestReadFile(TestProgramDir() + L"patch_child.exe", "<missing>");
    ASSERT_GT(program.size(), 1000u);
    IPatchTestWrite(m_dir + L"Prog.tmp", program);
    IPatchTestWrite(m_dir + L"Prog.exe", "old program");
    // The clean-up stops at the first absent number: .000 goes, .001 is not there, so .002 stays.
    IPatchTestWrite(m_dir + L"Prog.000", "aside");
    IPatchTestWrite(m_dir + L"Prog.002", "beyond the first gap");

    std::wstring copy = m_dir + L"Prog.tmp";
    EXPECT_EQ(IRun(L"\"" + copy + L"\" a \"b & %c%\"", 20000), 0u);
    ASSERT_TRUE(IWaitForReport(20000));
    // Give the program a moment to end, so that its file can be read.
    Sleep(200);
    std::string report = TestReadFile(m_dir + L"report.txt", "<missing>");
    std::wstring exe = m_dir + L"Prog.exe";
    // The report is raw UTF-16: the path, a newline, then the command line, where the .exe has
    // taken the place of the .tmp and the rest is unchanged, with %c% not expanded.
    std::wstring expected = exe + L"\n\"" + exe + L"\" a \"b & %c%\"";
    EXPECT_EQ(report, std::string(reinterpret_cast<const char*>(expected.data()),
                                  expected.size() * sizeof(wchar_t)));
    EXPECT_EQ(TestReadFile(exe, "<missing>"), program);
    EXPECT_EQ(TestReadFile(copy, "<missing>"), "");
    EXPECT_FALSE(IPatchTestExists(m_dir + L"Prog.000"));
    EXPECT_TRUE(IPatchTestExists(m_dir + L"Prog.002"));
}

TEST_F(OsPatchTest, AnUnsignedImageIsWrittenButNeverStarted) {
    std::wstring child = TestProgramDir() + L"patch_child.exe";
    std::string program = TestReadFile(child, "<missing>");
    IPatchTestWrite(m_dir + L"image.bin", program);
    IPatchTestWrite(m_dir + L"Prog.exe", "old program");
    DWORD code = IRun(L"\"" + child + L"\" execute \"" + m_dir + L"image.bin\" \"" + m_dir +
                          L"Prog.exe\"",
                      20000);
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, ~0u);
    // Only the child writes Prog.tmp here, so its content shows that the refusal came after the
    // write.
    EXPECT_EQ(TestReadFile(m_dir + L"Prog.tmp", "<missing>"), program);
    EXPECT_FALSE(IWaitForReport(1000));
    EXPECT_FALSE(OsPatchVerifyImage(reinterpret_cast<const char16_t*>((m_dir + L"Prog.tmp").c_str())));
}

TEST_F(OsPatchTest, WritesClearReadOnlyAndMoveAnOpenFileAside) {
    std::wstring target = m_dir + L"Prog.exe";
    IPatchTestWrite(target, "old old old");
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    const char16_t* path = reinterpret_cast<const char16_t*>(target.c_str());
    // Three bytes over eleven: reading back just "new" shows that the old tail is cut off as well.
    EXPECT_TRUE(OsPatchWriteFile(path, "new", 3, 0));
    EXPECT_EQ(TestReadFile(target, "<missing>"), "new");

    // Held open without sharing (as a running program is): renamed, then written anew.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(OsPatchWriteFile(path, "newer", 5, 0));
    // The handle follows the renamed file and does not share reading, so Prog.000 can be read only
    // once it is closed. Sharing deletion is what let the rename through.
    CloseHandle(held);
    EXPECT_EQ(TestReadFile(target, "<missing>"), "newer");
    EXPECT_EQ(TestReadFile(m_dir + L"Prog.000", "<missing>"), "new");
}

// The test publisher's certificate as a trusted root of this user, in the test prefix
// only, for the life of the object.
class CPatchTestRoot {
public:
    // If the store cannot be opened or the certificate cannot be added, m_cert stays null and the
    // destructor skips it. Replacing an existing entry copes with one left by an aborted run.
    CPatchTestRoot() {
        std::string der = TestReadFile(TestProgramDir() + L"patch_test_root.cer", "<missing>");
        m_store = CertOpenSystemStoreW(0, L"ROOT");
        if (m_store)
            CertAddEncodedCertificateToStore(m_store, X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()),
                                             DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                             &m_cert);
    }
    ~CPatchTestRoot() {
        // Deleting also frees the certificate context, so no separate free follows. The store is
        // closed last.
        if (m_cert)
            CertDeleteCertificateFromStore(m_cert);
        if (m_store)
            CertCloseStore(m_store, 0);
    }

private:
    HCERTSTORE m_store = nullptr;
    PCCERT_CONTEXT m_cert = nullptr;
};

TEST_F(OsPatchTest, OnlyIntactImagesOfThePublisherVerify) {
    CPatchTestRoot root;
    std::wstring bin = TestProgramDir();
    std::string signedImage = TestReadFile(bin + L"patch_child_signed.exe", "<missing>");
    ASSERT_GT(signedImage.size(), 1000u);
    std::string tampered = signedImage;
    // XOR with a non-zero value is sure to change the byte, while the length and the attached
    // signature stay as they were.
    tampered[0x1000] ^= 0x5a;
    IPatchTestWrite(m_dir + L"tampered.exe", tampered);
    auto verify = [](const std::wstring& path) {
        return OsPatchVerifyImage(reinterpret_cast<const char16_t*>(path.c_str()));
    };
    EXPECT_TRUE(verify(bin + L"patch_child_signed.exe"));
    EXPECT_FALSE(verify(bin + L"patch_child_other.exe"));
    EXPECT_FALSE(verify(m_dir + L"tampered.exe"));
    EXPECT_FALSE(verify(bin + L"patch_child.exe"));
    EXPECT_FALSE(verify(m_dir + L"missing.exe"));
    // The two signed files swap results, so the earlier refusal of patch_child_other.exe was due
    // to the publisher name and not to a broken signature. The name outlives the call, so it is
    // set again at the end for later tests.
    OsPatchSetPublisher(u"Someone Else");
    EXPECT_TRUE(verify(bin + L"patch_child_other.exe"));
    EXPECT_FALSE(verify(bin + L"patch_child_signed.exe"));
    OsPatchSetPublisher(u"Hollowmere");
}

// The whole hand-over: the old program writes the signed image as .tmp and starts it,
// the copy writes the .exe and starts it, the .exe cleans up; the arguments survive.
TEST_F(OsPatchTest, ASignedImageReplacesTheProgramWithTheSameArguments) {
    CPatchTestRoot root;
    std::wstring bin = TestProgramDir();
    std::string signedImage = TestReadFile(bin + L"patch_child_signed.exe", "<missing>");
    std::wstring exe = m_dir + L"Prog.exe";
    IPatchTestWrite(exe, "old program");
    // The child inherits these variables, so they are set before the start and removed right
    // after, or children of later tests would see them too.
    SetEnvironmentVariableW(L"KV_PATCH_IMAGE", (bin + L"patch_child_signed.exe").c_str());
    SetEnvironmentVariableW(L"KV_PATCH_TARGET", exe.c_str());
    DWORD code = IRun(L"\"" + bin + L"patch_child.exe\" a \"b & %c%\"", 20000);
    SetEnvironmentVariableW(L"KV_PATCH_IMAGE", nullptr);
    SetEnvironmentVariableW(L"KV_PATCH_TARGET", nullptr);
    EXPECT_EQ(code, 0u);
    // IRun waited only for the first of the three processes, so the others may still be at work.
    ASSERT_TRUE(IWaitForReport(20000));
    Sleep(200);
    std::wstring expected = exe + L"\n\"" + exe + L"\" a \"b & %c%\"";
    EXPECT_EQ(TestReadFile(m_dir + L"report.txt", "<missing>"),
              std::string(reinterpret_cast<const char*>(expected.data()),
                          expected.size() * sizeof(wchar_t)));
    EXPECT_EQ(TestReadFile(exe, "<missing>"), signedImage);
    EXPECT_EQ(TestReadFile(m_dir + L"Prog.tmp", "<missing>"), "");
}

} // namespace
