// Sound categories: keys of names, the category file and the limits that follow the
// load factor.
#include "SndTestFixture.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/SndUtility.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#include "../../Base/Os/Win32/IoFileTestUtil.h"
#endif

namespace {

TEST(SndCategoryKey, LettersAreBase23DigitsAndTheRestIsSkipped) {
    struct Case {
        const char* name;
        uint32_t key;
    } const cases[] = {
        {"default", 0xD2FA8D3F}, {"music", 0x300A2B5B}, {"abc", 0x30000439}, {"ab-c", 0x30000439},
        {"aBc", 0x3000002E},     {"ac", 0x3000002E},    {"", 0x30000000},    {"a", 0x30000000},
        {"b", 0x30000001},       {"y", 0x30000016},     {"j", 0x30000009},   {"k", 0x30000009},
        {"q", 0x3000000F},       {"v", 0x3000000F},     {"x", 0x30000015},   {"z", 0x30000015},
        {"9a!b", 0x30000017},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SndCategoryKey(c.name), c.key) << c.name;
    // Only the first seven characters count.
    EXPECT_EQ(SndCategoryKey("abcdefgh"), SndCategoryKey("abcdefg"));
}

class SndCategoryTest : public SndTest {
protected:
    // Loads a category file's text (the mark is added).
    void Load(const std::u16string& text) {
        HProfile profile = ProfileCreate();
        std::u16string marked = u"\xFEFF" + text;
        ProfileParse(profile, marked.c_str());
        SndLoadCategoryProfile(profile);
        HandleClose(profile);
    }
    static SndCategory* Get(const char* name) { return SndCategoryGet(SndCategoryKey(name)); }
};

TEST_F(SndCategoryTest, SectionsBecomeCategoriesWithTheirDefaults) {
    CLogCapture log;
    SndLoadCategoryFile(u""); // no file: made on demand with 4, 8, 12
    EXPECT_TRUE(SndCategoryIsFileMissing());
    SndCategory* early = SndCategoryFind(0x12345678);
    EXPECT_EQ(early->GetKey(), SND_CATEGORY_DEFAULT);
    EXPECT_EQ(early->m_minSounds, 4);
    EXPECT_EQ(early->GetLimit(), 8);
    EXPECT_EQ(early->m_maxSounds, 12);

    SndCategoryTestReset();
    SndLoadCategoryFile(nullptr);
    SndCategory* fileless = Get("music");
    EXPECT_EQ(fileless->GetLimit(), 8);
    SndCategoryTestReset();

    SndTestSetLoadFactor(1.0f);
    Load(u"[default]\r\nVolume=-300\r\nEffects=-2000\r\nMinSounds=2\r\nMaxSounds=10\r\n"
         u"SoundType=2\r\n3DMode=1\r\n"
         u"[seven77]\r\n"
         u"[sevench]\r\nMaxSounds=oops\r\n"
         u"[eightchr]\r\nVolume=-1\r\n");
    EXPECT_EQ(log.Take(),
              "Error: The profile string [sevench]:MaxSounds:'oops' is not a valid integer.\n"
              "Error: Sound: Category name 'eightchr' is longer than seven characters\n");
    SndCategory* def = SndCategoryFind(SND_CATEGORY_DEFAULT);
    EXPECT_EQ(def->GetVolume(), -300);
    EXPECT_EQ(def->GetEffects(), -2000);
    EXPECT_EQ(def->GetLimit(), 10);
    EXPECT_EQ(def->GetSoundType(), 2);
    EXPECT_EQ(def->Get3dMode(), 1);
    EXPECT_STREQ(def->GetName(), "default");
    EXPECT_EQ(SndCategoryGetVolume(SND_CATEGORY_DEFAULT), -300);
    EXPECT_EQ(SndCategoryGetVolume(0x12345678), -300); // absent keys read the default

    // Seven characters are accepted, with every key at its default; a value that is
    // no number is its key's default.
    for (const char* name : {"seven77", "sevench"}) {
        SndCategory* seven = Get(name);
        EXPECT_STREQ(seven->GetName(), name);
        EXPECT_EQ(seven->GetVolume(), 0);
        EXPECT_EQ(seven->GetEffects(), -10000);
        EXPECT_EQ(seven->m_minSounds, 4);
        EXPECT_EQ(seven->m_maxSounds, 8);
        EXPECT_EQ(seven->GetLimit(), 8);
    }
    EXPECT_EQ(std::string(Get("eightch")->GetName()), ""); // made now, not loaded
    EXPECT_EQ(Get("eightch")->GetLimit(), 0);              // a file was read: all zero
}

TEST_F(SndCategoryTest, LimitsFollowTheLoadFactorOnlyBeyondOne) {
    SndTestSetLoadFactor(1.0f);
    Load(u"[ambient]\r\nMinSounds=2\r\nMaxSounds=10\r\n");
    SndCategory* ambient = Get("ambient");
    EXPECT_EQ(ambient->GetLimit(), 10);
    struct Step {
        float load;
        int32_t limit;
    } const steps[] = {
        {0.5f, 6},    // from 10
        {0.625f, 6},  // target 7: off by one, kept
        {0.75f, 8},   // target 8: off by two
        {0.0f, 2},    // from 8
        {0.1875f, 4}, // 3.5 rounds up to 4: off by two
        {0.0625f, 4}, // 2.5 rounds up to 3: off by one, kept
    };
    for (const Step& s : steps) {
        SndTestSetLoadFactor(s.load);
        SndCategoryUpdateLimits();
        EXPECT_EQ(ambient->GetLimit(), s.limit) << s.load;
    }

    // The file's numbers may be any 32-bit values: the span does not overflow (half a
    // step below 0 rounds away from it).
    Load(u"[wide]\r\nMinSounds=-2147483648\r\nMaxSounds=2147483647\r\n");
    SndCategory* wide = Get("wide");
    for (float load : {0.0f, 1.0f, 0.5f}) {
        SndTestSetLoadFactor(load);
        SndCategoryUpdateLimits();
        EXPECT_EQ(wide->GetLimit(), load == 0.0f ? INT32_MIN : load == 1.0f ? INT32_MAX : -1);
    }
}

TEST_F(SndCategoryTest, SoloAndMuteSilenceCategoriesForTheWholeRun) {
    SndTestSetLoadFactor(1.0f);
    Load(u"[voice]\r\nMaxSounds=6\r\n[steps]\r\nMaxSounds=6\r\nMute=1\r\n");
    EXPECT_EQ(Get("voice")->GetLimit(), 6);
    EXPECT_EQ(Get("steps")->GetLimit(), 0);
    EXPECT_FALSE(SndCategoryIsSoloPresent());
    Load(u"[music]\r\nMaxSounds=3\r\nSolo=1\r\n");
    SndCategoryUpdateLimits();
    EXPECT_TRUE(SndCategoryIsSoloPresent());
    EXPECT_EQ(Get("music")->GetLimit(), 3);
    EXPECT_EQ(Get("voice")->GetLimit(), 0);
    // Reloading without the solo category does not lift it.
    Load(u"[music]\r\nMaxSounds=3\r\n");
    SndCategoryUpdateLimits();
    EXPECT_TRUE(SndCategoryIsSoloPresent());
    EXPECT_EQ(Get("music")->GetLimit(), 0);
    EXPECT_EQ(Get("voice")->GetLimit(), 0);
}

TEST_F(SndCategoryTest, PlayingCountsAreBalanced) {
    SndCategory* c = Get("ui");
    c->AddPlaying();
    EXPECT_EQ(c->GetNumPlaying(), 1);
    c->RemovePlaying();
    EXPECT_DEATH(c->RemovePlaying(), "m_category->GetNumPlaying\\(\\)");
}

#if defined(_WIN32)
// For a failure message: what the load logged, and the file layer's own answer for the
// path now (its size, or its error code where it cannot open it). Evaluated only when a
// check fails.
std::string SndCategoryLoadReport(const std::string& logged, const char16_t* path) {
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_READ, &error);
    std::string now = "no, error " + std::to_string(error);
    if (file) {
        now = "yes, " + std::to_string(FileGetSize(file)) + " bytes";
        HandleClose(file);
    }
    return "the load logged '" + logged + "'; the file opens now: " + now;
}

TEST_F(SndCategoryTest, TheFileIsReadFromAFolderOrTheArchive) {
    CLogCapture log;
    CIoTestFolder folder("sndcat");
    std::u16string text = u"\xFEFF[default]\r\nMaxSounds=5\r\nVolume=-100\r\n";
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    IoTestWriteFile(folder.Path(u"categories.ini"), bytes);
    SndLoadCategoryFile(folder.Path(u"categories.ini").c_str());
    std::string logged = log.Take();
    EXPECT_FALSE(SndCategoryIsFileMissing())
        << SndCategoryLoadReport(logged, folder.Path(u"categories.ini").c_str());
    EXPECT_EQ(SndCategoryFind(SND_CATEGORY_DEFAULT)->GetLimit(), 5);
    EXPECT_EQ(SndCategoryGetVolume(SND_CATEGORY_DEFAULT), -100);
    EXPECT_EQ(logged.find("Sound:"), std::string::npos) << logged;
    SndCategoryTestReset();

    // The client's file: archive file id 175192 of the default archive, shown by its
    // id when it is missing.
    PropContextSet(m_previous); // the default archive is set outside a context
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                   &error, nullptr);
    ASSERT_TRUE(archive) << error;
    ArchiveSetDefault(archive);
    PropContextSet(m_context);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(175192, path);
    SndLoadCategoryFile(path);
    logged = log.Take();
    EXPECT_TRUE(SndCategoryIsFileMissing()) << SndCategoryLoadReport(logged, path);
    EXPECT_NE(logged.find("Error: Sound: Failed to load category init file 0x02ac58\n"),
              std::string::npos)
        << logged;

    HFile file = FileOpenArchiveId(archive, 175192, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, text.data(), uint32_t(text.size() * 2));
    HandleClose(file);
    SndCategoryTestReset();
    SndLoadCategoryFile(path);
    logged = log.Take();
    EXPECT_FALSE(SndCategoryIsFileMissing()) << SndCategoryLoadReport(logged, path);
    EXPECT_EQ(SndCategoryFind(SND_CATEGORY_DEFAULT)->GetLimit(), 5);
    EXPECT_EQ(logged.find("Sound:"), std::string::npos) << logged;
    PropContextSet(m_previous); // closing the default archive clears it
    HandleClose(archive);
    PropContextSet(m_context);
}
#endif

} // namespace
