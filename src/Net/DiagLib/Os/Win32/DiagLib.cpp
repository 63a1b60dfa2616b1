// The utility's modal progress dialog: a label and a status per test and one button
// that cancels, then views the results.
#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Net/DiagLib/Os/Win32/DiagInt.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

namespace {

// Room for the whole template. The writer asserts against this size, so the buffer handed to it
// must have it.
constexpr uint32_t DLG_BYTES = 1024;
constexpr DWORD DIAG_DLG_STYLE = 0x90C80AC8;

// Appends to the template; overflow is a programmer's error.
class CDiagDlgWriter {
public:
    explicit CDiagDlgWriter(uint8_t* base) : m_base(base), m_curr(base) {}
    void Word(uint16_t value) { IPut(&value, 2); }
    void Dword(uint32_t value) { IPut(&value, 4); }
    // The terminator is part of the template: "MS Sans Serif" takes 14 units, 28 bytes.
    void Text(const char16_t* text) { IPut(text, (StrLen(text) + 1) * 2); }
    void AlignDword() {
        // Every write is an even number of bytes, so one zero word is enough: offset 30 goes to
        // 32. The offset counts from the base, which must itself lie on a 4-byte boundary.
        while ((m_curr - m_base) & 3)
            Word(0);
    }

private:
    void IPut(const void* data, uint32_t bytes) {
        uint8_t* dlgCurr = m_curr + bytes;
        uint8_t* dlgBase = m_base;
        // Checked before the copy, so a title that is too long asserts ahead of the write past the
        // buffer.
        ASSERT_MSG(dlgCurr <= dlgBase + DLG_BYTES, "dlgCurr < dlgBase + DLG_BYTES");
        memcpy(m_curr, data, bytes);
        m_curr = dlgCurr;
    }
    uint8_t* m_base;
    uint8_t* m_curr;
};

void IDiagDlgItem(CDiagDlgWriter& dlg, DWORD style, short x, short y, short cx, short cy,
                  uint32_t id, uint16_t classAtom) {
    // Windows expects each item of an extended template on a 4-byte boundary, and the text written
    // before it may end between two.
    dlg.AlignDword();
    dlg.Dword(0); // help id
    dlg.Dword(0); // extended style
    dlg.Dword(style);
    dlg.Word(uint16_t(x));
    dlg.Word(uint16_t(y));
    dlg.Word(uint16_t(cx));
    dlg.Word(uint16_t(cy));
    dlg.Dword(id);
    // 0xFFFF says that a class atom follows in place of a class name.
    dlg.Word(0xFFFF);
    dlg.Word(classAtom);
    dlg.Text(u"");
    dlg.Word(0); // no creation data
}

void IDiagBuildTemplate(uint8_t* base) {
    CDiagDlgWriter dlg(base);
    dlg.Word(1);      // version
    dlg.Word(0xFFFF); // extended template
    dlg.Dword(0);     // help id
    dlg.Dword(0);     // extended style
    dlg.Dword(DIAG_DLG_STYLE);
    // The item count: the button and two texts per test, 13 for six tests. It must match the items
    // written below.
    dlg.Word(1 + 2 * DIAG_TESTS);
    dlg.Word(0);
    dlg.Word(0);
    dlg.Word(190);
    dlg.Word(100);
    dlg.Word(0); // no menu
    dlg.Word(0); // the dialog class
    dlg.Text(ProductGetName());
    // Windows reads the font fields only when the dialog style asks for a font, so the style and
    // these fields have to be changed together.
    dlg.Word(11);        // points
    dlg.Word(FW_NORMAL); // weight
    dlg.Word(0);         // italic, character set
    dlg.Text(u"MS Sans Serif");
    IDiagDlgItem(dlg, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 70, 80, 50, 12,
                 DIAG_ID_BUTTON, 0x0080);
    for (uint32_t test = 0; test < DIAG_TESTS; ++test) {
        // Rows at 10, 20 and so on to 60 for the sixth test, above the button at 80.
        short y = short(10 + 10 * test);
        IDiagDlgItem(dlg, WS_CHILD | WS_VISIBLE, 10, y, 130, 8, DIAG_ID_LABEL + test, 0x0082);
        IDiagDlgItem(dlg, WS_CHILD | WS_VISIBLE, 140, y, 170, 8, DIAG_ID_STATUS + test, 0x0082);
    }
}

uint32_t IDiagGetState(HWND window) {
    return uint32_t(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The stored state and the button change together, and only here, so DiagCancel judges a click by
// what the button shows.
void DiagSetButtonState(HWND window, uint32_t state) {
    HWND button = GetDlgItem(window, DIAG_ID_BUTTON);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(state));
    switch (state) {
    case DIAG_STATE_RUNNING:
        SetWindowTextW(button, L"&Cancel");
        EnableWindow(button, TRUE);
        SetFocus(button);
        break;
    case DIAG_STATE_CANCELING:
        SetWindowTextW(button, L"Canceling");
        EnableWindow(button, FALSE);
        break;
    case DIAG_STATE_DONE:
        SetWindowTextW(button, L"&View results");
        EnableWindow(button, TRUE);
        // The focus is set again because a cancel that came too late to stop the run may have
        // disabled the button.
        SetFocus(button);
        break;
    default:
        ASSERT_NO_VALID_CASE(state);
    }
}

// Button clicks, Esc (which arrives as IDCANCEL, the button's id) and the close command all come
// here. While canceling nothing is done, since the test thread's last message decides what
// follows.
void DiagCancel(HWND window) {
    switch (IDiagGetState(window)) {
    case DIAG_STATE_RUNNING:
        DiagSignalCancel();
        DiagSetButtonState(window, DIAG_STATE_CANCELING);
        break;
    case DIAG_STATE_DONE:
        EndDialog(window, 1);
        break;
    default:
        break;
    }
}

INT_PTR CALLBACK DiagDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        DiagSetButtonState(window, DIAG_STATE_RUNNING);
        for (uint32_t test = 0; test < DIAG_TESTS; ++test)
            SetDlgItemTextA(window, int(DIAG_ID_LABEL + test), DiagGetTest(test)->title);
        if (HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)))
            SetClassLongPtrW(window, GCLP_HICON, LONG_PTR(icon));
        DiagStartTests(window, reinterpret_cast<const char16_t*>(lParam));
        return FALSE; // the button has the focus
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == DIAG_ID_BUTTON)
            DiagCancel(window);
        return TRUE;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of this wParam itself, so they are masked off before the
        // comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            DiagCancel(window);
            return TRUE;
        }
        return FALSE;
    case DIAG_MSG_STATUS:
        // Keeps the computed id within the status texts.
        if (wParam < DIAG_TESTS)
            SetDlgItemTextA(window, int(DIAG_ID_STATUS + wParam),
                            lParam ? "Complete" : "Testing...");
        return TRUE;
    case DIAG_MSG_STATE:
        DiagSetButtonState(window, uint32_t(wParam));
        return TRUE;
    case DIAG_MSG_END:
        // Posted after the canceled run has written its report; the result 0 makes DiagRun leave
        // that report unopened.
        EndDialog(window, 0);
        return TRUE;
    case WM_DESTROY:
        // Blocks until the test thread has ended, so that no test outlives the dialog or uses the
        // events after they are closed.
        DiagStop();
        return FALSE;
    default:
        return FALSE;
    }
}

intptr_t IDiagShellOpen(const char16_t* path) {
    if (DiagOpenProc open = IDiagSeam().open)
        return open(path);
    // ShellExecuteW returns a value above 32 on success; it is a number to compare, not a usable
    // handle.
    return intptr_t(ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(path), nullptr,
                                  nullptr, SW_SHOWNORMAL));
}

} // namespace

intptr_t DiagRun(const char16_t* reportPath) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    // The report is opened by its own full path, so the shell opens that file and
    // nothing it might find elsewhere by the name.
    char16_t path[DIAG_PATH_CHARS];
    if (!PathFromString(path, reportPath, DIAG_PATH_CHARS))
        StrCopy(path, reportPath, DIAG_PATH_CHARS);

    // Aligned because Windows wants the template on a 4-byte boundary and the writer counts its
    // padding from here.
    alignas(4) uint8_t dlgBase[DLG_BYTES] = {};
    IDiagBuildTemplate(dlgBase);

    HWND active = GetActiveWindow();
    // The dialog gets no owner window, so the active window is hidden by hand and has to be
    // brought back after the dialog.
    if (active)
        ShowWindow(active, SW_HIDE);
    INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<LPCDLGTEMPLATEW>(dlgBase), nullptr,
                                             DiagDlgProc, reinterpret_cast<LPARAM>(path));
    // The result 1 minimizes the window to make way for the report; 0 for a canceled run and -1
    // for a dialog that could not be created both show it again.
    if (active)
        ShowWindow(active, result > 0 ? SW_MINIMIZE : SW_SHOW);
    if (result > 0) {
        intptr_t opened = IDiagShellOpen(path);
        if (opened <= 32)
            LogMsg(LOG_ERROR, u"DiagRun(%s): open failed %d", path, int(opened));
    }
    return result;
}
