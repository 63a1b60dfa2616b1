#include "UiFixtureGen.h"
#include "UiFixtureMap.h"
#include "UiFixtureMapTags.h"
#include "UiFixtureMapView.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/Const/ConstText.h"

#include <set>
#include <string>

#include <cstring>

namespace uifix {

namespace {

void UiFixPut16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void UiFixPut32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> UiFixUtf16(const char* text) {
    std::vector<uint8_t> out;
    UiFixPut16(&out, 0xFEFF);
    for (const char* c = text; *c; ++c)
        UiFixPut16(&out, uint8_t(*c));
    return out;
}

// Marks a placeholder of a kind whose reader the tests do not reach yet.
std::vector<uint8_t> UiFixTagged(const char* tag, uint32_t fileId) {
    std::vector<uint8_t> out(tag, tag + std::strlen(tag));
    UiFixPut32(&out, fileId);
    return out;
}

} // namespace

const char* FormText() {
    // Top-down positions from each parent's top-left corner: x, y, width, height, anchors.
    return "[ActFrLogin]\nDefSize=1024,768\n"
           "HideUi=8,8,32,32,LT\nOptionsBtn=896,8,120,28,LT\nBottomBar=0,704,1024,64,LT\n"
           "RatingKorea=8,48,85,128,LT\nRatingKoreaReason=8,190,256,128,LT\n"
           "RatingKoreaTxt=8,330,256,40,LT\nMotd=690,200,320,320,LT\n"
           "Login=362,220,300,300,LT\nEula=262,120,500,460,LT\nMatrixCard=312,200,400,300,LT\n"
           "Rename=312,200,400,300,LT\nValidationError=312,200,400,300,LT\n"
           "ChooseAccount=312,200,400,300,LT\n"
           "[ActDlgLogin]\nDefSize=300,300\n"
           "Login=10,10,280,120,LT\nBtnLogin=10,140,120,28,LT\nBtnForgot=150,140,140,18,LT\n"
           "UrlSupport=150,160,140,18,LT\nBtnCreate=10,184,200,18,LT\n"
           "DrpTerritory=10,208,200,20,LT\nTxtTerritory=10,232,200,16,LT\n"
           "BtnNetDiag=10,260,200,18,LT\n"
           "[ActCtlLogin]\nDefSize=280,120\n"
           "TxtAccount=0,0,280,16,LT\nEditAccount=0,18,280,24,LT\nBtnRemember=0,46,280,18,LT\n"
           "TxtPassword=0,66,280,16,LT\nEditPassword=0,84,280,24,LT\n"
           // ---- The game view ("GmView*" forms): the HUD widgets, then the dialogs ----
           "[GmView]\nDefSize=1024,768\n"
           "Chat=8,468,420,260,LB\nCompass=860,8,156,156,RT\nSkillBar=312,700,400,60,B\n"
           "Effects=312,640,400,40,B\nSkillUpkeep=312,600,400,40,B\n"
           "StatHealth=312,676,400,20,B\nStatEnergy=312,656,400,20,B\n"
           "Target=362,8,300,40,T\nStartMenuBar=0,740,1024,28,LB\n"
           "MissionStatus=724,180,300,200,RT\nMissionProgress=362,60,300,24,T\n"
           "LevelProgress=312,736,400,8,B\nWeaponBar=232,700,76,60,B\n"
           "BtnTrade=724,700,100,28,RB\nBundle=724,640,60,40,RB\nDistrict=8,8,200,24,LT\n"
           "DnStat=8,36,120,16,LT\nStClock=140,36,60,16,LT\nDamageMonitor=8,300,200,120,L\n"
           "SkillMonitor=8,180,200,100,L\nSkillWarmup=362,560,300,16,B\n"
           "NpcDialogue1=312,420,400,80,B\nNpcDialogue2=312,330,400,80,B\n"
           "Blurb=312,120,400,60,T\nHint=824,420,200,120,R\nNotifyText=312,200,400,40,T\n"
           "Perf=8,60,160,80,LT\nObserveAuto=8,8,240,28,LT\n"
           "ObservedPartiesHud=724,8,300,160,RT\n"
           "[GmView-FullScreen]\nDefSize=1024,768\n"
           "[GmView-Windowed]\nDefSize=1024,768\n"
           "[GmView-Dialog]\nDefSize=1024,768\n"
           "Inventory=640,120,360,480,RT\nGuild=212,120,600,480,LT\nFriends=8,120,280,400,LT\n"
           "Quest=212,120,500,420,LT\nMapWindow=112,60,800,600,LT\n"
           "Attributes=212,120,420,480,LT\nHelpGuide=212,120,560,480,LT\n"
           "InvAggregate=212,120,420,420,LT\nDeckBuilder=112,60,800,600,LT\n"
           "ScoreChart=212,120,600,420,LT\nObserveSelect=212,120,600,420,LT\n"
           "PartySearch=212,120,600,420,LT\nPartyMinions=8,120,220,300,LT\n"
           "DlgTrade=212,120,600,420,LT\nVendor=212,120,420,480,LT\n"
           "[GmView-Vendor]\nDefSize=1024,768\nVendor=212,120,420,480,LT\n"
           "[GmView-Vendor-Big]\nDefSize=1024,768\nVendor=112,60,800,600,LT\n"
           "[GmView-Party]\nDefSize=1024,768\nParty=8,120,260,300,LT\n"
           "[GmView-Trade]\nDefSize=1024,768\nInventory=640,120,360,480,RT\n"
           "DlgTrade=212,120,420,420,LT\n"
           // ---- end of the game view's forms ----
           // ---- The login steps' dialogs: agreement, change e-mail, password
           // confirmation (begin) ----
           "[ActDlgEula]\nDefSize=500,460\n"
           "TxtTitle=10,10,480,24,LT\nTxtEula=10,40,480,360,LT\n"
           "BtnAccept=10,420,120,28,LT\nBtnDecline=370,420,120,28,LT\n"
           "[ActCtlChangeEmail]\nDefSize=400,300\n"
           "TxtTitle=10,10,380,20,LT\nTxtEmail1=10,40,380,16,LT\nEditEmail1=10,58,380,24,LT\n"
           "TxtEmail2=10,90,380,16,LT\nEditEmail2=10,108,380,24,LT\nTxtPass=10,140,380,16,LT\n"
           "EditPass=10,158,380,24,LT\nBtnSubmit=10,260,120,28,LT\nBtnCancel=270,260,120,28,LT\n"
           "[ActDlgAuth]\nDefSize=320,240\n"
           "TxtTitle=10,10,300,20,LT\nCtlLogin=10,36,300,120,LT\nBtnLogin=10,200,120,28,LT\n"
           "BtnCancel=190,200,120,28,LT\n"
           // ---- The login steps' dialogs (end) ----
           // ---- The account editor, its web-form panel and the postal-address panel ----
           "[ActEdit-Base]\nDefSize=1024,768\n"
           "BottomBar=0,704,1024,64,LT\nTopBarText=312,16,400,40,LT\n"
           "AccountEditWeb=262,120,500,400,LT\nAddress=262,100,500,480,LT\n"
           "Email=262,120,500,400,LT\nPassword=262,120,500,400,LT\n"
           "PasswordReset=262,120,500,400,LT\nContent=162,80,700,560,LT\n"
           "BtnCancel=8,736,120,28,LT\nBtnPrev=8,736,120,28,LT\nBtnChange=896,736,120,28,LT\n"
           "BtnReset=896,736,120,28,LT\nBtnNext=896,736,120,28,LT\n"
           "[ActEdit-TypeDefault]\nDefSize=1024,768\n"
           "TypeExplainText=262,100,500,200,LT\nTypeAccountNameBtn=262,320,240,28,LT\n"
           "TypePasswordBtn=262,356,240,28,LT\nTypeAddressBtn=262,392,240,28,LT\n"
           "VantrelExplain=262,440,500,60,LT\nBtnNext=896,736,120,28,LT\n"
           "[ActEdit-TypeTarnCoin]\nDefSize=1024,768\n"
           "TypeExplainText=262,100,500,200,LT\nTypePasswordBtn=262,320,240,28,LT\n"
           "TypeAddressBtn=262,356,240,28,LT\nVantrelExplain=262,440,500,60,LT\n"
           "BtnNext=896,736,120,28,LT\n"
           "[ActEdit-TypeVantrel]\nDefSize=1024,768\n"
           "TypeExplainText=262,100,500,160,LT\nVantrelExplain=262,270,500,80,LT\n"
           "TypePasswordBtn=262,360,240,28,LT\nTypeAddressBtn=262,396,240,28,LT\n"
           "BtnNext=896,736,120,28,LT\n"
           "[ActEditWeb]\nDefSize=500,400\n"
           "Title=10,10,480,60,LT\nEmailEdit=10,80,480,24,LT\nPasswordOldEdit=10,80,480,24,LT\n"
           "PasswordEdit=10,120,480,24,LT\nPasswordNewEdit=10,120,480,24,LT\n"
           "[ActCrAddress]\nDefSize=500,480\n"
           "AddressExplainText=10,10,480,40,LT\nBorder=0,0,500,480,LT\n"
           "NameFirstText=10,60,150,20,LT\nNameFirstEdit=170,60,300,24,LT\n"
           "NameLastText=10,90,150,20,LT\nNameLastEdit=170,90,300,24,LT\n"
           "Address1Text=10,120,150,20,LT\nAddress1Edit=170,120,300,24,LT\n"
           "Address2Text=10,150,150,20,LT\nAddress2Edit=170,150,300,24,LT\n"
           "CityText=10,180,150,20,LT\nCityEdit=170,180,300,24,LT\n"
           "PostalText=10,210,150,20,LT\nPostalEdit=170,210,300,24,LT\n"
           "CountryText=10,240,150,20,LT\nCountryDroplist=170,240,300,24,LT\n"
           "ErrorAddressImg=10,280,32,32,LT\nErrorAddress=50,286,420,20,LT\n"
           // ---- end of the account editor ----
           // ---- Message of the day (the login screen's "Motd" panel) ----
           "[Motd]\nDefSize=320,320\n"
           "Announce=16,16,288,20,LT\nList=16,40,288,264,LT\n"
           // ---- end of the message of the day ----
           // ---- Character select (its screen, the info panel and the purchase offer) ----
           "[UiCharSelect]\nDefSize=1024,768\n"
           "Info=20,20,300,200,LT\nTxtCharRestrict=20,230,300,40,LT\n"
           "TxtAcctRestrict=312,300,400,60,LT\nPurchase=760,20,244,256,LT\n"
           "SlotCount=412,440,200,20,LT\nSort=20,470,240,24,LT\nStatusOverride=600,470,160,24,LT\n"
           "Selector=0,448,1024,256,LT\nLogout=8,736,120,28,LT\nEditAcct=136,736,140,28,LT\n"
           "CharRename=500,736,130,28,LT\nCharDelete=640,736,120,28,LT\n"
           "CharCreate=770,736,120,28,LT\nCharCreateNoChar=770,736,120,28,LT\n"
           "Play=896,736,120,28,LT\nPlayNoChar=896,736,120,28,LT\n"
           // ---- The store: its base layout, then each wizard page's ----
           "[Store-Base]\nDefSize=1024,768\n"
           "TopBar=0,0,1024,64,LT\nLogo=8,8,256,64,LT\nNavBar=624,8,392,52,RT\n"
           "Categories=8,80,200,60,LT\nStartPage=8,80,1008,600,LT\nStore=216,80,800,600,LT\n"
           "Promo=216,80,800,600,LT\nWarning=8,740,600,20,LB\nBtnShopPrev=8,696,120,28,LB\n"
           "BtnCancel=8,696,120,28,LB\nBtnPrev=8,696,120,28,LB\nBtnNext=896,696,120,28,RB\n"
           "[Store-Checkout]\nDefSize=1024,768\n"
           "Checkout=112,80,800,600,LT\nCheckoutNext=896,696,120,28,RB\n"
           "[Store-CreateNew]\nDefSize=1024,768\n"
           "CreateNew=212,80,600,600,LT\nCreateLogin=212,80,600,600,LT\nNewNext=896,696,120,28,RB\n"
           "[Store-Link]\nDefSize=1024,768\n"
           "LinkExisting=262,120,500,400,LT\nLoginNext=896,696,120,28,RB\n"
           "[Store-PhonePay]\nDefSize=1024,768\n"
           "PhonePayment=262,120,500,400,LT\n"
           // ---- end of the store ----
           // ---- Account creation: the wizard, its start panel and the e-mail panel ----
           "[ActCreate-Base]\nDefSize=1024,768\n"
           "TopBarText=262,16,500,32,T\nBottomBar=0,704,1024,64,LB\n"
           "Login=262,120,500,420,LT\nEmail=212,80,600,560,LT\n"
           "BtnCancel=8,720,120,28,LB\nBtnPrev=8,720,120,28,LB\n"
           "BtnNext=896,720,120,28,RB\nBtnLogin=896,720,120,28,RB\n"
           "BtnCreate=896,720,120,28,RB\n"
           "[ActCreate-CreateLogin]\nDefSize=500,420\n"
           "ImgBanner=0,0,500,64,LT\nHeader=10,70,480,20,LT\n"
           "BorderCreate=10,96,480,60,LT\nBtnCreate=20,112,200,28,LT\n"
           "BorderAdd=10,164,480,246,LT\nBtnAdd=20,176,200,28,LT\nAuth=20,212,460,120,LT\n"
           "[ActCrEmail]\nDefSize=600,560\n"
           "EmailExplain=10,10,580,40,LT\nEmailPolicyText=10,54,580,20,LT\n"
           "EmailAgeText=10,76,580,20,LT\n"
           "EmailText=10,104,300,16,LT\nEmailEdit=10,122,300,24,LT\n"
           "ErrorEmailImg=316,122,24,24,LT\nErrorEmail=346,122,244,24,LT\n"
           "EmailVerifyText=10,154,300,16,LT\nEmailVerifyEdit=10,172,300,24,LT\n"
           "ErrorEmailVerifyImg=316,172,24,24,LT\nErrorEmailVerify=346,172,244,24,LT\n"
           "PasswordText=10,204,300,16,LT\nPasswordEdit=10,222,300,24,LT\n"
           "ErrorPasswordImg=316,222,24,24,LT\nErrorPassword=346,222,244,24,LT\n"
           "PasswordVerifyText=10,254,300,16,LT\nPasswordVerifyEdit=10,272,300,24,LT\n"
           "ErrorPasswordVerifyImg=316,272,24,24,LT\nErrorPasswordVerify=346,272,244,24,LT\n"
           "Border=0,0,600,560,LT\n";
           // ---- end of account creation ----
}

const std::vector<Entry>& Entries() {
    static const std::vector<Entry> s_entries = {
        // UI start-up and the root.
        {0x01021119, Kind::Art, 32, 32, nullptr},  // the cursor
        {0x0102F291, Kind::Art, 64, 64, nullptr},  // multi-line text art, the marker
        {0x01017A50, Kind::Form, 0, 0, "[SCREEN]\nDefSize=1024,768\n"},
        {0x000325AF, Kind::Effects, 0, 0, nullptr}, // model effects
        // Art of the highlight borders, the banner, the check and the panel (the marker's
        // art is the multi-line text art above).
        {0x0101E136, Kind::Art, 32, 32, nullptr},
        {0x0101E138, Kind::Art, 32, 32, nullptr},
        {0x0101E13A, Kind::Art, 32, 32, nullptr},
        {0x01028549, Kind::Art, 256, 64, nullptr},
        {0x01025229, Kind::Art, 64, 32, nullptr},
        {0x01028554, Kind::Art, 128, 128, nullptr},
        // The action bar's art: a frame and flashes clear inside their borders, which lie
        // over the fill, and fills lit left of the middle of their edge columns (180..186),
        // so the bar shows its value.
        {205424, Kind::ArtClear, 32, 32, nullptr, 0xFF2060E0, {8, 8, 24, 24}},
        {205423, Kind::ArtClear, 32, 32, nullptr, 0xFFFFFFFF, {8, 8, 24, 24}},
        {205425, Kind::ArtClear, 32, 32, nullptr, 0xFFFFFFFF, {8, 8, 24, 24}},
        {205419, Kind::ArtClear, 256, 16, nullptr, 0xFFE04020, {183, 0, 256, 16}},
        {205420, Kind::ArtClear, 256, 16, nullptr, 0xFF20E040, {183, 0, 256, 16}},
        {205421, Kind::ArtClear, 256, 16, nullptr, 0xFFE0E020, {183, 0, 256, 16}},
        {205422, Kind::ArtClear, 256, 16, nullptr, 0xFFE020E0, {183, 0, 256, 16}},
        // The root's system cursors.
        {0x010023FC, Kind::Art, 32, 32, nullptr},
        {0x0102111F, Kind::Art, 32, 32, nullptr},
        {0x01021121, Kind::Art, 32, 32, nullptr},
        {0x01021123, Kind::Art, 32, 32, nullptr},
        {0x01021125, Kind::Art, 32, 32, nullptr},
        // The root's chrome buttons and the message boxes' icons.
        {0x01023491, Kind::Art, 128, 32, nullptr},
        {0x01023796, Kind::Art, 256, 64, nullptr},
        // The login screen: logos by language, the bottom bar, the rating art and its
        // border, the account panels' backgrounds.
        {134737, Kind::Art, 512, 128, nullptr},
        {164309, Kind::Art, 512, 256, nullptr},
        {199311, Kind::Art, 512, 256, nullptr},
        {164426, Kind::Art, 256, 64, nullptr},
        {106033, Kind::Art, 256, 128, nullptr},
        {296233, Kind::Art, 128, 128, nullptr},
        {191398, Kind::Art, 256, 512, nullptr},
        {191400, Kind::Art, 256, 512, nullptr},
        // ---- The login steps' dialogs (begin): the agreement texts by language column
        // (every territory's row names the same four files: 381417 for languages 0, 1, 4
        // and 6..10, and for 11 on through column 0), and the matrix card's cell frame.
        {381417, Kind::Form, 0, 0, "Agreement A. Read it whole before you play."},
        {381418, Kind::Form, 0, 0, "Agreement B, language 2."},
        {381419, Kind::Form, 0, 0, "Agreement C, language 3."},
        {381420, Kind::Form, 0, 0, "Agreement D, language 5."},
        {282827, Kind::Art, 32, 32, nullptr},
        // ---- The login steps' dialogs (end) ----
        // ---- Message of the day: the panel's border, the expand button's art and the
        // items' click sound (the file itself, archive file 10, is UiFixtureMotd.h's).
        {192406, Kind::Art, 128, 128, nullptr},
        {193142, Kind::Art, 32, 32, nullptr},
        {175330, Kind::Sound, 0, 0, nullptr},
        // ---- end of the message of the day ----
        // ---- Character select: the info panel's art, the offer's
        // default picture and its large one ----
        {296984, Kind::Art, 128, 128, nullptr},
        {344384, Kind::Art, 256, 256, nullptr},
        {347724, Kind::Art, 512, 512, nullptr},
        // ---- The store's chrome: its logo is the login screen's (134737, above) and the
        // top bar's strip ----
        {200563, Kind::Art, 256, 8, nullptr},
        // ---- The weapon-set bar: the slot background (two 64 x 64 halves) and the key
        // digits' atlas (5 columns of 24-pixel cells) ----
        {144758, Kind::Art, 128, 64, nullptr},
        {143032, Kind::Art, 128, 128, nullptr},
        // ---- The skill-template builder's mode toggle (four 64 x 16 images) ----
        {0x01043F9F, Kind::Art, 64, 64, nullptr},
        // ---- The feat board: the rows' place icons (three 32 x 32) and the tooltip's
        // medals (four 64 x 96) ----
        {0x0104A1E0, Kind::Art, 128, 32, nullptr},
        {0x0104A1E1, Kind::Art, 256, 128, nullptr},
        // ---- The store's background: its five models and the quad's texture (one
        // colour the device tests read back) ----
        {193159, Kind::Model, 0, 0, nullptr},
        {193156, Kind::Model, 0, 0, nullptr},
        {296983, Kind::Model, 0, 0, nullptr},
        {272066, Kind::Model, 0, 0, nullptr},
        {200569, Kind::Model, 0, 0, nullptr},
        {200556, Kind::ArtClear, 64, 64, nullptr, 0xFF3070E0},
        // ---- Agent texts: the party icon, a name's marker and its two-line border ----
        {9125, Kind::Art, 16, 16, nullptr},
        {379423, Kind::Art, 32, 32, nullptr},
        {143005, Kind::Art, 32, 32, nullptr},
        // ---- Account creation: the start panel's banner. The rules' status icons
        // (157942) stay out: the name rules' and paid rename's format-0 lists over that art
        // keep its file open past the tests' archive release. ----
        {192400, Kind::Art, 512, 64, nullptr},
    };
    return s_entries;
}

std::vector<uint8_t> MakeBmp(uint32_t width, uint32_t height, uint32_t argb) {
    // 24-bit bottom-up rows padded to 4 bytes: the form every BMP reader takes.
    uint32_t rowBytes = (width * 3 + 3) & ~3u;
    uint32_t pixels = rowBytes * height;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    UiFixPut32(&out, 54 + pixels);
    UiFixPut32(&out, 0);
    UiFixPut32(&out, 54);
    UiFixPut32(&out, 40);
    UiFixPut32(&out, width);
    UiFixPut32(&out, height);
    UiFixPut16(&out, 1);
    UiFixPut16(&out, 24);
    UiFixPut32(&out, 0); // BI_RGB
    UiFixPut32(&out, pixels);
    UiFixPut32(&out, 2835);
    UiFixPut32(&out, 2835);
    UiFixPut32(&out, 0);
    UiFixPut32(&out, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            out.push_back(uint8_t(argb));
            out.push_back(uint8_t(argb >> 8));
            out.push_back(uint8_t(argb >> 16));
        }
        for (uint32_t pad = width * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> MakeBmpClear(uint32_t width, uint32_t height, uint32_t argb,
                                  const uint32_t clear[4]) {
    // The version-4 header (108 bytes) carries the alpha mask; rows are whole words.
    constexpr uint32_t headers = 14 + 108;
    uint32_t pixels = width * height * 4;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    UiFixPut32(&out, headers + pixels);
    UiFixPut32(&out, 0);
    UiFixPut32(&out, headers);
    UiFixPut32(&out, 108);
    UiFixPut32(&out, width);
    UiFixPut32(&out, height);
    UiFixPut16(&out, 1);
    UiFixPut16(&out, 32);
    UiFixPut32(&out, 3); // BI_BITFIELDS
    UiFixPut32(&out, pixels);
    UiFixPut32(&out, 2835);
    UiFixPut32(&out, 2835);
    UiFixPut32(&out, 0);
    UiFixPut32(&out, 0);
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        UiFixPut32(&out, mask);
    out.resize(headers, 0); // colour space, end points and gamma: none
    for (uint32_t up = 0; up < height; ++up) {
        uint32_t y = height - 1 - up;
        bool clearRow = y >= clear[1] && y < clear[3];
        for (uint32_t x = 0; x < width; ++x)
            UiFixPut32(&out, clearRow && x >= clear[0] && x < clear[2] ? 0 : argb);
    }
    return out;
}

File Make(const Entry& entry) {
    File file;
    file.fileId = entry.fileId;
    switch (entry.kind) {
    case Kind::Raw:
        file.bytes.assign(entry.width, 0);
        break;
    case Kind::Art:
        file.bytes = MakeBmp(entry.width, entry.height, 0xFF808080);
        break;
    case Kind::Form:
        file.bytes = UiFixUtf16(entry.text ? entry.text : "");
        break;
    case Kind::Strings:
        file.bytes = UiFixTagged("strs", entry.fileId);
        break;
    case Kind::Model:
        file.bytes = UiFixTagged("modl", entry.fileId);
        break;
    case Kind::Sound:
        file.bytes = UiFixTagged("snd ", entry.fileId);
        break;
    case Kind::ArtClear:
        file.bytes = MakeBmpClear(entry.width, entry.height, entry.argb, entry.clear);
        break;
    case Kind::Effects:
        // The header alone: signature, version 1, every count and offset 0.
        UiFixPut32(&file.bytes, 0x54454D41);
        UiFixPut32(&file.bytes, 1);
        file.bytes.resize(76, 0);
        break;
    }
    return file;
}

// ---- String files and the message of the day (the login screens' block) ----

const std::vector<TextRow>& TextRows() {
    static const std::vector<TextRow> s_rows = {
        // The literal text of a coded string.
        {8, nullptr, "%str1%"},
        // The login screen and its dialog slots.
        {1, nullptr},
        {173, nullptr},
        {292, nullptr},
        {311, nullptr},
        {315, "%str1%,%str2%"},
        {333, nullptr},
        {338, "%str1%"},
        {1345, nullptr},
        {58760, nullptr},
        {73187, nullptr},
        // The login dialog and the account login control.
        {171, nullptr},
        {172, nullptr},
        {174, nullptr},
        {175, nullptr},
        {177, nullptr},
        {1276, "%str1%"},
        {47364, nullptr},
        {47368, nullptr},
        {47369, nullptr},
        {47759, nullptr},
        {82770, nullptr},
        {89218, nullptr},
        // Account creation: the password rule's minimum length.
        {297, "%num1%"},
        // The offer of concise skill descriptions: its buttons, introduction and samples.
        {81865, nullptr},
        {81866, nullptr},
        {81867, nullptr},
        {81868, "%str1%,%str2%"},
        {81869, "%str1%,%str2%"},
    };
    return s_rows;
}

std::u16string TextOf(uint32_t id) {
    const char* params = nullptr;
    for (const TextRow& row : TextRows()) {
        if (row.id != id)
            continue;
        if (row.text)
            return std::u16string(row.text, row.text + std::strlen(row.text));
        params = row.params;
    }
    std::string text = "#";
    text += std::to_string(id);
    text += '(';
    if (params)
        text += params;
    text += ')';
    return std::u16string(text.begin(), text.end());
}

std::vector<uint8_t> StringFile(uint32_t index) {
    // A record: its bytes (16 bits, the header included), 0, the kind (16: plain UTF-16),
    // 0, then the characters.
    std::vector<uint8_t> out;
    for (uint32_t id = index * STRINGS_PER_FILE; id < (index + 1) * STRINGS_PER_FILE; ++id) {
        const std::u16string text = TextOf(id);
        UiFixPut16(&out, 6 + uint32_t(text.size()) * 2);
        UiFixPut16(&out, 0);
        out.push_back(16);
        out.push_back(0);
        for (char16_t c : text)
            UiFixPut16(&out, c);
    }
    return out;
}

std::vector<File> StringFiles() {
    std::set<uint32_t> indexes;
    for (const TextRow& row : TextRows())
        indexes.insert(row.id / STRINGS_PER_FILE);
    const ConstTextFiles* english = ConstTextGetFiles(0);
    std::vector<File> files;
    for (uint32_t index : indexes) {
        if (index >= CONST_TEXT_FILES_PER_LANGUAGE || !english->file[index])
            continue;
        File file;
        file.fileId = ExtractArchiveFileId(english->file[index], &file.stream);
        file.bytes = StringFile(index);
        files.push_back(std::move(file));
    }
    return files;
}

File MotdFile(Motd variant) {
    const char* text = "";
    switch (variant) {
    case Motd::Empty:
        break;
    case Motd::English:
        text = "[News]\nexact=LangEnglish\nheader=Header one\ntext=Body one\n";
        break;
    case Motd::Korea:
        text = "[Rated]\nexact=LocKorea\nheader=Header korea\ntext=Body korea\n";
        break;
    case Motd::ChatFilterOnly:
        text = "[ChatFilter]\nword=blocked\n";
        break;
    case Motd::BadFlags:
        text = "[Broken]\nexact=LangNone\nheader=Never\n"
               "[Fine]\npartial=LangEnglish LocEurope\nheader=Header two\n";
        break;
    case Motd::Mixed:
        text = "[News]\nexact=LangEnglish\nheader=Header one\ntext=Body one\n"
               "[chatfilter]\nword=blocked\n"
               "[Europe]\nexact=LangGerman LocEurope\nheader=Header three\n"
               "[Anyone]\nheader=Header four\ntext=Body four\n";
        break;
    case Motd::Binary: {
        File file;
        file.fileId = MOTD_FILE_ID;
        file.bytes = {0x00, 0xD8, 0x00, 0xD8, 0xFF, 0xFE, 0x00};
        return file;
    }
    }
    File file;
    file.fileId = MOTD_FILE_ID;
    file.bytes = UiFixUtf16(text);
    return file;
}

#if defined(_WIN32)
// The archive store is the Windows build's.
bool WriteArchive(const char16_t* path, const std::vector<File>& files, uint32_t* error) {
    *error = 0;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, error, nullptr);
    if (!archive)
        return false;
    bool written = true;
    for (const File& file : files) {
        HFile out = FileOpenArchiveId(archive, file.fileId, file.stream, FILE_OPEN_WRITE, error);
        if (!out) {
            written = false;
            break;
        }
        FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
        HandleClose(out);
    }
    HandleClose(archive);
    return written;
}

bool WriteDefaultArchive(const char16_t* path, uint32_t* error) {
    std::vector<File> files;
    for (const Entry& entry : Entries())
        files.push_back(Make(entry));
    for (File& file : StringFiles())
        files.push_back(std::move(file));
    for (File& file : MapFiles())
        files.push_back(std::move(file));
    for (File& file : MapViewFiles())
        files.push_back(std::move(file));
    for (File& file : MapTagFiles())
        files.push_back(std::move(file));
    return WriteArchive(path, files, error);
}

#endif

} // namespace uifix
