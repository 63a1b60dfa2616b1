/*
 * Picks a writable install folder, either by trying likely places in turn or by asking in a shell
 * tree dialog. Both ways use InFolderValidate, which creates the folder and a probe file instead
 * of predicting permissions; its callers then remove a folder that was not there before.
 * InFolderChoose keeps the dialog's state on its stack and passes it to InFolderDialogProc, which
 * loads tree nodes as they are opened and copies the checked path back on OK. Tree nodes own shell
 * ID lists and folder references, so the tree has to be emptied before the allocator is released.
 */
#include "Base/Os/Win32/Install/InFolder.h"

#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsFile.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Os/Win32/OsReg.h"
#include "Base/Os/Win32/OsWindow.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"

#include <commctrl.h>
#include <initializer_list>
#include <shlobj.h>

namespace {

constexpr uint64_t FOLDER_NO_TEST_BYTES = ~0ull;
uint64_t s_folderTestFreeBytes = FOLDER_NO_TEST_BYTES;
InFolderMessageProc s_folderMessageProc;

constexpr int FOLDER_ID_TEXT = 101;
constexpr int FOLDER_ID_TREE_TEXT = 102;
constexpr int FOLDER_ID_EDIT = 103;
constexpr int FOLDER_ID_TREE = 104;
// Counted in decimal megabytes, because InFolderCheck divides the free bytes by 1000000: the limit
// is 3,600,000,000 bytes.
constexpr uint32_t FOLDER_MIN_MB = 3600;

const wchar_t* IFolderW(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

void IFolderMessage(HWND parent, const char* text) {
    if (s_folderMessageProc) {
        s_folderMessageProc(text);
        return;
    }
    MessageBoxA(parent ? parent : OsWindowGetActive(), text, IInStrGet(4), MB_OK);
}

// Creates the folder (and parents) and a delete-on-close file in it: 0 or the error.
uint32_t InFolderValidate(uint32_t chars, char16_t* path, char16_t* fullPath) {
    if (!path[0])
        return ERROR_PATH_NOT_FOUND;
    // Zero means success to the callers, so a failure that left no last error is reported as
    // ERROR_PATH_NOT_FOUND.
    if (!PathFromString(fullPath, path, MAX_PATH))
        return GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    uint32_t result = PathCreateDirectory(fullPath, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERROR);
    if (result)
        return result;
    char16_t probe[MAX_PATH];
    PathCombine(probe, fullPath, u"_temp$.dat", MAX_PATH);
    // The delete-on-close flag makes CloseHandle remove the probe, and it goes as well if the
    // process ends in between. CREATE_ALWAYS overwrites a leftover of the same name.
    HANDLE file = OsCreateFile(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(file);
    // The caller's text is replaced by the full path here, after the tests have passed; on failure
    // it keeps what it held.
    StrCopy(path, fullPath, chars);
    return 0;
}

// Whether the folder existed before the check (a folder made for the test goes again).
bool IFolderExists(const char16_t* path) {
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, MAX_PATH))
        return false;
    DWORD attributes = OsGetFileAttributes(full);
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Gives a path, not a folder: what the trial made is removed again even when it succeeded. out is
// written on success alone, so the caller can go on to the next base with the same buffer.
bool InFolderTry(uint32_t chars, const char16_t* base, char16_t* out) {
    if (!base[0])
        return false;
    char16_t candidate[MAX_PATH];
    PathCombine(candidate, base, IInStrGetLocalizedGameName(), MAX_PATH);
    // Has to be read before InFolderValidate, which creates the folder and would make the answer
    // true either way.
    bool existed = IFolderExists(candidate);
    char16_t full[MAX_PATH];
    bool ok = !InFolderValidate(MAX_PATH, candidate, full);
    if (!existed && full[0])
        PathRemoveDirectory(full, PATH_CREATE_PARENTS);
    if (ok)
        StrCopy(out, candidate, chars);
    return ok;
}

// ---- the chooser dialog ------------------------------------------------------

struct InFolderItem {
    // Absolute ID list, counted from the desktop. It comes from state->allocator and is freed
    // there on TVN_DELETEITEMW, together with the reference held in parent.
    LPITEMIDLIST ids;
    IShellFolder* parent;
};

// Reaches the dialog procedure through DWLP_USER. Living on the stack of InFolderChoose is enough,
// since the dialog is modal and ends before that function returns.
struct InFolderState {
    HWND dialog;
    HWND tree;
    HWND edit;
    HFONT font;
    char16_t* path;
    uint32_t chars;
    // Starting path, put back into the edit when the selected node has no file system path.
    char16_t initial[MAX_PATH];
    IMalloc* allocator;
    IShellFolder* desktop;
};

// The shell returns a name in one of three forms: an allocated wide string, which has to be freed
// here, an ANSI text inside STRRET, or an ANSI text at an offset inside the child ID list, which
// is why child is needed. An ANSI text that cannot be converted or does not fit gives an empty
// name.
void IFolderTakeName(STRRET* text, LPCITEMIDLIST child, wchar_t* name) {
    if (text->uType == STRRET_WSTR) {
        StrCopy(reinterpret_cast<char16_t*>(name), reinterpret_cast<char16_t*>(text->pOleStr),
                MAX_PATH);
        CoTaskMemFree(text->pOleStr);
    } else {
        const char* narrow = text->uType == STRRET_CSTR
                                 ? text->cStr
                                 : reinterpret_cast<const char*>(child) + text->uOffset;
        if (!MultiByteToWideChar(CP_ACP, 0, narrow, -1, name, MAX_PATH))
            name[0] = 0;
    }
}

// Joins two ID lists by dropping the parent's two-byte terminator and keeping the child's: a
// parent of 22 bytes and a child of 16 give 20 + 16 = 36. For the desktop root parent is null and
// the result is the lone terminator; its direct children have that as parent, so 2 - 2 = 0 bytes
// are copied first. The caller owns the result.
LPITEMIDLIST IFolderAppendId(IMalloc* allocator, LPCITEMIDLIST parent, LPCITEMIDLIST child) {
    UINT parentBytes = parent ? ILGetSize(parent) - 2 : 0;
    UINT childBytes = ILGetSize(child);
    LPITEMIDLIST ids = static_cast<LPITEMIDLIST>(allocator->Alloc(parentBytes + childBytes));
    if (ids) {
        if (parentBytes)
            memcpy(ids, parent, parentBytes);
        memcpy(reinterpret_cast<uint8_t*>(ids) + parentBytes, child, childBytes);
    }
    return ids;
}

// Adds child to the tree, or returns without a node when a filter rejects it. An empty child list
// stands for the desktop itself and bypasses the attribute and drive filters.
void InFolderInsertItem(InFolderState* state, HTREEITEM parentItem, IShellFolder* parent,
                        LPCITEMIDLIST parentIds, LPCITEMIDLIST child) {
    SFGAOF attributes = SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FOLDER |
                        SFGAO_FILESYSANCESTOR | SFGAO_COMPRESSED | SFGAO_HIDDEN | SFGAO_LINK;
    if (child->mkid.cb && FAILED(parent->GetAttributesOf(1, &child, &attributes)))
        return;
    // Items that are neither in the file system nor on the way to something that is are dropped,
    // as no install path could come from them.
    if (child->mkid.cb &&
        ((attributes & (SFGAO_HIDDEN | SFGAO_COMPRESSED)) ||
         !(attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR))))
        return;
    SHDESCRIPTIONID description = {};
    if (child->mkid.cb && SUCCEEDED(SHGetDataFromIDListW(parent, child, SHGDFIL_DESCRIPTIONID,
                                                         &description, sizeof(description)))) {
        DWORD id = description.dwDescriptionId;
        // Within this range of drive and network kinds, fixed disks, RAM disks and the other-drive
        // kind stay; floppy, removable, CD and network entries are left out. An item whose
        // description cannot be read is kept.
        if (id >= SHDID_COMPUTER_DRIVE35 && id <= SHDID_NET_OTHER && id != SHDID_COMPUTER_FIXED &&
            id != SHDID_COMPUTER_RAMDISK && id != SHDID_COMPUTER_OTHER)
            return;
    }
    LPITEMIDLIST ids = IFolderAppendId(state->allocator, parentIds, child);
    if (!ids)
        return;
    wchar_t name[MAX_PATH] = L"";
    STRRET text;
    if (SUCCEEDED(parent->GetDisplayNameOf(child, SHGDN_INFOLDER, &text)))
        IFolderTakeName(&text, child, name);
    SHFILEINFOW info = {};
    // SHGFI_PIDL makes the shell read the first argument as an ID list instead of a path, hence
    // the casts. The icon indexes refer to the system image list that WM_INITDIALOG gives to the
    // tree.
    UINT flags = SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON |
                 ((attributes & SFGAO_LINK) ? SHGFI_LINKOVERLAY : 0);
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(ids), 0, &info, sizeof(info), flags);
    int icon = info.iIcon;
    int openIcon = icon;
    if (attributes & SFGAO_FOLDER) {
        SHGetFileInfoW(reinterpret_cast<LPCWSTR>(ids), 0, &info, sizeof(info),
                       flags | SHGFI_OPENICON);
        openIcon = info.iIcon;
    }
    InFolderItem* item = static_cast<InFolderItem*>(MemAlloc(sizeof(InFolderItem)));
    item->ids = ids;
    item->parent = parent;
    // The node outlives the caller's hold on parent: IFolderExpand releases its folder right after
    // filling the node.
    parent->AddRef();
    TVINSERTSTRUCTW insert = {};
    insert.hParent = parentItem;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.pszText = name;
    insert.item.iImage = icon;
    insert.item.iSelectedImage = openIcon;
    // Shows the expand button before children are loaded; IFolderExpand loads them on opening and
    // takes the button away if none were added.
    insert.item.cChildren = (attributes & SFGAO_HASSUBFOLDER) || !child->mkid.cb ? 1 : 0;
    insert.item.lParam = reinterpret_cast<LPARAM>(item);
    SendMessageW(state->tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
}

// Gives the folder behind an item with a reference the caller must release, or null. The list is
// absolute, so binding starts at the desktop. The root's empty list has nothing to bind; it yields
// the desktop with an extra reference, which keeps the release rule the same.
IShellFolder* IFolderBind(InFolderState* state, InFolderItem* item) {
    if (!item->ids->mkid.cb) {
        state->desktop->AddRef();
        return state->desktop;
    }
    IShellFolder* folder = nullptr;
    if (FAILED(state->desktop->BindToObject(item->ids, nullptr, IID_IShellFolder,
                                            reinterpret_cast<void**>(&folder))))
        return nullptr;
    return folder;
}

// CompareIDs puts the order into the low 16 bits of the HRESULT as a signed value. For "before"
// HRESULT_CODE yields 0xFFFF, that is 65535, and the cast to short turns it into -1. The IDs have
// to be relative to the folder, so the last part of each list is compared.
int CALLBACK IFolderCompare(LPARAM a, LPARAM b, LPARAM folder) {
    InFolderItem* first = reinterpret_cast<InFolderItem*>(a);
    InFolderItem* second = reinterpret_cast<InFolderItem*>(b);
    HRESULT result = reinterpret_cast<IShellFolder*>(folder)->CompareIDs(
        0, ILFindLastID(first->ids), ILFindLastID(second->ids));
    return short(HRESULT_CODE(result));
}

void IFolderExpand(InFolderState* state, HTREEITEM treeItem, InFolderItem* item) {
    // Existing children mean the node was filled at an earlier opening; without this test they
    // would be added twice.
    if (SendMessageW(state->tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(treeItem)))
        return;
    IShellFolder* folder = IFolderBind(state, item);
    bool any = false;
    if (folder) {
        IEnumIDList* list = nullptr;
        if (folder->EnumObjects(state->dialog, SHCONTF_FOLDERS, &list) == S_OK && list) {
            LPITEMIDLIST child = nullptr;
            while (list->Next(1, &child, nullptr) == S_OK) {
                InFolderInsertItem(state, treeItem, folder, item->ids, child);
                // InFolderInsertItem made its own joined copy of the IDs, so the enumerated one
                // can go.
                state->allocator->Free(child);
            }
            list->Release();
        }
        // Asked from the tree instead of counted in the loop, since InFolderInsertItem may have
        // rejected what was listed.
        any = SendMessageW(state->tree, TVM_GETNEXTITEM, TVGN_CHILD,
                           reinterpret_cast<LPARAM>(treeItem)) != 0;
        if (any) {
            // The callback receives folder as its third argument, so the release has to wait until
            // the sort is done.
            TVSORTCB sort = {treeItem, IFolderCompare, reinterpret_cast<LPARAM>(folder)};
            SendMessageW(state->tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
        }
        folder->Release();
    }
    if (!any) {
        TVITEMW change = {};
        change.mask = TVIF_CHILDREN;
        change.hItem = treeItem;
        change.cChildren = 0;
        SendMessageW(state->tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
    }
}

// Proposes the picked folder joined with the game name, so that choosing a drive root does not
// install straight into it.
void IFolderSelected(InFolderState* state, InFolderItem* item) {
    wchar_t path[MAX_PATH];
    if (item && SHGetPathFromIDListW(item->ids, path) && path[0]) {
        char16_t joined[MAX_PATH];
        PathCombine(joined, reinterpret_cast<const char16_t*>(path), IInStrGetLocalizedGameName(),
                    MAX_PATH);
        SetWindowTextW(state->edit, IFolderW(joined));
    } else {
        SetWindowTextW(state->edit, IFolderW(state->initial));
    }
}

INT_PTR CALLBACK InFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer. Some messages arrive earlier, while the dialog
    // is being created, which is why the cases below test it.
    InFolderState* state = reinterpret_cast<InFolderState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<InFolderState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        state->dialog = dialog;
        state->tree = GetDlgItem(dialog, FOLDER_ID_TREE);
        state->edit = GetDlgItem(dialog, FOLDER_ID_EDIT);
        OsWindowCenter(dialog);
        const int ids[] = {0, IDOK, IDCANCEL, FOLDER_ID_TEXT, FOLDER_ID_TREE_TEXT};
        const uint32_t texts[] = {3, 6, 7, 1, 2};
        IInStrSetDialogTexts(dialog, 5, ids, texts);
        state->font = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  FF_SWISS | VARIABLE_PITCH, "MS Shell Dlg");
        for (int id : {FOLDER_ID_EDIT, FOLDER_ID_TEXT, FOLDER_ID_TREE_TEXT, IDOK, IDCANCEL})
            SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), 0);
        SetWindowTextW(state->edit, IFolderW(state->initial));
        SHFILEINFOW info = {};
        // Called for its return value, the system image list. The shell owns and shares that list,
        // so it must not be destroyed here.
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
            L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
        SendMessageW(state->tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
        // A zero cb is the terminator of an ID list, so this item serves as the empty list that
        // names the desktop.
        SHITEMID empty = {};
        InFolderInsertItem(state, TVI_ROOT, state->desktop, nullptr,
                           reinterpret_cast<LPCITEMIDLIST>(&empty));
        return TRUE;
    }
    case WM_NOTIFY: {
        NMTREEVIEWW* notice = reinterpret_cast<NMTREEVIEWW*>(lParam);
        // Other notifications may carry a different structure, so nothing but the common hdr may
        // be read before this test.
        if (!state || notice->hdr.idFrom != FOLDER_ID_TREE)
            break;
        InFolderItem* item;
        switch (notice->hdr.code) {
        // Sent before the node opens, so its children are in place in time. The procedure returns
        // FALSE, which lets the expansion go on.
        case TVN_ITEMEXPANDINGW:
            if (notice->action & TVE_EXPAND)
                IFolderExpand(state, notice->itemNew.hItem,
                              reinterpret_cast<InFolderItem*>(notice->itemNew.lParam));
            break;
        case TVN_SELCHANGEDW:
            IFolderSelected(state, reinterpret_cast<InFolderItem*>(notice->itemNew.lParam));
            break;
        case TVN_DELETEITEMW:
            item = reinterpret_cast<InFolderItem*>(notice->itemOld.lParam);
            if (item) {
                state->allocator->Free(item->ids);
                item->parent->Release();
                MemFree(item);
            }
            break;
        }
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && state) {
            char16_t path[MAX_PATH];
            // Reads the edit and not the tree, so a typed path counts as well. When InFolderCheck
            // fails it has shown its own message, and the dialog stays open.
            GetWindowTextW(state->edit, reinterpret_cast<wchar_t*>(path), MAX_PATH);
            if (InFolderCheck(dialog, MAX_PATH, path)) {
                StrCopy(state->path, path, state->chars);
                EndDialog(dialog, IDOK);
            }
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        if (state) {
            // Child windows still exist during the parent's WM_DESTROY. Emptying the tree now
            // makes it send TVN_DELETEITEMW for each node to this procedure while the state and
            // its allocator are still valid.
            SendMessageW(state->tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
            DeleteObject(state->font);
        }
        break;
    }
    return FALSE;
}

// The dialog template: 313 x 178 units, "MS Sans Serif" 8, two texts, the edit, the
// tree and the two buttons.
class CInFolderTemplate {
public:
    CInFolderTemplate() {
        DLGTEMPLATE head = {};
        head.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        // Must equal the number of IItem calls below, because the system reads that many records.
        head.cdit = 6;
        head.cx = 313;
        head.cy = 178;
        IAdd(&head, sizeof(head));
        IWord(0); // menu
        IWord(0); // class
        IText(u"");
        // DS_SETFONT makes the system expect a point size and a face name at this place, after the
        // title.
        IWord(8);
        IText(u"MS Sans Serif");
        IItem(FOLDER_ID_TEXT, 0x0082, nullptr, SS_LEFT, 6, 6, 244, 8);
        IItem(FOLDER_ID_EDIT, 0x0081, nullptr, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 6, 17, 244, 14);
        IItem(FOLDER_ID_TREE_TEXT, 0x0082, nullptr, SS_LEFT, 6, 36, 244, 8);
        IItem(FOLDER_ID_TREE, 0, u"SysTreeView32",
              TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER |
                  WS_TABSTOP,
              6, 47, 244, 127);
        IItem(IDOK, 0x0080, nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP, 257, 4, 50, 14);
        IItem(IDCANCEL, 0x0080, nullptr, BS_PUSHBUTTON | WS_TABSTOP, 257, 22, 50, 14);
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_data); }

private:
    void IAdd(const void* data, uint32_t bytes) {
        ASSERT(m_used + bytes <= sizeof(m_data));
        memcpy(reinterpret_cast<uint8_t*>(m_data) + m_used, data, bytes);
        m_used += bytes;
    }
    void IWord(uint16_t word) { IAdd(&word, 2); }
    void IText(const char16_t* text) { IAdd(text, (StrLen(text) + 1) * 2); }
    void IItem(int id, uint16_t atom, const char16_t* className, DWORD style, short x, short y,
               short cx, short cy) {
        // Item records must start on a 4-byte boundary: with 46 bytes used the next one starts at
        // 48, with 44 at 44. The gap stays zero from the initialiser of m_data.
        m_used = (m_used + 3) & ~3u;
        DLGITEMTEMPLATE item = {};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        item.id = WORD(id);
        IAdd(&item, sizeof(item));
        if (className) {
            IText(className);
        } else {
            // 0xffff announces a predefined window class given by the number that follows: 0x0080
            // button, 0x0081 edit, 0x0082 static.
            IWord(0xffff);
            IWord(atom);
        }
        IText(u"");
        IWord(0); // no creation data
    }
    // An array of DWORD gives the template the 4-byte alignment it needs; m_used counts bytes, up
    // to 1024.
    DWORD m_data[256] = {};
    uint32_t m_used = 0;
};

} // namespace

void InFolderTestSetFreeBytes(uint64_t bytes) {
    s_folderTestFreeBytes = bytes;
}

void InFolderTestSetMessageProc(InFolderMessageProc proc) {
    s_folderMessageProc = proc;
}

void InFolderGetDefault(uint32_t chars, char16_t* directory) {
    ASSERT_MSG(chars, "chars");
    ASSERT_MSG(directory, "directory");
    ASSERT_MSG(*IInStrGetLocalizedGameName(), "*IInStrGetLocalizedGameName()");
    char16_t path[MAX_PATH];
    if (InstallGetPath(MAX_PATH, path)) {
        PathRemoveFileName(directory, path, chars);
        return;
    }
    PathGetProgramPath(path, MAX_PATH);
    const char16_t* name = PathFindFileName(path);
    // StrCmpI gives 0 for equal names, so this holds when the running program has neither setup
    // name. Its own folder is then the default; a setup program goes on to look for a place.
    if (StrCmpI(name, u"KvSetup.exe") && StrCmpI(name, u"KvSetupFull.exe")) {
        PathGetProgramDir(directory, chars);
        return;
    }
    char16_t base[MAX_PATH];
    if (InstallGetSpecialFolder(CSIDL_PROGRAM_FILES, MAX_PATH, base) &&
        InFolderTry(chars, base, directory))
        return;
    if (InstallGetSpecialFolder(CSIDL_PERSONAL, MAX_PATH, base) && InFolderTry(chars, base, directory))
        return;
    RegGetProgramString(u"Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir", base, MAX_PATH);
    if (InFolderTry(chars, base, directory))
        return;
    // Returned without a trial, so this may be a folder in which nothing can be written.
    PathCombine(directory, u"C:\\", IInStrGetLocalizedGameName(), chars);
}

// Removes a folder it had to create, also on success, so a caller must not expect the folder to
// exist afterwards. path already holds the full path when the check fails for lack of room.
bool InFolderCheck(HWND parent, uint32_t chars, char16_t* path) {
    bool existed = IFolderExists(path);
    // Starts empty because InFolderValidate returns before writing it when path is empty; the
    // removal below then has nothing to do.
    char16_t full[MAX_PATH] = u"";
    uint32_t error = InFolderValidate(chars, path, full);
    char message[1024];
    bool ok = !error;
    if (error) {
        char16_t system[512];
        OsGetErrorText(error, system, 512);
        StrPrintf(message, sizeof(message), "%s %S (%u)", IInStrGet(error == ERROR_PATH_NOT_FOUND ? 4 : 5),
                  system, error);
    } else {
        uint64_t free = s_folderTestFreeBytes != FOLDER_NO_TEST_BYTES ? s_folderTestFreeBytes
                                                                      : OsGetDiskFreeSpace(full);
        // Rounds down: 3,599,999,999 bytes give 3599 and fail, 3,600,000,000 give 3600 and pass.
        uint64_t freeMb = free / 1000000;
        if (freeMb < FOLDER_MIN_MB) {
            ok = false;
            StrPrintf(message, sizeof(message), IInStrGet(13), FOLDER_MIN_MB, unsigned(freeMb));
        }
    }
    if (!existed && full[0])
        PathRemoveDirectory(full, PATH_CREATE_PARENTS);
    if (!ok)
        IFolderMessage(parent, message);
    return ok;
}

bool InFolderChoose(uint32_t chars, char16_t* path) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // CoInitialize also succeeds when COM was already set up on this thread, and that call needs
    // its CoUninitialize too. A failed call must not be balanced, which com records.
    bool com = SUCCEEDED(CoInitialize(nullptr));
    InFolderState state = {};
    state.path = path;
    state.chars = chars;
    StrCopy(state.initial, path, MAX_PATH);
    // DialogBoxIndirectParamW returns -1 on failure too, so the assertion below covers missing
    // shell objects as well as a dialog that could not be made.
    INT_PTR result = -1;
    if (SUCCEEDED(SHGetMalloc(&state.allocator)) && SUCCEEDED(SHGetDesktopFolder(&state.desktop))) {
        CInFolderTemplate dialogTemplate;
        result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate.Get(),
                                         OsWindowGetActive(), InFolderDialogProc,
                                         reinterpret_cast<LPARAM>(&state));
    }
    if (state.desktop)
        state.desktop->Release();
    if (state.allocator)
        state.allocator->Release();
    if (com)
        CoUninitialize();
    ASSERT_MSG(result != -1, "result != -1");
    return result == IDOK;
}
