// The builder keeps its agent; the skill panel keeps its agent and the sealed-deck
// parameters. Everything else lives in the children and the preferences.
#include "Kv/Ui/Game/Deck/GmDeck.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstSealedDeck.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Game/GmContext.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// Style words handed to FrameCreate for the builder's and the panel's children; only their use
// below is fixed here, so a change shows up in each child created with that word.
constexpr uint32_t GM_DECK_CHILD_STYLE = 0x100;
constexpr uint32_t GM_DECK_BAND_STYLE = 0x300;
constexpr uint32_t GM_DECK_CAPTION_COLOR = 0xFFFFEAB8;
constexpr uint32_t GM_DECK_CAPTION_FORMAT = 16;
constexpr int32_t GM_DECK_CAPTION_FONT = 8;
constexpr uint32_t GM_DECK_BAR_STYLE = 0x11100, GM_DECK_LIST_STYLE = 0x1100;
constexpr uint32_t GM_DECK_VIEW_STYLE = 0x20000, GM_DECK_NOTICE_STYLE = 0x24100;
constexpr uint32_t GM_DECK_SHY_WATCH_BAR = 2;
constexpr uint32_t GM_DECK_MOUSE_DROPS = 8;
// Vertical gaps of the builder's column: the first lies between roster and band, the second under
// the attribute area.
constexpr float GM_DECK_ROSTER_GAP = 3, GM_DECK_ATTRIB_GAP = 6;
// Horizontal steps of the profession row: the indent before its first child, then the space before
// the caption and before the drop list.
constexpr float GM_DECK_ROW_LEFT = 1, GM_DECK_CAPTION_GAP = 10, GM_DECK_LIST_GAP = 5;
constexpr float GM_DECK_PANEL_LIST_GAP = 2;

// ----- Calls

AgentId IGmDeckHeroAgent(uint32_t* index) {
    // The enumeration moves *index on to its next entry, so callers only repeat the call; 0 means
    // there are no more heroes.
    const HeroActivated* hero = CharCliHeroEnumActivated(index);
    return hero ? hero->agent : 0;
}

// An agent's position among the activated heroes, counted from 0, so the third hero gives 2. ~0u
// says the agent is not one of them, and callers must test for it before doing arithmetic on the
// result.
uint32_t IGmDeckHeroIndex(AgentId agent) {
    uint32_t index = 0;
    // n counts the heroes passed, while index belongs to the enumeration; the two need not be
    // equal, so n is what is returned.
    for (uint32_t n = 0;; ++n) {
        const AgentId hero = IGmDeckHeroAgent(&index);
        if (!hero)
            return ~0u;
        if (hero == agent)
            return n;
    }
}

// Goes from agent to activated record to pool record. A break in either step gives 0, which
// GmDeckProfessionList shows like a hero whose flags are clear.
uint32_t IGmDeckHeroFlags(AgentId agent) {
    const HeroActivated* activated = CharCliHeroFindActivated(agent);
    const HeroPoolEntry* data = activated ? CharCliHeroFindData(activated->hero) : nullptr;
    if (!data) {
        // The server activated a hero it never described.
        LogMsg(LOG_ERROR, "GmDeck: hero agent %u has no pool record", agent);
        return 0;
    }
    return data->flags;
}

bool IGmDeckSealedMission() {
    return ConstSealedDeckIsMission(MissionCliGetMission());
}

// On false neither output is written, so the caller has to give both a value of its own first.
bool IGmDeckAttribPoints(AgentId agent, uint32_t* avail, uint32_t* total) {
    if (!CharCliAgentHasAttribs(agent))
        return false;
    *avail = CharCliAgentGetAttribPointsAvail(agent);
    *total = CharCliAgentGetAttribCounter(agent);
    return true;
}

// Only the skill is passed on; the copy number that the client also reports is dropped.
uint32_t IGmDeckHotKey(AgentId agent, uint32_t slot) {
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetHotKey(agent, slot, &skill, &copy);
    return skill;
}

// The entries are matched to the members of GmDeckCalls by position alone. Adding or moving a
// member there needs the same change here, or calls with equal signatures would be exchanged
// without a compile error.
const GmDeckCalls s_gmDeckDefaultCalls = {
    CharCliAgentGetControlled,
    [](AgentId agent) { return CharCliHeroFindActivated(agent) != nullptr; },
    IGmDeckHeroIndex,
    IGmDeckHeroFlags,
    CharCliAgentGetName,
    CharCliAgentGetProfessionPrimary,
    CharCliAgentGetProfessionSecondary,
    CharCliAgentGetProfessionSecondaryBits,
    IGmDeckAttribPoints,
    MissionCliGetMap,
    MissionCliIsMissionChapter5,
    IGmDeckSealedMission,
    GmDeckSkillPanelFill,
    CharCliSendSetProfessionSecondary,
    CommCliShowText,
    IGmDeckHotKey,
};
// The functions below reach the client through this pointer, so a test can replace the answers. It
// is never null, because GmDeckTestSetCalls turns null into the default table.
const GmDeckCalls* s_gmDeckCalls = &s_gmDeckDefaultCalls;

// Word messages carry their value in the pointer itself. The receiver casts it back through
// uintptr_t and must not dereference it.
const void* IGmDeckWord(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

// A frame of 0 is skipped, which lets callers pass the result of FrameGetChild without testing it.
void IGmDeckSendWord(FrameId frame, uint32_t msg, uint32_t value) {
    if (frame)
        FrameSendMessage(frame, msg, IGmDeckWord(value), nullptr);
}

// A child that does not exist counts as hidden, so the layout code can use one test for both
// cases.
bool IGmDeckShown(FrameId frame) {
    return frame && FrameIsShown(frame);
}

// ----- Builder

struct GmDeckBuilder {
    // The key by which IGmDeckBuilderOf finds the record.
    FrameId frame;
    // The agent shown, or 0 before the first selection and during destruction. GmDeckSelectAgent
    // is the place that changes it, since children, title and listeners must follow.
    AgentId agent;
};

// The builders alive (the game view makes one at a time); the dialog's user data is the
// game view's.
TArray<GmDeckBuilder*> s_gmDeckBuilders;

// The public functions get only a frame, so they look up its record here. The result is null for a
// frame that is no builder, or one whose record has already been taken out on destroy.
GmDeckBuilder* IGmDeckBuilderOf(FrameId frame) {
    for (GmDeckBuilder* builder : s_gmDeckBuilders)
        if (builder->frame == frame)
            return builder;
    return nullptr;
}

// A profession's name text; the server may name one outside the table.
uint32_t IGmDeckProfessionName(uint32_t profession) {
    // The range is tested before the name table is indexed; a bad number is logged and shown as
    // the empty text.
    if (profession >= CHAR_PROFESSIONS) {
        LogMsg(LOG_ERROR, "GmDeck: profession %u is outside the table", profession);
        return GM_DECK_TEXT_NONE;
    }
    // Profession 0 means that there is none, so it also gets the empty text.
    return profession ? ConstCharGetProfessionName(profession) : GM_DECK_TEXT_NONE;
}

// Makes the children first and selects the agent last, because the selection is sent to the
// children by code. agent may be null or point to 0; the roster and then the controlled agent
// decide in that case.
void IGmDeckBuilderCreate(GmDeckBuilder* builder, const AgentId* agent) {
    const FrameId frame = builder->frame;
    // The builder itself takes part in mouse handling for drops, which arrive as
    // FRAME_MSG_DRAG_OVER.
    FrameSetMouseInputMask(frame, GM_DECK_MOUSE_DROPS, 0);
    const bool chapter5 = s_gmDeckCalls->chapter5();
    // A chapter-5 mission keeps only the skill panel.
    const uint32_t hidden = chapter5 ? 0 : 1;
    // The word hidden is used as FrameShow's show argument: 1 shows a child, and 0, in a chapter-5
    // mission, hides it. The children are made in both cases, so code that looks them up has to
    // ask whether they are shown.
    if (FrameId attrib = FrameCreate(frame, GM_DECK_CHILD_STYLE, GM_DECK_CHILD_ATTRIB, GmDeckAttribProc,
                                     nullptr, nullptr)) {
        FrameAddClass(attrib, UiCtlPanelProc, 0u);
        FrameShow(attrib, hidden);
    }
    if (FrameId list = FrameCreate(frame, GM_DECK_CHILD_STYLE, GM_DECK_CHILD_PROFESSIONS,
                                   UiCtlDropListProc, nullptr, nullptr))
        FrameShow(list, hidden);
    if (FrameId menu = FrameCreate(frame, GM_DECK_CHILD_STYLE, GM_DECK_CHILD_TEMPLATES,
                                   TemplatesStorageMenuProc, nullptr, nullptr)) {
        // The menu is initialised before GmDeckSelectAgent sends it an agent.
        IGmDeckSendWord(menu, GM_DECK_TEMPLATES_MSG_INIT, 0);
        FrameShow(menu, hidden);
    }
    if (FrameId band = FrameCreate(frame, GM_DECK_BAND_STYLE, GM_DECK_CHILD_BAND, UiCtlBandProc,
                                   nullptr, nullptr))
        FrameShow(band, hidden);
    if (FrameId caption = FrameCreate(frame, GM_DECK_CHILD_STYLE, GM_DECK_CHILD_CAPTION, CtlTextProc,
                                      nullptr, nullptr)) {
        CtlTextSetCodedText(caption, TextEncodeId(GM_DECK_TEXT_PROFESSION_CAPTION));
        FrameSendMessage(caption, CTL_TEXT_MSG_SET_COLOR, IGmDeckWord(GM_DECK_CAPTION_COLOR), nullptr);
        FrameSendMessage(caption, CTL_TEXT_MSG_SET_FLAGS, IGmDeckWord(GM_DECK_CAPTION_FORMAT), nullptr);
        FrameSetTextStyle(caption, GM_DECK_CAPTION_FONT);
        FrameShow(caption, hidden);
    }
    const FrameId roster = FrameCreate(frame, GM_DECK_CHILD_STYLE, GM_DECK_CHILD_ROSTER,
                                       GmPosseRosterProc, nullptr, nullptr);
    if (roster)
        FrameShow(roster, hidden);
    // No FrameShow call depends on the chapter here, which is how the skill panel stays when its
    // siblings are hidden.
    FrameCreate(frame, GM_DECK_CHILD_STYLE, GM_DECK_CHILD_SKILLS, GmDeckSkillPanelProc, nullptr,
                nullptr);

    if (roster && agent && *agent)
        IGmDeckSendWord(roster, GM_DECK_ROSTER_MSG_SELECT, *agent);
    // The roster answers with its selected agent; until it answers, the one asked for,
    // else the player.
    uint32_t selected = agent && *agent ? *agent : s_gmDeckCalls->controlled();
    if (roster)
        FrameSendMessage(roster, GM_DECK_MSG_AGENT, nullptr, &selected);
    // The new record still holds agent 0, so a real agent passes the test for a change and fills
    // the drop list, the children and the title.
    GmDeckSelectAgent(frame, selected);
    // The flag is cleared only when the attribute area is really on show; a chapter-5 mission
    // hides the area and leaves the flag as it was.
    if (IGmDeckShown(FrameGetChild(frame, GM_DECK_CHILD_ATTRIB)))
        PrefSetFlag(GM_DECK_PREF_ATTRIB_SEEN, 0);
    // Subscribed after the children exist and the agent is set, so the handlers find a complete
    // builder.
    for (uint32_t msg : {uint32_t(UI_MSG_PROFESSION_BITS), uint32_t(UI_MSG_PROFESSION),
                         UI_MSG_DECK_AGENT_QUERY})
        FrameSubscribe(frame, msg);
}

// Stacks the children from the top down. Each placed row is taken off the margins rectangle and
// the skill panel gets the rest. The y axis points up: y1 is the top edge, and a frame's position
// is its lower left corner.
void IGmDeckBuilderLayout(FrameId frame, float w, float h) {
    Rect2f margins = {0, 0, w, h};
    const FrameId roster = FrameGetChild(frame, GM_DECK_CHILD_ROSTER);
    const FrameId band = FrameGetChild(frame, GM_DECK_CHILD_BAND);
    // If either of the two is shown, both are placed; in a chapter-5 mission both are hidden and
    // the gap goes with them.
    if (IGmDeckShown(roster) || IGmDeckShown(band)) {
        if (roster)
            FrameMarginsPlace(roster, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP,
                              &margins, nullptr);
        FrameMarginsShrink(GM_DECK_ROSTER_GAP, FRAME_MARGINS_TOP, &margins);
        if (band)
            FrameMarginsPlace(band, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP,
                              &margins, nullptr);
    }
    const FrameId list = FrameGetChild(frame, GM_DECK_CHILD_PROFESSIONS);
    const FrameId caption = FrameGetChild(frame, GM_DECK_CHILD_CAPTION);
    const FrameId menu = FrameGetChild(frame, GM_DECK_CHILD_TEMPLATES);
    if (IGmDeckShown(list) || IGmDeckShown(caption) || IGmDeckShown(menu)) {
        const Coord2f avail = {margins.x1 - margins.x0, margins.y1 - margins.y0};
        Coord2f sizes[3] = {};
        // Left to right order of the row; sizes and gaps use the same indices, so the three arrays
        // must be reordered together.
        const FrameId row[3] = {menu, caption, list};
        float height = 0;
        // All three are measured before one is placed, because the tallest sets the row height on
        // which the others are centred.
        for (int i = 0; i < 3; ++i)
            if (row[i]) {
                sizes[i] = FrameMeasure(row[i], avail);
                height = std::max(height, sizes[i].y);
            }
        const float top = margins.y1;
        float x = margins.x0 + GM_DECK_ROW_LEFT;
        const float gaps[3] = {0, GM_DECK_CAPTION_GAP, GM_DECK_LIST_GAP};
        for (int i = 0; i < 3; ++i) {
            // A missing child takes neither width nor gap, so the next one moves left into its
            // place.
            if (!row[i])
                continue;
            x += gaps[i];
            float width = sizes[i].x;
            // The drop list comes last and takes the width that is left. The tiny lower bound
            // keeps the width positive when menu and caption already fill the row.
            if (row[i] == list)
                width = std::max(margins.x1 - x, 0.000001f);
            // Centres the child in the row. With a row height of 24 and a child 16 high, its lower
            // edge is top - 24 + 4, leaving 4 units above and below.
            FrameSetRect(row[i], {x, top - height + (height - sizes[i].y) / 2}, {width, sizes[i].y});
            x += width;
        }
        // The rectangle has only been read so far, so the row's height is taken off here, once for
        // all three.
        FrameMarginsShrink(height, FRAME_MARGINS_TOP, &margins);
    }
    const FrameId attrib = FrameGetChild(frame, GM_DECK_CHILD_ATTRIB);
    // The area reports its height by FRAME_MSG_MEASURE, so a closed attribute list makes this row
    // shorter and the skill panel taller.
    if (IGmDeckShown(attrib)) {
        FrameMarginsPlace(attrib, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP,
                          &margins, nullptr);
        FrameMarginsShrink(GM_DECK_ATTRIB_GAP, FRAME_MARGINS_TOP, &margins);
    }
    const FrameId panel = FrameGetChild(frame, GM_DECK_CHILD_SKILLS);
    // Placed last, since it fills whatever the rows above have left; in a chapter-5 mission that
    // is the whole client area.
    if (IGmDeckShown(panel))
        FrameMarginsPlace(panel, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins, nullptr);
}

// ----- Attribute area

struct GmDeckAttrib {
    FrameId frame;
    // 0 until the builder sends GM_DECK_MSG_AGENT; the title then stays empty.
    AgentId agent;
};

constexpr uint32_t GM_DECK_ATTRIB_LIST_STYLE = 0x1300, GM_DECK_ATTRIB_HEADER_STYLE = 0x300;
constexpr uint32_t GM_DECK_ATTRIB_HEADER_PLACE =
    FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP;
// Unlike the header, the list is not stretched to the full width but keeps its own and stands at
// the left.
constexpr uint32_t GM_DECK_ATTRIB_LIST_PLACE = FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;

// Writes the available and total attribute points into the header. Without an agent, or for one
// without attributes, the empty text replaces the numbers, so those of an earlier agent do not
// stay behind.
void IGmDeckAttribTitle(const GmDeckAttrib& area) {
    const FrameId header = FrameGetChild(area.frame, GM_DECK_ATTRIB_CHILD_HEADER);
    if (!header)
        return;
    uint32_t avail = 0, total = 0;
    if (area.agent && s_gmDeckCalls->attribPoints(area.agent, &avail, &total)) {
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, avail),
                                    TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST + 1, total),
                                    TEXT_PARAM_END};
        FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                         TextEncodeIdParams(GM_DECK_TEXT_ATTRIB_POINTS, params), nullptr);
    } else {
        FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, TextEncodeId(GM_DECK_TEXT_NONE), nullptr);
    }
}

void IGmDeckAttribCreate(GmDeckAttrib* area) {
    const FrameId frame = area->frame;
    // The preference holds the open state between builders; list and header both start from it, so
    // they agree from the beginning.
    const uint32_t open = PrefGetFlag(GM_DECK_PREF_ATTRIB_OPEN) != 0;
    if (FrameId list = FrameCreate(frame, GM_DECK_ATTRIB_LIST_STYLE, GM_DECK_ATTRIB_CHILD_LIST,
                                   GmAttribListProc, nullptr, nullptr))
        FrameShow(list, open);
    if (FrameId header = FrameCreate(frame, GM_DECK_ATTRIB_HEADER_STYLE, GM_DECK_ATTRIB_CHILD_HEADER,
                                     UiCtlGroupHeaderProc, nullptr, nullptr))
        IGmDeckSendWord(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open);
    // The agent is still 0 here, so this sets the empty title; the numbers come with the agent
    // message.
    IGmDeckAttribTitle(*area);
    // Both point messages are needed because the title shows both numbers; the preference message
    // is what opens and closes the list.
    for (uint32_t msg : {uint32_t(UI_MSG_ATTRIB_POINTS), uint32_t(UI_MSG_ATTRIB_POINTS_TOTAL), UI_MSG_PREF_FLAG})
        FrameSubscribe(frame, msg);
}

// One walk serves both measuring and placing, so the size reported to the parent and the
// rectangles given to the children follow the same rules. With apply set the children are moved
// and the returned size stays 0; otherwise nothing moves and the size is added up.
Coord2f IGmDeckAttribPlace(FrameId frame, float w, float h, bool apply) {
    Rect2f margins = {0, 0, w, h};
    Coord2f used = {0, 0};
    const FrameId header = FrameGetChild(frame, GM_DECK_ATTRIB_CHILD_HEADER);
    const FrameId list = FrameGetChild(frame, GM_DECK_ATTRIB_CHILD_LIST);
    // The header is handled first because it takes its height off the top of the margins before
    // the list gets its turn.
    if (header) {
        if (apply)
            FrameMarginsPlace(header, GM_DECK_ATTRIB_HEADER_PLACE, &margins, nullptr);
        else
            FrameMarginsMeasure(header, GM_DECK_ATTRIB_HEADER_PLACE, &margins, &used, nullptr);
    }
    // A closed list is hidden and left out, so the area shrinks to its header.
    if (IGmDeckShown(list)) {
        if (apply)
            FrameMarginsPlace(list, GM_DECK_ATTRIB_LIST_PLACE, &margins, nullptr);
        else
            FrameMarginsMeasure(list, GM_DECK_ATTRIB_LIST_PLACE, &margins, &used, nullptr);
    }
    return used;
}

// ----- Skill panel

struct GmDeckPanel {
    FrameId frame;
    // Also selects the scroll word, so the old position has to be stored before this changes.
    AgentId agent;
    // The parameters handed to the fill call. They start from the preferences in a sealed mission
    // and are replaced by the sealed-deck messages.
    GmDeckSealed sealed;
};

// The game-UI context's word that remembers the agent's list position; null for an agent
// that has none.
uint32_t* IGmDeckScrollWord(AgentId agent) {
    // Agent 0 is refused first; otherwise it would match a controlled agent of 0 and take the
    // player's word.
    if (!agent)
        return nullptr;
    uint32_t index;
    // Word 0 belongs to the controlled agent and word n + 1 to hero n, so the third hero, index 2,
    // uses word 3.
    if (agent == s_gmDeckCalls->controlled()) {
        index = 0;
    } else {
        const uint32_t hero = s_gmDeckCalls->heroIndex(agent);
        // Tested before 1 is added: the ~0u for an unknown hero would wrap to 0 and land on the
        // player's word. The limit is one less than the array's size because of the player's place
        // at the front.
        if (hero >= GM_CONTEXT_DECK_MEMBERS - 1)
            return nullptr;
        index = hero + 1;
    }
    // The pointer leads into the shared game context, so a write through it outlives this panel;
    // the caller does not own it.
    return &GmContextGet()->deckBuilderState[index];
}

// Asks the list for its position and keeps it for the agent shown now. It has to run while both
// the list and the old agent are still in place.
void IGmDeckPanelStoreScroll(const GmDeckPanel& panel) {
    uint32_t* word = IGmDeckScrollWord(panel.agent);
    const FrameId list = FrameGetChild(panel.frame, GM_DECK_PANEL_CHILD_LIST);
    if (!word || !list)
        return;
    // Starts from the remembered value, so a list that does not answer leaves the word unchanged.
    uint32_t position = *word;
    FrameSendMessage(list, GM_DECK_LIST_MSG_GET_SCROLL, nullptr, &position);
    *word = position;
}

// Either sign is enough, the mission flag or the mission type. The mission client is asked
// directly here, not through the calls table.
bool IGmDeckPvp() {
    return (MissionCliGetMissionFlags() & GM_DECK_PVP_MISSION_FLAG) ||
           MissionCliGetMissionType() == GM_DECK_PVP_MISSION_TYPE;
}

// Shows the children that belong to the present mode: list mode has the bar with the list or its
// notice, the other mode only the description view. It goes by which children exist, so it must
// run again after a notice is made or destroyed.
void IGmDeckPanelVisibility(const GmDeckPanel& panel) {
    const FrameId frame = panel.frame;
    const bool list = PrefGetFlag(GM_DECK_PREF_LIST_MODE) != 0;
    const FrameId empty = FrameGetChild(frame, GM_DECK_PANEL_CHILD_EMPTY);
    if (FrameId view = FrameGetChild(frame, GM_DECK_PANEL_CHILD_VIEW))
        FrameShow(view, !list);
    for (int32_t code : {GM_DECK_PANEL_CHILD_BAR, GM_DECK_PANEL_CHILD_EMPTY, GM_DECK_PANEL_CHILD_LOCKED})
        if (FrameId child = FrameGetChild(frame, code))
            FrameShow(child, list);
    // The notice takes the list's place: as long as it exists the list stays hidden, even in list
    // mode.
    if (FrameId skills = FrameGetChild(frame, GM_DECK_PANEL_CHILD_LIST))
        FrameShow(skills, list && !empty);
    // The toggle is shown in both modes, being the way back from either.
    if (FrameId toggle = FrameGetChild(frame, GM_DECK_PANEL_CHILD_TOGGLE))
        FrameShow(toggle, 1);
}

// Makes a text that lies over its siblings, with a tip class added. Returns 0 if the frame could
// not be created. Its visibility is left to IGmDeckPanelVisibility.
FrameId IGmDeckNotice(FrameId panel, int32_t code, FrameProc proc, uint32_t text) {
    const FrameId notice = FrameCreate(panel, GM_DECK_NOTICE_STYLE, code, proc, nullptr, nullptr);
    if (!notice)
        return 0;
    FrameAddClass(notice, UiCtlTipProc, 0u);
    FrameSetLayer(notice, 1);
    // The watch message belongs to the shy text class, so a plain text notice does not get it.
    if (proc == UiCtlTextShyProc)
        IGmDeckSendWord(notice, UI_CTL_TEXT_SHY_MSG_WATCH, GM_DECK_SHY_WATCH_BAR);
    CtlTextSetCodedText(notice, TextEncodeId(text));
    return notice;
}

// Rebuilds the list from nothing for the panel's agent and sealed parameters, then brings the
// empty notice and the scroll position into line. Without a list frame there is nothing to do.
void IGmDeckPanelFill(GmDeckPanel* panel) {
    const FrameId list = FrameGetChild(panel->frame, GM_DECK_PANEL_CHILD_LIST);
    if (!list)
        return;
    FrameSendMessage(list, GM_DECK_LIST_MSG_CLEAR, nullptr, nullptr);
    TArray<uint32_t> skills;
    // Without an agent no skills are gathered; the list stays empty and the notice appears.
    if (panel->agent)
        s_gmDeckCalls->fill(panel->agent, panel->sealed, &skills);
    for (uint32_t skill : skills) {
        const GmDeckListAdd add = {skill, 0};
        FrameSendMessage(list, GM_DECK_LIST_MSG_ADD, &add, nullptr);
    }
    // The list answers whether it is empty; until it does, by what was put in.
    uint32_t empty = skills.Count() == 0;
    FrameSendMessage(list, GM_DECK_LIST_MSG_IS_EMPTY, nullptr, &empty);
    const FrameId notice = FrameGetChild(panel->frame, GM_DECK_PANEL_CHILD_EMPTY);
    // The notice is created or destroyed only when the answer changes, and only then does
    // visibility have to be worked out again.
    if (empty && !notice) {
        IGmDeckNotice(panel->frame, GM_DECK_PANEL_CHILD_EMPTY, CtlTextProc, GM_DECK_TEXT_EMPTY);
        IGmDeckPanelVisibility(*panel);
    } else if (!empty && notice) {
        FrameDestroy(notice);
        IGmDeckPanelVisibility(*panel);
    }
    // Comes after the rows are in, as a position means nothing in a cleared list. The word is the
    // one last stored, on a change of agent or when the list was destroyed.
    if (const uint32_t* word = IGmDeckScrollWord(panel->agent))
        IGmDeckSendWord(list, GM_DECK_LIST_MSG_SET_SCROLL, *word);
}

void IGmDeckPanelSetAgent(GmDeckPanel* panel, AgentId agent) {
    // The same agent again would clear and refill the list for no gain, so it ends here.
    if (agent == panel->agent)
        return;
    // Must come before the assignment: the scroll word is chosen by panel.agent, and afterwards
    // the old agent's position would be written to the new agent's word.
    IGmDeckPanelStoreScroll(*panel);
    panel->agent = agent;
    const FrameId frame = panel->frame;
    // The agent goes to the page inside the view, since the page is what shows the descriptions.
    if (FrameId view = FrameGetChild(frame, GM_DECK_PANEL_CHILD_VIEW))
        IGmDeckSendWord(CtlViewGetPageFrame(view), GM_DECK_MSG_AGENT, agent);
    IGmDeckSendWord(FrameGetChild(frame, GM_DECK_PANEL_CHILD_BAR), GM_SK_BAR_MSG_SET_AGENT, agent);
    if (FrameId list = FrameGetChild(frame, GM_DECK_PANEL_CHILD_LIST)) {
        IGmDeckSendWord(list, GM_DECK_LIST_MSG_AGENT, agent);
        const char16_t* name = agent ? s_gmDeckCalls->agentName(agent) : nullptr;
        // Holds the encoded empty text that params may point to, so it has to live until the title
        // has been encoded.
        TextWordArray none;
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                          name ? name : TextEncodeIdTo(&none, GM_DECK_TEXT_NONE)),
            TEXT_PARAM_END};
        FrameSendMessage(list, GM_DECK_LIST_MSG_TITLE,
                         TextEncodeIdParams(GM_DECK_TEXT_LIST_TITLE, params), nullptr);
    }
    // Last, so that the list already has its agent and title when the skills arrive.
    IGmDeckPanelFill(panel);
}

// Lays out the two modes in turn. The bar is shown only in list mode and the view only in the
// other, so the toggle is placed by one branch or the other. As in the builder, y grows upwards.
void IGmDeckPanelLayout(FrameId frame, float w, float h) {
    Rect2f margins = {0, 0, w, h};
    const FrameId toggle = FrameGetChild(frame, GM_DECK_PANEL_CHILD_TOGGLE);
    const FrameId bar = FrameGetChild(frame, GM_DECK_PANEL_CHILD_BAR);
    if (IGmDeckShown(bar)) {
        // The bar sits in the lower half; what it takes stays off the bottom.
        margins.y1 = h / 2;
        // Receives the rectangle the bar was really given, from which the locked notice and the
        // toggle are placed.
        FrameMarginsParams placed = {};
        FrameMarginsPlace(bar, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_CENTER | FRAME_MARGINS_BOTTOM,
                          &margins, &placed);
        // Gives the upper half back. With h = 400 the bar is placed between 0 and 200, and the
        // list may then use everything from the bar's top edge up to 400.
        margins.y1 = h;
        // The locked notice covers exactly the bar.
        if (FrameId locked = FrameGetChild(frame, GM_DECK_PANEL_CHILD_LOCKED))
            FrameSetRect(locked, {placed.x, placed.y}, {placed.width, placed.height});
        if (toggle) {
            const Coord2f size = FrameMeasure(toggle, {w, h});
            // Centred on the bar and standing on its top edge: with the bar at x 50 and 200 wide,
            // a toggle 40 wide starts at 50 + 80 = 130.
            FrameSetRect(toggle, {placed.x + (placed.width - size.x) / 2, placed.y + placed.height},
                         size);
        }
    }
    const FrameId list = FrameGetChild(frame, GM_DECK_PANEL_CHILD_LIST);
    if (IGmDeckShown(list)) {
        FrameMarginsShrink(GM_DECK_PANEL_LIST_GAP, FRAME_MARGINS_BOTTOM, &margins);
        FrameMarginsParams placed = {};
        FrameMarginsPlace(list, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins, &placed);
        // The notice is kept at the list's rectangle, whichever of the two is visible.
        if (FrameId empty = FrameGetChild(frame, GM_DECK_PANEL_CHILD_EMPTY))
            FrameSetRect(empty, {placed.x, placed.y}, {placed.width, placed.height});
    } else if (FrameId empty = FrameGetChild(frame, GM_DECK_PANEL_CHILD_EMPTY)) {
        // The notice stands where the list would.
        Rect2f rest = margins;
        // Works on a copy, so the gap is not taken off the margins that the view uses below.
        FrameMarginsShrink(GM_DECK_PANEL_LIST_GAP, FRAME_MARGINS_BOTTOM, &rest);
        FrameSetRect(empty, {rest.x0, rest.y0}, {rest.x1 - rest.x0, rest.y1 - rest.y0});
    }
    const FrameId view = FrameGetChild(frame, GM_DECK_PANEL_CHILD_VIEW);
    if (IGmDeckShown(view)) {
        // Lets the toggle reach 2 units above the panel's top edge; the view gets the rest after a
        // further gap of 4.
        margins.y1 += 2;
        if (toggle)
            FrameMarginsPlace(toggle, FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_CENTER | FRAME_MARGINS_TOP,
                              &margins, nullptr);
        FrameMarginsShrink(4, FRAME_MARGINS_TOP, &margins);
        FrameMarginsPlace(view, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins, nullptr);
    }
}

// Away from an outpost, where map() is not 0, the bar gets a locked notice, with a text of its own
// in chapter 5. A notice that is already there is kept. The caller must settle visibility
// afterwards, as a new notice has to be hidden outside list mode.
void IGmDeckPanelLocked(const GmDeckPanel& panel) {
    const FrameId frame = panel.frame;
    const FrameId locked = FrameGetChild(frame, GM_DECK_PANEL_CHILD_LOCKED);
    const bool outpost = s_gmDeckCalls->map() == 0;
    if (!outpost && !locked)
        IGmDeckNotice(frame, GM_DECK_PANEL_CHILD_LOCKED, UiCtlTextShyProc,
                      s_gmDeckCalls->chapter5() ? GM_DECK_TEXT_LOCKED_CHAPTER5 : GM_DECK_TEXT_LOCKED);
    else if (outpost && locked)
        FrameDestroy(locked);
}

// The panel subscribes to each of these. A new entry also needs its case in IGmDeckPanelUiMsg,
// where an unknown message is ignored.
constexpr uint32_t s_gmDeckPanelUiMsgs[] = {
    UI_MSG_PROFESSION,     UI_MSG_SKILL_COPY_ADDED, UI_MSG_SKILL_BAR,   UI_MSG_SKILL_AVAILABLE,
    UI_MSG_SKILL_COPY_REMOVED, UI_MSG_SKILL_UNLOCKED, UI_MSG_SKILL_UNLOCKS, UI_MSG_PREF_FLAG,
    UI_MSG_SEALED_SEED,    UI_MSG_SEALED_DECK_FILTER,
};

void IGmDeckPanelCreate(GmDeckPanel* panel) {
    const FrameId frame = panel->frame;
    if (FrameId toggle = FrameCreate(frame, GM_DECK_CHILD_STYLE, GM_DECK_PANEL_CHILD_TOGGLE,
                                     GmDeckToggleProc, nullptr, nullptr)) {
        // Raised to the same layer as the notices, above the siblings left at their default.
        FrameSetLayer(toggle, 1);
        // The check is the reverse of the preference: checked stands for the description view,
        // unchecked for the list. The UI_MSG_PREF_FLAG case keeps to the same rule.
        IGmDeckSendWord(toggle, CTL_BTN_MSG_SET_CHECK, !PrefGetFlag(GM_DECK_PREF_LIST_MODE));
    }
    if (FrameId view = FrameCreate(frame, GM_DECK_VIEW_STYLE, GM_DECK_PANEL_CHILD_VIEW, UiCtlViewProc,
                                   nullptr, nullptr))
        CtlViewCreatePage(view, 0, GmDeckDescPageProc, nullptr);
    FrameCreate(frame, GM_DECK_BAR_STYLE, GM_DECK_PANEL_CHILD_BAR, GmSkBarFrameProc, nullptr, nullptr);
    if (FrameId list = FrameCreate(frame, GM_DECK_LIST_STYLE, GM_DECK_PANEL_CHILD_LIST, GmCtlSkListProc,
                                   nullptr, nullptr))
        IGmDeckSendWord(list, GM_DECK_LIST_MSG_BUILDER, 1);
    GmDeckSealed& sealed = panel->sealed;
    sealed = {};
    // Outside a sealed mission the parameters stay cleared. The preferences supply seed, count and
    // the five groups; allProfessions is not read here and stays false until a filter message sets
    // it.
    if (s_gmDeckCalls->sealedMission()) {
        sealed.seed = PrefGetValue(GM_DECK_PREF_SEALED_SEED);
        sealed.count = PrefGetValue(GM_DECK_PREF_SEALED_COUNT);
        for (uint32_t g = 0; g < 5; ++g)
            sealed.groups[g] = uint8_t(PrefGetFlag(GM_DECK_PREF_SEALED_GROUP_FIRST + g) != 0);
    }
    // A seed of 0 means there is no sealed deck to announce in chat.
    if (sealed.seed)
        s_gmDeckCalls->showText(GM_DECK_CHAT_CHANNEL, TextEncodeId(GM_DECK_TEXT_SEALED));
    // The agent is still 0, so this first fill makes the empty notice; the builder's agent message
    // fills the list properly. Visibility comes last of the three because the two calls before it
    // may create notices.
    IGmDeckPanelFill(panel);
    IGmDeckPanelLocked(*panel);
    IGmDeckPanelVisibility(*panel);
    for (uint32_t msg : s_gmDeckPanelUiMsgs)
        FrameSubscribe(frame, msg);
}

// The first word of a UI message's record (the agent or the skill).
uint32_t IGmDeckFirstWord(const void* param) {
    // A missing record gives 0. The callers that compare agents first make sure that their own
    // agent is not 0, so this never matches by accident.
    return param ? *static_cast<const uint32_t*>(param) : 0;
}

// Puts a single skill into the list without the clearing and scrolling of a full fill. A number
// from outside the skill table is logged and dropped before it can be used as an index.
void IGmDeckPanelAdd(GmDeckPanel* panel, uint32_t skill) {
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "GmDeck: skill %u is outside the skill table", skill);
        return;
    }
    // The list shows the variant of the skill that fits the mission, PvP or not.
    const GmDeckListAdd add = {GmDeckSkillVariant(skill, IGmDeckPvp()), 0};
    if (FrameId list = FrameGetChild(panel->frame, GM_DECK_PANEL_CHILD_LIST))
        FrameSendMessage(list, GM_DECK_LIST_MSG_ADD, &add, nullptr);
}

// Decides by the kind of agent shown: the controlled character and heroes learn of their skills
// through different messages, so each case first tests which of them the panel is showing.
void IGmDeckPanelUiMsg(GmDeckPanel* panel, uint32_t msg, const void* param) {
    const AgentId agent = panel->agent;
    // Both tests are false while no agent is set, so the skill messages then do nothing.
    const bool player = agent && agent == s_gmDeckCalls->controlled();
    const bool hero = agent && s_gmDeckCalls->isActivatedHero(agent);
    switch (msg) {
    // A hero's list is filled again when its profession changes; for the player this message alone
    // does nothing here.
    case UI_MSG_PROFESSION:
        if (hero && IGmDeckFirstWord(param) == agent)
            IGmDeckPanelFill(panel);
        break;
    // Only in a chapter-5 mission does a changed bar lead to a new fill, and only for the agent
    // shown.
    case UI_MSG_SKILL_BAR:
        if (agent && IGmDeckFirstWord(param) == agent && s_gmDeckCalls->chapter5())
            IGmDeckPanelFill(panel);
        break;
    case UI_MSG_SKILL_AVAILABLE:
        if (player)
            IGmDeckPanelFill(panel);
        break;
    // One copy more or less changes one row, so the list is not filled again; the record's first
    // word is the skill.
    case UI_MSG_SKILL_COPY_ADDED:
        if (player && param)
            IGmDeckPanelAdd(panel, IGmDeckFirstWord(param));
        break;
    case UI_MSG_SKILL_COPY_REMOVED:
        if (player && param)
            IGmDeckSendWord(FrameGetChild(panel->frame, GM_DECK_PANEL_CHILD_LIST), GM_DECK_LIST_MSG_REMOVE,
                            IGmDeckFirstWord(param));
        break;
    case UI_MSG_SKILL_UNLOCKED:
        if (hero && param)
            IGmDeckPanelAdd(panel, IGmDeckFirstWord(param));
        break;
    case UI_MSG_SKILL_UNLOCKS:
        if (hero)
            IGmDeckPanelFill(panel);
        break;
    // Here param is the seed itself and not a pointer to a record. The seed comes with the fixed
    // count and with all groups switched on; allProfessions keeps its value.
    case UI_MSG_SEALED_SEED:
        panel->sealed.seed = uint32_t(uintptr_t(param));
        panel->sealed.count = GM_DECK_SEALED_SEED_COUNT;
        for (uint8_t& group : panel->sealed.groups)
            group = 1;
        IGmDeckPanelFill(panel);
        break;
    case UI_MSG_SEALED_DECK_FILTER:
        // The filter replaces the whole set of parameters, with each group brought to 0 or 1; a
        // null record changes nothing.
        if (const auto* filter = static_cast<const GmDeckSealedFilterMsg*>(param)) {
            panel->sealed.seed = filter->seed;
            panel->sealed.count = filter->count;
            for (uint32_t g = 0; g < 5; ++g)
                panel->sealed.groups[g] = uint8_t(filter->groups[g] != 0);
            panel->sealed.allProfessions = filter->allProfessions != 0;
            IGmDeckPanelFill(panel);
        }
        break;
    // The click on the toggle only writes the preference; its effect happens here, so a change
    // made elsewhere takes the same path.
    case UI_MSG_PREF_FLAG:
        if (const auto* pref = static_cast<const PrefMsg*>(param);
            pref && pref->pref == GM_DECK_PREF_LIST_MODE) {
            IGmDeckSendWord(FrameGetChild(panel->frame, GM_DECK_PANEL_CHILD_TOGGLE),
                            CTL_BTN_MSG_SET_CHECK, pref->word == 0);
            IGmDeckPanelVisibility(*panel);
            // The two modes place the toggle and their children differently, so a change of
            // visibility alone would leave old rectangles.
            FrameInvalidateLayout(panel->frame, 1);
        }
        break;
    default:
        break;
    }
}

} // namespace

// ----- Builder

void GmDeckProfessionList(FrameId builder) {
    // The builder must be registered already; during creation that holds because its record is
    // added before the children are made.
    const GmDeckBuilder* window = IGmDeckBuilderOf(builder);
    ASSERT_MSG(window, "builder");
    const FrameId list = FrameGetChild(builder, GM_DECK_CHILD_PROFESSIONS);
    if (!list)
        return;
    // The rows are always built anew, and with no agent the list stays empty and is handed to the
    // enabling rule with 0 entries.
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    const AgentId agent = window->agent;
    uint32_t entries = 0;
    if (agent) {
        const uint32_t primary = s_gmDeckCalls->primary(agent);
        const uint32_t secondary = s_gmDeckCalls->secondary(agent);
        const bool hero = s_gmDeckCalls->isActivatedHero(agent);
        // Heroes choose from a fixed set of secondary professions; for others the agent's own bits
        // decide.
        const uint32_t mask = hero ? GM_DECK_HERO_SECONDARIES : s_gmDeckCalls->secondaryBits(agent);
        GmDeckProfessionEntries rows;
        // The rules turn professions and mask into row values and the row to select. A value of 0
        // stands for the primary profession alone, any other is the secondary to pair with it.
        GmDeckProfessionListRules(primary, secondary, mask, &rows);
        // Heroes get a suffix on every row, chosen by whether their flags are zero; 0 means no
        // suffix.
        const uint32_t heroText =
            hero ? (s_gmDeckCalls->heroFlags(agent) ? GM_DECK_TEXT_HERO_FLAG_SET : GM_DECK_TEXT_HERO_FLAG_CLEAR)
                 : 0;
        for (uint32_t i = 0; i < rows.count; ++i) {
            const uint32_t v = rows.values[i];
            TextWordArray text;
            if (v == 0) {
                TextEncodeIdTo(&text, IGmDeckProfessionName(primary));
            } else {
                // These hold the two encoded names while params points at them, so they must
                // outlive the encoding of the pair.
                TextWordArray first, second;
                const TextParam params[] = {
                    TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                                  TextEncodeIdTo(&first, IGmDeckProfessionName(primary))),
                    TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1,
                                  TextEncodeIdTo(&second, IGmDeckProfessionName(v))),
                    TEXT_PARAM_END};
                TextEncodeIdParamsTo(&text, GM_DECK_TEXT_PROFESSION_PAIR, params);
            }
            if (heroText)
                TextAppendId(&text, heroText);
            // The value stored with the row is the secondary profession, which
            // GmDeckBuilderFrameProc reads back when the row is chosen.
            const CtlDropListAddMsg add = {text.Ptr(), v};
            FrameSendMessage(list, CTL_DROPLIST_MSG_ADD_ITEM, &add, nullptr);
        }
        // A selected index at or past the count means that no row matches, and then none is
        // selected.
        if (rows.selected < rows.count)
            FrameSendMessage(list, CTL_DROPLIST_MSG_SELECT, IGmDeckWord(rows.selected), nullptr);
        entries = rows.count;
    }
    FrameEnable(list, GmDeckProfessionListEnabled(s_gmDeckCalls->map(), entries));
}

// The one way to change the builder's agent: it updates the record, tells the children, rebuilds
// the profession list, sets the title and then informs the rest of the UI.
void GmDeckSelectAgent(FrameId builder, AgentId agent) {
    GmDeckBuilder* window = IGmDeckBuilderOf(builder);
    ASSERT_MSG(window, "builder");
    // A repeated selection ends here, so a roster that reports the present agent again causes no
    // second broadcast.
    if (agent == window->agent)
        return;
    // Set before the calls below, since GmDeckProfessionList takes the agent from the record.
    window->agent = agent;
    for (int32_t code : {GM_DECK_CHILD_ATTRIB, GM_DECK_CHILD_SKILLS, GM_DECK_CHILD_TEMPLATES})
        IGmDeckSendWord(FrameGetChild(builder, code), GM_DECK_MSG_AGENT, agent);
    GmDeckProfessionList(builder);
    const uint32_t titleId = s_gmDeckCalls->chapter5() ? GM_DECK_TEXT_TITLE_CHAPTER5 : GM_DECK_TEXT_TITLE;
    const char16_t* name = agent ? s_gmDeckCalls->agentName(agent) : nullptr;
    // The agent's name joins the title only while the roster is on show. In a chapter-5 mission
    // the roster is hidden and the plain title is used.
    if (agent && IGmDeckShown(FrameGetChild(builder, GM_DECK_CHILD_ROSTER))) {
        TextWordArray title, none;
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeIdTo(&title, titleId)),
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1,
                          name ? name : TextEncodeIdTo(&none, GM_DECK_TEXT_NONE)),
            TEXT_PARAM_END};
        FrameSetTitle(builder, TextEncodeIdParams(GM_DECK_TEXT_TITLE_AGENT, params));
    } else {
        FrameSetTitle(builder, TextEncodeId(titleId));
    }
    // Sent last, so a listener that asks for the agent or looks at the builder finds the new
    // state.
    FrameBroadcast(UI_MSG_DECK_AGENT_CHANGED, IGmDeckWord(agent), nullptr);
}

// 0 stands both for a builder without an agent and for a frame that is no builder.
AgentId GmDeckGetAgent(FrameId builder) {
    const GmDeckBuilder* window = IGmDeckBuilderOf(builder);
    return window ? window->agent : 0;
}

int GmDeckBuilderFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    // The frame keeps a slot for its record. It is empty until FRAME_MSG_CREATE fills it and again
    // after destruction, hence the null tests in the cases below.
    auto* builder = static_cast<GmDeckBuilder*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        builder = new (MemAlloc(sizeof(GmDeckBuilder), MEM_FLAG_ZERO, __FILE__)) GmDeckBuilder{frame, 0};
        *hdr->param = builder;
        // Must come before IGmDeckBuilderCreate, which ends in GmDeckSelectAgent and there looks
        // the builder up by its frame.
        s_gmDeckBuilders.Add(builder);
        // The create parameter is a pointer to the user data, which is itself a pointer to the
        // agent; either may be null.
        const auto* agent =
            static_cast<const AgentId*>(param ? *static_cast<const void* const*>(param) : nullptr);
        IGmDeckBuilderCreate(builder, agent);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        if (builder) {
            // Cleared before the broadcast, while the record is still registered, so that a
            // listener asking GmDeckGetAgent gets 0 and not the agent that is going away.
            builder->agent = 0;
            FrameBroadcast(UI_MSG_DECK_AGENT_CHANGED, nullptr, nullptr);
            for (uint32_t i = 0; i < s_gmDeckBuilders.Count(); ++i)
                if (s_gmDeckBuilders[i] == builder) {
                    // The last entry fills the hole, so the order is not kept: removing A from A,
                    // B, C leaves C, B. If the record is itself the last one, it is copied onto
                    // itself and then cut off.
                    s_gmDeckBuilders[i] = *s_gmDeckBuilders.Top();
                    s_gmDeckBuilders.Shrink(s_gmDeckBuilders.Count() - 1);
                    break;
                }
            *hdr->param = nullptr;
            MemFree(builder);
        }
        break;
    case FRAME_MSG_DRAG_OVER: {
        // A skill dragged off a bar slot may be dropped here to take it off, in an outpost.
        const auto& drag = *static_cast<const FrameDragMsg*>(param);
        const auto* record = static_cast<const GmSkDragRecord*>(drag.data);
        // An index equal to CHAR_SKILL_HOTKEYS is one past the last slot and marks a skill that
        // did not come from the bar; such a drag has nothing to take off.
        if (drag.kind == MOUSE_OP_DRAG_SKILL && record && record->hotKeyIndex != CHAR_SKILL_HOTKEYS &&
            s_gmDeckCalls->map() == 0 && drag.acceptOut)
            *drag.acceptOut = GM_DECK_DROP_EFFECT_REMOVE;
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (!builder || notify->notifyId != FRAME_NOTIFY_EX)
            break;
        if (notify->childCode == GM_DECK_CHILD_PROFESSIONS && builder->agent) {
            const FrameId list = FrameGetChild(frame, GM_DECK_CHILD_PROFESSIONS);
            // The notification carries the row number, which is turned into the secondary
            // profession stored with it; 0 asks for the primary alone.
            const uint32_t value = CtlDropListGetItemValue(list, uint32_t(uintptr_t(notify->data)));
            // Only the request is sent. The list is rebuilt when a profession message names this
            // agent.
            s_gmDeckCalls->setSecondary(builder->agent, uint8_t(value));
            return 1;
        }
        if (notify->childCode == GM_DECK_CHILD_ROSTER) {
            // The roster reports the agent itself, not a row, so it can be selected directly.
            GmDeckSelectAgent(frame, uint32_t(uintptr_t(notify->data)));
            return 1;
        }
        break;
    }
    case UI_MSG_PROFESSION_BITS:
    case UI_MSG_PROFESSION:
        // These messages arrive for other agents as well, so the record's first word has to match.
        if (builder && builder->agent && IGmDeckFirstWord(param) == builder->agent)
            GmDeckProfessionList(frame);
        return 1;
    case UI_MSG_DECK_AGENT_QUERY:
        ASSERT_MSG(result, "agentId");
        ASSERT_MSG(!FrameIsDestroying(frame), "!FrameIsDestroying(m_frameId)");
        // Without a record the caller's value is left as it was.
        if (builder)
            *static_cast<uint32_t*>(result) = builder->agent;
        return 1;
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        // After the layout the message still goes on to the default handler.
        IGmDeckBuilderLayout(frame, size.clientWidth, size.clientHeight);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ----- Attribute area

int GmDeckAttribProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    auto* area = static_cast<GmDeckAttrib*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        area = new (MemAlloc(sizeof(GmDeckAttrib), MEM_FLAG_ZERO, __FILE__)) GmDeckAttrib{frame, 0};
        *hdr->param = area;
        IGmDeckAttribCreate(area);
        return 0;
    case FRAME_MSG_DESTROY:
        if (area) {
            *hdr->param = nullptr;
            MemFree(area);
        }
        break;
    case GM_DECK_MSG_AGENT: {
        const AgentId agent = uint32_t(uintptr_t(param));
        // The title and the list follow only a real change of agent.
        if (area && agent != area->agent) {
            area->agent = agent;
            IGmDeckAttribTitle(*area);
            IGmDeckSendWord(FrameGetChild(frame, GM_DECK_ATTRIB_CHILD_LIST), GM_DECK_MSG_AGENT, agent);
        }
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode == GM_DECK_ATTRIB_CHILD_HEADER &&
            notify->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
            // The header's click is only stored. The preference message that follows shows or
            // hides the list and sets the header, so both stay equal to the stored value.
            PrefSetFlag(GM_DECK_PREF_ATTRIB_OPEN, uint32_t(uintptr_t(notify->data)));
            return 1;
        }
        break;
    }
    case UI_MSG_ATTRIB_POINTS:
    case UI_MSG_ATTRIB_POINTS_TOTAL:
        if (area && area->agent && IGmDeckFirstWord(param) == area->agent)
            IGmDeckAttribTitle(*area);
        return 1;
    case UI_MSG_PREF_FLAG:
        if (const auto* pref = static_cast<const PrefMsg*>(param);
            pref && pref->pref == GM_DECK_PREF_ATTRIB_OPEN) {
            const uint32_t open = pref->word != 0;
            if (FrameId list = FrameGetChild(frame, GM_DECK_ATTRIB_CHILD_LIST))
                FrameShow(list, open);
            IGmDeckSendWord(FrameGetChild(frame, GM_DECK_ATTRIB_CHILD_HEADER), UI_CTL_GROUP_HEADER_MSG_SET_OPEN,
                            open);
            // The children need new places, and the area's own height changes too; the second call
            // makes that known so that the builder can arrange its column again.
            FrameInvalidateLayout(frame, 1);
            FrameInvalidateSize(frame);
        }
        return 1;
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        // The size is worked out without moving a child; the placing waits for FRAME_MSG_RESIZED.
        if (measure.desired)
            *measure.desired = IGmDeckAttribPlace(frame, measure.availWidth, measure.availHeight, false);
        return 1;
    }
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        IGmDeckAttribPlace(frame, size.clientWidth, size.clientHeight, true);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ----- Skill panel

int GmDeckSkillPanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    auto* panel = static_cast<GmDeckPanel*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The panel starts with no agent and cleared sealed parameters; the builder sends the
        // agent after creation.
        panel = new (MemAlloc(sizeof(GmDeckPanel), MEM_FLAG_ZERO, __FILE__)) GmDeckPanel{frame, 0, {}};
        *hdr->param = panel;
        IGmDeckPanelCreate(panel);
        return 0;
    case FRAME_MSG_DESTROY:
        if (panel) {
            *hdr->param = nullptr;
            MemFree(panel);
        }
        break;
    case GM_DECK_MSG_AGENT:
        if (panel)
            IGmDeckPanelSetAgent(panel, uint32_t(uintptr_t(param)));
        return 1;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (!panel)
            break;
        if (notify->childCode == GM_DECK_PANEL_CHILD_TOGGLE && notify->notifyId == FRAME_NOTIFY_EX) {
            // Only the preference is flipped here; the switch of mode follows from
            // UI_MSG_PREF_FLAG.
            PrefSetFlag(GM_DECK_PREF_LIST_MODE, !PrefGetFlag(GM_DECK_PREF_LIST_MODE));
            return 1;
        }
        if (notify->childCode != GM_DECK_PANEL_CHILD_LIST)
            break;
        // When the list goes away without a change of agent, this is the point at which its
        // position is kept for the next panel.
        if (notify->notifyId == FRAME_NOTIFY_CHILD_DESTROYED) {
            IGmDeckPanelStoreScroll(*panel);
        } else if (notify->notifyId == GM_DECK_LIST_NOTIFY_DRAG_SIZE) {
            // The list hands over the size of its drag model, and the bar takes it as the size of
            // its icons, so the data must not be null.
            ASSERT_MSG(notify->data, "dragModelDims");
            FrameSendMessage(FrameGetChild(frame, GM_DECK_PANEL_CHILD_BAR), GM_SK_BAR_MSG_ICON_DIMS,
                             notify->data, nullptr);
        } else if (notify->notifyId == GM_DECK_LIST_NOTIFY_CAN_DRAG && notify->result &&
                   s_gmDeckCalls->map() == 0) {
            *static_cast<uint32_t*>(notify->result) = 1;
        }
        return 1;
    }
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        IGmDeckPanelLayout(frame, size.clientWidth, size.clientHeight);
        break;
    }
    default:
        // Messages from 0x10000000 up are the UI broadcasts and count as handled even if no case
        // wants them; lower ones go to the default handler.
        if (panel && hdr->msgId >= FRAME_MSG_EX && hdr->msgId >= 0x10000000) {
            IGmDeckPanelUiMsg(panel, hdr->msgId, param);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Null brings the default table back. Only the pointer is kept, so a test's table must live until
// it is replaced.
void GmDeckTestSetCalls(const GmDeckCalls* calls) {
    s_gmDeckCalls = calls ? calls : &s_gmDeckDefaultCalls;
}

const GmDeckCalls* GmDeckGetCalls() {
    return s_gmDeckCalls;
}
