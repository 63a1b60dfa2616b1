// Command-line parser.
#include "Base/Rtl/Cmd.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <new>

#ifdef _WIN32
// The Windows layer's wide command line (Base/Os/Win32/OsFile.h, which brings in
// the system headers this module keeps out).
const char16_t* OsGetCommandLine();
#endif

namespace {

constexpr const char* CMD_MEM_TAG = "Base\\Rtl\\Cmd";
constexpr uint32_t CMD_NONE = 0xFFFFFFFF;
constexpr char16_t CMD_TOKEN_SEPARATORS[] = u" \"\t\r\n\x1A";
constexpr char16_t CMD_OPTION_SEPARATORS[] = u" \"\t\r\n\x1A-/=:+";
// Response files may name further response files, this many deep: one that names
// itself is an error, not an endless recursion.
constexpr uint32_t CMD_MAX_RESPONSE_DEPTH = 16;
constexpr char16_t CMD_UNICODE_BOM = 0xFEFF;

// The parser and its tables live in one block: the object, the entries, the id
// table, the positional order, then the names.
class CCmdParser : public CHandleObject {
public:
    static void* operator new(size_t bytes, size_t extra) {
        return MemAlloc(bytes + extra, 0, CMD_MEM_TAG, 563);
    }
    // The constructor cannot throw, so no placement form is needed.
    static void operator delete(void* block) { MemFree(block); }

    ~CCmdParser() override {
        for (uint32_t i = 0; i < m_count; ++i)
            MemFree(m_args[i].textCopy);
    }

    CmdArg* m_args = nullptr;
    uint32_t m_count = 0;
    uint32_t* m_idTable = nullptr; // entry index by id, CMD_NONE for ids without one
    uint32_t m_idTableCount = 0;
    uint32_t* m_order = nullptr; // required positional entries, then optional ones
    uint32_t m_orderCount = 0;
    uint32_t m_requiredCount = 0;
};

struct CmdParseCtx {
    CCmdParser* parser;
    CmdExtraArgProc extraArgProc;
    CmdErrorProc errorProc;
    void* user;
    uint32_t waiting; // entry waiting for its value in the next token
    uint32_t positionalCount;
    uint32_t responseDepth; // response files being read
};

inline uint32_t IKind(uint32_t flags) {
    return flags & CMD_ARG_KIND_MASK;
}
inline uint32_t IType(uint32_t flags) {
    return flags & CMD_TYPE_MASK;
}
inline bool IIsFlag(const CmdArg& arg) {
    return IType(arg.flags) == CMD_TYPE_FLAG;
}
inline bool IIsOptionSeparator(char16_t c) {
    for (const char16_t* s = CMD_OPTION_SEPARATORS; *s; ++s) {
        if (*s == c)
            return true;
    }
    return false;
}

CCmdParser* IGetParser(HCmdParser parser) {
    auto* ptr = static_cast<CCmdParser*>(HandleGet(parser, CMD_PARSER_KEY));
    ASSERT(ptr);
    return ptr;
}

void IReportError(CmdParseCtx* ctx, uint32_t code, const char16_t* text1 = nullptr,
                  const char16_t* text2 = nullptr) {
    static const char16_t* const s_formats[] = {
        u"Invalid argument: %s", u"Invalid file: %s",       u"Argument %s invalid value: %s",
        u"Too few arguments",    u"Too many arguments: %s",
    };
    uint64_t chars = uint64_t{256} + (text1 ? StrLen(text1) : 0) + (text2 ? StrLen(text2) : 0);
    auto* message =
        static_cast<char16_t*>(MemAlloc(size_t(chars) * sizeof(char16_t), 0, CMD_MEM_TAG, 157));
    StrPrintf(message, uint32_t(chars), s_formats[code], text1, text2);
    if (ctx->errorProc) {
        ctx->errorProc(message, code, text1, text2, ctx->user);
    } else {
        // Nobody else would hear of it, and an unknown option ends the parse: a typo
        // must not silently drop the rest of the line.
        // The log keeps at most 1,023 characters of a message anyway.
        char narrow[1024];
        StrToUtf8(narrow, message, sizeof(narrow));
        LogMsg(LOG_ERROR, "%s", narrow);
    }
    MemFree(message);
}

// Stores a value given as text (null: a flag without a value) and marks the entry set.
void IApplyValue(CmdParseCtx* ctx, CmdArg* arg, const char16_t* text) {
    arg->set = true;
    const char16_t* end = nullptr;
    switch (IType(arg->flags)) {
    case CMD_TYPE_FLAG:
        if (!text || !*text)
            arg->value.u = (arg->flags & CMD_FLAG_DEFAULT_ON) ? 0 : 1;
        else if (text[0] == u'+' && !text[1])
            arg->value.u = 1;
        else if (text[0] == u'-' && !text[1])
            arg->value.u = 0;
        else
            IReportError(ctx, CMD_ERROR_INVALID_VALUE, arg->name, text);
        return;
    case CMD_TYPE_FLOAT:
        arg->value.f = StrToFloat(text, &end);
        break;
    case CMD_TYPE_INT:
        arg->value.i = StrToInt(text, &end, 0);
        break;
    case CMD_TYPE_UNSIGNED:
        arg->value.u = StrToUnsigned(text, &end, 0);
        break;
    case CMD_TYPE_TEXT:
        MemFree(arg->textCopy);
        arg->textCopy = StrDup(text);
        arg->value.text = arg->textCopy;
        return;
    default:
        ASSERT_NO_VALID_CASE(argType);
    }
    if (*end)
        IReportError(ctx, CMD_ERROR_INVALID_VALUE, arg->name, text);
}

bool INamesEqual(const CmdArg& arg, const char16_t* a, const char16_t* b, uint32_t chars) {
    return (arg.flags & CMD_FLAG_CASE_SENSITIVE) ? !StrCmp(a, b, chars) : !StrCmpI(a, b, chars);
}

// Finds the option whose name (after the prefix it shares with the previous option
// `prev`, when there is one) begins text[0..textLen). Of several, the longest wins;
// on equal length the later one. Returns the entry or CMD_NONE, and the characters
// of the text it consumes.
uint32_t IMatchOption(const CCmdParser* parser, const char16_t* text, uint32_t textLen,
                      uint32_t prev, uint32_t* consumed) {
    const CmdArg* prevArg = prev == CMD_NONE ? nullptr : &parser->m_args[prev];
    uint32_t shared = prevArg ? prevArg->nameLen : 0;
    for (;;) {
        uint32_t best = CMD_NONE;
        uint32_t bestLen = 0;
        for (uint32_t index = 0; index < parser->m_count; ++index) {
            const CmdArg& arg = parser->m_args[index];
            if (!arg.name)
                continue;
            uint32_t len = arg.nameLen;
            if (len < shared + bestLen)
                continue;
            if (shared && (len <= shared || !INamesEqual(arg, arg.name, prevArg->name, shared)))
                continue;
            // Only within the piece: the text goes on with separators, not a terminator.
            if (len - shared > textLen || !INamesEqual(arg, text, arg.name + shared, len - shared))
                continue;
            best = index;
            bestLen = len - shared;
            if (bestLen == textLen)
                break;
        }
        if (best != CMD_NONE || !shared) {
            *consumed = bestLen;
            return best;
        }
        --shared;
    }
}

// A token that is not an option: the next positional argument, or the extra-argument
// procedure's.
bool IParsePositional(CmdParseCtx* ctx, const char16_t* token) {
    CCmdParser* parser = ctx->parser;
    if (ctx->positionalCount < parser->m_orderCount) {
        IApplyValue(ctx, &parser->m_args[parser->m_order[ctx->positionalCount++]], token);
        return true;
    }
    if (ctx->extraArgProc && ctx->extraArgProc(token, ctx->user))
        return true;
    IReportError(ctx, CMD_ERROR_TOO_MANY, token);
    return false;
}

// An unknown option name: reported, then the whole token is taken as positional.
bool IParseUnmatched(CmdParseCtx* ctx, const char16_t* token, const char16_t* text,
                     uint32_t textLen) {
    TArray<char16_t> unmatched;
    unmatched.Add(text, textLen);
    unmatched.Add(u'\0');
    IReportError(ctx, CMD_ERROR_INVALID_ARGUMENT, unmatched.Ptr());
    return IParsePositional(ctx, token);
}

// A token beginning with '-' or '/'.
bool IParseOptions(CmdParseCtx* ctx, const char16_t* token) {
    CCmdParser* parser = ctx->parser;
    const char16_t* p = token;
    for (;;) {
        while (*p && IIsOptionSeparator(*p))
            ++p;
        if (!*p)
            return true;
        const char16_t* piece = p;
        while (*p && !IIsOptionSeparator(*p))
            ++p;
        uint32_t restLen = uint32_t(p - piece);

        uint32_t consumed;
        uint32_t index = IMatchOption(parser, piece, restLen, CMD_NONE, &consumed);
        if (index == CMD_NONE)
            return IParseUnmatched(ctx, token, piece, restLen);
        const char16_t* rest = piece + consumed;
        restLen -= consumed;

        // Flags run together ("-nosoundmute"): each one before the last is set bare.
        while (IIsFlag(parser->m_args[index]) && restLen) {
            IApplyValue(ctx, &parser->m_args[index], nullptr);
            index = IMatchOption(parser, rest, restLen, index, &consumed);
            if (index == CMD_NONE)
                return IParseUnmatched(ctx, token, rest, restLen);
            rest += consumed;
            restLen -= consumed;
        }

        CmdArg* arg = &parser->m_args[index];
        char16_t c = *p;
        if (c == u'=' || c == u':') {
            IApplyValue(ctx, arg, p + 1);
            return true;
        }
        if (!IIsFlag(*arg)) {
            if (!restLen) {
                ctx->waiting = index;
                return true;
            }
            TArray<char16_t> value;
            value.Add(rest, restLen);
            value.Add(u'\0');
            IApplyValue(ctx, arg, value.Ptr());
            return true;
        }
        if (c == u'+' || c == u'-') {
            const char16_t sign[] = {c, 0};
            IApplyValue(ctx, arg, sign);
            ++p;
        } else {
            IApplyValue(ctx, arg, nullptr);
        }
    }
}

bool IParseText(CmdParseCtx* ctx, const char16_t* text);

// "@name": the tokens of the named file, parsed with the same context (a value an
// option waits for, the positional count and the procedures carry over).
bool IParseResponseFile(CmdParseCtx* ctx, const char16_t* name) {
#if defined(_WIN32)
    // Response files are ordinary files: a name that reads as an archive file id is
    // not one (and would need a default archive, which start-up has not opened yet).
    if (!*name || ExtractArchiveFileId(name, nullptr) || ctx->responseDepth >= CMD_MAX_RESPONSE_DEPTH) {
        IReportError(ctx, CMD_ERROR_INVALID_FILE, name);
        return false;
    }
    HFile file = FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!file) {
        IReportError(ctx, CMD_ERROR_INVALID_FILE, name);
        return false;
    }
    uint32_t bytes;
    const char16_t* data = FileLockText(file, &bytes);
    ASSERT_MSG(*data == CMD_UNICODE_BOM, "*data == UNICODE_BOM");
    // The text stops at its byte count, whatever it holds (an odd count or no zero).
    TArray<char16_t> text;
    text.Add(data + 1, bytes / 2 - 1);
    text.Add(u'\0');
    FileUnlockData(file, data);
    HandleClose(file);
    ++ctx->responseDepth;
    bool ok = IParseText(ctx, text.Ptr());
    --ctx->responseDepth;
    return ok;
#else
    // The host build has no file layer.
    char narrow[1024];
    StrToUtf8(narrow, name, sizeof(narrow));
    LogMsg(LOG_ERROR, "Response file %s: no file layer in this build", narrow);
    IReportError(ctx, CMD_ERROR_INVALID_FILE, name);
    return false;
#endif
}

bool IParseText(CmdParseCtx* ctx, const char16_t* text) {
    TArray<char16_t> token;
    for (;;) {
        token.Shrink(0);
        if (!StrTokenize(&text, &token, CMD_TOKEN_SEPARATORS))
            return true;
        const char16_t* t = token.Ptr();
        if (ctx->waiting != CMD_NONE) {
            uint32_t index = ctx->waiting;
            ctx->waiting = CMD_NONE;
            IApplyValue(ctx, &ctx->parser->m_args[index], t);
            continue;
        }
        bool ok;
        if (t[0] == u'-' || t[0] == u'/')
            ok = IParseOptions(ctx, t);
        else if (t[0] == u'@')
            ok = IParseResponseFile(ctx, t + 1);
        else
            ok = IParsePositional(ctx, t);
        if (!ok)
            return false;
    }
}

// The process's command line after the program path and the blanks that follow it.
const char16_t* IOwnCommandLine() {
#ifdef _WIN32
    const char16_t* p = OsGetCommandLine();
    if (!p)
        return u"";
    if (*p == u'"') {
        for (++p; *p && *p != u'"'; ++p) {
        }
        if (*p)
            ++p;
    } else {
        while (*p && *p != u' ' && *p != u'\t')
            ++p;
    }
    while (*p == u' ' || *p == u'\t')
        ++p;
    return p;
#else
    // The host build has no 16-bit process command line; its callers pass a line.
    return u"";
#endif
}

} // namespace

HCmdParser CmdParserCreate(const CmdArgDef* defs, uint32_t count) {
    ASSERT(defs || !count);
    uint32_t maxId = 0;
    uint32_t orderCount = 0;
    uint64_t nameChars = 0;
    for (uint32_t loop = 0; loop < count; ++loop) {
        bool flagged = IKind(defs[loop].flags) == CMD_ARG_NAMED;
        ASSERT_MSG(flagged || !defs[loop].name, "flagged || !def[loop].name");
        // A named option without a name would match everywhere and consume nothing.
        ASSERT_MSG(!flagged || (defs[loop].name && defs[loop].name[0]),
                   "!flagged || (def[loop].name && *def[loop].name)");
        uint32_t argType = IType(defs[loop].flags);
        switch (argType) {
        case CMD_TYPE_FLAG:
        case CMD_TYPE_FLOAT:
        case CMD_TYPE_INT:
        case CMD_TYPE_TEXT:
        case CMD_TYPE_UNSIGNED:
            break;
        default:
            ASSERT_NO_VALID_CASE(argType);
        }
        if (defs[loop].id > maxId)
            maxId = defs[loop].id;
        if (flagged)
            nameChars += StrLen(defs[loop].name) + 1;
        else
            ++orderCount;
    }
    uint64_t idTableCount = count ? uint64_t{maxId} + 1 : 0;
    if (idTableCount > uint64_t{count} * 2)
        idTableCount = uint64_t{count} * 2;

    size_t argsOffset = (sizeof(CCmdParser) + alignof(CmdArg) - 1) & ~(alignof(CmdArg) - 1);
    size_t idOffset = argsOffset + size_t(count) * sizeof(CmdArg);
    size_t orderOffset = idOffset + size_t(idTableCount) * sizeof(uint32_t);
    size_t namesOffset = orderOffset + size_t(orderCount) * sizeof(uint32_t);
    uint64_t total = namesOffset + nameChars * sizeof(char16_t);
    ASSERT(total < MAX_ALLOC);

    auto* parser = new (size_t(total) - sizeof(CCmdParser)) CCmdParser;
    auto* base = reinterpret_cast<uint8_t*>(parser);
    parser->m_args = reinterpret_cast<CmdArg*>(base + argsOffset);
    parser->m_count = count;
    parser->m_idTable = reinterpret_cast<uint32_t*>(base + idOffset);
    parser->m_idTableCount = uint32_t(idTableCount);
    parser->m_order = reinterpret_cast<uint32_t*>(base + orderOffset);
    auto* names = reinterpret_cast<char16_t*>(base + namesOffset);

    for (uint32_t i = 0; i < parser->m_idTableCount; ++i)
        parser->m_idTable[i] = CMD_NONE;
    for (uint32_t loop = 0; loop < count; ++loop) {
        const CmdArgDef& def = defs[loop];
        CmdArg& arg = parser->m_args[loop];
        arg.flags = def.flags;
        arg.id = def.id;
        arg.name = nullptr;
        arg.nameLen = 0;
        if (def.name) {
            arg.nameLen = StrLen(def.name);
            StrCopy(names, def.name, arg.nameLen + 1);
            arg.name = names;
            names += arg.nameLen + 1;
        }
        arg.textCopy = nullptr;
        arg.set = false;
        arg.value.text = nullptr;
        if (IType(def.flags) == CMD_TYPE_TEXT)
            arg.value.text = u"";
        else if (IType(def.flags) == CMD_TYPE_FLAG)
            arg.value.u = (def.flags & CMD_FLAG_DEFAULT_ON) ? 1 : 0;
        else
            arg.value.u = 0;
        if (def.id < parser->m_idTableCount && parser->m_idTable[def.id] == CMD_NONE)
            parser->m_idTable[def.id] = loop;
    }
    for (uint32_t loop = 0; loop < count; ++loop) {
        if (IKind(defs[loop].flags) == CMD_ARG_REQUIRED)
            parser->m_order[parser->m_orderCount++] = loop;
    }
    parser->m_requiredCount = parser->m_orderCount;
    for (uint32_t loop = 0; loop < count; ++loop) {
        uint32_t kind = IKind(defs[loop].flags);
        if (kind != CMD_ARG_NAMED && kind != CMD_ARG_REQUIRED)
            parser->m_order[parser->m_orderCount++] = loop;
    }
    return HandleCreate(parser, "HCmdParser", CMD_PARSER_KEY);
}

bool CmdParse(HCmdParser parser, CmdExtraArgProc extraArgProc, CmdErrorProc errorProc,
              const char16_t* cmdLine, void* user) {
    CmdParseCtx ctx;
    ctx.parser = IGetParser(parser);
    ctx.extraArgProc = extraArgProc;
    ctx.errorProc = errorProc;
    ctx.user = user;
    ctx.waiting = CMD_NONE;
    ctx.positionalCount = 0;
    ctx.responseDepth = 0;
    if (!IParseText(&ctx, cmdLine ? cmdLine : IOwnCommandLine()))
        return false;
    if (ctx.positionalCount < ctx.parser->m_requiredCount) {
        IReportError(&ctx, CMD_ERROR_TOO_FEW);
        return false;
    }
    return true;
}

const CmdArg* CmdGetArg(HCmdParser parser, uint32_t id) {
    CCmdParser* ptr = IGetParser(parser);
    const CmdArg* arg = nullptr;
    if (id < ptr->m_idTableCount) {
        if (ptr->m_idTable[id] != CMD_NONE)
            arg = &ptr->m_args[ptr->m_idTable[id]];
    } else {
        for (uint32_t i = 0; i < ptr->m_count && !arg; ++i) {
            if (ptr->m_args[i].id == id)
                arg = &ptr->m_args[i];
        }
    }
    ASSERT(arg);
    return arg;
}

CmdValue CmdGetValue(HCmdParser parser, uint32_t id) {
    return CmdGetArg(parser, id)->value;
}
