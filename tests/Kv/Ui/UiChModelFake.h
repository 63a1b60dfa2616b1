// A composite layer for the character models' tests: records the looks, items and the
// current player composite each model hands it, and gives each new composite a real model
// (by default one of a file the archive lacks; a test may make its own).
#pragma once

#include "Kv/Ui/Char/UiChModel.h"

#include "Engine/Model/Model.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

struct UiChFakeItem {
    uint32_t id, color, value;
    bool operator==(const UiChFakeItem&) const = default;
};

struct UiChFakeComposite {
    uint32_t appearance = 0;
    std::vector<UiChFakeItem> items;
    uint32_t clears = 0;
    bool closed = false;
};

struct UiChFake {
    std::map<uintptr_t, UiChFakeComposite> composites;
    uintptr_t next = 0x1000;
    HCompositePlayer controlled = nullptr;
    uint32_t creates = 0;
    // The model scale for an appearance's height field (bits 1-4), and whether a new look
    // fits the composite.
    std::function<float(uint32_t appearance)> scale = [](uint32_t) { return 1.0f; };
    std::function<bool(uint32_t from, uint32_t to)> fits = [](uint32_t, uint32_t) { return true; };
    std::function<HModel()> makeModel = [] {
        const Coord3f origin = {0, 0, 0};
        return ModelCreate(u"uich_fake_figure", &origin, 0);
    };
};

inline UiChFake& UiChFakeGet() {
    static UiChFake fake;
    return fake;
}

inline UiChFakeComposite& UiChFakeOf(HCompositePlayer composite) {
    return UiChFakeGet().composites[reinterpret_cast<uintptr_t>(composite)];
}

inline const CharModelCompositeCalls& UiChFakeCalls() {
    static const CharModelCompositeCalls calls = {
        [](uint32_t, uint32_t, uint32_t appearance, const Coord3f*, HModel* model, float* scale) {
            UiChFake& fake = UiChFakeGet();
            const uintptr_t id = fake.next++;
            fake.composites[id].appearance = appearance;
            ++fake.creates;
            *model = fake.makeModel();
            *scale = fake.scale(appearance);
            ModelSetScale(*model, *scale);
            return reinterpret_cast<HCompositePlayer>(id);
        },
        [](HCompositePlayer composite, uint32_t appearance, float* scale) {
            UiChFakeComposite& c = UiChFakeOf(composite);
            if (!UiChFakeGet().fits(c.appearance, appearance))
                return false;
            c.appearance = appearance;
            *scale = UiChFakeGet().scale(appearance);
            return true;
        },
        [](HCompositePlayer composite, uint32_t id, uint32_t color, uint32_t value) {
            UiChFakeOf(composite).items.push_back({id, color, value});
        },
        [](HCompositePlayer composite) {
            UiChFakeOf(composite).items.clear();
            ++UiChFakeOf(composite).clears;
        },
        [](HCompositePlayer composite) { UiChFakeGet().controlled = composite; },
        [](HCompositePlayer composite) { UiChFakeOf(composite).closed = true; },
    };
    return calls;
}

// Arms the fake for a test's life.
class UiChFakeScope {
public:
    UiChFakeScope() {
        UiChFakeGet() = UiChFake();
        CCharModelTestSetCompositeCalls(&UiChFakeCalls());
    }
    ~UiChFakeScope() { CCharModelTestSetCompositeCalls(nullptr); }
};

inline std::vector<UiChFakeItem> UiChFakeItems(const CCharModel* model) {
    return model->GetComposite() ? UiChFakeOf(model->GetComposite()).items
                                 : std::vector<UiChFakeItem>();
}
