/*
 * Runs the login screen as a chain of dialogs, each in its own child slot. Creation puts up the
 * login dialog; after that, the notifications of the dialogs close or hide one step and open the
 * next, until the parent is told that the login is done. The finished login is copied into the
 * frame's ActFrLoginData, so later steps can use it without the dialog that sent it. Requests
 * leave through the table ActLoginGetApi picks, and answers return as application events that
 * drive the rating art, the message of the day and the end of the matrix-card step. The login
 * dialog is hidden, not destroyed, while a step's dialog is up, so backing out can show it again.
 */
#include "Kv/Ui/Account/ActFrLogin.h"

#include "Kv/Ui/Account/ActDlgEula.h"
#include "Kv/Ui/Account/ActDlgLogin.h"
#include "Kv/Ui/Account/ActDlgPortal.h"
#include "Kv/Ui/Account/ActMatrixCard.h"
#include "Kv/Ui/Account/ActMotd.h"

#include "Kv/Const/ConstEula.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlHideUi.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiArt.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiRoot.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// The screen's record, for the functions that take only its frame.
constexpr uint32_t ACT_FR_MSG_DATA = FRAME_MSG_EX + 200;
// The confirmation of a changed e-mail address. Its own code: child 0 is the bottom bar.
constexpr int32_t ACT_FR_CHILD_CHANGED_EMAIL = 8;
// Stands for a region the server has not given; ActFrRegionOf then falls back to the one from the
// system locale.
constexpr int32_t ACT_FR_REGION_NONE = -1;

// Slots and child codes differ by a fixed offset. It is constexpr because ActFrOnNotify uses the
// results as case labels.
constexpr int32_t ActFrSlotCode(uint32_t slot) {
    return ACT_FR_CHILD_DIALOG + int32_t(slot);
}

// These are layer numbers, not masks: the paint code tests 1u << layer, so layer 5 answers to bit
// 0x20 of the paint message.
constexpr uint32_t ACT_FR_LOGO_LAYER = 5;
constexpr uint32_t ACT_FR_BAR_LAYER = 1;
constexpr uint32_t ACT_FR_RATING_BORDER_LAYER = 0;
constexpr uint32_t ACT_FR_BORDER_PANEL_LAYER = 1;
constexpr uint32_t ACT_FR_ART_OP = 7;
constexpr uint32_t ACT_FR_ART_FLAGS = 18;
constexpr uint32_t ACT_FR_OPTIONS_STYLE = 0x20000;
constexpr uint32_t ACT_FR_RATING_TEXT_STYLE = 0x4000;
constexpr int32_t ACT_FR_RATING_TEXT_FONT = 7;
constexpr uint32_t ACT_FR_RATING_TEXT_FORMAT = 8;
constexpr uint32_t ACT_FR_HIDE_UI_PANEL_FLAGS = 4;
constexpr uint32_t ACT_FR_RATING_IMAGES = 3;

// Until start-up installs the client API: every request is dropped, and says so.
void ActLoginDropped(const char* request) {
    LogMsg(LOG_ERROR, "ActLoginGetApi(%s): no client API installed", request);
}
// Each entry is filled, so callers can call through whichever table they get without a null test.
const ActLoginApi s_actLoginNoApi = {
    [](const char16_t*, const char16_t*, const char16_t*) { ActLoginDropped("login"); },
    [] { ActLoginDropped("logout"); },
    [](uint32_t) { ActLoginDropped("cancel"); },
    [](uint8_t) { ActLoginDropped("acceptEula"); },
    [](const char16_t*) { ActLoginDropped("sendMatrixCardAnswer"); },
};
// Kept by pointer, not copied: an installed table has to stay alive as long as it is installed.
const ActLoginApi* s_actLoginApi;

struct ActFrDialogDef {
    const char16_t* name;
    FrameProc proc;
    // A text id at or above ACT_FR_TEXT_NONE leaves the dialog untitled.
    uint32_t title;
};

// Indexed by slot number, so the rows must keep the order of the DLG_ constants.
const ActFrDialogDef s_actFrDialogs[DIALOGS] = {
    {u"Eula", ActDlgEulaProc, 292},
    {u"Login", ActDlgLoginProc, 173},
    {u"MatrixCard", ActMatrixCardProc, 58760},
    {u"Rename", ActCtlChangeEmailProc, 311},
    {u"ValidationError", ActDlgValidationErrorProc, 333},
    {u"ChooseAccount", ActDlgChooseAcctProc, 1},
    {nullptr, ActDlgSecondaryAuthProc, 1},
};

// Meant as a temporary inside a call: the text lives until the end of the full expression, so its
// pointer must not be kept.
struct ActFrArtPath {
    explicit ActFrArtPath(uint32_t art) { MakeArchiveFileIdPath(art, text); }
    char16_t text[FILE_ID_MAX_PATH];
};

// Logo art by language.
struct ActFrLogo {
    uint32_t art;
    Coord2u size;
    // Added to both vertical edges, so it moves the logo without stretching it.
    float offset;
};

// Asks the frame's own procedure for its record. The result stays null for frame 0, for a frame
// that does not answer, and before the record exists.
ActFrLoginData* ActFrData(FrameId frame) {
    ActFrLoginData* data = nullptr;
    if (frame)
        FrameSendMessage(frame, ACT_FR_MSG_DATA, nullptr, &data);
    return data;
}

int32_t ActFrRegionOf(const ActFrLoginData* obj) {
    return obj->region != ACT_FR_REGION_NONE ? obj->region : obj->localeRegion;
}

// The steps count on the login dialog existing for as long as the screen does; it is only ever
// hidden here, and a missing one is a programming error.
FrameId ActFrLoginDialog(FrameId id) {
    FrameId login = ActFrGetDialog(id, DLG_LOGIN);
    ASSERT_MSG(login, "GetDialog(frame, DLG_LOGIN)");
    return login;
}

void ActFrDestroyChild(FrameId id, int32_t code) {
    if (FrameId child = FrameGetChild(id, code))
        FrameDestroy(child);
}

void ActFrShowMotd(FrameId id, uint32_t show) {
    if (FrameId motd = FrameGetChild(id, ACT_FR_CHILD_MOTD))
        FrameShow(motd, show);
}

// Shows the message of the day, or creates it; a new one stays hidden behind an open
// secondary-authentication dialog.
void ActFrMotd(FrameId id) {
    if (FrameGetChild(id, ACT_FR_CHILD_MOTD)) {
        ActFrShowMotd(id, 1);
        return;
    }
    const FrameId motd = FrameCreate(id, 0, ACT_FR_CHILD_MOTD, ActMotdFrameProc, nullptr, u"Motd");
    FrameApplyForm(id, u"ActFrLogin");
    if (FrameIsValid(motd) && ActFrGetDialog(id, DLG_SECONDARY_AUTH))
        FrameShow(motd, 0);
}

// Hides the login dialog (and the message of the day) for a step's dialog.
void ActFrHideLogin(FrameId id, bool motd) {
    FrameShow(ActFrLoginDialog(id), 0);
    if (motd)
        ActFrShowMotd(id, 0);
}

// After every cancelled or failed step.
void ActFrReshowLogin(FrameId id) {
    const FrameId login = ActFrLoginDialog(id);
    FrameShow(login, 1);
    // Shown, enabled and given the focus together, so the player can try again whatever state the
    // last attempt left the dialog in.
    FrameEnable(login, 1);
    FrameSetKeyFocus(login);
    ActFrShowMotd(id, 1);
}

// An empty slot is fine, so callers close a step without first asking whether it is open.
void ActFrCloseSlot(FrameId id, uint32_t slot) {
    if (FrameId dialog = ActFrGetDialog(id, slot))
        FrameDestroy(dialog);
}

void ActFrDone(FrameId id, ActFrLoginData* obj) {
    // Disabled first, so that no second completion can start.
    FrameEnable(id, 0);
    // The parent receives a pointer into this frame's own record, which is wiped and freed with
    // the frame; whatever must last longer has to be copied.
    FrameNotifyParent(id, ACT_LOGIN_NOTIFY_DONE, &obj->login, nullptr);
}

// From the matrix card on, or from the agreement on.
void ActFrLoginContinue(FrameId id, ActFrLoginData* obj, bool agreement) {
    if (agreement) {
        const int32_t territory = KcApiGetAccountTerritory();
        // -1 skips the agreement without a word. Another value outside the table is logged and
        // skipped too, so the login goes on and the table is not read out of range.
        if (territory != -1 && (territory < 0 || uint32_t(territory) >= CONST_EULA_TERRITORIES)) {
            LogMsg(LOG_ERROR, "ActFrLoginContinue(territory %d): no agreement row", territory);
        } else if (territory != -1) {
            const ConstEula* row = ConstEulaGetData(uint32_t(territory));
            // The agreement opens only if the row's value is nonzero and differs from the byte in
            // the login reply. With value 3, a reply byte of 3 goes straight on, while 2 opens the
            // dialog.
            if (row->value && row->value != obj->login.replyByte) {
                ActFrHideLogin(id, true);
                // The territory number itself travels in the pointer argument; it is not an
                // address and must not be dereferenced.
                ActFrCreateDialog(id, DLG_EULA, 0,
                                  reinterpret_cast<const void*>(intptr_t(territory)));
                return;
            }
        }
    }
    // With a challenge pending, completion waits for NET_EVENT_AUTH_CODE in ActFrOnEvent; without
    // one the login is done right here.
    if (obj->login.hasExtra) {
        ActFrHideLogin(id, true);
        ActFrCreateDialog(id, DLG_MATRIX_CARD, 0, obj->login.extra);
        return;
    }
    ActFrDone(id, obj);
}

void ActFrRating(FrameId id, const ActFrLoginData* obj) {
    const int32_t region = ActFrRegionOf(obj);
    const FrameId rating = FrameGetChild(id, ACT_FR_CHILD_RATING);
    // The art frame carries its region as user data, so a repeated event for the same region does
    // not rebuild the three pieces.
    if (rating && FrameGetUserData(rating) == uintptr_t(intptr_t(region)))
        return;
    // The three pieces go together before new ones take their child codes. For a region other than
    // the rated one nothing replaces them.
    ActFrDestroyChild(id, ACT_FR_CHILD_RATING);
    ActFrDestroyChild(id, ACT_FR_CHILD_RATING_REASON);
    ActFrDestroyChild(id, ACT_FR_CHILD_RATING_TEXT);
    if (region == ACT_FR_REGION_RATED) {
        const FrameId reason = FrameCreate(id, 0, ACT_FR_CHILD_RATING_REASON, CtlImgProc, nullptr,
                                           u"RatingKoreaReason");
        if (FrameIsValid(reason)) {
            FrameAddClass(reason, ActFrRatingBorderProc, 0u);
            uint32_t op = ACT_FR_ART_OP, flags = ACT_FR_ART_FLAGS;
            HGrTexture texture = GrTextureCreateFromFile(ActFrArtPath(ACT_FR_ART_RATING).text, 0);
            if (texture) {
                HGrMaterial material =
                    GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 0);
                CtlImgSetImage(reason, material, {256, 128}, {1, 1}, {0, 0});
                // The material may have failed and takes the checked close; the texture is known
                // to be non-null in this branch.
                HandleCloseIfValid(material);
                HandleClose(texture);
            }
        }
        // The art is 256 wide and holds three images of 85 by 128 in one row: 3 * 85 = 255. The
        // frame below shows image 0, while the reason frame above uses the whole art.
        HFrameImageList list = UiCtlImageListFromArt(0, ACT_FR_ART_OP, 0, {85, 128}, {256, 128},
                                                     ACT_FR_ART_RATING, ACT_FR_RATING_IMAGES);
        const CtlImageListImage image = {list, 0};
        const FrameId art =
            FrameCreate(id, 0, ACT_FR_CHILD_RATING, CtlImageListProc, &image, u"RatingKorea");
        HandleCloseIfValid(list);
        if (FrameIsValid(art))
            FrameSetUserData(art, uintptr_t(ACT_FR_REGION_RATED));
        const char16_t* coded = TextEncodeId(ACT_FR_TEXT_RATING);
        const FrameId text = FrameCreate(id, ACT_FR_RATING_TEXT_STYLE, ACT_FR_CHILD_RATING_TEXT,
                                         CtlTextProc, &coded, u"RatingKoreaTxt");
        if (FrameIsValid(text)) {
            FrameSetTextStyle(text, ACT_FR_RATING_TEXT_FONT);
            // The flags value is passed in the pointer argument itself, not by address.
            FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                             reinterpret_cast<const void*>(uintptr_t(ACT_FR_RATING_TEXT_FORMAT)),
                             nullptr);
        }
    }
    FrameApplyForm(id, u"ActFrLogin");
}

void ActFrCreate(FrameId id, ActFrLoginData* obj, const void* createParam) {
    const FrameId hide =
        FrameCreate(id, 0, ACT_FR_CHILD_HIDE_UI, UiCtlHideUiFrameProc, nullptr, u"HideUi");
    if (FrameIsValid(hide)) {
        FrameAddClass(hide, UiCtlFadeFrameProc, 0u);
        FrameAddClass(hide, UiCtlPanelProc, ACT_FR_HIDE_UI_PANEL_FLAGS);
        // The control starts from the stored preference, and ActFrOnNotify writes the preference
        // back when the player toggles it.
        if (PrefGetFlag(ACT_FR_PREF_HIDE_UI))
            CtlSetMsg72(hide, 1);
    }
    ActFrCreateDialog(id, DLG_LOGIN, 0, createParam);
    const char16_t* label = TextEncodeId(ACT_FR_TEXT_OPTIONS);
    FrameCreate(id, ACT_FR_OPTIONS_STYLE, ACT_FR_CHILD_OPTIONS, UiCtlBtnProc, &label,
                u"OptionsBtn");
    const FrameId bar =
        FrameCreate(id, 0, ACT_FR_CHILD_BOTTOM_BAR, ActFrBottomBarProc, nullptr, u"BottomBar");
    if (FrameIsValid(bar))
        FrameSetLayer(bar, -1);

    // The record starts zeroed, and 0 would pass for a region the server gave, so the none value
    // must be set before ActFrRating reads it.
    obj->region = ACT_FR_REGION_NONE;
    obj->localeRegion = OsGetLocaleRegion();
    FrameSubscribe(id, FRAME_MSG_APP_EVENT);
    // The server's region may have arrived before this frame subscribed, so the current state is
    // read once here; later values come as NET_EVENT_AUTH_OPENED. If the call leaves the word at
    // -1, the locale's region stays in charge.
    int32_t word = ACT_FR_REGION_NONE;
    KcApiGetAuthState(&word);
    if (word != ACT_FR_REGION_NONE)
        obj->region = word;
    ActFrRating(id, obj);
    obj->emailStatus = 0;

    if (const FrameId login = ActFrGetDialog(id, DLG_LOGIN)) {
        FrameShow(login, 1);
        FrameEnable(login, 1);
        FrameSetKeyFocus(login);
    }
    ActFrMotd(id);
    FrameApplyForm(id, u"ActFrLogin");
    FrameSubscribe(id, FRAME_MSG_LANGUAGE_CHANGED);
}

void ActFrPaintLogo(FrameId id, const FramePaintDoneMsg& done) {
    // The paint message names the layers being filled; adding the logo for another layer's pass
    // would put it in more than once.
    if (!(done.layers & (1u << ACT_FR_LOGO_LAYER)))
        return;
    const uint32_t text = uint32_t(TextGetLanguage());
    const uint32_t user = OsGetUserLanguage();
    ActFrLogo logo = {ACT_FR_ART_LOGO, {512, 128}, -18};
    // Either the text language or the user's system language is enough, and 6 is tested first:
    // text language 7 with user language 6 gives the logo for 6.
    if (text == 6 || user == 6)
        logo = {ACT_FR_ART_LOGO_LANGUAGE_6, {512, 256}, 0};
    else if (text == 7 || user == 7)
        logo = {ACT_FR_ART_LOGO_LANGUAGE_7, {512, 256}, 26};
    const float w = float(logo.size.x), h = float(logo.size.y);
    // Centred across and placed against the height. In a 1024 by 768 frame the default logo spans
    // x 256 to 768 and y 768 - 128 - 18 = 622 to 750. The logo for language 7, with offset 26,
    // spans y 538 to 794 and so runs 26 past the edge.
    const Rect2f rect = {done.width / 2 - w / 2, done.height - h + logo.offset,
                         done.width / 2 + w / 2, done.height + logo.offset};
    UiCtlContentAddArt(id, rect, logo.art, logo.size, ACT_FR_ART_OP, ACT_FR_ART_FLAGS,
                       ACT_FR_LOGO_LAYER, nullptr);
}

// The address and the second text of the change-e-mail dialog's record: 64 characters
// each, from byte 4 and byte 132.
struct ActFrChangedEmail {
    uint32_t word;
    char16_t address[64];
    char16_t second[64];
};
// 4 + 2 * 64 + 2 * 64 = 260 bytes. The copies from the dialog's data take exactly this many, so
// the layout can only change together with the dialog that fills it.
static_assert(sizeof(ActFrChangedEmail) == 260);

void ActFrOnChangedEmail(FrameId id, const void* data) {
    ActFrChangedEmail record = {};
    if (data)
        std::memcpy(&record, data, sizeof(record));
    // A text that filled all 64 characters would otherwise be read past its array; it loses its
    // last character instead.
    record.address[63] = 0;
    record.second[63] = 0;
    // The player logs in again after the change, so the session ends and the login dialog gets its
    // clear message before it is shown.
    ActLoginGetApi().logout();
    FrameSendMessage(ActFrLoginDialog(id), ACT_DLG_LOGIN_MSG_CLEAR, nullptr, nullptr);
    ActFrReshowLogin(id);
    const TextParam params[] = {TextParamText(7, record.address), TextParamText(8, record.second),
                                TEXT_PARAM_END};
    UiErrorCreateFrame(id, ACT_FR_CHILD_CHANGED_EMAIL,
                       TextEncodeIdParams(ACT_FR_TEXT_CHANGED_EMAIL, params), true, false);
}

// The same number means different things by child: 6 accepts the agreement but gives up the matrix
// card, and 7 refuses the agreement but sends the card's answer. Check a number against its own
// dialog before sharing code between cases.
void ActFrOnNotify(FrameId id, ActFrLoginData* obj, const FrameNotifyMsg& note) {
    const uint32_t n = note.notifyId;
    switch (note.childCode) {
    case ACT_FR_CHILD_HIDE_UI:
        if (n == CTL_BTN_NOTIFY_CHECKED || n == CTL_BTN_NOTIFY_UNCHECKED)
            PrefSetFlag(ACT_FR_PREF_HIDE_UI, n == CTL_BTN_NOTIFY_CHECKED);
        break;
    case ACT_FR_CHILD_OPTIONS:
        if (n == 6)
            FrameBroadcast(UI_MSG_OPTIONS, nullptr, nullptr);
        break;
    case ActFrSlotCode(DLG_EULA):
        if (n == 6) {
            // The accepted value is carried in the data pointer itself and cut to one byte.
            ActLoginGetApi().acceptEula(uint8_t(reinterpret_cast<uintptr_t>(note.data)));
            ActFrCloseSlot(id, DLG_EULA);
            // Continues past the agreement: login.replyByte still holds the old value, so passing
            // true would open the same agreement again.
            ActFrLoginContinue(id, obj, false);
        } else if (n == 7) {
            ActFrCloseSlot(id, DLG_EULA);
            ActLoginGetApi().logout();
            ActFrReshowLogin(id);
        }
        break;
    case ActFrSlotCode(DLG_LOGIN):
        if (n == ACT_DLG_LOGIN_NOTIFY_DONE && note.data) {
            const auto* done = static_cast<const ActDlgLoginDone*>(note.data);
            // Copied because the later steps need the record after this notification has returned;
            // the name is then terminated by force, since it is shown as text.
            std::memcpy(&obj->login, done->login, sizeof(obj->login));
            obj->login.accountName[NET_ACCOUNT_NAME_CHARS - 1] = 0;
            obj->emailStatus = done->emailStatus;
            // A secondary-authentication dialog may still be up when the login completes.
            ActFrCloseSlot(id, DLG_SECONDARY_AUTH);
            // Only states 2 and 3 put the validation dialog in between; any other value goes
            // straight on to the agreement check.
            if (obj->emailStatus == 2 || obj->emailStatus == 3) {
                ActFrHideLogin(id, false);
                ActFrCreateDialog(id, DLG_VALIDATION_ERROR, 0, note.data);
            } else {
                ActFrLoginContinue(id, obj, true);
            }
        } else if (n == ACT_DLG_LOGIN_NOTIFY_CREATE) {
            const int32_t region = ActFrRegionOf(obj);
            // The region is a local variable passed by address, so the parent has to read it
            // during the call.
            FrameNotifyParent(id, ACT_LOGIN_NOTIFY_CREATE_ACCOUNT, &region, nullptr);
        } else if (n == ACT_DLG_LOGIN_NOTIFY_PORTAL) {
            ActFrHideLogin(id, true);
            ActFrCreateDialog(id, DLG_SECONDARY_AUTH, 0, note.data);
        }
        break;
    case ActFrSlotCode(DLG_MATRIX_CARD):
        if (n == 7) {
            ActLoginGetApi().sendMatrixCardAnswer(static_cast<const char16_t*>(note.data));
            // Disabled until the server answers, so that a second answer cannot be sent meanwhile;
            // ActFrOnEvent enables it again.
            FrameEnable(note.frameId, 0);
        } else if (n == 6) {
            ActFrCloseSlot(id, DLG_MATRIX_CARD);
            ActLoginGetApi().logout();
            ActFrReshowLogin(id);
        }
        break;
    case ActFrSlotCode(DLG_CHANGE_EMAIL):
        if (n == 6) {
            // The record belongs to the dialog: read before it goes.
            ActFrChangedEmail record = {};
            if (note.data)
                std::memcpy(&record, note.data, sizeof(record));
            ActFrCloseSlot(id, DLG_CHANGE_EMAIL);
            ActFrOnChangedEmail(id, &record);
        } else if (n == 7) {
            ActFrCloseSlot(id, DLG_CHANGE_EMAIL);
            ActLoginGetApi().logout();
            ActFrReshowLogin(id);
        }
        break;
    case ActFrSlotCode(DLG_VALIDATION_ERROR):
        // Each of the four choices closes the dialog, and anything else leaves it open: 6 changes
        // the address, 7 logs out, 8 carries on, 9 reports the mail as sent.
        if (n < 6 || n > 9)
            break;
        ActFrCloseSlot(id, DLG_VALIDATION_ERROR);
        if (n == 6) {
            ActFrHideLogin(id, false);
            ActFrCreateDialog(id, DLG_CHANGE_EMAIL, 0, nullptr);
        } else if (n == 7) {
            ActLoginGetApi().logout();
            ActFrReshowLogin(id);
        } else if (n == 8) {
            ActFrLoginContinue(id, obj, true);
        } else {
            // The login dialog comes back only as the background of the message. The session is
            // kept, and closing the message with 6 resumes the chain at the agreement from the
            // record still in obj.
            ActFrReshowLogin(id);
            const TextParam params[] = {TextParamText(7, obj->login.accountName), TEXT_PARAM_END};
            UiErrorCreateFrame(id, ACT_FR_CHILD_MAIL_SENT,
                               TextEncodeIdParams(ACT_FR_TEXT_MAIL_SENT, params), true, false);
        }
        break;
    case ACT_FR_CHILD_MAIL_SENT:
        if (n == 6)
            ActFrLoginContinue(id, obj, true);
        break;
    case ACT_FR_CHILD_MATRIX_ERROR:
        if (n == 6) {
            // A refused card is not tried again in place: the message and the card both go, the
            // session ends, and the player starts over from the login dialog.
            ActFrDestroyChild(id, ACT_FR_CHILD_MATRIX_ERROR);
            ActFrCloseSlot(id, DLG_MATRIX_CARD);
            ActLoginGetApi().logout();
            ActFrReshowLogin(id);
        }
        break;
    case ActFrSlotCode(DLG_SECONDARY_AUTH):
        if (n == 6) {
            ActFrCloseSlot(id, DLG_SECONDARY_AUTH);
            // No finished login has been reported at this step, so the login request is cancelled,
            // where the later steps log out.
            ActLoginGetApi().cancel(TRANS_TYPE_LOGIN);
            ActFrReshowLogin(id);
        }
        break;
    default:
        break;
    }
}

void ActFrOnEvent(FrameId id, ActFrLoginData* obj, const FrameAppEventMsg& event) {
    // A new message-of-the-day file: the panel refills itself once it exists.
    if (event.code == NET_EVENT_SERVER_CONFIG) {
        if (!FrameGetChild(id, ACT_FR_CHILD_MOTD))
            ActFrMotd(id);
        return;
    }
    if (event.code != NET_EVENT_AUTH_OPENED && event.code != NET_EVENT_AUTH_CODE)
        return;
    // Both events start with a 32-bit word, so a shorter payload is dropped before anything is
    // read from it.
    if (event.bytes < sizeof(uint32_t) || !event.data) {
        LogMsg(LOG_ERROR, "ActFrLoginFrameProc(event %u): %u bytes, too short", event.code,
               event.bytes);
        return;
    }
    uint32_t word;
    std::memcpy(&word, event.data, sizeof(word));
    if (event.code == NET_EVENT_AUTH_OPENED) {
        // A later value replaces the earlier one, and -1 hands the choice back to the locale.
        obj->region = int32_t(word);
        ActFrRating(id, obj);
        return;
    }
    // The answer to a matrix-card challenge; none is open without one.
    const FrameId matrix = ActFrGetDialog(id, DLG_MATRIX_CARD);
    if (!matrix)
        return;
    FrameEnable(matrix, 1);
    // Zero means the card was accepted; any other value is the error code to show. The card stays
    // open beneath the message until the message is closed.
    if (word) {
        UiErrorRecord record = {};
        record.code = word;
        UiErrorShow(id, ACT_FR_CHILD_MATRIX_ERROR, NET_EVENT_AUTH_CODE, &record);
        return;
    }
    FrameDestroy(matrix);
    ActFrDone(id, obj);
}

} // namespace

FrameId ActFrCreateDialog(FrameId frame, uint32_t slot, uint32_t style, const void* createParam) {
    ASSERT_MSG(slot < DIALOGS, "dialog < DIALOGS");
    const int32_t code = ActFrSlotCode(slot);
    // One dialog per slot: whoever reopens a step must close the old dialog first.
    ASSERT_MSG(!FrameGetChild(frame, code), "!FrameGetChild(frame, code)");
    const ActFrDialogDef& def = s_actFrDialogs[slot];
    const FrameId dialog = FrameCreate(frame, style, code, def.proc, createParam, def.name);
    // A failed creation is handed back as it is, before a class or title is applied to it.
    if (!FrameIsValid(dialog))
        return dialog;
    FrameAddClass(dialog, UiCtlDlgProc, 0u);
    if (def.title < ACT_FR_TEXT_NONE)
        FrameSetTitle(dialog, TextEncodeId(def.title));
    FrameApplyForm(frame, u"ActFrLogin");
    return dialog;
}

FrameId ActFrGetDialog(FrameId frame, uint32_t slot) {
    // A slot out of range gives 0, which callers already read as no dialog.
    return slot < DIALOGS ? FrameGetChild(frame, ActFrSlotCode(slot)) : 0;
}

int32_t ActFrLoginGetRegion(FrameId frame) {
    const ActFrLoginData* obj = ActFrData(frame);
    // The result is 0 when the frame has no record.
    return obj ? ActFrRegionOf(obj) : 0;
}

int ActFrLoginFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Null until the create message has stored the record, and again after destruction, hence the
    // tests in the cases below.
    auto obj = hdr->param ? static_cast<ActFrLoginData*>(*hdr->param) : nullptr;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        break;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!obj, "!obj");
        // This is raw zeroed memory and no constructor runs, so ActFrLoginData must stay a type
        // for which all-zero bytes are a valid start.
        obj = static_cast<ActFrLoginData*>(
            MemAlloc(sizeof(ActFrLoginData), MEM_FLAG_ZERO, __FILE__, __LINE__));
        *hdr->param = obj;
        // The record is already stored at this point, so messages sent while the children are
        // being made can find it. The parameter is the address of a pointer, and that pointer goes
        // on to the login dialog.
        ActFrCreate(id, obj, param ? *static_cast<const void* const*>(param) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(obj, "obj");
        // The copy of the login record holds account facts: no trace is left behind.
        MemWipe(obj, sizeof(*obj));
        MemFree(obj);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT_DONE:
        if (param)
            ActFrPaintLogo(id, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        // The logo was chosen by language, so the painted content is dropped and the choice is
        // made anew at the next paint.
        FrameContentClear(id);
        break;
    case FRAME_MSG_NOTIFY:
        if (obj && param)
            ActFrOnNotify(id, obj, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_APP_EVENT:
        if (obj && param)
            ActFrOnEvent(id, obj, *static_cast<const FrameAppEventMsg*>(param));
        // Ends here, as the record query does; the other handled messages still go on to the
        // default procedure.
        return 0;
    case ACT_FR_MSG_DATA:
        if (result)
            *static_cast<ActFrLoginData**>(result) = obj;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int ActFrBottomBarProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
        break;
    case FRAME_MSG_PAINT_DONE:
        if (param)
            UiContentAddHeaderArt(hdr->frameId, *static_cast<const FramePaintDoneMsg*>(param),
                                  ACT_FR_BAR_LAYER);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int ActFrRatingBorderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done && (done->layers & (1u << ACT_FR_RATING_BORDER_LAYER))) {
            // The border reaches beyond the frame by 3 on each side, 5 at y0 and 12 at y1: a frame
            // of 100 by 50 gets a border of 106 by 67.
            const Rect2f rect = {done->frame.x0 - 3, done->frame.y0 - 5, done->frame.x1 + 3,
                                 done->frame.y1 + 12};
            UiCtlContentAddBorder(hdr->frameId, rect, ACT_FR_ART_RATING_BORDER, {128, 128},
                                  ACT_FR_ART_OP, 26, ACT_FR_RATING_BORDER_LAYER, nullptr);
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        // Answered only if there is a place to write the insets; otherwise the default procedure
        // decides.
        if (result) {
            *static_cast<FrameInsets*>(result) = {9, 3, 9, 10};
            return 0;
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int ActFrBorderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId != FRAME_MSG_PAINT_DONE || !param)
        return FrameDefProc(hdr, param, result);
    auto done = static_cast<const FramePaintDoneMsg*>(param);
    if (!(done->layers & (1u << ACT_FR_BORDER_PANEL_LAYER)))
        return FrameDefProc(hdr, param, result);
    // Hue and saturation by art (bit 0) and by colour column (class bits 4 and 8).
    static const float s_hueSat[2][3][2] = {
        {{0, 1}, {-3, 1}, {-1.6f, 0.46f}},
        {{0, 1}, {-3, 1}, {-2.5f, 1}},
    };
    const uint32_t classParam = hdr->flags;
    const uint32_t row = classParam & 1;
    // Bit 4 wins over bit 8. Flags 9 give row 1 and column 2, so hue -2.5 and saturation 1; flags
    // 12 give row 0 and column 1.
    const uint32_t column = (classParam & 4) ? 1 : (classParam & 8) ? 2 : 0;
    HGrTexture texture =
        GrTextureCreateFromFile(ActFrArtPath(ACT_FR_ART_BORDER_PANEL[row]).text, 0x70);
    if (texture) {
        GrTextureAdjust(texture, 0, 1, s_hueSat[row][column][0], s_hueSat[row][column][1], 1);
        uint32_t op = ACT_FR_ART_OP, flags = 410;
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x3E0, 0);
        // A strip 380 high measured back from y1 and ending 8 short of x1: a frame from 0,0 to
        // 600,500 gets 0 to 592 across and 120 to 500 down.
        const Rect2f rect = {done->frame.x0, done->frame.y1 - 380, done->frame.x1 - 8,
                             done->frame.y1};
        FrameContentAddMaterial(hdr->frameId, rect, material, {1, 1}, {0, 0},
                                ACT_FR_BORDER_PANEL_LAYER, nullptr);
        HandleCloseIfValid(material);
        HandleClose(texture);
    }
    return FrameDefProc(hdr, param, result);
}

void ActFrLoginSubmitPassword(FrameId frame, const char16_t* password) {
    const FrameId login = ActFrGetDialog(frame, DLG_LOGIN);
    if (!login)
        return;
    // Only the password is supplied and the other two fields stay null. The structure lives on the
    // stack, so the dialog must be done with its address when the message returns.
    const ActDlgLoginSubmit submit = {nullptr, password, nullptr};
    FrameSendMessage(login, ACT_DLG_LOGIN_MSG_SUBMIT, &submit, nullptr);
}

void ActFrLoginGetAccount(const NetLoginRecord* login, UiPregameAccount* account) {
    *account = {};
    std::memcpy(account->accountKey, login->accountId, sizeof(account->accountKey));
    // The name is borrowed, unlike the copied fields around it: the account must not be used after
    // the login record is gone.
    account->name = login->accountName;
    std::memcpy(account->charId, login->characterId, sizeof(account->charId));
    // The size is that of the source, so whatever the extension holds beyond it stays zero from
    // the reset above.
    std::memcpy(account->extension, &login->extraWords, sizeof(login->extraWords));
}

void ActLoginInstallCalls(const ActLoginApi* api) {
    // Passing null uninstalls the table, and requests are dropped and logged again.
    s_actLoginApi = api;
}

const ActLoginApi* ActLoginGetCalls() {
    // Gives back the table as installed, which may be null or incomplete; to make a request, go
    // through ActLoginGetApi.
    return s_actLoginApi;
}

const ActLoginApi& ActLoginGetApi() {
    // A table with even one entry missing counts as none, so all five requests are dropped, not
    // just the missing one. The choice is made anew at each call, so a table installed later takes
    // effect at once.
    return s_actLoginApi && s_actLoginApi->login && s_actLoginApi->logout &&
                   s_actLoginApi->cancel && s_actLoginApi->acceptEula &&
                   s_actLoginApi->sendMatrixCardAnswer
               ? *s_actLoginApi
               : s_actLoginNoApi;
}
