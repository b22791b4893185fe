// vexo-gen playlist OUT [ENTRIES]: a provider-style M3U playlist (live channels with quality
// variants, movies, series episodes), about 200 bytes an entry. 500000 entries make ~100 MB.
#include "gen_registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int generatePlaylist(int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: vexo-gen playlist OUT [ENTRIES]\n");
        return 2;
    }
    const long entries = argc > 1 ? std::atol(argv[1]) : 500000;
    std::FILE *out = std::fopen(argv[0], "wb");
    if (!out) {
        std::perror(argv[0]);
        return 1;
    }
    static const char *const qualities[] = {"", " HD", " FHD", " SD", " 4K", " HEVC"};
    static const char *const liveGroups[] = {"TR | News", "TR | Sports", "DE | Movies", "UK | Kids", "FR | Music"};
    static const char *const movieGroups[] = {"Movies | Action", "Movies | Drama", "Filmler | Komedi", "Movies | 2024"};
    static const char *const seriesGroups[] = {"Series | Crime", "Diziler | Yerli", "Series | Sci-Fi"};
    const char *const host = "http://provider.example:8080";
    std::fprintf(out, "#EXTM3U url-tvg=\"%s/xmltv.php?username=user&password=pass\"\n", host);
    std::string line;
    for (long i = 0; i < entries; ++i) {
        const long kind = i % 10;  // 2 live, 5 movies, 3 episodes
        char buf[512];
        int n;
        if (kind < 2) {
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
            const long show = i / 40;
            n = std::snprintf(buf, sizeof buf,
                              "#EXTINF:-1 tvg-id=\"\" tvg-name=\"Show %ld S%02ld E%02ld\" tvg-logo=\"%s/posters/s%ld.jpg\" "
                              "group-title=\"%s\" tvg-type=\"series\",Show %ld S%02ld E%02ld\n"
                              "%s/series/user/pass/%ld.mp4\n",
                              show, 1 + i % 5, 1 + i % 24, host, show, seriesGroups[i % 3], show, 1 + i % 5, 1 + i % 24,
                              host, i);
        }
        std::fwrite(buf, 1, size_t(n), out);
    }
    std::fclose(out);
    return 0;
}

}  // namespace

VEXO_GEN("playlist", generatePlaylist);
