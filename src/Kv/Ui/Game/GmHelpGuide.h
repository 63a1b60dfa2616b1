// The help guide's context (its help entries); empty until the help guide exists.
#pragma once

void HelpGuideContextCreate();
