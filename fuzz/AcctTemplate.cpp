// fuzz-libs: GameModules
// Template codes from players (chat, files): decoding never crashes, and a code that
// decodes writes back as a current code that decodes to the same record.
#include "Kv/Account/AcctTemplate.h"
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
    FuzzCheck(AccountTemplateDecodeAny(&reader, &anySkill, &anyEquip) <= ACCOUNT_TEMPLATE_KIND_NONE);
    return 0;
}
