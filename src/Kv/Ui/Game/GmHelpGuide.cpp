/*
 * Keeps two lists of recently met missions and skills, newest first, and turns missions into
 * encoded text for the help window. The add functions check the id, pass it through one shared
 * list routine and broadcast a UI message only if the list changed. Readers get the lists
 * themselves or a filtered copy of the skills. HelpGuideContextCreate must run before any use of
 * the lists, while the text and search functions need no context.
 */
#include "Kv/Ui/Game/GmHelpGuide.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Ui/UiApi.h"

#include <iterator>

namespace HelpGuide {

struct Context {
    // Nodes are chained through their own `link` member, so a node sits in one list at a time and
    // moving it allocates nothing.
    TList<HelpGuideMission> missions{LinkOffset<HelpGuideMission>(&HelpGuideMission::link)};
    TList<HelpGuideSkill> skills{LinkOffset<HelpGuideSkill>(&HelpGuideSkill::link)};
};
Context* s_context;

} // namespace HelpGuide

namespace {

// Shown in place of a mission's kind or name when the lookup fails.
constexpr uint32_t HELP_TEXT_UNKNOWN = 3;
constexpr uint32_t HELP_TEXT_MISSION_ENTRY = 70139;
constexpr uint32_t HELP_TEXT_NONE = 0;
constexpr uint32_t HELP_SEARCH_CHARS = 256;

// Kind texts by mission type: {outpost, explorable}; 0 where the kind has no text.
constexpr uint32_t s_helpMissionKinds[][2] = {
    {70144, 70143}, // 0
    {70151, 70150}, // 1
    {0, 70145},     // 2
    {0, 70146},     // 3
    {70147, 0},     // 4
    {70149, 70148}, // 5
    {70149, 70148}, // 6
    {70149, 70148}, // 7
    {70149, 70148}, // 8
    {70149, 70148}, // 9
    {70152, 0},     // 10
    {70154, 70153}, // 11
    {70151, 70150}, // 12
    {70155, 0},     // 13
    {0, 0},         // 14
    {70142, 0},     // 15
    {70141, 70140}, // 16
    {0, 0},         // 17
    {0, 71286},     // 18
    {77604, 0},     // 19
    {0, 3},         // 20
};

// Both lists: the head holding the value already changes nothing; else the node holding
// it moves to the head, or a new one is put there, the oldest falling out of a full list.
template <class Node, class Same, class Fill>
bool IHelpGuidePutFirst(TList<Node>* list, uint32_t max, Same same, Fill fill) {
    // Returning false here spares the callers a broadcast when the same value is added twice in a
    // row.
    Node* head = list->Head();
    if (head && same(*head))
        return false;
    // Holds the full length only if no node matched, which is the only case in which it is read.
    uint32_t count = 0;
    for (Node* node = head; node; node = list->Next(node), ++count) {
        if (same(*node)) {
            // Unlinked before it is linked again at the head. The loop ends here, so the changed
            // link is not followed.
            list->Unlink(node);
            list->LinkHead(node);
            return true;
        }
    }
    // Done before the new node is added: a list of `max` nodes drops to `max` - 1 and is back at
    // `max` afterwards.
    if (count >= max)
        delete list->Tail(); // its link unlinks it
    Node* node = new Node{};
    fill(node);
    list->LinkHead(node);
    return true;
}

template <class Node> void IHelpGuideFree(TList<Node>* list) {
    // Ends only because deleting a node also takes it off the list, which gives Head() a new value
    // each time.
    while (Node* node = list->Head())
        delete node;
}

} // namespace

void HelpGuideContextCreate() {
    ASSERT_MSG(!HelpGuide::s_context, "!HelpGuide::s_context");
    HelpGuide::s_context = new HelpGuide::Context;
}

// Empties both lists but keeps the context, so adding can go on at once. No message is broadcast.
void HelpGuideContextReset() {
    ASSERT_MSG(HelpGuide::s_context, "HelpGuide::s_context");
    IHelpGuideFree(&HelpGuide::s_context->missions);
    IHelpGuideFree(&HelpGuide::s_context->skills);
}

void HelpGuideContextDestroy() {
    ASSERT_MSG(HelpGuide::s_context, "HelpGuide::s_context");
    // The nodes are freed while the lists they are linked into still exist.
    HelpGuideContextReset();
    delete HelpGuide::s_context;
    HelpGuide::s_context = nullptr;
}

void HelpGuideAddMission(uint32_t missionId, uint32_t missionMap) {
    ASSERT_MSG(HelpGuide::s_context, "HelpGuide::s_context");
    // Checked before storing, so the list holds only ids that the mission table knows.
    if (missionId >= CONST_MISSIONS) {
        LogMsg(LOG_ERROR, "HelpGuideAddMission: mission %u past the table", missionId);
        return;
    }
    const bool changed = IHelpGuidePutFirst(
        &HelpGuide::s_context->missions, HELP_GUIDE_MISSIONS_MAX,
        [&](const HelpGuideMission& node) {
            // Both values must match: the outpost and the explorable part of one mission are
            // separate entries.
            return node.missionId == missionId && node.missionMap == missionMap;
        },
        [&](HelpGuideMission* node) {
            node->missionId = missionId;
            node->missionMap = missionMap;
        });
    if (changed)
        FrameBroadcast(UI_MSG_HELP_GUIDE_MISSIONS, nullptr, nullptr);
}

void HelpGuideAddSkill(uint32_t skillId) {
    ASSERT_MSG(HelpGuide::s_context, "HelpGuide::s_context");
    if (skillId >= SKILLS) {
        LogMsg(LOG_ERROR, "HelpGuideAddSkill: skill %u past the table", skillId);
        return;
    }
    const bool changed = IHelpGuidePutFirst(
        &HelpGuide::s_context->skills, HELP_GUIDE_SKILLS_MAX,
        [&](const HelpGuideSkill& node) { return node.skillId == skillId; },
        [&](HelpGuideSkill* node) { node->skillId = skillId; });
    if (changed)
        FrameBroadcast(UI_MSG_HELP_GUIDE_SKILLS, nullptr, nullptr);
}

const TList<HelpGuideMission>& HelpGuideGetMissions() {
    ASSERT_MSG(HelpGuide::s_context, "HelpGuide::s_context");
    return HelpGuide::s_context->missions;
}

const TList<HelpGuideSkill>& HelpGuideGetSkills() {
    ASSERT_MSG(HelpGuide::s_context, "HelpGuide::s_context");
    return HelpGuide::s_context->skills;
}

// Walks from the newest skill and packs those not on the bar into `skills`. With 5, 9, 7 in the
// list and 9 on the bar, the result is 5, 7 and a count of 2, given room for both. Elements past
// the returned count are not written.
uint32_t HelpGuideListRecentSkills(const uint32_t barSkills[HELP_GUIDE_BAR_SKILLS],
                                   uint32_t skills[HELP_GUIDE_SKILLS_SHOWN]) {
    ASSERT_MSG(HelpGuide::s_context, "HelpGuide::s_context");
    uint32_t count = 0;
    const TList<HelpGuideSkill>& list = HelpGuide::s_context->skills;
    for (const HelpGuideSkill* node = list.Head(); node && count < HELP_GUIDE_SKILLS_SHOWN;
         node = list.Next(node)) {
        bool onBar = false;
        for (uint32_t slot = 0; slot < HELP_GUIDE_BAR_SKILLS; ++slot)
            onBar = onBar || barSkills[slot] == node->skillId;
        if (!onBar)
            skills[count++] = node->skillId;
    }
    return count;
}

uint32_t HelpGuideGetMissionKindTextByType(uint32_t type, uint32_t missionMap, uint32_t missionId) {
    // Must come before the lookup, as missionMap picks one of the two columns.
    if (missionMap > 1) {
        LogMsg(LOG_ERROR, "No valid case for switch variable 'missionMap'");
        return HELP_TEXT_UNKNOWN;
    }
    // A type past the table is treated like a 0 in it. Type 4 with map 0 gives 70147; with map 1
    // it finds 0, so the error is logged and text 3 returned.
    const uint32_t text = type < std::size(s_helpMissionKinds)
                              ? s_helpMissionKinds[type][missionMap]
                              : HELP_TEXT_NONE;
    if (text == HELP_TEXT_NONE) {
        LogMsg(LOG_ERROR,
               "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string "
               "for missionId %u and missionMap (%u)",
               missionId, missionMap);
        return HELP_TEXT_UNKNOWN;
    }
    return text;
}

// The id is checked before the mission data is read; the lookup by type uses it only in its log
// line.
uint32_t HelpGuideGetMissionKindText(uint32_t missionId, uint32_t missionMap) {
    if (missionId >= CONST_MISSIONS) {
        LogMsg(LOG_ERROR, "HelpGuideGetMissionKindText: mission %u past the table", missionId);
        return HELP_TEXT_UNKNOWN;
    }
    return HelpGuideGetMissionKindTextByType(
        ConstMissionGetClientData(missionId)->word[MISSION_WORD_TYPE], missionMap, missionId);
}

// A bad mission id still yields an entry, with text 3 as both name and kind.
const char16_t* HelpGuideBuildMissionEntry(uint32_t missionId, uint32_t missionMap) {
    const uint32_t kind = HelpGuideGetMissionKindText(missionId, missionMap);
    const uint32_t name = missionId < CONST_MISSIONS
                              ? ConstMissionGetClientData(missionId)->word[MISSION_WORD_NAME]
                              : HELP_TEXT_UNKNOWN;
    // The name goes in as parameter 10 and the kind as 11, numbers that must match the entry text;
    // the end marker closes the list.
    const TextParam params[] = {TextParamText(10, TextEncodeId(name)),
                                TextParamText(11, TextEncodeId(kind)), TEXT_PARAM_END};
    return TextEncodeIdParams(HELP_TEXT_MISSION_ENTRY, params);
}

void HelpGuideSearch(const char16_t* searchText) {
    ASSERT_MSG(searchText, "searchText");
    char url[HELP_SEARCH_CHARS];
    // An empty search opens the wiki's search page instead of a search for nothing.
    if (searchText[0])
        UrlGetSearch(searchText, sizeof(url), url);
    else
        UrlGet(URL_ID_WIKI_SEARCH, sizeof(url), url);
    UiUrlOpenText(url);
}
