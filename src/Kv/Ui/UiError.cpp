/*
 * Turns an error record into coded text and shows it in a frame. UiErrorGetText picks the wording
 * from the record's kind and code, and may replace the number that is shown. UiErrorCreateForCode
 * uses that number to choose between the plain box, the confirmation and the password form. Each
 * outer frame creates its content as child 0, listens to that child alone, passes the answer to
 * its parent and destroys itself. UiErrorShow joins both halves, while UiErrorShowCode and
 * UiErrorShowTyped start from a bare code.
 */
#include "Kv/Ui/UiError.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Account/ActDlgAuth.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include <iterator>

namespace {

struct UiErrorIdRow {
    uint32_t key;
    uint32_t textId;
};

// Codes without a row get UI_ERROR_TEXT_UNKNOWN. Codes 128 and 167 are not listed because they
// need two text ids each; UiErrorGetCodeText handles them before it searches here.
constexpr UiErrorIdRow s_uiErrorCodeTexts[] = {
    {3, 1262},   {4, 1262},    {10, 1262},   {13, 1262},   {15, 1262},   {16, 1262},   {19, 1262},
    {20, 1262},  {24, 1262},   {40, 1262},   {42, 1262},   {46, 1262},   {48, 1262},   {50, 1262},
    {56, 1262},  {57, 1262},   {72, 1262},   {109, 1262},  {127, 1262},  {241, 1262},  {5, 1258},
    {6, 1255},   {7, 1257},    {9, 1283},    {11, 1265},   {12, 1256},   {17, 1279},   {26, 1264},
    {34, 1302},  {35, 1282},   {41, 1266},   {43, 1267},   {44, 1268},   {45, 1271},   {47, 1281},
    {49, 1263},  {58, 1253},   {93, 1284},   {94, 1299},   {95, 1300},   {102, 1244},  {103, 1243},
    {104, 1246}, {105, 1247},  {107, 1254},  {116, 1288},  {119, 1250},  {120, 1248},  {121, 1249},
    {122, 1251}, {125, 1297},  {126, 1298},  {133, 1245},  {140, 1306},  {141, 1305},  {164, 1259},
    {165, 1260}, {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475}, {247, 99707},
};

// Block texts past a year, by block type (others 1310).
constexpr UiErrorIdRow s_uiErrorBlockLong[] = {
    {4, 1315},  {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},  {17, 1312},  {18, 1313},
    {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
// Block texts with the hours, by block type (others 1323; 25 is nested).
constexpr UiErrorIdRow s_uiErrorBlockHours[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},   {6, 1317},   {7, 1316},   {10, 1320},
    {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327},  {16, 1328},  {17, 1329},  {18, 1330},
    {19, 1331}, {21, 1333}, {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053},
};

// Store sub-codes: a range of sub-codes onto a range of text ids.
struct UiErrorStoreRow {
    // Both ends belong to the range, and its text ids must be consecutive from firstText on.
    uint32_t first;
    uint32_t last;
    uint32_t firstText;
};
// The ranges do not overlap, so the order of the rows does not matter. Sub-codes in the gaps, such
// as 1033 to 1035, have no text of their own.
constexpr UiErrorStoreRow s_uiErrorStore[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1131, 1131, 38529},
    {1023, 1032, 39401}, {1036, 1049, 39411}, {1051, 1071, 39425}, {1072, 1072, 40463},
    {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452}, {1083, 1087, 39372},
    {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833},
    {1129, 1129, 78168}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887},
    {1187, 1187, 68153}, {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326},
    {1204, 1204, 81088}, {1205, 1238, 81340}, {1239, 1240, 81089}, {1241, 1252, 81374},
    {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092}, {1258, 1288, 81388},
    {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// The first match wins, so a second row with the same key would have no effect. The caller
// supplies the text id for keys that are not listed.
template <size_t N>
uint32_t IUiErrorFind(const UiErrorIdRow (&rows)[N], uint32_t key, uint32_t other) {
    for (const UiErrorIdRow& row : rows) {
        if (row.key == key)
            return row.textId;
    }
    return other;
}

// Puts one text inside another. The list is passed without a count, so TEXT_PARAM_END must close
// it. In these helpers parameter 10 carries a string that is already coded and parameter 7 plain
// characters.
const char16_t* IUiErrorNested(uint32_t id, uint32_t inner) {
    const TextParam params[] = {TextParamText(10, TextEncodeId(inner)), TEXT_PARAM_END};
    return TextEncodeIdParams(id, params);
}

const char16_t* IUiErrorWithText(uint32_t id, const char16_t* text) {
    // Null is replaced here, so a record without a name or text can be passed straight in.
    const TextParam params[] = {TextParamText(7, text ? text : u""), TEXT_PARAM_END};
    return TextEncodeIdParams(id, params);
}

bool IUiErrorHasAddress(const IoAddr& addr) {
    return addr.family != 0;
}

// The address is optional, as a null pointer or as family 0. With one, text 1296 takes name,
// address and suffix; without one, text 1295 takes name and suffix.
const char16_t* IUiErrorDistrict(int32_t territory, const IoAddr* addr) {
    const char16_t* name = TextEncodeId(UiTerritoryGetNameId(territory));
    const char16_t* suffix = TextEncodeId(17);
    if (addr && IUiErrorHasAddress(*addr)) {
        char16_t text[32];
        IoAddrToString(addr, text, 32, IOADDR_FORMAT_ADDR);
        const TextParam params[] = {TextParamText(10, name), TextParamText(7, text),
                                    TextParamText(10, suffix), TEXT_PARAM_END};
        return TextEncodeIdParams(1296, params);
    }
    const TextParam params[] = {TextParamText(10, name), TextParamText(10, suffix), TEXT_PARAM_END};
    return TextEncodeIdParams(1295, params);
}

// Returns the message unchanged when the record has no address; otherwise text 1241 joins the two.
const char16_t* IUiErrorWithAddress(const char16_t* message, uint32_t code, const IoAddr& addr) {
    if (!IUiErrorHasAddress(addr))
        return message;
    char16_t text[32];
    IoAddrToString(&addr, text, 32, IOADDR_FORMAT_ADDR);
    if (code == 7) {
        IoAddr current;
        MissionCliGetServerAddress(&current);
        // Code 7 shows both addresses through text 38864, but only if the current server differs
        // from the recorded one in address or port. If they are equal, the single address below is
        // enough.
        if (IUiErrorHasAddress(current) &&
            (current.addr != addr.addr || current.port != addr.port)) {
            char16_t second[32];
            IoAddrToString(&current, second, 32, IOADDR_FORMAT_ADDR);
            const TextParam params[] = {TextParamText(10, message), TextParamText(7, text),
                                        TextParamText(7, second), TEXT_PARAM_END};
            return TextEncodeIdParams(38864, params);
        }
    }
    const TextParam params[] = {TextParamText(10, message), TextParamText(7, text), TEXT_PARAM_END};
    return TextEncodeIdParams(1241, params);
}

// The coded string followed by a literal run; valid until the next call, as the text
// service's own temporary results are until the buffers are released.
const char16_t* IUiErrorAppendLiteral(const char16_t* coded, const char16_t* literal) {
    static TextWordArray s_uiErrorLiteral;
    // The static array is emptied before the input is read, so the input must not be an earlier
    // result of this same function.
    s_uiErrorLiteral.Shrink(0);
    for (const char16_t* p = coded; *p; ++p)
        s_uiErrorLiteral.Add(*p);
    // The loop above stops before the zero that ends the coded string, so the literal run can
    // follow directly. TERM_INTERMEDIATE closes the run and TERM_FINAL the whole string.
    s_uiErrorLiteral.Add(CONCAT_LITERAL);
    for (const char16_t* p = literal; *p; ++p)
        s_uiErrorLiteral.Add(*p);
    s_uiErrorLiteral.Add(TERM_INTERMEDIATE);
    s_uiErrorLiteral.Add(TERM_FINAL);
    return s_uiErrorLiteral.Ptr();
}

// For codes 175 and 179 a known sub-code changes both the text and the number shown: code 175 with
// sub-code 1013 gives 1751013. An unknown sub-code leaves the number alone and falls back to the
// general text of the code.
const char16_t* IUiErrorStore(const UiErrorRecord* record, uint32_t* errorCode) {
    const uint32_t code = record->code;
    if (code == 173)
        return TextEncodeId(40825);
    if (code == 174)
        return TextEncodeId(41252);
    if (code == 175 || code == 179) {
        if (const uint32_t textId = UiErrorGetStoreSubCodeText(record->subCode)) {
            *errorCode = code * 10000 + record->subCode;
            return TextEncodeId(textId);
        }
    }
    return UiErrorGetCodeText(code);
}

} // namespace

// The offset within the range is added to the first text id: sub-code 1013 lies in 1009 to 1021
// and gives 39388 + 4 = 39392. Zero means that there is no text, which IUiErrorStore tests for.
uint32_t UiErrorGetStoreSubCodeText(uint32_t subCode) {
    for (const UiErrorStoreRow& row : s_uiErrorStore) {
        if (subCode >= row.first && subCode <= row.last)
            return row.firstText + (subCode - row.first);
    }
    return 0;
}

const char16_t* UiErrorGetCodeText(uint32_t code) {
    if (code == 128)
        return IUiErrorNested(81872, 81862);
    if (code == 167)
        return IUiErrorNested(31413, 31412);
    return TextEncodeId(IUiErrorFind(s_uiErrorCodeTexts, code, UI_ERROR_TEXT_UNKNOWN));
}

const char16_t* UiErrorGetBlockText(uint32_t minutes, uint32_t blockType) {
    // Zero minutes has a text of its own, without a duration.
    if (!minutes)
        return TextEncodeId(1271);
    // Rounds up to whole hours: 60 minutes give 119 / 60 = 1, and 61 give 120 / 60 = 2. The sum is
    // made in 64 bits so that a very large minute count cannot wrap to a short block.
    uint64_t hours = (uint64_t(minutes) + 59) / 60;
    if (hours > UI_ERROR_BLOCK_HOURS_MAX)
        return TextEncodeId(IUiErrorFind(s_uiErrorBlockLong, blockType, 1310));
    const TextParam number[] = {TextParamNumber(1, uint32_t(hours)), TEXT_PARAM_END};
    // Type 25 needs a second coded text ahead of the hours, which the one-number list for the
    // other types cannot carry.
    if (blockType == 25) {
        const TextParam params[] = {TextParamText(10, TextEncodeId(81877)),
                                    TextParamNumber(1, uint32_t(hours)), TEXT_PARAM_END};
        return TextEncodeIdParams(79423, params);
    }
    return TextEncodeIdParams(IUiErrorFind(s_uiErrorBlockHours, blockType, 1323), number);
}

// The number starts as the record's code, and only kinds 55, 59 and 60 may change it. The kind
// decides which record fields count: code 21 inserts the record's text under kinds 14 and 18, but
// gets the general code text under kind 13. Use the result before the next call, because it may
// lie in a shared buffer.
const char16_t* UiErrorGetText(uint32_t kind, const UiErrorRecord* record, uint32_t* errorCode) {
    ASSERT_MSG(errorCode, "errorCode");
    const uint32_t code = record->code;
    *errorCode = code;
    switch (kind) {
    case 13: {
        const char16_t* message =
            code == 22 ? IUiErrorWithText(1270, record->name) : UiErrorGetCodeText(code);
        return IUiErrorWithAddress(message, code, record->address);
    }
    case 14: {
        const char16_t* message;
        switch (code) {
        case 8:
            message = IUiErrorDistrict(record->territory, &record->address);
            break;
        case 18:
            message = TextEncodeId(1280);
            break;
        case 21:
            message = IUiErrorWithText(1277, record->text);
            break;
        case 32:
            message = TextEncodeId(1261);
            break;
        // Only this kind reads the block's length and type. Elsewhere code 45 gets the fixed text
        // 1271, the same one that zero minutes gives here.
        case 45:
            message = UiErrorGetBlockText(record->minutes, record->blockType);
            break;
        case 128:
            message = IUiErrorNested(81872, 81862);
            break;
        case 224:
            message = TextEncodeId(81871);
            break;
        case 225:
            message = IUiErrorNested(81873, 81864);
            break;
        case 226:
            message = TextEncodeId(82873);
            break;
        case 227:
            message = TextEncodeId(89055);
            break;
        case 244:
            message = IUiErrorWithText(99708, record->text);
            break;
        case 249:
            message = TextEncodeId(UI_ERROR_TEXT_UNKNOWN);
            break;
        default:
            message = UiErrorGetCodeText(code);
            break;
        }
        // A zero first value means no detail, even if the other three are set.
        if (record->detail[0]) {
            // The longest result is 49 characters and a terminator, so 64 is enough for extreme
            // values in all four fields.
            char16_t detail[64];
            StrPrintf(detail, 64, u"\n\n[%d:%u:%u:%d]", int32_t(record->detail[0]),
                      record->detail[1], record->detail[2], int32_t(record->detail[3]));
            message = IUiErrorAppendLiteral(message, detail);
        }
        return message;
    }
    case 16:
        if (code == 22)
            return IUiErrorWithText(1270, record->name);
        return code == 70 ? TextEncodeId(1252) : UiErrorGetCodeText(code);
    case 18:
        // Codes 21 and 67 both insert the record's text and differ only in the text id.
        if (code == 21 || code == 67)
            return IUiErrorWithText(code == 21 ? 1277 : 1278, record->text);
        return code == 68 ? TextEncodeId(1269) : UiErrorGetCodeText(code);
    case 22:
    case 30:
        return IUiErrorWithAddress(UiErrorGetCodeText(code), code, record->address);
    case 29: {
        const char16_t* message;
        // The flag selects between two texts for code 19; the address is added afterwards, as for
        // the other codes of this kind.
        if (code == 19)
            message = TextEncodeId(record->flag ? 1290 : 1289);
        else if (code == 33)
            message = TextEncodeId(1291);
        else
            message = UiErrorGetCodeText(code);
        return IUiErrorWithAddress(message, code, record->address);
    }
    case 35:
        // Takes the territory from the account and not from the record, and passes no address, so
        // the shorter district text is used.
        return code == 8 ? IUiErrorDistrict(KcApiGetAccountTerritory(), nullptr)
                         : UiErrorGetCodeText(code);
    case 37:
    case 203: {
        // Zero stands for no special text. Codes 232 and 235 have one only under kind 203; under
        // kind 37 they go to the general lookup.
        uint32_t textId = 0;
        switch (code) {
        case 25:
            textId = 1273;
            break;
        case 29:
            textId = 1274;
            break;
        case 31:
            textId = 1275;
            break;
        case 232:
            textId = kind == 203 ? 88054 : 0;
            break;
        case 235:
            textId = kind == 203 ? 87738 : 0;
            break;
        default:
            break;
        }
        return textId ? IUiErrorWithText(textId, record->text) : UiErrorGetCodeText(code);
    }
    case 55:
    case 59:
    case 60:
        return IUiErrorStore(record, errorCode);
    default:
        return UiErrorGetCodeText(code);
    }
}

// ---- Frames ----

namespace {

// These two ids are what the outer frames send to their parent. UiErrorCustomProc also expects
// them from its own child.
constexpr uint32_t UI_ERROR_NOTIFY_CONFIRM = 6;
constexpr uint32_t UI_ERROR_NOTIFY_CANCEL = 7;
constexpr uint32_t UI_ERROR_TEXT_OK = 23;
constexpr uint32_t UI_ERROR_TEXT_CANCEL = 24;

// Help pages by the link number of an error text (1..9).
constexpr uint32_t s_uiErrorLinkUrls[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// In the create message the parameter points to the pointer that was given to FrameCreate, hence
// the extra dereference.
const char16_t* IUiErrorCreateText(const void* param) {
    return static_cast<const char16_t*>(*static_cast<const void* const*>(param));
}

// A game message box as child 0 with the text and its buttons' labels.
FrameId IUiErrorBox(FrameId parent, uint32_t style, const char16_t* text, bool second) {
    // Child code 0 is the one that IUiErrorChildNotify accepts; with another code the buttons
    // would get no response.
    FrameId box = FrameCreate(parent, style, 0, UiCtlDlgFrameProc, nullptr, nullptr);
    if (!FrameIsValid(box))
        return 0;
    // The message box alone has no border: the dialog class draws it.
    FrameAddClass(box, UiCtlDlgProc, 0u);
    if (text)
        FrameSendMessage(box, DLG_MSG_MSG_SET_TEXT, text, nullptr);
    // Button 5 is labelled in both forms of the box, button 2 only when a second button is wanted.
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncodeId(UI_ERROR_TEXT_OK), nullptr);
    if (second)
        FrameSendMessage(box, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncodeId(UI_ERROR_TEXT_CANCEL),
                         nullptr);
    return box;
}

// Returns null for other messages and other children, which sends the callers on to FrameDefProc.
const FrameNotifyMsg* IUiErrorChildNotify(const FrameMsgHdr* hdr, const void* param) {
    if (hdr->msgId != FRAME_MSG_NOTIFY)
        return nullptr;
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    return notify->childCode == 0 ? notify : nullptr;
}

// Tells the parent and goes.
void IUiErrorAnswer(FrameId id, uint32_t notifyId) {
    // The parent is told while the frame still exists. Callers must then return at once, because
    // the id must not reach FrameDefProc after the destroy.
    FrameNotifyParent(id, notifyId, nullptr, nullptr);
    FrameDestroy(id);
}

} // namespace

// The check flag adds 0x400000 and the long flag takes away 0x80000, so both together turn
// 0x188000 into 0x508000.
uint32_t UiErrorBoxStyle(uint32_t frameStyle) {
    const bool second = frameStyle & UI_ERROR_STYLE_LONG;
    if (frameStyle & UI_ERROR_STYLE_CHECK)
        return second ? 0x508000 : 0x588000;
    return second ? 0x108000 : 0x188000;
}

// Button 5 answers with confirm and closes the frame; a link opens a page and leaves the frame
// open.
int UiErrorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IUiErrorBox(id, UiErrorBoxStyle(hdr->style), IUiErrorCreateText(param), false);
        break;
    case FRAME_MSG_ACTIVATE:
        // Only a nonzero parameter passes the activation on, and only if the box was created.
        if (reinterpret_cast<uintptr_t>(param))
            if (FrameId box = FrameGetChild(id, 0))
                FrameActivatePopup(box);
        break;
    case FRAME_MSG_NOTIFY:
        if (const FrameNotifyMsg* notify = IUiErrorChildNotify(hdr, param)) {
            if (notify->notifyId == DLG_MSG_NOTIFY_BTN5) {
                IUiErrorAnswer(id, UI_ERROR_NOTIFY_CONFIRM);
                return 1;
            }
            if (notify->notifyId == DLG_MSG_NOTIFY_LINK) {
                // The data pointer is itself the link number and must not be dereferenced. Link 3
                // reads index 2 and opens page 37. Zero and numbers above 9 open nothing but still
                // count as handled.
                const uint32_t link = uint32_t(reinterpret_cast<uintptr_t>(notify->data));
                if (link >= 1 && link <= std::size(s_uiErrorLinkUrls))
                    UiUrlOpen(s_uiErrorLinkUrls[link - 1]);
                return 1;
            }
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Shows a box with two buttons. The parent receives UI_ERROR_NOTIFY_CANCEL for button 5 and
// UI_ERROR_NOTIFY_CONFIRM for button 2, the other way round from the plain box, so it has to know
// which frame was created.
int UiErrorConfirmProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IUiErrorBox(id, 0x49000, IUiErrorCreateText(param), true);
        break;
    case FRAME_MSG_NOTIFY:
        if (const FrameNotifyMsg* notify = IUiErrorChildNotify(hdr, param)) {
            if (notify->notifyId == DLG_MSG_NOTIFY_BTN5 ||
                notify->notifyId == DLG_MSG_NOTIFY_BTN2) {
                IUiErrorAnswer(id, notify->notifyId == DLG_MSG_NOTIFY_BTN5
                                       ? UI_ERROR_NOTIFY_CANCEL
                                       : UI_ERROR_NOTIFY_CONFIRM);
                return 1;
            }
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Hosts the password form and takes no text. The form's confirm reaches the parent as cancel and
// its cancel as confirm, which gives the parent the same meaning as the two buttons of
// UiErrorConfirmProc.
int UiErrorCustomProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The inner frame is the re-login form: the password confirmation.
        const FrameId inner = FrameCreate(id, 48, 0, ActDlgAuthProc, nullptr, nullptr);
        if (FrameIsValid(inner))
            FrameAddClass(inner, UiCtlDlgProc, 0u);
        break;
    }
    case FRAME_MSG_NOTIFY:
        if (const FrameNotifyMsg* notify = IUiErrorChildNotify(hdr, param)) {
            if (notify->notifyId == UI_ERROR_NOTIFY_CONFIRM ||
                notify->notifyId == UI_ERROR_NOTIFY_CANCEL) {
                IUiErrorAnswer(id, notify->notifyId == UI_ERROR_NOTIFY_CONFIRM
                                       ? UI_ERROR_NOTIFY_CANCEL
                                       : UI_ERROR_NOTIFY_CONFIRM);
                return 1;
            }
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Shows the coded text as it stands, without adding an error number. The two flags only select
// style bits, which UiErrorBoxStyle turns into the style of the inner box.
FrameId UiErrorCreateFrame(FrameId parent, int32_t childCode, const char16_t* codedText,
                           bool longFlag, bool checkFlag) {
    uint32_t style = longFlag ? UI_ERROR_STYLE | UI_ERROR_STYLE_LONG : UI_ERROR_STYLE;
    if (checkFlag)
        style |= UI_ERROR_STYLE_CHECK;
    return FrameCreate(parent, style, childCode, UiErrorFrameProc, codedText, nullptr);
}

FrameId UiErrorCreateCustom(FrameId parent, int32_t childCode) {
    return FrameCreate(parent, UI_ERROR_STYLE_CUSTOM, childCode, UiErrorCustomProc, nullptr,
                       nullptr);
}

// The two special codes are tested first: the password form drops the text, and the confirmation
// shows it without a number. The remaining codes use the plain box, with the number added through
// text 1240.
FrameId UiErrorCreateForCode(FrameId parent, int32_t childCode, const char16_t* codedText,
                             uint32_t errorCode) {
    if (errorCode == UI_ERROR_CODE_CUSTOM)
        return UiErrorCreateCustom(parent, childCode);
    if (errorCode == UI_ERROR_CODE_CONFIRM)
        return FrameCreate(parent, UI_ERROR_STYLE, childCode, UiErrorConfirmProc, codedText,
                           nullptr);
    char16_t number[16];
    // Pads to three digits, so 7 becomes 007, while a combined store number such as 1751013 is
    // printed in full. Sixteen characters hold the longest 32-bit value with its sign.
    StrPrintf(number, 16, u"%03d", int32_t(errorCode));
    const TextParam params[] = {TextParamText(10, codedText), TextParamText(7, number),
                                TEXT_PARAM_END};
    const char16_t* text = TextEncodeIdParams(1240, params);
    const uint32_t style = errorCode == UI_ERROR_CODE_CHECK_BOX
                               ? UI_ERROR_STYLE | UI_ERROR_STYLE_CHECK
                               : UI_ERROR_STYLE;
    return FrameCreate(parent, style, childCode, UiErrorFrameProc, text, nullptr);
}

FrameId UiErrorShow(FrameId parent, int32_t childCode, uint32_t kind, const UiErrorRecord* record) {
    uint32_t errorCode = 0;
    // The number is taken from this call and not from the record, because a store sub-code may
    // have replaced it. It also decides which frame is created.
    const char16_t* text = UiErrorGetText(kind, record, &errorCode);
    return UiErrorCreateForCode(parent, childCode, text, errorCode);
}

// For callers without a record: codes whose wording would need a name, an address or a block time
// get their general text.
FrameId UiErrorShowCode(FrameId parent, int32_t childCode, uint32_t errorCode) {
    return UiErrorCreateForCode(parent, childCode, UiErrorGetCodeText(errorCode), errorCode);
}

// Works like UiErrorCreateForCode, but inserts the given text for codes 25, 29 and 31 and builds
// its frames on UI_ERROR_STYLE_CUSTOM. For other codes the given text is not used.
FrameId UiErrorShowTyped(FrameId parent, int32_t childCode, uint32_t errorCode,
                         const char16_t* text) {
    uint32_t textId = 0;
    switch (errorCode) {
    case 25:
        textId = 1273;
        break;
    case 29:
        textId = 1274;
        break;
    case 31:
        textId = 1275;
        break;
    default:
        break;
    }
    const char16_t* coded = textId ? IUiErrorWithText(textId, text) : UiErrorGetCodeText(errorCode);
    if (errorCode == UI_ERROR_CODE_CUSTOM)
        return UiErrorCreateCustom(parent, childCode);
    if (errorCode == UI_ERROR_CODE_CONFIRM)
        return FrameCreate(parent, UI_ERROR_STYLE_CUSTOM, childCode, UiErrorConfirmProc, coded,
                           nullptr);
    char16_t number[16];
    StrPrintf(number, 16, u"%03d", int32_t(errorCode));
    const TextParam params[] = {TextParamText(10, coded), TextParamText(7, number), TEXT_PARAM_END};
    // The check-box code adds the same style bit as in UiErrorCreateForCode, on top of the other
    // base style.
    const uint32_t style = errorCode == UI_ERROR_CODE_CHECK_BOX
                               ? UI_ERROR_STYLE_CUSTOM | UI_ERROR_STYLE_CHECK
                               : UI_ERROR_STYLE_CUSTOM;
    return FrameCreate(parent, style, childCode, UiErrorFrameProc, TextEncodeIdParams(1240, params),
                       nullptr);
}
