// fuzz-libs: Ui
// A character's summary blob as the auth server keeps it, at most 64 bytes in a record
// (the first input byte gives the length the record claims, up to 80; the rest is the
// blob, read only as far as there is input). A usable summary has every field within its
// bits and at most five items, and encodes to a blob that decodes to the same fields; an
// unusable one leaves the defaults.
#include "FuzzCheck.h"
#include "Kv/Ui/Char/UiChSummary.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 128)
        return 0;
    const uint32_t claimed = data[0] % 81;
    std::vector<uint8_t> blob(data + 1, data + size);
    // The claimed length never reaches past what the record holds.
    blob.resize(claimed > blob.size() ? claimed : blob.size(), 0);
    CCharSummary summary;
    uint32_t converted = 2;
    const uint32_t result = summary.Decode(claimed, blob.data(), &converted);
    FuzzCheck(result <= 1 && converted <= 1);
    FuzzCheck(claimed <= CHAR_SUMMARY_DATA_MAX || !result);
    FuzzCheck(summary.GetItemCount() <= CHAR_SUMMARY_ITEMS_MAX);
    if (!result) {
        FuzzCheck(summary.GetChapter() == CHAR_SUMMARY_CHAPTER_DEFAULT);
        FuzzCheck(summary.GetItemCount() == 0);
        return 0;
    }
    FuzzCheck(summary.GetChapter() <= 0xF && summary.GetLevel() <= 0x1F &&
              summary.IsPvp() <= 1 && summary.GetSecondaryProfession() <= 0xF &&
              summary.GetVisibility() <= 1 && summary.GetMission() <= 0xFFFF);
    TArray<uint8_t> out;
    summary.Encode(&out);
    FuzzCheck(out.Count() == 37 + 5 * summary.GetItemCount() && out.Count() <= 64);
    CCharSummary back;
    uint32_t again = 2;
    FuzzCheck(back.Decode(out.Count(), out.Ptr(), &again) == 1 && again == 0);
    FuzzCheck(back.GetAppearance() == summary.GetAppearance() &&
              back.GetChapter() == summary.GetChapter() && back.GetLevel() == summary.GetLevel() &&
              back.GetMission() == summary.GetMission() &&
              back.GetLocationCode() == summary.GetLocationCode() &&
              back.GetItemCount() == summary.GetItemCount() &&
              !std::memcmp(back.GetGuildHallKey(), summary.GetGuildHallKey(), 16));
    for (uint32_t i = 0; i < summary.GetItemCount(); ++i) {
        uint32_t a[3], b[3];
        summary.GetItem(i, &a[0], &a[1], &a[2]);
        back.GetItem(i, &b[0], &b[1], &b[2]);
        FuzzCheck(!std::memcmp(a, b, sizeof(a)));
    }
    return 0;
}
