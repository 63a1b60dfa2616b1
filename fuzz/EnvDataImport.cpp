// fuzz-libs: Map Base
// Environment chunks: a parsed chunk's regions are indexed by position, every tag
// names the global record or a region, every name is pooled, and freeing it leaves
// the name pool empty. The input's first byte picks how many names the list has.
#include "Engine/Map/Env/Env.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    const char16_t lists[] = u"a.dds\0b.dds\0A.DDS\0c\0";
    const size_t ends[] = {0, 6, 12, 18, 20};
    size_t pick = data[0] % 5;
    std::unique_ptr<char16_t[]> names(new char16_t[ends[pick] + 1]);
    std::memcpy(names.get(), lists, ends[pick] * sizeof(char16_t));
    names[ends[pick]] = 0;
    std::unique_ptr<uint8_t[]> in(new uint8_t[size]);
    std::memcpy(in.get(), data + 1, size - 1);
    Environment* env = EnvDataImport(uint32_t(size - 1), in.get(), names.get());
    if (!env) {
        FuzzCheck(EnvNameCount() == 0);
        return 0;
    }
    for (uint32_t i = 0; i < env->regions.Count(); ++i) {
        const EnvRecord* r = env->regions[i];
        FuzzCheck(r->index == int32_t(i));
        FuzzCheck(!r->tag || r->tag->index == int32_t(i));
    }
    for (EnvTag* tag = env->tags.Head(); tag; tag = env->tags.Next(tag))
        FuzzCheck(tag->index == -1 || uint32_t(tag->index) < env->regions.Count());
    FuzzCheck(env->global.flags == ENV_ALL);
    FuzzCheck(env->global.s.water.type <= 3);
    FuzzCheck(EnvNameCount() <= 3); // "a.dds" and "A.DDS" are one name
    EnvFree(env);
    FuzzCheck(EnvNameCount() == 0);
    return 0;
}
