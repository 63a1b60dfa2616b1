// Rules for the text players choose: character names in five scripts with their
// rule flags and length limits, the normalisation of blanks and capitals, the
// password length and the syntax of e-mail addresses. Pure: none of it talks to
// the network; the name creator, the login and account screens and the friend
// list call it.
#pragma once

#include <cstdint>

// Results of the text checks (the error words of the network layer).
constexpr uint32_t GM_TEXT_SUCCESS = 0;
constexpr uint32_t GM_TEXT_INVALID = 27;   // incomplete: too short, no @, no dot after it
constexpr uint32_t GM_TEXT_BAD_CHARS = 28; // characters were marked '#'
constexpr uint32_t GM_TEXT_TOO_LONG = 30;  // the text did not fit the destination

// Name modes: the script a name is written in.
constexpr uint32_t NAME_MODE_CHS = 0;     // simplified Chinese
constexpr uint32_t NAME_MODE_CHT = 1;     // traditional Chinese
constexpr uint32_t NAME_MODE_ENGLISH = 2; // Latin letters
constexpr uint32_t NAME_MODE_JPN = 3;     // Japanese
constexpr uint32_t NAME_MODE_KOREAN = 4;  // Korean
constexpr uint32_t NAME_MODES = 5;

// Rule flags: a mode's rules, and the same bits in the failure flags of the
// validators, where a set bit names the rule the name breaks.
constexpr uint32_t NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01;
constexpr uint32_t NAME_RULE_FLAG_MINIMUM_CHARS = 0x02;
constexpr uint32_t NAME_RULE_FLAG_NATIVE_CHARS = 0x04;     // one character of the mode's script
constexpr uint32_t NAME_RULE_FLAG_MULTIPLE_WORDS = 0x08;   // two words at least (English)
constexpr uint32_t NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10; // the mode's characters, in order
constexpr uint32_t NAME_RULE_FLAG_NO_DIGITS = 0x20;
constexpr uint32_t NAME_RULE_FLAG_NO_SPACES = 0x40;

// The rule flags each validator requires of its caller.
constexpr uint32_t NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr uint32_t NAME_RULE_FLAGS_CHS_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_CHT_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_JPN_FORCE = 0x73;

// Validation flags.
constexpr uint32_t NAME_VALIDATE_ONE_WORD = 1;     // an English name needs no blank
constexpr uint32_t NAME_VALIDATE_LOWER_START = 2;  // may begin in lower case (or with a blank)
constexpr uint32_t NAME_VALIDATE_SINGLE_WIDTH = 4; // double-width characters count once

// E-mail flags.
constexpr uint32_t GM_EMAIL_NO_DOT = 2;    // "*@*" instead of "*@*.*"
constexpr uint32_t GM_EMAIL_BACKSLASH = 4; // \ counts as @; ; and \ are allowed

// True for 7 characters or more.
bool GmPasswordIsLongEnough(const char16_t* password);

// The mode's rule flags (0 above the last mode); short names: 115 for any mode.
uint32_t GmNameGetModeRules(uint32_t mode);
uint32_t GmNameGetShortRules(uint32_t mode);
// The modes a territory offers, in order (a territory outside 0..6 counts as 0).
const uint32_t* GmNameGetModes(int territory, uint32_t* nameModeCount);
const uint32_t* GmNameGetShortModes(int territory, uint32_t* nameModeCount);
// Length limits of standard, long and short names; 0 and 0 above the last mode.
void GmNameGetLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax);
void GmNameGetLongLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax);
void GmNameGetShortLimits(uint32_t mode, uint32_t* cchMin, uint32_t* cchMax);

// Copies src into dst (at most cchMaxDst characters, always terminated), marking
// every character that breaks a rule with '#'; failedRuleFlags gets the broken
// rules (0: the name is valid) and vacantEnglishCount how many more single-width
// characters would fit. The mode's standard, long or short limits and rules.
void GmNameValidate(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t nameMode,
                    uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount);
void GmNameValidateLong(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t nameMode,
                        uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount);
void GmNameValidateShort(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t nameMode,
                         uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount);

// The validator of each mode, with explicit limits, rules and validation flags.
void ValidateNameChs(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                     uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                     uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount);
void ValidateNameCht(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                     uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                     uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount);
void ValidateNameEnglish(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                         uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                         uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount);
void ValidateNameJpn(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                     uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                     uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount);
void ValidateNameKorean(char16_t* dst, const char16_t* src, uint32_t maxDstChars, uint32_t minimum,
                        uint32_t maxValidChars, uint32_t nameRules, uint32_t validateFlags,
                        uint32_t* failedRuleFlags, uint32_t* vacantEnglishCount);

// In place: drops leading and trailing white space, turns each run between words
// into one blank, and capitalises each word (A-Z/a-z only). GM_TEXT_INVALID when
// fewer than 2 non-blank characters remain.
uint32_t GmNameNormalizeSpaces(char16_t* name);

// E-mail syntax: copies the address into dst marking bad characters with '#'.
// GM_TEXT_SUCCESS, GM_TEXT_INVALID (incomplete, or beginning with @),
// GM_TEXT_BAD_CHARS or GM_TEXT_TOO_LONG. GmNameValidateEmail lowers A-Z first;
// ValidateEmail takes a source already lowered.
uint32_t GmNameValidateEmail(char16_t* dst, const char16_t* src, uint32_t cchMaxDst,
                             uint32_t flags);
uint32_t ValidateEmail(char16_t* dst, const char16_t* src, uint32_t cchMaxDst, uint32_t flags);
bool ValidateEmailChar(char16_t ch, uint32_t flags);
bool GmNameValidateEmailChar(char16_t ch, uint32_t flags);
