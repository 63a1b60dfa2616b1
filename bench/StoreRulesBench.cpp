// The store's purchase rules: a cart change makes every panel ask StoreShopCartCanAdd
// for each of the 100 store items. Measured on a busy cart (a dozen entries, an account
// owning two campaigns and many unlocks), in microseconds per pass over all 100 items
// (the budget is 50 us, under 0.5 % of the 11.1 ms frame); the thread's CPU time.
// No outside peer: the second column is one pass of StoreShopCartGetAvailable alone.
// bench-libs: Ui
#include "Kv/Ui/Store/StoreShopCart.h"

#include "BenchUtil.h"

#include <ctime>
#include <map>
#include <memory>

namespace {

std::map<uint32_t, uint32_t> s_storeBenchUnlocks;

const StoreShopProcs s_storeBenchProcs = {
    [](uint32_t) -> uint64_t { return 3; },
    [](uint32_t) -> uint64_t { return 0x20000; },
    [](uint32_t type) {
        auto it = s_storeBenchUnlocks.find(type);
        return it == s_storeBenchUnlocks.end() ? 0u : it->second;
    },
    []() -> int32_t { return 2; },
    []() { return LANGUAGE_FRENCH; },
    [](uint32_t, const void*, void*) {},
};

template <class Fn> double StoreBenchMicros(Fn&& fn) {
    const int passes = bench::Size(2000, 2);
    double best = 1e30;
    for (int round = 0; round < (bench::Short() ? 1 : 5); ++round) {
        const double t0 = bench::ThreadSeconds();
        for (int i = 0; i < passes; ++i)
            fn();
        best = std::min(best, (bench::ThreadSeconds() - t0) / passes);
    }
    return best * 1e6;
}

} // namespace

int main() {
    StoreShopSetProcs(&s_storeBenchProcs);
    for (uint32_t type : {1u, 15u, 29u, 91u, 98u, 102u, 105u, 118u, 121u, 129u})
        s_storeBenchUnlocks[type] = 2;
    auto cart = std::make_unique<StoreShopCart>();
    StoreShopCartInit(cart.get());
    for (uint32_t item : {7u, 31u, 16u, 19u, 54u, 58u, 68u, 74u, 80u, 87u, 90u, 96u})
        StoreShopCartAdd(cart.get(), item);

    uint64_t sum = 0;
    const double canAdd = StoreBenchMicros([&] {
        for (uint32_t item = 0; item < CONST_STORE_ITEMS; ++item)
            sum += StoreShopCartCanAdd(cart.get(), item);
    });
    const double available = StoreBenchMicros([&] {
        for (uint32_t item = 0; item < CONST_STORE_ITEMS; ++item)
            sum += StoreShopCartGetAvailable(cart.get(), item, true);
    });
    bench::Keep(sum);
    if (!(canAdd > 0.0)) {
        std::fprintf(stderr, "measured nothing\n");
        return 1;
    }
    std::printf("\nStore purchase rules, 100 items, 12 entries in the cart\n");
    std::printf("%-40s %10.2f us\n", "CanAdd, all items", canAdd);
    std::printf("%-40s %10.2f us\n", "GetAvailable, all items", available);
    std::printf("%-40s %10.3f %%\n", "share of the 11.1 ms frame", canAdd / 11100.0 * 100.0);
    StoreShopSetProcs(nullptr);
    return 0;
}
