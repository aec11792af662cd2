// The languages a subtitle's file name is read for: one table that the
// reader (tvadb_subtitles) and its test both use.
//
// Every form is written in lower case wherever ASCII has a lower case; the
// reader compares ASCII letters in any case and every other byte as it
// stands, so an own name whose first letter is not ASCII is listed in both
// cases. A form of several words lists them with one space between; in a
// name they may stand apart by any separator (pt-BR, pt_BR, "Portuguese
// (Brazil)").
#ifndef TVADB_LANGUAGES_H
#define TVADB_LANGUAGES_H

constexpr int TVADB_LANGUAGE_CODES = 6;
constexpr int TVADB_LANGUAGE_NAMES = 10;

struct tvadb_language {
    const char *tag;  // BCP 47
    // Two- and three-letter codes (both forms of ISO 639-2 where they
    // differ), and tags with a region or a script; unused slots are null.
    const char *codes[TVADB_LANGUAGE_CODES];
    // The English name and the language's own, with their usual spellings.
    const char *names[TVADB_LANGUAGE_NAMES];
};

// The regional and script forms come before their language, so that a
// longer form is found before the word it ends with.
inline constexpr tvadb_language TVADB_LANGUAGES[] = {
    {"es-419",
     {"es 419", "es la", "spa la", "es lat"},
     {"latino", "latin american spanish", "spanish latin america", "spanish latin american",
      "latin american", "español latino", "espanol latino", "latinoamericano",
      "español latinoamérica", "espanol latinoamerica"}},
    {"pt-BR",
     {"pt br", "ptbr", "pob", "por br"},
     {"brazilian portuguese", "portuguese brazil", "portuguese brazilian", "brazilian",
      "português brasil", "portugues brasil", "português brasileiro", "portugues brasileiro",
      "brasileiro"}},
    {"zh-Hans",
     {"chs", "zh hans", "zh cn", "zh sg", "chi hans", "zho hans"},
     {"simplified chinese", "chinese simplified", "简体", "简体中文", "简中"}},
    {"zh-Hant",
     {"cht", "zh hant", "zh tw", "zh hk", "chi hant", "zho hant"},
     {"traditional chinese", "chinese traditional", "繁體", "繁體中文", "繁体", "繁体中文",
      "繁中"}},
    {"en", {"en", "eng"}, {"english"}},
    {"fr", {"fr", "fre", "fra"}, {"french", "français", "francais"}},
    {"de", {"de", "ger", "deu"}, {"german", "deutsch"}},
    {"es", {"es", "spa"}, {"spanish", "español", "espanol", "castellano", "castilian"}},
    {"pt", {"pt", "por", "pt pt"}, {"portuguese", "português", "portugues"}},
    {"it", {"it", "ita"}, {"italian", "italiano"}},
    {"nl", {"nl", "dut", "nld"}, {"dutch", "nederlands", "flemish", "vlaams"}},
    {"sv", {"sv", "swe"}, {"swedish", "svenska"}},
    {"da", {"da", "dan"}, {"danish", "dansk"}},
    {"no", {"no", "nor", "nb", "nob"}, {"norwegian", "norsk", "bokmål", "bokmal"}},
    {"fi", {"fi", "fin"}, {"finnish", "suomi"}},
    {"pl", {"pl", "pol"}, {"polish", "polski"}},
    {"cs", {"cs", "cze", "ces"}, {"czech", "čeština", "Čeština", "cestina", "česky", "Česky"}},
    {"hu", {"hu", "hun"}, {"hungarian", "magyar"}},
    {"ro", {"ro", "rum", "ron"}, {"romanian", "română", "romana", "românește"}},
    {"el", {"el", "gre", "ell"}, {"greek", "ελληνικά", "Ελληνικά", "ελληνικα", "Ελληνικα"}},
    {"tr", {"tr", "tur"}, {"turkish", "türkçe", "turkce"}},
    {"ru", {"ru", "rus"}, {"russian", "русский", "Русский", "РУССКИЙ"}},
    {"uk", {"uk", "ukr"}, {"ukrainian", "українська", "Українська", "УКРАЇНСЬКА"}},
    {"ar", {"ar", "ara"}, {"arabic", "العربية", "عربي"}},
    {"he", {"he", "heb", "iw"}, {"hebrew", "עברית"}},
    {"ja", {"ja", "jpn", "jp"}, {"japanese", "日本語"}},
    {"ko", {"ko", "kor"}, {"korean", "한국어"}},
    {"zh", {"zh", "chi", "zho"}, {"chinese", "中文", "汉语", "漢語"}},
};

#endif  // TVADB_LANGUAGES_H
