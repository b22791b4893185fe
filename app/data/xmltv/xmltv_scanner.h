// A small streaming tag scanner for XMLTV guides: keeps only the programmes of known channels
// inside a time window, never a document tree.
#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vexo {

// One kept programme: seconds since the epoch (UTC) and the title as UTF-8.
struct XmltvProgramme {
    qint64 start = 0;
    qint64 end = 0;
    std::string title;
    bool operator==(const XmltvProgramme &) const = default;
};

// "YYYYMMDDhhmm[ss] [+-hh[:]mm]" to seconds since the epoch; anything behind it is ignored.
std::optional<qint64> parseXmltvTime(std::string_view text);
std::optional<qint64> parseXmltvTime(const QString &text);

// Turns byte pieces into valid UTF-8, replacing malformed sequences with U+FFFD and holding
// back a sequence cut at the end of a piece until the next one arrives.
class Utf8PieceDecoder {
public:
    // Appends the decoded text of `bytes` to `out`.
    void push(std::string_view bytes, std::string &out);
    // The input ended: an unfinished sequence becomes U+FFFD.
    void finish(std::string &out);

private:
    std::string m_pending;
};

class XmltvScanner {
public:
    // Name key of a guide display name; guideNameKey (the playlist's key) when not given.
    using NameKeyFn = std::function<QString(const QString &)>;

    // The carry of an unfinished construct, and the collected text of one element, are capped.
    static constexpr size_t kMaxCarry = 1048576;
    static constexpr size_t kMaxText = 1048576;

    XmltvScanner(qint64 windowStart, const QSet<QString> &channelIds, const QSet<QString> &nameKeys,
                 qint64 windowEnd, NameKeyFn nameKeyOf = {});

    // Feeds the next piece of the document, valid UTF-8, in order.
    void add(std::string_view piece);
    void add(const char *piece) { add(std::string_view(piece)); }
    void add(const std::string &piece) { add(std::string_view(piece)); }
    void add(const QString &piece) {
        const QByteArray utf8 = piece.toUtf8();
        add(std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    // The text has ended: sorts each channel's programmes and keeps one per start.
    void close();

    // Channel id to its programmes, in order of the first programme kept for each channel.
    const std::vector<std::pair<std::string, std::vector<XmltvProgramme>>> &programmes() const {
        return m_programmes;
    }
    const std::vector<XmltvProgramme> *programmesOf(const std::string &channelId) const;
    // Name key to guide channel id, in order of discovery.
    const std::vector<std::pair<std::string, std::string>> &alias() const { return m_alias; }
    qint64 programmeCount() const;

private:
    enum class Capture { None, DisplayName, Title };
    struct Current {
        std::string channel;
        qint64 start = 0;
        qint64 end = 0;
    };

    void scan(std::string_view text);
    void tag(std::string_view body);
    void endTag(std::string_view name);
    void appendText(std::string_view text);

    qint64 m_windowStart;
    qint64 m_windowEnd;
    std::unordered_set<std::string> m_channelIds;
    std::unordered_set<std::string> m_nameKeys;
    NameKeyFn m_nameKeyOf;

    std::vector<std::pair<std::string, std::vector<XmltvProgramme>>> m_programmes;
    std::unordered_map<std::string, size_t> m_programmeSlot;
    std::vector<std::pair<std::string, std::string>> m_alias;
    std::unordered_set<std::string> m_aliasKeys;
    std::unordered_set<std::string> m_matched;

    std::string m_carry;
    std::optional<std::string> m_channel;
    std::vector<std::string> m_displayNames;
    std::optional<Current> m_programme;
    std::optional<std::string> m_title;
    Capture m_capture = Capture::None;
    std::string m_text;
};

// Entity decoding of XMLTV text: the five XML entities and character references; a reference
// to 0, a surrogate or beyond U+10FFFF is dropped. Other entities stay as written.
std::string decodeXmltvEntities(std::string_view text);

}  // namespace vexo
