// bench-libs: GameModules
// The item-name builder over 1,000 generated items with 20-word codes (modifier words
// of the builder's tables, each one the builder takes without a log line), every text
// made (name, singular, description; display flags 255), against the budget of 5 µs
// per item: a map entry of 600 items then rebuilds its cached texts in 3 ms.
#include "BenchUtil.h"
#include "Kv/Item/ItemName.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"

#include <random>
#include <vector>

namespace {

constexpr uint32_t ITEM_NAME_BENCH_ITEMS = 1000;
constexpr uint32_t ITEM_NAME_BENCH_WORDS = 20;
constexpr double ITEM_NAME_BENCH_BUDGET_US = 5.0;

struct ItemNameBenchItem {
    uint32_t quantity, type, flags, value, price;
    std::vector<uint32_t> code;
};

bool ItemNameBenchLogs(LogQueue* queue) {
    bool any = false;
    uint32_t severity;
    while (LogQueueRead(queue, &severity))
        any = true;
    return any;
}

// Words of the modifier tables (ids 1-20 and 513-650) with small arguments that the
// builder takes without complaint.
std::vector<uint32_t> ItemNameBenchPalette(const char16_t* base, LogQueue* queue) {
    std::mt19937 random(1724);
    std::vector<uint32_t> palette;
    for (uint32_t id = 1; id <= 650; ++id) {
        if (id > 20 && id < 513)
            continue;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t word = id << 20 | (random() % 12) << 8 | random() % 40;
            const char16_t* name = nullptr;
            ItemNameBuild(base, 1, 2, 0, 255, 0, 0, 0, 1, &word, &name, nullptr, nullptr);
            if (!ItemNameBenchLogs(queue))
                palette.push_back(word);
        }
    }
    return palette;
}

} // namespace

int main() {
    TextStartup();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    LogQueue* queue = LogQueueCreate(0);
    const std::u16string base = TextEncodeId(40000);
    const std::vector<uint32_t> palette = ItemNameBenchPalette(base.c_str(), queue);

    std::mt19937 random(24);
    std::vector<ItemNameBenchItem> items(ITEM_NAME_BENCH_ITEMS);
    for (ItemNameBenchItem& item : items) {
        item.quantity = 1 + random() % 3;
        item.type = random() % ITEM_TYPES;
        item.flags = random() % 4 ? 0 : 0x10;
        item.value = random() % 500;
        item.price = random() % 3 ? 0 : random() % 100000;
        for (uint32_t w = 0; w < ITEM_NAME_BENCH_WORDS; ++w)
            item.code.push_back(palette[random() % palette.size()]);
    }
    // A digest of every text made: a faster builder must make the same words. The first
    // timed run takes it (each build's texts last only until the next); the best of the
    // runs is the figure, so the hashing does not count.
    uint64_t digest = 1469598103934665603ull;
    auto hashText = [&digest](const char16_t* text) {
        for (; text && *text; ++text)
            digest = (digest ^ *text) * 1099511628211ull;
        digest = (digest ^ 0xFFFF) * 1099511628211ull;
    };
    bool hashing = true;
    auto buildAll = [&] {
        for (const ItemNameBenchItem& item : items) {
            const char16_t* name = nullptr;
            const char16_t* singular = nullptr;
            const char16_t* description = nullptr;
            ItemNameBuild(base.c_str(), item.quantity, item.type, 0, 255, item.flags, item.value,
                          item.price, ITEM_NAME_BENCH_WORDS, item.code.data(), &name, &singular,
                          &description);
            bench::Keep(name);
            bench::Keep(description);
            if (hashing) {
                hashText(name);
                hashText(singular);
                hashText(description);
            }
        }
        hashing = false;
    };
    const double seconds = bench::BestSeconds(buildAll);
    const bool logged = ItemNameBenchLogs(queue);
    const double usPerItem = seconds * 1e6 / ITEM_NAME_BENCH_ITEMS;

    bench::Table table("Item-name builder: 1,000 items of 20 code words, all three texts",
                       "items/ms", "5 us budget");
    table.Row("ItemNameBuild", 1000.0 / usPerItem, 1000.0 / ITEM_NAME_BENCH_BUDGET_US);
    std::printf("%.2f us per item (budget %.1f us); 600 items: %.2f ms; palette %zu words%s; "
                "texts digest %016llx\n",
                usPerItem, ITEM_NAME_BENCH_BUDGET_US, usPerItem * 600 / 1000, palette.size(),
                logged ? "; the builder logged" : "", static_cast<unsigned long long>(digest));
    LogQueueDestroy(queue);
    PropContextDestroy(context);
    PropContextSet(nullptr);
    return 0;
}
