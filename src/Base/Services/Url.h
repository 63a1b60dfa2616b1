// Web addresses the client shows or opens (web site, account site, help centre,
// wiki, news, store, password help), built from a fixed table of URL ids and the
// current language, and opened in the user's browser.
#pragma once

#include <cstdint>

constexpr uint32_t URL_ID_NONE = 0;
constexpr uint32_t URL_ID_WIKI_SEARCH = 20;
constexpr uint32_t URL_ID_COUNT = 52;

// Languages 0..10 (0 English, 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish,
// 6 Chinese traditional, 7 Chinese simplified, 8 Japanese, 9 Polish, 10 Russian).
constexpr int LANGUAGE_INVALID = -1;

// Any other value than 0..10 sets 0.
void UrlSetLanguage(int language);
int UrlGetLanguage();

// The address of a row into buffer (at most chars characters, always terminated).
void UrlBuild(uint32_t urlId, const char* pageName, uint32_t chars, char* buffer);
void UrlGet(uint32_t urlId, uint32_t chars, char* buffer);
// The wiki search for the text (not empty).
void UrlGetSearch(const char16_t* searchText, uint32_t chars, char* buffer);

// Space to "+", A-Z a-z 0-9 and "_" kept, every other byte "%XX". A piece that
// does not fit whole is left out and encoding stops there; always terminated.
void UrlEncode(char* buffer, const char* text, uint32_t chars);
// 3 x the text's length + 1: enough for any encoding of it.
uint32_t UrlEncodeSize(const char* text);

// Asks the shell to open the address. Only http:// and https:// addresses are
// opened: anything else (a file, a program, another scheme) is refused, logged and
// answered with URL_OPEN_REFUSED. Otherwise the shell's result, not interpreted.
constexpr intptr_t URL_OPEN_REFUSED = 5; // the shell's own "access denied"
intptr_t UrlOpen(const char* url);
intptr_t UrlOpen(const char16_t* url);
intptr_t UrlOpenId(uint32_t urlId);

// Test seam (never armed by the product): the procedure that stands in for the
// shell; null restores the shell.
using UrlOpenProc = intptr_t (*)(const char16_t* url);
void UrlTestSetOpenProc(UrlOpenProc proc);
