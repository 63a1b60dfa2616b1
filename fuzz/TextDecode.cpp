// fuzz-libs: Text
// The whole decoding pipeline on outside data: a string file of any bytes and a coded
// string of any words (with any security values), taken when it passes the lenient
// check as servers' strings are. Byte 0 picks the language, byte 1 the player sex and
// the strings per file, bytes 2..3 the coded string's word count; its words follow,
// the rest is the file. Every decode must end with one terminated text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"

namespace {

std::vector<uint8_t> s_fuzzDecodeFile;
uint32_t s_fuzzDecodeResults = 0;

HFile FuzzDecodeOpen(const char16_t*) {
    return reinterpret_cast<HFile>(uintptr_t(16));
}
bool FuzzDecodeReady(HFile) {
    return true;
}
const void* FuzzDecodeLock(HFile, uint32_t* bytes) {
    *bytes = uint32_t(s_fuzzDecodeFile.size());
    return s_fuzzDecodeFile.data();
}
void FuzzDecodeUnlock(HFile, const void*) {}
void FuzzDecodeClose(HFile) {}
const TextFileProcs s_fuzzDecodeProcs = {FuzzDecodeOpen, FuzzDecodeReady, FuzzDecodeLock,
                                         FuzzDecodeUnlock, FuzzDecodeClose};
void FuzzDecodeDownload(uint32_t) {}

void FuzzDecodeResult(uintptr_t param, const char16_t* text) {
    if (param != 5 || !text)
        std::abort();
    volatile uint32_t length = StrLen(text);
    (void)length;
    ++s_fuzzDecodeResults;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const uint32_t language = data[0] % LANGUAGES;
    const uint32_t sex = data[1] & 1;
    const uint32_t perFile = 1 + (data[1] >> 1) % 64;
    const size_t words = data[2] | data[3] << 8;
    if (size < 4 + 2 * words)
        return 0;
    std::vector<char16_t> coded;
    for (size_t i = 0; i < words; ++i)
        coded.push_back(char16_t(data[4 + 2 * i] | data[5 + 2 * i] << 8));
    coded.push_back(0);
    s_fuzzDecodeFile.assign(data + 4 + 2 * words, data + size);

    TextStartup();
    TextCacheSetFileProcs(&s_fuzzDecodeProcs);
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetDownloadProc(FuzzDecodeDownload, perFile);
    static const char16_t s_path[] = {0x101, 0x100, 0};
    const char16_t* paths[] = {s_path};
    TextSetLanguageFiles(Language(language), 1, paths);
    TextSetLanguage(Language(language));
    TextSetPlayerSex(sex);
    s_fuzzDecodeResults = 0;
    if (TextValidateCoded(coded.data())) {
        TextDecode(coded.data(), FuzzDecodeResult, 5);
        TextUpdate(0);
        if (s_fuzzDecodeResults > 1)
            std::abort();
    }
    PropContextDestroy(PropContextGet());
    TextCacheSetFileProcs(nullptr);
    return 0;
}
