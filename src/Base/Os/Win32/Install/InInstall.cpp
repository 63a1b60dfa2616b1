/*
 * Installs and uninstalls the program and looks up an existing installation in the registry.
 * IInBuildActions describes an installation as an ordered list of actions; InstallRun calls Do
 * forward through it and, after a required step fails, Undo backward, while InstallUninstall
 * builds the list afresh and calls Undo alone. The constructors therefore store what Undo needs,
 * and a failed Do clears it. The outcome of the first scoped step decides whether the all-users or
 * the current-user steps apply. InstallInitialize has to come first, since it sets the registry
 * folder that the list and the lookups use.
 */
#include "Base/Os/Win32/Install/InInstall.h"

#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsFile.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Os/Win32/OsReg.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"

#include <shellapi.h>
#include <shlobj.h>
#include <intshcut.h>

namespace {

// Empty until InstallInitialize; InstallIsInitialized and the assertions take a non-empty text as
// the sign that it has run.
char16_t s_registryFolder[MAX_PATH];
Guid s_installGameId;
// Set by InstallIsAdmin when a relaunch could gain the rights, and read by
// InstallRelaunchElevated.
bool s_installElevate;
bool s_installQuiet;
InstallPatchProc s_installPatchProc;
char16_t s_installBatchPath[MAX_PATH];

const char16_t INSTALL_UNINSTALL_ROOT[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

const wchar_t* IInW(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

// Major version 6 is Windows Vista. If the query fails, the zeroed structure gives 0 and the
// system counts as older.
bool IInWindowsOlderThan6() {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&info);
#pragma GCC diagnostic pop
    return info.dwMajorVersion < 6;
}

void IInMessage(const char* text, const char* caption, UINT flags) {
    if (!s_installQuiet)
        MessageBoxA(nullptr, text, caption, flags);
}

// ---- actions ---------------------------------------------------------------

class CInAction {
public:
    explicit CInAction(uint32_t flags) : m_flags(flags) {}
    // IInDestroy deletes actions through this base, and the shortcut actions balance COM in their
    // destructor, so it has to be virtual.
    virtual ~CInAction() = default;
    // The subclasses that can fail clear their path or root before they return false, which turns
    // a later Undo into a no-op. InstallRun depends on that when it undoes the failed step too.
    virtual bool Do() = 0;
    // Has to work on an object whose Do was not called, because InstallUninstall uses the whole
    // list that way.
    virtual void Undo() = 0;
    uint32_t Flags() const { return m_flags; }

private:
    uint32_t m_flags;
};

class CInFolderAction : public CInAction {
public:
    CInFolderAction(uint32_t flags, const char16_t* folder) : CInAction(flags) {
        StrCopy(m_folder, folder, MAX_PATH);
    }
    bool Do() override {
        uint32_t result = PathCreateDirectory(m_folder, PATH_CREATE_PARENTS);
        if (result != PATH_CREATE_SUCCESS)
            m_folder[0] = 0;
        return result == PATH_CREATE_SUCCESS;
    }
    void Undo() override {
        if (m_folder[0])
            PathRemoveDirectory(m_folder, PATH_CREATE_PARENTS);
    }

protected:
    char16_t m_folder[MAX_PATH];
};

class CInMenuFolderAction : public CInFolderAction {
public:
    using CInFolderAction::CInFolderAction;
    // In shortcut rows without a subfolder the folder is the desktop itself, which must survive a
    // rollback or an uninstall, so nothing is removed.
    void Undo() override {}
};

class CInProgramFileAction : public CInAction {
public:
    CInProgramFileAction(uint32_t flags, const char16_t* path, const void* bytes, uint32_t count)
        : CInAction(flags), m_bytes(bytes), m_count(count) {
        StrCopy(m_path, path, MAX_PATH);
    }
    bool Do() override;
    void Undo() override;

private:
    char16_t m_path[MAX_PATH];
    // Not copied: the caller's buffer must live until Do has run.
    const void* m_bytes;
    uint32_t m_count;
};

class CInFileAction : public CInAction {
public:
    CInFileAction(uint32_t flags, const char16_t* path, const void* bytes, uint32_t count)
        : CInAction(flags), m_bytes(bytes), m_count(count) {
        StrCopy(m_path, path, MAX_PATH);
    }
    bool Do() override {
        HANDLE file = OsCreateFile(m_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        // A short write counts as a failure even when WriteFile itself reports success.
        bool ok = file != INVALID_HANDLE_VALUE &&
                  WriteFile(file, m_bytes, m_count, &written, nullptr) && written == m_count;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        if (!ok)
            m_path[0] = 0;
        return ok;
    }
    void Undo() override {
        if (m_path[0])
            OsDeleteFile(m_path);
    }

private:
    char16_t m_path[MAX_PATH];
    const void* m_bytes;
    uint32_t m_count;
};

// The shortcut objects hold COM for their lifetime.
class CInComAction : public CInAction {
public:
    CInComAction(uint32_t flags, const char16_t* folder, const char16_t* name, const char16_t* ext)
        : CInAction(flags), m_com(SUCCEEDED(CoInitialize(nullptr))) {
        // Formed here and not in Do, so that Undo knows the file to delete when the list serves an
        // uninstall.
        StrPrintf(m_path, MAX_PATH, u"%s\\%s%s", folder, name, ext);
    }
    ~CInComAction() override {
        if (m_com)
            CoUninitialize();
    }
    void Undo() override {
        if (m_path[0])
            OsDeleteFile(m_path);
    }

protected:
    // Writes object to m_path through its IPersistFile interface. The interface obtained here is
    // released here; the reference on object itself stays with the caller.
    bool ISave(IUnknown* object) {
        IPersistFile* file = nullptr;
        bool ok = SUCCEEDED(object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
        if (ok) {
            ok = SUCCEEDED(file->Save(IInW(m_path), TRUE));
            file->Release();
        }
        return ok;
    }
    char16_t m_path[MAX_PATH];
    bool m_com;
};

class CInShortcutAction : public CInComAction {
public:
    CInShortcutAction(uint32_t flags, const char16_t* folder, const char16_t* name,
                      const char16_t* target, const char16_t* arguments)
        : CInComAction(flags, folder, name, u".lnk") {
        StrCopy(m_target, target, MAX_PATH);
        StrCopy(m_arguments, arguments ? arguments : u"", 64);
    }
    bool Do() override {
        IShellLinkW* link = nullptr;
        bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IShellLinkW, reinterpret_cast<void**>(&link)));
        if (ok) {
            // Missing arguments are not a failure; SetArguments is called just when there is a
            // text.
            ok = SUCCEEDED(link->SetPath(IInW(m_target))) &&
                 (!m_arguments[0] || SUCCEEDED(link->SetArguments(IInW(m_arguments)))) &&
                 ISave(link);
            link->Release();
        }
        // Tells Explorer that the folder changed, so the new icon can show without a manual
        // refresh.
        if (ok && (Flags() & IN_ACTION_NOTIFY_SHELL)) {
            char16_t folder[MAX_PATH];
            PathRemoveFileName(folder, m_path, MAX_PATH);
            SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, folder, nullptr);
        }
        if (!ok)
            m_path[0] = 0;
        return ok;
    }

private:
    char16_t m_target[MAX_PATH];
    char16_t m_arguments[64];
};

class CInUrlShortcutAction : public CInComAction {
public:
    CInUrlShortcutAction(uint32_t flags, const char16_t* folder, const char16_t* name,
                         const char* address)
        : CInComAction(flags, folder, name, u".url"), m_address(address) {}
    bool Do() override {
        IUniformResourceLocatorA* url = nullptr;
        bool ok = SUCCEEDED(CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IUniformResourceLocatorA,
                                             reinterpret_cast<void**>(&url)));
        if (ok) {
            ok = SUCCEEDED(url->SetURL(m_address, 0)) && ISave(url);
            url->Release();
        }
        if (!ok)
            m_path[0] = 0;
        return ok;
    }

private:
    // Kept as a pointer and not copied, so the text must outlive the action.
    const char* m_address;
};

class CInRegValueAction : public CInAction {
public:
    CInRegValueAction(uint32_t flags, HKEY root, const char16_t* keyPath, const char16_t* valueName,
                      const char16_t* text)
        : CInAction(flags), m_root(root) {
        StrCopy(m_key, keyPath, MAX_PATH);
        StrCopy(m_value, valueName ? valueName : u"", 64);
        StrCopy(m_text, text ? text : u"", MAX_PATH);
    }
    // Success means that the key could be opened or created; an empty value name asks for the key
    // alone. Clearing m_root on failure makes Undo return at once.
    bool Do() override {
        HKEY key = RegKeyCreate(m_root, m_key, KEY_ALL_ACCESS);
        if (!key) {
            m_root = nullptr;
            return false;
        }
        m_opened = true;
        if (m_value[0])
            ISet(key);
        RegKeyClose(key);
        return true;
    }
    void Undo() override {
        if (!m_root)
            return;
        // Do alone sets m_opened, so in an uninstall the value step is passed over and Undo goes
        // straight to the key. In a rollback the value is deleted first.
        if (m_opened && m_value[0]) {
            HKEY key = RegKeyOpen(m_root, m_key, KEY_ALL_ACCESS);
            RegValueDelete(key, m_value);
            RegKeyClose(key);
        }
        RegKeyDelete(m_root, m_key);
    }

protected:
    // Hook through which a subclass writes a type other than text.
    virtual void ISet(HKEY key) { RegSetString(key, m_value, m_text); }
    HKEY m_root;
    bool m_opened = false;
    char16_t m_key[MAX_PATH];
    char16_t m_value[64];
    char16_t m_text[MAX_PATH];
};

class CInRegTerritoryAction : public CInRegValueAction {
public:
    CInRegTerritoryAction(uint32_t flags, HKEY root, const char16_t* keyPath, int territory)
        : CInRegValueAction(flags, root, keyPath, u"Territory", nullptr), m_territory(territory) {}

protected:
    // Stored as a DWORD to match the RegGetDword in InstallGetTerritory. A territory of -1 would
    // read back as -1, the same answer as nothing stored.
    void ISet(HKEY key) override { RegSetDword(key, m_value, uint32_t(m_territory)); }

private:
    int m_territory;
};

class CInDeleteFilesAction : public CInAction {
public:
    CInDeleteFilesAction(uint32_t flags, const char16_t* pattern) : CInAction(flags) {
        StrCopy(m_pattern, pattern, MAX_PATH);
    }
    // Nothing to do on installing; the action exists for its Undo, which deletes the files that
    // match the pattern at that moment.
    bool Do() override { return true; }
    void Undo() override {
        TArray<PathFindEntry> entries;
        PathFindFiles(&entries, m_pattern, PATH_FLAG_FILE);
        for (const PathFindEntry& entry : entries)
            OsDeleteFile(entry.path);
    }

private:
    char16_t m_pattern[MAX_PATH];
};

// Batch files see '%' as the start of a variable, also inside quotes.
void IInBatchEscape(const char* path, char* out, uint32_t bytes) {
    uint32_t used = 0;
    // One turn writes at most two characters and the terminator needs another, hence the margin of
    // 3. The text 50% becomes 50%%. A path that does not fit is cut.
    for (; *path && used + 3 < bytes; ++path) {
        if (*path == '%')
            out[used++] = '%';
        out[used++] = *path;
    }
    out[used] = 0;
}

// Deletes the running program once it has ended: a batch of a unique name in the
// temporary folder, run through cmd.exe at idle priority, that waits for the file.
void IInStartSelfDelete(const char16_t* program) {
    char16_t temp[MAX_PATH];
    PathGetTempDir(temp, MAX_PATH);
    HANDLE file = INVALID_HANDLE_VALUE;
    char16_t batch[MAX_PATH];
    // CREATE_NEW fails when the name is taken, so an existing file is not overwritten; n changes
    // the name for up to 100 tries.
    for (uint32_t n = 0; n < 100 && file == INVALID_HANDLE_VALUE; ++n) {
        StrPrintf(batch, MAX_PATH, u"%sKvUninstall-%u-%u.bat", temp,
                  (unsigned)GetCurrentProcessId(), (unsigned)(GetTickCount() + n));
        file = OsCreateFile(batch, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE)
        return;
    char16_t folder[MAX_PATH];
    PathRemoveFileName(folder, program, MAX_PATH);
    uint32_t folderChars = StrLen(folder);
    if (folderChars > 3 && PathIsSlash(folder[folderChars - 1]))
        folder[folderChars - 1] = 0;
    // Twice MAX_PATH leaves room for two-byte characters, and esc doubles that again, which is
    // enough even for a path made wholly of '%'.
    char raw[3][MAX_PATH * 2];
    char esc[3][MAX_PATH * 4];
    const char16_t* parts[3] = {program, folder, batch};
    for (int i = 0; i < 3; ++i) {
        // cmd.exe reads a batch file in the OEM code page by default, so the paths are converted
        // to that one.
        if (!WideCharToMultiByte(CP_OEMCP, 0, IInW(parts[i]), -1, raw[i], sizeof(raw[i]), nullptr,
                                 nullptr))
            raw[i][0] = 0;
        IInBatchEscape(raw[i], esc[i], sizeof(esc[i]));
    }
    char text[MAX_PATH * 20];
    // The loop repeats del until the file is gone, which cannot happen before the program has
    // ended. rmdir without /s removes the folder only if it is empty. The batch deletes itself
    // last, because cmd.exe still reads the file while it runs.
    int chars = StrPrintf(text, sizeof(text),
                          ":l\r\ndel \"%s\"\r\nif exist \"%s\" goto l\r\nrmdir \"%s\"\r\ndel \"%s\"\r\n",
                          esc[0], esc[0], esc[1], esc[2]);
    DWORD written = 0;
    WriteFile(file, text, DWORD(chars), &written, nullptr);
    // The file was opened without sharing, so cmd.exe could not read it while this handle is open.
    CloseHandle(file);
    StrCopy(s_installBatchPath, batch, MAX_PATH);

    char16_t cmd[MAX_PATH];
    UINT systemChars = GetSystemDirectoryW(reinterpret_cast<wchar_t*>(cmd), MAX_PATH);
    // A result of MAX_PATH or more is the size that would be needed, not the length of a filled
    // buffer.
    if (!systemChars || systemChars >= MAX_PATH)
        return;
    StrCat(cmd, u"\\cmd.exe", MAX_PATH);
    char16_t args[MAX_PATH + 16];
    // cmd.exe drops the outer pair of quotes after /c, and the inner pair then keeps a path with
    // spaces together. /d skips AutoRun commands from the registry.
    StrPrintf(args, MAX_PATH + 16, u"/d /c \"\"%s\"\"", batch);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_UNICODE | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE |
                 SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = IInW(cmd);
    info.lpParameters = IInW(args);
    // A folder that is some process's current directory cannot be removed, so cmd.exe starts in
    // the temporary folder instead of inheriting a directory that rmdir is meant to delete.
    info.lpDirectory = IInW(temp);
    info.nShow = SW_HIDE;
    if (InShellExecuteEx(&info) && info.hProcess) {
        // The batch loops without a pause; idle priority keeps it from slowing the program it
        // waits for.
        SetPriorityClass(info.hProcess, IDLE_PRIORITY_CLASS);
        CloseHandle(info.hProcess);
    }
}

// Writes over an existing program. If the file cannot be opened, typically because it is running,
// it is moved aside first: Windows lets a running program be renamed but not written. The new file
// then takes the freed name.
bool CInProgramFileAction::Do() {
    HANDLE file = OsCreateFile(m_path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        char16_t aside[MAX_PATH];
        // Goes through the extensions .000 to .099. Deleting first frees a name left by an earlier
        // run; if that copy is still in use, the move fails and the next number is tried.
        for (uint32_t i = 0; i < 100; ++i) {
            char16_t ext[8];
            StrPrintf(ext, 8, u".%03u", i);
            PathRenameExtension(aside, m_path, ext, MAX_PATH);
            OsDeleteFile(aside);
            if (OsMoveFile(m_path, aside))
                break;
        }
        file = OsCreateFile(m_path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        m_path[0] = 0;
        return false;
    }
    DWORD written = 0;
    // OPEN_ALWAYS keeps the old contents, so SetEndOfFile has to cut them: 3 MB written over 5 MB
    // would otherwise leave 2 MB of the old tail. With a count of 0 nothing is written and the
    // file ends up empty. The flush puts the bytes on disk before InstallRun hands the path to the
    // patch step.
    bool ok = (!m_count || (WriteFile(file, m_bytes, m_count, &written, nullptr) &&
                            written == m_count)) &&
              SetEndOfFile(file) && FlushFileBuffers(file);
    CloseHandle(file);
    // The program keeps the access list inherited from the install folder: one that
    // let every account write it would let any account replace a program others run.
    if (!ok)
        m_path[0] = 0;
    return ok;
}

// A running program cannot delete its own file. If the deletion fails and the file is this very
// program, a batch is started that finishes the job after the program has ended.
void CInProgramFileAction::Undo() {
    if (!m_path[0] || OsDeleteFile(m_path))
        return;
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, MAX_PATH);
    if (!StrCmpI(self, m_path))
        IInStartSelfDelete(m_path);
}

// ---- the action list --------------------------------------------------------

using CInActionList = TArray<CInAction*>;

// Adds the same value for both scopes, all users first. InstallRun depends on this order: if the
// machine's key cannot be written, the scope falls to the current user and the second action of
// the pair takes over.
void IInAddKeyValue(CInActionList* list, const char16_t* key, const char16_t* value,
                    const char16_t* text) {
    list->Add(new CInRegValueAction(IN_ACTION_ALL_USERS, HKEY_LOCAL_MACHINE, key, value, text));
    list->Add(new CInRegValueAction(IN_ACTION_CURRENT_USER, HKEY_CURRENT_USER, key, value, text));
}

void IInAddShortcutRow(CInActionList* list, int csidl, uint32_t flags, bool subfolder,
                       const char16_t* program) {
    char16_t folder[MAX_PATH];
    // CSIDL_FLAG_CREATE asks the shell to create a missing folder. If there is still no path, the
    // row is left out and the rest of the list is built.
    if (!InstallGetSpecialFolder(csidl | CSIDL_FLAG_CREATE, MAX_PATH, folder))
        return;
    if (subfolder) {
        StrCat(folder, u"\\", MAX_PATH);
        StrCat(folder, IInStrGetLocalizedGameName(), MAX_PATH);
    }
    // The folder has to precede its shortcuts, which cannot be saved into a missing one.
    list->Add(new CInMenuFolderAction(flags, folder));
    list->Add(new CInShortcutAction(flags, folder, IInStrGetLocalizedGameName(), program, nullptr));
    if (subfolder) {
        char16_t name[MAX_PATH];
        // The action's constructor copies name into its path, so the buffer can be used again for
        // the second link. Texts 9 and 10 name the links whose addresses are texts 11 and 12.
        IInStrGet(9, name, MAX_PATH);
        list->Add(new CInUrlShortcutAction(flags, folder, name, IInStrGet(11)));
        IInStrGet(10, name, MAX_PATH);
        list->Add(new CInUrlShortcutAction(flags, folder, name, IInStrGet(12)));
    }
}

// The game's own Game Explorer entry (removed through its COM interface on the real
// system) is left alone: the toolchain has no declaration of that interface.
void IInAddShellActions(CInActionList* list, const char16_t* program, bool olderThan6) {
    char16_t rawId[40];
    StrFromGuid(s_installGameId, 40, rawId);
    char16_t gameId[48];
    StrPrintf(gameId, 48, u"{%s}", rawId);
    char16_t folder[MAX_PATH];
    const struct {
        int csidl;
        uint32_t flags;
    } explorerRoots[] = {
        {CSIDL_COMMON_APPDATA, IN_ACTION_ALL_USERS | IN_ACTION_OPTIONAL | IN_ACTION_NOTIFY_SHELL},
        {CSIDL_LOCAL_APPDATA, IN_ACTION_CURRENT_USER | IN_ACTION_OPTIONAL | IN_ACTION_NOTIFY_SHELL},
    };
    // IInBuildActions calls this function when count is 0, so for an uninstall these actions
    // merely rebuild the paths that Undo has to remove.
    for (const auto& root : explorerRoots) {
        if (!InstallGetSpecialFolder(root.csidl, MAX_PATH, folder))
            continue;
        char16_t base[MAX_PATH];
        StrPrintf(base, MAX_PATH, u"%s\\Microsoft\\Windows\\GameExplorer\\%s", folder, gameId);
        char16_t task[MAX_PATH];
        StrPrintf(task, MAX_PATH, u"%s\\PlayTasks\\0\\", base);
        list->Add(new CInFolderAction(root.flags, task));
        list->Add(new CInShortcutAction(root.flags, task, u"Play", program, nullptr));
        // Task 0 takes its name from text 9 and its target from text 11, task 1 from texts 10 and
        // 12.
        for (uint32_t i = 0; i < 2; ++i) {
            char16_t name[MAX_PATH];
            char16_t target[MAX_PATH];
            StrPrintf(task, MAX_PATH, u"%s\\SupportTasks\\%u\\", base, i);
            IInStrGet(9 + i, name, MAX_PATH);
            IInStrGet(11 + i, target, MAX_PATH);
            list->Add(new CInFolderAction(root.flags, task));
            list->Add(new CInShortcutAction(root.flags, task, name, target, nullptr));
        }
    }
    if (GetSystemMetrics(SM_MEDIACENTER)) {
        const uint32_t flags = IN_ACTION_ALL_USERS | IN_ACTION_OPTIONAL;
        // Before version 6 these entries lie under the common Start menu, later under the common
        // application data, so the base folder and the tail added below must be chosen together.
        bool found = olderThan6 ? InstallGetSpecialFolder(CSIDL_COMMON_STARTMENU, MAX_PATH, folder)
                                : InstallGetSpecialFolder(CSIDL_COMMON_APPDATA, MAX_PATH, folder);
        if (found) {
            StrCat(folder,
                   olderThan6 ? u"\\Programs\\Accessories\\Media Center\\Media Center Programs"
                              : u"\\Media Center Programs",
                   MAX_PATH);
            const char16_t* name = IInStrGetLocalizedGameName();
            list->Add(new CInFolderAction(flags, folder));
            list->Add(new CInShortcutAction(flags, folder, name, program, u"-mce"));
            // Only their Undo runs here: the files themselves come from an outside setup.
            char16_t path[MAX_PATH];
            StrPrintf(path, MAX_PATH, u"%s\\%s.mcl", folder, name);
            list->Add(new CInFileAction(flags, path, "", 0));
            StrPrintf(path, MAX_PATH, u"%s\\%s.jpg", folder, name);
            list->Add(new CInFileAction(flags, path, "", 0));
        }
    }
    if (olderThan6) {
        char16_t programDir[MAX_PATH];
        PathRemoveFileName(programDir, program, MAX_PATH);
        char16_t key[MAX_PATH];
        StrPrintf(key, MAX_PATH,
                  u"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade\\%s",
                  gameId);
        list->Add(new CInRegValueAction(IN_ACTION_ALL_USERS, HKEY_LOCAL_MACHINE, key,
                                        u"GDFBinaryPath", program));
        list->Add(new CInRegValueAction(IN_ACTION_ALL_USERS, HKEY_LOCAL_MACHINE, key,
                                        u"GameInstallPath", programDir));
        StrPrintf(key, MAX_PATH,
                  u"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
                  u"GamesToFindOnWindowsUpgrade\\%s",
                  gameId);
        list->Add(new CInRegValueAction(IN_ACTION_CURRENT_USER, HKEY_CURRENT_USER, key,
                                        u"GDFBinaryPath", program));
        list->Add(new CInRegValueAction(IN_ACTION_ALL_USERS, HKEY_CURRENT_USER, key,
                                        u"GameInstallPath", programDir));
    }
}

// Builds the list shared by installing and uninstalling. program is the final path, recorded in
// the registry and the shortcuts; writePath is where the bytes go and differs when the target is
// the running program. A count of 0, as InstallUninstall passes it, adds the steps for what came
// about outside InstallRun.
void IInBuildActions(CInActionList* list, const char16_t* program, const char16_t* writePath,
                     const void* bytes, uint32_t count) {
    char16_t folder[MAX_PATH];
    PathRemoveFileName(folder, program, MAX_PATH);
    // Flags of 0 put this step and the next outside both scopes: they are not skipped in either,
    // and the failure of one ends InstallRun. Being first, the folder is undone last, when its
    // files have been dealt with.
    list->Add(new CInFolderAction(0, folder));
    list->Add(new CInProgramFileAction(0, writePath, bytes, count));
    IInAddKeyValue(list, u"Software\\Hollowmere\\", nullptr, nullptr);
    IInAddKeyValue(list, s_registryFolder, u"Path", program);
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, MAX_PATH);
    IInAddKeyValue(list, s_registryFolder, u"Src", self);
    bool olderThan6 = IInWindowsOlderThan6();
    if (!count)
        IInAddShellActions(list, program, olderThan6);
    // Shortcuts are optional: once the scope is decided, a failure is passed over. The registry
    // steps above have decided it by then.
    const uint32_t all = IN_ACTION_ALL_USERS | IN_ACTION_OPTIONAL;
    const uint32_t user = IN_ACTION_CURRENT_USER | IN_ACTION_OPTIONAL;
    IInAddShortcutRow(list, CSIDL_COMMON_PROGRAMS, all, true, program);
    IInAddShortcutRow(list, CSIDL_PROGRAMS, user, true, program);
    IInAddShortcutRow(list, CSIDL_COMMON_DESKTOPDIRECTORY, all | IN_ACTION_NOTIFY_SHELL, false,
                      program);
    IInAddShortcutRow(list, CSIDL_DESKTOPDIRECTORY, user | IN_ACTION_NOTIFY_SHELL, false, program);
    char16_t key[MAX_PATH];
    StrPrintf(key, MAX_PATH, u"%s%s", INSTALL_UNINSTALL_ROOT, ProductGetName());
    IInAddKeyValue(list, key, nullptr, nullptr);
    IInAddKeyValue(list, key, u"DisplayName", IInStrGetLocalizedGameName());
    char16_t uninstall[MAX_PATH];
    // The quotes keep a path with spaces together when Windows runs the command.
    StrPrintf(uninstall, MAX_PATH, u"\"%s\" -uninstall", program);
    IInAddKeyValue(list, key, u"UninstallString", uninstall);
    // Added last, these are undone first, before the folder itself. For C:\Game\a.exe the patterns
    // are C:\Game\a.dat, C:\Game\a.tmp and C:\Game\*.log.
    if (!count) {
        char16_t pattern[MAX_PATH];
        PathRenameExtension(pattern, program, u".dat", MAX_PATH);
        list->Add(new CInDeleteFilesAction(0, pattern));
        PathRenameExtension(pattern, program, u".tmp", MAX_PATH);
        list->Add(new CInDeleteFilesAction(0, pattern));
        PathCombine(pattern, folder, u"*.log", MAX_PATH);
        list->Add(new CInDeleteFilesAction(0, pattern));
    }
}

// True for an action of the scope that was not chosen. With mode 0 nothing is skipped, and an
// action with neither scope flag runs in both scopes.
bool IInSkipped(uint32_t mode, uint32_t flags) {
    return ((mode & IN_SCOPE_LOCAL_MACHINE) && (flags & IN_ACTION_CURRENT_USER)) ||
           ((mode & IN_SCOPE_CURRENT_USER) && (flags & IN_ACTION_ALL_USERS));
}

void IInDestroy(CInActionList* list) {
    for (CInAction* action : *list)
        delete action;
    // The array holds plain pointers, so it is emptied at once and the deleted ones cannot be
    // reached again.
    list->SetCount(0);
}

// The value under the current user, else the local machine; the scope bit where found.
uint32_t IInReadString(const char16_t* value, char16_t* out, uint32_t chars) {
    ASSERT_MSG(s_registryFolder[0], "s_registryFolder[0]");
    const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    const uint32_t scopes[] = {IN_SCOPE_CURRENT_USER, IN_SCOPE_LOCAL_MACHINE};
    for (int i = 0; i < 2; ++i) {
        HKEY key = RegKeyOpen(roots[i], s_registryFolder, KEY_READ);
        RegGetString(key, value, chars, out);
        RegKeyClose(key);
        // An empty text counts as not found, so an empty value of the user does not hide the
        // machine's.
        if (out[0])
            return scopes[i];
    }
    return 0;
}

// Every root whose install key records "Path".
uint32_t IInPathScopes() {
    ASSERT_MSG(s_registryFolder[0], "s_registryFolder[0]");
    uint32_t scopes = 0;
    char16_t path[MAX_PATH];
    const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    const uint32_t bits[] = {IN_SCOPE_CURRENT_USER, IN_SCOPE_LOCAL_MACHINE};
    // Does not stop at the first hit as IInReadString does: the path may be recorded in both
    // roots, and the setters write to each of them.
    for (int i = 0; i < 2; ++i) {
        HKEY key = RegKeyOpen(roots[i], s_registryFolder, KEY_READ);
        RegGetString(key, u"Path", MAX_PATH, path);
        RegKeyClose(key);
        if (path[0])
            scopes |= bits[i];
    }
    return scopes;
}

} // namespace

void InstallTestSetPatchProc(InstallPatchProc proc) {
    s_installPatchProc = proc;
}

void InstallTestSetQuiet(bool quiet) {
    s_installQuiet = quiet;
}

const char16_t* InstallTestGetBatchPath() {
    return s_installBatchPath;
}

void InstallInitialize(const char* const texts[IN_STRING_COUNT], const Guid& gameId) {
    // A second call would fail here, because the first one has filled the folder.
    ASSERT_MSG(!s_registryFolder[0], "!s_registryFolder[0]");
    IInStrSet(texts);
    s_installGameId = gameId;
    StrPrintf(s_registryFolder, MAX_PATH, u"Software\\Hollowmere\\%s", ProductGetName());
}

// Gives the full path of the installed program file, not of its folder; InFolderGetDefault cuts
// off the file name. On failure out is emptied if it has room for the terminator.
bool InstallGetPath(uint32_t chars, char16_t* out) {
    char16_t path[MAX_PATH];
    if (!IInReadString(u"Path", path, MAX_PATH) || !PathFromString(out, path, chars)) {
        if (chars)
            out[0] = 0;
        return false;
    }
    return true;
}

void InstallGetCdPath(char16_t* out, uint32_t chars) {
    IInReadString(u"CD", out, chars);
}

bool InstallIsInitialized() {
    return s_registryFolder[0] != 0;
}

int InstallGetTerritory() {
    ASSERT_MSG(s_registryFolder[0], "s_registryFolder[0]");
    const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    for (HKEY root : roots) {
        HKEY key = RegKeyOpen(root, s_registryFolder, KEY_READ);
        uint32_t value = 0;
        // found is kept apart from the value, so a stored 0 is returned as 0 and -1 is left to
        // mean that neither root has one. The user's value wins over the machine's.
        bool found = RegGetDword(key, u"Territory", &value);
        RegKeyClose(key);
        if (found)
            return int(value);
    }
    return -1;
}

// Writes just to the roots that record an installation path. Do creates a missing key, so writing
// to both would leave a key in a scope where nothing is installed. The action serves as a plain
// writer here and is not undone.
void InstallSetTerritory(int territory) {
    uint32_t scopes = IInPathScopes();
    if (scopes & IN_SCOPE_LOCAL_MACHINE)
        CInRegTerritoryAction(0, HKEY_LOCAL_MACHINE, s_registryFolder, territory).Do();
    if (scopes & IN_SCOPE_CURRENT_USER)
        CInRegTerritoryAction(0, HKEY_CURRENT_USER, s_registryFolder, territory).Do();
}

void InstallSetChapter(int chapter) {
    uint32_t scopes = IInPathScopes();
    char16_t name[32];
    // Each chapter gets its own value: 3 sets "Chapter 3" to "1", and values of other chapters
    // stay as they are.
    StrPrintf(name, 32, u"%s %d", u"Chapter", chapter);
    if (scopes & IN_SCOPE_LOCAL_MACHINE)
        CInRegValueAction(0, HKEY_LOCAL_MACHINE, s_registryFolder, name, u"1").Do();
    if (scopes & IN_SCOPE_CURRENT_USER)
        CInRegValueAction(0, HKEY_CURRENT_USER, s_registryFolder, name, u"1").Do();
}

// Before version 6 the data folder is the program's own, later a folder with the game name under
// the user's documents. The latter path is formed without creating the folder. An empty text means
// that the documents folder was not found.
void InstallGetUserDataPath(char16_t* out, uint32_t chars) {
    ASSERT_MSG(out, "userDataPath");
    ASSERT_MSG(chars, "chars");
    if (IInWindowsOlderThan6()) {
        PathGetProgramDir(out, chars);
        return;
    }
    char16_t documents[MAX_PATH];
    if (!InstallGetSpecialFolder(CSIDL_PERSONAL, MAX_PATH, documents)) {
        out[0] = 0;
        return;
    }
    PathCombine(out, documents, IInStrGetLocalizedGameName(), chars);
}

bool InstallGetSpecialFolder(int csidl, uint32_t chars, char16_t* out) {
    wchar_t path[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) {
        StrCopy(out, reinterpret_cast<const char16_t*>(path), chars);
        return true;
    }
    LPITEMIDLIST items = nullptr;
    // The older call takes a bare folder number, so flags such as CSIDL_FLAG_CREATE are masked
    // off: 0x8010 becomes 0x10, the desktop directory. The fallback therefore does not create a
    // missing folder.
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl & ~CSIDL_FLAG_MASK, &items))) {
        bool ok = SHGetPathFromIDListW(items, path);
        CoTaskMemFree(items);
        if (ok) {
            StrCopy(out, reinterpret_cast<const char16_t*>(path), chars);
            return true;
        }
    }
    if (chars)
        out[0] = 0;
    return false;
}

bool InShellExecuteEx(SHELLEXECUTEINFOW* cmd) {
    ASSERT_MSG(cmd, "cmd");
    ASSERT_MSG(cmd->lpVerb, "cmd->lpVerb");
    ASSERT_MSG(cmd->fMask & SEE_MASK_UNICODE, "cmd->fMask & SEE_MASK_UNICODE");
    return ShellExecuteExW(cmd);
}

// Besides answering, it prepares what follows a no: either s_installElevate is set and nothing is
// shown, or the user gets a message because a relaunch is not possible.
bool InstallIsAdmin() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&version);
#pragma GCC diagnostic pop
    // There is no User Account Control before version 6, so the group check is left out and the
    // answer is yes.
    if (version.dwMajorVersion <= 5)
        return true;
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
        LogMsg(LOG_ERROR, "AllocateAndInitializeSid failed: %#x", (unsigned)GetLastError());
    } else {
        BOOL member = FALSE;
        // A null token stands for the caller's own. Under User Account Control an administrator's
        // token that is not elevated carries the group for denial only, so the answer is no until
        // the program has been elevated.
        bool checked = CheckTokenMembership(nullptr, admins, &member);
        if (!checked)
            LogMsg(LOG_ERROR, "Failed to check if member of the Administrators group: %#x",
                   (unsigned)GetLastError());
        FreeSid(admins);
        if (checked && member)
            return true;
    }
    const char16_t policyKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
    // Stays 0 when the key or the value cannot be read, which then counts as the policy being off.
    uint32_t lua = 0;
    HKEY key = RegKeyOpen(HKEY_LOCAL_MACHINE, policyKey, KEY_READ);
    if (!key)
        LogMsg(LOG_DEBUG, u"Failed to open registry key (%u): %s", (unsigned)GetLastError(),
               policyKey);
    else if (!RegGetDword(key, u"EnableLUA", &lua))
        LogMsg(LOG_DEBUG, u"Failed to read registry value(%u): %s", (unsigned)GetLastError(),
               u"EnableLUA");
    RegKeyClose(key);
    if (lua || (version.dwMajorVersion > 5 && version.dwMinorVersion > 1)) {
        char16_t self[MAX_PATH];
        PathGetProgramPath(self, MAX_PATH);
        if (!StrCmpI(PathFindExtension(self), u".exe")) {
            s_installElevate = true;
            return false;
        }
    }
    IInMessage(IInStrGet(5), IInStrGet(0), MB_OK | MB_ICONERROR);
    return false;
}

// Does nothing unless an earlier InstallIsAdmin asked for it.
void InstallRelaunchElevated() {
    if (!s_installElevate)
        return;
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, MAX_PATH);
    OsPatchRunElevated(self);
}

bool InstallRun(const void* program, uint32_t bytes, const char16_t* targetPath, bool imageFlag) {
    ASSERT_MSG(s_registryFolder[0], "s_registryFolder[0]");
    char16_t writePath[MAX_PATH];
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, MAX_PATH);
    // A running program cannot be overwritten, so if C:\Game\a.exe is its own target, the bytes go
    // to C:\Game\a.tmp. The patch step receives that path.
    if (!StrCmpI(self, targetPath))
        PathRenameExtension(writePath, targetPath, u".tmp", MAX_PATH);
    else
        StrCopy(writePath, targetPath, MAX_PATH);
    CInActionList list;
    IInBuildActions(&list, targetPath, writePath, program, bytes);
    uint32_t mode = 0;
    // The count stands for "no failure", as no index reaches it.
    uint32_t failed = list.Count();
    for (uint32_t i = 0; i < list.Count(); ++i) {
        CInAction* action = list[i];
        uint32_t flags = action->Flags();
        if (IInSkipped(mode, flags))
            continue;
        if (action->Do()) {
            // The two low action flags are taken over as scope bits, so their values have to agree
            // with those of IN_SCOPE_LOCAL_MACHINE and IN_SCOPE_CURRENT_USER. From the first
            // scoped success on, the steps of the other scope are skipped.
            mode |= flags & 3;
            continue;
        }
        // A failure counts if the step has no scope or the scope is already decided; an optional
        // step is then passed over. Otherwise the scope switches: if step 2, the machine's key,
        // fails, mode becomes current user, step 3 writes the user's key, and step 4, again for
        // the machine, is skipped.
        if (!(flags & 3) || (mode & 3)) {
            if (flags & IN_ACTION_OPTIONAL)
                continue;
            failed = i;
            break;
        }
        // The first failing scoped step decides the scope: all users, else this user.
        mode |= (flags & IN_ACTION_ALL_USERS) ? IN_SCOPE_CURRENT_USER : IN_SCOPE_LOCAL_MACHINE;
    }
    if (failed < list.Count()) {
        // Starts with the failed step itself, whose Undo does nothing by now. With failed at 4 the
        // order is 4, 3, 2, 1, 0; testing before the decrement lets the unsigned index stop after
        // 0.
        for (uint32_t i = failed + 1; i-- > 0;) {
            if (!IInSkipped(mode, list[i]->Flags()))
                list[i]->Undo();
        }
        IInDestroy(&list);
        return false;
    }
    // Done before the patch step, so the shortcut actions have given up their hold on COM by the
    // time it runs.
    IInDestroy(&list);
    (s_installPatchProc ? s_installPatchProc : OsPatchExecute)(program, bytes, writePath, imageFlag);
    return true;
}

void InstallUninstall() {
    char16_t path[MAX_PATH];
    // The scope where the path was found selects the actions to undo. Without a recorded path
    // nothing is taken as installed, and the function ends without a message.
    uint32_t mode = IInReadString(u"Path", path, MAX_PATH);
    if (!mode)
        return;
    char16_t full[MAX_PATH];
    if (PathFromString(full, path, MAX_PATH))
        StrCopy(path, full, MAX_PATH);
    CInActionList list;
    IInBuildActions(&list, path, path, nullptr, 0);
    // Going backward removes the files and shortcuts before the folders that hold them.
    for (uint32_t i = list.Count(); i-- > 0;) {
        if (!IInSkipped(mode, list[i]->Flags()))
            list[i]->Undo();
    }
    IInDestroy(&list);
    // Both roots are addressed, whichever scope the path was found in.
    RegKeyDelete(HKEY_LOCAL_MACHINE, s_registryFolder);
    RegKeyDelete(HKEY_CURRENT_USER, s_registryFolder);
    IInMessage(IInStrGet(14), IInStrGet(0), MB_OK);
}
