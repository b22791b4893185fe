// Name shapes of provider lists, shared by `vexo-gen provider` and `vexo-gen playlist`.
// uniform:  the first generator's shape: short mixed words, one country tag, few categories.
// prefixes: long shared prefixes ("TR: BEIN SPORTS ", "|EN| ", "4K-NF - ", a series name before
//           every episode) and long runs of numbered titles on one stem.
// scripts:  Turkish, Arabic and Cyrillic names, Unicode white space between words.
// messy:    near-identical names, years in many spellings, thousands of categories, duplicate
//           stream ids and titles, separator lines.
// mixed:    every entry drawn from one of the above, as a real list of many sources is (default).
// crosslisted: the names of mixed, but every item sits in two or three categories (its
//           "category_ids" differ from its "category_id"; a playlist entry names two or three groups)
//           and has a picture address of its own, as many big providers list them.
// reallike: the names of mixed as a big real provider lists them: a quarter of the categories
//           adult (hidden unless shown), most items in one or two categories, channels in up to
//           four streams of one name, a picture address of its own for every item.
#pragma once

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

namespace vexo::gen {

enum class Shape { uniform, prefixes, scripts, messy, mixed, crosslisted, reallike };

inline const char *const kShapeNames[] = {"uniform", "prefixes", "scripts", "messy", "mixed", "crosslisted", "reallike"};
inline constexpr int kShapeCount = int(std::size(kShapeNames));

inline bool shapeFromName(const char *name, Shape &out) {
    for (int k = 0; k < kShapeCount; ++k) {
        if (!std::strcmp(name, kShapeNames[k])) {
            out = Shape(k);
            return true;
        }
    }
    std::fprintf(stderr, "unknown shape %s (uniform, prefixes, scripts, messy, mixed, crosslisted, reallike)\n", name);
    return false;
}

inline const char *shapeName(Shape s) { return kShapeNames[int(s)]; }

namespace names {

inline const char *const kWords[] = {"Star", "Night", "Blue", "River", "Golden", "Storm", "City", "Dark", "Silent",
                                     "Broken", "Last", "Wild", "Iron", "Secret", "Lost", "Red", "Ocean", "Shadow",
                                     "Fire", "Winter", "Summer", "Dream", "Empire", "Hunter", "King", "Queen",
                                     "Ghost", "Heart", "Road", "Legend", "Kuzey", "Güney", "Aşk", "Yıldız",
                                     "Çiçek", "Şehir", "Gölge", "Ölüm", "Deniz", "İstanbul", "Ébène", "Mañana"};
inline const char *const kTurkish[] = {"Çukur", "Kuruluş Osman", "Şahsiyet", "Ağır Roman", "Gönül Dağı",
                                       "Yargı", "İçerde", "Ölümlü Dünya", "Üç Kız Kardeş", "Sıfır Bir",
                                       "Kırgın Çiçekler", "Doğduğun Ev Kaderindir", "Ayşe", "Işıl", "Ğ"};
inline const char *const kArabic[] = {"الجزيرة", "قناة", "الرحلة", "باب الحارة", "الأخبار", "مسلسل",
                                      "فيلم", "العربية", "الحب", "الليل", "رياضة", "أطفال"};
inline const char *const kCyrillic[] = {"Первый канал", "Россия", "Матч", "Кино", "Ночь", "Дом", "Брат",
                                        "Зима", "Любовь", "Тайна", "Ёлки", "Шпион"};
inline const char *const kSpaces[] = {" ", " ", " ", "\u00A0", "\u2009", "\u3000", "\u202F"};
inline const char *const kNetworks[] = {"BEIN SPORTS ", "SKY SPORTS PREMIER LEAGUE ", "DAZN ", "CANAL+ SPORT ",
                                        "TRT ", "ARTE ", "BBC ", "MBC ", "RTL ", "FOX ", "NAT GEO ",
                                        "DISCOVERY SCIENCE "};
inline const char *const kTags[] = {"TR: ", "|EN| ", "UK | ", "DE • ", "[AR] ", "FR: ", "VIP TR ", "NL: ",
                                    "4K-NF - ", "NF - ", "AMZN - ", "D+ - "};
inline const char *const kStems[] = {"Episode ", "Bölüm ", "Film ", "Pokémon ", "One Piece ", "Naruto ",
                                     "Das Boot ", "Star Wars Episode ", "Chapter ", "Volume "};
inline const char *const kLiveNames[] = {"Show TV", "Sport", "News", "Kanal", "Cinema", "Music", "Kids", "Docu",
                                         "Star TV", "Fox", "Action", "Comedy", "Nature", "History", "Travel",
                                         "Haber", "Spor", "Belgesel", "Sinema", "Dizi"};
inline const char *const kCountries[] = {"TR", "DE", "UK", "FR", "NL", "US", "AR", "IT"};
inline const char *const kQualities[] = {" HD", " FHD", " SD", " 4K", " HEVC", "", " FHD HEVC", " HD 50fps", " RAW",
                                         " ᴴᴰ"};
inline const char *const kMessyQualities[] = {" HD", " hd", " HD+", " FHD", " FULL HD", " Full\u00A0HD", " 1080p",
                                              " 720P", " HD 50 fps", " HD (Backup)", " HD [4000 KB]", " H.265",
                                              " ᴴᴰ ᴿᴬᵂ", " UHD", " 4K HDR", "", " SD", " HD YEDEK", " FHD | ",
                                              " HD - "};
// Years in the spellings real lists use; %d is the year.
inline const char *const kYearForms[] = {" (%d)", " [%d]", " - %d", " %d", " (%d) 4K", ".%d.1080p", " (%d) ",
                                         "\u00A0%d", " %d (TR)", " (%d) [Dual]"};
inline const char *const kEpisodeForms[] = {" S%02dE%02d", " S%02d E%02d", " - S%02dE%02d", " %d. Sezon %d. Bölüm",
                                            " %dx%02d", " Season %d Episode %d"};

}  // namespace names

// Draws the names of one shape. Every call advances the one random stream, so a seed and a
// shape give the same lists every time.
struct NameGen {
    std::mt19937_64 rng;
    Shape shape;

    NameGen(unsigned long long seed, Shape s) : rng(seed), shape(s) {}

    size_t pick(size_t n) { return size_t(rng() % n); }
    template <size_t N>
    const char *any(const char *const (&a)[N]) {
        return a[pick(N)];
    }
    // The shape of the next entry: mixed, crosslisted and reallike draw one of the others (uniform
    // less often).
    Shape entryShape() {
        if (shape != Shape::mixed && shape != Shape::crosslisted && shape != Shape::reallike)
            return shape;
        static const Shape mix[] = {Shape::uniform, Shape::prefixes, Shape::prefixes, Shape::scripts,
                                    Shape::messy,   Shape::messy,    Shape::prefixes};
        return mix[pick(std::size(mix))];
    }
    std::string words(int count) {
        std::string t;
        for (int w = 0; w < count; ++w) {
            if (w)
                t += ' ';
            t += any(names::kWords);
        }
        return t;
    }
    std::string scriptWords(int count) {
        std::string t;
        const int script = int(pick(3));
        for (int w = 0; w < count; ++w) {
            if (w)
                t += pick(4) ? " " : any(names::kSpaces);
            t += script == 0 ? any(names::kTurkish) : script == 1 ? any(names::kArabic) : any(names::kCyrillic);
        }
        return t;
    }
    static std::string format(const char *form, int a, int b = 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, form, a, b);
        return buf;
    }
    // A picture's file name as picture services hand them out: random letters and digits.
    std::string pictureName() {
        static const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string t(27, ' ');
        for (char &c : t)
            c = kAlnum[pick(sizeof kAlnum - 1)];
        return t;
    }
    std::string year() { return format(any(names::kYearForms), 1950 + int(pick(75))); }

    // A run of numbered titles on one stem: the counter moves on, the stem stays for a while.
    std::string stem;
    int stemLeft = 0, stemNumber = 0;
    std::string numbered() {
        if (stemLeft-- <= 0) {
            stem = std::string(any(names::kTags)) + any(names::kStems) + words(int(pick(2)));
            if (stem.back() != ' ')
                stem += ' ';
            stemLeft = 50 + int(pick(2000));
            stemNumber = 0;
        }
        return stem + std::to_string(++stemNumber);
    }

    // One live programme name (without quality); the caller adds quality variants.
    std::string liveProgramme(int category) {
        switch (entryShape()) {
        case Shape::prefixes:
            return std::string(any(names::kTags)) + any(names::kNetworks) + std::to_string(1 + pick(12));
        case Shape::scripts:
            return scriptWords(1 + int(pick(2))) + " " + std::to_string(pick(50));
        case Shape::messy: {
            std::string n = std::string(any(names::kLiveNames)) + (pick(3) ? " " : "") + std::to_string(1 + pick(20));
            return pick(2) ? n : std::string(names::kCountries[size_t(category) % 8]) + " | " + n;
        }
        default:
            return std::string(names::kCountries[size_t(category) % 8]) + ": " + any(names::kLiveNames) + " " +
                   std::to_string(pick(400));
        }
    }
    const char *quality(bool messy) { return messy ? any(names::kMessyQualities) : any(names::kQualities); }

    std::string movieName() {
        switch (entryShape()) {
        case Shape::prefixes:
            return pick(2) ? numbered() : std::string(any(names::kTags)) + words(1 + int(pick(4))) + year();
        case Shape::scripts:
            return scriptWords(1 + int(pick(3))) + (pick(3) ? year() : "");
        case Shape::messy: {
            // Near-identical titles: a few words, a year spelt some way, a tag now and then.
            std::string n = words(1 + int(pick(2)));
            if (pick(3))
                n += year();
            if (pick(5) == 0)
                n += pick(2) ? " 4K" : " [Dual Audio]";
            if (pick(40) == 0)
                n = format(" (%d)", 1950 + int(pick(75))).substr(1);  // only a year
            return n;
        }
        default: {
            std::string n = words(1 + int(pick(4)));
            if (pick(3))
                n += " (" + std::to_string(1950 + pick(75)) + ")";
            return n;
        }
        }
    }
    std::string seriesName() {
        switch (entryShape()) {
        case Shape::prefixes:
            return std::string(any(names::kTags)) + words(1 + int(pick(3)));
        case Shape::scripts:
            return scriptWords(1 + int(pick(2)));
        case Shape::messy:
            return words(1 + int(pick(2))) + (pick(2) ? year() : "");
        default:
            return words(1 + int(pick(3)));
        }
    }
    std::string episodeSuffix(int season, int episode) {
        if (shape == Shape::uniform)
            return format(" S%02d E%02d", season, episode);
        return format(any(names::kEpisodeForms), season, episode);
    }
};

}  // namespace vexo::gen
