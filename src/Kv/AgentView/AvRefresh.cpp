/*
 * Pushes a character's current ally highlight, selection marks and status-bar colour to its view
 * again, for one agent or for each id in the manager's table.
 */
#include "Kv/AgentView/AvRefresh.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharStatusBar.h"
#include "Kv/AgentView/AvSelect.h"

using IAgentView::CChar;

void AvRefreshCharacter(uint32_t agent) {
    CChar* view = AvCharFind(agent);
    if (!view)
        return;
    view->UpdateAllyHighlight();
    // For a current target this takes the target off and puts it back, so target messages may go
    // out again.
    AvSelectRefreshAgent(agent);
    AvCharStatusBarSetColor(&view->m_statusBar, view->GetDisplayColor(false));
}

void AvRefreshCharacters() {
    for (uint32_t id = 0; id < AvManagerTableCount(); ++id)
        AvRefreshCharacter(id);
}
