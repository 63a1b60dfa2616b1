/*
 * Writes decoded chat text into a numbered file in a dump folder and then shows where it went. The
 * folder comes from a test override or else from the user data directory. Numbers already in use
 * are collected by a directory search before the new path is formed, so the folder must exist
 * first.
 */
#include "Kv/Chat/CtChatLog.h"

#include "Kv/Comm/CommCli.h"

#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CT_DUMP_CHANNEL = 10;
constexpr uint32_t CT_DUMP_TEXT_WRITTEN = 37650;
constexpr uint32_t CT_DUMP_TEXT_NO_NAME = 37651;

void ICtDumpShow(uint32_t textId, const char16_t* path) {
    const TextParam params[] = {TextParamText(7, path), TEXT_PARAM_END};
    CommCliShowTextChecked("ChatLogDump", CT_DUMP_CHANNEL, TextEncodeIdParams(textId, params));
}

void ICtDumpFolder(char16_t* folder, uint32_t chars) {
    if (const char16_t* test = IChatLogTestDumpFolder()) {
        StrCopy(folder, test, chars);
        return;
    }
    char16_t userData[MAX_PATH];
    OsGetUserDataDir(MAX_PATH, userData);
    PathCombine(folder, userData, u"ChatDumps", chars);
}

} // namespace

void IChatLogDumpWrite(const char16_t* decoded) {
    char16_t folder[MAX_PATH];
    ICtDumpFolder(folder, MAX_PATH);
    const uint32_t created = PathCreateDirectory(folder, PATH_CREATE_PARENTS);
    if (created != PATH_CREATE_SUCCESS && created != PATH_CREATE_DIR_EXISTS)
        return;
    // The search collects existing dumps so that ChatLogDumpPickNumber can see which names are
    // taken.
    char16_t pattern[MAX_PATH];
    PathCombine(pattern, folder, u"kv???.txt", MAX_PATH);
    TArray<PathFindEntry> entries;
    PathFindFiles(&entries, pattern, PATH_FLAG_FILE);
    TArray<const char16_t*> names;
    for (const PathFindEntry& entry : entries)
        names.Add(entry.path);
    const uint32_t number = ChatLogDumpPickNumber(names.Ptr(), names.Count());
    // Zero means no number could be picked. The message then names the folder, since no file path
    // exists yet.
    if (!number) {
        ICtDumpShow(CT_DUMP_TEXT_NO_NAME, folder);
        return;
    }
    // Number 7 gives "kv007.txt", nine characters and a terminator, which fits the 16.
    char16_t name[16];
    StrPrintf(name, 16, u"kv%03u.txt", number);
    char16_t path[MAX_PATH];
    PathCombine(path, folder, name, MAX_PATH);

    TArray<char16_t> text;
    ChatLogDumpBuildText(decoded, &text);
    uint32_t error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    if (!file)
        return;
    // The size is in bytes, two for each 16-bit character.
    FileWrite(file, text.Ptr(), 2 * text.Count());
    HandleClose(file);
    ICtDumpShow(CT_DUMP_TEXT_WRITTEN, path);
}
