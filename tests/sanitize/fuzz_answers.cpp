// libFuzzer target for the readers of what outside servers send that the other targets leave
// out. The first byte picks the reader: the bounded JSON reader, the answers of the two subtitle
// services and of the maker's sync and ratings services, a subtitle ZIP, the subtitle text
// decoder, a router's (IGD) description and SOAP answer, and our HTTP server's request parser.
// Besides the sanitizers' own checks, every result must keep the shape its callers rely on.
#include "core/bounded_json.h"
#include "core/http_server.h"
#include "core/json_file.h"
#include "features/maker_reply.h"
#include "features/media/outside/outside_igd.h"
#include "features/subtitles/opensubtitles_provider.h"
#include "features/subtitles/subsource_provider.h"
#include "player/subtitle_decoding.h"
#include "features/subtitles/subtitle_zip.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace vexo;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

template <typename J>
int depthOf(const J &v) {
    int deepest = 0;
    if (v.is_array() || v.is_object())
        for (const auto &child : v)
            deepest = std::max(deepest, depthOf(child));
    return v.is_array() || v.is_object() ? deepest + 1 : 0;
}

// What any outside JSON goes through: it reads, or it fails, and never nests past the limit.
template <typename J>
J readChecked(const QByteArray &bytes) {
    J value = readBoundedJson<J>(bytes);
    bool threw = false;
    try {
        parseBoundedJson<J>(bytes);
    } catch (const nlohmann::json::exception &) {
        threw = true;
    }
    require(threw == value.is_discarded());
    if (!value.is_discarded())
        require(depthOf(value) <= kMaxJsonDepth);
    return value;
}

SubtitleQuery queryOf(uint8_t pick) {
    SubtitleQuery q;
    q.title = QStringLiteral("The Matrix");
    if (pick & 1)
        q.year = 1999;
    if (pick & 2) {
        q.season = 1;
        q.episode = 2;
    }
    q.languages = {QStringLiteral("tr"), QStringLiteral("en")};
    return q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t pick = data[1];
    // Exactly the input's bytes, without a padded copy that would hide a read past the end.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    switch (data[0] % 8) {
    case 0:
        readChecked<nlohmann::json>(bytes);
        readChecked<Json>(bytes);
        break;
    case 1:
        for (const OnlineSubtitle &s : parseOpenSubtitles(bytes))
            require(s.provider == kOpenSubtitlesId);
        break;
    case 2: {
        const nlohmann::json reply = readChecked<nlohmann::json>(bytes);
        if (reply.is_discarded())
            break;
        subsourcePickTitle(reply, queryOf(pick));
        for (const OnlineSubtitle &s : subsourceParseSubtitles(reply, queryOf(pick))) {
            require(s.provider == kSubSourceId);
            require(s.downloadRef == s.id);
        }
        break;
    }
    case 3: {
        const Json doc = readChecked<Json>(bytes);
        try {
            const MakerReply r = readMakerReply(doc, pick & 1 ? "sync" : "ratings", pick & 1);
            require(r.items.is_array() && r.items.size() <= MakerReply::kMaxItems);
            require(!r.epoch || (pick & 1));
        } catch (const std::runtime_error &) {
        }
        break;
    }
    case 4: {
        SubtitleZipLimits limits;
        limits.entryBytes = 64 * 1024;
        limits.totalBytes = 256 * 1024;
        qint64 total = 0;
        for (const auto &[name, entry] : unzipSubtitles(bytes, limits)) {
            require(!name.isEmpty());
            require(entry.size() <= limits.entryBytes);
            total += entry.size();
        }
        require(total <= limits.totalBytes);
        break;
    }
    case 5: {
        const auto encodings = subtitleEncodings();
        const SubtitleEncoding &chosen = encodings[pick % encodings.size()];
        const DecodedSubtitle decoded = decodeSubtitle(bytes, chosen.id, QStringLiteral("tr"));
        require(!decoded.codepage.isEmpty());
        for (const QString &line : decoded.text.split(u'\n').mid(0, 8))
            if (looksMisdecoded(line, true))
                redecodeLine(line, guessCodepage(line.toLatin1(), QStringLiteral("tr")));
        break;
    }
    case 6: {
        const QString text = QString::fromUtf8(bytes);
        if (const auto service = IgdClient::parseDescription(text, QStringLiteral("http://192.168.1.1:5000/rootDesc.xml"),
                                                             std::nullopt))
            require(!service->controlUrl.isEmpty());
        IgdClient::parseSoapResponse(text);
        break;
    }
    default: {
        HttpServer::Limits limits;
        limits.maxHeadBytes = 2048;
        limits.maxHeaderCount = 16;
        limits.maxBodyBytes = 1024;
        const HttpRequestParse parsed = parseHttpRequest(bytes, limits);
        switch (parsed.kind) {
        case HttpRequestParse::Kind::request:
            require(parsed.headDone && parsed.consumed > 0 && parsed.consumed <= bytes.size());
            require(!parsed.request.method.isEmpty() && parsed.request.body.size() <= limits.maxBodyBytes);
            require(parsed.request.headers.size() <= limits.maxHeaderCount);
            break;
        case HttpRequestParse::Kind::failure:
            require(parsed.status == 400 || parsed.status == 413 || parsed.status == 431 || parsed.status == 501 ||
                    parsed.status == 505);
            break;
        case HttpRequestParse::Kind::more:
            require(bytes.size() <= limits.maxHeadBytes + 4 + limits.maxBodyBytes);
            break;
        }
        break;
    }
    }
    return 0;
}
