// The crash dialog: built in memory (no resource, so it works from any module and
// after the heap ran out), it offers to mail the report and watches the sender.
#include "Base/Os/Win32/Exe/ErrDump/EdReport.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

enum : WORD {
    ID_TEXT_1 = 1000,
    ID_TEXT_2 = 1001,
    ID_NOTES_LABEL = 1002,
    ID_REPORT = 1003,
    ID_NOTES = 1004,
    ID_REPLY = 1005,
    ID_DETAILS = 1006,
};
constexpr UINT_PTR ED_TIMER_ID = 1;
constexpr UINT ED_TIMER_MS = 50;
constexpr uint32_t ED_SEND_DEADLINE_MS = 60000;
constexpr uint32_t ED_NOTES_CHARS = 512;
// Three bytes for each of the 512 characters, the most a 16-bit unit takes in UTF-8.
constexpr uint32_t ED_NOTES_BYTES = 1536;

// Shared by the dialog and the sender thread. It lives in the frame of EdDialogRun, so the sender
// has to be ended before that function returns. The sender gets its parameters ready-made and
// reports back through result; cancel goes the other way.
struct EdDialogState {
    const char* label;
    const char* path;
    int line;
    const char* text;
    EdMailParams* params;
    HANDLE sender;
    volatile LONG cancel;
    volatile LONG result; // -1 while the sender runs
    // A GetTickCount value; compare it by signed difference, because the counter wraps.
    DWORD deadline;
    bool sending;
    bool sent; // the send button was used
    uint32_t secondsShown;
    HFONT font;
};

// In-memory template writer: WORDs, DWORD-aligned items.
class CEdTemplate {
public:
    // Words past the capacity are dropped without notice. The template needs at most about 411: 11
    // for the header, 260 for the title, 14 for the font and 14 for each of the nine items.
    void Word(WORD value) {
        if (m_used < CAPACITY)
            m_words[m_used++] = value;
    }
    // Low word first, the order of a DWORD in memory.
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    // The loop tests after writing, so the terminator is stored too and an empty text still takes
    // one word.
    void Text(const wchar_t* text) {
        do
            Word(*text);
        while (*text++);
    }
    // Dialog items must start on a DWORD boundary. An odd word count is padded with one word,
    // which works because the array itself is 4-byte aligned.
    void Align() {
        if (m_used & 1)
            Word(0);
    }
    void Item(WORD id, WORD classAtom, DWORD style, short x, short y, short cx, short cy) {
        Align();
        Dword(style | WS_CHILD);
        Dword(0);
        Word(WORD(x));
        Word(WORD(y));
        Word(WORD(cx));
        Word(WORD(cy));
        Word(id);
        // 0xFFFF announces that a predefined class atom follows instead of a class name.
        Word(0xFFFF);
        Word(classAtom);
        Text(L""); // texts are set at start-up of the dialog
        Word(0);   // no creation data
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words); }

private:
    static constexpr uint32_t CAPACITY = 1024;
    alignas(4) WORD m_words[CAPACITY];
    uint32_t m_used = 0;
};

constexpr WORD ED_BUTTON = 0x0080;
constexpr WORD ED_EDIT = 0x0081;
constexpr WORD ED_STATIC = 0x0082;

void IEdBuildTemplate(CEdTemplate* dlg, const wchar_t* title) {
    dlg->Dword(DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    dlg->Dword(WS_EX_TOPMOST);
    // Must equal the number of Item calls below, whose order is also the tab order.
    dlg->Word(9); // items
    dlg->Word(0);
    dlg->Word(0);
    dlg->Word(420);
    dlg->Word(122);
    dlg->Word(0); // no menu
    dlg->Word(0); // standard class
    dlg->Text(title);
    // Point size and face name are expected here because the style has DS_SETFONT.
    dlg->Word(8);
    dlg->Text(L"MS Shell Dlg");
    dlg->Item(ID_TEXT_1, ED_STATIC, WS_VISIBLE | SS_LEFT, 10, 3, 399, 24);
    dlg->Item(ID_TEXT_2, ED_STATIC, WS_VISIBLE | SS_LEFT, 10, 30, 399, 16);
    dlg->Item(ID_DETAILS, ED_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 10, 49, 66, 14);
    dlg->Item(IDOK, ED_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 212, 49, 120, 14);
    dlg->Item(IDCANCEL, ED_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 339, 49, 70, 14);
    dlg->Item(ID_REPLY, ED_BUTTON, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 212, 64, 185, 10);
    dlg->Item(ID_NOTES_LABEL, ED_STATIC, WS_VISIBLE | SS_LEFT, 10, 73, 399, 8);
    dlg->Item(ID_NOTES, ED_EDIT,
              WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
                  ES_WANTRETURN,
              10, 84, 399, 33);
    // Created hidden and, at y 121 in a dialog 122 units high, below the visible part until
    // IEdShowDetails enlarges the window.
    dlg->Item(ID_REPORT, ED_EDIT, WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 10, 121, 399,
              126);
}

void IEdMessage(const char* text) {
    const ErrTestSeams* seams = EdGetSeams();
    if (seams->onMessageBox)
        seams->onMessageBox(text);
    else
        MessageBoxA(nullptr, text, EdGetProgramName(), MB_OK | MB_TASKMODAL);
}

// Storing the result is the last use of the state. IEdOnTimer takes a negative value as still
// running, so the sender must finish with a non-negative one.
DWORD WINAPI IEdSenderThread(void* param) {
    auto* state = static_cast<EdDialogState*>(param);
    InterlockedExchange(&state->result, LONG(EdMailSend(state->params, &state->cancel)));
    return 0;
}

// Does nothing without a sender and clears the handle afterwards, so the timer, the close path and
// EdDialogRun can each call it.
void IEdEndSender(EdDialogState* state) {
    if (!state->sender)
        return;
    // The sender polls the flag at least every 100 ms.
    InterlockedExchange(&state->cancel, 1);
    // A sender that has not ended within 2 seconds is terminated, as it still holds a pointer to
    // the state.
    if (WaitForSingleObject(state->sender, 2000) != WAIT_OBJECT_0)
        TerminateThread(state->sender, 1);
    CloseHandle(state->sender);
    state->sender = nullptr;
}

void IEdClose(HWND dialog, EdDialogState* state) {
    KillTimer(dialog, ED_TIMER_ID);
    IEdEndSender(state);
    EndDialog(dialog, 0);
}

// The window grows by the distance between the bottoms of the two edit fields: in dialog units
// (121 + 126) - (84 + 33) = 130, here measured in pixels. Moving the top up by half of that keeps
// the window centred where it was.
void IEdShowDetails(HWND dialog) {
    ShowWindow(GetDlgItem(dialog, ID_DETAILS), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, ID_REPORT), SW_SHOW);
    RECT notes, report, window;
    GetWindowRect(GetDlgItem(dialog, ID_NOTES), &notes);
    GetWindowRect(GetDlgItem(dialog, ID_REPORT), &report);
    GetWindowRect(dialog, &window);
    int grow = report.bottom - notes.bottom;
    MoveWindow(dialog, window.left, window.top - grow / 2, window.right - window.left,
               window.bottom - window.top + grow, TRUE);
}

// Runs on every tick but rewrites the caption only when the whole second changes. The signed
// difference stays right when the tick counter wraps: deadline 0x10 and now 0xFFFFFFF0 leave 32
// ms. 59,950 ms left shows as 59.
void IEdUpdateSendButton(HWND dialog, EdDialogState* state) {
    DWORD now = GetTickCount();
    uint32_t left = LONG(state->deadline - now) > 0 ? (state->deadline - now) / 1000 : 0;
    if (left == state->secondsShown)
        return;
    state->secondsShown = left;
    char text[64];
    StrPrintf(text, sizeof(text), EdGetDialogText(8), left);
    SetDlgItemTextA(dialog, IDOK, text);
}

// Gathers the player's input, builds the mail completely and only then starts the thread, which
// reads the same parameters. The send button stays enabled, since it serves as the cancel button
// while sending.
void IEdStartSend(HWND dialog, EdDialogState* state) {
    state->sent = true;
    ShowWindow(GetDlgItem(dialog, ID_REPLY), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDCANCEL), SW_HIDE);
    bool includeReply = IsDlgButtonChecked(dialog, ID_REPLY) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, ID_REPLY), FALSE);
    EnableWindow(GetDlgItem(dialog, ID_NOTES), FALSE);
    char notesAnsi[ED_NOTES_BYTES];
    GetDlgItemTextA(dialog, ID_NOTES, notesAnsi, sizeof(notesAnsi));
    wchar_t notesWide[ED_NOTES_CHARS];
    int wide = MultiByteToWideChar(CP_ACP, 0, notesAnsi, -1, notesWide, ED_NOTES_CHARS);
    notesWide[wide > 0 ? wide - 1 : 0] = 0;
    notesWide[ED_NOTES_CHARS - 1] = 0;
    char notes[ED_NOTES_BYTES];
    StrToUtf8(notes, reinterpret_cast<const char16_t*>(notesWide), sizeof(notes));
    char server[160];
    EdGetMailServer(server, sizeof(server));
    EdMailBuild(state->params, server, state->label, EdGetProgramName(), state->path, state->line,
                notes, state->text, includeReply);
    // Both are set before the thread exists; setting result afterwards could overwrite an answer
    // already given.
    state->cancel = 0;
    state->result = -1;
    state->sender = CreateThread(nullptr, 0, &IEdSenderThread, state, 0, nullptr);
    // No separate error path: the first timer tick finds this result and reports the failure.
    if (!state->sender)
        state->result = LONG(ED_MAIL_NOT_SENT);
    // A seam value of 0 means the normal 60 seconds.
    uint32_t deadlineMs = EdGetSeams()->sendDeadlineMs;
    state->deadline = GetTickCount() + (deadlineMs ? deadlineMs : ED_SEND_DEADLINE_MS);
    state->sending = true;
    // No real count of seconds has this value, so the next call is sure to write the caption.
    state->secondsShown = ~0u;
    IEdUpdateSendButton(dialog, state);
    SetTimer(dialog, ED_TIMER_ID, ED_TIMER_MS, nullptr);
}

void IEdOnTimer(HWND dialog, EdDialogState* state) {
    // Read once, so that all the tests below judge the same value even if the sender finishes
    // meanwhile. A mail that was sent counts as sent even past the deadline; a result still at -1
    // by then is handled as a failure.
    LONG result = state->result;
    bool late = LONG(GetTickCount() - state->deadline) >= 0;
    if (result < 0 && !late) {
        IEdUpdateSendButton(dialog, state);
        return;
    }
    // Stopped before any message box, because the box dispatches messages and further ticks would
    // enter here again. Clearing sending also makes the dialog procedure ignore a tick already
    // queued.
    KillTimer(dialog, ED_TIMER_ID);
    state->sending = false;
    ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
    if (result == LONG(ED_MAIL_SENT)) {
        IEdMessage(EdGetDialogText(6));
        IEdClose(dialog, state);
    } else {
        // The player closes the dialog from its title bar.
        IEdEndSender(state);
        IEdMessage(EdGetDialogText(7));
    }
}

void IEdInit(HWND dialog, EdDialogState* state) {
    // Later messages find the state here; those that arrive before WM_INITDIALOG see null.
    SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(state));
    static const struct {
        WORD id;
        uint32_t text;
    } texts[] = {{ID_TEXT_1, 2}, {ID_TEXT_2, 3},      {ID_DETAILS, 9}, {IDOK, 0},
                 {IDCANCEL, 1},  {ID_NOTES_LABEL, 4}, {ID_REPLY, 5}};
    for (const auto& item : texts)
        SetDlgItemTextA(dialog, item.id, EdGetDialogText(item.text));
    HWND report = GetDlgItem(dialog, ID_REPORT);
    // A limit of 0 stands for the largest the control allows.
    SendMessageW(report, EM_LIMITTEXT, 0, 0);
    SetWindowTextA(report, state->text);
    state->font = CreateFontW(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                              FIXED_PITCH | FF_MODERN, L"Courier New");
    // The control uses the font without owning it; EdDialogRun deletes it once the dialog is gone.
    // Without the font the report keeps the one of the dialog.
    if (state->font)
        SendMessageW(report, WM_SETFONT, WPARAM(state->font), FALSE);
    SendDlgItemMessageW(dialog, ID_NOTES, EM_LIMITTEXT, ED_NOTES_CHARS, 0);
    CheckDlgButton(dialog, ID_REPLY, BST_CHECKED);
    SetFocus(GetDlgItem(dialog, ID_NOTES));
}

INT_PTR CALLBACK IEdDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<EdDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<EdDialogState*>(lParam);
        IEdInit(dialog, state);
        if (EdGetSeams()->onDialog)
            EdGetSeams()->onDialog(dialog);
        return FALSE; // the focus is set
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ID_DETAILS:
            IEdShowDetails(dialog);
            return TRUE;
        case IDOK:
            // The button has three phases: the first press sends, a press while sending cancels
            // and closes, and after a failed attempt it does nothing, because sent stays set.
            if (state->sending)
                IEdClose(dialog, state);
            else if (!state->sent)
                IEdStartSend(dialog, state);
            return TRUE;
        case IDCANCEL:
            IEdClose(dialog, state);
            return TRUE;
        }
        break;
    case WM_TIMER:
        if (wParam == ED_TIMER_ID && state->sending)
            IEdOnTimer(dialog, state);
        return TRUE;
    }
    return FALSE;
}

// The graphics device window of this process owns the dialog; a top-most one is
// moved out of the way.
HWND IEdFindOwner() {
    HWND window = FindWindowW(L"Hollowmere_Dx_Window_Class", nullptr);
    if (!window)
        return nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The class name may also match a window of another running process, which must be neither
    // owner nor hidden.
    if (process != GetCurrentProcessId())
        return nullptr;
    if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) {
        ShowWindow(window, SW_HIDE);
        if (HWND next = GetWindow(window, GW_HWNDNEXT))
            SetForegroundWindow(next);
    }
    return window;
}

} // namespace

// Returns only when the dialog has closed, so the texts and the mail area are borrowed for that
// long. A mail area too small for EdMailParams means no dialog at all.
void EdDialogRun(const char* label, const char* path, int line, const char* reportText,
                 void* mailArea, uint32_t mailAreaBytes) {
    if (mailAreaBytes < sizeof(EdMailParams))
        return;
    EdDialogState state = {};
    state.label = label;
    state.path = path;
    state.line = line;
    state.text = reportText;
    state.params = static_cast<EdMailParams*>(mailArea);
    wchar_t title[MAX_PATH];
    int chars = MultiByteToWideChar(CP_ACP, 0, EdGetProgramName(), -1, title, MAX_PATH);
    // The count includes the terminator; a failed conversion gives 0 and leaves an empty title.
    title[chars > 0 ? chars - 1 : 0] = 0;
    static CEdTemplate s_template; // built where no stack is short
    s_template = CEdTemplate();
    IEdBuildTemplate(&s_template, title);
    HWND owner = IEdFindOwner();
    // ShowCursor keeps a counter, and the program may have hidden the cursor several times; it is
    // visible again from 0 upwards.
    while (ShowCursor(TRUE) < 0) {
    }
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), s_template.Get(), owner, &IEdDialogProc,
                            LPARAM(&state));
    // Covers a dialog that ended without IEdClose; otherwise the sender is already gone and this
    // does nothing.
    IEdEndSender(&state);
    if (state.font)
        DeleteObject(state.font);
}
