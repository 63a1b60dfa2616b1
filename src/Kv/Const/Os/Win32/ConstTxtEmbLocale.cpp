// The embedded texts in the language of the system's locale.
#include "Base/Os/Win32/OsSys.h"
#include "Kv/Const/ConstTxtEmb.h"

const char* ConstTxtEmbGetText(uint32_t textEmb) {
    return ConstTxtEmbGetTextFor(textEmb, OsGetCodePageKind(), OsGetUserLanguage());
}
