/*
 * Stores a finished scan as one compact JSON file and answers short-guide queries from it. The
 * writer builds the whole text in memory, writes it beside the target and swaps it in, so a failed
 * write does not touch the index in use. Reading is lenient: the root must be an object, but parts
 * of the wrong type are passed over one by one. Lookups rely on each list being in start order,
 * which the scanner's close() sets up before the writer runs.
 */
#include "data/xmltv/xmltv_index.h"

#include "data/m3u/m3u_index.h"

#include "core/clock.h"

#include <QFile>

#include <stdexcept>

namespace vexo {

namespace {

// A value that is not a string is kept as its JSON text, so a title stored as the number 24 reads
// as "24".
std::string textOf(const nlohmann::json &v) {
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

// A number written as 5.0 is a float to the JSON library and does not count, so an entry with such
// a time is skipped.
bool isInteger(const nlohmann::json &v) { return v.is_number_integer(); }

}  // namespace

qint64 writeXmltvIndex(const XmltvScanner &scanner, const QString &outputPath, qint64 guideKey,
                       const QString &guideLink) {
    std::string out;
    qint64 count = 0;
    for (const auto &[channel, list] : scanner.programmes())
        count += qint64(list.size());
    // A guess of 48 bytes per programme to save regrowth; longer titles only make the string grow
    // further.
    out.reserve(size_t(count) * 48 + 1024);
    out += "{\"v\":1,\"at\":";
    out += std::to_string(Clock::nowMs());
    out += ",\"src\":";
    appendJsonQuoted(out, guideLink);
    out += ",\"key\":";
    out += std::to_string(guideKey);
    out += ",\"ch\":{";
    bool firstChannel = true;
    for (const auto &[channel, list] : scanner.programmes()) {
        if (list.empty())
            continue;
        if (!firstChannel)
            out += ',';
        firstChannel = false;
        appendJsonQuoted(out, channel);
        out += ":[";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            out += '[';
            out += std::to_string(list[i].start);
            out += ',';
            out += std::to_string(list[i].end);
            out += ',';
            appendJsonQuoted(out, list[i].title);
            out += ']';
        }
        out += ']';
    }
    out += "},\"alias\":{";
    bool firstAlias = true;
    for (const auto &[key, channel] : scanner.alias()) {
        if (!firstAlias)
            out += ',';
        firstAlias = false;
        appendJsonQuoted(out, key);
        out += ':';
        appendJsonQuoted(out, channel);
    }
    out += "}}";

    const QString tmp = outputPath + QStringLiteral(".tmp");
    {
        // The inner block ends the file's life before the rename below, so the file is closed by
        // then.
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the guide index: " + f.errorString().toStdString());
        if (f.write(out.data(), qint64(out.size())) != qint64(out.size()) || !f.flush()) {
            // The reason is taken before close(), which may reset it.
            const std::string why = f.errorString().toStdString();
            f.close();
            QFile::remove(tmp);
            throw std::runtime_error("cannot write the guide index: " + why);
        }
    }
    if (!replaceFile(tmp, outputPath)) {
        QFile::remove(tmp);
        throw std::runtime_error("cannot replace the guide index");
    }
    return count;
}

std::optional<XmltvGuide> XmltvGuide::read(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    // With the last argument false a syntax error gives a discarded value instead of an exception,
    // which the next test catches.
    nlohmann::json doc = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;

    XmltvGuide g;
    if (const auto ch = doc.find("ch"); ch != doc.end() && ch->is_object()) {
        for (auto it = ch->begin(); it != ch->end(); ++it) {
            if (!it->is_array())
                continue;
            std::vector<XmltvProgramme> list;
            list.reserve(it->size());
            for (const auto &item : *it) {
                // Entries are [start, end, title]; extra elements after the third are ignored.
                if (!item.is_array() || item.size() < 3 || !isInteger(item[0]) || !isInteger(item[1]))
                    continue;
                list.push_back(XmltvProgramme{item[0].get<qint64>(), item[1].get<qint64>(), textOf(item[2])});
            }
            // A channel whose entries were all malformed still gets an empty list, which
            // shortEpg() treats as no match for the id.
            g.programmes[it.key()] = std::move(list);
        }
    }
    if (const auto at = doc.find("at"); at != doc.end() && isInteger(*at))
        g.writtenAtMs = at->get<qint64>();
    // Without a usable "at" the default of 0 stays, and this becomes the start of 1970.
    g.writtenAt = QDateTime::fromMSecsSinceEpoch(g.writtenAtMs);
    if (const auto alias = doc.find("alias"); alias != doc.end() && alias->is_object()) {
        for (auto it = alias->begin(); it != alias->end(); ++it)
            g.alias[it.key()] = textOf(*it);
    }
    if (const auto src = doc.find("src"); src != doc.end() && src->is_string())
        g.source = QString::fromStdString(src->get<std::string>());
    if (const auto key = doc.find("key"); key != doc.end() && isInteger(*key))
        g.key = key->get<qint64>();
    return g;
}

std::vector<Json> XmltvGuide::shortEpg(const std::optional<QString> &channelId, int limit,
                                       const std::optional<QString> &nameKey, qint64 nowSec) const {
    const std::vector<XmltvProgramme> *list = nullptr;
    if (channelId) {
        const auto it = programmes.find(channelId->toStdString());
        // An empty list counts as not found, so the name key still gets its chance.
        if (it != programmes.end() && !it->second.empty())
            list = &it->second;
    }
    if (!list && nameKey) {
        const auto a = alias.find(nameKey->toStdString());
        if (a != alias.end()) {
            const auto it = programmes.find(a->second);
            if (it != programmes.end())
                list = &it->second;
        }
    }
    std::vector<Json> out;
    if (!list)
        return out;
    for (const XmltvProgramme &p : *list) {
        // Tested before adding, so a limit of 0 or less gives an empty result.
        if (int(out.size()) >= limit)
            break;
        // With start order kept, what remains begins with the programme now on air, if there is
        // one. At nowSec 1000 and limit 1, the list 500-1000, 1000-1900 gives the second entry.
        if (p.end <= nowSec)
            continue;
        const QByteArray title = QByteArray(p.title.data(), qsizetype(p.title.size())).toBase64();
        Json entry = Json::object();
        entry["title"] = title.toStdString();
        entry["start_timestamp"] = std::to_string(p.start);
        entry["stop_timestamp"] = std::to_string(p.end);
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace vexo
