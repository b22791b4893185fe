// vexo-gen guide OUT.xml [--channels N] [--days D] [--gzip]: an XMLTV guide of N channels with
// a programme every 30 minutes for D days from a day ago, plus OUT.xml.m3u, a playlist of the same
// channels (three in four matched by tvg-id, the rest by display name only).
#include "gen_registry.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// An XMLTV time in UTC. gmtime_r keeps the fixed "+0000" true in whatever zone the machine is set
// to: 0 gives "19700101000000 +0000".
std::string stamp(std::time_t t) {
    char buf[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S +0000", &tm);
    return buf;
}

// Writes the guide piece by piece, so a large one is not held in memory, then the playlist. The
// playlist's name comes from OUT.xml even with --gzip: g.xml gives g.xml.gz and g.xml.m3u. Returns
// 2 without a file name and 1 when a file does not open.
int generateGuide(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-gen guide OUT.xml [--channels N] [--days D] [--gzip]\n");
        return 2;
    }
    const std::string out = argv[0];
    int channels = 2000;
    int days = 7;
    bool gzip = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--channels") && i + 1 < argc)
            channels = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--days") && i + 1 < argc)
            days = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--gzip"))
            gzip = true;
    }
    const std::string path = gzip ? out + ".gz" : out;
    // Just one of plain and packed is tried, and write and the closing below go by which of them
    // is set.
    FILE *plain = gzip ? nullptr : std::fopen(path.c_str(), "wb");
    gzFile packed = gzip ? gzopen(path.c_str(), "wb6") : nullptr;
    if (!plain && !packed) {
        std::perror(path.c_str());
        return 1;
    }
    auto write = [&](const std::string &s) {
        if (plain)
            std::fwrite(s.data(), 1, s.size(), plain);
        else
            gzwrite(packed, s.data(), unsigned(s.size()));
    };
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
          "<tv generator-info-name=\"vexo-gen\">\n");
    for (int c = 0; c < channels; ++c) {
        // The programmes and the playlist's tvg-id build this same id again; all three must agree
        // for a channel to find its guide.
        const std::string id = "ch" + std::to_string(c) + ".tv";
        write("  <channel id=\"" + id + "\">\n    <display-name lang=\"en\">Channel " + std::to_string(c) +
              "</display-name>\n    <icon src=\"http://img.example/" + id + ".png\"/>\n  </channel>\n");
    }
    // Nothing escapes these later, so a title must already be valid XML, as with &amp;.
    static const char *words[] = {"News", "Weather", "Sport", "Film", "Documentary", "Kids", "Music", "Talk",
                                  "D\xC3\xBC\x6Eya", "Haberler", "Tom &amp; Jerry", "Late Show"};
    // Rounds down to a half hour, then goes back one day: 1000000 becomes 999000, then 912600.
    const std::time_t from = std::time(nullptr) / 1800 * 1800 - 86400;
    // 48 half hours a day: 7 days give 336 slots, and 2000 channels 672000 programmes.
    const int slots = days * 48;
    long long programmes = 0;
    std::string block;
    for (int c = 0; c < channels; ++c) {
        const std::string id = "ch" + std::to_string(c) + ".tv";
        for (int s = 0; s < slots; ++s) {
            const std::time_t start = from + std::time_t(s) * 1800;
            // The 7 shifts the titles from channel to channel: in slot 0, channel 0 has "News" and
            // channel 1 "Talk". The 12 must stay the number of words.
            const char *w = words[(c * 7 + s) % 12];
            block.clear();
            block += "  <programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start + 1800) + "\" channel=\"" +
                     id + "\">\n    <title lang=\"en\">" + w + " " + std::to_string(s) + "</title>\n";
            block += "    <desc lang=\"en\">Episode " + std::to_string(s) + " of " + w +
                     ", a programme about things.</desc>\n    <category lang=\"en\">" + w + "</category>\n  </programme>\n";
            write(block);
            ++programmes;
        }
    }
    write("</tv>\n");
    if (plain)
        std::fclose(plain);
    else
        gzclose(packed);

    const std::string playlist = out + ".m3u";
    FILE *m3u = std::fopen(playlist.c_str(), "wb");
    if (!m3u) {
        std::perror(playlist.c_str());
        return 1;
    }
    std::fputs("#EXTM3U\n", m3u);
    // Channels 3, 7, 11 and so on get no tvg-id and an added " HD": the guide says "Channel 3",
    // the playlist "Channel 3 HD".
    for (int c = 0; c < channels; ++c) {
        const std::string n = std::to_string(c);
        if (c % 4 == 3)
            std::fprintf(m3u, "#EXTINF:-1 group-title=\"Guide\",Channel %s HD\n", n.c_str());
        else
            std::fprintf(m3u, "#EXTINF:-1 tvg-id=\"ch%s.tv\" group-title=\"Guide\",Channel %s\n", n.c_str(), n.c_str());
        std::fprintf(m3u, "http://stream.example/live/u/p/%d.ts\n", c + 1);
    }
    std::fclose(m3u);
    std::printf("{\"guide\":\"%s\",\"playlist\":\"%s\",\"channels\":%d,\"programmes\":%lld}\n", path.c_str(),
                playlist.c_str(), channels, programmes);
    return 0;
}

}  // namespace

VEXO_GEN("guide", generateGuide);
