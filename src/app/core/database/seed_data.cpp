/*
 * Holds the fixed rows a new database starts with: institution settings, admission circumstances
 * and the reasons for fee exemption. It is constant data without logic, but the order of the
 * entries matters, because positions in the reason lists become stored numbers. The header has to
 * stay included here: its extern declarations give these const arrays external linkage, without
 * which other files could not link to them.
 */
#include "core/database/seed_data.h"

namespace nidora::db::seed {

// Values are text throughout, so the VAT rate is the string "27" and not a number.
const std::array<DefaultSetting, 5> kDefaultSettings{{
    {"institution_name", "DEMÓ intézmény"},
    {"institution_address", ""},
    {"institution_tax_number", ""},
    {"institution_director", ""},
    {"vat_rate_percent", "27"},
}};

// Position is identity here: "egyéb ok:" is entry 11 and so gets legacy_id 11, and an entry
// inserted above it would shift that number. Some entries span two literals that the compiler
// joins, so a forgotten comma merges two reasons and leaves a null pointer at the end of the
// array.
const std::array<const char*, 26> kDefaultEnrollmentReasons{
    "a gyermek rendszeres gyermekvédelmi kedvezményre jogosult",
    "a családban három vagy annál több gyermeket nevelnek",
    "a gyermeket védelembe vették",
    "a szülők, törvényes képviselők a gyermek napközbeni ellátásáról nem tudnak gondoskodni",
    "munkavégzésük miatt",
    "munkaerő-piaci részvételt elősegítő programban, képzésben való részvételük miatt",
    "nappali rendszerű iskolai oktatásban való részvételük miatt",
    "nappali oktatás munkarendje szerint szervezett felnőttoktatásban való részvételük miatt",
    "felsőoktatási intézményben nappali képzésben való részvételük miatt",
    "betegségük miatt",
    "egyéb ok:",
    "a gyermeket egyedülálló (az a személy, aki hajadon, nőtlen, özvegy, elvált, házastársától külön él és nincs "
    "élettársa) vagy időskorú személy neveli",
    "a szülő, törvényes képviselő a szociális helyzete miatt a gyermek ellátásáról nem tud gondoskodni",
    "a gyermek családja családgondozásban részesül, és a gyermek fejlődése érdekében állandó napközbeni ellátásra van "
    "szüksége",
    "gyermek sajátos nevelési igényű",
    "gyermek hátrányos helyzetű",
    "gyermek halmozottan hátrányos helyzetű",
    "gyermek felvételét gyámhatóság, házi gyermekorvos, körzeti védőnő vagy a család- és gyermekjóléti szolgálat "
    "kezdeményezte",
    "a családban a bölcsődébe felvenni kért gyermeken kívül fogyatékos vagy tartósan beteg gyermeket nevelnek",
    "a család vagy a gyermek ellátását segítő személy lakhelye közel esik a bölcsődéhez",
    "a szülők munkahelye közel esik a bölcsődéhez",
    "nagyobb testvér a bölcsődéhez közeli oktatási intézménybe jár",
    "a családnak nincs külső segítsége a gyermek ellátására vonatkozóan",
    "a szülők egyike vagy mindketten vidéken dolgoznak",
    "testvére bölcsődénkbe járt",
    "egyéb körülmény:",
};

const std::array<const char*, 8> kDefaultMealExemptionReasons{
    "család jövedelmi viszonyai",
    "3 vagy több gyermekes család",
    "rendszeres gyermekvédelmi kedvezmény",
    "tartós betegség",
    "fogyatékos",
    "testvér tartós beteg, fogyatékos",
    "nevelésbe vétel",
    "otthonról behozott étel / élelmezés engedélyezése",
};

// Numbered separately from the meal list, so a text found in both can differ in position:
// "nevelésbe vétel" is 7 there and 5 here.
const std::array<const char*, 6> kDefaultCareExemptionReasons{
    "3 vagy több gyermekes család",
    "rendszeres gyermekvédelmi kedvezmény",
    "tartós betegség",
    "fogyatékos",
    "nevelésbe vétel",
    "védelembe vétel",
};

} // namespace nidora::db::seed
