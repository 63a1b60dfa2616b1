// Embedded texts: shown before any string file can be read (download, installer,
// crash-dialog and alert windows), 8-bit in the language's Windows code page.
#pragma once

#include <cstdint>

constexpr uint32_t TEXTEMBS = 72;
// Columns of the table.
constexpr uint32_t TEXTEMB_LANGS = 11;

// Rows named by their users.
enum : uint32_t {
    TEXTEMB_DN_INSTALLED_AT = 0,
    TEXTEMB_DN_WHAT_TO_DO = 1,
    TEXTEMB_DN_RUN = 3,
    TEXTEMB_DN_REINSTALL = 4,
    TEXTEMB_DN_UNINSTALL = 5,
    TEXTEMB_DN_REPAIRING = 7,
    TEXTEMB_DN_UNABLE_TO_CONNECT = 8,
    TEXTEMB_DN_UNABLE_TO_INSTALL = 9,
    TEXTEMB_DN_CANNOT_OPEN_ARCHIVE = 10,
    TEXTEMB_DN_ALREADY_RUNNING = 11,
    TEXTEMB_DN_CHANGE = 12,
    TEXTEMB_DN_OK = 13,
    TEXTEMB_DN_CONNECTING = 14,
    TEXTEMB_DN_CONNECTING_DOTS = 15,
    TEXTEMB_DN_DOWNLOADING = 16,
    TEXTEMB_DN_DOWNLOADING_MB = 17,
    TEXTEMB_DN_DOWNLOADING_KB = 18,
    TEXTEMB_DN_DECOMPRESSING = 19,
    TEXTEMB_DN_LOADING = 20,
    TEXTEMB_DN_FAILED = 21,
    TEXTEMB_DN_FILE_REMAINING = 22,
    TEXTEMB_DN_FILES_REMAINING = 23,
    TEXTEMB_DN_INSTALLING_ARCHIVE = 24,
    TEXTEMB_DN_INSERT_DISC = 25,
    TEXTEMB_DN_VIRUS_SCANNER = 26,
    TEXTEMB_INSTALLER_FIRST = 27, // 15 rows
    TEXTEMB_CRASH_FIRST = 42,     // 10 rows
    TEXTEMB_ALERT_TITLE = 52,
    TEXTEMB_ALERT_YES = 53,
    TEXTEMB_ALERT_NO = 54,
    TEXTEMB_ALERT_OK = 55,
    TEXTEMB_ALERT_CONTINUE = 56,
    TEXTEMB_ALERT_UNSUPPORTED_CARD = 57,
    TEXTEMB_ALERT_DRIVER_ERROR = 58,
    TEXTEMB_ALERT_NO_3D = 59,
    TEXTEMB_ALERT_NO_REVERT = 60,
    TEXTEMB_DIAG_FIRST = 61, // 11 rows
};

// The row in the user's language (asserts "textEmb < TEXTEMBS").
const char* ConstTxtEmbGetText(uint32_t textEmb);
// The row in the column that the code-page kind and user language choose together:
// English unless both agree on a language.
const char* ConstTxtEmbGetTextFor(uint32_t textEmb, uint32_t codePageKind, uint32_t language);
// The column (0 English, 1 Korean, 2..5 French..Spanish, 6 traditional and 7
// simplified Chinese, 8 Japanese, 9 Polish, 10 Russian).
uint32_t ConstTxtEmbGetColumn(uint32_t codePageKind, uint32_t language);
