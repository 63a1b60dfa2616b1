/*
 * Maps country and state indexes to their codes and name text ids. The index is the shared key:
 * codes come straight from an array, country names from runs of consecutive text ids, and state
 * names from one base id plus the index. Moving an entry in a code array would therefore pair it
 * with another entry's name. Past the end, code lookups give null and name lookups give 0.
 */
#include "Kv/Const/ConstRegion.h"

namespace {

// Two-letter codes by index; some occur twice, each index keeps its own name text.
const char* const s_constCountryCodes[CONST_COUNTRIES] = {
    "AF", "AL", "DZ", "AD", "AR", "AU", "AT", "BY", "BE", "BA", "BR", "BG", "CA", "CL",
    "CN", "CO", "CR", "HR", "CY", "CZ", "DK", "EC", "EG", "SV", "EE", "FO", "FI", "FR",
    "DE", "GI", "GR", "GL", "HK", "HU", "IS", "IN", "ID", "IE", "IL", "IT", "JP", "JO",
    "KP", "KR", "LV", "LB", "LI", "LT", "LU", "MK", "MY", "MT", "MX", "MD", "MC", "MA",
    "NL", "NZ", "NO", "PK", "PE", "PH", "PL", "PT", "PR", "RO", "RU", "SM", "SA", "RS",
    "SG", "SK", "SI", "ZA", "ES", "SE", "CH", "TW", "TH", "TR", "UM", "UA", "AE", "GB",
    "US", "VA", "VE", "ME", "AO", "AG", "AM", "AW", "AZ", "BS", "BH", "BD", "BB", "BZ",
    "BJ", "BM", "BO", "BW", "BN", "BF", "BI", "KH", "CM", "CV", "KY", "TD", "CG", "CU",
    "DJ", "DM", "DO", "ET", "FK", "FJ", "GF", "PF", "GA", "GM", "GH", "GD", "GP", "GT",
    "GN", "GY", "HT", "AN", "HN", "IR", "IQ", "CI", "JM", "KZ", "KE", "KW", "KG", "LA",
    "LS", "LY", "MO", "MG", "MW", "MV", "MQ", "MR", "MU", "YT", "MN", "MZ", "MM", "NA",
    "NP", "AN", "NC", "NI", "NE", "NG", "OM", "PA", "PG", "PY", "QA", "RW", "LC", "SV",
    "SN", "SC", "SK", "SO", "LK", "KN", "LC", "VC", "SD", "SR", "PF", "TJ", "TZ", "AU",
    "TG", "TO", "TT", "TN", "TM", "TV", "UG", "UY", "UZ", "VU", "VN", "YE", "ZM", "ZW",
};

// Name text ids: runs of consecutive ids {first index, last index, first text}.
struct ConstCountryNameRun {
    uint32_t first, last, text;
};
// The runs cover indexes 0 to 195 without gap or overlap, so a new country needs an entry here as
// well as in the code array.
const ConstCountryNameRun s_constCountryNames[] = {
    {0, 58, 203}, {59, 87, 263}, {88, 96, 33913}, {97, 98, 33930}, {99, 107, 33934},
    {108, 127, 35592}, {128, 128, 36239}, {129, 130, 36598}, {131, 132, 36602}, {133, 133, 37004},
    {134, 135, 37139}, {136, 136, 38652}, {137, 146, 38934}, {147, 195, 40158},
};

const char* const s_constStateCodes[CONST_STATES] = {
    "AL", "AK", "AS", "AZ", "AR", "CA", "CZ", "CO", "CT", "DE", "DC", "FL", "GA", "GU",
    "HI", "ID", "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MP", "MD", "MA", "MI", "MN",
    "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR",
    "PA", "PR", "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VI", "VA", "WA", "WV", "WI",
    "WY", "AE", "AA", "AP", "Ot",
};

// State CA, index 5, has name text 40405; the last entry, index 60, has 40460.
constexpr uint32_t CONST_STATE_NAME_FIRST = 40400;

} // namespace

const char* ConstCountryGetCode(uint32_t index) {
    return index < CONST_COUNTRIES ? s_constCountryCodes[index] : nullptr;
}

uint32_t ConstCountryGetName(uint32_t index) {
    // SV shows why the index matters and not the code: index 23 gives 203 + 23 - 0 = 226, and
    // index 167 gives 40158 + 167 - 147 = 40178.
    for (const ConstCountryNameRun& run : s_constCountryNames)
        if (index >= run.first && index <= run.last)
            return run.text + index - run.first;
    return 0;
}

const char* ConstStateGetCode(uint32_t index) {
    return index < CONST_STATES ? s_constStateCodes[index] : nullptr;
}

uint32_t ConstStateGetName(uint32_t index) {
    return index < CONST_STATES ? CONST_STATE_NAME_FIRST + index : 0;
}
