/*
 * Runs the help guide's window as nested frames: the dialog holds a search row and a view, the
 * view's page holds two lists of groups, and each group fills its own list with web links.
 * Availability travels upward: a link notifies its group, the group counts the pages that are
 * there and tells the page when the count leaves or reaches zero, and the page shows or hides the
 * group. Game changes come down as broadcasts that make the group concerned rebuild its entries.
 * The groups share one word of open bits, which must exist before a group is created.
 */
#include "Kv/Ui/Game/GmHelpGuide.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <utility>

namespace {

// The web help knows quests below this id (the link control's table).
constexpr uint32_t HELP_WND_QUESTS = 1452;
// One bit per group type: with six types this is (1 << 6) - 1 = 63, so each group starts open.
constexpr uint32_t HELP_WND_ALL_OPEN = (1u << HELP_ENTRY_GROUP_TYPES) - 1;

constexpr uint32_t HELP_WND_SEARCH_STYLE = 0x20100;
constexpr uint32_t HELP_WND_SEARCH_TEXT_STYLE = 0x100;
constexpr uint32_t HELP_WND_SEPARATOR_STYLE = 0x2100;
constexpr uint32_t HELP_WND_VIEW_STYLE = 0x20100;
constexpr uint32_t HELP_WND_LIST_STYLE = 0x300;
constexpr uint32_t HELP_WND_HEADING_STYLE = 0x80300;
constexpr int32_t HELP_WND_HEADING_TEXT_STYLE = 8;
constexpr uint32_t HELP_WND_HEADER_STYLE = 0x300;
constexpr uint32_t HELP_WND_ENTRY_STYLE = 0x1000;
constexpr float HELP_WND_SEARCH_GAP = 3;

constexpr uint32_t HELP_WND_TEXT_SEARCH = 70138;
constexpr uint32_t HELP_WND_TEXT_GENERAL_HEADING = 69096;
constexpr uint32_t HELP_WND_TEXT_TOPIC_HEADING = 70163;
constexpr uint32_t HELP_WND_TEXT_LITERAL = 8;
constexpr uint32_t HELP_WND_TEXT_PROFESSION = 70157;

// The placements: header and rows from the top, full width; the view fills the rest.
constexpr uint32_t HELP_WND_PLACE_HEADER =
    FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT; // 276
// Consuming the height is what stacks the rows: each placement takes its part off the shared
// margins, and the next child starts below it.
constexpr uint32_t HELP_WND_PLACE_ROW =
    FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP; // 304
constexpr uint32_t HELP_WND_PLACE_FILL =
    FRAME_MARGINS_CONSUME_Y | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT; // 352

// Indexed by group type, so the order must follow the HELP_ENTRY_GROUP enumeration and not the
// order in which the page lists the topics.
constexpr uint32_t s_helpWndHeaders[HELP_ENTRY_GROUP_TYPES] = {69095, 70159, 70160,
                                                               70161, 70162, 100298};
// The general topics: {text, URL id}.
constexpr uint32_t s_helpWndGeneral[][2] = {
    {69093, 4}, {69091, 5}, {70158, 19}, {69090, 3}, {91435, 39},
};
// The topic list's groups in their order.
constexpr uint32_t s_helpWndTopics[] = {HELP_ENTRY_GROUP_QUESTS, HELP_ENTRY_GROUP_PROFESSIONS,
                                        HELP_ENTRY_GROUP_SKILLS, HELP_ENTRY_GROUP_MISSIONS,
                                        HELP_ENTRY_GROUP_GUILDS};

// ---- The neighbours' reads ----

AgentId IHelpWndControlled() {
    return CharCliAgentGetControlled();
}
uint32_t IHelpWndBarSkill(AgentId agent, uint32_t slot) {
    // Both start at 0, so a slot for which the client writes nothing reads as the empty slot that
    // HelpGuideCalls promises.
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetHotKey(agent, slot, &skill, &copy);
    return skill;
}
uint32_t IHelpWndProfession(AgentId agent, bool secondary) {
    return secondary ? CharCliAgentGetProfessionSecondary(agent)
                     : CharCliAgentGetProfessionPrimary(agent);
}
const char16_t* IHelpWndQuestName(uint32_t quest) {
    // Zeroed first, so a quest without a text gives a null name, which FillQuests replaces with
    // the unknown-name text.
    CharCliQuestText text = {};
    CharCliQuestGetText(quest, &text);
    return text.name;
}
// The array receives pointers and no copies, so the names must be used before the client's records
// change. A guild can come from both walks; FillGuilds drops the repeats.
void IHelpWndGuildNames(TArray<const char16_t*>* names) {
    for (const GuildClient::AllianceRecord* record = GuildCliAllianceEnum(nullptr); record;
         record = GuildCliAllianceEnum(record))
        names->Add(GuildCliGuildGetName(record->guildId));
    uint32_t position = 0;
    while (const GuildClient::Invitation* invitation = GuildCliInviteEnum(&position))
        names->Add(invitation->guildName);
}

// Filled by position, so the order must follow the fields of HelpGuideCalls. The two quest
// enumerations go in directly and must therefore end with HELP_GUIDE_ENUM_END themselves.
const HelpGuideCalls s_helpWndProductCalls = {
    IHelpWndControlled, IHelpWndBarSkill,      IHelpWndProfession, CharCliQuestEnum,
    IHelpWndQuestName,  CharCliQuestGroupEnum, IHelpWndGuildNames,
};
// Not null at any time, because HelpGuideTestSetCalls puts the product's table back for null; the
// groups call through it without a check.
const HelpGuideCalls* s_helpWndCalls = &s_helpWndProductCalls;

// Natural order of the links' shown texts.
int IHelpWndSortCompare(FrameId a, FrameId b) {
    TArray<char16_t> textA, textB;
    FrameSendMessage(a, UI_CTL_WEB_LINK_MSG_GET_TEXT, nullptr, &textA);
    FrameSendMessage(b, UI_CTL_WEB_LINK_MSG_GET_TEXT, nullptr, &textB);
    // The answer is 1 when a belongs after b and 0 when it comes before or is equal. A link that
    // gave no text compares as an empty string.
    return CtlTextSelectableCompare(textA.Count() ? textA.Ptr() : u"",
                                    textB.Count() ? textB.Ptr() : u"") > 0;
}

// Small values travel in the pointer itself, not behind it, so the data must not be dereferenced;
// only the low 32 bits are kept.
uint32_t IHelpWndWord(const void* data) {
    return uint32_t(reinterpret_cast<uintptr_t>(data));
}

// ---- A group of entries ----

class CHelpEntryGroupFrame final : public UiCtlInstance {
public:
    // Deals with the class-wide state, the page query and the broadcasts. True means the message
    // was dealt with here, false leaves it to the caller.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        *answer = 0;
        switch (hdr.msgId) {
        case FRAME_MSG_CLASS_INIT:
            ASSERT_MSG(!sm_groupTypeOpenBits, "!sm_groupTypeOpenBits");
            // Held by the class and not by a group, so which groups are open outlasts the window
            // and is lost only at class shutdown.
            sm_groupTypeOpenBits = new uint32_t(HELP_WND_ALL_OPEN);
            return true;
        case FRAME_MSG_CLASS_SHUTDOWN:
            delete sm_groupTypeOpenBits;
            sm_groupTypeOpenBits = nullptr;
            return true;
        case HELP_ENTRY_GROUP_MSG_PAGES_AVAILABLE: {
            auto pagesAreAvailable = static_cast<uint32_t*>(result);
            ASSERT_MSG(pagesAreAvailable, "pagesAreAvailable");
            *pagesAreAvailable = Self(hdr)->m_availablePageCount != 0;
            return true;
        }
        default:
            // Broadcast ids start at UI_MSG. The slot behind hdr.param holds the group's instance;
            // while it is missing or empty there is no object to refresh.
            if (hdr.msgId < UI_MSG || !hdr.param || !*hdr.param)
                return false;
            Self(hdr)->Refresh(hdr.msgId, param);
            return true;
        }
    }

    void OnCreate(const void* param) override {
        // The parameter points at the create word, and that word is the group type itself, so it
        // takes one dereference and then a conversion.
        const uint32_t type = IHelpWndWord(*static_cast<const void* const*>(param));
        // The type is used as a shift count and as a table index below, so the range has to hold
        // before either.
        ASSERT_MSG(type < HELP_ENTRY_GROUP_TYPES, "m_groupType < HELP_ENTRY_GROUP_TYPES");
        ASSERT_MSG(sm_groupTypeOpenBits, "sm_groupTypeOpenBits");
        // For example, with only the professions (4) closed the word is 47, and (47 >> 4) & 1
        // gives 0, while type 5 gives 1.
        const uint32_t open = (*sm_groupTypeOpenBits >> type) & 1;
        const FrameId id = m_frameId;
        if (FrameGetStyle(id) & HELP_ENTRY_GROUP_STYLE_HEADER) {
            const char16_t* codedName = TextEncodeId(s_helpWndHeaders[type]);
            ASSERT_MSG(codedName, "codedName");
            const FrameId header =
                FrameCreate(id, HELP_WND_HEADER_STYLE, HelpEntryGroupChild::HEADER,
                            UiCtlGroupHeaderProc, codedName, nullptr);
            // The header is created without knowing the stored state, so it is told here;
            // otherwise it could disagree with the list shown or hidden below.
            if (FrameIsValid(header))
                FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN,
                                 reinterpret_cast<const void*>(uintptr_t(open)), nullptr);
        }
        const FrameId list = FrameCreate(id, HELP_WND_LIST_STYLE, HelpEntryGroupChild::ENTRIES,
                                         CtlFrameListProc, nullptr, nullptr);
        // Without a list the group stays inert: its type is not stored and it subscribes to
        // nothing.
        if (!FrameIsValid(list))
            return;
        FrameShow(list, open);
        // Only these two are sorted by name; the others keep the order in which they are filled,
        // such as newest first for missions. The handler is set before Fill, so it is in place
        // when the links report their decoded text.
        if (type == HELP_ENTRY_GROUP_QUESTS || type == HELP_ENTRY_GROUP_GUILDS)
            CtlFrameListSetSortHandler(list, IHelpWndSortCompare);
        // Fill chooses the entries by this field, so it must be stored first.
        m_groupType = type;
        Fill();
        for (uint32_t msg : s_subscriptions)
            FrameSubscribe(id, msg);
    }

    // Serves two children: the header, which opens and closes the group, and the list, which
    // passes on what its links report. The list's frame is looked up each time and may be missing.
    void OnNotify(const void* param) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        const FrameId list = Entries();
        if (note->childCode == HelpEntryGroupChild::HEADER) {
            if (note->notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN || !list)
                return;
            const uint32_t open = IHelpWndWord(note->data) != 0;
            // Closing the guilds (1) with all groups open turns 63 into 63 & ~2 = 61, and opening
            // them again gives 61 | 2 = 63. The other groups' bits are untouched.
            FrameShow(list, open);
            *sm_groupTypeOpenBits = open ? *sm_groupTypeOpenBits | (1u << m_groupType)
                                         : *sm_groupTypeOpenBits & ~(1u << m_groupType);
            // The group's height changes with its list, so it has to be measured again as well as
            // laid out again.
            FrameInvalidateSize(m_frameId);
            FrameInvalidateLayout(m_frameId, 1);
            return;
        }
        if (note->childCode != HelpEntryGroupChild::ENTRIES)
            return;
        if (note->notifyId == FRAME_NOTIFY_CHILD_DESTROYED) {
            // The entries go with their list.
            m_availablePageCount = 0;
            return;
        }
        // The list wraps its items' notifications: the data is the link's own notification, whose
        // childCode is the entry's code in the list.
        if (note->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !note->data || !list)
            return;
        auto entry = static_cast<const FrameNotifyMsg*>(note->data);
        if (entry->notifyId == FRAME_NOTIFY_EX) {
            // The link's page came or went.
            const uint32_t available = IHelpWndWord(entry->data) != 0;
            if (available) {
                ++m_availablePageCount;
            } else {
                ASSERT_MSG(m_availablePageCount > 0, "m_availablePageCount > 0");
                --m_availablePageCount;
            }
            CtlFrameListShowItem(list, entry->childCode, available);
            // One comparison catches both edges: a page that came and made the count 1 was the
            // first, and one that went and left 0 was the last. Going from 2 to 1 compares 1 with
            // 0 and tells nothing. During Fill the parent is told once, at the end.
            if (!m_filling && m_availablePageCount == available)
                TellAvailable();
        } else if (entry->notifyId == UI_CTL_WEB_LINK_NOTIFY_DECODED) {
            // Sorted by the shown text, which a link has only once decoded.
            FrameSendMessage(list, CTL_FRAMELIST_MSG_SORT_ITEM,
                             reinterpret_cast<const void*>(intptr_t(entry->childCode)), nullptr);
        }
    }

    // Places the header first, then gives the list what is left below it. A closed group's list is
    // hidden and takes no space.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        Rect2f margins = {resized->x0, resized->y0, resized->x1, resized->y1};
        if (FrameId header = Header())
            FrameMarginsPlace(header, HELP_WND_PLACE_HEADER, &margins, nullptr);
        const FrameId list = Entries();
        if (list && FrameIsShown(list)) {
            // The clamp keeps the width from going negative: in a group 10 wide the left edge
            // moves to 10 and not 18, leaving a width of 0.
            margins.x0 = std::min(margins.x0 + HELP_GUIDE_GROUP_INDENT, margins.x1);
            FrameMarginsPlace(list, HELP_WND_PLACE_ROW, &margins, nullptr);
        }
    }

    // Must mirror OnResized: the same indent and the same skipping of a hidden list, or the group
    // gets a height its children do not fit. With 300 available the list is measured at 282; if it
    // wants 250, the group asks for at least 268. The heights add up.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        Coord2f size = {0, 0};
        if (FrameId header = Header())
            size = FrameMeasure(header, {measure->availWidth, measure->availHeight});
        const FrameId list = Entries();
        if (list && FrameIsShown(list)) {
            const float width = measure->availWidth > HELP_GUIDE_GROUP_INDENT
                                    ? measure->availWidth - HELP_GUIDE_GROUP_INDENT
                                    : 0;
            const Coord2f entries = FrameMeasure(list, {width, measure->availHeight});
            size.x = std::max(size.x, entries.x + HELP_GUIDE_GROUP_INDENT);
            size.y += entries.y;
        }
        *measure->desired = size;
    }

private:
    static CHelpEntryGroupFrame* Self(const FrameMsgHdr& hdr) {
        return static_cast<CHelpEntryGroupFrame*>(Ptr(hdr));
    }
    FrameId Header() const { return FrameGetChild(m_frameId, HelpEntryGroupChild::HEADER); }
    FrameId Entries() const { return FrameGetChild(m_frameId, HelpEntryGroupChild::ENTRIES); }

    // Sends the state and not the count, so the parent needs no memory of earlier notifications.
    void TellAvailable() {
        FrameNotifyParent(m_frameId, HELP_ENTRY_GROUP_NOTIFY_AVAILABLE,
                          reinterpret_cast<const void*>(uintptr_t(m_availablePageCount != 0)),
                          nullptr);
    }

    // Each group receives all the subscribed broadcasts and picks its own here. A match rebuilds
    // the whole group instead of patching single entries.
    void Refresh(uint32_t msgId, const void* data) {
        bool mine = false;
        switch (msgId) {
        case UI_MSG_QUEST:
        case UI_MSG_QUEST_REMOVED:
        case UI_MSG_QUEST_GROUP:
            mine = m_groupType == HELP_ENTRY_GROUP_QUESTS;
            break;
        case UI_MSG_HELP_GUIDE_MISSIONS:
            mine = m_groupType == HELP_ENTRY_GROUP_MISSIONS;
            break;
        case UI_MSG_HELP_GUIDE_SKILLS:
            mine = m_groupType == HELP_ENTRY_GROUP_SKILLS;
            break;
        case UI_MSG_PROFESSION:
        case UI_MSG_SKILL_BAR:
            // These messages concern one agent, whose id comes first in the data; changes of other
            // agents, or a message without data, are ignored. The professions group follows the
            // bar too because it lists the bar's skills, and the skills group because it leaves
            // them out.
            mine = (m_groupType == HELP_ENTRY_GROUP_PROFESSIONS ||
                    (m_groupType == HELP_ENTRY_GROUP_SKILLS && msgId == UI_MSG_SKILL_BAR)) &&
                   data && *static_cast<const uint32_t*>(data) == s_helpWndCalls->controlled();
            break;
        // A new subscription that is not the guild client's needs its own case above, or it would
        // rebuild the guilds group.
        default:
            // The rest of the subscriptions are the guild client's.
            mine = m_groupType == HELP_ENTRY_GROUP_GUILDS;
            break;
        }
        if (mine)
            Fill();
    }

    // Every entry goes, then the type's entries come; the parent hears only of a change
    // of the whole group's availability.
    void Fill() {
        const FrameId list = Entries();
        if (!list)
            return;
        // Taken before the loop below brings the count down to zero, so that the end can compare
        // the group before and after.
        const bool wasAvailable = m_availablePageCount != 0;
        // The count passes through zero during a rebuild. The flag keeps OnNotify from reporting
        // that, so replacing three available pages with four does not make the page hide and show
        // the group.
        m_filling = true;
        for (;;) {
            FrameId item = 0;
            int32_t code = 0;
            // Asks for the first item each time instead of stepping on, since the item found is
            // deleted in the same pass; the loop ends when the list is empty.
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &item, &code);
            if (!item)
                break;
            // The page is taken off the count here, before its link is deleted. If the deletion
            // were also handled as a page that went, it would be counted off twice.
            uint32_t available = 0;
            FrameSendMessage(item, UI_CTL_WEB_LINK_MSG_GET_PAGE_AVAILABLE, nullptr, &available);
            if (available) {
                ASSERT_MSG(m_availablePageCount > 0, "m_availablePageCount > 0");
                --m_availablePageCount;
            }
            FrameSendMessage(list, CTL_FRAMELIST_MSG_DELETE_ITEM,
                             reinterpret_cast<const void*>(intptr_t(code)), nullptr);
        }
        // The count must equal the number of entries with an available page, so an empty list has
        // to leave exactly zero.
        ASSERT_MSG(!m_availablePageCount, "!m_availablePageCount");
        switch (m_groupType) {
        case HELP_ENTRY_GROUP_QUESTS:
            FillQuests();
            break;
        case HELP_ENTRY_GROUP_GUILDS:
            FillGuilds();
            break;
        case HELP_ENTRY_GROUP_MISSIONS: {
            const TList<HelpGuideMission>& missions = HelpGuideGetMissions();
            for (const HelpGuideMission* node = missions.Head(); node; node = missions.Next(node))
                AddMission(node->missionId, node->missionMap);
            break;
        }
        case HELP_ENTRY_GROUP_SKILLS:
            FillSkills();
            break;
        case HELP_ENTRY_GROUP_PROFESSIONS:
            FillProfessions();
            break;
        // The general topics are a fixed table and no broadcast in Refresh concerns them, so they
        // are filled once, at creation.
        default:
            for (const auto& [text, urlId] : s_helpWndGeneral)
                Add(TextEncodeId(text), UI_CTL_WEB_LINK_MSG_SET_URL,
                    reinterpret_cast<const void*>(uintptr_t(urlId)));
            break;
        }
        m_filling = false;
        // Going from 5 pages to 3 is silent; 0 to 2 sends 1, and 2 to 0 sends 0.
        if (wasAvailable != (m_availablePageCount != 0))
            TellAvailable();
    }

    // Adds one link, hidden until its page is there. The message picks the kind of target, and the
    // link argument is either the id as a word or a pointer, as that message expects.
    void Add(const char16_t* codedText, uint32_t linkMsg, const void* link) {
        const FrameId list = Entries();
        // Codes go on counting across rebuilds instead of starting again, so a code held from a
        // deleted entry does not name its replacement.
        const int32_t code = int32_t(m_nextEntryCode++);
        const FrameId item =
            CtlFrameListAddItem(list, HELP_WND_ENTRY_STYLE, code, UiCtlWebLinkProc, nullptr);
        if (!FrameIsValid(item))
            return;
        // Asked before the target is set. From then on a page that comes is counted by OnNotify,
        // so asking afterwards could count the same page twice.
        uint32_t available = 0;
        FrameSendMessage(item, UI_CTL_WEB_LINK_MSG_GET_PAGE_AVAILABLE, nullptr, &available);
        if (available)
            ++m_availablePageCount;
        CtlFrameListShowItem(list, code, available);
        FrameSendMessage(item, UI_CTL_WEB_LINK_MSG_SET_TEXT, codedText, nullptr);
        FrameSendMessage(item, linkMsg, link, nullptr);
    }

    // The server's ids reach the link control only inside its tables.
    void AddMission(uint32_t missionId, uint32_t missionMap) {
        // Has to run before the range check, because an id past the tables is logged in there.
        const char16_t* text = HelpGuideBuildMissionEntry(missionId, missionMap);
        if (missionId >= MISSIONS || missionMap >= MISSION_MAPS)
            return; // logged by the entry's text
        // Lives only in this call, so the link control has to take the values out while the
        // message is being sent.
        const UiCtlWebLinkMission link = {missionId, missionMap};
        Add(text, UI_CTL_WEB_LINK_MSG_SET_MISSION, &link);
    }
    void AddSkill(uint32_t skill) {
        // Checked before the skill's record is read, since the id selects that record.
        if (skill >= SKILLS) {
            LogMsg(LOG_ERROR, "CHelpEntryGroupFrame: skill %u past the table", skill);
            return;
        }
        Add(TextEncodeId(ConstSkillGetData(skill)->name), UI_CTL_WEB_LINK_MSG_SET_SKILL,
            reinterpret_cast<const void*>(uintptr_t(skill)));
    }

    // Lists the quests, then the current mission when there is at least one objective.
    void FillQuests() {
        uint32_t iterator = 0;
        for (uint32_t quest;
             (quest = s_helpWndCalls->questEnum(&iterator)) != HELP_GUIDE_ENUM_END;) {
            if (quest >= HELP_WND_QUESTS) {
                LogMsg(LOG_ERROR, "CHelpEntryGroupFrame: quest %u past the table", quest);
                // One bad id costs only its own entry; the walk goes on with the next quest.
                continue;
            }
            const char16_t* name = s_helpWndCalls->questName(quest);
            Add(name ? name : TextEncodeId(CHAR_TEXT_UNKNOWN_NAME), UI_CTL_WEB_LINK_MSG_SET_QUEST,
                reinterpret_cast<const void*>(uintptr_t(quest)));
        }
        // The second enumeration shares the variable and must start from 0 again. Only its first
        // answer matters: however many objectives there are, the mission is added once.
        iterator = 0;
        if (s_helpWndCalls->objectiveEnum(&iterator) == HELP_GUIDE_ENUM_END)
            return;
        const uint32_t mission = MissionCliGetMission();
        // Tested here as well, so a mission outside the table is passed over quietly instead of
        // being logged as an error by AddMission.
        if (mission < MISSIONS)
            AddMission(mission, MissionCliGetMap());
    }

    void FillGuilds() {
        TArray<const char16_t*> names;
        s_helpWndCalls->guildNames(&names);
        for (uint32_t i = 0; i < names.Count(); ++i) {
            const char16_t* name = names[i];
            // Missing and empty names are skipped but stay in the array, which is why the search
            // for repeats tests names[j] for null.
            if (!name || !name[0])
                continue;
            bool listed = false;
            // Compares with the names before this one, so the first occurrence is kept: of A, B, A
            // the third finds the first and is dropped.
            for (uint32_t j = 0; j < i && !listed; ++j)
                listed = names[j] && !StrCmp(names[j], name);
            if (listed)
                continue;
            // A guild's name is plain text, while the link's text must be coded, so it goes in as
            // a literal parameter. The link's target gets the plain name.
            const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                        TEXT_PARAM_END};
            Add(TextEncodeIdParams(HELP_WND_TEXT_LITERAL, params), UI_CTL_WEB_LINK_MSG_SET_GUILD,
                name);
        }
    }

    // The controlled agent's eight slots; empty without one.
    void ReadBar(uint32_t bar[HELP_GUIDE_BAR_SKILLS]) const {
        // Each slot is written with or without an agent, so callers may pass an uninitialised
        // array.
        const AgentId agent = s_helpWndCalls->controlled();
        for (uint32_t slot = 0; slot < HELP_GUIDE_BAR_SKILLS; ++slot)
            bar[slot] = agent ? s_helpWndCalls->barSkill(agent, slot) : 0;
    }

    void FillSkills() {
        uint32_t bar[HELP_GUIDE_BAR_SKILLS];
        ReadBar(bar);
        uint32_t skills[HELP_GUIDE_SKILLS_SHOWN];
        // Only the first count elements of the array are filled; the rest must not be read.
        const uint32_t count = HelpGuideListRecentSkills(bar, skills);
        for (uint32_t i = 0; i < count; ++i)
            AddSkill(skills[i]);
    }

    // Lists the primary profession, the secondary one, then the bar's skills in slot order.
    // Without a controlled agent the group stays empty.
    void FillProfessions() {
        const AgentId agent = s_helpWndCalls->controlled();
        if (!agent)
            return;
        for (bool secondary : {false, true}) {
            // Values past the table are the client's "no record".
            const uint32_t profession = s_helpWndCalls->profession(agent, secondary);
            if (!profession || profession >= CHAR_PROFESSIONS)
                continue;
            // Unlike a guild's name, the profession's name is already coded, so it is nested as a
            // segment and not as a literal.
            const TextParam params[] = {
                TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                              TextEncodeId(ConstCharGetProfessionName(profession))),
                TEXT_PARAM_END};
            Add(TextEncodeIdParams(HELP_WND_TEXT_PROFESSION, params),
                UI_CTL_WEB_LINK_MSG_SET_PROFESSION,
                reinterpret_cast<const void*>(uintptr_t(profession)));
        }
        // The skills on the bar appear in this group, and the recent skills group leaves them out,
        // so a skill is not offered in both.
        uint32_t bar[HELP_GUIDE_BAR_SKILLS];
        ReadBar(bar);
        for (uint32_t skill : bar) {
            if (skill)
                AddSkill(skill);
        }
    }

    // One list for all group types; a message added here must also be matched to its group in
    // Refresh.
    static constexpr uint32_t s_subscriptions[] = {
        UI_MSG_QUEST,
        UI_MSG_QUEST_REMOVED,
        UI_MSG_QUEST_GROUP,
        UI_MSG_GUILD_ALLIANCE_ADDED,
        UI_MSG_GUILD_ALLIANCE_REMOVED,
        UI_MSG_GUILD_ALLIANCE_CLEARED,
        UI_MSG_GUILD_JOINED,
        UI_MSG_GUILD_LEFT,
        UI_MSG_GUILD_LINKED,
        UI_MSG_GUILD_INVITE_ADDED,
        UI_MSG_GUILD_INVITE_REMOVED,
        UI_MSG_HELP_GUIDE_MISSIONS,
        UI_MSG_HELP_GUIDE_SKILLS,
        UI_MSG_SKILL_BAR,
        UI_MSG_PROFESSION,
    };
    // Allocated at class init and freed at class shutdown; null outside that span, which OnCreate
    // asserts against.
    static uint32_t* sm_groupTypeOpenBits;

    // Starts at a value that is no group type, so a group whose creation stopped early matches no
    // broadcast.
    uint32_t m_groupType = HELP_ENTRY_GROUP_TYPES;
    uint32_t m_nextEntryCode = 0;
    // How many of the current entries have an available page; the group is shown while this is not
    // zero. Each link must be counted once, either in Add or in OnNotify.
    uint32_t m_availablePageCount = 0;
    bool m_filling = false;
};

uint32_t* CHelpEntryGroupFrame::sm_groupTypeOpenBits = nullptr;

// ---- The page ----

// Top down: the general heading and list, a gap, the topics' heading and list.
Coord2f IHelpWndPageWalk(FrameId page, Rect2f margins, bool apply) {
    // Measuring and placing share this walk so that they cannot disagree on order or gaps. Only a
    // measuring walk gathers the children's sizes in the result; a placing walk is run for its
    // effect. With headings of 20 and lists of 100 and 200, the height comes to 20 + 100 + 12 + 20
    // + 200 = 352.
    Coord2f used = {0, 0};
    for (int32_t code : {GmHelpGuidePageChild::GENERAL_HEADING, GmHelpGuidePageChild::GENERAL_LIST,
                         GmHelpGuidePageChild::TOPIC_HEADING, GmHelpGuidePageChild::TOPIC_LIST}) {
        // The gap is taken before the child is looked up, so it stays even when the topics'
        // heading is missing.
        if (code == GmHelpGuidePageChild::TOPIC_HEADING)
            FrameMarginsConsume(HELP_GUIDE_PAGE_GAP, FRAME_MARGINS_TOP, &margins, &used);
        const FrameId child = FrameGetChild(page, code);
        if (!child || !FrameIsShown(child))
            continue;
        if (apply)
            FrameMarginsPlace(child, HELP_WND_PLACE_ROW, &margins, nullptr);
        else
            FrameMarginsMeasure(child, HELP_WND_PLACE_ROW, &margins, &used, nullptr);
    }
    return used;
}

// The type serves as both the item code and the create parameter. That is how the page, given only
// the code in a notification, can show or hide the right group.
void IHelpWndPageAddGroup(FrameId list, uint32_t type, uint32_t style) {
    const FrameId group = CtlFrameListAddItem(list, style, int32_t(type), CHelpEntryGroupFrameProc,
                                              reinterpret_cast<const void*>(uintptr_t(type)));
    if (!FrameIsValid(group))
        return;
    // The group has filled itself by now, so its state is asked for directly. The first visibility
    // then does not depend on a notification sent while the item was still being added.
    uint32_t available = 0;
    FrameSendMessage(group, HELP_ENTRY_GROUP_MSG_PAGES_AVAILABLE, nullptr, &available);
    CtlFrameListShowItem(list, int32_t(type), available);
}

void IHelpWndPageCreate(FrameId page) {
    // The order of creation does not matter for the layout: IHelpWndPageWalk finds the children by
    // their codes.
    for (int32_t code : {GmHelpGuidePageChild::GENERAL_LIST, GmHelpGuidePageChild::TOPIC_LIST})
        FrameCreate(page, HELP_WND_LIST_STYLE, code, CtlFrameListProc, nullptr, nullptr);
    for (const auto& [code, text] :
         {std::pair{GmHelpGuidePageChild::GENERAL_HEADING, HELP_WND_TEXT_GENERAL_HEADING},
          std::pair{GmHelpGuidePageChild::TOPIC_HEADING, HELP_WND_TEXT_TOPIC_HEADING}}) {
        const FrameId heading =
            FrameCreate(page, HELP_WND_HEADING_STYLE, code, CtlTextProc, nullptr, nullptr);
        // A heading that could not be created is left out and the rest goes on, since the walk
        // skips missing children.
        if (!FrameIsValid(heading))
            continue;
        FrameSetTextStyle(heading, HELP_WND_HEADING_TEXT_STYLE);
        CtlTextSetCodedText(heading, TextEncodeId(text));
    }
    if (FrameId list = FrameGetChild(page, GmHelpGuidePageChild::GENERAL_LIST)) {
        FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        IHelpWndPageAddGroup(list, HELP_ENTRY_GROUP_GENERAL, 0);
    }
    if (FrameId list = FrameGetChild(page, GmHelpGuidePageChild::TOPIC_LIST)) {
        FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        // The order of this table is the order on the page; the type numbers play no part in it.
        for (uint32_t type : s_helpWndTopics)
            IHelpWndPageAddGroup(list, type, HELP_ENTRY_GROUP_STYLE_HEADER);
    }
}

// ---- The dialog ----

void IHelpWndCreate(FrameId dialog) {
    const FrameId search = FrameCreate(dialog, HELP_WND_SEARCH_STYLE, GmHelpGuideChild::SEARCH,
                                       UiCtlBtnProc, nullptr, nullptr);
    if (FrameIsValid(search)) {
        FrameSetClassFlags(search, UiCtlBtnProc, UI_CTL_BTN_FLAG_MIN_WIDTH_100, 0);
        CtlBtnSetCodedText(search, TextEncodeId(HELP_WND_TEXT_SEARCH));
    }
    FrameCreate(dialog, HELP_WND_SEARCH_TEXT_STYLE, GmHelpGuideChild::SEARCH_TEXT,
                UiCtlEditFrameProc, nullptr, nullptr);
    FrameCreate(dialog, HELP_WND_SEPARATOR_STYLE, GmHelpGuideChild::SEPARATOR, UiCtlSeparatorProc,
                nullptr, nullptr);
    // The dialog gives the view the page's procedure instead of creating the page itself, so it
    // has only the view to place.
    const CtlViewFrameCreate page = {0, GmHelpGuidePageProc, nullptr};
    FrameCreate(dialog, HELP_WND_VIEW_STYLE, GmHelpGuideChild::VIEW, UiCtlViewProc, &page, nullptr);
}

void IHelpWndSearch(FrameId dialog) {
    const FrameId edit = FrameGetChild(dialog, GmHelpGuideChild::SEARCH_TEXT);
    // Stays 0 when there is no edit box, which makes the search text empty.
    uintptr_t length = 0;
    if (edit)
        FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    TArray<char16_t> searchText;
    // One more than the length, for the terminator: five characters need six elements.
    searchText.SetCount(uint32_t(length) + 1);
    // Terminated before the read, so without an edit box the text is an empty string and
    // HelpGuideSearch opens the start page.
    searchText[0] = 0;
    if (edit)
        CtlEditGetText(edit, searchText.Count(), searchText.Ptr());
    ASSERT_MSG(searchText.Count(), "searchText.Count()");
    HelpGuideSearch(searchText.Ptr());
}

// The search row at the top (the button on the right, at least 100 wide, the box
// filling the rest, centred on it), the separator under it and the view below.
void IHelpWndLayout(FrameId dialog, const FrameResizedMsg& resized) {
    // y grows upward, so the row at the top starts at y1 minus its height. In a 400 by 300 dialog
    // at the origin, a button measuring 60 by 24 becomes 100 wide at (300, 276). The box gets 400
    // - 100 - 3 = 297, and if 20 high it lies at 276 + 2 = 278.
    Rect2f margins = {resized.x0, resized.y0, resized.x1, resized.y1};
    const Coord2f avail = {margins.x1 - margins.x0, margins.y1 - margins.y0};
    float rowHeight = 0;
    if (FrameId search = FrameGetChild(dialog, GmHelpGuideChild::SEARCH)) {
        const Coord2f size = FrameMeasure(search, avail);
        const float width = std::max(size.x, HELP_GUIDE_SEARCH_MIN_WIDTH);
        rowHeight = size.y;
        FrameSetRect(search, {margins.x1 - width, margins.y1 - rowHeight}, {width, rowHeight});
        if (FrameId edit = FrameGetChild(dialog, GmHelpGuideChild::SEARCH_TEXT)) {
            const float editWidth = std::max(avail.x - width - HELP_WND_SEARCH_GAP, 0.0f);
            const float editHeight = FrameMeasure(edit, {editWidth, avail.y}).y;
            FrameSetRect(edit, {margins.x0, margins.y1 - rowHeight + (rowHeight - editHeight) / 2},
                         {editWidth, editHeight});
        }
    }
    // Without a button the row height is 0, and the separator and the view move up to the top.
    FrameMarginsShrink(rowHeight, FRAME_MARGINS_TOP, &margins);
    // The separator has to be placed before the view, which takes all the height that remains.
    if (FrameId separator = FrameGetChild(dialog, GmHelpGuideChild::SEPARATOR))
        FrameMarginsPlace(separator, HELP_WND_PLACE_ROW, &margins, nullptr);
    if (FrameId view = FrameGetChild(dialog, GmHelpGuideChild::VIEW))
        FrameMarginsPlace(view, HELP_WND_PLACE_FILL, &margins, nullptr);
}

} // namespace

// Keeps the pointer and copies nothing, so the table must live until it is replaced. Groups
// already filled keep their entries until their next rebuild.
void HelpGuideTestSetCalls(const HelpGuideCalls* calls) {
    s_helpWndCalls = calls ? calls : &s_helpWndProductCalls;
}

// The group's class is private to this source; this plain procedure is what a frame list can be
// given to create one.
int CHelpEntryGroupFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CHelpEntryGroupFrame>(hdr, param, result);
}

int GmHelpGuidePageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IHelpWndPageCreate(hdr->frameId);
        break;
    case FRAME_MSG_NOTIFY: {
        // A group's pages came or went: it shows only while it has some.
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Only notifications from the items of the two lists matter here; the rest go on to the
        // default procedure.
        if ((note->childCode != GmHelpGuidePageChild::GENERAL_LIST &&
             note->childCode != GmHelpGuidePageChild::TOPIC_LIST) ||
            note->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !note->data)
            break;
        auto group = static_cast<const FrameNotifyMsg*>(note->data);
        // Two codes are needed: the outer one says which list, the inner one is the group's item
        // code in it, which is its type.
        if (group->notifyId == HELP_ENTRY_GROUP_NOTIFY_AVAILABLE)
            CtlFrameListShowItem(FrameGetChild(hdr->frameId, note->childCode), group->childCode,
                                 IHelpWndWord(group->data) != 0);
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        IHelpWndPageWalk(hdr->frameId, {resized->x0, resized->y0, resized->x1, resized->y1}, true);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        *measure->desired = IHelpWndPageWalk(
            hdr->frameId, {0, 0, measure->availWidth, measure->availHeight}, false);
        // Returns at once, so the default procedure does not get to handle the message after the
        // size has been written.
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Except for what they do first, the messages handled here still go on to FrameDefProc at the end.
int GmHelpGuideFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        break;
    case FRAME_MSG_CREATE:
        IHelpWndCreate(hdr->frameId);
        break;
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Enter does not start the search itself: it sends the button a message, and the search
        // runs only in the clicked branch below. Without a button, Enter does nothing.
        if (note->childCode == GmHelpGuideChild::SEARCH_TEXT &&
            note->notifyId == CTL_EDIT_NOTIFY_ENTER) {
            if (FrameId search = FrameGetChild(hdr->frameId, GmHelpGuideChild::SEARCH))
                CtlSendMsg71(search);
        } else if (note->childCode == GmHelpGuideChild::SEARCH &&
                   note->notifyId == CTL_BTN_NOTIFY_CLICKED) {
            IHelpWndSearch(hdr->frameId);
        }
        break;
    }
    case FRAME_MSG_RESIZED:
        IHelpWndLayout(hdr->frameId, *static_cast<const FrameResizedMsg*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
