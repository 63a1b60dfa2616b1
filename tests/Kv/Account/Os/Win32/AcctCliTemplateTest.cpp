// The template store over real files in a temporary user-data folder: saving,
// overwriting, renaming, deleting, loading the folder tree, reading files that are
// missing, corrupt or too long, and ids reused newest first.
#include "../../AcctCliTestFixture.h"

#include "Kv/Const/ConstSkill.h"

#include "Base/Os/Product.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Str.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using ::testing::ElementsAre;

// Stays empty until the first AcctTplUserData call, and that emptiness is the test for whether the
// folder has been set up.
std::u16string s_acctTplUserData;

// One user-data folder per process (the first one set stays); its "Templates" tree is
// emptied around every test.
const std::u16string& AcctTplUserData() {
    if (s_acctTplUserData.empty()) {
        char16_t temp[MAX_PATH];
        PathGetTempDir(temp, MAX_PATH);
        char16_t dir[MAX_PATH];
        // The process id in the folder name keeps test processes that run side by side out of each
        // other's files.
        StrPrintf(dir, MAX_PATH, u"%skv_acct_%u\\", temp, unsigned(GetCurrentProcessId()));
        OsSetUserDataDir(dir);
        // The folder is read back instead of reusing `dir`: if another one was set earlier in the
        // process, that one is still in force, and the paths built here must match it.
        char16_t now[MAX_PATH];
        OsGetUserDataDir(MAX_PATH, now);
        s_acctTplUserData = now;
    }
    return s_acctTplUserData;
}

std::u16string AcctTplPath(const std::u16string& relative) {
    std::u16string base = AcctTplUserData();
    // back() is undefined on an empty string, so this relies on AcctTplUserData returning a
    // non-empty folder.
    if (base.back() != u'\\')
        base += u'\\';
    return base + u"Templates\\" + relative;
}

// Takes one listing of the whole tree, then deletes from it in stages, because RemoveDirectoryW
// removes only empty folders.
void AcctTplRemoveTree() {
    std::u16string root = AcctTplPath(u"");
    // AcctTplPath(u"") ends in a backslash. It is dropped so that the search pattern gets a single
    // one and the last call names the folder itself.
    root.pop_back();
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, (root + u"\\*").c_str(), PATH_FLAG_FILE | PATH_FLAG_DIR | PATH_FLAG_RECURSE);
    // Deepest first: files, then folders by falling path length.
    for (const PathFindEntry& e : entries)
        if (e.kind & PATH_FLAG_FILE)
            PathDeleteFile(e.path);
    // Nothing is sorted here. A folder that still has children fails to go and is retried on the
    // next pass. With A listed before A\B, pass one removes A\B and pass two removes A, so eight
    // passes clear at least eight nested levels whatever the listing order.
    for (int pass = 0; pass < 8; ++pass)
        for (const PathFindEntry& e : entries)
            if (e.kind & PATH_FLAG_DIR)
                RemoveDirectoryW(reinterpret_cast<LPCWSTR>(e.path));
    RemoveDirectoryW(reinterpret_cast<LPCWSTR>(root.c_str()));
}

// Puts a file on disk behind the store's back, as a user would. The ASSERT leaves only this
// helper, so after a failed open the calling test still runs on.
void AcctTplWriteFile(const std::u16string& relative, const std::string& bytes) {
    std::u16string path = AcctTplPath(relative);
    // CreateFileW does not create missing parent folders, so they have to exist before the open.
    PathCreateDirectory(path.c_str(), PATH_CREATE_PARENTS | PATH_CREATE_FOLDER_PART);
    // CREATE_ALWAYS cuts an existing file to nothing, so a rewrite leaves no tail of older, longer
    // content. Share mode 0 makes the open fail while another handle to the file is in use.
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The file as the disk holds it; "<none>" when it cannot be opened.
std::string AcctTplReadFileNow(const std::u16string& relative) {
    std::u16string path = AcctTplPath(relative);
    // Sharing read, write and delete lets this open succeed beside a writer that allows readers,
    // and keeps the polling from blocking a later write or delete.
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<none>";
    // One read of at most 4096 bytes: a longer file comes back cut and would never equal its full
    // content.
    std::string bytes(4096, 0);
    DWORD read = 0;
    ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// Writes reach the disk asynchronously: the content once it equals `expected`, else
// what the disk holds after a few seconds.
std::string AcctTplReadFile(const std::u16string& relative, const std::string& expected) {
    std::string now;
    for (int i = 0; i < 300; ++i) {
        now = AcctTplReadFileNow(relative);
        if (now == expected)
            break;
        Sleep(10);
    }
    return now;
}

// Only skills with storeKind 1 qualify, since decoding refuses the others. 0 means none was found,
// which in a build is the same as an empty slot.
uint32_t AcctTplSkill(uint32_t profession, uint32_t atLeast = 1) {
    for (uint32_t id = atLeast; id < SKILLS; ++id) {
        const ConstSkill* s = ConstSkillGetData(id);
        if (s->storeKind == 1 && s->profession == profession)
            return id;
    }
    return 0;
}

AccountTemplateDataSkill AcctTplBuild(uint32_t skills) {
    AccountTemplateDataSkill d{};
    d.profPrimary = 1;
    for (uint32_t i = 0; i < skills; ++i)
        d.skill[i] = AcctTplSkill(0, i ? d.skill[i - 1] + 1 : 1);
    return d;
}

// The code as the template file is expected to hold it, one byte per character. Narrowing loses
// nothing because the code alphabet is plain ASCII.
std::string AcctTplCode(const AccountTemplateDataSkill& data) {
    TArray<char16_t> code;
    AccountTemplateEncodeSkill(data, &code);
    std::string text;
    // Stops before the terminating zero. Writing the bound as i + 1 < Count() also holds for an
    // empty array, where Count() - 1 would wrap around.
    for (uint32_t i = 0; i + 1 < code.Count(); ++i)
        text += char(code[i]);
    return text;
}

AcctUiMsg AcctTplUi(uint32_t id, uint32_t value) {
    return {id, {value}, {}};
}

// Runs each test between two empty "Templates" trees. Tests call the store, read its announcements
// with Take, and check the files separately, since the announcement comes before the write reaches
// the disk.
class AcctCliTemplateTest : public AcctCliTest {
protected:
    void SetUp() override {
        AcctTplUserData();
        // Cleared before the base fixture starts as well as afterwards, so leftovers of a run that
        // broke off cannot show up in a load.
        AcctTplRemoveTree();
        AcctCliTest::SetUp();
    }
    void TearDown() override {
        // The reverse of SetUp: the base fixture is taken down first, and only then are its files
        // removed.
        AcctCliTest::TearDown();
        AcctTplRemoveTree();
    }
    // Saves a skill build, checks the result and error, and returns the id carried by the last
    // announcement, or 0 when there was none. It drains the message queue, so a test that wants to
    // check earlier messages must call Take before the next Save.
    uint32_t Save(const char16_t* name, const AccountTemplateDataSkill& data, uint32_t expectError,
                  bool expectOk) {
        // 99 is a value that the call has to overwrite, on success as well as on failure.
        uint32_t error = 99;
        EXPECT_EQ(AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, name, data, &error),
                  expectOk);
        EXPECT_EQ(error, expectError);
        std::vector<AcctUiMsg> msgs = Take();
        return msgs.empty() ? 0 : msgs.back().words[0];
    }
    // Ids of the type's templates directly in the folder, with their names.
    static std::vector<std::u16string> List(uint32_t type, const char16_t* filter) {
        std::vector<std::u16string> names;
        // `id` is both cursor and result: 0 starts the walk, each successful call moves it to the
        // next match, and false ends the loop.
        for (uint32_t id = 0; AccountCliTemplateEnumInDir(type, filter, &id);)
            names.push_back(AccountCliTemplateGetName(id));
        return names;
    }
    // The filter carries a trailing backslash, but the names come back without one and relative to
    // the type's folder: filter "A\" yields "A\B".
    static std::vector<std::u16string> Dirs(uint32_t type, const char16_t* filter) {
        std::vector<std::u16string> names;
        for (uint32_t id = 0; AccountCliTemplateDirEnum(type, filter, &id);)
            names.push_back(AccountCliTemplateDirGetName(id));
        return names;
    }
};

TEST_F(AcctCliTemplateTest, SaveWritesTheCodeUnderTheCleanedName) {
    AccountTemplateDataSkill build = AcctTplBuild(3);
    // Dots, the colon, the question mark and the outer spaces go, while the inner space stays,
    // leaving "My build".
    uint32_t id = Save(u"  ..My: build?  ", build, ACCOUNT_TEMPLATE_ERROR_NONE, true);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(AcctTplReadFile(u"Skills\\My build.txt", AcctTplCode(build)), AcctTplCode(build));
    EXPECT_EQ(std::u16string(AccountCliTemplateGetName(id)), u"My build");
    EXPECT_EQ(AccountCliTemplateGetType(id), uint32_t(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_EQ(AccountCliTemplateGetStore(id), uint32_t(ACCOUNT_TEMPLATE_STORE_LOCAL));
    AccountTemplateDataSkill out;
    uint32_t error = 0;
    EXPECT_TRUE(AccountCliTemplateGetSkill(id, &out, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(std::memcmp(&out, &build, sizeof(out)), 0);
    // Nothing left of the name: error 1, nothing written or announced.
    Save(u" . . ", build, ACCOUNT_TEMPLATE_ERROR_NAME, false);
    // A name that cannot leave the folder: a sub-folder of it.
    uint32_t sub = Save(u"\\..\\..\\x\\\\y.z", build, ACCOUNT_TEMPLATE_ERROR_NONE, true);
    // The ".." parts lose their dots and vanish, as does the empty part between the doubled
    // backslashes, so just "x" and "yz" are left of the path.
    EXPECT_EQ(AcctTplReadFile(u"Skills\\x\\yz.txt", AcctTplCode(build)), AcctTplCode(build));
    EXPECT_EQ(std::u16string(AccountCliTemplateGetName(sub)), u"yz");
    char16_t folder[MAX_PATH];
    AccountCliTemplateGetFolder(ACCOUNT_TEMPLATE_TYPE_EQUIP, folder, MAX_PATH);
    EXPECT_EQ(std::u16string(folder), AcctTplPath(u"Equipment"));
}

TEST_F(AcctCliTemplateTest, APathThatWouldNotFitIsRefused) {
    // user data + "Templates\Skills\" + name + ".txt" + terminator, at exactly MAX_PATH
    // and one past it.
    size_t fixed = AcctTplPath(u"Skills\\").size() + 4 + 1;
    // If the fixed parts took 60 characters with the terminator, `fits` would be 200 long and make
    // exactly 260, which is MAX_PATH, and `over` would make 261.
    std::u16string fits(MAX_PATH - fixed, u'n'), over(MAX_PATH - fixed + 1, u'o');
    // The name itself is valid, so the refusal is the file error and not the name error.
    Save(over.c_str(), AcctTplBuild(1), ACCOUNT_TEMPLATE_ERROR_FILE, false);
    uint32_t id = Save(fits.c_str(), AcctTplBuild(1), ACCOUNT_TEMPLATE_ERROR_NONE, true);
    EXPECT_NE(id, 0u);
}

TEST_F(AcctCliTemplateTest, OverwriteChangesRenameOntoATakenNameFails) {
    AccountTemplateDataSkill longer = AcctTplBuild(5);
    longer.attribCount = 6; // written as given (only reading checks the attributes)
    // Ids 40 to 45 need 6 bits each, and every pair adds a 4-bit value: 6 * 10 = 60 bits, or ten
    // more characters than a build without attributes.
    for (uint32_t i = 0; i < 6; ++i)
        longer.attrib[i] = 40 + i;
    uint32_t a = Save(u"alpha", longer, ACCOUNT_TEMPLATE_ERROR_NONE, true);
    // Guards the premise of the overwrite check: unless the first code is longer, a tail left
    // behind in the file could not be noticed.
    ASSERT_GT(AcctTplCode(longer).size(), AcctTplCode(AcctTplBuild(0)).size());
    uint32_t b = Save(u"beta", AcctTplBuild(1), ACCOUNT_TEMPLATE_ERROR_NONE, true);
    // The shorter code replaces the whole file.
    uint32_t error = 0;
    AccountTemplateDataSkill shorter = AcctTplBuild(0);
    // Names match without regard to case, so this finds record `a` and keeps its id. The store is
    // called directly because Save would swallow the message checked next.
    EXPECT_TRUE(AccountCliTemplateSaveSkill(0, u"ALPHA", shorter, &error)) << error;
    EXPECT_THAT(Take(), ElementsAre(AcctTplUi(UI_MSG_TEMPLATE_CHANGED, a)));
    EXPECT_EQ(AcctTplReadFile(u"Skills\\alpha.txt", AcctTplCode(shorter)), AcctTplCode(shorter));
    // A refused rename must leave no trace: no message, and both files with their own content.
    AccountCliTemplateRename(b, u"alpha", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(AcctTplReadFile(u"Skills\\beta.txt", AcctTplCode(AcctTplBuild(1))), AcctTplCode(AcctTplBuild(1)));
    EXPECT_EQ(AcctTplReadFile(u"Skills\\alpha.txt", AcctTplCode(shorter)), AcctTplCode(shorter));
    // Onto a free name: the new one is added, the old one removed with its file.
    AccountCliTemplateRename(b, u"sub\\gamma", &error);
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    std::vector<AcctUiMsg> msgs = Take();
    ASSERT_EQ(msgs.size(), 2u);
    // The new record's id is not known in advance, so only the message kind is checked here,
    // whereas the removal must name `b`. The addition is announced first.
    EXPECT_EQ(msgs[0].id, UI_MSG_TEMPLATE_ADDED);
    EXPECT_EQ(msgs[1], AcctTplUi(UI_MSG_TEMPLATE_REMOVED, b));
    EXPECT_EQ(AcctTplReadFile(u"Skills\\beta.txt", "<none>"), "<none>");
    EXPECT_EQ(AcctTplReadFile(u"Skills\\sub\\gamma.txt", AcctTplCode(AcctTplBuild(1))), AcctTplCode(AcctTplBuild(1)));
}

TEST_F(AcctCliTemplateTest, IdsFreedByDeletesAreReusedNewestFirst) {
    uint32_t ids[3];
    const char16_t* names[3] = {u"one", u"two", u"three"};
    for (int i = 0; i < 3; ++i)
        ids[i] = Save(names[i], AcctTplBuild(1), ACCOUNT_TEMPLATE_ERROR_NONE, true);
    uint32_t error = 0;
    // Freed ids behave like a stack: ids[0] goes in, then ids[2], so the next save gets ids[2] and
    // the one after it ids[0].
    EXPECT_TRUE(AccountCliTemplateDelete(ids[0], &error));
    EXPECT_TRUE(AccountCliTemplateDelete(ids[2], &error));
    // Has to come before the next Save, which would drain these two messages.
    EXPECT_THAT(Take(), ElementsAre(AcctTplUi(UI_MSG_TEMPLATE_REMOVED, ids[0]),
                                    AcctTplUi(UI_MSG_TEMPLATE_REMOVED, ids[2])));
    EXPECT_EQ(AcctTplReadFile(u"Skills\\one.txt", "<none>"), "<none>");
    EXPECT_EQ(Save(u"four", AcctTplBuild(1), ACCOUNT_TEMPLATE_ERROR_NONE, true), ids[2]);
    EXPECT_EQ(Save(u"five", AcctTplBuild(1), ACCOUNT_TEMPLATE_ERROR_NONE, true), ids[0]);
    // A file that is gone already: error 2, the record stays. The save's write lands on a
    // background thread, which holds the file until then: the user's delete comes after.
    const std::u16string two = AcctTplPath(u"Skills\\two.txt");
    // DeleteFileW fails while the file is missing or still held by the writer, so it is retried
    // until it succeeds once.
    ASSERT_TRUE(IoTestWaitFor([&] { return DeleteFileW(reinterpret_cast<LPCWSTR>(two.c_str())); }));
    EXPECT_FALSE(AccountCliTemplateDelete(ids[1], &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(std::u16string(AccountCliTemplateGetName(ids[1])), u"two");
}

TEST_F(AcctCliTemplateTest, LoadListsTheFolderTree) {
    std::string code = AcctTplCode(AcctTplBuild(2));
    // The tree holds four skill templates. X\A repeats the folder name A at another depth, to
    // catch matching by the last part alone, and notes.dat has an extension that must not be
    // listed.
    AcctTplWriteFile(u"Skills\\top.txt", code);
    AcctTplWriteFile(u"Skills\\A\\inA.txt", code);
    AcctTplWriteFile(u"Skills\\A\\B\\inB.txt", code);
    AcctTplWriteFile(u"Skills\\X\\A\\deep.txt", code);
    AcctTplWriteFile(u"Skills\\A\\notes.dat", code);
    AcctTplWriteFile(u"Equipment\\set.txt", "x");
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL); // once
    // Two loads, one message: the second call finds the type already loaded. The 0 is the skill
    // type, which the calls below also pass as a literal.
    EXPECT_THAT(Take(), ElementsAre(AcctTplUi(UI_MSG_TEMPLATES_LOADED, 0)));
    EXPECT_TRUE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_EQUIP));
    using V = std::vector<std::u16string>;
    EXPECT_EQ(Dirs(0, u""), V({u"A", u"X"}));
    EXPECT_EQ(Dirs(0, u"A\\"), V({u"A\\B"})); // not X\A's children
    // The filter ignores case, while the result keeps the spelling on disk.
    EXPECT_EQ(Dirs(0, u"a\\"), V({u"A\\B"}));
    EXPECT_EQ(Dirs(1, u""), V());
    EXPECT_EQ(List(0, u""), V({u"top"}));
    // Just the folder's own templates are listed: inB, one level further down, is left out.
    EXPECT_EQ(List(0, u"A\\"), V({u"inA"}));
    EXPECT_EQ(List(0, u"X\\A\\"), V({u"deep"}));
    // Saving a name that a load already listed changes that record.
    uint32_t top = 0;
    AccountCliTemplateEnumInDir(0, u"", &top);
    uint32_t error = 0;
    EXPECT_TRUE(AccountCliTemplateSaveSkill(0, u"Top", AcctTplBuild(1), &error));
    EXPECT_THAT(Take(), ElementsAre(AcctTplUi(UI_MSG_TEMPLATE_CHANGED, top)));
    // Unloading announces each template of the type.
    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
    // One message each for top, inA, inB and deep.
    EXPECT_EQ(Take().size(), 4u);
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_EQ(List(0, u""), V());
    EXPECT_EQ(Dirs(0, u""), V());
    // The context's end announces what is left.
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    // Discards the loaded message, so that what follows comes from the context's end alone.
    Take();
    DestroyContext();
    std::vector<AcctUiMsg> msgs = Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].id, UI_MSG_TEMPLATE_REMOVED);
}

TEST_F(AcctCliTemplateTest, ACorruptFileIsErrorZeroAndReadAgainLater) {
    AccountTemplateDataSkill build = AcctTplBuild(2);
    // "!" is outside the code alphabet, so decoding stops at once with no bits at all.
    AcctTplWriteFile(u"Skills\\bad.txt", "!!!not a code");
    AcctTplWriteFile(u"Skills\\gone.txt", AcctTplCode(build));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    uint32_t bad = 0, gone = 0;
    // Picks the variable by name: "bad" gets its id, and anything else goes to `gone`, which is
    // enough for two files.
    for (uint32_t id = 0; AccountCliTemplateEnumInDir(0, u"", &id);)
        (std::u16string(AccountCliTemplateGetName(id)) == u"bad" ? bad : gone) = id;
    AccountTemplateDataSkill out;
    // The filler shows that a failed read clears the output instead of leaving it untouched.
    std::memset(&out, 0xcc, sizeof(out));
    uint32_t error = 0;
    EXPECT_FALSE(AccountCliTemplateGetSkill(bad, &out, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
    AccountTemplateDataSkill zero{};
    EXPECT_EQ(std::memcmp(&out, &zero, sizeof(out)), 0);
    // A failed read is not remembered: the repaired file is picked up by the next call without
    // loading again.
    AcctTplWriteFile(u"Skills\\bad.txt", AcctTplCode(build));
    EXPECT_TRUE(AccountCliTemplateGetSkill(bad, &out, &error));
    EXPECT_EQ(std::memcmp(&out, &build, sizeof(out)), 0);
    // Once read, the record answers without its file.
    EXPECT_TRUE(AccountCliTemplateGetSkill(bad, &out, &error));
    // This template was listed but never read, so there is no content to answer from, and the
    // missing file gives the file error instead of the code error.
    DeleteFileW(reinterpret_cast<LPCWSTR>(AcctTplPath(u"Skills\\gone.txt").c_str()));
    EXPECT_FALSE(AccountCliTemplateGetSkill(gone, &out, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
}

TEST_F(AcctCliTemplateTest, FilesAreReadUpToTheSizeCap) {
    AccountTemplateDataSkill build = AcctTplBuild(2);
    std::string code = AcctTplCode(build);
    // What follows the code's characters is not read as code.
    AcctTplWriteFile(u"Skills\\at.txt", code + std::string(ACCOUNT_TEMPLATE_FILE_MAX_BYTES - code.size(), ' '));
    AcctTplWriteFile(u"Skills\\past.txt", code + std::string(ACCOUNT_TEMPLATE_FILE_MAX_BYTES + 1 - code.size(), ' '));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    for (uint32_t id = 0; AccountCliTemplateEnumInDir(0, u"", &id);) {
        bool at = std::u16string(AccountCliTemplateGetName(id)) == u"at";
        AccountTemplateDataSkill out;
        uint32_t error = 0;
        EXPECT_EQ(AccountCliTemplateGetSkill(id, &out, &error), at);
        EXPECT_EQ(error, at ? ACCOUNT_TEMPLATE_ERROR_NONE : ACCOUNT_TEMPLATE_ERROR_CODE);
    }
}

// The codec refuses a skill the store does not list, so such a file reads as no code.
TEST_F(AcctCliTemplateTest, ASkillTheStoreDoesNotListIsNotRead) {
    uint32_t unlisted = 0;
    // Profession 0 is required so that the refusal can come from the skill's kind alone and not
    // from a profession mismatch.
    for (uint32_t id = 1; id < SKILLS && !unlisted; ++id)
        if (ConstSkillGetData(id)->storeKind != 1 && ConstSkillGetData(id)->profession == 0)
            unlisted = id;
    ASSERT_NE(unlisted, 0u);
    AccountTemplateDataSkill build = AcctTplBuild(1);
    // Slot 1 is free, as AcctTplBuild(1) fills slot 0 only. The encoder accepts any id below
    // SKILLS, so the file holds a well-formed code that fails only when decoded.
    build.skill[1] = unlisted;
    AcctTplWriteFile(u"Skills\\unlisted.txt", AcctTplCode(build));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    uint32_t id = 0;
    ASSERT_TRUE(AccountCliTemplateEnumInDir(0, u"", &id));
    AccountTemplateDataSkill out;
    uint32_t error = 0;
    EXPECT_FALSE(AccountCliTemplateGetSkill(id, &out, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
}

TEST_F(AcctCliTemplateTest, EquipmentTemplatesRoundTrip) {
    AccountTemplateDataEquip set{};
    set.itemCount = 2;
    // Two unlock ids are in use and the third stays zero, because the whole structure is compared
    // byte by byte after the round trip.
    set.item[0] = {1, 4, 2, {7, 9, 0}, 0};
    set.item[1] = {3, 6, 0, {}, 2};
    uint32_t error = 0;
    ASSERT_TRUE(AccountCliTemplateSaveEquip(0, u"pvp\\set", set, &error));
    // at() throws if nothing was announced, which fails the test instead of reading past the end.
    uint32_t id = Take().at(0).words[0];
    // Saving leaves the set in the record. With its item count back at 0 the record counts as not
    // yet read, which forces the next call to go to the file.
    AccountCliContextGet()->templates.m_templateIdManager.Get(id)->data.equip.itemCount = 0;
    AccountTemplateDataEquip out;
    EXPECT_TRUE(AccountCliTemplateGetEquip(id, &out, &error)); // from the file
    EXPECT_EQ(std::memcmp(&out, &set, sizeof(out)), 0);
}

} // namespace
