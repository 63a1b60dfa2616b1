/*
 * Reads, holds and writes settings text made of [sections], keys and comma-separated values. A
 * profile is a handle object that owns a hash of sections, each owning a hash of keys, each owning
 * its value strings. Loading a file just queues it; the getters, setters, enumerators and the
 * formatter parse the queue before they touch the data. Parsed text and direct sets both go
 * through Store, so a later value replaces an earlier one at the same index.
 */
#include "Base/Services/Profile.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr char16_t PROFILE_BOM = 0xFEFF;

// Owns its name and each value string. An entry in values may be null where a higher index was
// stored first.
struct CProfKey : public CHashKeyStrI {
    THashLink<CProfKey> m_link;
    char16_t* name;
    TArray<char16_t*> values;

    explicit CProfKey(const char16_t* text) : name(StrDup(text)) { SetString(name); }
    ~CProfKey() {
        for (char16_t* value : values)
            MemFree(value);
        MemFree(name);
    }
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
};

// Owns its keys. A key is unlinked from the hash before it is deleted, so the hash does not hold a
// link inside freed memory.
struct CProfSection : public CHashKeyStrI {
    THashLink<CProfSection> m_link;
    char16_t* name;
    THash<CProfKey, CHashKeyStrI> keys;

    explicit CProfSection(const char16_t* text)
        : name(StrDup(text)), keys(LinkOffset<CProfKey>(&CProfKey::m_link)) {
        SetString(name);
    }
    ~CProfSection() {
        while (CProfKey* key = keys.Head()) {
            keys.Remove(key);
            delete key;
        }
        MemFree(name);
    }
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
};

class CProfile : public CHandleObject {
public:
    CProfile() : sections(LinkOffset<CProfSection>(&CProfSection::m_link)) {}
    ~CProfile() override;
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    THash<CProfSection, CHashKeyStrI> sections;
    // Still open and unparsed. ProfileParsePending empties the array, and the destructor closes
    // whatever was not parsed by then.
    TArray<HandleRec*> pending; // HFile handles queued by ProfileLoad

    CProfSection* FindSection(const char16_t* name) const {
        return sections.Find(CHashKeyStrI(name));
    }
    // Finds the section or creates it, so a header that appears twice in the text continues the
    // same section.
    CProfSection* Section(const char16_t* name) {
        CProfSection* section = FindSection(name);
        if (!section) {
            section = new CProfSection(name);
            sections.Add(section);
        }
        return section;
    }
    // The storing rule: the section, then the key, then the value at index.
    void Store(const char16_t* sectionName, const char16_t* keyName, const char16_t* value,
               uint32_t index) {
        // The section is created even when no key is given, and the key even when no value is.
        // That is how an empty section or a bare key stays in the profile.
        CProfSection* section = Section(sectionName);
        if (!keyName)
            return;
        CProfKey* key = section->keys.Find(CHashKeyStrI(keyName));
        if (!key) {
            key = new CProfKey(keyName);
            section->keys.Add(key);
        }
        if (!value)
            return;
        // Fills the gap with nulls: storing index 2 in a new key leaves entries 0 and 1 null,
        // which lookups treat as missing. Values above the index stay, so "k=1,2" followed by
        // "k=3" leaves 3 and 2.
        while (key->values.Count() <= index)
            key->values.Add(nullptr);
        MemFree(key->values[index]);
        key->values[index] = StrDup(value);
    }
};

class CProfEnum : public CHandleObject {
public:
    ~CProfEnum() override { HandleClose(profileHandle); }
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    // Keeps the profile alive while the enumerator exists. The raw section and key pointers below
    // rely on it, since sections and keys are removed only when their owner is destroyed.
    HandleRec* profileHandle = nullptr; // a duplicate: the reference held
    CProfSection* section = nullptr;    // key enumerators: the section, or null
    bool started = false;
    CProfSection* nextSection = nullptr;
    CProfKey* nextKey = nullptr;
};

CProfile* IProfileGet(HProfile profile) {
    auto* object = static_cast<CProfile*>(HandleGet(profile, 0));
    ASSERT_MSG(object, "profile");
    return object;
}

bool IProfileIsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IProfileIsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// A value being read: its text and the length it keeps when trailing whitespace is
// trimmed (quoted characters are never trimmed).
struct CProfValue {
    TArray<char16_t> text;
    // Length up to the last character that must survive. For an unquoted a, a quoted space and
    // then two plain spaces, text holds 4 characters and keep is 2.
    uint32_t keep = 0;

    void Append(char16_t c, bool quoted) {
        text.Add(c);
        if (quoted || !IProfileIsSpace(c))
            keep = text.Count();
    }
    // Tests the text collected so far, not the trimmed length.
    bool IsEmpty() const { return !text.Count(); }
    // Cuts to the kept length and terminates the text. The pointer belongs to the text array, so
    // it holds only until the value is changed or reset.
    const char16_t* Finish() {
        text.Shrink(keep);
        text.Add(u'\0');
        return text.Ptr();
    }
    void Reset() {
        text.Shrink(0);
        keep = 0;
    }
};

enum : uint32_t {
    PROFILE_STATE_BETWEEN,
    PROFILE_STATE_COMMENT,
    PROFILE_STATE_SECTION,
    PROFILE_STATE_KEY,
    PROFILE_STATE_VALUES,
};

// A one-pass state machine over the text after its byte order mark. In "port = 80 ; x" the '='
// stores the key "port" with its trailing space trimmed, the space before 80 is skipped, and the
// ';' after a space stores "80" and starts a comment. Text without the mark is logged and leaves
// the profile as it was.
void IProfileParse(CProfile* profile, const char16_t* text, uint32_t chars) {
    if (!chars || !text[0] || text[0] != PROFILE_BOM) {
        LogMsg(LOG_ERROR, "Profile: Invalid unicode file");
        return;
    }
    TArray<char16_t> section;
    // Keys that come before any header go to the section with the empty name.
    section.Add(u'\0');
    CProfValue key;
    CProfValue value;
    uint32_t index = 0;
    bool quoted = false;
    uint32_t state = PROFILE_STATE_BETWEEN;
    char16_t prev = PROFILE_BOM;

    // Must run before storeValue for the same key: Finish trims and terminates the key text, which
    // storeValue then reads as it is.
    auto storeKey = [&]() {
        profile->Store(section.Ptr(), key.Finish(), nullptr, 0);
    };
    auto storeValue = [&]() {
        profile->Store(section.Ptr(), key.text.Ptr(), value.Finish(), index++);
        value.Reset();
    };

    // Ends at the given length or at a null character, whichever comes first. The previous
    // character advances in the loop header, so it stays right whichever state handled the
    // character.
    for (uint32_t i = 1; i < chars && text[i]; prev = text[i], ++i) {
        char16_t c = text[i];
        // A ';' starts a comment only at the very start of the text or after whitespace, so "a;b"
        // keeps its semicolon.
        bool commentStart = c == u';' && (prev == PROFILE_BOM || IProfileIsSpace(prev));
        switch (state) {
        case PROFILE_STATE_BETWEEN:
            if (commentStart) {
                state = PROFILE_STATE_COMMENT;
            } else if (c == u'[') {
                section.Shrink(0);
                state = PROFILE_STATE_SECTION;
            } else if (!IProfileIsSpace(c)) {
                key.Reset();
                key.Append(c, false);
                state = PROFILE_STATE_KEY;
            }
            break;
        case PROFILE_STATE_COMMENT:
            if (IProfileIsLineEnd(c))
                state = PROFILE_STATE_BETWEEN;
            break;
        case PROFILE_STATE_SECTION:
            // A line end closes the header as ']' does. The name is taken exactly as written, with
            // inner spaces kept.
            if (c == u']' || IProfileIsLineEnd(c)) {
                section.Add(u'\0');
                profile->Section(section.Ptr());
                state = PROFILE_STATE_BETWEEN;
            } else {
                section.Add(c);
            }
            break;
        case PROFILE_STATE_KEY:
            if (commentStart || IProfileIsLineEnd(c) || c == u'=') {
                // Stored before any value is read, so "k" and "k=" both leave a key without
                // values.
                storeKey();
                if (c == u'=') {
                    index = 0;
                    quoted = false;
                    value.Reset();
                    state = PROFILE_STATE_VALUES;
                } else {
                    state = commentStart ? PROFILE_STATE_COMMENT : PROFILE_STATE_BETWEEN;
                }
            } else {
                key.Append(c, false);
            }
            break;
        case PROFILE_STATE_VALUES:
            // Quotes switch the mode and are not stored. A value may mix quoted and plain parts,
            // and there is no way to escape a quote.
            if (c == u'"') {
                quoted = !quoted;
            } else if (quoted) {
                // Commas, semicolons and line feeds are plain text inside quotes. Dropping the CR
                // turns a CRLF within a quoted value into a single LF.
                if (c != u'\r')
                    value.Append(c, true);
            } else if (commentStart || IProfileIsLineEnd(c)) {
                // An empty last value is not stored, while an empty one before a comma is:
                // "k=x,,y" gives three values, but "k=x," gives one.
                if (!value.IsEmpty())
                    storeValue();
                state = commentStart ? PROFILE_STATE_COMMENT : PROFILE_STATE_BETWEEN;
            } else if (c == u',') {
                storeValue();
            } else if (!IProfileIsSpace(c) || !value.IsEmpty()) {
                value.Append(c, false);
            }
            break;
        }
    }
    // The text may end without a line end, so whatever was being read is stored here by the same
    // rules.
    if (state == PROFILE_STATE_KEY)
        storeKey();
    else if (state == PROFILE_STATE_VALUES && !value.IsEmpty())
        storeValue();
    else if (state == PROFILE_STATE_SECTION) {
        section.Add(u'\0');
        profile->Section(section.Ptr());
    }
}

// The lookup behind the typed getters. Null means that the section, key or index is missing, or
// that the index is a gap filled by Store. The string stays the profile's and is valid until that
// value is replaced or the profile is destroyed.
const char16_t* IProfileFind(HProfile profile, const char16_t* sectionName, const char16_t* keyName,
                             uint32_t index) {
    ASSERT_MSG(sectionName, "sectionStr");
    ASSERT_MSG(keyName, "keyStr");
    // Queued files may hold the value, so they have to be parsed before the search.
    ProfileParsePending(profile);
    CProfile* object = IProfileGet(profile);
    CProfSection* section = object->FindSection(sectionName);
    CProfKey* key = section ? section->keys.Find(CHashKeyStrI(keyName)) : nullptr;
    if (!key || index >= key->values.Count())
        return nullptr;
    return key->values[index];
}

void IProfileNarrow(char* dest, uint32_t bytes, const char16_t* text) {
    StrToUtf8(dest, text, bytes);
}

// Logs a number's problems: no number at all (Error; the default is used) or
// characters after it (Perf; the number is used). False for no number.
bool IProfileCheckNumber(const char16_t* sectionName, const char16_t* keyName, const char16_t* text,
                         const char16_t* end, const char* kind) {
    bool trailing = false;
    for (const char16_t* p = end; *p; ++p) {
        if (!(*p == u' ' || (*p >= u'\t' && *p <= u'\r')))
            trailing = true;
    }
    // An empty value has no trailing characters, but its end equals its start, so it goes on to be
    // logged as an error.
    if (end != text && !trailing)
        return true;
    char section[256], key[256], value[512];
    IProfileNarrow(section, sizeof(section), sectionName);
    IProfileNarrow(key, sizeof(key), keyName);
    IProfileNarrow(value, sizeof(value), text);
    if (end == text) {
        LogMsg(LOG_ERROR, "The profile string [%s]:%s:'%s' is not a valid %s.", section, key, value,
               kind);
        return false;
    }
    LogMsg(LOG_PERF, "The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.",
           section, key, value);
    return true;
}

// Whether a value must be quoted to read back the same, and whether it can be at all.
bool IProfileNeedsQuotes(const char16_t* value) {
    if (!*value)
        return false;
    // The parser strips plain whitespace at both ends of a value, so a space there survives only
    // in quotes; the loop below checks the last character.
    if (IProfileIsSpace(value[0]))
        return true;
    char16_t prev = 0;
    for (const char16_t* p = value; *p; prev = *p, ++p) {
        // A plain comma would split the value, a line feed would end it, and a ';' after a blank
        // would start a comment. A ';' elsewhere reads back unchanged.
        if (*p == u',' || *p == u'\n' || (*p == u';' && (prev == u' ' || prev == u'\t')))
            return true;
        if (!p[1] && IProfileIsSpace(*p))
            return true;
    }
    return false;
}

void IProfileAppend(TArray<char16_t>* text, const char16_t* part) {
    text->Add(part, StrLen(part));
}

} // namespace

CProfile::~CProfile() {
    for (HandleRec* file : pending)
        HandleClose(file);
    while (CProfSection* section = sections.Head()) {
        sections.Remove(section);
        delete section;
    }
}

HProfile ProfileCreate() {
    return HandleCreate(new CProfile, "HProfile", 0);
}

void ProfileParse(HProfile profile, const char16_t* text) {
    ASSERT_MSG(text, "text");
    ProfileParseChars(profile, text, StrLen(text));
}

// Parses at once, without reading queued files first. Those are parsed later and then replace
// values given here at the same section, key and index.
void ProfileParseChars(HProfile profile, const char16_t* text, uint32_t chars) {
    ASSERT_MSG(text || !chars, "text");
    IProfileParse(IProfileGet(profile), text, chars);
}

const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, uint32_t index) {
    const char16_t* value = IProfileFind(profile, section, key, index);
    // An empty value counts as missing, so "k=,b" gives the default for index 0. The default
    // pointer itself is returned, not a copy.
    return value && *value ? value : defaultValue;
}

int32_t ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key,
                      int32_t defaultValue, uint32_t index) {
    const char16_t* value = IProfileFind(profile, section, key, index);
    // A missing value gives the default without a log entry; one that is present but not a number
    // is logged as well.
    if (!value)
        return defaultValue;
    const char16_t* end;
    int32_t number = StrToInt(value, &end, 0);
    return IProfileCheckNumber(section, key, value, end, "integer") ? number : defaultValue;
}

uint32_t ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                            uint32_t defaultValue, uint32_t index) {
    const char16_t* value = IProfileFind(profile, section, key, index);
    if (!value)
        return defaultValue;
    const char16_t* end;
    uint32_t number = StrToUnsigned(value, &end, 0);
    return IProfileCheckNumber(section, key, value, end, "unsigned integer") ? number : defaultValue;
}

float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key,
                      float defaultValue, uint32_t index) {
    const char16_t* value = IProfileFind(profile, section, key, index);
    if (!value)
        return defaultValue;
    const char16_t* end;
    float number = StrToFloat(value, &end);
    return IProfileCheckNumber(section, key, value, end, "float") ? number : defaultValue;
}

bool ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key,
                      const char16_t* value, uint32_t index) {
    ASSERT_MSG(section, "sectionStr");
    ASSERT_MSG(key, "keyStr");
    ASSERT_MSG(value, "valuestr");
    // Parsing the queue now keeps a file loaded earlier from overwriting this value at the next
    // access.
    ProfileParsePending(profile);
    for (const char16_t* p = value; *p; ++p) {
        // The format cannot carry these two: a quote would toggle quoting when read back, and a CR
        // is dropped inside quotes and ends the value outside them. The test comes before Store,
        // so a refusal changes nothing.
        if (*p == u'\r' || *p == u'"') {
            char narrow[256];
            IProfileNarrow(narrow, sizeof(narrow), key);
            LogMsg(LOG_ERROR, "Profile: value of %s refused: it holds a CR or a double quote", narrow);
            return false;
        }
    }
    IProfileGet(profile)->Store(section, key, value, index);
    return true;
}

void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key,
                        uint32_t value, uint32_t index) {
    // Room for the longest case, the 10 digits of 4294967295, and the terminator.
    char16_t text[16];
    StrPrintf(text, 16, u"%u", value);
    ProfileSetString(profile, section, key, text, index);
}

// Writes the form that IProfileParse reads, appending to whatever the array already holds and
// adding no terminator. A value a,b in key k becomes k="a,b", and a key without values becomes
// "k=", which reads back as a key without values.
void ProfileFormat(HProfile profile, TArray<char16_t>* text) {
    ProfileParsePending(profile);
    CProfile* object = IProfileGet(profile);
    text->Add(PROFILE_BOM);
    for (CProfSection* section = object->sections.Head(); section;
         section = object->sections.Next(section)) {
        text->Add(u'[');
        IProfileAppend(text, section->name);
        IProfileAppend(text, u"]\r\n");
        for (CProfKey* key = section->keys.Head(); key; key = section->keys.Next(key)) {
            IProfileAppend(text, key->name);
            text->Add(u'=');
            for (uint32_t i = 0; i < key->values.Count(); ++i) {
                if (i)
                    text->Add(u',');
                // A gap is written as an empty value, so the values after it keep their index.
                const char16_t* value = key->values[i] ? key->values[i] : u"";
                bool quote = IProfileNeedsQuotes(value);
                if (quote)
                    text->Add(u'"');
                text->Add(value, StrLen(value));
                if (quote)
                    text->Add(u'"');
            }
            IProfileAppend(text, u"\r\n");
        }
        IProfileAppend(text, u"\r\n");
    }
}

HProfSectionEnum ProfileEnumSections(HProfile profile) {
    ProfileParsePending(profile);
    auto* enumerator = new CProfEnum;
    enumerator->profileHandle = HandleDuplicate(profile);
    enumerator->nextSection = IProfileGet(profile)->sections.Head();
    return HandleCreate(enumerator, "HProfSectionEnum", 0);
}

// Gives the waiting section's name and looks up the following one in advance; null marks the end.
// The name belongs to the profile, so it is not for the caller to free.
const char16_t* ProfileEnumSectionNext(HProfSectionEnum enumerator) {
    auto* object = static_cast<CProfEnum*>(HandleGet(enumerator, 0));
    ASSERT_MSG(object, "enumerator");
    CProfSection* section = object->nextSection;
    if (!section)
        return nullptr;
    object->nextSection = IProfileGet(object->profileHandle)->sections.Next(section);
    return section->name;
}

HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section) {
    ASSERT_MSG(section, "sectionStr");
    ProfileParsePending(profile);
    auto* enumerator = new CProfEnum;
    enumerator->profileHandle = HandleDuplicate(profile);
    enumerator->section = IProfileGet(profile)->FindSection(section);
    // An unknown section is no error: the enumerator is created anyway and ends at its first call.
    enumerator->nextKey = enumerator->section ? enumerator->section->keys.Head() : nullptr;
    return HandleCreate(enumerator, "HProfKeyEnum", 0);
}

const char16_t* ProfileEnumKeyNext(HProfKeyEnum enumerator) {
    auto* object = static_cast<CProfEnum*>(HandleGet(enumerator, 0));
    ASSERT_MSG(object, "enumerator");
    CProfKey* key = object->nextKey;
    if (!key)
        return nullptr;
    object->nextKey = object->section->keys.Next(key);
    return key->name;
}

// Files come through the file handles, which exist on Windows only.
#if defined(_WIN32)

bool ProfileLoad(HProfile profile, const char16_t* path) {
    ASSERT_MSG(path, "path");
    CProfile* object = IProfileGet(profile);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    object->pending.Add(file);
    return true;
}

// Parses in load order, so a value in a later file replaces the same one from an earlier file.
void ProfileParsePending(HProfile profile) {
    CProfile* object = IProfileGet(profile);
    for (uint32_t i = 0; i < object->pending.Count(); ++i) {
        HFile file = object->pending[i];
        uint32_t bytes;
        const char16_t* text = FileLockText(file, &bytes);
        // Bounded by the byte count: a UTF-16 file of odd length has no terminator
        // on a unit boundary.
        IProfileParse(object, text, bytes / 2);
        // The parser has copied what it keeps, so the text can be released before its file is
        // closed.
        FileUnlockData(file, text);
        HandleClose(file);
    }
    // Without this, the next access would use handles that are already closed.
    object->pending.Shrink(0);
}

bool ProfileSave(HProfile profile, const char16_t* path) {
    ASSERT_MSG(path, "path");
    TArray<char16_t> text;
    // Formatting comes before the file is opened for writing, because it also reads and closes the
    // queued files, and one of them may be at this same path.
    ProfileFormat(profile, &text);
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, text.Ptr(), text.Bytes());
    HandleClose(file);
    return true;
}

#else

// The host build has no file layer: nothing is ever queued.
bool ProfileLoad(HProfile profile, const char16_t* path) {
    ASSERT_MSG(path, "path");
    IProfileGet(profile);
    return false;
}

// Lets the shared code above call it in both builds; here it just checks the handle.
void ProfileParsePending(HProfile profile) {
    IProfileGet(profile);
}

bool ProfileSave(HProfile profile, const char16_t* path) {
    ASSERT_MSG(path, "path");
    IProfileGet(profile);
    return false;
}

#endif
