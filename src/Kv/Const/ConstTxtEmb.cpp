// The embedded texts. Only the English column is filled: a column without its own
// translation shows the English text.
#include "Kv/Const/ConstTxtEmb.h"

#include "Base/Rtl/Err.h"

namespace {

// One text in all its languages. The slot number in text is the column that ConstTxtEmbGetColumn
// returns, so the two must change together. The strings are literals, so the pointers stay valid
// for the whole run and are not freed.
struct ConstTxtEmbRow {
    uint32_t number; // row + 1
    // Null marks a column without a translation. Slot 0 must be filled in each row, because the
    // lookup falls back to it without a further check.
    const char* text[TEXTEMB_LANGS];
};

// Fills the number and slot 0 only; aggregate initialisation sets the other ten slots to null. Row
// 3 thus gets number 4, its English text and ten null pointers. The argument n does not place the
// row: the position in the table does, so both have to be kept in step by hand.
#define CONST_TXTEMB_ROW(n, english)                                                               \
    {                                                                                              \
        n + 1, {                                                                                   \
            english                                                                                \
        }                                                                                          \
    }

// Rows are found by position, and the TEXTEMB constants in the header are these positions, so
// inserting or moving a row would shift the texts behind it. Too many rows fail to compile, but a
// missing one would leave an empty last row with a null text. Texts with %u or %S are formats
// whose arguments must match in number, type and order: row 17 takes three unsigned numbers, row
// 40 two. In row 57 the \x92 escape ends before the s, which is no hexadecimal digit.
const ConstTxtEmbRow s_textEmb[TEXTEMBS] = {
    CONST_TXTEMB_ROW(0, "Quorvast is currently installed at this location:"),
    CONST_TXTEMB_ROW(1, "What would you like to do?"),
    CONST_TXTEMB_ROW(2, "Internet Cafe Setup"),
    CONST_TXTEMB_ROW(3, "> Run Quorvast from its current location"),
    CONST_TXTEMB_ROW(4, "> Reinstall Quorvast to its current location"),
    CONST_TXTEMB_ROW(5, "> Uninstall Quorvast"),
    CONST_TXTEMB_ROW(6, "> Patch Quorvast"),
    CONST_TXTEMB_ROW(7, "Repairing data archive..."),
    CONST_TXTEMB_ROW(8, "Unable To Connect\n\nQuorvast is unable to connect to the Hollowmere "
                        "network. Please verify that your Internet connection is working, or "
                        "try again in a few minutes."),
    CONST_TXTEMB_ROW(9, "Unable To Install\n\nThe installer could not write Quorvast to the "
                        "specified directory. Please check that you have administrative access, "
                        "that you have permission to install programs in the specified "
                        "directory, and that there is sufficient space available on the drive."),
    CONST_TXTEMB_ROW(10, "Unable To Open Archive File\n\nQuorvast is unable to access its archive "
                         "file %S. Please verify that this file is accessible and writeable, and "
                         "that no other program is currently using it."),
    CONST_TXTEMB_ROW(11, "Already Running\n\nQuorvast is unable to start because another copy is "
                         "already running on this computer, or because the application has "
                         "insufficient rights to successfully detect whether another copy is "
                         "already running on this computer."),
    CONST_TXTEMB_ROW(12, "Change..."),
    CONST_TXTEMB_ROW(13, "OK"),
    CONST_TXTEMB_ROW(14, "Connecting to Hollowmere"),
    CONST_TXTEMB_ROW(15, "Connecting to Hollowmere..."),
    CONST_TXTEMB_ROW(16, "Downloading..."),
    CONST_TXTEMB_ROW(17, "Downloading %u.%uMB (%uKB/sec)"),
    CONST_TXTEMB_ROW(18, "Downloading %uKB (%uKB/sec)"),
    CONST_TXTEMB_ROW(19, "Decompressing"),
    CONST_TXTEMB_ROW(20, "Loading"),
    CONST_TXTEMB_ROW(21, "Download failed!"),
    CONST_TXTEMB_ROW(22, "%u file remaining"),
    CONST_TXTEMB_ROW(23, "%u files remaining"),
    CONST_TXTEMB_ROW(24, "Installing data archive..."),
    CONST_TXTEMB_ROW(25, "Please insert disc %u."),
    CONST_TXTEMB_ROW(26, "Disable virus scanner if you experience installation issues."),
    CONST_TXTEMB_ROW(27, "Quorvast"),
    CONST_TXTEMB_ROW(28, "&Location"),
    CONST_TXTEMB_ROW(29, "&Folders"),
    CONST_TXTEMB_ROW(30, "Select installation folder"),
    CONST_TXTEMB_ROW(31, "Invalid folder name"),
    CONST_TXTEMB_ROW(32, "Error: unable to create folder."),
    CONST_TXTEMB_ROW(33, "OK"),
    CONST_TXTEMB_ROW(34, "Cancel"),
    CONST_TXTEMB_ROW(35, "C:\\Program Files"),
    CONST_TXTEMB_ROW(36, "Quorvast Web Site"),
    CONST_TXTEMB_ROW(37, "Quorvast Support Web Site"),
    CONST_TXTEMB_ROW(38, "http://www.quorvast.example"),
    CONST_TXTEMB_ROW(39, "https://help.quorvast.example"),
    CONST_TXTEMB_ROW(40, "The location you've chosen to install Quorvast is on a disk that doesn't "
                         "have enough free space.\n    Required:  %u MB\n    Available: %u MB\n\n"
                         "Please choose an alternate location or free additional disk space to "
                         "proceed with installation."),
    CONST_TXTEMB_ROW(41, "Uninstall Successful"),
    CONST_TXTEMB_ROW(42, "&Send report to Hollowmere"),
    CONST_TXTEMB_ROW(43, "Don't send"),
    CONST_TXTEMB_ROW(44, "A serious error has occurred that prevents the program from continuing "
                         "to run; however, your help can help prevent this error from occurring in "
                         "the future by reporting the error to Hollowmere. Please press the send "
                         "button to report this error."),
    CONST_TXTEMB_ROW(45, "Your assistance in tracking this error is greatly appreciated, and your "
                         "email address will not be used for any purpose other than in relation "
                         "to this error report."),
    CONST_TXTEMB_ROW(46, "&Please enter any notes you think might be helpful to solving this "
                         "problem."),
    CONST_TXTEMB_ROW(47, "&Include email reply address"),
    CONST_TXTEMB_ROW(48, "Your error log has been sent to Hollowmere. Your help is appreciated!"),
    CONST_TXTEMB_ROW(49, "An error prevented your email from being sent to Hollowmere!"),
    CONST_TXTEMB_ROW(50, "Cancel send:%u"),
    CONST_TXTEMB_ROW(51, "Sho&w details >>"),
    CONST_TXTEMB_ROW(52, "Quorvast"),
    CONST_TXTEMB_ROW(53, "Yes"),
    CONST_TXTEMB_ROW(54, "No"),
    CONST_TXTEMB_ROW(55, "OK"),
    CONST_TXTEMB_ROW(56, "Do you want to continue?"),
    // The apostrophe is U+2019, written in code page 1252.
    CONST_TXTEMB_ROW(57, "Quorvast has detected that your System\x92s Video Card is an unsupported "
                         "hardware device. Please be certain that your Video Card meets the "
                         "minimum system requirements to play Quorvast as intended."),
    CONST_TXTEMB_ROW(58, "Quorvast has encountered an unrecoverable graphics driver error and must "
                         "terminate.\n\nClicking on the URL below will open a web page with more "
                         "information."),
    CONST_TXTEMB_ROW(59, "Unable to initialize 3D output. Please verify that you have installed "
                         "DirectX 9 and an updated video driver.\n\nClick the URL below to open a "
                         "web page with more information."),
    CONST_TXTEMB_ROW(60, "Unable to revert to previous video settings. Please verify that you have "
                         "installed DirectX 9 and an updated video driver.\n\nClick the URL below "
                         "to open a web page with more information."),
    CONST_TXTEMB_ROW(61, "Gathering adapter settings"),
    CONST_TXTEMB_ROW(62, "Detecting network connections"),
    CONST_TXTEMB_ROW(63, "Discovering external address"),
    CONST_TXTEMB_ROW(64, "Checking server connectivity"),
    CONST_TXTEMB_ROW(65, "Tracing network routes"),
    CONST_TXTEMB_ROW(66, "Running DirectX diagnostic"),
    CONST_TXTEMB_ROW(67, "Testing"),
    CONST_TXTEMB_ROW(68, "Complete"),
    CONST_TXTEMB_ROW(69, "&Cancel"),
    CONST_TXTEMB_ROW(70, "Canceling"),
    CONST_TXTEMB_ROW(71, "&View results"),
};

#undef CONST_TXTEMB_ROW

} // namespace

// Both inputs must agree because the texts are 8-bit: a column written for another code page would
// show wrong characters. A pair that does not match gives column 0. The largest result is 10,
// which keeps the index inside the TEXTEMB_LANGS slots of a row.
uint32_t ConstTxtEmbGetColumn(uint32_t codePageKind, uint32_t language) {
    switch (codePageKind) {
    // One code page serves several languages here, so the language itself picks the column:
    // language 3 gives 3, while languages 0, 1 and 6 give 0.
    case 1:
        return language >= 2 && language <= 5 ? language : 0;
    // This kind belongs to a single language, Korean: language 1 gives 1, and 2 gives 0.
    case 2:
        return language == 1 ? 1 : 0;
    // Kinds 3 to 7 have one language each, numbered three above the kind: kind 5 with language 8
    // gives 8, but kind 5 with language 7 gives 0.
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        // Traditional Chinese 6, simplified 7, Japanese 8, Polish 9, Russian 10.
        return language == codePageKind + 3 ? language : 0;
    // Kind 0, which the host build passes, ends here along with unknown kinds.
    default:
        return 0;
    }
}

// Picks the row by text and the slot by locale. The result points into the constant table, so
// callers must neither change nor free it, and it is still in its 8-bit form.
const char* ConstTxtEmbGetTextFor(uint32_t textEmb, uint32_t codePageKind, uint32_t language) {
    ASSERT_MSG(textEmb < TEXTEMBS, "textEmb < TEXTEMBS");
    const ConstTxtEmbRow& row = s_textEmb[textEmb];
    const char* text = row.text[ConstTxtEmbGetColumn(codePageKind, language)];
    // The fallback works per row, so a translation can be added text by text. Code-page kind 1
    // with language 3 picks slot 3, which is null in the present table, and so returns slot 0.
    return text ? text : row.text[0];
}
