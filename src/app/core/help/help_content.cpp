/*
 * Supplies the fixed Hungarian text and picture references of a built-in help: a list of topic
 * sections and a separate numbered run of presentation slides. The builders shot, crop and slide
 * turn a file name or a position into a picture item, and buildSections and buildSlides collect
 * such items into vectors. Callers get the data through helpSections and helpPresentationSlides,
 * which fill their own list on first use and then hand out the same read-only vector, so neither
 * has to be called before the other. Both lists point at the same slide pictures but carry their
 * own titles and captions for them. No image is opened here; only path strings are formed.
 */
#include "core/help/help_content.h"

namespace nidora {

// Maps a picture kind to the Hungarian word shown to the user. The result is display text, so code
// that needs to tell kinds apart should compare the enum value and not this string.
QString helpVisualKindLabel(HelpVisualKind kind) {
    // There is no default branch, so a compiler with switch warnings enabled can point out an
    // enumerator that is added later without a label here.
    switch (kind) {
    case HelpVisualKind::slide:
        return QStringLiteral("Infografika");
    case HelpVisualKind::screenshot:
        return QStringLiteral("Képernyőkép");
    case HelpVisualKind::detailCrop:
        return QStringLiteral("Képrészlet");
    }
    // Reached only by a value that matches none of the cases, for instance an integer cast to the
    // enum. The caller then gets a null QString, for which isEmpty() is true, rather than
    // undefined behaviour from running off the end of the function.
    return {};
}

namespace {

// Number of slides in the presentation. It fixes the size of the text table in buildSlides, the
// loop bound and the total shown in titles such as "3/12". The section texts pass their slide
// positions as plain numbers from 2 to 12, so lowering this value does not remove those
// references. Raising it calls for a new table row and a matching picture file.
constexpr int kSlideCount = 12;

// Builds the picture path from a slide position counted from 1. The arguments to arg() mean a
// field two characters wide, base 10, filled with zeros on the left: position 3 gives
// "assets/help/slide_03.jpg" and position 12 gives "assets/help/slide_12.jpg". Picture files have
// to follow this two-digit naming. The range is not checked, so position 0 would yield
// "slide_00.jpg".
QString slideAsset(int position) {
    return QStringLiteral("assets/help/slide_%1.jpg").arg(position, 2, 10, QLatin1Char('0'));
}

// Makes a full screenshot item from a bare file name. The folder prefix is added here, so the
// argument must not contain it already, and the name must be a null-terminated string in plain
// ASCII, since QLatin1String reads one byte as one character. Title, caption and notes are taken
// by value and moved on, which avoids a second copy of the temporaries that the section texts pass
// in. Notes may be left out and are then an empty list.
HelpVisualItem shot(const char* file, QString title, QString caption, QStringList notes = {}) {
    // The values are matched to the item's fields by position: path, kind, title, caption, notes.
    // Title and caption have the same type, so swapping them would compile without complaint and
    // show the texts in the wrong places.
    return {QStringLiteral("assets/help/") + QLatin1String(file), HelpVisualKind::screenshot, std::move(title),
            std::move(caption), std::move(notes)};
}

// Works like shot and differs only in the kind it stores, which is what leads helpVisualKindLabel
// to answer with the word for an image detail. By convention the titles passed to crop also begin
// with that word, and the file names end in "_crop.png"; neither is enforced here.
HelpVisualItem crop(const char* file, QString title, QString caption, QStringList notes = {}) {
    return {QStringLiteral("assets/help/") + QLatin1String(file), HelpVisualKind::detailCrop, std::move(title),
            std::move(caption), std::move(notes)};
}

// Makes an item for one presentation picture. It takes a position instead of a file name because
// slide files are numbered, and the path comes from slideAsset. The notes are left empty, so
// explanations for a slide have to go into its caption. Used both by the sections, with short
// titles of their own, and by buildSlides, with the numbered titles.
HelpVisualItem slide(int position, QString title, QString caption) {
    return {slideAsset(position), HelpVisualKind::slide, std::move(title), std::move(caption), {}};
}

// Assembles the help topics in reading order. Each push_back fills one section by position: key,
// numbered title, subtitle, paragraphs, tips, pictures. An unused list must still be written as
// {}, because it holds the place of the entries after it. The number in a title is typed into the
// text, so inserting or moving a section means renumbering the following titles by hand.
std::vector<HelpSection> buildSections() {
    // Long texts are split into adjacent literals that the compiler joins without adding anything
    // between them, so each piece needs its own trailing space or two words run together. The
    // accented letters also require the compiler to read this source in the encoding in which it
    // is saved.
    std::vector<HelpSection> s;

    // The key is short ASCII text, different in each section and free of the running number, so it
    // can stay unchanged when titles are renumbered. The roles are one paragraph whose sub-items
    // are separated by "\n" and indented with spaces; a display that collapses whitespace would
    // run them together. Section and slide numbers do not correspond: this first section shows
    // slide 2, because slide 1 is the opening picture and is used only in the presentation.
    s.push_back(
        {QStringLiteral("getting_started"),
         QStringLiteral("1. Első lépések és bejelentkezés"),
         QStringLiteral("Indítás, felhasználói szerepkörök és biztonságos kilépés"),
         {QStringLiteral("Az Ormela (Bölcsődei Adminisztrációs Rendszer) önálló Windows-alkalmazásként fut. Az "
                         "adatbázist helyben, az intézmény számítógépén tárolja – többgépes módban a Főgépen –, így "
                         "internetkapcsolat nélkül is gyorsan és biztonságosan működik."),
          QStringLiteral("• Szerepkörök (RBAC):\n"
                         "  – Intézményvezető: teljes hozzáférés (adatrögzítés, szerkesztés, törlés, nyomtatás, "
                         "sablonok, bölcsődék, felhasználók, Audit napló, mentés, hálózat).\n"
                         "  – Ügyintéző: adatrögzítés, szerkesztés, a szerződések és nyilatkozatok nyomtatása, a "
                         "Felvételi könyv, a KSH korcsoportok, valamint a Csoportnapló a Napi jelenlétivel; törölni "
                         "és a rendszerbeállításokat módosítani nem tud.\n"
                         "  – Csak olvasó: keresés, az adatlapok megtekintése, a Felvételi könyv és a KSH statisztika "
                         "megtekintése, nyomtatása és Excel-exportja."),
          QStringLiteral("• Biztonságos kilépés és mentetlen adatok védelme: a bal alsó „Kijelentkezés” gombbal "
                         "felhasználót válthatsz, a „Kilépés” gomb vagy az ablak X gombja biztonságosan bezárja a "
                         "programot. Ha egy űrlapon mentetlen módosítás van, a program előbb rákérdez, mi legyen "
                         "vele.")},
         {},
         {shot("login.png", QStringLiteral("ORMELA bejelentkezési képernyő"),
               QStringLiteral("A bejelentkezési képernyőn az intézmény saját neve látható, alul a „Hálózat / "
                              "Üzemmód” kapcsolóval."),
               {QStringLiteral("Felső kártya: a logó és az intézmény saját neve."),
                QStringLiteral("Jelszó mező: a jobb oldali szem ikonnal ellenőrizhető a begépelt jelszó."),
                QStringLiteral("Alsó sáv: Hálózat / Üzemmód gomb (Önálló / Főgép / Munkaállomás beállítása még "
                               "belépés előtt).")}),
          slide(2, QStringLiteral("Szerepkör-mátrix (RBAC)"),
                QStringLiteral("Áttekintő táblázat arról, hogy az Intézményvezető, az Ügyintéző és a Csak olvasó "
                               "milyen műveleteket végezhet."))}});

    // The figures in this text are repeated in several strings. The four cards (children,
    // admitted, waiting list, sites) are counted in a paragraph, in the caption and note of the
    // top screenshot, and again in row 3 of the slide table, so a fifth card would touch all of
    // these. Likewise the six age groups named in the chart caption are the a–f columns that the
    // statistics section describes.
    s.push_back(
        {QStringLiteral("dashboard"),
         QStringLiteral("2. Főlap (Dashboard) – Grafikonok és gyorselérés"),
         QStringLiteral("Élő statisztikák, kattintható KPI kártyák, 1 kattintásos gyorsindítók és Ormela sáv"),
         {QStringLiteral("Bejelentkezés után a Főlap nyílik meg: egyetlen képernyő, amely összefoglalja az intézmény "
                         "aktuális adatait, és egy kattintással elérhetővé teszi az összes modult."),
          QStringLiteral("• Felső vezérlősáv: a logó, az intézmény neve, a bejelentkezett felhasználó és a mai dátum. "
                         "A jobb oldali évválasztóval („Összes év” vagy egy adott év) a lap minden statisztikája "
                         "újraszámolódik."),
          QStringLiteral("• 4 kattintható KPI kártya: a nyilvántartott gyermekek (fiúk és lányok), a felvett gyermekek "
                         "(százalékkal), a várólistás kérelmek és a bölcsődei telephelyek száma. Mindegyik kártya a "
                         "megfelelő, előre szűrt nézetet nyitja meg."),
          QStringLiteral("• Gyorselérés és Ormela sáv: a nyilvántartás gyorsgombjai (Keresés, Új kérelem, "
                         "Megállapodás, Felvételi könyv, KSH, Beállítások), alattuk pedig külön lila-arany keretben "
                         "az a sáv, amelynek gombjával egy kattintással nyílik a Csoportnapló és a Napi jelenléti."),
          QStringLiteral("• Élő grafikonok: a státuszok fánkdiagramja kattintható jelmagyarázattal, a KSH OSAP 1203 "
                         "korcsoportok oszlopdiagramja a május 31-i fordulónapra, fiúk és lányok szerint színezve, a "
                         "bölcsődénkénti létszámsávok, valamint a legutóbb módosított gyermekek gyorslistája.")},
         {QStringLiteral("Tipp: A fánkdiagram jelmagyarázatában bármelyik státuszra kattintva azonnal megnyílik a "
                         "Keresés arra a státuszra szűrve!")},
         {shot("dashboard_top.png", QStringLiteral("Főlap (Dashboard) – felső rész és gyorselérés"),
               QStringLiteral("Az Ormela fejléc, a 4 kattintható KPI mutató, a gyorselérés gombjai és a külön "
                              "kiemelt Csoportnapló sáv."),
               {QStringLiteral("Bal oldali menüsáv: a nyilvántartás, a Csoportnapló és a rendszer blokkjai "
                               "vizuálisan elkülönülnek."),
                QStringLiteral("4 KPI kártya: valós idejű létszám- és státuszmutatók, kattintásra szűrt nézetre "
                               "ugranak."),
                QStringLiteral("Lila Ormela sáv: 1 kattintásos ugrás a Csoportnapló & Napi jelenléti modulba.")}),
          crop("dashboard_charts_crop.png", QStringLiteral("Képrészlet: Élő Státusz és KSH OSAP 1203 grafikonok"),
               QStringLiteral("Státusz szerinti fánkdiagram és a 6 kötelező OSAP 1203 korcsoport fiú/lány bontású "
                              "oszlopdiagramja."),
               {QStringLiteral("Balra: Státusz szerinti megoszlás (minden sor kattintható szűrőként működik)."),
                QStringLiteral("Jobbra: KSH korcsoportos eloszlás május 31-i fordulónapra (20h–11 hó-tól 60+ "
                               "hó-ig).")}),
          shot("dashboard_bottom.png", QStringLiteral("Főlap alsó rész – Bölcsődék és legutóbbi gyermekek"),
               QStringLiteral("Telephelyenkénti gyermeklétszám vízszintes sávdiagramon és a legutóbb módosított "
                              "gyermekek 1 kattintásos megnyitása.")),
          slide(3, QStringLiteral("Főlap áttekintő infografika"),
                QStringLiteral("A Főlap 4 fő blokkja egy pillantásra."))}});

    // The paragraphs spell out which fields the search covers, and the screenshot caption and its
    // first note repeat that list in shortened form. A change to the searchable fields or to the
    // stated six statuses therefore has to be carried through by hand. Straight quotation marks
    // need a backslash inside the literals, while the Hungarian „ ” pair can be typed as it is.
    s.push_back(
        {QStringLiteral("search"),
         QStringLiteral("3. Keresés és új gyermek felvétele"),
         QStringLiteral("Gyermekek szűrése, gyors megnyitás, új felvételi kérelem"),
         {QStringLiteral("A \"Keresés\" menüpontban látható az összes nyilvántartott gyermek listája."),
          QStringLiteral("• Azonnali keresés: gépelés közben valós időben szűr a gyermek nevére, születési nevére, "
                         "TAJ-számára (szóközökkel vagy anélkül is beírható), az anyja nevére, a nyilvántartási "
                         "számra vagy egy törvényes képviselő nevére."),
          QStringLiteral("• Szűrők: az „Aktuális év” és a „Státusz” legördülő lista (a hat státusszal) szűkíti a "
                         "listát."),
          QStringLiteral("• Gyors műveletek: a sorok végén álló „Kérelem” és „Megállapodás” gomb a felvételi "
                         "kérelmet, illetve a megállapodás lapját nyitja meg."),
          QStringLiteral("• Új gyermek felvétele: a jobb felső „Új felvételi kérelem” gomb új adatlapot hoz létre a "
                         "következő nyilvántartási számmal, és rögtön meg is nyitja.")},
         {},
         {shot("search.png", QStringLiteral("Gyermekek és Keresés képernyő"),
               QStringLiteral("Szűrés név/TAJ/szülő alapján, év- és státuszszűrővel, színes státuszjelvényeivel és "
                              "Kérelem / Megállapodás gombokkal."),
               {QStringLiteral("Keresőmező: valós időben keres névre, TAJ-ra, anyja nevére és nyilvántartási "
                               "számra."),
                QStringLiteral("Műveletek oszlop: 1 kattintásos ugrás a Felvételi kérelemre vagy a "
                               "Megállapodásra.")}),
          slide(4, QStringLiteral("Villámgyors keresés infografika"),
                QStringLiteral("A keresőmező és a szűrők használata."))}});

    // The check digit rule in the second paragraph can be followed with 12345678: the odd places
    // add up to 1+3+5+7 = 16, times 3 is 48; the even places add up to 2+4+6+8 = 20, times 7 is
    // 140; the sum 188 leaves 8 when divided by 10, so the ninth digit must be 8 and the number is
    // shown as 123 456 788. The text only explains the rule to the user; nothing is calculated
    // here.
    s.push_back(
        {QStringLiteral("enrollment"),
         QStringLiteral("4. Felvételi kérelem kitöltése és nyomtatása"),
         QStringLiteral("Gyermek adatai, TAJ CDV ellenőrzés, törvényes képviselők, átvételre jogosultak, 2 oldalas "
                        "PDF"),
         {QStringLiteral("A képernyő felső részén találhatók a gyermek személyes adatai, alatta pedig három fülön a "
                         "kiegészítő információk:"),
          QStringLiteral("• TAJ-szám formázás és CDV ellenőrzés: a kilencjegyű TAJ-számot gépelés közben XXX XXX XXX "
                         "csoportokra tördeli a program, és ellenőrzi a kilencedik (ellenőrző) számjegyet. Az első "
                         "nyolc számjegy közül a páratlan helyen állók háromszorosát, a páros helyen állók hétszeresét "
                         "adja össze, és az összeg 10-zel vett maradékának meg kell egyeznie az ellenőrző számjeggyel. "
                         "Érvényes számnál zöld pipa jelenik meg."),
          QStringLiteral("• Gyors másoló gombok és utcajegyzék: a másoló gombok a nevet a „Gyermek születési neve”, "
                         "az állandó lakcímet a „Tartózkodási hely” mezőbe veszik át; az „Utca” mező térkép ikonja a "
                         "beépített utcajegyzékből tölti ki a címet."),
          QStringLiteral("• Átvételre jogosultak (név, lakhely): a szülőkön kívüli személyek, akik elvihetik a "
                         "gyermeket. Külön mezőben rögzíthetők, és megjelennek a kérelem PDF-jén, a Felvételi "
                         "könyvben és a Csoportnaplóban is."),
          QStringLiteral("• 1–3. fülek: a törvényes képviselők (az egyetértésben eljáró képviselő pipájával), a "
                         "tervezett felvétel az 1–3. helyen választott bölcsődékkel, valamint a körülmények és "
                         "indokok listája."),
          QStringLiteral("• Nyomtatás: a „Kérelem nyomtatása” kétoldalas hivatalos PDF-et készít ismétlődő "
                         "fejléccel, a 2. oldalon a nyilatkozattal és a bölcsődevezető megjegyzéseivel; a "
                         "„Melléklet” a bemutatandó, illetve csatolandó dokumentumokat sorolja fel.")},
         {QStringLiteral("Tipp: Mentés után a program automatikusan rögzíti az Audit naplóban a módosítást. Ha "
                         "mentés nélkül próbálsz elnavigálni, figyelmeztető ablak óvja meg a munkádat.")},
         {crop("application_basics_crop.png",
               QStringLiteral("Képrészlet: Alapadatok, TAJ CDV pipa és Átvételre jogosultak"),
               QStringLiteral("Automatikus TAJ-formázás és CDV ellenőrzés (zöld pipa), gyors másoló gombok, "
                              "utcajegyzék és Átvételre jogosultak mező."),
               {QStringLiteral("TAJ szám mező: automatikus XXX XXX XXX tördelés + valós idejű CDV ellenőrzés (zöld "
                               "pipa)."),
                QStringLiteral("Gyors másolás ikonok: 1 kattintással átmásolható a születési név és az állandó "
                               "lakcím."),
                QStringLiteral("Átvételre jogosultak: automatikusan átkerül a Felvételi könyvbe és a Csoportnaplóba "
                               "is.")}),
          shot("application.png", QStringLiteral("Teljes Felvételi kérelem képernyő"),
               QStringLiteral("Felső akciósor (Kérelem nyomtatása, Melléklet, Mentés), alapadatok és a 3 alsó fül.")),
          slide(5, QStringLiteral("Új Kérelem infografika"),
                QStringLiteral("A kérelem kitöltésének és nyomtatásának lépései."))}});

    // The count of 11 documents is the sum of the two groups described below. The first has six:
    // annex 5 and its information sheet, the free-care declaration, annex 6 and its information
    // sheet, and annex 9. The second has five: pages 1–2, pages 3–6, the photo/video declaration,
    // the amendment and the termination. The total also stands in the subtitle, in the slide
    // caption here and in row 6 of the slide table, so adding a form changes all of them.
    s.push_back(
        {QStringLiteral("agreement"),
         QStringLiteral("5. Megállapodás, térítési díjak és nyilatkozatok"),
         QStringLiteral("Kiemelt gyermek-fejléc, 11 hivatalos PDF két csoportban, 5 Ft-os kerekítés"),
         {QStringLiteral("A Megállapodás lap tetején álló fejléckártya a gyermek fő adatait mutatja: név, "
                         "nyilvántartási szám, státusz, születési adatok, TAJ, anyja neve, lakcím és a kijelölt "
                         "bölcsőde."),
          QStringLiteral("• 1. csoport – Nyilatkozatok (felül, 2×2-es blokk): az 5. sz. melléklet és tájékoztatója, a "
                         "térítésmentes gondozási nyilatkozat, a 6. sz. melléklet és tájékoztatója, valamint a 9. sz. "
                         "melléklet."),
          QStringLiteral("• 3 adatfül középen: az eljáró törvényes képviselők (pipával jelölt aláírók), az ellátás "
                         "kezdete és státusza, valamint a térítési díjak (automatikus ÁFA, bruttó és napi összeg, a "
                         "nyomtatványokon a 328/2011. Korm. rendelet szerint 5 forintra kerekítve)."),
          QStringLiteral("• 2. csoport – Megállapodás dokumentumai (alul): az 1–2. oldal (az intézmény adószámával), a "
                         "3–6. oldal, a Fotó/Videó nyilatkozat, a Módosítás és a Lemondás.")},
         {},
         {crop("agreement_header_crop.png",
               QStringLiteral("Képrészlet: Kiemelt gyermek-fejléc és Nyilatkozatok (2×2 blokk)"),
               QStringLiteral("Az 5., 6. és 9. sz. mellékletek, a tájékoztatók és a térítésmentes gondozási "
                              "nyilatkozat 1 kattintással nyomtathatók."),
               {QStringLiteral("Kiemelt felső kártya: a gyermek összes kulcsadata és státuszjelvénye azonnal "
                               "látható."),
                QStringLiteral("Nyilatkozatok blokk: minden melléklet mellett közvetlenül elérhető a hozzá tartozó "
                               "Tájékoztató is.")}),
          crop("agreement_documents_crop.png", QStringLiteral("Képrészlet: Megállapodás dokumentumai (5 önálló PDF)"),
               QStringLiteral("Külön nyomtatható az 1–2. és a 3–6. oldal, a Fotó/Videó nyilatkozat, a Módosítás és a "
                              "Lemondás.")),
          shot("agreement_preview.png", QStringLiteral("Élő PDF nyomtatási előnézet (Megállapodás 1–2. old.)"),
               QStringLiteral("Minden nyomtatvány azonnal megtekinthető, kinyomtatható vagy PDF-ként elmenthető.")),
          shot("agreement.png", QStringLiteral("Teljes Megállapodás képernyő"),
               QStringLiteral("A teljes elrendezés az eljáró képviselők kijelölésével.")),
          slide(6, QStringLiteral("Dokumentum-Központ infografika"),
                QStringLiteral("A 11 hivatalos nyomtatvány és az automatikus díjszámítás."))}});

    // Two time bases are kept apart in this text and should not be merged: tables 1.2 and 2.1 are
    // counted as of 31 May, while table 1.3 covers the care year from 1 September to 31 August.
    // The book numbering follows calendar years and restarts at 1, so a child who stays in care
    // from one year into the next is entered again with a new number. This section covers two
    // topics and therefore shows two slides, 7 and 8, which shifts the slide numbers of the later
    // sections further.
    s.push_back(
        {QStringLiteral("books_ksh"),
         QStringLiteral("6. Felvételi könyv és KSH – OSAP 1203 statisztika"),
         QStringLiteral("Hivatalos Felvételi könyv (C.3354-10) és OSAP 1203 KSH-ELEKTRA statisztika"),
         {QStringLiteral("• Hivatalos Felvételi könyv (C.3354-10 / SZ.NY.3354-10): megtekintés és nyomtatás előtt "
                         "évet kell választani. A sorszámozás minden évben 1-től indul, a folyamatos ellátásban lévő "
                         "gyermekeket az új évben ismét be kell jegyezni. A fekvő A4-es PDF tartalmazza az összes "
                         "törvényes képviselőt, az átvételre jogosultakat és a végleges távozást, a végén pedig az év "
                         "végi lezáró és hitelesítő záradékot (a könyv nem selejtezhető)."),
          QStringLiteral("• KSH – OSAP 1203 (\"Gyermekek napközbeni ellátása\"): a 271–274. ellátási formákat (1.2. "
                         "tábla, a–f oszlopok, 20 hét–11 hónaptól 60+ hónapig) és a 275. napközbeni "
                         "gyermekfelügyeletet (2.1. tábla) támogatja, a május 31-i fordulónapra számolva."),
          QStringLiteral("• 1.3. tábla (Nevelési évi forgalom – szept. 1. – aug. 31.): a tényleges felvétel napja "
                         "szerint számolja a 20 hét–11 hónapos és a 12–23 hónapos korban felvett gyermekeket, "
                         "valamint az elutasított kérelmeket, a távozásokat és a sikertelen beszoktatásokat."),
          QStringLiteral("• Belső matematikai ellenőrzés és interaktív cellák: a program ellenőrzi, hogy a sor-, "
                         "oszlop- és telephelyi összegek egyeznek-e; egy cellára kattintva megnyílik a hozzá tartozó "
                         "gyermekek listája. Közvetlen KSH-ELEKTRA UTF-8 (BOM) CSV és nyomtatható OSAP 1203 PDF "
                         "export is készíthető.")},
         {},
         {shot("enrollment_book_year.png", QStringLiteral("Felvételi könyv – Kötelező évválasztás"),
               QStringLiteral("Minden nyomtatás előtt 1 kattintással választható a tárgyév, a jogszabályi "
                              "tájékoztatóval együtt.")),
          shot("enrollment_book_list.png", QStringLiteral("Felvételi könyv – Éves névsor"),
               QStringLiteral("Éves 1–N sorszámozás bölcsődeszűrővel és „Csak felvett / gondozott” kapcsolóval.")),
          shot("enrollment_book_preview.png", QStringLiteral("Fekvő A4 hivatalos Felvételi könyv PDF előnézet"),
               QStringLiteral("Kész, irattározható C.3354-10 nyomtatvány az összes kötelező oszloppal és év végi "
                              "hitelesítéssel.")),
          crop("ksh_check_crop.png",
               QStringLiteral("Képrészlet: KSH OSAP 1203 belső ellenőrzés és kattintható a–f mátrix"),
               QStringLiteral("Zöld ellenőrző sáv és kattintható korcsoport-cellák a pontos gyermeknévsor "
                              "ellenőrzéséhez."),
               {QStringLiteral("Zöld ellenőrző sáv: automatikusan egyezteti az a–f, fiú+lány és telephelyi "
                               "összegeket."),
                QStringLiteral("Kattintható számok: bármelyik cellára kattintva azonnal listázza a bele tartozó "
                               "gyermekeket.")}),
          shot("ksh_pdf_preview.png", QStringLiteral("KSH – OSAP 1203 nyomtatható PDF összesítő"),
               QStringLiteral("Az 1.2., 1.3. és telephelyi táblák egyetlen hivatalos dokumentumban, KSH-ELEKTRA "
                              "beküldéshez.")),
          slide(7, QStringLiteral("Felvételi könyv infografika"),
                QStringLiteral("Évválasztás, adattartalom és irattározási szabályok.")),
          slide(8, QStringLiteral("KSH OSAP 1203 infografika"),
                QStringLiteral("A belső ellenőrzés és a KSH-ELEKTRA export működése."))}});

    // Kept in a variable because two sections use the same picture. The settings section takes the
    // whole item as a copy, while the backup section takes only its imageAsset and adds its own
    // title and caption. That second item is written out field by field rather than through shot,
    // since imageAsset already contains the folder prefix and shot would need the bare file name.
    // Changing the file name here updates both places.
    const HelpVisualItem generalSettings =
        shot("settings_general.png", QStringLiteral("Általános intézményi adatok, adószám és SQLite mentés"),
             QStringLiteral("Intézményi fejlécadatok, adószám, ÁFA kulcs, helyi SQLite mentés és az Adatmappa "
                            "megnyitása."));

    // The number of templates, 13, appears three times in this section (subtitle, first paragraph,
    // caption of the template screenshot) and once more in row 9 of the slide table. It counts
    // editable templates and is not the same figure as the 11 documents of the agreement section,
    // so the two should not be aligned. The double braces are shown to the reader as typed;
    // nothing in this code replaces them.
    s.push_back(
        {QStringLiteral("settings_templates"),
         QStringLiteral("7. Beállítások, sablonok, bölcsődék és adatimport (Intézményvezető)"),
         QStringLiteral("13 testreszabható nyomtatványsablon, intézményi adószám, körülmények és tömeges import"),
         {QStringLiteral("• Szerződés- és nyilatkozatsablonok: mind a 13 hivatalos nyomtatvány szövege "
                         "testreszabható – szerkeszthető szöveg {{helyőrzőkkel}}, Word .docx vagy .txt fájl "
                         "betöltése, minta PDF előnézet, vagy egy rögzített, csatolt PDF."),
          QStringLiteral("• Általános és Adatmentés: az intézmény neve, címe és adószáma (ezek kerülnek a fejlécekbe "
                         "és a megállapodásra), az intézményvezető neve, az ÁFA-kulcs százalékban, valamint az egy "
                         "kattintásos helyi SQLite mentés."),
          QStringLiteral("• Bölcsődék törzslistája és Körülmények/jogcímek: a bővíthető bölcsődelista, a felvételi "
                         "körülmények (26 jogszabályi alapértelmezéssel), valamint az étkezési és gondozási "
                         "díjmentességi jogcímek."),
          QStringLiteral("• Adatimport: gyermekek tömeges importja Accessből (.accdb/.mdb), Excelből (.xlsx), CSV-ből "
                         "vagy egy másik SQLite adatbázisból, előnézettel és az ismétlődések kiszűrésével.")},
         {},
         {shot("settings_templates.png", QStringLiteral("Szerződés- és nyilatkozatsablonok szerkesztője"),
               QStringLiteral("Mind a 13 nyomtatvány bal oldali listából választható, kattintható {{helyőrzőkkel}}, "
                              ".docx betöltéssel és Minta PDF előnézettel.")),
          generalSettings,
          shot("settings_reasons.png", QStringLiteral("Körülmények és mentességi jogcímek kezelése"),
               QStringLiteral("A Felvételi kérelem körülményei, valamint az étkezési és gondozási díjmentességek "
                              "szabadon szerkeszthetők.")),
          slide(9, QStringLiteral("Okos sablonok és helyőrzők infografika"),
                QStringLiteral("Hogyan működik a sablonok testreszabása és a Word (.docx) betöltés."))}});

    // The file ending .sqlite.gz.enc mirrors the order of the steps in the text: database, then
    // gzip, then encryption. The order matters because encrypted data hardly compresses. As the
    // text describes the 20-hour limit, a login 18 hours after the last backup starts none, while
    // one after 21 hours does. The 14 kept backups are given merely as an example. Here the slide
    // comes first and the screenshot second, unlike in most of the other sections.
    s.push_back(
        {QStringLiteral("cloud_backup"),
         QStringLiteral("8. Titkosított felhős biztonsági mentés és visszaállítás (Intézményvezető)"),
         QStringLiteral("AES-256-GCM titkosítás, automatikus napi mentés és gépcsere-helyreállítás"),
         {QStringLiteral("A titkosított felhős biztonsági mentést a „Beállítások & Audit” menüpont „Általános és "
                         "Adatmentés” fülének alján lehet bekapcsolni."),
          QStringLiteral("• Hogyan védi az adatokat? Feltöltés előtt a program helyben gzip-pel tömöríti az "
                         "adatbázist, majd a felhasználó saját kulcsával AES-256-GCM titkosítással lezárja. A "
                         "szerverre csak egy olvashatatlan .sqlite.gz.enc fájl jut el."),
          QStringLiteral("• Automatikus napi mentés: bejelentkezéskor a program a háttérben mentést készít, ha az "
                         "utolsó mentés 20 óránál régebbi; a legutóbbi N mentés (például 14) megmarad."),
          QStringLiteral("• Visszaállítás gépcsere vagy hiba esetén: a „Felhős mentések listázása” után bármelyik "
                         "korábbi mentés egy kattintással visszaállítható a titkosítási kulcs megadásával; előtte a "
                         "program helyi biztonsági másolatot készít.")},
         {QStringLiteral("FONTOS: A titkosítási / helyreállítási kulcs nélkül a felhős mentés nem fejthető vissza – "
                         "őrizd meg biztonságos helyen (pl. másik gépen vagy elzárt papíron)!")},
         {slide(10, QStringLiteral("Páncélszekrény a felhőben – AES-256-GCM infografika"),
                QStringLiteral("A lokális SQLite adatbázis titkosítása feltöltés előtt, GDPR-kompatibilis tárolás és "
                               "visszaállítás.")),
          {generalSettings.imageAsset,
           HelpVisualKind::screenshot,
           QStringLiteral("Adatmentés és felhős biztonsági mentés panel"),
           QStringLiteral("A helyi biztonsági mentés alatt közvetlenül elérhető a titkosított felhős biztonsági mentés "
                          "bekapcsolása."),
           {}}}});

    // The logged actions and printed documents are listed by hand in the second paragraph, so a
    // new kind of logged event has to be added there to be mentioned. The title marks this topic,
    // like the two before it, as meant for the manager role, but that is only wording: the list is
    // built the same way for every caller and no section is left out by role.
    s.push_back(
        {QStringLiteral("users_audit"),
         QStringLiteral("9. Felhasználókezelés (RBAC) és Audit napló (Intézményvezető)"),
         QStringLiteral("Dolgozói fiókok, jelszócsere és törölhetetlen önkormányzati eseménynapló"),
         {QStringLiteral("• Felhasználók (RBAC): fiókok létrehozása a három szerepkörrel, a név és a szerepkör "
                         "módosítása, jelszócsere és inaktiválás. Az utolsó aktív intézményvezető saját magát nem "
                         "zárhatja ki."),
          QStringLiteral("• Audit napló (Eseménynapló): minden bejelentkezés, kijelentkezés, létrehozás, módosítás, "
                         "törlés, PDF-nyomtatás (Felvételi könyv, KSH, megállapodás, Csoportnapló), mentés és "
                         "beállításmódosítás törölhetetlenül naplózódik. A napló szűrhető, és Excel (CSV), valamint "
                         "PDF formában exportálható.")},
         {},
         {shot("settings_users.png", QStringLiteral("Felhasználók és szerepkörök (RBAC)"),
               QStringLiteral("Új dolgozói fiókok felvétele, szerepkör módosítás, jelszócsere és aktív státusz "
                              "kezelése.")),
          shot("settings_audit.png", QStringLiteral("Audit napló (Eseménynapló)"),
               QStringLiteral("Színkódolt eseménylista felhasználó és művelet szűrőkkel, 1 kattintásos CSV és PDF "
                              "exporttal.")),
          slide(11, QStringLiteral("Audit napló és Felhasználókezelés infografika"),
                QStringLiteral("Átlátható jogosultságkezelés és önkormányzati ellenőrzésre kész eseménynapló."))}});

    // Port 8765 for HTTPS and 8766 for UDP discovery are typed into the text and not taken from a
    // constant, so they have to be edited here if the program's ports change. The six-digit code
    // is mentioned both in a paragraph and in a note of the cropped picture. The two hints are
    // separate list entries, so they can be shown one by one. No slide belongs to this topic,
    // which is why the next section continues with slide 12.
    s.push_back(
        {QStringLiteral("network_lan"),
         QStringLiteral("10. Többgépes hálózati mód (Főgép és Munkaállomások)"),
         QStringLiteral("Közös adatbázis helyi hálózaton (HTTPS + WebSocket), párosítás és élő szinkron"),
         {QStringLiteral("• Három választható üzemmód – a bejelentkezési képernyő „Hálózat / Üzemmód” gombjával vagy "
                         "a „Beállítások & Audit → Hálózat” fülön állítható be – önálló gép, Főgép (szerver, HTTPS, "
                         "8765-ös port) és Munkaállomás (kliens)."),
          QStringLiteral("• Automatikus felfedezés és DHCP-védelem: a Főgép bejelenti magát a helyi hálózaton (UDP "
                         "8766), a Munkaállomás egy kattintással megtalálja, és ha a Főgép IP-címe megváltozik, "
                         "magától újracsatlakozik."),
          QStringLiteral("• GDPR-biztonság (HTTPS + 6 jegyű párosító kód): önaláírt ECDSA P-256 TLS tanúsítvány "
                         "ujjlenyomat-rögzítéssel, hatjegyű párosító PIN, hozzáférési (bearer) tokenek és "
                         "szerepkör-ellenőrzés a szerveren."),
          QStringLiteral(
              "• Valós idejű szinkron és egyidejű szerkesztés védelme: a listák és a Főlap élő frissítése, "
              "a többi szerkesztőt jelző sárga jelenléti sáv, valamint az elavult adatra mentéskor megjelenő "
              "ablak (újratöltés vagy felülírás).")},
         {QStringLiteral("Tipp: Ha a Főgép bezárásakor még csatlakoznak hozzá munkaállomások, a program "
                         "figyelmeztetést ad az aktív gépek listájával."),
          QStringLiteral("Tipp: Ha a Munkaállomás nem látja a Főgépet, használd a Főgép Hálózat fülén a „Tűzfal "
                         "engedélyezése (Admin)” gombot!")},
         {crop("network_mode_crop.png", QStringLiteral("Képrészlet: Üzemmód választó (Önálló / Főgép / Munkaállomás)"),
               QStringLiteral("1 kattintásos átváltás egygépes és többgépes helyi hálózati mód között."),
               {QStringLiteral("Önálló gép: lokális SQLite adatbázis egy számítógépen."),
                QStringLiteral("Főgép (Szerver): beépített HTTPS + WebSocket szerver a központi adatbázishoz."),
                QStringLiteral("Munkaállomás (Kliens): csatlakozás a Főgéphez a 6 jegyű PIN kóddal.")}),
          shot("settings_network.png", QStringLiteral("Beállítások → Hálózat fül"),
               QStringLiteral("A teljes többgépes üzemmód-kezelő felület."))}});

    // The parts I–IX of the journal are grouped by subject and not listed in numeric order: the
    // first paragraph covers the opening page with IV and IX, the following ones I, then II and
    // III, then V, and the last VI–VIII. When a part is moved or added, check that each of the
    // nine is still mentioned once. The slide leads the picture list as a summary, followed by the
    // screenshots in the order of work: create, import, children, daily sheet.
    s.push_back(
        {QStringLiteral("group_journal"),
         QStringLiteral("11. Ormela – Csoportnapló és Napi jelenléti"),
         QStringLiteral("Hivatalos pedagógiai nyilvántartás (Nyitó • I–IV. • V. Napi jelenléti • VI–IX.)"),
         {QStringLiteral("• Nyitó oldal, IV. Csoportindító és IX. Záró összefoglaló: bölcsőde (bélyegzőadatok), "
                         "csoportnév, nevelési év (például 2026/2027), kisgyermeknevelők, dajka, bölcsődevezető, "
                         "nyitó és záró adatok, a Mini bölcsőde kapcsoló, a csoportindító helyzetelemzés és az év "
                         "végi értékelés."),
          QStringLiteral("• I. A gyermekek személyes adatai: egy kattintással átveszi az Ormela-törzsben már rögzített "
                         "adatokat (születési hely és idő, a szülők neve és telefonszáma, átvételre jogosultak, "
                         "betegség, az ellátás vége), és kiegészíti őket a saját kisgyermeknevelővel, a becenévvel, a "
                         "jellel, a beszoktatási blokkal és az SNI / GYVI / 2H / 3H / TB jelölésekkel."),
          QStringLiteral("• II. Gondozási sorrend és III. Napirend: kisgyermeknevelőnként verziózott gondozási "
                         "sorrend, valamint évszakonkénti napirendsablonok, a 12 hónaposnál fiatalabb gyermekekre "
                         "is."),
          QStringLiteral("• V. Napi jelenléti (kisgyermeknevelőnként külön lapon): dátum, helyettesítő (H) jelölés, "
                         "munkaidő, a szabadban töltött idő, a négyoszlopos gyermektáblázat (a hiányzók neve pirossal "
                         "a képernyőn és a PDF-ben is), a széklet gyorsválasztói, a hiányzás oka, az étkezés "
                         "lemondása, a napi szakmai tevékenység lábléce és a digitális hitelesítés."),
          QStringLiteral("• VI–VIII. Havi csoportmegbeszélések (mini bölcsődében önreflexió), a család és a bölcsőde "
                         "kapcsolata, a hivatalos látogatások, valamint az egy kattintásos hivatalos PDF-nyomtatás.")},
         {QStringLiteral("Tipp: Többgépes hálózatban a Csoportnapló és a Napi jelenléti is valós időben "
                         "szinkronizálódik a Főgép és a csoportszobai munkaállomások között!")},
         {slide(12, QStringLiteral("Ormela – Csoportnapló és Napi jelenléti infografika"),
                QStringLiteral("A pedagógiai modul főképernyője egy pillantásra.")),
          shot("journal_new.png", QStringLiteral("Új Csoportnapló megnyitása"),
               QStringLiteral("Bölcsőde, csoportnév, nevelési év, kisgyermeknevelők, dajka és Mini bölcsőde kapcsoló "
                              "beállítása.")),
          shot("journal_import.png", QStringLiteral("Gyermek átemelése a ORMELA törzsből (1 kattintás)"),
               QStringLiteral("A már rögzített gyermekek adatai (szülők, telefon, elviheti, betegség) dupla gépelés "
                              "nélkül átkerülnek a csoportba.")),
          shot("journal_children.png", QStringLiteral("I. A gyermekek személyes adatai (nevelőnként)"),
               QStringLiteral("Kisgyermeknevelőnként szűrhető névsor a beszoktatási adatokkal, szülői "
                              "elérhetőségekkel és jelölésekkel.")),
          shot("journal_daily.png", QStringLiteral("V. Napi jelenléti és szakmai tevékenység"),
               QStringLiteral("Kisgyermeknevelőnként külön napi lap, dátumléptetővel, Helyettesítő (H) kapcsolóval, "
                              "PDF nyomtatással és napi hitelesítéssel."))}});

    // Each paragraph holds a question and its answer, separated by "\n" with two spaces of indent,
    // so the pair stays together as one entry. The doubled backslashes in the path become single
    // ones in the string, and %APPDATA% stays as written because this code neither expands it nor
    // passes the text through arg(). Hints and pictures are both empty, so code that shows a
    // section must cope with an empty picture list.
    s.push_back(
        {QStringLiteral("faq"),
         QStringLiteral("12. Gyakori kérdések (GYIK)"),
         QStringLiteral("Adatok helye, frissítés, elfelejtett jelszó"),
         {QStringLiteral("• Hol tárolja a program az adatbázist?\n"
                         "  A Windows felhasználónkénti adatmappájában, a "
                         "„%APPDATA%\\Nidora Rorozoridovu\\Nidora Rorozoridovu\\nidora.sqlite” útvonalon. Ezt a mappát "
                         "az „Általános és Adatmentés” fül „Adatmappa megnyitása” gombja nyitja meg."),
          QStringLiteral("• Elvesznek az adatok, ha új verziójú telepítőt futtatok?\n"
                         "  Nem. A telepítés és az eltávolítás soha nem törli az adatbázist és a csatolt sablonokat, "
                         "az adatbázis szerkezetét pedig a program automatikusan frissíti."),
          QStringLiteral("• Mi a teendő elfelejtett dolgozói jelszó esetén?\n"
                         "  Az intézményvezető a Beállítások „Felhasználók” fülén, a kulcs ikonnal új jelszót állít "
                         "be."),
          QStringLiteral("• Miért nem jelenik meg a \"Törlés\" vagy a \"Beállítások\" menü?\n"
                         "  Ezek csak az „Intézményvezető” szerepkörnek jelennek meg. Az ügyintéző adatot rögzít, "
                         "nyomtat és vezeti a Csoportnaplót, a csak olvasó felhasználó pedig megtekint és "
                         "statisztikát néz.")},
         {},
         {}});

    // The local vector is moved or constructed directly in the caller's variable, so the long
    // texts are not copied a second time.
    return s;
}

// Builds the presentation from a table of texts and the position of each row. Row and picture are
// tied by index alone: the row at index 6 gets slide_07.jpg. Reordering rows without renaming the
// pictures would put texts under the wrong images.
std::vector<HelpVisualItem> buildSlides() {
    // Holds plain pointers to string literals so that the table can be a compile-time constant;
    // the QString objects are made only in the loop. The literals live as long as the program, so
    // nobody has to free them.
    struct Text {
        // Title without its running number, which the loop puts in front. Typing a number here
        // would show it twice.
        const char16_t* title;
        const char16_t* caption;
    };
    // The fixed size makes an extra row a compile error, but a missing one still compiles and
    // leaves null pointers in the last entry. Keep the number of rows equal to kSlideCount. The
    // rows are in slide order, starting with slide 1, and several repeat figures from the section
    // texts, such as the 11 documents or the 13 templates.
    static constexpr Text texts[kSlideCount] = {
        {u"ORMELA", u"BÖLCSŐDEI ADMINISZTRÁCIÓS RENDSZER – Lépésről lépésre a bölcsődei adminisztráció mesteri "
                    u"szintjéig."},
        {u"Ki mit csinál a rendszerben? (Szerepkör-mátrix)",
         u"Intézményvezető, Ügyintéző és Csak olvasó jogosultságok áttekintése."},
        {u"A Főlap: A Te Személyes Vezérlőpultod",
         u"Év-szűrő, 4 kattintható KPI mutató, gyorselérés gombok és élő grafikonok."},
        {u"Villámgyors Keresés: Találj meg bárkit azonnal!",
         u"Azonnali keresés név, TAJ, szülő vagy nyilvántartási szám alapján + 1 kattintásos ugrás."},
        {u"Új Kérelem: Adatfelvitel Gyerekjátékként",
         u"Automatikus TAJ CDV ellenőrzés, gyors másoló gombok, utcajegyzék és 2 oldalas PDF."},
        {u"A Dokumentum-Központ: Megállapodás és Nyomtatványok",
         u"11 hivatalos nyomtatvány 2 csoportban, automatikus ÁFA-számítás és 5 Ft-os kerekítés."},
        {u"Hivatalos Ügyek 1. Szint: A Felvételi Könyv (C.3354-10)",
         u"Kötelező évválasztás, éves 1–N sorszámozás, fekvő A4 PDF és év végi hitelesítő záradék."},
        {u"Hivatalos Ügyek 2. Szint: Hibátlan KSH Statisztika (OSAP 1203)",
         u"Kattintható a–f korcsoportos mátrix, belső matematikai ellenőrzés és KSH-ELEKTRA export."},
        {u"Haladó Varázslatok: Okos Sablonok és Helyőrzők",
         u"Mind a 13 hivatalos nyomtatvány testreszabása {{helyőrzőkkel}}, Word (.docx) importtal vagy fix PDF-fel."},
        {u"Páncélszekrény a Felhőben: Biztonságos Mentés",
         u"Helyi AES-256-GCM titkosítású, GDPR-kompatibilis automatikus felhős mentés és visszaállítás."},
        {u"A Mindent Látó Szem: Audit Napló és Új Kollégák",
         u"Törölhetetlen eseménynapló önkormányzati ellenőrzéshez és szerepkör-alapú felhasználókezelés (RBAC)."},
        {u"Ormela: Csoportnapló és Napi jelenléti",
         u"Hivatalos pedagógiai nyilvántartás (Nyitó, I–IV., V. Napi jelenléti piros hiányzó jelöléssel, VI–IX.) és "
         u"PDF nyomtatás."},
    };
    std::vector<HelpVisualItem> slides;
    // The final size is known, so one allocation is enough and the items are not moved while the
    // vector grows.
    slides.reserve(kSlideCount);
    for (int i = 0; i < kSlideCount; ++i) {
        // Puts position and total in front of the text. For i = 2 this gives "3/12 – " followed by
        // the third title. The index counts from 0 while slides count from 1, hence the + 1 here
        // and in the call to slide below. fromUtf16 gets no length and reads up to the terminating
        // zero of the literal.
        const QString title = QString::number(i + 1) + QLatin1Char('/') + QString::number(kSlideCount) +
                              QStringLiteral(" – ") + QString::fromUtf16(texts[i].title);
        slides.push_back(slide(i + 1, title, QString::fromUtf16(texts[i].caption)));
    }
    return slides;
}

} // namespace

// Gives access to the help topics. The reference stays valid until the static objects are
// destroyed at program exit, so callers may keep it, as well as pointers to single sections,
// because the vector is const and does not change after it is built.
const std::vector<HelpSection>& helpSections() {
    // Initialised when control first passes here, and the language guarantees that this happens
    // once even if several threads arrive together. If building throws, for example for lack of
    // memory, the variable counts as not initialised and the next call tries again. The texts are
    // fixed literals, so switching the interface language at run time would not change them.
    static const std::vector<HelpSection> sections = buildSections();
    return sections;
}

// Gives access to the presentation slides in showing order, with the same lifetime as the section
// list. Its entries are independent of the slide items inside the sections: both have the same
// picture path for a position, but editing a title in one list leaves the other as it was.
const std::vector<HelpVisualItem>& helpPresentationSlides() {
    // Built separately from the sections, so opening only the presentation does not create the
    // long help texts, and the reverse holds too.
    static const std::vector<HelpVisualItem> slides = buildSlides();
    return slides;
}

} // namespace nidora
