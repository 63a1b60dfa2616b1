/*
 * Builds the path for the next screenshot: it makes sure the folder exists, lists the files
 * already there and picks a number from them.
 */
#include "Kv/Ui/UiScreen.h"

#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

bool UiScreenGetFileName(uint32_t chars, char16_t* path) {
    char16_t folder[MAX_PATH];
    if (const char16_t* test = IUiScreenTestFolder())
        StrCopy(folder, test, MAX_PATH);
    else {
        char16_t userData[MAX_PATH];
        OsGetUserDataDir(MAX_PATH, userData);
        PathCombine(folder, userData, UI_SCREEN_FOLDER, MAX_PATH);
    }
    // Missing parent folders are created too; a failure ends the call with path untouched.
    if (PathCreateDirectory(folder, PATH_CREATE_PARENTS) != PATH_CREATE_SUCCESS)
        return false;
    char16_t pattern[MAX_PATH];
    PathCombine(pattern, folder, u"kv???.???", MAX_PATH);
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, pattern, PATH_FLAG_FILE);
    // Holds pointers into entries, so entries must stay alive and unchanged until the number is
    // picked.
    TArray<const char16_t*> names;
    for (const PathFindEntry& entry : entries)
        names.Add(entry.path);
    const uint32_t number = UiScreenPickNumber(names.Ptr(), names.Count());
    // Zero means that no number could be picked.
    if (!number)
        return false;
    char16_t name[16];
    UiScreenFormatName(number, name);
    PathCombine(path, folder, name, chars);
    return true;
}
