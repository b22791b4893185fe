// The guard queries of the adult lock.
#include "features/adult_guards.h"

#include "core/worker.h"
#include "data/catalog/adult_catalog.h"
#include "data/stores/profile.h"
#include "features/adult_lock.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include <iterator>

namespace vexo {

namespace {

// A percent-encoded path, decoded; none when an escape is broken or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text) {
    const QByteArray raw = text.toUtf8();
    // Checked by hand because fromPercentEncoding() reports no errors. "a%2Fb" passes and becomes
    // "a/b"; "100%" gives none, since no two hex digits follow the sign.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%')
            continue;
        if (i + 2 >= raw.size() || !isxdigit(uchar(raw[i + 1])) || !isxdigit(uchar(raw[i + 2])))
            return std::nullopt;
        i += 2;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return out;
}

// Whether the text holds " dddd-dd-dd dd.dd" (ASCII digits) after its first unit: what every
// recording's name has, found without the pattern, as a listing asks of every file.
bool hasRecordingStamp(QStringView text) {
    // A 0 stands for any ASCII digit and the other characters for themselves. The size counts the
    // closing null, hence the minus one, which leaves 17.
    static constexpr char16_t kShape[] = u" 0000-00-00 00.00";
    constexpr qsizetype n = std::size(kShape) - 1;
    // Starts at 1 because the pattern in recordingChannelOf needs at least one character of
    // channel name before the stamp.
    for (qsizetype i = 1; i + n <= text.size(); ++i) {
        qsizetype k = 0;
        for (; k < n; ++k) {
            const char16_t c = text[i + k].unicode();
            if (kShape[k] == u'0' ? (c < u'0' || c > u'9') : c != kShape[k])
                break;
        }
        if (k == n)
            return true;
    }
    return false;
}

}  // namespace

// The whole name must fit, with seconds, offset, copy number and extension optional: "News
// 2024-05-01 20.15.30 (-60s) (2).ts" gives "News". The first group is greedy, so in a name with
// two stamps the channel runs up to the last one that fits.
std::optional<QString> recordingChannelOf(const QString &fileName) {
    if (!hasRecordingStamp(fileName))
        return std::nullopt;
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((.+) \d{4}-\d{2}-\d{2} \d{2}\.\d{2}(?:\.\d{2})?(?: \(-\d+s\))?(?: \(\d+\))?(?:\.ts)?)")));
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

// Returns the segment right after the last recordings folder in the path, whether that segment is
// a folder or a file. A path that ends at the recordings folder gives none.
std::optional<QString> recordingFolderOf(const QString &path) {
    static const QRegularExpression sep(QStringLiteral("[/:]"));
    QString p = path;
    // Decoded before the split, so that an encoded slash separates segments too. A path that does
    // not decode is used as it stands, since a plain file name may hold a percent sign.
    if (p.contains(u'%')) {
        if (auto decoded = percentDecoded(p))
            p = *decoded;
    }
    const QString folder = QString::fromUtf16(kRecordingsFolderName);
    // Most paths name no recordings folder at all: they need no cutting into segments.
    if (!p.contains(folder))
        return std::nullopt;
    const QStringList segments = p.split(sep);
    const qsizetype last = segments.lastIndexOf(folder);
    if (last < 0 || last + 1 >= segments.size() || segments[last + 1].isEmpty())
        return std::nullopt;
    return segments[last + 1];
}

// A replaceable hook: readAdultKeys calls whatever is set here, and with nothing set it ends with
// no keys.
AdultLock::KeysReader AdultLock::adultKeysIn = &AdultLock::defaultAdultKeysIn;

QCoro::Task<QSet<QString>> AdultLock::defaultAdultKeysIn(QString folder) {
    return runWorker([folder = std::move(folder)] { return adultTitleKeysInDir(folder); });
}

bool AdultLock::isAdultItem(const CatalogItem &item) const {
    const CatalogPtr c = catalog();
    return c && c->isAdult(item);
}

bool AdultLock::guards(const CatalogItem &item) const { return guarding() && isAdultItem(item); }

bool AdultLock::guardsCategory(Section section, const QString &categoryId) const {
    if (!guarding())
        return false;
    const CatalogPtr c = catalog();
    return c && c->adultCategoryIds(section).contains(categoryId);
}

// The current channel stays in the list even when it is adult, so the list still holds what is
// playing. Without a catalog nothing can be told to be adult, and the list is returned unchanged.
std::vector<ChannelPtr> AdultLock::shownChannels(const std::vector<ChannelPtr> &channels,
                                                 const ChannelPtr &current) const {
    if (showAdult())
        return channels;
    const CatalogPtr c = catalog();
    if (!c)
        return channels;
    std::vector<ChannelPtr> kept;
    kept.reserve(channels.size());
    for (const ChannelPtr &ch : channels) {
        if (!ch)
            continue;
        if (!c->isAdult(*ch) || (current && ch->key == current->key))
            kept.push_back(ch);
    }
    return kept;
}

// Steps through the list from the current channel, wrapping at both ends, and returns the first
// one that may be shown. If the current channel is not in the list, start stays -1, so a step of 1
// begins at index 0.
ChannelPtr AdultLock::zapTarget(const std::vector<ChannelPtr> &channels, const ChannelPtr &current, int step,
                                bool skipGuarded) const {
    const qint64 n = qint64(channels.size());
    if (n == 0 || !current)
        return current;
    qint64 start = -1;
    for (qint64 i = 0; i < n; ++i) {
        if (channels[size_t(i)] && channels[size_t(i)]->key == current->key) {
            start = i;
            break;
        }
    }
    const CatalogPtr c = catalog();
    const bool hideAdult = !showAdult();
    const bool guard = guarding();
    for (qint64 i = 1; i <= n; ++i) {
        // The second modulo is needed because % keeps the sign in C++. With 5 channels, start 0
        // and step -1, the first remainder is -1, and adding 5 gives 4, the last channel.
        const qint64 at = (((start + qint64(step) * i) % n) + n) % n;
        const ChannelPtr &ch = channels[size_t(at)];
        if (!ch)
            continue;
        if (ch->key == current->key)
            return ch;
        // A hidden channel is passed over in any case. A guarded one is passed over only on
        // request; otherwise it is returned and the caller has to deal with the lock.
        const bool adult = c && c->isAdult(*ch);
        if (hideAdult && adult)
            continue;
        if (!skipGuarded || !guard || !adult)
            return ch;
    }
    return current;
}

// --- offline copies

bool AdultLock::guardsCopy(const QString &profileId, const QString &itemKey, std::optional<bool> adult) {
    return guarding() && adultCopy(profileId, itemKey, adult);
}

// Adult copies are listed only when adult content is shown and the lock is open; either one alone
// is not enough.
bool AdultLock::listsCopy(const QString &profileId, const QString &itemKey, std::optional<bool> adult) {
    if (showAdult() && unlocked())
        return true;
    return !adultCopy(profileId, itemKey, adult);
}

// The order of the checks decides. A stored true wins at once; for the active profile the live
// catalog then overrules a stored false; for other profiles that false holds, and only copies with
// no stored mark need the saved lists.
bool AdultLock::adultCopy(const QString &profileId, const QString &itemKey, std::optional<bool> adult) {
    if (adult == true)
        return true;
    const std::optional<QString> active = activeProfileId ? activeProfileId() : std::nullopt;
    if (active && *active == profileId) {
        // The live catalog answers for the active profile, so its saved set is dropped and will be
        // read afresh once another profile is active. This also makes a read still under way
        // discard its result.
        m_adultKeysByProfile.remove(profileId);
        const CatalogPtr c = catalog();
        return c && c->isAdultKey(itemKey);
    }
    if (adult == false)
        return false;
    const std::optional<QSet<QString>> keys = savedAdultKeys(profileId);
    // While the keys are being read the copy counts as adult, so it is guarded until the answer is
    // known.
    return !keys || keys->contains(itemKey);
}

// nullopt means that a read is under way, and an empty set that there are no adult keys. Results
// are kept per profile, so the files are not read again on each query.
std::optional<QSet<QString>> AdultLock::savedAdultKeys(const QString &profileId) {
    if (const auto it = m_adultKeysByProfile.constFind(profileId); it != m_adultKeysByProfile.constEnd())
        return *it;
    const std::optional<QString> support = supportFolder ? supportFolder() : std::nullopt;
    // Not cached, unlike the empty sets below, so the folder is asked for again on the next call.
    if (!support || support->isEmpty())
        return QSet<QString>();
    // The id comes from a stored copy: it must not lead the read out of the catalog folder.
    if (!Profile::isValidId(profileId)) {
        m_adultKeysByProfile.insert(profileId, QSet<QString>());
        return QSet<QString>();
    }
    const QString folder = *support + QStringLiteral("/catalog/") + profileId;
    const QDir dir(folder);
    if (!dir.exists(QStringLiteral("get_vod_streams.json")) && !dir.exists(QStringLiteral("get_series.json"))) {
        m_adultKeysByProfile.insert(profileId, QSet<QString>());
        return QSet<QString>();
    }
    // The pending mark must be in place before the read starts: it keeps further calls from
    // starting a second read, and readAdultKeys stores its result only where it finds the mark.
    m_adultKeysByProfile.insert(profileId, std::nullopt);
    readAdultKeys(profileId, folder);
    return std::nullopt;
}

QCoro::Task<> AdultLock::readAdultKeys(QString profileId, QString folder) {
    QPointer<AdultLock> self(this);
    QSet<QString> keys;
    try {
        if (adultKeysIn)
            keys = co_await adultKeysIn(folder);
    } catch (...) {
        keys.clear();
    }
    if (!self)
        co_return;
    // Looked up only after the wait, because the map may have changed meanwhile and an older
    // iterator could be invalid. Only an entry that is still pending is filled.
    const auto it = m_adultKeysByProfile.find(profileId);
    if (it == m_adultKeysByProfile.end() || it->has_value())
        co_return;  // dropped meanwhile (the profile became active)
    *it = std::move(keys);
    // Copies that counted as adult during the read may now be judged differently, so listeners
    // have to ask again.
    notify();
}

// --- recordings

bool AdultLock::adultRecording(const QString &channelName, const std::optional<QString> &channelKey,
                               bool adult) const {
    // The mark stored with the recording wins and needs no catalog. After that a channel key is
    // preferred, and the name is used only when there is no key.
    if (adult)
        return true;
    const CatalogPtr c = catalog();
    if (!c)
        return false;
    return channelKey ? c->isAdultKey(*channelKey) : c->isAdultChannelName(channelName);
}

bool AdultLock::guardsRecording(const QString &channelName, bool adult,
                                const std::optional<QString> &channelKey) const {
    return guarding() && adultRecording(channelName, channelKey, adult);
}

bool AdultLock::listsRecording(const QString &channelName, bool adult,
                               const std::optional<QString> &channelKey) const {
    if (showAdult() && unlocked())
        return true;
    return !adultRecording(channelName, channelKey, adult);
}

bool AdultLock::adultFolder(const QString &name) const {
    if (m_adultFolders.contains(name))
        return true;
    const CatalogPtr c = catalog();
    return c && c->isAdultChannelFolder(name);
}

// Inside a recordings folder the channel's folder alone decides and the file name is not looked
// at. Elsewhere a file is judged by the channel in its name, and a directory never counts as a
// recording.
bool AdultLock::adultRecordingFile(const QString &path, const QString &name, bool isDir) const {
    if (const std::optional<QString> folder = recordingFolderOf(path))
        return adultFolder(*folder);
    if (isDir)
        return false;
    const std::optional<QString> channel = recordingChannelOf(name);
    return channel && adultFolder(*channel);
}

bool AdultLock::guardsRecordingFile(const QString &path, const QString &name, bool isDir) const {
    return guarding() && adultRecordingFile(path, name, isDir);
}

// Follows the setting for showing adult content, whereas guardsRecordingFile follows the lock, so
// a file can be shown and still be guarded.
bool AdultLock::hidesRecordingFile(const QString &path, const QString &name, bool isDir) const {
    return !showAdult() && adultRecordingFile(path, name, isDir);
}

}  // namespace vexo
