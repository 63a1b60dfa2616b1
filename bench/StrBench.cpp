// StrHashI and StrCmpI on 16-bit text against the C library and the standard
// library: short names (~16 characters, the table-lookup case) and 4 KB texts.
// Rates are in millions of characters per second (the 16-bit text is 2 bytes per
// character, strncasecmp's 8-bit copy 1).
#include "BenchUtil.h"

#include "Base/Rtl/Str.h"

#include <strings.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Texts {
    std::vector<std::u16string> wide, wideOtherCase;
    std::vector<std::string> narrow, narrowOtherCase;
    size_t chars = 0;
};

// Names of letters, digits and punctuation, each with a copy in the other case so
// that the comparisons run to the end.
Texts MakeTexts(size_t count, size_t length) {
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./";
    std::mt19937 random(12345);
    Texts t;
    for (size_t i = 0; i < count; ++i) {
        std::string text, other;
        size_t n = length - length / 4 + random() % (length / 2 + 1);
        for (size_t j = 0; j < n; ++j) {
            char c = alphabet[random() % (sizeof(alphabet) - 1)];
            text += c;
            other += (c >= 'a' && c <= 'z')   ? char(c - 32)
                     : (c >= 'A' && c <= 'Z') ? char(c + 32)
                                              : c;
        }
        t.narrow.push_back(text);
        t.narrowOtherCase.push_back(other);
        t.wide.emplace_back(text.begin(), text.end());
        t.wideOtherCase.emplace_back(other.begin(), other.end());
        t.chars += n;
    }
    return t;
}

double Rate(size_t chars, double seconds) {
    return double(chars) / seconds / 1e6;
}

void RunHash(bench::Table& table, const char* name, const Texts& t) {
    double ours = bench::BestSeconds([&] {
        uint32_t sum = 0;
        for (const auto& text : t.wide)
            sum += StrHashI(text.c_str(), uint32_t(-1));
        bench::Keep(sum);
    });
    double peer = bench::BestSeconds([&] {
        size_t sum = 0;
        for (const auto& text : t.wide)
            sum += std::hash<std::u16string_view>()(text);
        bench::Keep(sum);
    });
    table.Row(name, Rate(t.chars, ours), Rate(t.chars, peer));
}

void RunCmp(bench::Table& table, const char* name, const Texts& t) {
    double ours = bench::BestSeconds([&] {
        int sum = 0;
        for (size_t i = 0; i < t.wide.size(); ++i)
            sum += StrCmpI(t.wide[i].c_str(), t.wideOtherCase[i].c_str(), uint32_t(-1));
        bench::Keep(sum);
    });
    double peer = bench::BestSeconds([&] {
        int sum = 0;
        for (size_t i = 0; i < t.narrow.size(); ++i)
            sum += strncasecmp(t.narrow[i].c_str(), t.narrowOtherCase[i].c_str(), size_t(-1));
        bench::Keep(sum);
    });
    table.Row(name, Rate(t.chars, ours), Rate(t.chars, peer));
}

} // namespace

int main() {
    Texts names = MakeTexts(4096, 16);
    Texts pages = MakeTexts(256, 4096);
    {
        bench::Table table("StrHashI (16-bit) vs std::hash<u16string_view>", "Mchar/s", "std");
        RunHash(table, "names ~16 chars", names);
        RunHash(table, "texts 4 KB", pages);
    }
    {
        bench::Table table("StrCmpI (16-bit) vs strncasecmp (8-bit copy)", "Mchar/s", "libc");
        RunCmp(table, "names ~16 chars, equal but case", names);
        RunCmp(table, "texts 4 KB, equal but case", pages);
    }
    return 0;
}
