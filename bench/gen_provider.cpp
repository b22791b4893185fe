// vexo-gen provider DIR [--live N] [--movies N] [--series N] [--seed S] [--shape NAME]
// Writes the six Xtream-shaped list files of a synthetic provider into DIR.
#include "gen_registry.h"
#include "gen_shapes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using vexo::gen::NameGen;
using vexo::gen::Shape;
namespace names = vexo::gen::names;

// Writes six JSON array files that describe one invented provider: three of categories, then live
// streams, movies and series. The categories come first because their counts bound the category
// ids that the items draw. Names, ids and optional fields come from one NameGen shared by all six
// files, so the order of the files and of the fields decides what a seed produces. Text goes
// through a buffering writer that has to be opened and closed explicitly around each file.
const char *const kLiveCats[] = {"Sports", "News", "Movies", "Kids", "Music", "Documentary", "Entertainment",
                                 "XXX Adult"};
const char *const kVodCats[] = {"Aksiyon", "Türkçe Dublaj", "Altyazılı Filmler", "Yerli Filmler", "Comedy",
                                "Drama", "Horror", "4K Movies", "Kids", "Dual Audio", "Netflix",
                                "Adult +18"};
// Drawn for the reallike shape alone, and put in front of an ordinary category name.
const char *const kAdultTags[] = {"XXX ", "Adult | ", "+18 ", "18+ ", "Erotik "};
const char *const kGenres[] = {"Drama", "Comedy", "Action, Thriller", "Crime", "Sci-Fi & Fantasy"};
const char *const kExt[] = {"mp4", "mkv", "avi", "ts"};

// Collects output and writes it in blocks of a little over 1 MiB. It has no destructor, so whoever
// opens it must call closeOut, or the rest of the buffer is never written and the file stays open.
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

// Adds quotes but escapes nothing. The text must hold no quote, backslash or control character,
// which is true of the name tables in use here; a new table entry has to keep to that.
std::string q(const std::string &s) { return "\"" + s + "\""; }

// On failure it prints the path and leaves o.f null, and the caller must return without calling
// closeOut.
bool openOut(Out &o, const std::string &dir, const char *name) {
    const std::string path = dir + "/" + name;
    o.f = std::fopen(path.c_str(), "wb");
    if (!o.f)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return o.f != nullptr;
}

void closeOut(Out &o) {
    // The last part of the buffer is still in memory, so it has to go out before the file is
    // closed.
    o.flush();
    std::fclose(o.f);
}

// The category files. The uniform shape keeps its few names; the others add hundreds to
// thousands, with country tags and names outside ASCII.
int writeCategories(const std::string &dir, const char *file, const char *const *catNames, size_t count,
                    int repeat, bool countryPrefix, Shape shape, NameGen &g) {
    Out o;
    if (!openOut(o, dir, file))
        return 0;
    o << "[";
    int id = 1;
    for (int r = 0; r < repeat; ++r) {
        // id runs on across the rounds, so ids are 1 to repeat * count without gaps. The item
        // writers rely on this when they draw 1 + pick(count).
        for (size_t k = 0; k < count; ++k, ++id) {
            std::string name = catNames[k];
            // The shape is tested before the draw, so the other shapes spend no random number
            // here. A category that misses the one-in-four chance goes on to the branches below.
            if (shape == Shape::reallike && g.pick(4) == 0) {
                // Big real lists carry many adult categories, each under a name of its own.
                name = std::string(g.any(kAdultTags)) + name + " " + std::to_string(r + 1);
            } else if (shape != Shape::uniform && r >= 8) {
                // Beyond the first rounds: tagged, numbered and foreign names, the way big lists grow.
                switch (g.pick(4)) {
                case 0: name = std::string(g.any(names::kTags)) + name + " " + std::to_string(r); break;
                case 1: name = g.scriptWords(1) + " " + std::to_string(r); break;
                case 2: name = std::string(names::kCountries[g.pick(8)]) + " | " + name + " " + std::to_string(r); break;
                default: name += " " + std::to_string(r + 1);
                }
            } else if (countryPrefix) {
                // The id picks the country, so the first live category, id 1, becomes "DE |
                // Sports".
                name = std::string(names::kCountries[size_t(id) % std::size(names::kCountries)]) + " | " + name;
            } else if (r) {
                // Round 0 keeps the bare name, and the next round turns "Drama" into "Drama 2".
                name += " " + std::to_string(r + 1);
            }
            o << (id > 1 ? "," : "") << "{\"category_id\":" << q(std::to_string(id))
              << ",\"category_name\":" << q(name) << ",\"parent_id\":0}";
        }
    }
    o << "]";
    closeOut(o);
    // id has moved one past the last category. A result of 0 is left to mean that the file
    // couldn't be opened.
    return id - 1;
}

// Rounds of the category names: few for the uniform shape, up to thousands of categories.
int categoryRounds(Shape shape, int uniformRounds, size_t names) {
    switch (shape) {
    case Shape::uniform: return uniformRounds;
    case Shape::prefixes:
    case Shape::scripts: return int(200 / names) + 1;
    case Shape::messy: return int(3000 / names) + 1;
    case Shape::mixed:
    case Shape::crosslisted:
    case Shape::reallike: break;
    }
    return int(1500 / names) + 1;
}

// The "category_ids" of an item whose "category_id" is `cat`: that id alone, or in the
// crosslisted shape two or three categories, half the time without `cat` itself; in reallike
// one in three items is listed in a second category besides `cat`.
std::string categoryIds(NameGen &g, int cat, int catCount) {
    if (g.shape == Shape::reallike && catCount >= 2 && g.pick(3) == 0) {
        int other = 1 + int(g.pick(size_t(catCount)));
        // Moves to the next id when the draw repeats cat, wrapping from the last to 1: with 1504
        // categories, 1504 becomes 1 and 7 becomes 8.
        if (other == cat)
            other = cat % catCount + 1;
        return "[" + std::to_string(cat) + "," + std::to_string(other) + "]";
    }
    // Reallike items that missed the draw above end here too. The loop below may need two
    // different ids besides cat, and with fewer than three categories it would never find them.
    if (g.shape != Shape::crosslisted || catCount < 3)
        return "[" + std::to_string(cat) + "]";
    const int others = 1 + int(g.pick(2));  // besides `cat`: the item sits in 2 or 3 categories
    std::vector<int> ids;
    if (g.pick(2) == 0)
        ids.push_back(cat);
    // Fixed before the loop, because ids grows inside it. With cat 5 and two others the list is
    // like [5,12,3] if cat is kept and [12,3] if it isn't.
    const size_t size = ids.size() + size_t(others);
    while (ids.size() < size) {
        const int id = 1 + int(g.pick(size_t(catCount)));
        if (id != cat && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    std::string out = "[";
    for (size_t k = 0; k < ids.size(); ++k)
        out += (k ? "," : "") + std::to_string(ids[k]);
    return out + "]";
}

// A picture address: numbered in the first shapes, a random file name under one prefix in
// crosslisted.
std::string picture(NameGen &g, const std::string &prefix, const std::string &numbered, const char *ext) {
    // The numbered form makes no draw, while the other takes 27, one for each character of the
    // file name.
    if (g.shape != Shape::crosslisted && g.shape != Shape::reallike)
        return prefix + numbered + ext;
    return prefix + g.pictureName() + ext;
}

const char *const kUsage =
    "usage: vexo-gen provider DIR [--live N] [--movies N] [--series N] [--seed S] "
    "[--shape uniform|prefixes|scripts|messy|mixed|crosslisted|reallike]\n";

// argv[0] is the target directory. Returns 2 for bad arguments and 1 when a needed file can't be
// opened; files finished before that stay on disk.
int run(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const std::string dir = argv[0];
    long long live = 100000, movies = 300000, series = 50000;
    unsigned long long seed = 1;
    Shape shape = Shape::mixed;
    for (int i = 1; i + 1 < argc; i += 2) {
        // Converted before the option is known. For --shape the result is meaningless and goes
        // unused.
        const long long v = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--live"))
            live = v;
        else if (!std::strcmp(argv[i], "--movies"))
            movies = v;
        else if (!std::strcmp(argv[i], "--series"))
            series = v;
        else if (!std::strcmp(argv[i], "--seed"))
            seed = (unsigned long long)v;
        else if (!std::strcmp(argv[i], "--shape")) {
            if (!vexo::gen::shapeFromName(argv[i + 1], shape))
                return 2;
        } else {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    // Makes missing parent directories too and accepts one that exists; other failures throw.
    std::filesystem::create_directories(dir);
    NameGen g(seed, shape);
    const bool uniform = shape == Shape::uniform;
    const int liveCatCount =
        writeCategories(dir, "get_live_categories.json", kLiveCats, std::size(kLiveCats),
                        categoryRounds(shape, 8, std::size(kLiveCats)), true, shape, g);
    const int vodCatCount = writeCategories(dir, "get_vod_categories.json", kVodCats, std::size(kVodCats),
                                            categoryRounds(shape, 6, std::size(kVodCats)), false, shape, g);
    // The count isn't kept: the names and rounds are those of the movie categories, so the series
    // below draw their ids from vodCatCount.
    writeCategories(dir, "get_series_categories.json", kVodCats, std::size(kVodCats),
                    categoryRounds(shape, 6, std::size(kVodCats)), false, shape, g);
    // A count of 0 would make the category draws below divide by zero.
    if (liveCatCount == 0 || vodCatCount == 0)
        return 1;

    // The "added" and "last_modified" values are this number plus a draw below 50000000.
    const long long base = 1700000000;
    // Ids given out so far: the messy shapes hand some of them out again.
    auto streamId = [&](long long fresh, long long first) {
        // Once more than ten numbers past first, about one item in 60 gets a number from first to
        // fresh - 1: for fresh 1200 and first 1000, a draw of 37 gives 1037. The caller's own
        // counter moves on regardless, so later items keep their numbers. This holds for every
        // shape but uniform.
        if (!uniform && fresh > first + 10 && g.pick(60) == 0)
            return first + (long long)g.pick(size_t(fresh - first));
        return fresh;
    };
    {
        Out o;
        if (!openOut(o, dir, "get_live_streams.json"))
            return 1;
        o << "[";
        long long id = 1000;
        long long written = 0;
        // reallike: a programme's name is its own, so no channel merges more than its 1 to 4 streams.
        std::unordered_set<std::string> programmes;
        while (written < live) {
            // One programme in 1 to 4 qualities, now and then a separator line.
            const int cat = 1 + int(g.pick(size_t(liveCatCount)));
            std::string programme = g.liveProgramme(cat);
            // insert reports false for a name already used, and then a new one is drawn with a
            // number after it, " 2" at first. The number rises with each try, so the search comes
            // to an end.
            if (shape == Shape::reallike)
                for (int again = 2; !programmes.insert(programme).second; ++again)
                    programme = g.liveProgramme(cat) + " " + std::to_string(again);
            const bool messy = !uniform && g.pick(3) == 0;
            // One programme in ten is set to a single quality outright; the others draw 1 to 4,
            // which may be 1 as well.
            const int variants = g.pick(10) == 0 ? 1 : 1 + int(g.pick(4));
            // Drawn once per programme, so its qualities are listed in the same categories.
            const std::string ids = categoryIds(g, cat, liveCatCount);
            // The second condition cuts a programme short when the total is reached, so exactly
            // live entries are written.
            for (int v = 0; v < variants && written < live; ++v, ++written, ++id) {
                // A separator takes the place of one variant. It uses up an id and counts towards
                // the total like a real channel.
                std::string name = g.pick(200) == 0 ? "===== " + std::string(g.any(kLiveCats)) + " ====="
                                                    : programme + g.quality(messy);
                // Icon and guide id come from id even when stream_id repeats an older number.
                // Guide ids start over after 5000: id 6200 gives "ch1200.tv".
                o << (written ? "," : "") << "{\"num\":" << written + 1 << ",\"name\":" << q(name)
                  << ",\"stream_type\":\"live\",\"stream_id\":" << streamId(id, 1000)
                  << ",\"stream_icon\":" << q(picture(g, "http://img.example.test/logos/", std::to_string(id), ".png"))
                  << ",\"epg_channel_id\":" << q(g.pick(3) ? "ch" + std::to_string(id % 5000) + ".tv" : "")
                  << ",\"added\":" << q(std::to_string(base + (long long)g.pick(50000000)))
                  << ",\"is_adult\":0,\"category_id\":" << q(std::to_string(cat))
                  << ",\"category_ids\":" << ids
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
            const std::string name = g.movieName();
            // 0.0 to 10.0 in steps of 0.1.
            const double rating = double(g.pick(101)) / 10.0;
            char r[16];
            std::snprintf(r, sizeof r, "%.1f", rating);
            // The rating is a JSON string in half of the movies and a bare number in the rest, so
            // a reader has to accept both.
            o << (k ? "," : "") << "{\"num\":" << k + 1 << ",\"name\":" << q(name)
              << ",\"stream_type\":\"movie\",\"stream_id\":" << streamId(500000 + k, 500000)
              << ",\"stream_icon\":" << q(picture(g, "https://image.example.test/t/p/w600/", std::to_string(k) + "abc", ".jpg"))
              << ",\"rating\":" << (g.pick(2) ? q(r) : std::string(r)) << ",\"rating_5based\":" << r
              << ",\"added\":" << q(std::to_string(base + (long long)g.pick(50000000)));
            // About a quarter of the movies outside uniform have the key, and in a third of those
            // it is an empty string. The others hold 1950 to 2024, in quotes.
            if (!uniform && g.pick(4) == 0)
                o << ",\"year\":" << (g.pick(3) ? q(std::to_string(1950 + g.pick(75))) : std::string("\"\""));
            o << ",\"is_adult\":0,\"category_id\":" << q(std::to_string(cat))
              << ",\"category_ids\":" << categoryIds(g, cat, vodCatCount) << ",\"container_extension\":" << q(g.any(kExt)) << ",\"custom_sid\":null,\"direct_source\":\"\"}";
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
            const std::string name = g.seriesName();
            const int year = 1980 + int(g.pick(45));
            // The month is drawn from 1 to 9, which is why a fixed 0 can stand before it, as in
            // "1999-07-15". The rating uses a comma as its decimal mark, as in "7,3".
            o << (k ? "," : "") << "{\"num\":" << k + 1 << ",\"name\":" << q(name)
              << ",\"series_id\":" << streamId(9000 + k, 9000)
              << ",\"cover\":" << q(picture(g, "https://image.example.test/t/p/w600/", "s" + std::to_string(k), ".jpg"))
              << ",\"plot\":" << q("A story of " + g.words(12) + ". " + g.words(10) + ".")
              << ",\"cast\":" << q(g.words(2) + ", " + g.words(2) + ", " + g.words(2))
              << ",\"director\":" << q(g.words(2)) << ",\"genre\":" << q(g.any(kGenres))
              << ",\"releaseDate\":" << q(std::to_string(year) + "-0" + std::to_string(1 + g.pick(9)) + "-15")
              << ",\"last_modified\":" << q(std::to_string(base + (long long)g.pick(50000000)))
              << ",\"rating\":" << q(std::to_string(g.pick(10)) + "," + std::to_string(g.pick(10)))
              << ",\"rating_5based\":" << double(g.pick(50)) / 10.0
              << ",\"backdrop_path\":[" << q("https://image.example.test/b/" + std::to_string(k) + ".jpg")
              << "],\"youtube_trailer\":\"\",\"episode_run_time\":\"45\",\"category_id\":"
              << q(std::to_string(cat)) << ",\"category_ids\":" << categoryIds(g, cat, vodCatCount) << "}";
        }
        o << "]";
        closeOut(o);
    }
    // One JSON line on standard output, printed after all six files are closed. The counts are
    // those asked for.
    std::printf("{\"kind\":\"provider\",\"dir\":\"%s\",\"shape\":\"%s\",\"live\":%lld,\"movies\":%lld,\"series\":%lld}\n",
                dir.c_str(), vexo::gen::shapeName(shape), live, movies, series);
    return 0;
}

}  // namespace

// Registers at static initialization. The registry map is created on first use, so it doesn't
// matter which generator's source file is initialized first.
VEXO_GEN("provider", run);
