// fuzz-libs: GameModules
// Template codes from players (chat, files): decoding never crashes, and a code that
// decodes writes back as a current code that decodes to the same record. The same
// text as a template name cleans into a path that stays inside the template folder.
#include "Kv/Account/AcctTemplate.h"
#include "Kv/Account/Cli/AcctCliTemplate.h"
#include "FuzzCheck.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::vector<char16_t> text(size + 1, 0);
    for (size_t i = 0; i < size; ++i)
        text[i] = char16_t(data[i]);

    AccountTemplateDataSkill skill{};
    uint32_t error = 0;
    if (AccountTemplateDecodeSkill(text.data(), &skill, &error)) {
        FuzzCheck(error == ACCOUNT_TEMPLATE_ERROR_NONE);
        TArray<char16_t> code;
        AccountTemplateEncodeSkill(skill, &code);
        AccountTemplateDataSkill again{};
        FuzzCheck(AccountTemplateDecodeSkill(code.Ptr(), &again, &error));
        FuzzCheck(std::memcmp(&again, &skill, sizeof(skill)) == 0);
    } else {
        FuzzCheck(error == ACCOUNT_TEMPLATE_ERROR_INVALID);
    }

    AccountTemplateDataEquip equip{};
    if (AccountTemplateDecodeEquip(text.data(), &equip, &error)) {
        TArray<char16_t> code;
        AccountTemplateEncodeEquip(equip, &code);
        AccountTemplateDataEquip again{};
        FuzzCheck(AccountTemplateDecodeEquip(code.Ptr(), &again, &error));
        FuzzCheck(std::memcmp(&again, &equip, sizeof(equip)) == 0);
    }

    TArray<uint8_t> bytes;
    AccountTemplateDecodeChars(text.data(), &bytes);
    CBitReader reader(bytes);
    AccountTemplateDataSkill anySkill{};
    AccountTemplateDataEquip anyEquip{};
    const uint32_t any = AccountTemplateDecodeAny(&reader, &anySkill, &anyEquip);
    FuzzCheck(any <= ACCOUNT_TEMPLATE_KIND_NONE);
    // What the any-reader accepts writes back, through the bit-writer step, as a current
    // code of the same record.
    if (any != ACCOUNT_TEMPLATE_KIND_NONE) {
        TArray<uint8_t> written;
        CBitWriter writer(&written);
        if (any == ACCOUNT_TEMPLATE_KIND_SKILL)
            AccountTemplateWriteSkill(anySkill, &writer);
        else
            AccountTemplateWriteEquip(anyEquip, &writer);
        writer.Flush();
        CBitReader back(written);
        AccountTemplateDataSkill backSkill{};
        AccountTemplateDataEquip backEquip{};
        FuzzCheck(AccountTemplateDecodeAny(&back, &backSkill, &backEquip) == any);
        if (any == ACCOUNT_TEMPLATE_KIND_SKILL)
            FuzzCheck(std::memcmp(&backSkill, &anySkill, sizeof(anySkill)) == 0);
        else
            FuzzCheck(std::memcmp(&backEquip, &anyEquip, sizeof(anyEquip)) == 0);
    }

    AccountTemplateDataSkill codeSkill;
    AccountTemplateDataEquip codeEquip;
    uint32_t kind = AccountCliTemplateDecodeCode(text.data(), &codeSkill, &codeEquip);
    FuzzCheck(kind <= ACCOUNT_TEMPLATE_KIND_NONE);

    char16_t name[260];
    if (AccountCliTemplateNameClean(name, 260, text.data())) {
        FuzzCheck(name[0] != u'\\' && name[0] > 32 && name[0] != u'.');
        size_t length = 0;
        for (const char16_t* p = name; *p; ++p, ++length) {
            FuzzCheck(*p >= 32 && *p != u'.' && *p != u':' && *p != u'/');
            if (*p == u'\\')
                FuzzCheck(p[1] && p[1] != u'\\' && p[1] != u' ' && p[-1] != u' ');
        }
        FuzzCheck(length < 260 && name[length - 1] > 32);
    }
    return 0;
}
