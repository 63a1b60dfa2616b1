// fuzz-libs: Text
// String files as the cache reads them: any bytes as one file of a language. The
// first byte picks the strings per file (1..64) and which ids wait for decodes; the
// rest is the file. Every served string must lie inside its record.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/TextCache.h"
#include "Engine/Text/TextContext.h"

namespace {

std::vector<uint8_t> s_fuzzStringFile;

HFile FuzzStringFileOpen(const char16_t*) {
    return reinterpret_cast<HFile>(uintptr_t(16));
}
bool FuzzStringFileReady(HFile) {
    return true;
}
const void* FuzzStringFileLock(HFile, uint32_t* bytes) {
    *bytes = uint32_t(s_fuzzStringFile.size());
    return s_fuzzStringFile.data();
}
void FuzzStringFileUnlock(HFile, const void*) {}
void FuzzStringFileClose(HFile) {}
const TextFileProcs s_fuzzStringFileProcs = {FuzzStringFileOpen, FuzzStringFileReady,
                                             FuzzStringFileLock, FuzzStringFileUnlock,
                                             FuzzStringFileClose};

void FuzzStringFileDownload(uint32_t) {}

void FuzzStringFileServe(TextDecodeRec*, uint32_t, const StringHeader* data) {
    if (data->bytes < sizeof(StringHeader) || !data->bits || data->bits > 16)
        std::abort();
    volatile uint8_t last = reinterpret_cast<const uint8_t*>(data)[data->bytes - 1];
    (void)last;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint32_t perFile = 1 + data[0] % 64;
    s_fuzzStringFile.assign(data + 1, data + size);
    TextStartup();
    TextCacheSetFileProcs(&s_fuzzStringFileProcs);
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetDownloadProc(FuzzStringFileDownload, perFile);
    static const char16_t s_path[] = {0x101, 0x100, 0};
    const char16_t* paths[] = {s_path};
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
    CTextCache& cache = TextContextGet()->cache;
    cache.SetServeProc(FuzzStringFileServe);
    for (uint32_t id = 0; id < perFile; id += 1 + data[0] / 64)
        cache.RequestString(LANGUAGE_ENGLISH, id, reinterpret_cast<TextDecodeRec*>(uintptr_t(16)));
    cache.RequestString(LANGUAGE_ENGLISH, perFile, nullptr); // beyond the file
    TextUpdate(0);
    TextUpdate(70000);
    PropContextDestroy(PropContextGet());
    TextCacheSetFileProcs(nullptr);
    return 0;
}
