// vexo-gen provider DIR [--live N] [--movies N] [--series N] [--seed S]
// Writes the six Xtream-shaped list files of a synthetic provider into DIR.
#include "gen_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const kWords[] = {"Star", "Night", "Blue", "River", "Golden", "Storm", "City", "Dark", "Silent",
                              "Broken", "Last", "Wild", "Iron", "Secret", "Lost", "Red", "Ocean", "Shadow",
                              "Fire", "Winter", "Summer", "Dream", "Empire", "Hunter", "King", "Queen",
                              "Ghost", "Heart", "Road", "Legend", "Kuzey", "Güney", "Aşk", "Yıldız",
                              "Çiçek", "Şehir", "Gölge", "Ölüm", "Deniz", "İstanbul", "Ébène", "Mañana"};
const char *const kLiveNames[] = {"Show TV", "Sport", "News", "Kanal", "Cinema", "Music", "Kids", "Docu",
                                  "Star TV", "Fox", "Action", "Comedy", "Nature", "History", "Travel",
                                  "Haber", "Spor", "Belgesel", "Sinema", "Dizi"};
const char *const kCountries[] = {"TR", "DE", "UK", "FR", "NL", "US", "AR", "IT"};
const char *const kQualities[] = {" HD", " FHD", " SD", " 4K", " HEVC", "", " FHD HEVC", " HD 50fps", " RAW",
                                  " ᴴᴰ"};
const char *const kLiveCats[] = {"Sports", "News", "Movies", "Kids", "Music", "Documentary", "Entertainment",
                                 "XXX Adult"};
const char *const kVodCats[] = {"Aksiyon", "Türkçe Dublaj", "Altyazılı Filmler", "Yerli Filmler", "Comedy",
                                "Drama", "Horror", "4K Movies", "Kids", "Dual Audio", "Netflix",
                                "Adult +18"};
const char *const kGenres[] = {"Drama", "Comedy", "Action, Thriller", "Crime", "Sci-Fi & Fantasy"};
const char *const kExt[] = {"mp4", "mkv", "avi", "ts"};

struct Out {
    std::FILE *f = nullptr;
    std::string buf;
    void flush() {
        std::fwrite(buf.data(), 1, buf.size(), f);
        buf.clear();
    }
    Out &operator<<(const std::string &s) {
        buf += s;
        if (buf.size() > (1 << 20))
            flush();
        return *this;
    }
    Out &operator<<(const char *s) { return *this << std::string(s); }
    Out &operator<<(long long v) { return *this << std::to_string(v); }
};

std::string q(const std::string &s) { return "\"" + s + "\""; }

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(unsigned long long seed) : rng(seed) {}
    size_t pick(size_t n) { return size_t(rng() % n); }
    template <size_t N>
    const char *any(const char *const (&a)[N]) {
        return a[pick(N)];
    }
    std::string title(int words) {
        std::string t;
        for (int w = 0; w < words; ++w) {
            if (w)
                t += ' ';
            t += any(kWords);
        }
        return t;
    }
};

bool openOut(Out &o, const std::string &dir, const char *name) {
    const std::string path = dir + "/" + name;
    o.f = std::fopen(path.c_str(), "wb");
    if (!o.f)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return o.f != nullptr;
}

void closeOut(Out &o) {
    o.flush();
    std::fclose(o.f);
}

void writeCategories(const std::string &dir, const char *file, const char *const *names, size_t count,
                     int repeat, bool countryPrefix, Gen &g) {
    Out o;
    if (!openOut(o, dir, file))
        return;
    o << "[";
    int id = 1;
    for (int r = 0; r < repeat; ++r) {
        for (size_t k = 0; k < count; ++k, ++id) {
            std::string name = names[k];
            if (countryPrefix)
                name = std::string(kCountries[size_t(id) % std::size(kCountries)]) + " | " + name;
            else if (r)
                name += " " + std::to_string(r + 1);
            o << (id > 1 ? "," : "") << "{\"category_id\":" << q(std::to_string(id))
              << ",\"category_name\":" << q(name) << ",\"parent_id\":0}";
        }
    }
    o << "]";
    closeOut(o);
    (void)g;
}

int run(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-gen provider DIR [--live N] [--movies N] [--series N] [--seed S]\n");
        return 2;
    }
    const std::string dir = argv[0];
    long long live = 100000, movies = 300000, series = 50000;
    unsigned long long seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const long long v = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--live"))
            live = v;
        else if (!std::strcmp(argv[i], "--movies"))
            movies = v;
        else if (!std::strcmp(argv[i], "--series"))
            series = v;
        else if (!std::strcmp(argv[i], "--seed"))
            seed = (unsigned long long)v;
    }
    std::filesystem::create_directories(dir);
    Gen g(seed);
    const int liveCatCount = int(std::size(kLiveCats)) * 8;
    const int vodCatCount = int(std::size(kVodCats)) * 6;
    writeCategories(dir, "get_live_categories.json", kLiveCats, std::size(kLiveCats), 8, true, g);
    writeCategories(dir, "get_vod_categories.json", kVodCats, std::size(kVodCats), 6, false, g);
    writeCategories(dir, "get_series_categories.json", kVodCats, std::size(kVodCats), 6, false, g);

    const long long base = 1700000000;
    {
        Out o;
        if (!openOut(o, dir, "get_live_streams.json"))
            return 1;
        o << "[";
        long long id = 1000;
        long long written = 0;
        while (written < live) {
            // One programme in 1 to 4 qualities, now and then a separator line.
            const int cat = 1 + int(g.pick(size_t(liveCatCount)));
            std::string programme = std::string(kCountries[size_t(cat) % std::size(kCountries)]) + ": " +
                                    g.any(kLiveNames) + " " + std::to_string(g.pick(400));
            const int variants = g.pick(10) == 0 ? 1 : 1 + int(g.pick(4));
            for (int v = 0; v < variants && written < live; ++v, ++written, ++id) {
                std::string name = g.pick(200) == 0 ? "===== " + std::string(g.any(kLiveCats)) + " ====="
                                                    : programme + g.any(kQualities);
                o << (written ? "," : "") << "{\"num\":" << written + 1 << ",\"name\":" << q(name)
                  << ",\"stream_type\":\"live\",\"stream_id\":" << id
                  << ",\"stream_icon\":" << q("http://img.example.test/logos/" + std::to_string(id) + ".png")
                  << ",\"epg_channel_id\":" << q(g.pick(3) ? "ch" + std::to_string(id % 5000) + ".tv" : "")
                  << ",\"added\":" << q(std::to_string(base + (long long)g.pick(50000000)))
                  << ",\"is_adult\":0,\"category_id\":" << q(std::to_string(cat))
                  << ",\"category_ids\":[" << cat << "]"
                  << ",\"custom_sid\":\"\",\"tv_archive\":0,\"direct_source\":\"\",\"tv_archive_duration\":0}";
            }
        }
        o << "]";
        closeOut(o);
    }
    {
        Out o;
        if (!openOut(o, dir, "get_vod_streams.json"))
            return 1;
        o << "[";
        for (long long k = 0; k < movies; ++k) {
            const int cat = 1 + int(g.pick(size_t(vodCatCount)));
            std::string name = g.title(1 + int(g.pick(4)));
            if (g.pick(3))
                name += " (" + std::to_string(1950 + g.pick(75)) + ")";
            const double rating = double(g.pick(101)) / 10.0;
            char r[16];
            std::snprintf(r, sizeof r, "%.1f", rating);
            o << (k ? "," : "") << "{\"num\":" << k + 1 << ",\"name\":" << q(name)
              << ",\"stream_type\":\"movie\",\"stream_id\":" << 500000 + k
              << ",\"stream_icon\":" << q("https://image.example.test/t/p/w600/" + std::to_string(k) + "abc.jpg")
              << ",\"rating\":" << (g.pick(2) ? q(r) : std::string(r)) << ",\"rating_5based\":" << r
              << ",\"added\":" << q(std::to_string(base + (long long)g.pick(50000000)))
              << ",\"is_adult\":0,\"category_id\":" << q(std::to_string(cat)) << ",\"category_ids\":[" << cat
              << "],\"container_extension\":" << q(g.any(kExt)) << ",\"custom_sid\":null,\"direct_source\":\"\"}";
        }
        o << "]";
        closeOut(o);
    }
    {
        Out o;
        if (!openOut(o, dir, "get_series.json"))
            return 1;
        o << "[";
        for (long long k = 0; k < series; ++k) {
            const int cat = 1 + int(g.pick(size_t(vodCatCount)));
            const std::string name = g.title(1 + int(g.pick(3)));
            const int year = 1980 + int(g.pick(45));
            o << (k ? "," : "") << "{\"num\":" << k + 1 << ",\"name\":" << q(name) << ",\"series_id\":" << 9000 + k
              << ",\"cover\":" << q("https://image.example.test/t/p/w600/s" + std::to_string(k) + ".jpg")
              << ",\"plot\":" << q("A story of " + g.title(12) + ". " + g.title(10) + ".")
              << ",\"cast\":" << q(g.title(2) + ", " + g.title(2) + ", " + g.title(2))
              << ",\"director\":" << q(g.title(2)) << ",\"genre\":" << q(g.any(kGenres))
              << ",\"releaseDate\":" << q(std::to_string(year) + "-0" + std::to_string(1 + g.pick(9)) + "-15")
              << ",\"last_modified\":" << q(std::to_string(base + (long long)g.pick(50000000)))
              << ",\"rating\":" << q(std::to_string(g.pick(10)) + "," + std::to_string(g.pick(10)))
              << ",\"rating_5based\":" << double(g.pick(50)) / 10.0
              << ",\"backdrop_path\":[" << q("https://image.example.test/b/" + std::to_string(k) + ".jpg")
              << "],\"youtube_trailer\":\"\",\"episode_run_time\":\"45\",\"category_id\":"
              << q(std::to_string(cat)) << ",\"category_ids\":[" << cat << "]}";
        }
        o << "]";
        closeOut(o);
    }
    std::printf("{\"kind\":\"provider\",\"dir\":\"%s\",\"live\":%lld,\"movies\":%lld,\"series\":%lld}\n", dir.c_str(),
                live, movies, series);
    return 0;
}

}  // namespace

VEXO_GEN("provider", run);
