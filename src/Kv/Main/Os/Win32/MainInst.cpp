/*
 * Decides at start-up whether this process goes on, hands over to the installed copy or
 * uninstalls. The check compares the program's own path with the installed one, looks for an
 * archive beside it, and only then asks for rights and shows the chooser. What it finds is kept in
 * one flag, which the download phase reads later to know whether to install. System calls pass
 * through small wrappers that prefer a test's replacement.
 */
#include "Kv/Main/MainInst.h"

#include "Base/Os/Product.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Kv/Const/ConstTxtEmb.h"
#include "Kv/Download/Os/Win32/DnSplash.h"
#include "Kv/Param/Param.h"

namespace {

// The application's own identity in the install code's registrations.
constexpr Guid MAIN_INST_GAME_ID = {
    0x5b2e81c4, 0x7a0d, 0x4f63, {0x9c, 0x15, 0x3e, 0x8a, 0x62, 0xd0, 0x47, 0xb9}};
constexpr uint32_t MAIN_INST_FIRST_TEXT = 27;

bool s_mainInstInstalled;
MainInstProcs s_mainInstTest;

bool MainInstGetInstalledPath(uint32_t chars, char16_t* path) {
    if (s_mainInstTest.getInstalledPath)
        return s_mainInstTest.getInstalledPath(chars, path);
    return InstallGetPath(chars, path);
}

void MainInstGetProgramPath(char16_t* path, uint32_t chars) {
    if (s_mainInstTest.getProgramPath)
        s_mainInstTest.getProgramPath(path, chars);
    else
        PathGetProgramPath(path, chars);
}

bool MainInstIsAdmin() {
    return s_mainInstTest.isAdmin ? s_mainInstTest.isAdmin() : InstallIsAdmin();
}

uint32_t MainInstChoose(const char16_t* installed, bool uninstall) {
    return s_mainInstTest.choose ? s_mainInstTest.choose(installed, uninstall)
                                 : DnSplashRunChooser(installed, uninstall);
}

void MainInstRunInstalled(const char16_t* installed) {
    if (s_mainInstTest.runInstalled)
        s_mainInstTest.runInstalled(installed);
    else
        OsPatchExecute(nullptr, 0, installed, false);
}

void MainInstUninstall() {
    if (s_mainInstTest.uninstall)
        s_mainInstTest.uninstall();
    else
        InstallUninstall();
}

} // namespace

void MainInstTestSet(const MainInstProcs* procs) {
    // The table is copied, so the caller's may go away afterwards. The flag is reset too, so one
    // test's result does not reach the next.
    s_mainInstTest = procs ? *procs : MainInstProcs{};
    s_mainInstInstalled = false;
}

bool MainInstIsInstalled() {
    return s_mainInstInstalled;
}

bool MainInstCheck() {
    char16_t installed[MAX_PATH] = u"";
    // No installed path means there is nothing to choose between: start-up goes on with the flag
    // still false, and the download phase installs.
    if (!MainInstGetInstalledPath(MAX_PATH, installed) || !installed[0])
        return true;
    bool uninstall = ParamGetFlag(PARAM_FLAG_UNINSTALL) != 0;
    char16_t own[MAX_PATH];
    MainInstGetProgramPath(own, MAX_PATH);
    // StrCmpI gives nonzero for a difference, so a program with another extension skips the check;
    // `.EXE` counts as equal.
    if (StrCmpI(PathFindExtension(own), u".exe"))
        return true;
    // An uninstall request skips both shortcuts, so even the installed copy gets as far as the
    // chooser.
    if (!uninstall) {
        if (!StrCmpI(own, installed)) {
            s_mainInstInstalled = true;
            return true;
        }
        // A copy that carries its own archive runs where it is.
        char16_t dir[MAX_PATH];
        char16_t joined[MAX_PATH];
        char16_t archive[MAX_PATH];
        // With the short name `Name`, a program at C:\Games\App.exe looks for C:\Games\Name.dat.
        PathRemoveFileName(dir, own, MAX_PATH);
        PathCombine(joined, dir, ProductGetShortName(), MAX_PATH);
        PathRenameExtension(archive, joined, u".dat", MAX_PATH);
        if (PathIsFile(archive)) {
            s_mainInstInstalled = true;
            return true;
        }
    }
    // Without rights the installation has arranged the elevated restart or said why not.
    if (!MainInstIsAdmin())
        return false;
    uint32_t inst = MainInstChoose(installed, uninstall);
    switch (inst) {
    case DN_CHOOSE_RUN:
        // If the installed file is gone there is nothing to start, so this copy goes on and, its
        // flag being false, installs.
        if (!PathIsFile(installed))
            return true;
        MainInstRunInstalled(installed);
        return false;
    case DN_CHOOSE_REINSTALL:
        // Going on with the flag false is what makes the download phase install again.
        s_mainInstInstalled = false;
        return true;
    case DN_CHOOSE_UNINSTALL:
        MainInstUninstall();
        return false;
    case DN_CHOOSE_CLOSED:
        return false;
    default:
        ASSERT_NO_VALID_CASE(inst);
    }
}

void MainInstInitialize() {
    const char* texts[IN_STRING_COUNT];
    // The texts are consecutive: entry i is embedded text 27 + i, so fifteen of them take 27 to
    // 41, in the order the install code indexes them.
    for (uint32_t i = 0; i < IN_STRING_COUNT; ++i)
        texts[i] = ConstTxtEmbGetText(MAIN_INST_FIRST_TEXT + i);
    InstallInitialize(texts, MAIN_INST_GAME_ID);
}
