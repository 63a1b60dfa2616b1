// The install-location check: which copy runs, and what each choice does, with the
// installation's path, the program's path, the rights and the choice scripted, and
// real files in a temp folder for the archive and the installed program.
#include "Kv/Main/MainInst.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/Str.h"
#include "Kv/Download/Os/Win32/DnSplash.h"
#include "Kv/Param/Param.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The first four fields and the choice are inputs that the scripted procs read; the others record
// what the check did through them. Assigning {} restores these defaults, so counts start at zero
// and the choice is the closed one.
struct MainInstScript {
    std::u16string installed; // empty: no installation recorded
    std::u16string own;
    bool admin = true;
    uint32_t choice = DN_CHOOSE_CLOSED;
    uint32_t chooserCalls = 0;
    bool chooserUninstall = false;
    std::u16string ran;
    uint32_t uninstalls = 0;
};
// The lambdas below capture nothing, so the script and its recordings pass through this one
// static, which a test must reset before it fills in its case.
MainInstScript s_mainInst;

// The initialisers are positional and must stay in the field order of MainInstProcs. The first two
// take the same pair of arguments in opposite order.
const MainInstProcs s_mainInstProcs = {
    [](uint32_t chars, char16_t* path) {
        StrCopy(path, s_mainInst.installed.c_str(), chars);
        // With no installation recorded the buffer still receives an empty string, and false is
        // the answer.
        return !s_mainInst.installed.empty();
    },
    [](char16_t* path, uint32_t chars) { StrCopy(path, s_mainInst.own.c_str(), chars); },
    [] { return s_mainInst.admin; },
    [](const char16_t*, bool uninstall) {
        ++s_mainInst.chooserCalls;
        s_mainInst.chooserUninstall = uninstall;
        return s_mainInst.choice;
    },
    [](const char16_t* path) { s_mainInst.ran = path; },
    [] { ++s_mainInst.uninstalls; },
};

// Leaves an empty file at the path, cutting an existing one to zero bytes. The folder must exist
// already, since fopen creates none.
void MainInstTouch(const std::u16string& path) {
    // Each UTF-16 unit is cut to one char, so this works only for paths in plain ASCII.
    std::string narrow(path.begin(), path.end());
    FILE* f = std::fopen(narrow.c_str(), "wb");
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

class MainInstTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryW(reinterpret_cast<const wchar_t*>(m_folder.Path(u"own").c_str()), nullptr);
        CreateDirectoryW(reinterpret_cast<const wchar_t*>(m_folder.Path(u"inst").c_str()), nullptr);
        m_installedExe = m_folder.Path(u"inst\\Kv.exe");
        MainInstTouch(m_installedExe);
        MainInstTestSet(&s_mainInstProcs);
        ParamReset();
    }
    void TearDown() override {
        MainInstTestSet(nullptr);
        ParamReset();
    }
    CIoTestFolder m_folder{"maininst"};
    std::u16string m_installedExe;
};

TEST_F(MainInstTest, WhichCopyRunsAndWhatEachChoiceDoes) {
    // Inputs come first, then the expected outcome from result onwards. For example, "run
    // installed" expects one chooser call, the installed path run and false returned; with the
    // recorded file deleted, the same choice expects nothing run and true.
    struct Case {
        const char* name;
        bool recorded;        // an installation is recorded
        const char16_t* own;  // under the temp folder; null: the installed file itself
        bool ownArchive;      // Kv.dat beside this program
        bool installedExists; // the recorded file is there
        bool uninstall, admin;
        uint32_t choice;
        bool result, installed;
        uint32_t chooserCalls;
        bool ran;
        uint32_t uninstalls;
    } const cases[] = {
        {"no installation", false, u"own\\Kv.exe", false, true, false, true, 0, true, false, 0,
         false, 0},
        {"not a program file", true, u"own\\Kv.EXE.bak", false, true, false, true, 0, true, false,
         0, false, 0},
        {"the installed file", true, nullptr, false, true, false, true, 0, true, true, 0, false, 0},
        {"own archive", true, u"own\\Kv.exe", true, true, false, true, 0, true, true, 0, false, 0},
        {"no rights", true, u"own\\Kv.exe", false, true, false, false, 0, false, false, 0, false,
         0},
        {"run installed", true, u"own\\Kv.exe", false, true, false, true, DN_CHOOSE_RUN, false,
         false, 1, true, 0},
        {"run installed, gone", true, u"own\\Kv.exe", false, false, false, true, DN_CHOOSE_RUN,
         true, false, 1, false, 0},
        {"reinstall here", true, u"own\\Kv.exe", false, true, false, true, DN_CHOOSE_REINSTALL,
         true, false, 1, false, 0},
        {"uninstall", true, u"own\\Kv.exe", false, true, false, true, DN_CHOOSE_UNINSTALL, false,
         false, 1, false, 1},
        {"closed", true, u"own\\Kv.exe", false, true, false, true, DN_CHOOSE_CLOSED, false, false,
         1, false, 0},
        // With uninstall even the installed file itself reaches the choice.
        {"uninstall option", true, nullptr, true, true, true, true, DN_CHOOSE_CLOSED, false, false,
         1, false, 0},
    };
    // The cases share one folder, so each sets or deletes both files itself and doesn't depend on
    // the case before it.
    for (const Case& c : cases) {
        s_mainInst = {};
        MainInstTestSet(&s_mainInstProcs);
        if (c.installedExists)
            MainInstTouch(m_installedExe);
        else
            DeleteFileW(reinterpret_cast<const wchar_t*>(m_installedExe.c_str()));
        std::u16string ownArchive = m_folder.Path(u"own\\Kv.dat");
        if (c.ownArchive)
            MainInstTouch(ownArchive);
        else
            DeleteFileW(reinterpret_cast<const wchar_t*>(ownArchive.c_str()));
        s_mainInst.installed = c.recorded ? m_installedExe : u"";
        // The same path up to the case of its letters.
        std::u16string upper = m_installedExe;
        // Only a to z change, by 32: "Kv.exe" becomes "KV.EXE". The null cases thus also show that
        // the path comparison ignores case.
        for (char16_t& ch : upper)
            ch = ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch;
        s_mainInst.own = c.own ? m_folder.Path(c.own) : upper;
        s_mainInst.admin = c.admin;
        s_mainInst.choice = c.choice;
        ParamSetFlag(PARAM_FLAG_UNINSTALL, c.uninstall);
        // Has to come first: the expectations below look at what this call leaves behind.
        EXPECT_EQ(MainInstCheck(), c.result) << c.name;
        EXPECT_EQ(MainInstIsInstalled(), c.installed) << c.name;
        EXPECT_EQ(s_mainInst.chooserCalls, c.chooserCalls) << c.name;
        // Without a chooser call the recorded flag is just its default and says nothing.
        if (c.chooserCalls) {
            EXPECT_EQ(s_mainInst.chooserUninstall, c.uninstall) << c.name;
        }
        // False both when nothing ran and when another path did; the path must be spelled as
        // recorded.
        EXPECT_EQ(s_mainInst.ran == m_installedExe, c.ran) << c.name;
        EXPECT_EQ(s_mainInst.uninstalls, c.uninstalls) << c.name;
    }
}

using MainInstDeathTest = MainInstTest;

// The admin default, the cleared uninstall flag and an own path other than the installed one bring
// the check to the chooser, whose answer 7 matches no case. The death happens in a child process,
// and the text is matched against its stderr.
TEST_F(MainInstDeathTest, AnUnknownChoiceIsAProgrammingError) {
    s_mainInst = {};
    s_mainInst.installed = m_installedExe;
    s_mainInst.own = m_folder.Path(u"own\\Kv.exe");
    s_mainInst.choice = 7;
    EXPECT_DEATH(MainInstCheck(), "No valid case for switch variable 'inst'");
}

} // namespace
