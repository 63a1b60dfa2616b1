/*
 * A text button that opens a web page: a fixed URL id, or the wiki page of a quest, guild,
 * mission, skill or profession. The set messages store a link type with its value and then rebuild
 * the label's tip. The address itself isn't kept: BuildUrl makes it from those fields for both the
 * tip and the click, so the two agree. The create step makes the label before the first tip, since
 * the tip is attached to the label, and a language change builds the tip again.
 */
#include "Kv/Ui/Controls/UiCtlHint.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiTip.h"

namespace {

constexpr uint32_t LINK_TYPES = 6; // none
enum : uint32_t {
    WEB_LINK_URL = 0,
    WEB_LINK_QUEST,
    WEB_LINK_GUILD,
    WEB_LINK_MISSION,
    WEB_LINK_SKILL,
    WEB_LINK_PROFESSION,
};
constexpr uint32_t CHALLENGES = 1452;
constexpr uint32_t WEB_LINK_LABEL_STYLE = 0x300;
constexpr uint32_t WEB_LINK_LABEL_TEXT = 3;
constexpr uint32_t WEB_LINK_DEFAULT_URL = 4;
constexpr uint32_t WEB_LINK_PLACE = 0xC4;
constexpr float WEB_LINK_TALL = 8;
constexpr uint32_t WEB_LINK_TIP_STYLE = 0x2000;
constexpr uint32_t WEB_LINK_TIP_TEXT = 8;
constexpr uint32_t WEB_LINK_MISSION_TYPE_EXPLORABLE = 2;
constexpr char WEB_LINK_PLAIN_SCHEME[] = "http://";

class UiCtlWebLink final : public UiCtlInstance {
public:
    // Takes the messages from SET_URL to SET_TEXT by their numbers, so a new one must lie between
    // these two to reach Message. The answer is 0 for each; results travel through the result
    // pointer.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (hdr.msgId < UI_CTL_WEB_LINK_MSG_SET_URL || hdr.msgId > UI_CTL_WEB_LINK_MSG_SET_TEXT)
            return false;
        static_cast<UiCtlWebLink*>(Ptr(hdr))->Message(hdr.msgId, param, result);
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        (void)param;
        CodedString label = TextEncodeId(WEB_LINK_LABEL_TEXT);
        FrameCreate(m_frameId, WEB_LINK_LABEL_STYLE, UI_CTL_WEB_LINK_CHILD_LABEL, CtlTextBtnProc,
                    &label, nullptr);
        // Type and value are set before BuildTip, which reads both to make the address.
        SetLink(WEB_LINK_URL);
        m_value = WEB_LINK_DEFAULT_URL;
        BuildTip();
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    }
    void OnLanguageChanged(const void* param) override {
        (void)param;
        BuildTip();
    }
    void OnNotify(const void* param) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode != UI_CTL_WEB_LINK_CHILD_LABEL)
            return;
        if (note->notifyId == CTL_TEXTBTN_NOTIFY_ACTIVATED) {
            ASSERT_MSG(m_pageIsAvailable, "m_pageIsAvailable");
            // Built at the click from the current link, not taken from the tip, whose text is
            // shortened.
            char url[UI_CTL_WEB_LINK_URL_CHARS];
            BuildUrl(url, UI_CTL_WEB_LINK_URL_CHARS);
            UiUrlOpenText(url);
        } else if (note->notifyId == CTL_TEXTBTN_NOTIFY_DECODED) {
            // The label's notice goes up under the link's own notification id, with the data
            // unchanged.
            FrameNotifyParent(m_frameId, UI_CTL_WEB_LINK_NOTIFY_DECODED, note->data, nullptr);
        }
    }
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        if (FrameId label = Label()) {
            Rect2f margins = {0, 0, resized->clientWidth, resized->clientHeight};
            FrameMarginsPlace(label, WEB_LINK_PLACE, &margins, nullptr);
        }
    }
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        FrameId label = Label();
        Coord2f size =
            label ? FrameMeasure(label, {measure->availWidth, measure->availHeight}) : Coord2f{};
        // The tall style adds 8 to the height alone: a label of 100 by 16 gives 100 by 24.
        if (FrameGetStyle(m_frameId) & UI_CTL_WEB_LINK_STYLE_TALL)
            size.y += WEB_LINK_TALL;
        *measure->desired = size;
    }

private:
    FrameId Label() const { return FrameGetChild(m_frameId, UI_CTL_WEB_LINK_CHILD_LABEL); }

    // A new link: the guild name goes with a change of type, and every link has a page.
    void SetLink(uint32_t linkType) {
        if (m_linkType != linkType)
            m_guildName.SetCount(0);
        m_linkType = linkType;
        m_pageIsAvailable = 1;
    }

    // The cases that change the link end in break and reach BuildTip; the getters and SET_TEXT
    // return, as the address stays the same. Arguments are checked before SetLink, so a failed
    // check comes before the old link is touched.
    void Message(uint32_t msgId, const void* param, void* result) {
        const uintptr_t word = reinterpret_cast<uintptr_t>(param);
        switch (msgId) {
        case UI_CTL_WEB_LINK_MSG_SET_URL:
            ASSERT_MSG(word != URL_ID_NONE, "urlId != URL_ID_NONE");
            ASSERT_MSG(word < URL_IDS, "urlId < URL_IDS");
            SetLink(WEB_LINK_URL);
            m_value = uint32_t(word);
            break;
        case UI_CTL_WEB_LINK_MSG_SET_QUEST:
            ASSERT_MSG(word < CHALLENGES, "challengeId < CHALLENGES");
            SetLink(WEB_LINK_QUEST);
            m_value = uint32_t(word);
            break;
        case UI_CTL_WEB_LINK_MSG_SET_GUILD: {
            auto name = static_cast<const char16_t*>(param);
            ASSERT_MSG(name, "guildName");
            ASSERT_MSG(name[0], "guildName[0]");
            SetLink(WEB_LINK_GUILD);
            // SetLink clears the name only on a change of type, so one guild after another needs
            // this; otherwise the new name would follow the old one.
            m_guildName.SetCount(0);
            // The terminator is stored too, since BuildPage reads the name as a plain string:
            // "Abc" takes 4 elements.
            m_guildName.Add(name, StrLen(name) + 1);
            break;
        }
        case UI_CTL_WEB_LINK_MSG_SET_MISSION: {
            auto msg = static_cast<const UiCtlWebLinkMission*>(param);
            ASSERT_MSG(msg, "msg");
            ASSERT_MSG(msg->missionId < MISSIONS, "msg.missionId < MISSIONS");
            ASSERT_MSG(msg->missionMap < MISSION_MAPS, "msg.missionMap < MISSION_MAPS");
            SetLink(WEB_LINK_MISSION);
            m_value = msg->missionId;
            // The id alone doesn't settle the page: BuildPage reads the map first, and the
            // mission's type only for the game map.
            m_missionMap = msg->missionMap;
            break;
        }
        case UI_CTL_WEB_LINK_MSG_SET_SKILL:
            ASSERT_MSG(word < SKILLS, "skillId < SKILLS");
            SetLink(WEB_LINK_SKILL);
            m_value = uint32_t(word);
            break;
        case UI_CTL_WEB_LINK_MSG_SET_PROFESSION:
            ASSERT_MSG(word < CHAR_PROFESSIONS, "professionId < CHAR_PROFESSIONS");
            SetLink(WEB_LINK_PROFESSION);
            m_value = uint32_t(word);
            break;
        case UI_CTL_WEB_LINK_MSG_GET_TEXT:
            ASSERT_MSG(result, "decodedText");
            IUiCtlTextBtnGetText(Label(), static_cast<TArray<char16_t>*>(result));
            return;
        case UI_CTL_WEB_LINK_MSG_GET_PAGE_AVAILABLE:
            ASSERT_MSG(result, "pageIsAvailable");
            *static_cast<uint32_t*>(result) = m_pageIsAvailable;
            return;
        case UI_CTL_WEB_LINK_MSG_SET_TEXT:
            ASSERT_MSG(param, "codedText");
            if (FrameId label = Label())
                CtlTextBtnSetCodedText(label, static_cast<const char16_t*>(param));
            return;
        default:
            return;
        }
        BuildTip();
    }

    // The page of the wiki that names the link's subject.
    void BuildPage(char* page, uint32_t chars) const {
        // Called for wiki links only. A plain URL has no page here and would end in the assert.
        switch (m_linkType) {
        case WEB_LINK_QUEST:
            StrPrintf(page, chars, "Game_link:Quest_%u", m_value);
            break;
        case WEB_LINK_GUILD: {
            // Blanks become underscores; the rest is escaped, so a name never adds a path,
            // a query or a fragment to the address.
            TArray<char16_t> name;
            // A copy with its terminator, so the stored name keeps its blanks. They are replaced
            // before the escaping, while they can still be found as blanks.
            name.Add(m_guildName.Ptr(), m_guildName.Count());
            for (char16_t& c : name) {
                if (c == u' ')
                    c = u'_';
            }
            TArray<char> utf8;
            const uint32_t bytes = StrUtf8Bytes(name.Ptr());
            utf8.SetCount(bytes);
            StrToUtf8(utf8.Ptr(), name.Ptr(), bytes);
            char escaped[UI_CTL_WEB_LINK_URL_CHARS];
            UrlEncode(escaped, utf8.Ptr(), UI_CTL_WEB_LINK_URL_CHARS);
            StrPrintf(page, chars, "Guild:%s", escaped);
            break;
        }
        case WEB_LINK_MISSION: {
            // A map other than the game map keeps this format, so id 12 gives
            // "Game_link:Outpost_12". On the game map a mission without data counts as a normal
            // mission.
            const char* format = "Game_link:Outpost_%u";
            if (m_missionMap == MISSION_MAP_GAME) {
                const ConstMissionData* data = ConstMissionGetClientData(m_value);
                format = data && data->word[MISSION_WORD_TYPE] == WEB_LINK_MISSION_TYPE_EXPLORABLE
                             ? "Game_link:Explorable_%u"
                             : "Game_link:Mission_%u";
            }
            StrPrintf(page, chars, format, m_value);
            break;
        }
        case WEB_LINK_SKILL:
            StrPrintf(page, chars, "Game_link:Skill_%u", m_value);
            break;
        case WEB_LINK_PROFESSION:
            StrPrintf(page, chars, "Game_link:Skills_for_profession_%u", m_value);
            break;
        default:
            ASSERT_NO_VALID_CASE(linkType);
        }
    }

    void BuildUrl(char* urlText, uint32_t charCount) const {
        ASSERT_MSG(urlText, "urlText");
        ASSERT_MSG(charCount, "charCount");
        if (m_linkType == WEB_LINK_URL) {
            UrlGet(m_value, charCount, urlText);
        } else {
            char page[UI_CTL_WEB_LINK_URL_CHARS];
            BuildPage(page, UI_CTL_WEB_LINK_URL_CHARS);
            // The page name is the argument of the wiki search address; a plain link above needs
            // just its id.
            UrlBuild(URL_ID_WIKI_SEARCH, page, charCount, urlText);
        }
        ASSERT_MSG(urlText[0], "urlText[0]");
    }

    // The address as the player reads it: without the plain-web scheme, and for the wiki
    // only its host.
    void BuildTip() {
        FrameId label = Label();
        if (!label)
            return;
        char url[UI_CTL_WEB_LINK_URL_CHARS];
        BuildUrl(url, UI_CTL_WEB_LINK_URL_CHARS);
        // The array's size counts the terminator: 8 - 1 = 7 characters to compare and to skip.
        const uint32_t schemeChars = sizeof(WEB_LINK_PLAIN_SCHEME) - 1;
        char* shown = StrCmpI(url, WEB_LINK_PLAIN_SCHEME, schemeChars) ? url : url + schemeChars;
        // The test gets the whole address, so it runs before the cut: shown points into the same
        // buffer, and the cut shortens url as well. "a.b/c" becomes "a.b".
        if (UiUrlIsWiki(url)) {
            if (char* slash = StrChr(shown, '/'))
                *slash = 0;
        }
        char16_t wide[UI_CTL_WEB_LINK_URL_CHARS];
        StrFromUtf8(wide, shown, UI_CTL_WEB_LINK_URL_CHARS);
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, wide),
                                    TEXT_PARAM_END};
        const char16_t* coded = TextEncodeIdParams(WEB_LINK_TIP_TEXT, params);
        // The size is in bytes and includes the terminator: 10 characters give 22.
        FrameSetTip(label, WEB_LINK_TIP_STYLE, UiTipTextProc, coded,
                    (StrLen(coded) + 1) * sizeof(char16_t));
    }

    // Zero until the first SetLink in OnCreate; after that nothing here clears it.
    uint32_t m_pageIsAvailable = 0;
    // Starts outside the link types, so the first SetLink counts as a change.
    uint32_t m_linkType = LINK_TYPES;
    TArray<char16_t> m_guildName{128};
    // Holds the URL, quest, mission, skill or profession id, depending on the type. A guild link
    // doesn't use it.
    uint32_t m_value = 0;
    uint32_t m_missionMap = 0;
};

} // namespace

int UiCtlWebLinkProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<UiCtlWebLink>(hdr, param, result);
}
