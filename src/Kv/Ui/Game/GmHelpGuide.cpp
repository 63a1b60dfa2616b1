#include "Kv/Ui/Game/GmHelpGuide.h"

void HelpGuideContextCreate() {}
