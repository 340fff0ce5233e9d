/*
 * Holds the dialog's texts as constant tables of id and text, and finds a text in two steps:
 * SelectStringTable picks the table for a locale number, then GetString looks an id up in it. The
 * tables never change, so the references and pointers handed out stay valid for the whole run. An
 * id absent from the chosen table gives "###"; there is no second lookup in English.
 */
#include "stargle/stargle_strings.h"

namespace Stargle
{
namespace
{

// English stands first in kTables and so serves every locale that finds no table. Besides the ten
// ids of the header's enum it has others, such as 5, 129 and 1009.
const SStringEntry kEnglish[] = {
    {1, "Launch game"},
    {2, "Quit"},
    {3, "Sonderwave - Configuration"},
    {4, "Display Options"},
    {5, "Language Options"},
    {6, "Language:"},
    {7, "Windowed mode:"},
    {129, "test"},
    {1008, "Resolution:"},
    {1009, "Antialiasing:"},
    {1010, "VSync:"},
    {1011, "Shadow quality:"},
    {1012, "Effect quality:"},
    {1013, "Texture quality:"},
    {1014, "Texture filtering:"},
    {1015, "Yes"},
    {1016, "No"},
    {1017, "Point"},
    {1018, "Bilinear"},
    {1019, "Trilinear"},
    {1020, "Anisotropic"},
    {1021, "None"},
    {1022, "Low"},
    {1023, "Normal"},
    {1024, "High"},
};
// Has the same 25 ids as English; the tables after this one carry only the ten of the enum.
const SStringEntry kFrench[] = {
    {1, "Lancer le jeu"},
    {2, "Quitter"},
    {3, "Sonderwave - Configuration"},
    {4, "Options d'affichage"},
    {5, "Options de langue"},
    {6, "Langue :"},
    {7, "Mode fenêtré :"},
    {129, "test"},
    {1008, "Résolution :"},
    {1009, "Anticrénelage :"},
    {1010, "VSync :"},
    {1011, "Qualité des ombres :"},
    {1012, "Qualité des effets :"},
    {1013, "Qualité des textures :"},
    {1014, "Filtrage des textures :"},
    {1015, "Oui"},
    {1016, "Non"},
    {1017, "Point"},
    {1018, "Bilinéaire"},
    {1019, "Trilinéaire"},
    {1020, "Anisotropique"},
    {1021, "Aucune"},
    {1022, "Basse"},
    {1023, "Normale"},
    {1024, "Haute"},
};
// A text newly used by the dialog needs its id here and in each table below as well, or those
// languages show "###" for it, as GetString would now for 1011.
const SStringEntry kArabic[] = {
    {1, "بدء"},        {2, "الخروج من اللعبة"}, {3, "Sonderwave - الضّبط"},          {4, "عرض الخيارات"}, {6, "اللّغة:"},
    {7, "وضع الإطار"}, {1008, "الدقَة:"},        {1010, "(Vsync) التَزامن العمودي:"}, {1015, "نعم"},       {1016, "لا"},
};
const SStringEntry kGerman[] = {
    {1, "Start"},
    {2, "Verlassen"},
    {3, "Sonderwave - Konfiguration"},
    {4, "Optionen anzeigen"},
    {6, "Sprache:"},
    {7, "Fenstermodus"},
    {1008, "Auflösung:"},
    {1010, "VSync:"},
    {1015, "Ja"},
    {1016, "Nein"},
};
const SStringEntry kSpanish[] = {
    {1, "Empezar"},
    {2, "Salir"},
    {3, "Sonderwave - Configuración"},
    {4, "Opciones de visualización"},
    {6, "Idioma:"},
    {7, "Modo Ventana"},
    {1008, "Resolución:"},
    {1010, "Sincronización vertical:"},
    {1015, "Sí"},
    {1016, "No"},
};
const SStringEntry kItalian[] = {
    {1, "Inizio"},          {2, "Esci"},      {3, "Sonderwave - Configurazione"},
    {4, "Mostra opzioni"},  {6, "Lingua:"},   {7, "Modalità in finestra"},
    {1008, "Risoluzione:"}, {1010, "VSync:"}, {1015, "Sì"},
    {1016, "No"},
};
const SStringEntry kDutch[] = {
    {1, "Start"},          {2, "Stoppen"},   {3, "Sonderwave - Configuratie"},
    {4, "Weergaveopties"}, {6, "Taal:"},     {7, "Weergave in venster"},
    {1008, "Resolutie:"},  {1010, "VSync:"}, {1015, "Ja"},
    {1016, "Nee"},
};
// Keyed by 20, so locales 1044 (1024 + 20) and 2068 (2048 + 20) both arrive here through their
// primary language.
const SStringEntry kNorwegian[] = {
    {1, "Start"},
    {2, "Avslutt"},
    {3, "Sonderwave - Konfigurasjon"},
    {4, "Vis alternativer"},
    {6, "Språk:"},
    {7, "Vindusmodus"},
    {1008, "Oppløsning:"},
    {1010, "VSync:"},
    {1015, "Ja"},
    {1016, "Nei"},
};
const SStringEntry kSwedish[] = {
    {1, "Start"},
    {2, "Avsluta"},
    {3, "Sonderwave - Konfiguration"},
    {4, "Skärmalternativ"},
    {6, "Språk:"},
    {7, "Fönsterläge"},
    {1008, "Upplösning:"},
    {1010, "Vertikal synkronisering:"},
    {1015, "Ja"},
    {1016, "Nej"},
};
const SStringEntry kCzech[] = {
    {1, "Start"},
    {2, "Ukončit"},
    {3, "Sonderwave - Konfigurace"},
    {4, "Možnosti zobrazení"},
    {6, "Jazyk:"},
    {7, "Režim v okně"},
    {1008, "Rozlišení:"},
    {1010, "Vertikální synchronizace:"},
    {1015, "Ano"},
    {1016, "Ne"},
};
const SStringEntry kDanish[] = {
    {1, "Start"},
    {2, "Afslut"},
    {3, "Sonderwave - Konfiguration"},
    {4, "Skærmindstillinger"},
    {6, "Sprog:"},
    {7, "Spil i vindue"},
    {1008, "Opløsning:"},
    {1010, "VSync:"},
    {1015, "Ja"},
    {1016, "Nej"},
};
const SStringEntry kGreek[] = {
    {1, "Έναρξη"},
    {2, "Έξοδος"},
    {3, "Sonderwave - Ρύθμιση παραμέτρων"},
    {4, "Επιλογές εμφάνισης"},
    {6, "Γλώσσα:"},
    {7, "Λειτουργία εμφάνισης σε παράθυρο"},
    {1008, "Ανάλυση:"},
    {1010, "VSync:"},
    {1015, "Ναι"},
    {1016, "Όχι"},
};
const SStringEntry kFinnish[] = {
    {1, "Aloita"},   {2, "Lopeta"},     {3, "Sonderwave - Asetukset"}, {4, "Näyttöasetukset"},
    {6, "Kieli:"},   {7, "Ikkunatila"}, {1008, "Tarkkuus:"},           {1010, "VSync:"},
    {1015, "Kyllä"}, {1016, "Ei"},
};
const SStringEntry kHungarian[] = {
    {1, "Kezdés"},
    {2, "Kilépés"},
    {3, "Sonderwave - Konfiguráció"},
    {4, "Kijelzőbeállítások"},
    {6, "Nyelv:"},
    {7, "Ablakos mód"},
    {1008, "Felbontás:"},
    {1010, "VSync:"},
    {1015, "Igen"},
    {1016, "Nem"},
};
const SStringEntry kPolish[] = {
    {1, "Rozpocznij grę"}, {2, "Wyjdź"},           {3, "Sonderwave - Konfiguracja"}, {4, "Opcje wyświetlania"},
    {6, "Język:"},         {7, "Uruchom w oknie"}, {1008, "Rozdzielczość:"},         {1010, "Synchronizacja pionowa:"},
    {1015, "Tak"},         {1016, "Nie"},
};
// Brazil and Portugal have the same primary language, 22, but different wording, for instance for
// id 7. Each is therefore keyed by its full locale number, 1046 here and 2070 for Portugal.
const SStringEntry kPortugueseBrazil[] = {
    {1, "Começar"},
    {2, "Sair"},
    {3, "Sonderwave - Configuração"},
    {4, "Opções de visualização"},
    {6, "Idioma:"},
    {7, "Modo em janelas"},
    {1008, "Resolução:"},
    {1010, "Vsync:"},
    {1015, "Sim"},
    {1016, "Não"},
};
const SStringEntry kRussian[] = {
    {1, "Пуск"},
    {2, "Выход"},
    {3, "«Sonderwave» - Конфигурация"},
    {4, "Параметры экрана"},
    {6, "Язык:"},
    {7, "Оконный режим"},
    {1008, "Разрешение:"},
    {1010, "Верт. синх.:"},
    {1015, "Да"},
    {1016, "Нет"},
};
const SStringEntry kTurkish[] = {
    {1, "Başlat"},
    {2, "Çık"},
    {3, "Sonderwave - Yapılandırma"},
    {4, "Ekran seçenekleri"},
    {6, "Dil:"},
    {7, "Pencere modu"},
    {1008, "Çözünürlük:"},
    {1010, "VSync:"},
    {1015, "Evet"},
    {1016, "Hayır"},
};
const SStringEntry kPortuguesePortugal[] = {
    {1, "Começar"},
    {2, "Sair"},
    {3, "Sonderwave - Configuração"},
    {4, "Opções de visualização"},
    {6, "Idioma:"},
    {7, "Modo de janela"},
    {1008, "Resolução:"},
    {1010, "VSync:"},
    {1015, "Sim"},
    {1016, "Não"},
};

// The count comes from sizeof, so entries must be the array itself; a pointer would compile and
// give a wrong count. Entries can be added to a table without a number to update.
#define TABLE(id, name, entries)                                                                                       \
    {                                                                                                                  \
        id, name, entries, u32(sizeof entries / sizeof entries[0])                                                     \
    }
// The keys are of two kinds. Those from 1 to 29 are primary languages and serve all their regions;
// those from 1029 up are full locale numbers and match only that locale. The order counts too:
// index 0 is the fallback, and GetStringTable takes positions in this array.
const SStringTable kTables[] = {
    TABLE(9, "English", kEnglish),
    TABLE(12, "French", kFrench),
    TABLE(1, "Arabic", kArabic),
    TABLE(7, "German", kGerman),
    TABLE(10, "Spanish", kSpanish),
    TABLE(16, "Italian", kItalian),
    TABLE(19, "Dutch", kDutch),
    TABLE(20, "Norwegian", kNorwegian),
    TABLE(29, "Swedish", kSwedish),
    TABLE(1029, "Czech", kCzech),
    TABLE(1030, "Danish", kDanish),
    TABLE(1032, "Greek", kGreek),
    TABLE(1035, "Finnish", kFinnish),
    TABLE(1038, "Hungarian", kHungarian),
    TABLE(1045, "Polish", kPolish),
    TABLE(1046, "Portuguese, Brazil", kPortugueseBrazil),
    TABLE(1049, "Russian", kRussian),
    TABLE(1055, "Turkish", kTurkish),
    TABLE(2070, "Portuguese, Portugal", kPortuguesePortugal),
};
#undef TABLE

// GetStringTable checks its index against STRING_TABLE_COUNT, so a table added or removed without
// changing the constant must not compile.
static_assert(sizeof kTables / sizeof kTables[0] == STRING_TABLE_COUNT, "one table per interface language");

// The keys are unique, so the order of the tables does not affect the result. Null tells
// SelectStringTable to go on to its next step.
const SStringTable* FindTable(s32 languageId)
{
    for (const SStringTable& table : kTables)
        if (table.m_LanguageId == languageId)
            return &table;
    return nullptr;
}

} // namespace

// An index out of range gives English: 18 is the last table, 19 is already index 0 again.
const SStringTable& GetStringTable(u32 index)
{
    return kTables[index < STRING_TABLE_COUNT ? index : 0];
}

const SStringTable& SelectStringTable(s32 localeNumber)
{
    // Zero, which LocaleNumber gives for "C", "POSIX" or an unlisted locale, goes straight to
    // English.
    if (localeNumber > 0)
    {
        if (const SStringTable* exact = FindTable(localeNumber))
            return *exact;
        // The low ten bits are the primary language, the bits above them the region. Austrian
        // German, 3079 or 0x0C07, has no table of its own, and 0x0C07 & 0x3FF = 7 finds German.
        // Czech, 1029, never gets this far because its exact number is listed.
        if (const SStringTable* neutral = FindTable(localeNumber & 0x3FF))
            return *neutral;
    }
    return kTables[0];
}

// Never returns null, so the result can go straight into a std::string, as BuildDialogState does.
const char* GetString(const SStringTable& table, s32 id)
{
    for (u32 i = 0; i < table.m_Count; ++i)
        if (table.m_Entries[i].m_Id == id)
            return table.m_Entries[i].m_Text;
    return "###";
}

} // namespace Stargle
