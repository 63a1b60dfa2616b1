/*
 * Answers the panels' questions from constant tables, the context and plain arithmetic, and keeps
 * no state between calls. Profession tables are read with numbers 1..10 and advertisement pictures
 * with a zero-based card index; a value out of range gives 0 instead of a read past the table.
 */
#include "Kv/Ui/Char/CrPanels.h"

#include "Kv/Const/ConstChar.h"

#include <cmath>

namespace {

const uint32_t s_crProfessionPicture[10] = {164455, 164451, 164447, 164449, 164445,
                                            164443, 164441, 164453, 205464, 205462};
const uint32_t s_crProfessionDescription[10] = {425, 428, 429, 430, 431,
                                                432, 426, 427, 31546, 31547};
const uint32_t s_crAdvertisementPicture[CR_CHAPTERS] = {205458, 164433, 205460};

// The frustum's half-width: the camera's field of view at distance 1000.
constexpr double CR_SEX_HALF_ANGLE = 0.1563035;
constexpr float CR_SEX_EYE_Y = 67.06707f;
constexpr float CR_SEX_EYE_Z = 1.401402f;
constexpr float CR_SEX_TARGET_Z = 0.700701f;

// Entry 0 belongs to profession 1, so the range check comes before the subtraction; profession 0
// would otherwise wrap to a huge index.
uint32_t CrByProfession(const uint32_t (&table)[10], uint32_t profession) {
    return profession >= 1 && profession <= 10 ? table[profession - 1] : 0;
}

} // namespace

UiCardSelectParams CrChapterCardParams() {
    return {0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 5};
}

UiCardSelectParams CrProfessionCardParams(uint32_t chapter) {
    return {0.333f, 1.3f, 0.0f, 0.989f, 1.0f, chapter == 1 ? 8u : 10u};
}

// The second value scales the first by the render target's shape: 0.4 * 512 / 256 = 0.8.
UiCardSelectParams CrSexCardParams() {
    return {0.4f, 0.4f * float(CR_SEX_TARGET_HEIGHT) / float(CR_SEX_TARGET_WIDTH), -0.2f, 0.0f,
            1.0f, 4};
}

// Bit 0 is ignored. Mask 10 (bits 1 and 3) enables cards 0 and 2 and returns 2; mask 0 enables
// none and still returns 0.
uint32_t CrChapterCards(uint32_t mask, bool enabled[CR_CHAPTERS]) {
    uint32_t selected = 0;
    for (uint32_t c = 1; c <= CR_CHAPTERS; ++c) {
        enabled[c - 1] = (mask >> c) & 1;
        if (enabled[c - 1])
            selected = c - 1;
    }
    return selected;
}

uint32_t CrAdvertisementPicture(uint32_t chapterIndex) {
    return chapterIndex < CR_CHAPTERS ? s_crAdvertisementPicture[chapterIndex] : 0;
}

uint32_t CrProfessionPicture(uint32_t profession) {
    return CrByProfession(s_crProfessionPicture, profession);
}

uint32_t CrProfessionCardText(uint32_t profession) {
    return profession >= 1 && profession <= 10 ? ConstCharGetProfessionDescription(profession) : 0;
}

uint32_t CrProfessionDescriptionText(uint32_t profession) {
    return CrByProfession(s_crProfessionDescription, profession);
}

uint32_t CrProfessionList(const CrContext* context, uint32_t list[CR_PROFESSIONS]) {
    uint32_t count = 0;
    for (uint32_t p = 1; p <= 10; ++p)
        if (CrContextIsProfessionAvailable(context, p))
            list[count++] = p;
    return count;
}

bool CrProfessionShowsName(uint32_t language) {
    return language == 1 || language == 6 || language == 7 || language == 8;
}

CrSexCamera CrSexFrame(Coord3f p, uint32_t targetWidth, uint32_t targetHeight) {
    CrSexCamera camera = {};
    camera.found = p.x != 0.0f || p.y != 0.0f || p.z != 0.0f;
    camera.eye = {p.x, p.y + CR_SEX_EYE_Y, p.z + CR_SEX_EYE_Z};
    camera.target = {p.x, p.y, p.z + CR_SEX_TARGET_Z};
    camera.up = {0.0f, 0.0f, -1.0f};
    // The half-width is about 157.6 at distance 1000; a 256x512 target has aspect 0.5, so the
    // half-height is about 315.2. Neither target size may be 0.
    const float w = float(1000.0 * std::tan(CR_SEX_HALF_ANGLE));
    const float h = w / (float(targetWidth) / float(targetHeight));
    camera.left = -w;
    camera.bottom = -h;
    camera.right = w;
    camera.top = h;
    return camera;
}

// A PvP character goes by the chapter index, counted from 0, so index 2 dresses for chapter 3.
// Otherwise chapter 0 falls back to 1.
uint32_t CrSexDressChapter(const CrContext* context) {
    if (CrContextIsPvp(context))
        return CrContextGetChapterIndex(context) + 1;
    const uint32_t chapter = CrContextGetChapter(context);
    return chapter ? chapter : 1;
}
