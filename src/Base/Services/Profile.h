// Profiles: INI-style text files of sections in square brackets, keys with
// comma-separated value lists, and comments, merged from one or more files into one
// object that answers typed queries with defaults, can be changed, and can be
// written back. Files are read lazily: ProfileLoad only opens and queues a file; the
// next operation on the profile parses what is queued, in order.
//
// Text is UTF-16 starting with U+FEFF (FileLockText gives every file that form).
// Syntax: a ";" after the mark or a whitespace character (space, tab, CR, LF),
// outside quotes, starts a comment to the end of the line; "[name]" starts a section;
// "key = v1, v2" gives values; double quotes toggle quoting (not kept), inside which
// ",", ";" and line ends are ordinary (CR dropped). Names compare with A-Z folded.
// A key given again replaces only the values it lists, index by index.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <cstdint>

typedef HandleRec* HProfile;
typedef HandleRec* HProfSectionEnum;
typedef HandleRec* HProfKeyEnum;

HProfile ProfileCreate();
// Opens the file for reading and queues it; false when it cannot be opened.
bool ProfileLoad(HProfile profile, const char16_t* path);
void ProfileParsePending(HProfile profile);
// Parses one terminated text (beginning with U+FEFF) into the profile.
void ProfileParse(HProfile profile, const char16_t* text);
// The same for a text of `chars` units (it stops at a zero unit too).
void ProfileParseChars(HProfile profile, const char16_t* text, uint32_t chars);

// The value at index, or the default when the section, key or entry is missing,
// null or empty. The text belongs to the profile.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, uint32_t index);
// Numbers with base 0 ("0x" hexadecimal, leading 0 octal). Text that is no number
// gives the default and is logged; a number with trailing characters is used and
// logged.
int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key,
                      int32_t defaultValue, uint32_t index);
uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                            uint32_t defaultValue, uint32_t index);
float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key,
                      float defaultValue, uint32_t index);

// Stores a copy at index, creating the section and key, and null entries below the
// index. A value with a CR or a double quote cannot be written back into a file so
// that it reads the same: it is refused (logged, false).
bool ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key,
                      const char16_t* value, uint32_t index);
void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                        uint32_t value, uint32_t index);

// The whole profile as file text: the mark, then per section "[name]" CR LF, its keys
// as "key=v1,v2" CR LF, and one more CR LF. Values that would not read back the same
// as they stand (commas, a ";" after a space or tab, whitespace at either end, line
// feeds) are written in quotes.
void ProfileFormat(HProfile profile, TArray<char16_t>* text);
// Writes ProfileFormat's text to the file; false when it cannot be opened.
bool ProfileSave(HProfile profile, const char16_t* path);

// Names in the order they were first added; null at the end. An enumerator keeps its
// profile alive until it is closed (HandleClose).
HProfSectionEnum ProfileEnumSections(HProfile profile);
const char16_t* ProfileEnumSectionNext(HProfSectionEnum enumerator);
HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section);
const char16_t* ProfileEnumKeyNext(HProfKeyEnum enumerator);
