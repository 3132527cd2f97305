/*
 * Builds the Hungarian default texts of the nursery's forms: the enrollment clause and appendix,
 * the agreement parts and the fee annexes. Each text function passes its lines to the shared
 * helper lines(), which joins them into one QString; there is no stored state, so calls may come
 * in any order. The texts carry light markup, "# " and "## " for headings and "- " for list items,
 * and fields in double braces. The fields are not replaced here, so a caller receives them as
 * literal text.
 */
#include "core/templates/default_template_bodies.h"

#include <QStringList>

namespace nidora::default_bodies {

namespace {
// One array element is one line of text: {"A", "", "B"} gives "A\n\nB", with no newline after the
// last. Neighbouring literals without a comma between them are merged by the compiler beforehand,
// which is how the long paragraphs below are written. A comma added inside a paragraph would split
// it, and a lost one would run two lines together.
QString lines(std::initializer_list<const char*> all) {
    QStringList out;
    // Latin-1 has no ő or ű, so the literals are decoded as UTF-8. The source file and the
    // compiler's execution character set must therefore be UTF-8 too.
    for (const char* line : all) out << QString::fromUtf8(line);
    return out.join(QLatin1Char('\n'));
}
} // namespace

// Six lines come out of ten literals: the heading, three paragraphs and the blank lines between
// them. A continued literal ends in a space, since merging adds none; without it "felvételi " and
// "kérelemben" would become one word.
QString enrollmentClause() {
    // The article is written "a(z)" because the text cannot know whether the value put in for the
    // field begins with a vowel. The 15 days for reporting changes also stand in annex5Income and
    // freeCareDeclaration as separate text, so a new deadline has to be entered in all three.
    return lines({
        "# Nyilatkozat és adatkezelési tájékoztatás",
        "Alulírott törvényes képviselő büntetőjogi felelősségem tudatában kijelentem, hogy a fenti felvételi "
        "kérelemben megadott adatok a valóságnak megfelelnek.",
        "",
        "Tudomásul veszem, hogy a(z) {{intezmeny_neve}} a bölcsődei felvételi eljárás lefolytatása céljából a "
        "gyermekek védelméről és a gyámügyi igazgatásról szóló 1997. évi XXXI. törvény alapján kezeli a megadott "
        "személyes adatokat.",
        "",
        "Kötelezettséget vállalok arra, hogy a kérelemben szereplő adatokban bekövetkező változásokat 15 napon belül "
        "írásban bejelentem az intézmény felé.",
    });
}

// Two checklists under the names of the child and the representative: three documents to show,
// then fourteen to hand in. Both "## " headings repeat the same bracketed request, so a change of
// its wording is made twice.
QString enrollmentAppendix() {
    // Items end in commas and the last one in a full stop, so an item added at the end moves the
    // stop. A heading or item written as two literals must stay one array element: after a newline
    // its second half would no longer begin with the marker.
    return lines({
        "# A felvételi kérelemhez bemutatandó és csatolandó dokumentumok",
        "Gyermek neve: {{gyermek_neve}} (Nyilv. sz.: {{nyilvantartasi_szam}})",
        "Törvényes képviselő: {{kepviselo_neve}}",
        "",
        "## A felvételi kérelemhez az alábbi dokumentumok bemutatása szükséges (amennyiben a felvételi kérelem "
        "kitöltésekor nem hozta magával, kérjük, szíveskedjen minél hamarabb pótolni):",
        "- a gyermek születési anyakönyvi kivonata,",
        "- a szülő (törvényes képviselő) személyazonosító okmányai (személyazonosító igazolvány, lakcímkártya),",
        "- a gyermek TAJ-kártyája és lakcímkártyája.",
        "",
        "## A felvételi kérelemhez az alábbi dokumentumok csatolása szükséges (amennyiben a felvételi kérelem "
        "kitöltésekor nem hozta magával, kérjük, szíveskedjen minél hamarabb pótolni):",
        "- nem magyar állampolgár esetén a tartózkodási jogot igazoló okirat másolata,",
        "- mindkét törvényes képviselő munkáltatói igazolása a munkaviszony fennállásáról,",
        "- munkaerő-piaci programban vagy képzésben való részvétel esetén a munkaügyi szerv igazolása,",
        "- nappali tagozatos tanulói vagy hallgatói jogviszony esetén az iskola, a felnőttképzési intézmény vagy a "
        "felsőoktatási intézmény igazolása,",
        "- a szülő betegsége esetén a kezelőorvos igazolása,",
        "- egyéb ok megjelölése esetén az azt alátámasztó dokumentum (például családgondozói javaslat, orvosi "
        "igazolás, hatósági határozat),",
        "- a rendszeres gyermekvédelmi kedvezményre való jogosultságot megállapító határozat,",
        "- három vagy több gyermeket nevelő család esetén a szülők nyilatkozata a gyermekek számáról a gyermekek "
        "védelméről és a gyámügyi igazgatásról szóló 1997. évi XXXI. törvény 21/B. § (3) bekezdése szerint,",
        "- egyedülálló szülő esetén a Magyar Államkincstár igazolása a magasabb összegű családi pótlékról,",
        "- a gyámhatóság védelembe vételről szóló határozata,",
        "- sajátos nevelési igényű gyermek esetén a szakértői bizottság szakértői véleménye,",
        "- a korai fejlesztésre és gondozásra vonatkozó szakértői javaslat,",
        "- a védőnő, a házi gyermekorvos vagy háziorvos, a család- és gyermekjóléti szolgálat vagy a gyámhatóság "
        "javaslata,",
        "- írásos hozzájárulás a dokumentumok másolásához és a személyes adatok kezeléséhez.",
    });
}

// Holds points 1 and 3 of the agreement; agreementPages36 goes on from point 5. The numbers are
// plain text, so inserting a point renumbers nothing by itself. There are no fields, so the result
// is the same for every child.
QString agreementMain() {
    // The abbreviation Gyvt. is introduced in the first list item and used again in the last
    // paragraph and in point 10 of agreementPages36. Removing or renaming it here leaves those
    // uses without an explanation.
    return lines({
        "1. Az Intézmény az Igénybe vevő kérelme alapján bölcsődei ellátást biztosít a következők szerint:",
        "- a gyermekek védelméről és a gyámügyi igazgatásról szóló 1997. évi XXXI. törvény (a továbbiakban: Gyvt.),",
        "- a személyes gondoskodást nyújtó gyermekjóléti, gyermekvédelmi intézmények, valamint személyek szakmai "
        "feladatairól és működésük feltételeiről szóló 15/1998. (IV. 30.) NM rendelet,",
        "- a fenntartó önkormányzat személyes gondoskodást nyújtó ellátások térítési díjairól szóló rendelete,",
        "- jelen megállapodás.",
        "",
        "3. Az Intézmény a bölcsődei ellátás keretében a gyermek számára az alábbi szolgáltatásokat nyújtja:",
        "- a gyermek életkorának megfelelő nappali felügyelet,",
        "- szakszerű nevelés és gondozás,",
        "- az életkornak megfelelő foglalkozások (játék, készségfejlesztés, mozgás, mondóka, ének, mese, alkotó "
        "tevékenység),",
        "- sajátos nevelési igényű gyermek esetén közreműködés a korai fejlesztésben és az egyéni bánásmódban,",
        "- napi négyszeri étkezés (reggeli, tízórai, ebéd, uzsonna).",
        "",
        "A bölcsődék a szolgáltatásokat saját kisgyermeknevelői rendszerben, a gyermek számára egyéni és állandó "
        "környezetben, a bölcsődei nevelés-gondozás országos alapprogramja és a helyi szakmai program szerint "
        "nyújtják.",
        "",
        "Az Intézmény a szolgáltatások nyújtása során tiszteletben tartja a gyermekek és a szülők Gyvt.-ben "
        "meghatározott jogait, és a gyermek mindenek felett álló érdekét szem előtt tartva jár el.",
    });
}

// Holds points 5 to 15, again without fields; the "## " headings divide points 5 and 9 into their
// lists. The two exemption lists under point 5 look alike but differ: a child under protection is
// listed for the care fee alone, and the income limit for meals alone. They cannot be merged or
// copied from one another.
QString agreementPages36() {
    // The last item of the care-fee list ends with the object of the sentence opened by
    // "Térítésmentesen kell biztosítani:", so new items go before it. Points 7 and 8 treat absence
    // differently: with notice given on a Monday, the meal fee stops from Tuesday, while the care
    // fee stays due for each opening day.
    return lines({
        "5. A személyi térítési díj étkezési összegének megállapításakor figyelembevételre kerül a mindenkor "
        "hatályos, a gyermekek védelméről és gyámügyi igazgatásról szóló 1997. évi XXXI. törvény vonatkozó "
        "rendelkezései, valamint a személyes gondoskodást nyújtó gyermekjóléti alapellátások és gyermekvédelmi "
        "szakellátások térítési díjáról és az igénylésükhöz felhasználható bizonyítékokról szóló 328/2011. (XII. "
        "29.) Korm. rendelet, továbbá a fenntartó önkormányzat térítési díjakról szóló hatályos önkormányzati "
        "rendelete.",
        "",
        "A személyi térítési díj megállapításánál a családban az egy főre jutó rendszeres havi jövedelmet kell "
        "figyelembe venni, amelyet az Igénybe vevő jövedelemnyilatkozata és az azt alátámasztó igazolások alapján "
        "az Intézmény állapít meg.",
        "",
        "## Gondozási térítési díj esetében a térítésmentesség esetei:",
        "Térítésmentesen kell biztosítani:",
        "- a rendszeres gyermekvédelmi kedvezményben részesülő gyermek,",
        "- a tartósan beteg vagy fogyatékos gyermek,",
        "- a három- vagy többgyermekes családban élő gyermek,",
        "- az átmeneti gondozásban lévő, ideiglenes hatállyal elhelyezett vagy nevelésbe vett gyermek,",
        "- a védelembe vett gyermek részére a bölcsődei gondozást.",
        "Ezekben az esetekben kizárólag az étkezésért állapítható meg személyi térítési díj.",
        "",
        "## Gyermekétkeztetés esetében a térítésmentesség esetei:",
        "Az intézményi gyermekétkeztetést ingyenesen kell biztosítani, ha a gyermek:",
        "- rendszeres gyermekvédelmi kedvezményben részesül,",
        "- tartósan beteg vagy fogyatékos, vagy olyan családban él, amelyben tartósan beteg vagy fogyatékos gyermeket "
        "nevelnek,",
        "- három- vagy többgyermekes családban él,",
        "- olyan családban él, amelyben a szülő nyilatkozata alapján az egy főre jutó havi jövedelem nem haladja meg "
        "a kötelező legkisebb munkabér jogszabályban meghatározott hányadát,",
        "- nevelésbe vették.",
        "",
        "6. A személyi térítési díjat az ellátás első napjától havonta, tárgyhó 10. napjáig kell megfizetni az "
        "Intézmény számlájára.",
        "",
        "A befizetés módjáról és a számlaszámról az Intézmény írásban tájékoztatja az Igénybe vevőt.",
        "",
        "7. A gyermek étkezésből való távolmaradását a bölcsőde vezetőjének kell bejelenteni, a távollét várható "
        "időtartamával és a visszaérkezés napjával együtt; a bejelentést követő naptól a távollét idejére étkezési "
        "térítési díjat nem kell fizetni.",
        "",
        "8. A gondozási térítési díjat a bölcsőde minden nyitvatartási napjára meg kell fizetni.",
        "",
        "A személyi térítési díj évente legfeljebb két alkalommal vizsgálható felül, a kötelezett jövedelmének "
        "csökkenése esetén korábban is; visszamenőleges hatállyal nem módosítható.",
        "",
        "9. A bölcsődei ellátás megszűnése, megszüntetése",
        "",
        "## A bölcsődei ellátás megszűnik:",
        "- a megállapodásban meghatározott időtartam elteltével,",
        "- a jogosult vagy törvényes képviselője kérelmére.",
        "Bölcsődei ellátás keretében az alábbi időpontokig gondozható a gyermek:",
        "- annak az évnek az augusztus 31. napjáig, amelyben a harmadik életévét betölti,",
        "- ha a harmadik életévét betöltött gyermek testi vagy szellemi fejlettségi szintje alapján még nem érett az "
        "óvodai nevelésre, a negyedik életévének betöltését követő augusztus 31-ig,",
        "- sajátos nevelési igényű gyermek esetén legfeljebb hatéves koráig.",
        "## A bölcsődei ellátás megszüntetése:",
        "- ha a gyermek fejlődése érdekében más ellátási forma indokolt,",
        "- ha a gyermek egészségi állapota miatt a bölcsődei ellátás nem biztosítható,",
        "- ha a szülő a Házirendet súlyosan megsérti.",
        "## A Házirend súlyos megsértésének minősül különösen:",
        "- ha a gyermek legalább két alkalommal 10 napot meghaladóan igazolatlanul hiányzik,",
        "- ha a szülő a személyi térítési díj fizetési kötelezettségét felszólítás ellenére sem teljesíti.",
        "Sajátos nevelési igényű gyermek esetén az ellátás megszüntetéséről a szakértői bizottság véleményének "
        "figyelembevételével kell dönteni.",
        "",
        "10. Az Igénybe vevő aláírásával igazolja, hogy a Gyvt. 33. § (2) bekezdésében foglalt tájékoztatást "
        "megkapta, így különösen:",
        "- az ellátás tartalmáról, időtartamáról és feltételeiről,",
        "- az Intézmény által vezetett nyilvántartásokról,",
        "- az értékmegőrzés módjáról,",
        "- az Intézmény Házirendjéről,",
        "- a panaszjog gyakorlásának módjáról,",
        "- a fizetendő térítési díjakról,",
        "- az érdekképviseleti fórumról.",
        "Az Igénybe vevő vállalja, hogy a nyilvántartáshoz szükséges adatokat az Intézmény rendelkezésére bocsátja.",
        "",
        "11. Az Igénybe vevő hozzájárul, hogy az Intézmény a megállapodásban és a nyilvántartásokban szereplő "
        "személyes adatokat az ellátás biztosítása céljából, a jogszabályok előírásai szerint kezelje.",
        "",
        "12. A megállapodásban nem szabályozott kérdésekben a Polgári Törvénykönyvről szóló 2013. évi V. törvény "
        "rendelkezései az irányadók.",
        "",
        "13. Az Igénybe vevő kijelenti, hogy a bölcsőde Házirendjét megismerte, és annak betartását magára nézve "
        "kötelezőnek fogadja el.",
        "",
        "14. Felek megállapodnak, hogy jelen megállapodás a beszoktatás első napján lép hatályba.",
        "",
        "15. Felek kötelesek a megállapodást érintő változásokat haladéktalanul egymással közölni. A postai úton "
        "küldött levél kézbesítettnek tekintendő, ha a címzett az átvételt megtagadta, illetve a második "
        "sikertelen kézbesítési kísérletet követő 5. munkanapon.",
    });
}

// Five literals merge into a single element, so the result is one paragraph without a newline. The
// representative's field comes first and the child's second; swapped, the text would have the
// child give the consent to the photos.
QString agreementDeclaration() {
    return lines({
        "Alulírott {{kepviselo_neve}}, kiskorú {{gyermek_neve}} képviseletében kijelentem, egyben hozzájárulok "
        "ahhoz, hogy a gyermekemről az intézményben készített fotókat és videó felvételeket a bölcsőde szakmai "
        "anyagaiban (Szakmai program, tájékoztató, faliújság, szakmai előadások, konferenciák, honlapon, "
        "kiadványokon, szakmai filmeken) felhasználhassa és nyilvánosságra hozhassa, továbbá a Facebookon zárt "
        "szülői csoportban közzé tegye.",
    });
}

// Names the two parties, lists the changed terms and closes by keeping the remaining points in
// force. Net price, VAT, gross price and total are separate fields and nothing is calculated here,
// so the values have to agree before they are put in.
QString agreementModification() {
    // The units stand in the text, so the values must come without them. With 1000, 270, 27 and
    // 1270 the meal line reads "nettó 1000 Ft/nap + 270 Ft (27% ÁFA), azaz bruttó 1270 Ft/nap"; a
    // rate given as "27%" would show the sign twice.
    return lines({
        "Amely létrejött egyrészről a(z) {{intezmeny_neve}} ({{intezmeny_cime}}), másrészről {{kepviselo_neve}} "
        "({{kepviselo_lakcim}}) mint {{gyermek_neve}} (szül.: {{gyermek_szul_hely_ido}}) törvényes képviselője "
        "között.",
        "",
        "# A módosítás tárgya",
        "Felek a közöttük fennálló bölcsődei ellátásra vonatkozó megállapodást {{dij_datum}} napjától az alábbiak "
        "szerint módosítják:",
        "- Kijelölt bölcsőde: {{bolcsode_neve}} ({{bolcsode_cime}})",
        "- Étkezési személyi térítési díj: nettó {{etkezes_netto}} Ft/nap + {{etkezes_afa}} Ft ({{afa_kulcs}}% ÁFA), "
        "azaz bruttó {{etkezes_brutto}} Ft/nap",
        "- Gondozási személyi térítési díj: {{gondozas_dij}} Ft/nap",
        "- Összesen fizetendő: {{osszesen_dij}} Ft/fő/nap",
        "- Étkezési díj mentesség jogcíme: {{etkezes_mentesseg}}",
        "- Gondozási díj mentesség jogcíme: {{gondozas_mentesseg}}",
        "",
        "A megállapodás jelen módosítással nem érintett pontjai változatlan tartalommal hatályban maradnak.",
    });
}

// {{mai_datum}} and the row of dots are alternatives around a slash: the field gives one date, the
// dots leave room to write another by hand. Both stand before "napjával", which fits either.
QString agreementCancellation() {
    return lines({
        "Alulírott {{kepviselo_neve}} ({{kepviselo_lakcim}}), mint {{gyermek_neve}} (szül.: "
        "{{gyermek_szul_hely_ido}}, TAJ: {{gyermek_taj}}) törvényes képviselője ezúton bejelentem, hogy gyermekem "
        "bölcsődei ellátását a(z) {{bolcsode_neve}} intézményben {{mai_datum}} / "
        "....................................... napjával lemondom.",
        "",
        "Tudomásul veszem, hogy a lemondás napjáig igénybe vett ellátás és étkezés térítési díját köteles vagyok "
        "kiegyenlíteni.",
    });
}

// Identity data comes from fields, while the three income figures are dotted lines to be filled in
// by hand. The lines with the child's name, the address and the representative also open
// annex6Meals word for word, so they are changed in both.
QString annex5Income() {
    // The third blank is the second divided by the first, the rule that point 9 of annex6Guide
    // spells out: 4 people with 800,000 Ft a month give 200,000 Ft each.
    return lines({
        "# A gyermek és a törvényes képviselő adatai",
        "Gyermek neve: {{gyermek_neve}} (szül.: {{gyermek_szul_hely_ido}}, TAJ: {{gyermek_taj}})",
        "Lakcíme: {{gyermek_lakcim}}",
        "Törvényes képviselő: {{kepviselo_neve}} ({{kepviselo_lakcim}})",
        "",
        "# Jövedelmi nyilatkozat",
        "Alulírott büntetőjogi felelősségem tudatában nyilatkozom a családban egy főre jutó havi nettó jövedelemről "
        "a személyi térítési díj megállapítása céljából.",
        "",
        "- Együtt élő családtagok száma: ................ fő",
        "- Család összes havi nettó jövedelme: ................................ Ft",
        "- Egy főre jutó havi nettó jövedelem: ................................ Ft",
        "",
        "Kijelentem, hogy a fenti adatok a valóságnak megfelelnek, és a jövedelmi viszonyokban bekövetkező változást "
        "15 napon belül bejelentem.",
    });
}

// Explains how the figures in annex5Income are worked out. The points start again at 1 in each of
// the four Roman-numbered sections, so a reference to a point is clear only together with its
// section.
QString annex5Guide() {
    // Item 1.6 refers to items 1.2–1.5 by number, so an item inserted among them means changing
    // that range as well. Regular income is averaged over three months and irregular income over
    // twelve: 1,200,000 Ft received once in the year counts as 100,000 Ft a month. The relatives
    // listed differ from those of annex6Guide, for example in the age limit of 30, so the two
    // lists are kept apart.
    return lines({
        "# I. Személyi adatok",
        "1. A jövedelemvizsgálat vonatkozásában közös háztartásban élő közeli hozzátartozóként kell figyelembe venni:",
        "1.1. a házastársat, az élettársat,",
        "1.2. a 20. életévét be nem töltött gyermeket,",
        "1.3. a 25. életévét be nem töltött, nappali oktatás munkarendje szerint tanulmányokat folytató gyermeket,",
        "1.4. a 30. életévét be nem töltött, nappali tagozaton felsőfokú tanulmányokat folytató gyermeket,",
        "1.5. korhatárra való tekintet nélkül a tartósan beteg vagy fogyatékos gyermeket,",
        "1.6. az 1.2–1.5. pontba nem tartozó, a szülő által eltartott gyermeket.",
        "Közös háztartásban élőnek az egy lakásban, ugyanazon a lakcímen élő személyeket kell tekinteni.",
        "",
        "# II. Jövedelmi adatok",
        "1. Jövedelemnek minősül a személyi jövedelemadóról szóló törvény szerint meghatározott, belföldről vagy "
        "külföldről származó vagyoni érték, függetlenül attól, hogy adóköteles-e.",
        "",
        "2. Nettó jövedelem a bevételből a jogszabály szerint elismert költségek és a befizetési kötelezettségek "
        "levonásával megállapított összeg.",
        "2.1. Elismert költség a jövedelem megszerzése érdekében igazoltan felmerült kiadás.",
        "2.2. Befizetési kötelezettség a személyi jövedelemadó, a járulékok és a tartásdíj összege.",
        "",
        "3. Nem minősül jövedelemnek a rendszeres gyermekvédelmi kedvezmény, a családi pótlék és a jogszabályban "
        "meghatározott egyéb támogatás.",
        "",
        "4. A családtagok jövedelmét külön-külön, jövedelemtípusonként kell feltüntetni.",
        "",
        "5. A rendszeres havi jövedelmet a kérelem benyújtását megelőző három hónap átlagában kell megadni.",
        "",
        "6. A nem havi rendszerességgel szerzett jövedelmet a kérelem benyújtását megelőző tizenkét hónap átlagában "
        "kell figyelembe venni.",
        "",
        "# III. Jövedelem típusai",
        "1. Munkaviszonyból és más foglalkoztatási jogviszonyból származó jövedelem.",
        "",
        "2. Társas és egyéni vállalkozásból, őstermelői tevékenységből származó jövedelem.",
        "",
        "3. Táppénz, terhességi-gyermekágyi segély, csecsemőgondozási díj, gyermekgondozási díj és gyermekgondozást "
        "segítő ellátás.",
        "",
        "4. Az önkormányzat és a foglalkoztatási szervek által folyósított rendszeres pénzbeli ellátás.",
        "",
        "5. Nyugellátás, baleseti nyugellátás és egyéb nyugdíjszerű rendszeres szociális ellátás.",
        "",
        "6. Egyéb jövedelem, így különösen a tartásdíj, az ösztöndíj és a bérbeadásból származó jövedelem.",
        "",
        "# IV. Egyebek",
        "1. Ha a nyomtatványon a családtagok adatai nem férnek el, a nyilatkozat pótlapon kiegészíthető.",
        "",
        "2. Gondnokság alatt álló személy nyilatkozatát a gondnok írja alá.",
    });
}

// Claims free meals, so it shows {{etkezes_mentesseg}}; freeCareDeclaration is the counterpart for
// care and shows {{gondozas_mentesseg}}. Exchanging the two fields would state the wrong ground on
// both forms without raising an error.
QString annex6Meals() {
    return lines({
        "# Igénylő adatai",
        "Gyermek neve: {{gyermek_neve}} (szül.: {{gyermek_szul_hely_ido}}, TAJ: {{gyermek_taj}})",
        "Lakcíme: {{gyermek_lakcim}}",
        "Törvényes képviselő: {{kepviselo_neve}} ({{kepviselo_lakcim}})",
        "Bölcsőde: {{bolcsode_neve}}",
        "",
        "# Jogosultsági jogcím",
        "Rögzített étkezési díj mentességi jogcím: {{etkezes_mentesseg}}",
        "",
        "Alulírott nyilatkozom, hogy a Gyvt. 21/B. §-a alapján az ingyenes bölcsődei gyermekétkeztetés feltételei "
        "fennállnak, és a jogosultságot alátámasztó igazolásokat csatoltam / bemutattam.",
    });
}

// The opening bracket limits these rules to a claim based on point 1 f) of the declaration, so
// that reference must follow if the declaration is renumbered.
QString annex6Guide() {
    // Points 6 and 9 work together: a parent with 300,000 Ft who pays 40,000 Ft in maintenance
    // counts with 260,000 Ft. With a second income of 190,000 Ft and three family members the
    // result is 450,000 / 3 = 150,000 Ft a head.
    return lines({
        "# A jövedelemszámítás szabályai",
        "(Arra az esetre vonatkozik, ha a kötelezett a kedvezményt a Nyilatkozat 1. pont f) alpontjában foglaltak "
        "alapján kívánja igénybe venni.)",
        "",
        "1. A feltétel kizárólag bölcsődei, mini bölcsődei és óvodai ellátásban részesülő gyermek esetén vehető "
        "figyelembe.",
        "",
        "2. Az egy főre jutó jövedelem számításánál a családban élő közeli hozzátartozóként kell figyelembe venni:",
        "2.1. a szülőt, a szülő házastársát vagy élettársát,",
        "2.2. a 20. életévét be nem töltött eltartott gyermeket,",
        "2.3. a 25. életévét be nem töltött, nappali oktatás munkarendje szerint tanuló gyermeket.",
        "",
        "3. Jövedelemként kell figyelembe venni:",
        "3.1. a munkaviszonyból származó jövedelmet,",
        "3.2. a vállalkozásból származó jövedelmet,",
        "3.3. a táppénzt és a gyermekgondozási ellátásokat,",
        "3.4. az önkormányzat és a foglalkoztatási szervek által folyósított ellátásokat,",
        "3.5. a nyugellátást és a nyugdíjszerű ellátásokat,",
        "3.6. az egyéb jövedelmeket.",
        "",
        "4. A jövedelmi adatok alatt havi nettó jövedelmet kell érteni.",
        "",
        "5. A havi jövedelmet a nyilatkozat megtételét megelőző három hónap átlagában kell megadni.",
        "",
        "6. A fizetett tartásdíj összegét a kötelezett jövedelméből le kell vonni.",
        "",
        "7. Nem minősül jövedelemnek a rendszeres gyermekvédelmi kedvezmény és a családi pótlék.",
        "",
        "8. A nyilatkozat megtételekor már megszűnt jövedelmet nem kell figyelembe venni.",
        "",
        "9. Az egy főre jutó jövedelmet a család összes havi nettó jövedelmének és a családtagok számának hányadosa "
        "adja.",
    });
}

// Asks for care free of charge and leaves out meals, which annex6Meals covers. The ground stands
// on a line of its own below its heading, so a long one does not disturb a sentence.
QString freeCareDeclaration() {
    return lines({
        "Alulírott {{kepviselo_neve}} ({{kepviselo_lakcim}}), mint {{gyermek_neve}} (szül.: {{gyermek_szul_hely_ido}}, "
        "TAJ: {{gyermek_taj}}) törvényes képviselője nyilatkozom, hogy gyermekem részére térítésmentes bölcsődei "
        "gondozást igényelek.",
        "",
        "# Mentesség jogcíme",
        "{{gondozas_mentesseg}}",
        "",
        "Büntetőjogi felelősségem tudatában kijelentem, hogy a fenti adatok a valóságnak megfelelnek, a jogosultság "
        "megszűnését 15 napon belül írásban bejelentem.",
    });
}

// Written as a letter, with a salutation and the whole request in one sentence. The case ending is
// in the text, not in the value: "napjától" follows {{ellatas_kezdete}}, so a bare date fits and
// one that already carries an ending would not.
QString annex9CarePlace() {
    return lines({
        "Tisztelt Intézményvezető!",
        "",
        "Alulírott {{kepviselo_neve}} ({{kepviselo_lakcim}}, tel.: {{kepviselo_tel}}) kérem gyermekem, "
        "{{gyermek_neve}} (szül.: {{gyermek_szul_hely_ido}}, TAJ: {{gyermek_taj}}) gondozási helyének biztosítását "
        "a(z) {{bolcsode_neve}} ({{bolcsode_cime}}) intézményben {{ellatas_kezdete}} napjától.",
        "",
        "Tudomásul veszem a bölcsődei ellátás igénybevételének feltételeit és a térítési díjakra vonatkozó "
        "tájékoztatást.",
    });
}

} // namespace nidora::default_bodies
