/*
 * Drives the text cache through requests and updates, with files held in memory in place of
 * archive files. A request names a language, a string id and a decode; TextUpdate then opens,
 * polls and reads the file through s_cacheTestProcs, and the serve procedure copies each delivered
 * record into s_cacheServed. Tests steer this by changing a file's present and ready flags between
 * updates, and check it by the open and read counts, the download list and the order of served
 * records. That state is global, so SetUp empties it before each test.
 */
#include "TextFixture.h"

#include "Engine/Text/TextCache.h"

#include "Base/Crypt/CptApi.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// String files behind the cache's file operations: by archive file id, absent until
// "downloaded", readable once "ready".
struct CacheTestFile {
    std::vector<uint8_t> bytes;
    bool present = false;
    bool ready = true;
    int opens = 0;    // open attempts
    int reads = 0;    // locks
    bool open = false;
};
// An entry appears at the first access, so an open attempt on a file no test has provided is still
// counted.
std::map<uint32_t, CacheTestFile> s_cacheFiles;
std::vector<uint32_t> s_cacheDownloads;

struct CacheServed {
    TextDecodeRec* decode;
    uint32_t id;
    std::vector<uint8_t> record;
};
std::vector<CacheServed> s_cacheServed;

uint32_t CacheTestId(const char16_t* path) {
    uint8_t stream;
    return ExtractArchiveFileId(path, &stream);
}
HFile CacheTestOpen(const char16_t* path) {
    CacheTestFile& file = s_cacheFiles[CacheTestId(path)];
    ++file.opens;
    if (!file.present)
        return nullptr;
    file.open = true;
    // The handle is the file id shifted left by four: 300 becomes 4800, and CacheTestGet shifts it
    // back. Id 0 would give a null handle, the same as a failed open; the ids Register makes start
    // at 100.
    return reinterpret_cast<HFile>(uintptr_t(CacheTestId(path)) << 4);
}
CacheTestFile& CacheTestGet(HFile file) {
    return s_cacheFiles[uint32_t(reinterpret_cast<uintptr_t>(file) >> 4)];
}
bool CacheTestIsReady(HFile file) {
    return CacheTestGet(file).ready;
}
const void* CacheTestLock(HFile file, uint32_t* bytes) {
    CacheTestFile& f = CacheTestGet(file);
    ++f.reads;
    *bytes = uint32_t(f.bytes.size());
    // Points into the vector itself, so the file's bytes must not be replaced between lock and
    // unlock.
    return f.bytes.data();
}
void CacheTestUnlock(HFile, const void*) {}
void CacheTestClose(HFile file) {
    CacheTestGet(file).open = false;
}
const TextFileProcs s_cacheTestProcs = {CacheTestOpen, CacheTestIsReady, CacheTestLock,
                                        CacheTestUnlock, CacheTestClose};

void CacheTestDownload(uint32_t fileId) {
    s_cacheDownloads.push_back(fileId);
}

void CacheTestServe(TextDecodeRec* decode, uint32_t id, const StringHeader* data) {
    auto bytes = reinterpret_cast<const uint8_t*>(data);
    // The size in the header counts the six header bytes too, so an empty string gives a record of
    // 6. The copy lets tests compare a record after the cache has dropped it.
    s_cacheServed.push_back({decode, id, std::vector<uint8_t>(bytes, bytes + data->bytes)});
}

std::vector<uint8_t> CacheFixture(const char* name) {
    std::string path = std::string(KV_SOURCE_DIR) + "/tests/Engine/Text/data/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

TextDecodeRec* CacheDecode(uintptr_t n) {
    // A made-up pointer, distinct for each n, that only tells requests apart. It points at no
    // record, so test code must compare it and never follow it.
    return reinterpret_cast<TextDecodeRec*>(n << 4);
}

// Unpacks a packed or UTF-16 record's text (the decoder's rule, for checking the
// generator's forms).
std::u16string CacheUnpack(const std::vector<uint8_t>& record, const std::vector<uint8_t>& payload) {
    StringHeader header;
    std::memcpy(&header, record.data(), sizeof(header));
    std::u16string out;
    // No base and 16 bits mean plain UTF-16, low byte first.
    if (header.bits == 16 && !header.base) {
        for (size_t i = 0; i + 1 < payload.size(); i += 2)
            out += char16_t(payload[i] | payload[i + 1] << 8);
        return out;
    }
    static const char16_t s_fixed[] = u"0123456strnum()[]<>%#/:-'\" ,.!\n";
    // Codes are packed from the lowest bit of a byte upwards and may cross byte borders. Code 0
    // ends the text, 1 to 31 pick from s_fixed, and higher codes count up from the base: with base
    // 0x41, code 33 is 0x41 + 33 - 32, or 'B'. Trailing bits too few for a whole code are ignored.
    for (uint64_t bit = 0; bit + header.bits <= payload.size() * 8; bit += header.bits) {
        uint32_t code = 0;
        for (uint32_t k = 0; k < header.bits; ++k)
            code |= uint32_t(payload[(bit + k) / 8] >> ((bit + k) % 8) & 1) << k;
        if (!code)
            break;
        out += code < 32 ? s_fixed[code - 1] : char16_t(header.base + code - 32);
    }
    return out;
}

} // namespace

class TextCacheTest : public TextTest {
protected:
    void SetUp() override {
        // The base fixture comes first, because Cache() reaches the cache through the context.
        TextTest::SetUp();
        s_cacheFiles.clear();
        s_cacheDownloads.clear();
        s_cacheServed.clear();
        TextCacheSetFileProcs(&s_cacheTestProcs);
        Cache().SetServeProc(CacheTestServe);
    }
    void TearDown() override {
        // The test's file procedures stay in place until the base has torn down, so a file closed
        // there still goes through them.
        TextTest::TearDown();
        TextCacheSetFileProcs(nullptr);
    }
    static CTextCache& Cache() { return Context()->cache; }

    // Files 1..count of a language hold ids of `perFile` each, as archive files
    // 100 * (language + 1) + index.
    void Register(Language language, uint32_t count, uint32_t perFile) {
        // A string's file index is its id divided by perFile. Call Register once per language in a
        // test, since setting a language's files a second time asserts.
        TextSetDownloadProc(CacheTestDownload, perFile);
        auto& paths = m_paths[language];
        auto& pathPtrs = m_pathPtrs[language];
        // Sized before the pointers are taken, because growing the vector later would move the
        // texts they point to.
        paths.resize(count);
        pathPtrs.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            MakeArchiveFileIdPath(100 * (language + 1) + i, paths[i].data());
            pathPtrs[i] = paths[i].data();
        }
        TextSetLanguageFiles(language, count, pathPtrs.data());
    }
    static CacheTestFile& File(uint32_t id) { return s_cacheFiles[id]; }
    static void Provide(uint32_t id, const char* fixture) {
        File(id).bytes = CacheFixture(fixture);
        File(id).present = true;
    }

private:
    // The cache keeps the path texts: they live as long as the test.
    std::map<uint32_t, std::vector<std::array<char16_t, FILE_ID_MAX_PATH>>> m_paths;
    std::map<uint32_t, std::vector<const char16_t*>> m_pathPtrs;
};

TEST_F(TextCacheTest, IdsBeyondTheFilesGetTheEmptyString) {
    Register(LANGUAGE_ENGLISH, 99, 1024);
    CLogCapture log;
    // With 99 files of 1024 ids, the last valid id is 99 * 1024 - 1 = 101375, in the file at index
    // 98. That file is absent, so it stays loading; 101376 is the first id beyond.
    Cache().RequestString(LANGUAGE_ENGLISH, 101375, CacheDecode(1));
    EXPECT_TRUE(Cache().IsLoading(Cache().GetFile(LANGUAGE_ENGLISH, 98)));
    EXPECT_TRUE(s_cacheServed.empty());
    Cache().RequestString(LANGUAGE_ENGLISH, 101376, CacheDecode(2));
    // The same id asked for twice is logged once, but both requests are served; with the German
    // one that makes three.
    Cache().RequestString(LANGUAGE_ENGLISH, 101376, CacheDecode(3));
    Cache().RequestString(LANGUAGE_GERMAN, 0, CacheDecode(4)); // a language without files
    // Served at the next update, never from inside the request.
    EXPECT_TRUE(s_cacheServed.empty());
    TextUpdate(0);
    ASSERT_EQ(s_cacheServed.size(), 3u);
    EXPECT_EQ(s_cacheServed[0].record, (std::vector<uint8_t>{6, 0, 0, 0, 16, 0}));
    EXPECT_EQ(log.Take(), "Error: Text: string 101376 of language 0 is beyond the string files\n"
                          "Error: Text: string 0 of language 3 is beyond the string files\n");
    EXPECT_DEATH(Cache().RequestString(18, 0, CacheDecode(5)),
                 ::testing::HasSubstr("Assertion: language < arrsize(m_fileArray)"));
    EXPECT_DEATH(TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, nullptr),
                 ::testing::HasSubstr("Assertion: !m_fileArray[language].Count()"));
}

TEST_F(TextCacheTest, LoadsAFileOnceDownloadedAndServesLastInFirstOut) {
    Register(LANGUAGE_FRENCH, 2, 8);
    const uint32_t fileId = 300;
    Cache().RequestString(LANGUAGE_FRENCH, 0, CacheDecode(1));
    Cache().RequestString(LANGUAGE_FRENCH, 0, CacheDecode(2));
    Cache().RequestString(LANGUAGE_FRENCH, 4, CacheDecode(3)); // an empty string
    TextUpdate(0);
    // The file is absent, so both updates try to open it, yet its download is asked for only once.
    TextUpdate(40);
    EXPECT_EQ(s_cacheDownloads, std::vector<uint32_t>{fileId});
    EXPECT_EQ(File(fileId).opens, 2);
    EXPECT_TRUE(s_cacheServed.empty());

    Provide(fileId, "basic");
    // Present but not ready: the file is opened and held open, and the reading waits for a later
    // update.
    File(fileId).ready = false;
    TextUpdate(40);
    EXPECT_TRUE(File(fileId).open);
    EXPECT_TRUE(s_cacheServed.empty());
    File(fileId).ready = true;
    TextUpdate(40);
    EXPECT_FALSE(File(fileId).open);
    EXPECT_EQ(File(fileId).reads, 1);
    ASSERT_EQ(s_cacheServed.size(), 3u);
    // Strings are served in file order, and within one string the latest request goes first:
    // decode 2, then 1, then string 4.
    EXPECT_EQ(s_cacheServed[0].id, 0u);
    EXPECT_EQ(s_cacheServed[0].decode, CacheDecode(2));
    EXPECT_EQ(s_cacheServed[1].decode, CacheDecode(1));
    EXPECT_EQ(s_cacheServed[2].id, 4u);
    EXPECT_EQ(s_cacheServed[2].record.size(), 6u);
    EXPECT_FALSE(Cache().IsLoading(Cache().GetFile(LANGUAGE_FRENCH, 0)));

    // Every non-empty string of the file is cached; empty ones only when awaited.
    EXPECT_TRUE(Cache().Find(LANGUAGE_FRENCH, 5));
    EXPECT_FALSE(Cache().Find(LANGUAGE_FRENCH, 7));
    EXPECT_TRUE(Cache().Find(LANGUAGE_FRENCH, 4));

    // A cached string is served at the next update without touching the file.
    s_cacheServed.clear();
    // String 6 was not requested before; reading the file for strings 0 and 4 cached it as well.
    Cache().RequestString(LANGUAGE_FRENCH, 6, CacheDecode(4));
    TextUpdate(0);
    ASSERT_EQ(s_cacheServed.size(), 1u);
    EXPECT_EQ(File(fileId).reads, 1);
    EXPECT_EQ(s_cacheDownloads.size(), 1u);
}

TEST_F(TextCacheTest, GeneratorFormsReadBack) {
    Register(LANGUAGE_ENGLISH, 1, 8);
    Provide(100, "basic");
    for (uint32_t id : {0u, 1u, 2u, 3u, 6u})
        Cache().RequestString(LANGUAGE_ENGLISH, id, CacheDecode(id + 1));
    TextUpdate(0);
    ASSERT_EQ(s_cacheServed.size(), 5u);
    std::map<uint32_t, std::vector<uint8_t>> records;
    for (const CacheServed& s : s_cacheServed)
        records[s.id] = s.record;

    // The six header bytes are never enciphered, so only what follows them is unpacked or
    // deciphered.
    auto payload = [](const std::vector<uint8_t>& r) {
        return std::vector<uint8_t>(r.begin() + 6, r.end());
    };
    // The cache hands records out still enciphered, so the test derives the RC4 key from the eight
    // bytes of the security value and deciphers the text itself.
    auto decipher = [&](const std::vector<uint8_t>& r, uint64_t security) {
        TArray<uint8_t> key, out;
        CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, sizeof(security), &security, &key);
        HCryptKey handle = CryptKeyCreate(CRYPT_ALGORITHM_RC4, key.Count(), key.Ptr());
        std::vector<uint8_t> p = payload(r);
        CryptProcess(handle, &out, uint32_t(p.size()), p.data());
        HandleClose(handle);
        return std::vector<uint8_t>(out.begin(), out.end());
    };
    EXPECT_EQ(CacheUnpack(records[0], payload(records[0])), u"Hello, world!");
    // Byte 4 holds the number of bits in a code. With 'H' as the base, 'w' is code 0x77 - 0x48 +
    // 32 = 79, which is above 63 and below 128, hence 7.
    EXPECT_EQ(records[0][4], 7u); // 'H'..'w' spans codes up to 79
    EXPECT_EQ(CacheUnpack(records[1], payload(records[1])), u"\u00dcn\u00efcode \u2603");
    EXPECT_EQ(CacheUnpack(records[2], decipher(records[2], 0x1122334455667788)), u"Secret");
    // Shows that the record really is enciphered: its payload must not read as the text without
    // the key.
    EXPECT_NE(CacheUnpack(records[2], payload(records[2])), u"Secret");
    EXPECT_EQ(CacheUnpack(records[3], decipher(records[3], 0x99)), u"Hidden");
    EXPECT_EQ(CacheUnpack(records[6], payload(records[6])), u"line\nfeed");
}

TEST_F(TextCacheTest, MalformedFilesStopAtTheFirstBadRecord) {
    struct Case {
        const char* fixture;
        uint32_t badId; // 8: none
    };
    const Case cases[] = {
        {"short", 2}, {"bits17", 1}, {"bits16", 8}, {"bytes5", 1}, {"bits0", 1}, {"bytes0", 1},
        {"cutbody", 7},
    };
    uint32_t language = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        s_cacheServed.clear();
        // Each case takes a language of its own, because a language's files can be set only once.
        // Language 0 uses file 100, language 6 file 700; each file holds ids 0 to 7, which leaves
        // 8 free to mean no bad record.
        Register(Language(language), 1, 8);
        const uint32_t fileId = 100 * (language + 1);
        Provide(fileId, c.fixture);
        CLogCapture log;
        Cache().RequestString(language, 0, CacheDecode(1));
        TextUpdate(0);
        if (c.badId == 8) {
            EXPECT_EQ(log.Take(), "");
            EXPECT_EQ(s_cacheServed.size(), 1u);
            Cache().RequestString(language, 1, CacheDecode(2));
            TextUpdate(0);
            ASSERT_EQ(s_cacheServed.size(), 2u);
            // Six header bytes and four bytes of text.
            EXPECT_EQ(s_cacheServed[1].record.size(), 10u);
        } else {
            EXPECT_EQ(log.Take(), "Error: Invalid text string file data at language " +
                                      std::to_string(language) + " string " +
                                      std::to_string(c.badId) + "\n");
            // What came before the bad record is cached, but the waiting decode is
            // served only when the file is read again.
            EXPECT_TRUE(Cache().Find(language, 0)->data);
            EXPECT_FALSE(Cache().Find(language, c.badId));
            EXPECT_TRUE(s_cacheServed.empty());
            // A bad record ends the reading, but the file is still closed.
            EXPECT_FALSE(File(fileId).open);
        }
        ++language;
    }
}

TEST_F(TextCacheTest, PollingSlowsDownAfterAQuarterSecond) {
    Register(LANGUAGE_ENGLISH, 1, 8);
    Cache().RequestString(LANGUAGE_ENGLISH, 0, CacheDecode(1));
    std::vector<uint32_t> polledAt;
    for (uint32_t t = 10; t <= 700; t += 10) {
        // The file is never provided, so a rise in its open attempts marks an update that polled.
        int before = File(100).opens;
        TextUpdate(10);
        if (File(100).opens != before)
            polledAt.push_back(t);
    }
    // The elapsed time after each polling update: 10 first, then crossings of 32
    // up to 256, then of 128.
    EXPECT_EQ(polledAt, (std::vector<uint32_t>{10, 40, 70, 100, 130, 160, 200, 230, 260, 390, 520,
                                               640}));
}

TEST_F(TextCacheTest, UnloadsAfterAMinuteAtMost128AnUpdate) {
    Register(LANGUAGE_ENGLISH, 1, 256);
    // 200 strings stored straight from records.
    const uint8_t record[] = {8, 0, 0x41, 0, 8, 0, 0x21, 0};
    for (uint32_t id = 0; id < 200; ++id)
        Cache().StoreString(LANGUAGE_ENGLISH, id, record);
    // At an age of exactly 60000 a string stays; one more millisecond makes all 200 old enough to
    // go.
    TextUpdate(60000);
    EXPECT_TRUE(Cache().Find(LANGUAGE_ENGLISH, 0));
    TextUpdate(1);
    // One update drops the 128 oldest, which are ids 0 to 127.
    EXPECT_FALSE(Cache().Find(LANGUAGE_ENGLISH, 127));
    EXPECT_TRUE(Cache().Find(LANGUAGE_ENGLISH, 128));
    // No time passes, yet the remaining 72 go: the limit holds for one update, not for a span of
    // time.
    TextUpdate(0);
    EXPECT_FALSE(Cache().Find(LANGUAGE_ENGLISH, 199));

    // A string requested (used) again is younger; one without data stops the walk.
    Cache().StoreString(LANGUAGE_ENGLISH, 0, record);
    Cache().RequestString(LANGUAGE_ENGLISH, 250, CacheDecode(1)); // no data yet
    Cache().StoreString(LANGUAGE_ENGLISH, 1, record);
    // All three are past the age limit now. The walk starts at the oldest, drops 0 and stops at
    // 250, so 1 stays although it is just as old.
    TextUpdate(70000);
    EXPECT_FALSE(Cache().Find(LANGUAGE_ENGLISH, 0));
    EXPECT_TRUE(Cache().Find(LANGUAGE_ENGLISH, 250));
    EXPECT_TRUE(Cache().Find(LANGUAGE_ENGLISH, 1));
}

TEST_F(TextCacheTest, ServingMayRequestTheSameStringAgain) {
    Register(LANGUAGE_ENGLISH, 1, 8);
    const uint8_t record[] = {8, 0, 0x41, 0, 8, 0, 0x21, 0};
    Cache().StoreString(LANGUAGE_ENGLISH, 3, record);
    // Static, so the lambda can use it without a capture; set to zero here because its value
    // outlives the test.
    static int s_again;
    s_again = 0;
    Cache().SetServeProc([](TextDecodeRec* decode, uint32_t id, const StringHeader* data) {
        CacheTestServe(decode, id, data);
        // Only the first call asks again. Asking in every call would keep the waiting list from
        // running empty, and the update would not end.
        if (!s_again++)
            TextContextGet()->cache.RequestString(LANGUAGE_ENGLISH, id, CacheDecode(9));
    });
    Cache().RequestString(LANGUAGE_ENGLISH, 3, CacheDecode(1));
    Cache().RequestString(LANGUAGE_ENGLISH, 3, CacheDecode(2));
    TextUpdate(0);
    ASSERT_EQ(s_cacheServed.size(), 3u);
    // The new request goes to the front of the waiting list: 2 is served and adds 9, then 9 comes
    // before 1, all within one update.
    EXPECT_EQ(s_cacheServed[0].decode, CacheDecode(2));
    EXPECT_EQ(s_cacheServed[1].decode, CacheDecode(9));
    EXPECT_EQ(s_cacheServed[2].decode, CacheDecode(1));
}

TEST_F(TextCacheTest, ServingMayRequestAnEmptyStringOfTheFileJustRead) {
    Register(LANGUAGE_ENGLISH, 1, 8);
    Provide(100, "basic"); // ids 4 and 7 are empty strings
    Cache().SetServeProc([](TextDecodeRec* decode, uint32_t id, const StringHeader* data) {
        CacheTestServe(decode, id, data);
        // This request is made while the file is still being read for string 0.
        if (id == 0)
            TextContextGet()->cache.RequestString(LANGUAGE_ENGLISH, 7, CacheDecode(2));
    });
    Cache().RequestString(LANGUAGE_ENGLISH, 0, CacheDecode(1));
    TextUpdate(0);
    ASSERT_EQ(s_cacheServed.size(), 1u);
    TextUpdate(0);
    ASSERT_EQ(s_cacheServed.size(), 2u);
    EXPECT_EQ(s_cacheServed[1].id, 7u);
    EXPECT_EQ(s_cacheServed[1].record, (std::vector<uint8_t>{6, 0, 0, 0, 16, 0}));
    // One read for string 0 and a second for string 7, which was empty and not awaited when the
    // first read began, so that read did not cache it.
    EXPECT_EQ(File(100).reads, 2);
}

#ifndef _WIN32
// The committed fixtures are what the generator makes of their descriptions.
TEST(TextStringFiles, FixturesAreCurrent) {
    // A nonzero result means python3 did not run, and the test is then skipped rather than failed.
    // The command line relies on a Unix shell.
    if (std::system("python3 -c '' 2>/dev/null"))
        GTEST_SKIP() << "no python3";
    const std::string cmd = "python3 " + std::string(KV_SOURCE_DIR) +
                            "/tools/gen/text_strings.py --check " + KV_SOURCE_DIR +
                            "/tests/Engine/Text/data";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen/text_strings.py on the stale files";
}
#endif
