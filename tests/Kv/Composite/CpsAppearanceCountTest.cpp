// The choice counts character creation reads from the composite data: faces and hair
// styles by sex, race row and profession, and nothing for other kinds.
#include "Kv/Composite/CpsApi.h"

#include "cpsdata/CpsDataGen.h"

#include <gtest/gtest.h>

namespace {

TEST(CpsAppearanceCountTest, FacesAndHairStylesBySexRaceAndProfession) {
    cpsgen::Data data = cpsgen::Empty(3);
    data.List(0, 1, 11) = {1, 2, 3};
    data.List(0, 1, 10) = {4};
    data.List(1, 1, 13) = {5, 6};
    data.List(2, 1, 12) = {7, 8, 9, 10};
    data.List(0, 1, 9) = {11};
    data.records.resize(12);
    const std::vector<uint8_t> bytes = cpsgen::Write(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));

    struct Case {
        uint32_t kind, race, profession;
        bool known;
        uint32_t count;
    } cases[] = {
        {11, 0, 1, true, 3},  {10, 0, 1, true, 1},  {13, 1, 1, true, 2},
        {12, 2, 1, true, 4},  {12, 1, 1, true, 0},  {9, 0, 1, false, 0},
        {14, 0, 1, false, 0}, {11, 0, 11, false, 0}, {11, 3, 1, true, 0},
    };
    for (const Case& c : cases) {
        uint32_t count = 77;
        EXPECT_EQ(CompositeGetAppearanceCount(c.kind, c.race, c.profession, &count), c.known)
            << c.kind << " " << c.race << " " << c.profession;
        EXPECT_EQ(count, c.count) << c.kind << " " << c.race << " " << c.profession;
    }
    CompositeDataClear();
}

} // namespace
