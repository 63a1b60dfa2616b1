// The program update end to end: the headless download phase against a file server on
// loopback that announces a newer program, whose image is a signed helper program. The
// phase downloads it into the archive, writes it beside the installed program and
// starts it; the started copy writes itself over the program and starts that, which
// leaves a report beside itself.
#include "Base/Compress/CmpApi.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnBloat.h"
#include "Kv/Download/Download.h"
#include "Kv/Download/Os/Win32/DnPhase.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcSrvInt.h"
#include "Net/support/FcPeerLookup.h"
#include "Net/support/FcPeerServer.h"
#include "offline/OffServers.h"
#include "support/WinTestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t MAIN_UPDATE_DEPLIST = 0x7101;

uint16_t s_mainUpdatePort;
std::u16string s_mainUpdateTarget;
const FileCliBloatProcs s_mainUpdateBloat = {DnBloatGetFlags, DnBloatFile};

uint32_t MainUpdateConnectPort(const IoAddr*, uint32_t) {
    return s_mainUpdatePort;
}

FcPeerFile MainUpdateServerFile(uint32_t fileId, const std::string& content) {
    FcPeerFile file;
    file.data.resize(content.size() + 1024);
    uint32_t outBytes = 0;
    CmpCompress(file.data.data(), &outBytes, content.data(), uint32_t(content.size()), nullptr, 0,
                0);
    file.data.resize(outBytes);
    file.expandedBytes = uint32_t(content.size());
    uint8_t id[4] = {uint8_t(fileId), uint8_t(fileId >> 8), uint8_t(fileId >> 16),
                     uint8_t(fileId >> 24)};
    file.checksum = CrcCompute(CrcCompute(0, content.data(), content.size()), id, 4);
    return file;
}

// The real file client and patch step; only the target is the test's folder instead of
// the installation's.
const DnPhaseProcs s_mainUpdateProcs = {
    [](void* archive, uint32_t lookupFlags) {
        FileCliInitialize(static_cast<CExeFileArchive*>(archive), lookupFlags, &s_mainUpdateBloat);
    },
    FileCliRequestProgram,
    [](const void* image, uint32_t bytes, const char16_t*, bool imageFlag) {
        OsPatchExecute(image, bytes, s_mainUpdateTarget.c_str(), imageFlag);
    },
    InstallRun,
    InstallIsAdmin,
};

// The installation's texts name the default folder (the game's name).
const char* const s_mainUpdateTexts[IN_STRING_COUNT] = {"Quorvast",
                                                        "&Location",
                                                        "&Folders",
                                                        "Select installation folder",
                                                        "Invalid folder name",
                                                        "Error: unable to create folder.",
                                                        "OK",
                                                        "Cancel",
                                                        "C:\\Program Files",
                                                        "Quorvast Web Site",
                                                        "Quorvast Support Web Site",
                                                        "https://www.example.com/",
                                                        "https://support.example.com/",
                                                        "Needs %u MB, has %u MB.",
                                                        "Uninstall Successful"};

// In the child: the phase up to the started update; the exit code is its last state
// (DN_HEADLESS_PATCHED on the way on).
uint32_t MainUpdateChild(const std::wstring& dir, const std::string& image) {
    const uint32_t programId = ConstManifestGetProgramFileId() + 1;
    InstallInitialize(s_mainUpdateTexts, Guid{});
    CFcPeerServer peer;
    peer.SetInfo(MAIN_UPDATE_DEPLIST, programId, 0);
    std::string depList(4, '\0'); // an empty list
    peer.AddFile(MAIN_UPDATE_DEPLIST, MainUpdateServerFile(MAIN_UPDATE_DEPLIST, depList));
    peer.AddFile(programId, MainUpdateServerFile(programId, image));
    if (!peer.Start("127.0.0.1"))
        return 100;
    s_mainUpdatePort = peer.Port();
    FcSrvTestSeam seam = {};
    seam.lookup = FcPeerLookupFirstServer;
    seam.connectPort = MainUpdateConnectPort;
    seam.noTimer = true;
    FcSrvSetTestSeam(&seam);
    std::wstring archivePath = dir + L"Kv.dat";
    HArchive archive = ArchiveOpen(reinterpret_cast<const char16_t*>(archivePath.c_str()),
                                   FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return 101;
    ArchiveSetDefault(archive);
    DnArchiveAddUser(archive);
    s_mainUpdateTarget = reinterpret_cast<const char16_t*>((dir + L"Kv.exe").c_str());
    DnPhaseTestSet(&s_mainUpdateProcs);
    DownloadEnable(true);
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TimeSetRealTime(1, 0, 0);
    DownloadStartHeadless(false, false);
    uint32_t state = DN_HEADLESS_WAIT_PROGRAM_ID;
    for (uint32_t waited = 0; waited < 20000 && state < DN_HEADLESS_PATCHED; waited += 10) {
        state = DownloadPollHeadless();
        Sleep(10);
    }
    return state;
}

TEST(MainUpdateDeathTest, ANewProgramFromTheFileServerReplacesTheInstalledOne) {
    std::wstring bin = TestProgramDir();
    std::string image = TestReadFile(bin + L"patch_child_signed.exe", "<missing>");
    ASSERT_GT(image.size(), 1000u);
    // The child re-runs this body: it takes the parent's folder from the environment.
    wchar_t given[MAX_PATH];
    std::wstring dir;
    bool child = GetEnvironmentVariableW(L"KV_MAIN_UPDATE_DIR", given, MAX_PATH) != 0;
    if (child) {
        dir = given;
    } else {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir = std::wstring(temp) + L"KvUpdate-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        SetEnvironmentVariableW(L"KV_MAIN_UPDATE_DIR", dir.c_str());
    }
    std::wstring exe = dir + L"Kv.exe";
    if (!child) {
        HANDLE file =
            CreateFileW(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, "old program", 11, &written, nullptr);
        CloseHandle(file);
    }
    // The image is started only when its signer is trusted.
    COffTrust trust(TestReadFile(bin + L"patch_test_root.cer"));
    ASSERT_TRUE(trust.Trusted());
    EXPECT_EXIT(ExitProcess(MainUpdateChild(dir, image)),
                ::testing::ExitedWithCode(DN_HEADLESS_PATCHED), "");
    SetEnvironmentVariableW(L"KV_MAIN_UPDATE_DIR", nullptr);
    std::string report;
    for (uint32_t waited = 0; waited < 20000 && report.empty(); waited += 50) {
        Sleep(50);
        report = TestReadFile(dir + L"report.txt");
    }
    // The report: the path of the program that wrote it, a line break, its command line.
    std::wstring reported(reinterpret_cast<const wchar_t*>(report.data()), report.size() / 2);
    EXPECT_EQ(reported.substr(0, reported.find(L'\n')), exe);
    Sleep(200);
    EXPECT_TRUE(TestReadFile(exe) == image); // not printed: a whole program
    for (const wchar_t* name : {L"Kv.exe", L"Kv.tmp", L"Kv.dat", L"report.txt"})
        DeleteFileW((dir + name).c_str());
    RemoveDirectoryW(dir.c_str());
}

} // namespace
