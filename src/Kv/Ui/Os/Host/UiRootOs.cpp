#include "Kv/Ui/UiRoot.h"

// The hardware self-test, the window and its message boxes are the Windows program's.
void IUiRootStress() {}
void IUiRootMinimize() {}
void IUiRootSetCaption() {}
