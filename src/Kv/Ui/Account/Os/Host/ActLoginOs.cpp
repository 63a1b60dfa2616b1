// Host build: no user-data folder and no diagnostics dialog.
#include "Kv/Ui/Account/ActDlgLogin.h"

#include "Base/Rtl/Str.h"

void IActDlgLoginNetDiagPath(char16_t* path, uint32_t chars) {
    StrCopy(path, u"NetworkDiag.log", chars);
}

void IActDlgLoginNetDiagRun(const char16_t*) {}
