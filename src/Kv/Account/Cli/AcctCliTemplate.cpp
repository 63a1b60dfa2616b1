/*
 * Keeps a per-thread list of skill and equipment templates backed by text files in the user data
 * folder. A load scans the folder of one type and records names alone; a file is read and decoded
 * at the first get, when the record's data still begins with a zero word. Saving and deleting
 * handle the file first and the record second, so a failed file step leaves the list unchanged.
 * Folders and records each sit in a hash for lookup by name and in an id manager for handles, and
 * the two must change together.
 */
#include "Kv/Account/Cli/AcctCliTemplate.h"

#include "Kv/Account/Cli/AcctCliContext.h"
#include "Kv/Account/Cli/AcctCliTemplateFs.h"
#include "Kv/Const/ConstSkill.h"

#include "Engine/Frame/Frame.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <new>

namespace {

// Indexed by template type, so the order must follow the type constants.
const char16_t* const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates\\Skills",
                                                             u"Templates\\Equipment"};

constexpr uint32_t TEMPLATE_NAME_CHARS = MAX_PATH;
// The skill byte that lets a skill stand in a saved template.
constexpr uint8_t TEMPLATE_STORE_KIND_LISTED = 1;

// These characters cannot stand in a name part. The backslash is let through because it separates
// folders, and dropping the dot means that no ".." part and no extension can remain in a cleaned
// name.
bool ITemplateNameDropped(char16_t ch) {
    switch (ch) {
    case u'.':
    case u'*':
    case u':':
    case u'/':
    case u'<':
    case u'>':
    case u'|':
    case u'"':
    case u'?':
        return true;
    default:
        return ch < 32;
    }
}

AccountTemplateStore* ITemplateStore() {
    return &AccountCliContextGet()->templates;
}

// The value itself travels in the pointer argument. A listener must cast it back to a number and
// not follow it.
void ITemplateBroadcast(uint32_t msgId, uint32_t value) {
    FrameBroadcast(msgId, reinterpret_cast<const void*>(uintptr_t(value)), nullptr);
}

AccountTemplateRecord* ITemplateGetRecord(AccountTemplateStore* store, uint32_t templateId) {
    ASSERT_MSG(store->m_templateIdManager.IsValid(templateId),
               "m_templateIdManager.Validate(templateId)");
    return store->m_templateIdManager.Get(templateId);
}

// The hash key points at dir->path, so the record leaves the hash before the path is freed. The
// destructor is called by hand because the object was built by placement new in MemAlloc memory.
void ITemplateFreeDir(AccountTemplateStore* store, AccountTemplateDir* dir) {
    store->m_dirHash.Remove(dir);
    store->m_templateDirIdManager.Release(dir->dirId);
    MemFree(dir->path);
    dir->~AccountTemplateDir();
    MemFree(dir);
}

// Same order as ITemplateFreeDir: out of the hash and the id manager while name and id are still
// readable, then the memory. Callers that need the id afterwards must copy it first.
void ITemplateFreeRecord(AccountTemplateStore* store, AccountTemplateRecord* record) {
    store->m_templateHash.Remove(record);
    store->m_templateIdManager.Release(record->templateId);
    MemFree(record->name);
    record->~AccountTemplateRecord();
    MemFree(record);
}

// The key borrows the caller's name for the search and makes no copy. The name should be in the
// form AccountCliTemplateNameClean produces, as the stored ones are.
AccountTemplateRecord* ITemplateFindRecord(AccountTemplateStore* store, const char16_t* name,
                                           uint32_t storeId, uint32_t type) {
    CAccountTemplateRecordKey key;
    key.m_keyName = name;
    key.m_keyStore = storeId;
    key.m_keyType = type;
    return store->m_templateHash.Find(key);
}

// Does not look for an existing record; the callers do that first, so that one name, store and
// type keep a single record. Sends no UI message either.
AccountTemplateRecord* ITemplateAddRecord(AccountTemplateStore* store, const char16_t* name,
                                          uint32_t storeId, uint32_t type) {
    // Zeroed memory matters: a data block that begins with a zero word is what ITemplateGet takes
    // as not yet read.
    auto* record = new (MemAlloc(sizeof(AccountTemplateRecord), MEM_FLAG_ZERO))
        AccountTemplateRecord;
    record->name = StrDup(name);
    record->store = storeId;
    record->type = type;
    // The key shares the record's own copy of the name, and must be complete before the hash add
    // that files the record under it.
    record->m_keyName = record->name;
    record->m_keyStore = storeId;
    record->m_keyType = type;
    record->templateId = store->m_templateIdManager.Add(record);
    store->m_templateHash.Add(record);
    return record;
}

// user data \ type folder \ name.txt; false when it does not fit (a cut path could
// name another file).
bool ITemplateFilePath(uint32_t type, const char16_t* name, char16_t* path) {
    char16_t folder[MAX_PATH];
    AccountCliTemplateGetFolder(type, folder, MAX_PATH);
    if (!*folder)
        return false;
    // Counts the folder, a separator, the name, four characters of ".txt" and the terminator. A
    // folder of 40 and a name of 20 need 40 + 1 + 20 + 4 + 1 = 66 characters. The sum is 64-bit so
    // that it cannot wrap.
    uint64_t need = uint64_t(StrLen(folder)) + 1 + StrLen(name) + 4 + 1;
    if (need > MAX_PATH)
        return false;
    PathCombine(path, folder, name, MAX_PATH);
    StrCopy(path + StrLen(path), u".txt", MAX_PATH - StrLen(path));
    return true;
}

// The direct child of `filter` (a prefix ending at a separator, or ""): what follows
// the prefix holds no backslash.
bool ITemplateInFolder(const char16_t* path, const char16_t* filter) {
    // For the filter "pvp\", "pvp\ranger" matches, "pvp\old\ranger" does not because of the second
    // separator, and "pvp\" itself does not because nothing follows the prefix.
    uint32_t length = StrLen(filter);
    if (StrCmpI(path, filter, length))
        return false;
    const char16_t* rest = path + length;
    return *rest && !StrChr(rest, u'\\');
}

// Cleans the name, encodes the data, writes the file, then updates or adds the record. The type
// must tell truly what data points to, since it picks both the cast and the number of bytes
// copied.
bool ITemplateSave(uint32_t storeId, const char16_t* name, uint32_t type, const void* data,
                   bool overwrite, uint32_t* error) {
    ASSERT_MSG(storeId < ACCOUNT_TEMPLATE_STORES, "store < ACCOUNT_TEMPLATE_STORES");
    ASSERT_MSG(name, "name");
    ASSERT_MSG(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    char16_t clean[TEMPLATE_NAME_CHARS];
    if (!AccountCliTemplateNameClean(clean, TEMPLATE_NAME_CHARS, name)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    TArray<char16_t> code;
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountTemplateEncodeSkill(*static_cast<const AccountTemplateDataSkill*>(data), &code);
    else
        AccountTemplateEncodeEquip(*static_cast<const AccountTemplateDataEquip*>(data), &code);
    // The alphabet is ASCII: one byte per character, no terminator.
    TArray<uint8_t> bytes;
    // The last element is the terminator and is left out. Writing the test as i + 1 < Count() also
    // covers an empty array, where Count() - 1 would wrap.
    for (uint32_t i = 0; i + 1 < code.Count(); ++i)
        bytes.Add(uint8_t(code[i]));
    char16_t path[MAX_PATH];
    // The file is written before the list is touched, so on failure no record changes and no
    // message is sent. A path that does not fit is reported as a file error too.
    if (!ITemplateFilePath(type, clean, path) ||
        !IAccountCliFsWrite(path, bytes.Ptr(), bytes.Count(), overwrite)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    AccountTemplateStore* store = ITemplateStore();
    size_t dataBytes =
        type == ACCOUNT_TEMPLATE_TYPE_SKILL ? sizeof(AccountTemplateDataSkill) : sizeof(AccountTemplateDataEquip);
    if (AccountTemplateRecord* record = ITemplateFindRecord(store, clean, storeId, type)) {
        // The whole data block is cleared first because dataBytes covers one type's struct, and
        // bytes beyond it would otherwise keep old content. The record keeps its id, so handles
        // held by callers stay valid.
        MemZero(&record->data, sizeof(record->data));
        MemCopy(&record->data, data, dataBytes);
        ITemplateBroadcast(UI_MSG_TEMPLATE_CHANGED, record->templateId);
        return true;
    }
    AccountTemplateRecord* record = ITemplateAddRecord(store, clean, storeId, type);
    MemCopy(&record->data, data, dataBytes);
    ITemplateBroadcast(UI_MSG_TEMPLATE_ADDED, record->templateId);
    return true;
}

// Reads a record's file into its data; error 2 when the file cannot be read, 0 when
// it holds no code of the record's type (the record stays unread).
bool ITemplateRead(AccountTemplateRecord* record, uint32_t* error) {
    // Records of another store have no file to read from here.
    ASSERT_MSG(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store,
               "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
    char16_t path[MAX_PATH];
    TArray<uint8_t> bytes;
    // Starting as failed makes a path that cannot be built end in the same file error as a failed
    // read.
    uint32_t read = ACCOUNT_FS_READ_FAILED;
    if (ITemplateFilePath(record->type, record->name, path))
        read = IAccountCliFsRead(path, ACCOUNT_TEMPLATE_FILE_MAX_BYTES, &bytes);
    if (read == ACCOUNT_FS_READ_FAILED) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    bool decoded = false;
    // A read result that is neither failed nor OK decodes nothing and so ends as a code error, not
    // a file error.
    if (read == ACCOUNT_FS_READ_OK) {
        TArray<char16_t> text;
        for (uint8_t byte : bytes)
            text.Add(char16_t(byte));
        // The file holds no terminator, and the decoder takes just a pointer, so the end of the
        // text has to be added.
        text.Add(0);
        TArray<uint8_t> bits;
        AccountTemplateDecodeChars(text.Ptr(), &bits);
        CBitReader reader(bits);
        decoded = record->type == ACCOUNT_TEMPLATE_TYPE_SKILL
                      ? AccountTemplateReadSkillCode(&record->data.skill, &reader)
                      : AccountTemplateReadEquipCode(&record->data.equip, &reader);
    }
    if (!decoded) {
        // A failed decode may have filled part of the data. Clearing it restores the zero first
        // word, so the next get reads the file again.
        MemZero(&record->data, sizeof(record->data));
        *error = ACCOUNT_TEMPLATE_ERROR_CODE;
        return false;
    }
    if (record->type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        // Skills that may not stand in a template become empty slots in memory; the file is not
        // rewritten. The range test comes first because it guards the table lookup.
        for (uint32_t& skill : record->data.skill.skill)
            if (skill < SKILLS && ConstSkillGetData(skill)->storeKind != TEMPLATE_STORE_KIND_LISTED)
                skill = 0;
    }
    return true;
}

// Returns a copy of the template, reading its file first if needed. The output is cleared before
// that, so a failed read leaves zeros and not the caller's old data.
bool ITemplateGet(uint32_t templateId, uint32_t type, void* data, size_t dataBytes,
                  uint32_t* error) {
    AccountTemplateRecord* record = ITemplateGetRecord(ITemplateStore(), templateId);
    ASSERT_MSG(data, "data");
    ASSERT_MSG(error, "error");
    // Both types share one data block, so a wrong type would copy one struct's bytes as the
    // other's.
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        ASSERT_MSG(ACCOUNT_TEMPLATE_TYPE_SKILL == record->type,
                   "ACCOUNT_TEMPLATE_TYPE_SKILL == recordBase->type");
    else
        ASSERT_MSG(record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP,
                   "recordBase->type == ACCOUNT_TEMPLATE_TYPE_EQUIP");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    MemZero(data, dataBytes);
    uint32_t firstWord;
    // Zero stands for not yet read. Data that truly begins with zero still works, but its file is
    // read again at each get.
    MemCopy(&firstWord, &record->data, sizeof(firstWord));
    if (!firstWord && !ITemplateRead(record, error))
        return false;
    MemCopy(data, &record->data, dataBytes);
    return true;
}

// The path relative to the type's folder, cleaned, or false.
bool ITemplateRelative(const char16_t* folder, const char16_t* full, uint32_t kind,
                       char16_t* clean) {
    char16_t relative[MAX_PATH];
    if (!PathRelativePathTo(relative, PATH_FLAG_DIR, folder, kind, full, MAX_PATH))
        return false;
    // Stored names have no extension; ITemplateFilePath adds ".txt" back.
    if (kind == PATH_FLAG_FILE)
        PathRemoveExtension(relative, relative, MAX_PATH);
    // Found names go through the same cleaning as saved ones, so a template saved earlier and then
    // found on disk gives the same key.
    return AccountCliTemplateNameClean(clean, TEMPLATE_NAME_CHARS, relative);
}

// Collects names without opening the files. Entries already in the list are kept with their ids,
// so templates saved before the load are not doubled. No message is sent per entry;
// AccountCliTemplateLoad sends one for the whole type.
void ITemplateScan(AccountTemplateStore* store, uint32_t type) {
    char16_t folder[MAX_PATH];
    AccountCliTemplateGetFolder(type, folder, MAX_PATH);
    if (!*folder)
        return;
    // PathRelativePathTo relates to a folder given with its trailing separator.
    uint32_t length = StrLen(folder);
    // The separator is added only if there is room for it and the terminator. Reading
    // folder[length - 1] is valid because an empty folder has already returned.
    if (length + 1 < MAX_PATH && folder[length - 1] != u'\\')
        StrCopy(folder + length, u"\\", MAX_PATH - length);
    // One pass for folders and one for files, each with its own list and its own kind of record.
    for (bool dirs : {true, false}) {
        TArray<char16_t*> found;
        IAccountCliFsFind(folder, dirs, &found);
        for (char16_t* full : found) {
            char16_t clean[TEMPLATE_NAME_CHARS];
            if (ITemplateRelative(folder, full, dirs ? PATH_FLAG_DIR : PATH_FLAG_FILE, clean)) {
                if (dirs) {
                    CAccountTemplateDirKey key;
                    key.m_keyPath = clean;
                    key.m_keyType = type;
                    // The key borrows the local buffer for the search; a new record gets its own
                    // copy, as the buffer ends with this loop step.
                    if (!store->m_dirHash.Find(key)) {
                        auto* dir = new (MemAlloc(sizeof(AccountTemplateDir), MEM_FLAG_ZERO))
                            AccountTemplateDir;
                        dir->path = StrDup(clean);
                        dir->type = type;
                        dir->m_keyPath = dir->path;
                        dir->m_keyType = type;
                        dir->dirId = store->m_templateDirIdManager.Add(dir);
                        store->m_dirHash.Add(dir);
                    }
                } else if (!ITemplateFindRecord(store, clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type)) {
                    ITemplateAddRecord(store, clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
                }
            }
            // The found strings belong to this function, so each is freed whether or not it became
            // a record.
            MemFree(full);
        }
    }
}

// Empties the list for one type without touching files. Folders always go; records of other stores
// stay unless allStores is set. Removed records are announced, removed folders are not.
void ITemplateReleaseType(AccountTemplateStore* store, uint32_t type, bool allStores) {
    for (AccountTemplateDir* dir = store->m_dirHash.Head(); dir;) {
        // Fetched before the free, which would take the link to the next entry with it.
        AccountTemplateDir* next = store->m_dirHash.Next(dir);
        if (dir->type == type)
            ITemplateFreeDir(store, dir);
        dir = next;
    }
    for (AccountTemplateRecord* record = store->m_templateHash.Head(); record;) {
        AccountTemplateRecord* next = store->m_templateHash.Next(record);
        if (record->type == type && (allStores || record->store == ACCOUNT_TEMPLATE_STORE_LOCAL)) {
            // Copied because the record is gone by the time of the broadcast; a listener that
            // searches the list no longer finds it.
            uint32_t templateId = record->templateId;
            ITemplateFreeRecord(store, record);
            ITemplateBroadcast(UI_MSG_TEMPLATE_REMOVED, templateId);
        }
        record = next;
    }
    // Back to not loaded, so the next AccountCliTemplateLoad scans the folder again.
    store->m_state[type] = 0;
}

} // namespace

// Names that compare equal under StrCmpI must hash alike, so StrHashI here and StrCmpI in the
// comparison have to change together.
uint32_t CAccountTemplateDirKey::GetHash() const {
    return StrHashI(m_keyPath, uint32_t(-1)) ^ MemHashU32(m_keyType);
}

bool CAccountTemplateDirKey::operator==(const CAccountTemplateDirKey& other) const {
    return m_keyType == other.m_keyType && !StrCmpI(m_keyPath, other.m_keyPath);
}

uint32_t CAccountTemplateRecordKey::GetHash() const {
    // Store and type are packed into one number before hashing: store 1 and type 1 give 257. A
    // collision costs just a further comparison, as operator== checks all three parts.
    return StrHashI(m_keyName, uint32_t(-1)) ^ MemHashU32(m_keyStore << 8 | m_keyType);
}

bool CAccountTemplateRecordKey::operator==(const CAccountTemplateRecordKey& other) const {
    return m_keyStore == other.m_keyStore && m_keyType == other.m_keyType &&
           !StrCmpI(m_keyName, other.m_keyName);
}

// Each hash is told where in its records the link member lies, so the records carry their own
// links.
AccountTemplateStore::AccountTemplateStore()
    : m_dirHash(LinkOffset<AccountTemplateDir>(&AccountTemplateDir::m_hashLink)),
      m_templateHash(LinkOffset<AccountTemplateRecord>(&AccountTemplateRecord::m_hashLink)) {}

// Takes the head until nothing is left; this ends because the free functions unlink the entry. It
// sends no messages, unlike AccountCliTemplateStoreRelease, which the context calls first.
AccountTemplateStore::~AccountTemplateStore() {
    while (AccountTemplateDir* dir = m_dirHash.Head())
        ITemplateFreeDir(this, dir);
    while (AccountTemplateRecord* record = m_templateHash.Head())
        ITemplateFreeRecord(this, record);
}

// Clears both types with records of every store, and announces each removed record.
void AccountCliTemplateStoreRelease(AccountTemplateStore* store) {
    for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
        ITemplateReleaseType(store, type, true);
}

bool AccountCliTemplateNameClean(char16_t* dest, uint32_t destChars, const char16_t* name) {
    ASSERT_MSG(destChars, "destChars");
    ASSERT_MSG(name, "name");
    const char16_t* p = name;
    while (*p && *p <= 32)
        ++p;
    while (*p == u'.')
        ++p;
    uint32_t out = 0;
    // out + 1 keeps a place for the terminator, so a name that is too long is cut, not refused.
    for (; *p && out + 1 < destChars; ++p) {
        char16_t ch = *p;
        if (ITemplateNameDropped(ch))
            continue;
        if (ch == u'\\') {
            // A separator ends a component: no blanks before it, none doubled or leading.
            while (out && dest[out - 1] == u' ')
                --out;
            // With nothing before it, or another separator just before it, this separator would
            // make an empty part.
            if (!out || dest[out - 1] == u'\\')
                continue;
        } else if (ch == u' ' && (!out || dest[out - 1] == u'\\')) {
            continue;
        }
        dest[out++] = ch;
    }
    // Runs after the cut as well, so a shortened name cannot end in a blank or a separator.
    while (out && (dest[out - 1] <= 32 || dest[out - 1] == u'\\'))
        --out;
    dest[out] = 0;
    return out != 0;
}

// State 0 is not loaded, 1 scanning and 2 ready. A second call while scanning or ready returns
// without a message. If there is no folder the type still becomes ready, with whatever the list
// already holds.
void AccountCliTemplateLoad(uint32_t type) {
    AccountTemplateStore* store = ITemplateStore();
    ASSERT_MSG(type < ACCOUNT_TEMPLATE_TYPES, "type < arrsize(m_state)");
    if (store->m_state[type])
        return;
    store->m_state[type] = 1;
    ITemplateScan(store, type);
    store->m_state[type] = 2;
    ITemplateBroadcast(UI_MSG_TEMPLATES_LOADED, type);
}

bool AccountCliTemplateIsReady(uint32_t type) {
    ASSERT_MSG(type < ACCOUNT_TEMPLATE_TYPES, "type < arrsize(m_state)");
    return ITemplateStore()->m_state[type] == 2;
}

// Drops the local templates of the type; those of other stores keep their records and ids.
void AccountCliTemplateUnload(uint32_t type) {
    ASSERT_MSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    ITemplateReleaseType(ITemplateStore(), type, false);
}

// Start with dirId 0 and pass back the id received each time. A call finds the smallest matching
// id above the given one, so ids 3, 7 and 9 come in that order, then 0 with false. Hash order does
// not matter, but each call walks the whole hash.
bool AccountCliTemplateDirEnum(uint32_t type, const char16_t* filterPath, uint32_t* dirId) {
    ASSERT_MSG(dirId, "dirId");
    ASSERT_MSG(filterPath, "filterPath");
    AccountTemplateStore* store = ITemplateStore();
    // The folder last returned must still exist and be of this type, so it may not be freed
    // between two steps.
    if (*dirId) {
        ASSERT_MSG(store->m_templateDirIdManager.IsValid(*dirId),
                   "m_templateDirIdManager.Validate(dirId)");
        ASSERT_MSG(store->m_templateDirIdManager.Get(*dirId)->type == type,
                   "record->type == type");
    }
    uint32_t best = 0;
    for (AccountTemplateDir* dir = store->m_dirHash.Head(); dir; dir = store->m_dirHash.Next(dir)) {
        if (dir->type == type && dir->dirId > *dirId && (!best || dir->dirId < best) &&
            ITemplateInFolder(dir->path, filterPath))
            best = dir->dirId;
    }
    *dirId = best;
    return best != 0;
}

// Steps like AccountCliTemplateDirEnum, over local templates only. The id passed in is just
// compared and not checked, so a caller may delete the template it was given and go on.
bool AccountCliTemplateEnumInDir(uint32_t type, const char16_t* filterPath, uint32_t* templateId) {
    ASSERT_MSG(filterPath, "filterPath");
    ASSERT_MSG(templateId, "templateId");
    AccountTemplateStore* store = ITemplateStore();
    uint32_t best = 0;
    for (AccountTemplateRecord* record = store->m_templateHash.Head(); record;
         record = store->m_templateHash.Next(record)) {
        if (record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL &&
            record->templateId > *templateId && (!best || record->templateId < best) &&
            ITemplateInFolder(record->name, filterPath))
            best = record->templateId;
    }
    *templateId = best;
    return best != 0;
}

// Gives the whole path relative to the type's folder, in the record's own memory; it is valid
// until the folder is released.
const char16_t* AccountCliTemplateDirGetName(uint32_t dirId) {
    AccountTemplateStore* store = ITemplateStore();
    ASSERT_MSG(store->m_templateDirIdManager.IsValid(dirId),
               "m_templateDirIdManager.Validate(dirId)");
    return store->m_templateDirIdManager.Get(dirId)->path;
}

// Gives just the last part, "ranger" for "pvp\ranger". The pointer leads into the record's name
// and ends with the record.
const char16_t* AccountCliTemplateGetName(uint32_t templateId) {
    const char16_t* name = ITemplateGetRecord(ITemplateStore(), templateId)->name;
    const char16_t* last = StrChrR(name, u'\\');
    return last ? last + 1 : name;
}

uint32_t AccountCliTemplateGetStore(uint32_t templateId) {
    return ITemplateGetRecord(ITemplateStore(), templateId)->store;
}

uint32_t AccountCliTemplateGetType(uint32_t templateId) {
    return ITemplateGetRecord(ITemplateStore(), templateId)->type;
}

void AccountCliTemplateGetFolder(uint32_t type, char16_t* path, uint32_t chars) {
    ASSERT_MSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
    ASSERT_MSG(path && chars, "path");
    char16_t userData[MAX_PATH];
    // An empty path is the sign for failure; ITemplateFilePath and ITemplateScan both test for it.
    if (!IAccountCliFsGetUserDataDir(userData, MAX_PATH)) {
        *path = 0;
        return;
    }
    PathCombine(path, userData, s_directory[type], chars);
}

bool AccountCliTemplateGetSkill(uint32_t templateId, AccountTemplateDataSkill* data,
                                uint32_t* error) {
    return ITemplateGet(templateId, ACCOUNT_TEMPLATE_TYPE_SKILL, data, sizeof(*data), error);
}

bool AccountCliTemplateGetEquip(uint32_t templateId, AccountTemplateDataEquip* data,
                                uint32_t* error) {
    return ITemplateGet(templateId, ACCOUNT_TEMPLATE_TYPE_EQUIP, data, sizeof(*data), error);
}

// Passes true for overwrite, so saving under a name in use is meant to replace that template.
bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataSkill& data, uint32_t* error) {
    return ITemplateSave(store, name, ACCOUNT_TEMPLATE_TYPE_SKILL, &data, true, error);
}

bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataEquip& data, uint32_t* error) {
    return ITemplateSave(store, name, ACCOUNT_TEMPLATE_TYPE_EQUIP, &data, true, error);
}

// Works as read, save under the new name, delete the old. The template therefore gets another id,
// and the old one is invalid after success. newName is the full relative path, not just the last
// part. The outcome is told through error alone: a failed save keeps the old template, and a
// failed delete leaves both.
void AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error) {
    ASSERT_MSG(newName, "newName");
    ASSERT_MSG(templateId, "templateId");
    ASSERT_MSG(error, "error");
    AccountTemplateRecord* record = ITemplateGetRecord(ITemplateStore(), templateId);
    // The data must be read before it can be written under the new name.
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
    } data;
    // Fills the union member that matches the record's type; the same type then tells
    // ITemplateSave how to read it.
    bool read = record->type == ACCOUNT_TEMPLATE_TYPE_SKILL
                    ? AccountCliTemplateGetSkill(templateId, &data.skill, error)
                    : AccountCliTemplateGetEquip(templateId, &data.equip, error);
    if (!read)
        return;
    // Passes false for overwrite, unlike the two save functions, because the new name may belong
    // to another template.
    if (!ITemplateSave(record->store, newName, record->type, &data, false, error))
        return;
    AccountCliTemplateDelete(templateId, error);
}

// The file goes first: if that fails, the record stays and the list still matches the disk.
// Records of other stores have no file step.
bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error) {
    ASSERT_MSG(error, "error");
    AccountTemplateStore* store = ITemplateStore();
    AccountTemplateRecord* record = ITemplateGetRecord(store, templateId);
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    if (record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        char16_t path[MAX_PATH];
        if (!ITemplateFilePath(record->type, record->name, path) || !IAccountCliFsDelete(path)) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return false;
        }
    }
    ITemplateFreeRecord(store, record);
    ITemplateBroadcast(UI_MSG_TEMPLATE_REMOVED, templateId);
    return true;
}

// For a code whose type is not known beforehand. The returned kind tells which of the two structs
// to use.
uint32_t AccountCliTemplateDecodeCode(const char16_t* templateCode,
                                      AccountTemplateDataSkill* skillData,
                                      AccountTemplateDataEquip* equipData) {
    ASSERT_MSG(templateCode, "templateCode");
    ASSERT_MSG(skillData && equipData, "data");
    MemZero(skillData, sizeof(*skillData));
    MemZero(equipData, sizeof(*equipData));
    // Outside the alphabet (ASCII) nothing is a code character, so no code-page
    // conversion can change what decodes.
    TArray<uint8_t> bits;
    AccountTemplateDecodeChars(templateCode, &bits);
    CBitReader reader(bits);
    uint32_t kind = AccountTemplateDecodeAny(&reader, skillData, equipData);
    // A failed decode may have written to either struct, so both are cleared again and the caller
    // sees no partial data.
    if (kind == ACCOUNT_TEMPLATE_KIND_NONE) {
        MemZero(skillData, sizeof(*skillData));
        MemZero(equipData, sizeof(*equipData));
    }
    return kind;
}

// The array's count includes the terminator, so the text is one shorter than Count();
// ITemplateSave relies on this.
void AccountCliTemplateEncodeSkill(const AccountTemplateDataSkill& data, TArray<char16_t>* code) {
    AccountTemplateEncodeSkill(data, code);
}

// Unlike AccountCliTemplateDecodeCode, the caller decides the type beforehand and gets an error
// value instead of a kind.
bool AccountCliTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* data,
                                   uint32_t* error) {
    return AccountTemplateDecodeSkill(code, data, error);
}

void AccountCliTemplateEncodeEquip(const AccountTemplateDataEquip& data, TArray<char16_t>* code) {
    AccountTemplateEncodeEquip(data, code);
}

bool AccountCliTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* data,
                                   uint32_t* error) {
    return AccountTemplateDecodeEquip(code, data, error);
}

void AccountCliTemplateSkillClearSecondary(AccountTemplateDataSkill* data) {
    AccountTemplateSkillClearSecondary(data);
}

bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
    return AccountTemplateSkillUsesSecondary(data);
}
