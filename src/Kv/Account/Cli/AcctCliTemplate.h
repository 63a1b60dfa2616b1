// The player's saved skill and equipment templates: one text file per template, each
// holding one template code, in folder trees under the user-data folder. Folders and
// templates get small ids on the first load of their type; a template's data is read
// from its file when first asked for. Every change is announced to the template
// windows by a UI message whose data pointer is the value itself.
#pragma once

#include "Kv/Account/AcctTemplate.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"

#include <cstdint>

enum : uint32_t {
    ACCOUNT_TEMPLATE_TYPE_SKILL = 0,
    ACCOUNT_TEMPLATE_TYPE_EQUIP = 1,
    ACCOUNT_TEMPLATE_TYPES = 2,
};

enum : uint32_t {
    ACCOUNT_TEMPLATE_STORE_LOCAL = 0,
    ACCOUNT_TEMPLATE_STORES = 1,
};

// The `error` out-parameter; every operation sets ACCOUNT_TEMPLATE_ERROR_NONE (3) first.
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_CODE = 0; // the file's code does not decode
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NAME = 1; // the name is empty once cleaned
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_FILE = 2; // a file operation failed, or the name is taken

constexpr uint32_t UI_MSG_TEMPLATE_ADDED = 0x10000002;   // templateId
constexpr uint32_t UI_MSG_TEMPLATE_REMOVED = 0x10000003; // templateId
constexpr uint32_t UI_MSG_TEMPLATES_LOADED = 0x10000004; // type
constexpr uint32_t UI_MSG_TEMPLATE_CHANGED = 0x10000005; // templateId whose data a save replaced

// Template files larger than this are no template codes and are not read.
constexpr uint32_t ACCOUNT_TEMPLATE_FILE_MAX_BYTES = 1024;

// Key of the folder records: the path (A-Z folded) and the type.
class CAccountTemplateDirKey {
public:
    uint32_t GetHash() const;
    bool operator==(const CAccountTemplateDirKey& other) const;

    const char16_t* m_keyPath = u"";
    uint32_t m_keyType = 0;
};

// Key of the template records: the name (A-Z folded), the store and the type.
class CAccountTemplateRecordKey {
public:
    uint32_t GetHash() const;
    bool operator==(const CAccountTemplateRecordKey& other) const;

    const char16_t* m_keyName = u"";
    uint32_t m_keyStore = 0;
    uint32_t m_keyType = 0;
};

struct AccountTemplateDir : CAccountTemplateDirKey {
    THashLink<AccountTemplateDir> m_hashLink;
    uint32_t dirId;
    char16_t* path; // relative to the type's folder, no trailing separator
    uint32_t type;
};

struct AccountTemplateRecord : CAccountTemplateRecordKey {
    THashLink<AccountTemplateRecord> m_hashLink;
    uint32_t templateId;
    char16_t* name; // relative path of the file without ".txt"
    uint32_t store;
    uint32_t type;
    // Not read yet while the first word is 0.
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    } data;
};

class AccountTemplateStore {
public:
    AccountTemplateStore();
    // Frees what is left without announcing it (AccountCliTemplateStoreRelease announces).
    ~AccountTemplateStore();
    AccountTemplateStore(const AccountTemplateStore&) = delete;
    AccountTemplateStore& operator=(const AccountTemplateStore&) = delete;

    uint32_t m_state[ACCOUNT_TEMPLATE_TYPES] = {}; // 0 not loaded, 1 loading, 2 ready
    TIdMgr<AccountTemplateDir> m_templateDirIdManager;
    THash<AccountTemplateDir, CAccountTemplateDirKey> m_dirHash;
    TIdMgr<AccountTemplateRecord> m_templateIdManager;
    THash<AccountTemplateRecord, CAccountTemplateRecordKey> m_templateHash;
};

// Releases every folder and template record of the store, announcing each template's
// removal, and sets both types to not loaded (the account context's destruction).
void AccountCliTemplateStoreRelease(AccountTemplateStore* store);

// The name as a template may be called, in `dest` of destChars characters: no leading
// blanks, controls or full stops, none of . * : / < > | " ? and no controls inside,
// no trailing blanks; backslashes separate sub-folders, never leading, trailing or
// doubled, and the blanks around each are dropped. False when nothing is left.
bool AccountCliTemplateNameClean(char16_t* dest, uint32_t destChars, const char16_t* name);

// Lists the type's folders and files once; then UI_MSG_TEMPLATES_LOADED.
void AccountCliTemplateLoad(uint32_t type);
bool AccountCliTemplateIsReady(uint32_t type);
// Releases the type's folders and templates (UI_MSG_TEMPLATE_REMOVED for each).
void AccountCliTemplateUnload(uint32_t type);
// The next folder or template (ascending id after *id; 0 starts) of the type that lies
// directly in the folder `filterPath` ("" for the top, else a path ending in a
// backslash). False and 0 at the end.
bool AccountCliTemplateDirEnum(uint32_t type, const char16_t* filterPath, uint32_t* dirId);
bool AccountCliTemplateEnumInDir(uint32_t type, const char16_t* filterPath, uint32_t* templateId);
const char16_t* AccountCliTemplateDirGetName(uint32_t dirId);
// The part of the name after its last backslash.
const char16_t* AccountCliTemplateGetName(uint32_t templateId);
uint32_t AccountCliTemplateGetStore(uint32_t templateId);
uint32_t AccountCliTemplateGetType(uint32_t templateId);
// The user-data folder joined with the type's folder.
void AccountCliTemplateGetFolder(uint32_t type, char16_t* path, uint32_t chars);

bool AccountCliTemplateGetSkill(uint32_t templateId, AccountTemplateDataSkill* data,
                                uint32_t* error);
bool AccountCliTemplateGetEquip(uint32_t templateId, AccountTemplateDataEquip* data,
                                uint32_t* error);
// Saves with overwriting allowed: an existing template of the name gets the data
// (UI_MSG_TEMPLATE_CHANGED), else a new one is made (UI_MSG_TEMPLATE_ADDED).
bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataSkill& data, uint32_t* error);
bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataEquip& data, uint32_t* error);
// Saves under the new name without overwriting, then deletes the old template.
void AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error);
bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error);

// ACCOUNT_TEMPLATE_KIND_SKILL, _EQUIP, or _NONE with both blocks zeroed.
uint32_t AccountCliTemplateDecodeCode(const char16_t* templateCode,
                                      AccountTemplateDataSkill* skillData,
                                      AccountTemplateDataEquip* equipData);
void AccountCliTemplateEncodeSkill(const AccountTemplateDataSkill& data, TArray<char16_t>* code);
bool AccountCliTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* data,
                                   uint32_t* error);
void AccountCliTemplateEncodeEquip(const AccountTemplateDataEquip& data, TArray<char16_t>* code);
bool AccountCliTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* data,
                                   uint32_t* error);
void AccountCliTemplateSkillClearSecondary(AccountTemplateDataSkill* data);
bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data);
