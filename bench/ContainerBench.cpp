// THash against std::unordered_map and TBTree against std::multiset, 1M operations
// each: insert, find (hits, then misses), delete. Keys are distinct random 32-bit
// values in random order. THash elements live in one array made before timing (the
// table itself never allocates); the standard containers allocate a node per insert,
// as they do in use.
#include "BenchUtil.h"

#include "Base/Rtl/BTree.h"
#include "Base/Rtl/Hash.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Sets the number of keys and the operation count that Mops divides by, so the rates stay right in
// a short run even though the table titles say 1M.
const uint32_t N = bench::Size(1000000u, 5000u);

// The element carries its own link, so joining a table needs no memory. It must stay at its
// address while it is in one.
struct HashItem : THashKeyVal<unsigned> {
    uint32_t payload; // fills the room beside the 4-byte key
    THashLink<HashItem> link;
};
using ItemHash = THash<HashItem, THashKeyVal<unsigned>>;

struct TreeItem {
    uint32_t key;
    uint32_t payload;
};
// Orders by key alone, so a probe such as {k, 0} finds the element whatever its payload.
struct TreeLess {
    bool operator()(const TreeItem& a, const TreeItem& b) const { return a.key < b.key; }
};

// Two comparisons instead of a subtraction, which would not fit an int: for 3,000,000,000 and 1
// the difference would turn negative, while this gives 1.
int CompareTreeItems(const void* a, const void* b, uintptr_t) {
    uint32_t x = static_cast<const TreeItem*>(a)->key, y = static_cast<const TreeItem*>(b)->key;
    return (x > y) - (x < y);
}

struct Keys {
    std::vector<uint32_t> present, absent, findOrder;
};

// The fixed seed gives every run the same keys. Values in absent are checked against present only,
// so one may occur twice there; it is still a miss each time.
Keys MakeKeys() {
    std::mt19937 rng(12345);
    std::unordered_set<uint32_t> seen;
    Keys k;
    while (k.present.size() < N) {
        uint32_t v = rng();
        if (seen.insert(v).second)
            k.present.push_back(v);
    }
    while (k.absent.size() < N) {
        uint32_t v = rng();
        if (!seen.count(v))
            k.absent.push_back(v);
    }
    k.findOrder = k.present;
    // Lookups in insertion order would walk the element array from front to back; shuffling takes
    // away that help from the memory layout.
    std::shuffle(k.findOrder.begin(), k.findOrder.end(), rng);
    return k;
}

// One timed run, for operations that use up their input (deletes).
template <class Fn> double OnceSeconds(Fn&& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best times of ours and the peer, measured in alternation so that a machine that
// is busy for a while slows both alike.
struct Pair {
    // Starting far above any real time lets std::min take the first measurement.
    double ours = 1e30, peer = 1e30;
};
// Each round takes the best of ours, then the best of the peer. Both callables are run many times,
// so they must leave the containers fit for another run.
template <class Ours, class Peer> Pair BestPair(Ours&& ours, Peer&& peer, int rounds = 5) {
    rounds = bench::Short() ? 1 : rounds;
    Pair best;
    for (int r = 0; r < rounds; ++r) {
        best.ours = std::min(best.ours, bench::BestSeconds(ours, 0.05));
        best.peer = std::min(best.peer, bench::BestSeconds(peer, 0.05));
    }
    return best;
}

// Valid only for a run of exactly N operations: 1,000,000 in 0.05 s are 20 Mops/s.
double Mops(double seconds) {
    return N / seconds / 1e6;
}

// The steps depend on their order: the insert timing leaves both containers full, the find timings
// read them in that state, and the deletes come last because they empty them.
void BenchHash(const Keys& keys) {
    bench::Table table("THash vs std::unordered_map, 1M uint32 keys", "Mops/s", "std");
    // Sized once and never grown, since the table links to these elements in place. Declared
    // before hash, so the table is destroyed first.
    std::vector<HashItem> items(N);
    for (uint32_t i = 0; i < N; ++i) {
        items[i].SetValue(keys.present[i]);
        items[i].payload = i;
    }
    // 8 slots to start, doubling up to 2^20: about one element per slot at 1M, like
    // the peer's load factor.
    auto newHash = [] {
        return std::make_unique<ItemHash>(LinkOffset<HashItem>(&HashItem::link), 8, 1u << 20);
    };
    std::unique_ptr<ItemHash> hash;
    std::unordered_map<uint32_t, uint32_t> map;
    auto fillOurs = [&] {
        // The old table is gone before the first Add. Each element has a single link and so can be
        // in only one table at a time.
        hash = newHash();
        for (HashItem& item : items)
            hash->Add(&item);
    };
    auto fillPeer = [&] {
        map = {};
        for (uint32_t i = 0; i < N; ++i)
            map.emplace(keys.present[i], i);
    };
    Pair t = BestPair(fillOurs, fillPeer);
    table.Row("insert", Mops(t.ours), Mops(t.peer));

    t = BestPair(
        [&] {
            // Summing the payloads makes each find read its element. The result needs no null
            // check because findOrder holds only inserted keys.
            uint64_t sum = 0;
            for (uint32_t k : keys.findOrder)
                sum += hash->Find(THashKeyVal<unsigned>(k))->payload;
            bench::Keep(sum);
        },
        [&] {
            uint64_t sum = 0;
            for (uint32_t k : keys.findOrder)
                sum += map.find(k)->second;
            bench::Keep(sum);
        });
    table.Row("find hit", Mops(t.ours), Mops(t.peer));

    t = BestPair(
        [&] {
            uint32_t found = 0;
            for (uint32_t k : keys.absent)
                found += hash->Find(THashKeyVal<unsigned>(k)) != nullptr;
            bench::Keep(found);
        },
        [&] {
            uint32_t found = 0;
            for (uint32_t k : keys.absent)
                found += map.find(k) != map.end();
            bench::Keep(found);
        });
    table.Row("find miss", Mops(t.ours), Mops(t.peer));

    // Each delete run empties a full container; only the deletes are timed.
    t = {};
    for (int run = 0; run < (bench::Short() ? 1 : 5); ++run) {
        fillOurs();
        // Remove takes an element, so the lookup is part of our delete, just as erase by key does
        // its own.
        t.ours = std::min(t.ours, OnceSeconds([&] {
                              for (uint32_t k : keys.findOrder)
                                  hash->Remove(hash->Find(THashKeyVal<unsigned>(k)));
                          }));
        fillPeer();
        t.peer = std::min(t.peer, OnceSeconds([&] {
                              for (uint32_t k : keys.findOrder)
                                  map.erase(k);
                          }));
    }
    table.Row("delete", Mops(t.ours), Mops(t.peer));
}

// Follows the same order as BenchHash: insert fills both trees, the finds use them, and the
// deletes refill them first. It makes three rounds instead of five.
void BenchTree(const Keys& keys) {
    bench::Table table("TBTree vs std::multiset, 1M uint32 keys", "Mops/s", "std");
    std::unique_ptr<TBTree<TreeItem>> tree;
    std::multiset<TreeItem, TreeLess> set;
    auto fillOurs = [&] {
        tree = std::make_unique<TBTree<TreeItem>>(CompareTreeItems);
        for (uint32_t i = 0; i < N; ++i)
            tree->Insert({keys.present[i], i});
    };
    auto fillPeer = [&] {
        set = {};
        for (uint32_t i = 0; i < N; ++i)
            set.insert({keys.present[i], i});
    };
    Pair t = BestPair(fillOurs, fillPeer, 3);
    table.Row("insert", Mops(t.ours), Mops(t.peer));

    t = BestPair(
        [&] {
            uint64_t sum = 0;
            for (uint32_t k : keys.findOrder) {
                // Find wants a whole item to compare with; the payload is a filler that
                // CompareTreeItems never reads.
                TreeItem key{k, 0};
                sum += tree->Find(&key)->payload;
            }
            bench::Keep(sum);
        },
        [&] {
            uint64_t sum = 0;
            for (uint32_t k : keys.findOrder)
                sum += set.find({k, 0})->payload;
            bench::Keep(sum);
        },
        3);
    table.Row("find hit", Mops(t.ours), Mops(t.peer));

    t = BestPair(
        [&] {
            uint32_t found = 0;
            for (uint32_t k : keys.absent) {
                TreeItem key{k, 0};
                found += tree->Find(&key) != nullptr;
            }
            bench::Keep(found);
        },
        [&] {
            uint32_t found = 0;
            for (uint32_t k : keys.absent)
                found += set.find({k, 0}) != set.end();
            bench::Keep(found);
        },
        3);
    table.Row("find miss", Mops(t.ours), Mops(t.peer));

    // Back to 1e30, or the find times would compete with the delete times in std::min.
    t = {};
    for (int run = 0; run < (bench::Short() ? 1 : 3); ++run) {
        fillOurs();
        t.ours = std::min(t.ours, OnceSeconds([&] {
                              for (uint32_t k : keys.findOrder)
                                  tree->Delete({k, 0});
                          }));
        fillPeer();
        t.peer = std::min(t.peer, OnceSeconds([&] {
                              // Erasing through an iterator removes exactly one element, whereas a
                              // multiset's erase by key removes all equal ones.
                              for (uint32_t k : keys.findOrder)
                                  set.erase(set.find({k, 0}));
                          }));
    }
    table.Row("delete", Mops(t.ours), Mops(t.peer));
}

} // namespace

// Arguments "hash" or "tree" run one part only.
int main(int argc, char** argv) {
    // With any other argument neither part runs, and the program still returns 0. Both parts share
    // one set of keys.
    std::string only = argc > 1 ? argv[1] : "";
    Keys keys = MakeKeys();
    if (only.empty() || only == "hash")
        BenchHash(keys);
    if (only.empty() || only == "tree")
        BenchTree(keys);
    return 0;
}
