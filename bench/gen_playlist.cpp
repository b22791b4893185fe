// vexo-gen playlist OUT [ENTRIES] [--shape NAME] [--seed S]: a provider-style M3U playlist (live
// channels with quality variants, movies, series episodes), about 200 bytes an entry. 500000
// entries make ~100 MB. Shapes as in gen_shapes.h; mixed is the default.
#include "gen_registry.h"
#include "gen_shapes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vexo::gen::NameGen;
using vexo::gen::Shape;
namespace names = vexo::gen::names;

// Writes a playlist of invented entries to one file, in a steady rhythm of two live channels, five
// movies and three episodes in every ten. The command reads its arguments, opens the output,
// writes the header line and hands over to one of two writers. One derives each field from the
// entry number alone; the other draws group tables first and then names from a NameGen, carrying
// the current programme and show over from entry to entry. Those draws share one random stream, so
// adding, dropping or moving a draw shifts all that follow it for the same seed.
const char *const host = "http://provider.example:8080";

// The first generator's playlist, unchanged: numbered names, a handful of groups.
void writeUniform(std::FILE *out, long entries) {
    static const char *const qualities[] = {"", " HD", " FHD", " SD", " 4K", " HEVC"};
    static const char *const liveGroups[] = {"TR | News", "TR | Sports", "DE | Movies", "UK | Kids", "FR | Music"};
    static const char *const movieGroups[] = {"Movies | Action", "Movies | Drama", "Filmler | Komedi", "Movies | 2024"};
    static const char *const seriesGroups[] = {"Series | Crime", "Diziler | Yerli", "Series | Sci-Fi"};
    for (long i = 0; i < entries; ++i) {
        const long kind = i % 10;  // 2 live, 5 movies, 3 episodes
        char buf[512];
        int n;
        if (kind < 2) {
            // Numbers the live entries without gaps: entry 31 has kind 1, so channel is 3 * 2 + 1
            // = 7. Dividing by 6 gives the programme and the remainder its quality, so this one is
            // "Channel 1 HD" with stream 7, and six live entries in a row share a name and a
            // tvg-id.
            const long channel = i / 10 * 2 + kind;
            const char *quality = qualities[channel % 6];
            n = std::snprintf(buf, sizeof buf,
                              "#EXTINF:-1 tvg-id=\"ch%ld.tr\" tvg-name=\"Channel %ld%s\" tvg-logo=\"%s/logos/%ld.png\" "
                              "group-title=\"%s\" catchup=\"default\" catchup-days=\"2\",Channel %ld%s\n"
                              "%s/live/user/pass/%ld.ts\n",
                              channel / 6, channel / 6, quality, host, channel / 6, liveGroups[channel % 5], channel / 6,
                              quality, host, channel);
        } else if (kind < 7) {
            n = std::snprintf(buf, sizeof buf,
                              "#EXTINF:-1 tvg-id=\"\" tvg-name=\"Movie Title %ld (%ld)\" tvg-logo=\"%s/posters/m%ld.jpg\" "
                              "group-title=\"%s\" tvg-type=\"movie\",Movie Title %ld (%ld)\n"
                              "%s/movie/user/pass/%ld.mkv\n",
                              i, 1980 + i % 45, host, i, movieGroups[i % 4], i, 1980 + i % 45, host, i);
        } else {
            // Forty entries hold twelve episodes, which share a show number and poster. Season and
            // episode come from separate remainders and don't run in order: entry 47 is show 1,
            // S03 E24.
            const long show = i / 40;
            n = std::snprintf(buf, sizeof buf,
                              "#EXTINF:-1 tvg-id=\"\" tvg-name=\"Show %ld S%02ld E%02ld\" tvg-logo=\"%s/posters/s%ld.jpg\" "
                              "group-title=\"%s\" tvg-type=\"series\",Show %ld S%02ld E%02ld\n"
                              "%s/series/user/pass/%ld.mp4\n",
                              show, 1 + i % 5, 1 + i % 24, host, show, seriesGroups[i % 3], show, 1 + i % 5, 1 + i % 24,
                              host, i);
        }
        // n leaves out the terminating zero. It is the length snprintf needed, so an entry must
        // fit in buf for this write to stay inside it.
        std::fwrite(buf, 1, size_t(n), out);
    }
}

// Group names of one kind: a few hundred to thousands, tagged and partly outside ASCII.
std::vector<std::string> groupNames(NameGen &g, const char *const *kinds, size_t kindCount, size_t count) {
    std::vector<std::string> out;
    // The kinds take turns and k numbers the names. The script case carries no number, so the same
    // name can come up twice; it still takes its own slot, and the result has exactly count
    // elements.
    for (size_t k = 0; k < count; ++k) {
        const std::string kind = kinds[k % kindCount];
        switch (g.pick(4)) {
        case 0: out.push_back(std::string(g.any(names::kTags)) + kind + " " + std::to_string(k)); break;
        case 1: out.push_back(kind + " | " + g.scriptWords(1)); break;
        case 2: out.push_back(std::string(names::kCountries[g.pick(8)]) + " | " + kind + " " + std::to_string(k)); break;
        default: out.push_back(kind + " " + std::to_string(k));
        }
    }
    return out;
}

// Groups for live and for movies; series get half as many. Uniform never arrives here, because its
// writer has its own short tables.
size_t groupCount(Shape shape) {
    switch (shape) {
    case Shape::messy: return 3000;
    case Shape::mixed:
    case Shape::crosslisted:
    case Shape::reallike: return 1500;
    default: return 200;
    }
}

// Attribute values stand between double quotes in the #EXTINF line, so a quote inside a name would
// end the value early. It becomes an apostrophe.
std::string attr(const std::string &s) {
    std::string out;
    for (char c : s)
        out += c == '"' ? '\'' : c;
    return out;
}

// The group-title of an entry: its group, or in the crosslisted shape two or three groups
// joined by ";".
std::string groupTitle(NameGen &g, const std::vector<std::string> &groups, size_t group) {
    // Leaves without a draw, so the other shapes don't spend random numbers here.
    if (g.shape != Shape::crosslisted || groups.size() < 3)
        return groups[group];
    std::string title = groups[group];
    const size_t others = 1 + g.pick(2);
    for (size_t k = 0; k < others; ++k) {
        size_t other = g.pick(groups.size());
        // A draw that hits the entry's own group moves on to the next one, wrapping at the end:
        // 1499 of 1500 becomes 0.
        if (other == group)
            other = (other + 1) % groups.size();
        title += ";" + groups[other];
    }
    return title;
}

// A picture address: numbered, or in the crosslisted shape a random file name.
std::string picture(NameGen &g, const std::string &numbered) {
    return g.shape == Shape::crosslisted ? g.pictureName() : numbered;
}

void writeShaped(std::FILE *out, long entries, NameGen &g) {
    static const char *const liveKinds[] = {"Sports", "News", "Kids", "Music", "Ulusal", "Belgesel", "XXX Adult"};
    static const char *const movieKinds[] = {"Movies", "Filmler", "VOD", "Sinema", "4K Movies", "Cinema"};
    static const char *const seriesKinds[] = {"Series", "Diziler", "TV Shows", "Season Pack"};
    const size_t groups = groupCount(g.shape);
    const std::vector<std::string> liveGroups = groupNames(g, liveKinds, std::size(liveKinds), groups);
    const std::vector<std::string> movieGroups = groupNames(g, movieKinds, std::size(movieKinds), groups);
    const std::vector<std::string> seriesGroups = groupNames(g, seriesKinds, std::size(seriesKinds), groups / 2);
    std::string line;
    std::string programme, show;
    // These outlive a single entry. Live entries come in pairs with eight others between, so a
    // programme of four variants that starts at entry 10 fills entries 10, 11, 20 and 21.
    int variantsLeft = 0, episodesLeft = 0, season = 1, episode = 0;
    long channel = 0;
    size_t liveGroup = 0, showGroup = 0;
    std::string liveTitle, showTitle, logo, showPoster;
    bool messyQualities = false;
    for (long i = 0; i < entries; ++i) {
        const long kind = i % 10;  // 2 live, 5 movies, 3 episodes
        line.clear();
        if (kind < 2) {
            // The test runs before the decrement, and the entry that starts a programme is its
            // first variant. A draw of 3 therefore gives four entries, a draw of 0 just one.
            if (variantsLeft-- <= 0) {
                liveGroup = g.pick(liveGroups.size());
                programme = attr(g.liveProgramme(int(liveGroup)));
                // For the prefixes shape the && stops before the draw, so its programmes keep the
                // plain quality list.
                messyQualities = g.shape != Shape::prefixes && g.pick(3) == 0;
                variantsLeft = int(g.pick(4));
                ++channel;
                // Title and logo are set once per programme, so its variants agree on both.
                liveTitle = groupTitle(g, liveGroups, liveGroup);
                logo = picture(g, std::to_string(channel));
            }
            const std::string name = programme + g.quality(messyQualities);
            // About one live entry in 80 takes a number from 0 to i in place of its own. The + 1
            // keeps the range from being empty at entry 0. Since i counts movies and episodes too,
            // the number may be one of theirs.
            const long stream = g.shape != Shape::scripts && g.pick(80) == 0 ? long(g.pick(size_t(i + 1))) : i;
            // The tvg-id is filled in two entries out of three and the catchup attributes appear
            // in one out of four. Both are drawn per entry, so variants of one programme can
            // differ.
            line = "#EXTINF:-1 tvg-id=\"" + (g.pick(3) ? "ch" + std::to_string(channel) + ".tv" : std::string()) +
                   "\" tvg-name=\"" + name + "\" tvg-logo=\"" + host + "/logos/" + logo +
                   ".png\" group-title=\"" + liveTitle + "\"" +
                   (g.pick(4) ? "" : " catchup=\"default\" catchup-days=\"2\"") + "," + name + "\n" + host +
                   "/live/user/pass/" + std::to_string(stream) + ".ts\n";
        } else if (kind < 7) {
            const std::string name = attr(g.movieName());
            const std::string poster = picture(g, "m" + std::to_string(i));
            // Inside this block groups is the finished title and hides the count of the same name
            // above.
            const std::string groups = groupTitle(g, movieGroups, g.pick(movieGroups.size()));
            line = "#EXTINF:-1 tvg-id=\"\" tvg-name=\"" + name + "\" tvg-logo=\"" + host + "/posters/" + poster +
                   ".jpg\" group-title=\"" + groups + "\"" +
                   (g.pick(2) ? " tvg-type=\"movie\"" : "") + "," + name + "\n" + host + "/movie/user/pass/" +
                   std::to_string(i) + "." + (g.pick(3) ? "mkv" : "mp4") + "\n";
        } else {
            if (episodesLeft-- <= 0) {
                show = attr(g.seriesName());
                showGroup = g.pick(seriesGroups.size());
                showTitle = groupTitle(g, seriesGroups, showGroup);
                showPoster = picture(g, "s" + std::to_string(i / 40));
                // The current episode comes on top of this, so a show runs for 6 to 85 episodes.
                episodesLeft = 5 + int(g.pick(80));
                season = 1;
                episode = 0;
            }
            // A season has 24 episodes: the 30th of a show is season 2, episode 6.
            if (++episode > 24) {
                ++season;
                episode = 1;
            }
            const std::string name = show + g.episodeSuffix(season, episode);
            // Outside crosslisted the poster follows the entry number and not the show, so it can
            // change in the middle of a show.
            const std::string poster = g.shape == Shape::crosslisted ? showPoster : "s" + std::to_string(i / 40);
            line = "#EXTINF:-1 tvg-id=\"\" tvg-name=\"" + name + "\" tvg-logo=\"" + host + "/posters/" + poster +
                   ".jpg\" group-title=\"" + showTitle + "\"" +
                   (g.pick(2) ? " tvg-type=\"series\"" : "") + "," + name + "\n" + host + "/series/user/pass/" +
                   std::to_string(i) + ".mp4\n";
        }
        std::fwrite(line.data(), 1, line.size(), out);
    }
}

// argv[0] is the output path, not a program name. Returns 2 for bad arguments, 1 if the output
// can't be opened and 0 otherwise.
int generatePlaylist(int argc, char **argv) {
    const char *usage = "usage: vexo-gen playlist OUT [ENTRIES] [--shape uniform|prefixes|scripts|messy|mixed|crosslisted|reallike] "
                        "[--seed S]\n";
    if (argc < 1) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    long entries = 500000;
    unsigned long long seed = 1;
    Shape shape = Shape::mixed;
    int i = 1;
    // ENTRIES is positional and counts as given only if it doesn't start with "--". Text that
    // isn't a number reads as 0, which leaves just the header line.
    if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0) {
        entries = std::atol(argv[1]);
        i = 2;
    }
    // Options are read in pairs, so a last option without a value is passed over silently.
    for (; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--shape")) {
            if (!vexo::gen::shapeFromName(argv[i + 1], shape))
                return 2;
        } else if (!std::strcmp(argv[i], "--seed")) {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
    }
    // Opened after the options are parsed, so a mistyped option doesn't empty an existing file.
    std::FILE *out = std::fopen(argv[0], "wb");
    if (!out) {
        std::perror(argv[0]);
        return 1;
    }
    std::fprintf(out, "#EXTM3U url-tvg=\"%s/xmltv.php?username=user&password=pass\"\n", host);
    // The uniform writer draws nothing, so --seed has no effect on it.
    if (shape == Shape::uniform) {
        writeUniform(out, entries);
    } else {
        NameGen g(seed, shape);
        writeShaped(out, entries, g);
    }
    std::fclose(out);
    return 0;
}

}  // namespace

// Adds the command to the registry map during static initialization, before main runs.
VEXO_GEN("playlist", generatePlaylist);
