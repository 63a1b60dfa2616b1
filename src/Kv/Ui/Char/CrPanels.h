// Character creation's first three panels: the chapter cards, the profession cards of
// the chosen chapter and the two sex cards rendered live from the character. These are
// the rules the panel frames follow: the card-strip parameters, the pictures and texts,
// which chapter starts selected, which professions a chapter offers, when the profession
// name shows, and the camera that frames each sex's character. Pure; game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/UiCardSelect.h"

#include <cstdint>

// Card strips.
UiCardSelectParams CrChapterCardParams();
UiCardSelectParams CrProfessionCardParams(uint32_t chapter);
UiCardSelectParams CrSexCardParams();
constexpr uint32_t CR_CARD_TEXT_STYLE = 9;

// Chapters 1..3: pictures, and the greying of chapters the account does not own.
constexpr uint32_t CR_CHAPTER_PICTURES[CR_CHAPTERS] = {164429, 164431, 205456};
constexpr float CR_CHAPTER_UNOWNED_SATURATION = 0.3f;
constexpr float CR_CHAPTER_UNOWNED_VALUE = 0.8f;
// Which chapter cards are enabled (bit c of the mask owns chapter c) and which starts
// selected: the highest owned, else the first. Returns the selected card.
uint32_t CrChapterCards(uint32_t mask, bool enabled[CR_CHAPTERS]);
// The advertisement shown for a chapter not owned, by card index.
uint32_t CrAdvertisementPicture(uint32_t chapterIndex); // 0 past the chapters

// Professions 1..10: pictures, card texts and description texts.
uint32_t CrProfessionPicture(uint32_t profession);
uint32_t CrProfessionCardText(uint32_t profession);
uint32_t CrProfessionDescriptionText(uint32_t profession);
// The professions the context's chapter offers, in card order; returns their number.
uint32_t CrProfessionList(const CrContext* context, uint32_t list[CR_PROFESSIONS]);
// The profession name label shows only for these languages (Korean, Chinese traditional,
// Chinese simplified, Japanese); elsewhere the description says it all.
bool CrProfessionShowsName(uint32_t language);

// Sex cards.
constexpr uint32_t CR_SEX_TARGET_WIDTH = 256;
constexpr uint32_t CR_SEX_TARGET_HEIGHT = 512;
constexpr uint32_t CR_SEX_STILL_PICTURES[CR_SEXES] = {164467, 164465};
constexpr uint32_t CR_SEX_LABELS[CR_SEXES] = {421, 420};
constexpr uint32_t CR_SEX_LINK_POINT_KEY = 36543;
// Device metric 19: render targets exist when bit 19 is set.
constexpr uint32_t CR_SEX_CAPS_RENDER_TARGETS = 1u << 19;
constexpr float CR_SEX_FAR = 1000.0f;
struct CrSexCamera {
    bool found; // a link point at exactly (0, 0, 0) counts as none
    Coord3f eye, target, up;
    float left, bottom, right, top; // the frustum at the near plane
};
CrSexCamera CrSexFrame(Coord3f linkPoint, uint32_t targetWidth, uint32_t targetHeight);
// The chapter the preview models dress for.
uint32_t CrSexDressChapter(const CrContext* context);
