// fuzz-libs: Frame
// Form files from outside (bytes taken as Latin-1 characters, as most form files are
// plain text): loading and reloading them logs what is wrong and never asserts, and
// frames laid out by the forms, named after the file's own keys, stay within bounds.
// A leading byte picks the mark, reload and the window size.
#include "Base/Services/Profile.h"
#include "Engine/Frame/FrameObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t FUZZ_FORM_MAX_SECTIONS = 32;
constexpr uint32_t FUZZ_FORM_MAX_KEYS = 64;

const uint32_t FUZZ_FORM_WINDOWS[][2] = {{1024, 768}, {640, 480}, {1920, 1080}, {300, 2000}};

void IFuzzFormBuild(HProfile profile, uint8_t pick) {
    HProfSectionEnum sections = ProfileEnumSections(profile);
    uint32_t sectionCount = 0;
    while (const char16_t* name = ProfileEnumSectionNext(sections)) {
        if (++sectionCount > FUZZ_FORM_MAX_SECTIONS)
            break;
        FrameId parent = FrameCreate(0, 0, int32_t(sectionCount), nullptr, nullptr, nullptr);
        float size = float(50 * ((pick + sectionCount) % 16));
        FrameSetRect(parent, {float(sectionCount), 3}, {size, size / 2});
        HProfKeyEnum keys = ProfileEnumKeys(profile, name);
        int32_t code = 0;
        while (const char16_t* key = ProfileEnumKeyNext(keys)) {
            if (++code > int32_t(FUZZ_FORM_MAX_KEYS))
                break;
            // Children by name for file forms, and by the codes a code form might use.
            FrameCreate(parent, code % 3 == 0 ? FRAME_STYLE_POPUP : 0, code, nullptr, nullptr, key);
        }
        HandleClose(keys);
        FrameApplyForm(parent, name);
        if (pick & 4)
            FrameAddAnchor(parent, 1, 0x900, -1);
    }
    HandleClose(sections);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    uint8_t pick = size ? data[0] : 0;
    std::vector<char16_t> text;
    if (pick & 1)
        text.push_back(0xFEFF);
    for (size_t i = 1; i < size; ++i)
        text.push_back(char16_t(data[i]));
    HProfile profile = ProfileCreate();
    ProfileParseChars(profile, text.data(), uint32_t(text.size()));
    FrameFormLoadProfile(profile, (pick & 2) != 0);

    FrameInitialize();
    const uint32_t* window = FUZZ_FORM_WINDOWS[(pick >> 3) & 3];
    FrameComputeScale(window[0], window[1]);
    IFuzzFormBuild(profile, pick);
    FrameLayoutRun();
    FrameComputeScale(window[1], window[0]);
    FrameRelayoutAll();
    FrameLayoutRun();
    FrameShutdown();
    FrameIdReleasePending();
    HandleClose(profile);
    return 0;
}
