#include "Kv/Ui/UiRoot.h"

// The hardware self-test is the Windows program's.
void IUiRootStress() {}
