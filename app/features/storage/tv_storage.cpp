/*
 * Keeps the list of attached USB disks in step with the TV host and answers questions about them.
 * Setup registers a handler for the host's calls, asks once what the TV can do with disks, then
 * refreshes; a change reported by the host starts another refresh. A refresh turns each host
 * record into a volume, after a write test, or into an unreadable disk, and publishes both lists
 * together. Refreshes can overlap because they suspend, so each carries a number and only the
 * newest one publishes. The remaining calls each put one question to the host and turn a failed
 * answer into a fixed result, except the document listing, which throws.
 */
#include "features/storage/tv_storage.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/text_helpers.h"
#include "platform/host_link.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtConcurrent>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

const QString kChannelName = QString::fromLatin1(TvStorage::kChannel);

// Checks the stored type first, as QVariant would otherwise convert a number to text and hide a
// malformed record.
std::optional<QString> textOf(const QVariant &v) {
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

// A plain toBool would also accept a nonzero number or the text "true"; here only a real boolean
// counts.
bool exactlyTrue(const QVariant &v) { return v.typeId() == QMetaType::Bool && v.toBool(); }

std::optional<qint64> integerOf(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    // A value above the signed range would turn negative in the cast, so it is treated as no
    // number. Floating-point values are refused as well, by the default case.
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v.toULongLong());
    default:
        return std::nullopt;
    }
}

// Accepts both Qt map types, so the parsers below need to handle only one; a hash is copied entry
// by entry.
std::optional<QVariantMap> mapOf(const QVariant &v) {
    if (v.typeId() == QMetaType::QVariantMap)
        return v.toMap();
    if (v.typeId() == QMetaType::QVariantHash) {
        QVariantMap m;
        const QVariantHash h = v.toHash();
        for (auto it = h.begin(); it != h.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }
    return std::nullopt;
}

// Trimmed before the test, so a label of blanks also becomes "USB".
QString labelOf(const QVariantMap &m) {
    const QString label = textOf(m.value(u"label"_s)).value_or(QString()).trimmed();
    return label.isEmpty() ? u"USB"_s : label;
}

// A reply the caller may read: a value, not an error or a method the host lacks.
bool answered(const abi::MethodResult &r) { return r.isValue(); }

// An error, a method the host lacks and a value that is not a boolean all come out as false.
bool replyTrue(const abi::MethodResult &r) { return answered(r) && exactlyTrue(r.value); }

}  // namespace

TvDiskFormat tvDiskFormatOf(const std::optional<QString> &fileSystem) {
    if (!fileSystem)
        return TvDiskFormat::unknown;
    const QString fs = fileSystem->toLower();
    if (fs.isEmpty() || fs == "fuseblk"_L1)
        return TvDiskFormat::unknown;
    if (fs == "vfat"_L1 || fs == "msdos"_L1 || fs == "fat"_L1 || fs == "fat32"_L1)
        return TvDiskFormat::fat32;
    if (fs == "exfat"_L1 || fs == "texfat"_L1 || fs == "sdfat"_L1)
        return TvDiskFormat::exfat;
    if (fs == "ntfs"_L1 || fs == "ntfs3"_L1 || fs == "tntfs"_L1 || fs == "ufsd"_L1)
        return TvDiskFormat::ntfs;
    return TvDiskFormat::other;
}

bool isTvDocumentUri(const QString &location) { return location.startsWith("content://"_L1); }

// FAT32 keeps a file's length in 32 bits, which gives 4294967295 bytes at most. No value means no
// limit is known here, also for a disk whose format is unknown.
std::optional<qint64> TvVolume::maxFileBytes() const {
    if (format() == TvDiskFormat::fat32)
        return kFat32MaxFileBytes;
    return std::nullopt;
}

QString TvVolume::debugText() const {
    QString s = u"TvVolume("_s + id + u", "_s + label;
    if (readOnly)
        s += u", ro"_s;
    if (fs)
        s += u", "_s + *fs;
    return s + u')';
}

// Hashes the fields that equality compares and leaves out root, since equal volumes must have
// equal hashes. The extra flag separates a missing file system from an empty name, and -1 stands
// for an unknown size, which parse never stores as a number.
size_t qHash(const TvVolume &v, size_t seed) {
    return qHashMulti(seed, v.id, v.dir, v.readOnly, v.label, v.fs.value_or(QString()), v.fs.has_value(),
                      v.total.value_or(-1));
}

std::optional<QString> tvDiskFormatName(const TvVolume &volume) {
    switch (volume.format()) {
    case TvDiskFormat::fat32:
        return u"FAT32"_s;
    case TvDiskFormat::exfat:
        return u"exFAT"_s;
    case TvDiskFormat::ntfs:
        return u"NTFS"_s;
    case TvDiskFormat::other:
        // Reading fs needs no test here: a volume without one has the format unknown and never
        // reaches this case.
        return volume.fs->toUpper();
    case TvDiskFormat::unknown:
        break;
    }
    return std::nullopt;
}

QString TvUnreadableDisk::debugText() const { return u"TvUnreadableDisk("_s + id + u", "_s + label + u')'; }

TvFormatCaps TvFormatCaps::fromMap(const QVariant &reply) {
    TvFormatCaps caps;
    const std::optional<QVariantMap> m = mapOf(reply);
    if (!m)
        return caps;
    // A missing key yields an invalid variant, so it ends as unknown and not as false; the callers
    // below treat those two differently.
    auto flag = [&](const char *key) -> std::optional<bool> {
        const QVariant v = m->value(QString::fromLatin1(key));
        if (v.typeId() == QMetaType::Bool)
            return v.toBool();
        return std::nullopt;
    };
    caps.exfatFormat = flag("exfatFormat");
    caps.exfatMount = flag("exfatMount");
    caps.adoptable = flag("adoptable");
    return caps;
}

TvStorage *TvStorage::instance() {
    static TvStorage *s = new TvStorage;
    return s;
}

TvStorage::TvStorage(QObject *parent) : QObject(parent), m_writeTest(&TvStorage::canWrite) {}

QCoro::Task<> TvStorage::init() {
    if (m_initialized)
        co_return;
    // Set before the first wait, so a second call cannot register the handler twice. That second
    // call returns at once and may find the lists still empty.
    m_initialized = true;
    QPointer<TvStorage> self(this);
    // Registered before the first refresh, so a change reported while that runs starts a newer
    // one. The handler can outlive the storage, hence the guarded pointer.
    serveChannel(kChannelName, [self](const abi::MethodCall &call, abi::Reply reply) {
        // Every call the host makes gets an empty answer, an unknown one too.
        reply(abi::MethodResult::success());
        if (self)
            self->onHostCall(call.method);
    });
    if (!m_caps) {
        const abi::MethodResult r = co_await callHost(kChannelName, u"formatCaps"_s);
        if (!self)
            co_return;
        // A failed query stores caps with every flag unknown, so hasCaps is true afterwards even
        // though nothing was learnt.
        m_caps = answered(r) ? TvFormatCaps::fromMap(r.value) : TvFormatCaps{};
    }
    co_await refresh();
    if (self)
        logLine(u"disk"_s, u"storage.init: %1 volumes, %2 unreadable"_s.arg(m_volumes.size()).arg(m_unreadable.size()));
}

void TvStorage::onHostCall(const QString &method) {
    // The task is not awaited: a QCoro task starts running when called and carries on after its
    // handle is dropped.
    if (method == "volumesChanged"_L1)
        refresh();
}

QCoro::Task<> TvStorage::refresh() {
    QPointer<TvStorage> self(this);
    // The number decides who may publish. If refresh 1 is waiting when refresh 2 starts, refresh 1
    // wakes, sees 2 here, and leaves the lists to it.
    const quint64 gen = ++m_refreshGen;
    const abi::MethodResult r = co_await callHost(kChannelName, u"volumes"_s);
    if (!self)
        co_return;
    if (gen != m_refreshGen) {
        co_await awaitNewer(gen);
        co_return;
    }
    // A failed call reads as no disks at all: both lists are emptied and the volumes known before
    // are reported as gone.
    const QVariantList records = answered(r) ? r.value.toList() : QVariantList();

    QList<TvVolume> volumes;
    QList<TvUnreadableDisk> unreadable;
    for (const QVariant &record : records) {
        // Tried first because it needs no write test; the two parsers accept different states, so
        // a record never fits both.
        if (std::optional<TvUnreadableDisk> disk = parseUnreadable(record)) {
            const bool seen = std::any_of(unreadable.begin(), unreadable.end(),
                                          [&](const TvUnreadableDisk &d) { return d.id == disk->id; });
            if (!seen)
                unreadable.append(*disk);
            continue;
        }
        // The write test suspends and can take seconds, so both the storage's life and the refresh
        // number are checked again after it.
        std::optional<TvVolume> volume = co_await parse(record);
        if (!self)
            co_return;
        // Overlapping refreshes: a stale list would tell of disks gone and back.
        if (gen != m_refreshGen) {
            co_await awaitNewer(gen);
            co_return;
        }
        if (!volume)
            continue;
        const bool seen =
            std::any_of(volumes.begin(), volumes.end(), [&](const TvVolume &v) { return v.id == volume->id; });
        if (!seen)
            volumes.append(*volume);
    }

    const QList<TvVolume> before = m_volumes;
    const QList<TvUnreadableDisk> unreadableBefore = m_unreadable;
    m_volumes = volumes;
    m_unreadable = unreadable;
    // Must be set before the signal below, because overtaken refreshes wake on that signal and
    // compare this number.
    m_publishedGen = gen;
    Q_EMIT refreshed();
    // The comparison includes the order, so the same disks listed in another order still raise
    // changed, though without any event per volume.
    if (volumes == before && unreadable == unreadableBefore)
        co_return;

    // Events go by id alone. From A and B to B and C this gives C added, then A removed; a disk
    // that only turned read-only appears in neither loop and is told through changed alone.
    QList<std::pair<bool, TvVolume>> events;
    auto hasId = [](const QList<TvVolume> &list, const QString &id) {
        return std::any_of(list.begin(), list.end(), [&](const TvVolume &v) { return v.id == id; });
    };
    for (const TvVolume &v : volumes)
        if (!hasId(before, v.id))
            events.append({true, v});
    for (const TvVolume &v : before)
        if (!hasId(volumes, v.id))
            events.append({false, v});

    Q_EMIT changed();
    if (!events.isEmpty()) {
        // Listeners hear of the disks after the lists were replaced and the notifiers ran.
        QMetaObject::invokeMethod(
            this,
            [self, events] {
                // Tested before each event, since a listener may destroy the storage while
                // handling the one before.
                for (const auto &[added, volume] : events) {
                    if (!self)
                        return;
                    Q_EMIT self->changes(added, volume);
                }
            },
            Qt::QueuedConnection);
    }
}

// A refresh overtaken by a later one returns once that one has put its lists in place, so a
// caller still reads lists at least as new as its own call.
QCoro::Task<> TvStorage::awaitNewer(quint64 gen) {
    QPointer<TvStorage> self(this);
    // The signal carries no number, so the loop compares again after each wake. Refresh 1 stops
    // waiting once 2 is published, as 2 is not below 1.
    while (self && m_publishedGen < gen)
        co_await qCoro(this, &TvStorage::refreshed);
}

std::optional<TvUnreadableDisk> TvStorage::parseUnreadable(const QVariant &record) {
    const std::optional<QVariantMap> m = mapOf(record);
    if (!m)
        return std::nullopt;
    const std::optional<QString> state = textOf(m->value(u"state"_s));
    if (!state || (*state != "unmountable"_L1 && *state != "nofs"_L1))
        return std::nullopt;
    // Internal storage and the primary volume are left out, so an unmountable one is never offered
    // as a USB disk.
    if (!exactlyTrue(m->value(u"removable"_s)) || exactlyTrue(m->value(u"primary"_s)))
        return std::nullopt;
    TvUnreadableDisk disk;
    disk.label = labelOf(*m);
    const QString uuid = textOf(m->value(u"uuid"_s)).value_or(QString());
    // The raw label is used, not the "USB" shown in its place, or all nameless disks would share
    // one id. With no uuid or label and the device "dev1", the id becomes "usb:dev1".
    QString key = uuid.isEmpty() ? textOf(m->value(u"label"_s)).value_or(QString()) : uuid;
    // A blank disk names neither: its device tells two of them apart.
    if (key.isEmpty())
        key = textOf(m->value(u"device"_s)).value_or(QString());
    disk.id = u"usb:"_s + key;
    return disk;
}

// The record is taken by value because the coroutine suspends in the write test and a reference
// could dangle by then.
QCoro::Task<std::optional<TvVolume>> TvStorage::parse(QVariant record) {
    const std::optional<QVariantMap> m = mapOf(record);
    if (!m)
        co_return std::nullopt;
    const QString dir = textOf(m->value(u"dir"_s)).value_or(QString());
    const std::optional<QString> state = textOf(m->value(u"state"_s));
    if (dir.isEmpty() || !exactlyTrue(m->value(u"removable"_s)) || exactlyTrue(m->value(u"primary"_s)))
        co_return std::nullopt;
    if (!state || (*state != "mounted"_L1 && *state != "mounted_ro"_L1))
        co_return std::nullopt;

    TvVolume v;
    v.dir = dir;
    v.root = textOf(m->value(u"root"_s));
    v.label = labelOf(*m);
    if (std::optional<QString> fs = textOf(m->value(u"fs"_s)); fs && !fs->isEmpty())
        v.fs = fs;
    // A size of zero or less is kept as unknown; TvDiskFormatter would otherwise compare it and
    // reject the disk as a different size.
    if (std::optional<qint64> total = integerOf(m->value(u"total"_s)); total && *total >= 1)
        v.total = total;
    const QString uuid = textOf(m->value(u"uuid"_s)).value_or(QString());
    v.id = u"usb:"_s + (!uuid.isEmpty() ? uuid : v.root ? *v.root : dir);
    // A disk mounted read-only skips the write test, and with it the retries and their delays.
    v.readOnly = *state == "mounted_ro"_L1 || !(co_await writable(dir));
    co_return v;
}

QCoro::Task<bool> TvStorage::writable(QString dir) {
    QPointer<TvStorage> self(this);
    // Copied because each try runs on another thread and the member may be replaced or destroyed
    // meanwhile.
    const std::function<bool(const QString &)> test = m_writeTest;
    for (int attempt = 1; attempt <= kWriteTries; ++attempt) {
        // Off the UI thread: a slow disk's sync must not hold the screen.
        const bool ok = co_await QtConcurrent::run([test, dir] { return test(dir); });
        if (ok)
            co_return true;
        // No wait follows the last try: five tries have four pauses of 750 ms, so a disk that
        // keeps refusing costs 3 seconds plus the tests themselves.
        if (attempt == kWriteTries || !self)
            break;
        co_await Clock::delay(writeRetryDelay);
    }
    co_return false;
}

bool TvStorage::canWrite(const QString &dir) {
    if (!QDir().mkpath(dir))
        return false;
    QFile f(QDir(dir).filePath(u".vexo-write-test"_s));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Flush only hands the bytes to the system; fsync forces them onto the disk, where a failing
    // device shows its error. It needs the open handle, so it comes before close.
    bool ok = f.write("ok") == 2 && f.flush() && ::fsync(f.handle()) == 0;
    f.close();
    // Remove stands first so that the test file is deleted even after a failed write; a delete
    // that fails also makes the disk count as not writable.
    ok = f.remove() && ok;
    return ok;
}

// Answers a copy, which stays valid when a later refresh replaces the list.
std::optional<TvVolume> TvStorage::byId(const QString &id) const {
    for (const TvVolume &v : m_volumes)
        if (v.id == id)
            return v;
    return std::nullopt;
}

QList<TvVolume> TvStorage::writableDisks() const {
    QList<TvVolume> out;
    for (const TvVolume &v : m_volumes)
        if (!v.readOnly)
            out.append(v);
    return out;
}

std::optional<TvVolume> TvStorage::workDisk() const {
    std::optional<TvVolume> best;
    qint64 bestFree = 0;
    for (const TvVolume &v : writableDisks()) {
        const qint64 free = diskFreeBytes(v.dir).value_or(0);
        // The first disk is taken even with 0 bytes free, so there is an answer whenever a
        // writable disk exists. With 0, 5 and 5 bytes free, the second one wins.
        if (!best || free > bestFree) {
            best = v;
            bestFree = free;
        }
    }
    return best;
}

TvDiskIssue TvStorage::issueOf(const TvVolume &volume) const {
    if (volume.readOnly)
        return TvDiskIssue::readOnly;
    // FAT32 is an issue unless the TV is known not to mount exFAT; an unknown flag differs from
    // false and so still reports it. Read-only is tested first and hides this issue.
    if (volume.format() == TvDiskFormat::fat32 && caps().exfatMount != false)
        return TvDiskIssue::fat32;
    return TvDiskIssue::none;
}

// An empty optional is not equal to false, so an unknown flag counts as yes.
bool TvStorage::tvCanFormat() const { return caps().adoptable != false; }

bool TvStorage::tvFormatsExfat(std::optional<qint64> sizeBytes) const {
    const TvFormatCaps c = caps();
    // Formatting as exFAT must be known to work, while an unknown adoptable flag or size does not
    // stand in the way. A disk of exactly 34493956096 bytes is refused; one byte more passes.
    return c.exfatFormat == true && c.adoptable != false && (!sizeBytes || *sizeBytes > kExfatAbove);
}

QCoro::Task<bool> TvStorage::openStorageSettings() {
    co_return replyTrue(co_await callHost(kChannelName, u"openStorageSettings"_s));
}

QCoro::Task<bool> TvStorage::adoptedDisk() { co_return replyTrue(co_await callHost(kChannelName, u"adoptedDisk"_s)); }

QCoro::Task<bool> TvStorage::hasReadAccess() {
    co_return replyTrue(co_await callHost(kChannelName, u"hasReadAccess"_s));
}

QCoro::Task<bool> TvStorage::requestReadAccess() {
    co_return replyTrue(co_await callHost(kChannelName, u"requestReadAccess"_s));
}

QCoro::Task<TvReadMode> TvStorage::readMode() {
    if (m_readMode)
        co_return *m_readMode;
    QPointer<TvStorage> self(this);
    const abi::MethodResult r = co_await callHost(kChannelName, u"readMode"_s);
    // Only a real answer is remembered; after a failed call the caller gets permission and the
    // next call asks the host again.
    if (!answered(r))
        co_return TvReadMode::permission;
    const QString mode = textOf(r.value).value_or(QString());
    // An unrecognised answer also means permission, but unlike a failed call it is kept for good.
    const TvReadMode answer = mode == "picker"_L1 ? TvReadMode::picker
                              : mode == "none"_L1 ? TvReadMode::none
                                                  : TvReadMode::permission;
    if (self)
        self->m_readMode = answer;
    co_return answer;
}

QCoro::Task<std::optional<QString>> TvStorage::diskTree(const TvVolume &volume) {
    const abi::MethodResult r = co_await callHost(kChannelName, u"diskTree"_s, QVariantMap{{u"dir"_s, volume.dir}});
    if (!answered(r))
        co_return std::nullopt;
    const std::optional<QString> tree = textOf(r.value);
    if (!tree || tree->isEmpty())
        co_return std::nullopt;
    co_return tree;
}

QCoro::Task<TvPickResult> TvStorage::pickDiskTree(const TvVolume &volume) {
    const abi::MethodResult r =
        co_await callHost(kChannelName, u"pickDiskTree"_s, QVariantMap{{u"dir"_s, volume.dir}});
    // A host that cannot take the call is reported like a TV without a picker.
    if (!answered(r))
        co_return TvPickResult{TvPickFailure::noPicker, std::nullopt};
    const QVariantMap m = mapOf(r.value).value_or(QVariantMap());
    // A tree wins over an error sent along with it; a reply with neither, or with an unknown
    // error, ends as cancelled.
    if (const std::optional<QString> tree = textOf(m.value(u"tree"_s)); tree && !tree->isEmpty())
        co_return TvPickResult{std::nullopt, tree};
    const QString error = textOf(m.value(u"error"_s)).value_or(QString());
    if (error == "noPicker"_L1)
        co_return TvPickResult{TvPickFailure::noPicker, std::nullopt};
    if (error == "otherDisk"_L1)
        co_return TvPickResult{TvPickFailure::otherDisk, std::nullopt};
    co_return TvPickResult{TvPickFailure::cancelled, std::nullopt};
}

QCoro::Task<std::optional<QByteArray>> TvStorage::readDocument(const QString &uri) {
    const abi::MethodResult r = co_await callHost(kChannelName, u"readDocument"_s,
                                                  QVariantMap{{u"uri"_s, uri}, {u"max"_s, kReadDocumentMax}});
    // A reply of another type counts as unread, while an empty byte array is a valid, empty
    // document.
    if (!answered(r) || r.value.typeId() != QMetaType::QByteArray)
        co_return std::nullopt;
    co_return r.value.toByteArray();
}

QCoro::Task<QList<TvDocument>> TvStorage::listDocuments(const QString &uri) {
    const abi::MethodResult r = co_await callHost(kChannelName, u"listDocuments"_s, QVariantMap{{u"uri"_s, uri}});
    if (r.isError())
        throw TvChannelException(r.errorCode, r.errorMessage);
    if (r.isNotImplemented())
        throw TvChannelException(u"notImplemented"_s, u"listDocuments"_s);
    // A null reply means the folder could not be read and throws, while an empty list is returned
    // as an empty folder.
    if (!r.value.isValid() || r.value.isNull())
        throw TvFileSystemException(u"unreadable"_s, uri);
    QList<TvDocument> out;
    for (const QVariant &element : r.value.toList()) {
        const std::optional<QVariantMap> m = mapOf(element);
        if (!m)
            continue;
        const std::optional<QString> docUri = textOf(m->value(u"uri"_s));
        const std::optional<QString> name = textOf(m->value(u"name"_s));
        // An entry without a uri or name is skipped and the rest of the listing is kept; a missing
        // size alone leaves only the size unknown.
        if (!docUri || !name)
            continue;
        TvDocument d;
        d.uri = *docUri;
        d.name = *name;
        d.isDir = exactlyTrue(m->value(u"dir"_s));
        d.size = integerOf(m->value(u"size"_s));
        out.append(d);
    }
    co_return out;
}

// Listeners run before this returns, unlike the events of a refresh, which are queued.
void TvStorage::announce(bool added, const TvVolume &volume) { Q_EMIT changes(added, volume); }

}  // namespace vexo
