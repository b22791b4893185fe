/*
 * Carries a disk's role over to the volume that replaces it after a format done outside the app. A
 * start call stores a JSON request with the old id, label, size, time and the ids attached at that
 * moment. A later check reads it back, drops it once stale, and looks for a volume that was not
 * attached then, has about the same size and holds none of the app's files. On a match the request
 * is cleared first, then the targets move and the old rows are removed; otherwise it stays for the
 * next check.
 */
#include "features/storage/tv_disk_formatter.h"

#include "core/clock.h"
#include "core/log.h"
#include "data/stores/settings_store.h"
#include "features/adult_guards.h"
#include "features/app_session.h"
#include "features/tv_downloads_adapter.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace vexo {

namespace {

// Reads a field of any JSON type without throwing: null becomes empty text and the number 12
// becomes "12".
QString textOf(const Json &v) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return QString();
    return QString::fromStdString(v.dump());
}

// Must be given a real exception, as rethrowing a null pointer is undefined; the callers pass the
// current one from inside a catch block.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

bool sizeFits(std::optional<qint64> asked, std::optional<qint64> found) {
    if (!asked || !found)
        return true;
    // The gap may reach a twentieth of the larger size: 64000000000 asked and 61000000000 found
    // differ by 3000000000, below the limit of 3200000000, so they fit. An unknown size rules
    // nothing out.
    const qint64 larger = std::max(*asked, *found);
    return std::llabs(*asked - *found) <= larger / TvDiskFormatter::kSizeSlack;
}

TvFormatOutcome outcomeOf(TvDiskFormat format) {
    switch (format) {
    case TvDiskFormat::exfat: return TvFormatOutcome::exfat;
    case TvDiskFormat::fat32: return TvFormatOutcome::fat32;
    default: return TvFormatOutcome::other;
    }
}

// A missing folder lists nothing and so counts as empty, while a single hidden file makes it count
// as used.
bool hasEntries(const QString &folder) {
    return !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

}  // namespace

TvDiskFormatter *TvDiskFormatter::instance() {
    static TvDiskFormatter *formatter = new TvDiskFormatter;  // lives for the process
    return formatter;
}

TvDiskFormatter::TvDiskFormatter(QObject *parent) : QObject(parent) {}

// A set hook has the last word, even when it answers null; every caller has to cope with no store.
SettingsStore *TvDiskFormatter::store() const {
    if (settings)
        return settings();
    AppSession *state = AppSession::instance();
    return state && state->hasSettings() ? &state->settings() : nullptr;
}

TvStorage *TvDiskFormatter::disks() const { return m_storage ? m_storage.data() : TvStorage::instance(); }

bool TvDiskFormatter::holdsOurFiles(const TvVolume &volume) {
    const QDir dir(volume.dir);
    return hasEntries(dir.filePath(QString::fromUtf16(kRecordingsFolderName))) ||
           hasEntries(dir.filePath(QStringLiteral("Vexo Player ") + QString::fromUtf8("İndirilenler")));
}

bool TvDiskFormatter::pending() const {
    const SettingsStore *s = store();
    return s && s->tvDiskFormatting().has_value();
}

QCoro::Task<bool> TvDiskFormatter::start(QString diskId, QString label, std::optional<qint64> total) {
    QPointer<TvDiskFormatter> self(this);
    TvStorage *storage = disks();
    if (SettingsStore *s = store()) {
        // Unreadable disks are noted too: an id listed here can never be taken for the new disk in
        // check.
        Json ids = Json::array();
        for (const TvVolume &v : storage->volumes())
            ids.push_back(v.id.toStdString());
        for (const TvUnreadableDisk &d : storage->unreadable())
            ids.push_back(d.id.toStdString());
        Json request = Json::object();
        request["id"] = diskId.toStdString();
        request["label"] = label.toStdString();
        request["total"] = total ? Json(*total) : Json(nullptr);
        request["at"] = Clock::nowMs();
        request["ids"] = std::move(ids);
        s->setTvDiskFormatting(std::move(request));
    }
    const bool opened = co_await storage->openStorageSettings();
    // The store is looked up again because the settings, like the formatter itself, may have gone
    // during the wait.
    if (!opened && self)
        if (SettingsStore *s = self->store())
            s->setTvDiskFormatting(std::nullopt);
    co_return opened;
}

QCoro::Task<std::optional<TvFormatResult>> TvDiskFormatter::check() {
    SettingsStore *s = store();
    const std::optional<Json> request = s ? s->tvDiskFormatting() : std::nullopt;
    if (!request)
        co_return std::nullopt;
    const Json &r = *request;
    const auto at = r.find("at");
    // Without a whole-number time the request could never expire, so it is dropped at once.
    if (at == r.end() || !at->is_number_integer()) {
        s->setTvDiskFormatting(std::nullopt);
        co_return std::nullopt;
    }
    // Exactly two hours still counts; a time ahead of now is within.
    if (Clock::nowMs() - at->get<qint64>() > kKeepMs) {
        s->setTvDiskFormatting(std::nullopt);
        co_return std::nullopt;
    }
    const QString oldId = r.contains("id") ? textOf(r["id"]) : QString();
    const QString label = r.contains("label") ? textOf(r["label"]) : QString();
    std::optional<qint64> total;
    if (r.contains("total") && r["total"].is_number_integer())
        total = r["total"].get<qint64>();
    QSet<QString> known;
    if (r.contains("ids") && r["ids"].is_array())
        for (const Json &id : r["ids"])
            known.insert(textOf(id));

    TvStorage *storage = disks();
    // While the old id is still attached, mounted or unreadable, the format has not shown its
    // result, so the request is kept.
    if (storage->byId(oldId))
        co_return std::nullopt;
    for (const TvUnreadableDisk &d : storage->unreadable())
        if (d.id == oldId)
            co_return std::nullopt;

    // The first volume to pass wins: with "usb:A" and "usb:B" noted and "usb:B" and "usb:C"
    // attached, B is skipped as known and C is tested for size and files.
    for (const TvVolume &v : storage->volumes()) {
        if (known.contains(v.id) || !sizeFits(total, v.total) || holdsOurFiles(v))
            continue;
        // Cleared before the move suspends, so a second check running meanwhile finds no request
        // and does not move everything twice.
        s->setTvDiskFormatting(std::nullopt);
        // A copy, because a refresh during the wait can replace the list this reference points
        // into.
        const TvVolume volume = v;
        const int moved = co_await moveOver(oldId, volume.id);
        co_return TvFormatResult{outcomeOf(volume.format()), volume.label, volume, moved};
    }

    const auto half = r.find("half");
    if (half != r.end() && half->is_boolean() && half->get<bool>())
        co_return std::nullopt;
    QPointer<TvDiskFormatter> self(this);
    const bool adopted = co_await storage->adoptedDisk();
    if (!adopted || !self)
        co_return std::nullopt;
    SettingsStore *after = self->store();
    if (!after)
        co_return std::nullopt;
    // The marked request keeps its first time, so the two hours are not extended; later checks
    // still look for a new volume but do not report half again.
    Json marked = r;
    marked["half"] = true;
    after->setTvDiskFormatting(std::move(marked));
    co_return TvFormatResult{TvFormatOutcome::half, label, std::nullopt, 0};
}

QCoro::Task<int> TvDiskFormatter::moveOver(QString oldId, QString newId) {
    QPointer<TvDiskFormatter> self(this);
    if (SettingsStore *s = store()) {
        if (s->tvDownloadTarget() == oldId)
            s->setTvDownloadTarget(newId);
        if (s->tvRecordTarget() == oldId)
            s->setTvRecordTarget(newId);
    }
    int moved = 0;

    if (recordings && removeRecording) {
        // The local copy keeps the callable alive across the waits, even if the member is replaced
        // or the formatter destroyed.
        const auto remove = removeRecording;
        // One failed removal ends the recordings pass, but what was counted stays counted and the
        // downloads still get their turn.
        try {
            const QList<TvRecording> all = recordings();
            for (const TvRecording &rec : all) {
                if (!rec.target.startsWith(QStringLiteral("usb:")) || rec.target != oldId)
                    continue;
                co_await remove(rec);
                ++moved;
            }
        } catch (...) {
            logLine(QStringLiteral("disk"), QStringLiteral("recordings of ") + oldId + QStringLiteral(": ") +
                                                errorText(std::current_exception()));
        }
    }
    if (!self)
        co_return moved;

    QList<TvDownload> rows;
    std::function<QCoro::Task<>(QString)> removeOne = removeDownload;
    if (downloads) {
        rows = downloads();
    } else if (TvDownloadsAdapter *front = tvDownloads()) {
        rows = front->items();
        if (!removeOne) {
            QPointer<TvDownloadsAdapter> weak(front);
            removeOne = [weak](QString id) -> QCoro::Task<> {
                // Throwing, not returning, keeps a row that was not removed out of the count.
                if (!weak)
                    throw std::runtime_error("the downloads went away");
                co_await weak->remove(std::move(id));
            };
        }
    }
    if (!removeOne)
        co_return moved;
    for (const TvDownload &row : std::as_const(rows)) {
        if (row.diskId != oldId)
            continue;
        // Caught row by row, so one download that fails does not keep the others in the list.
        try {
            co_await removeOne(row.id);
            ++moved;
        } catch (...) {
            logLine(QStringLiteral("disk"), QStringLiteral("download ") + row.id + QStringLiteral(": ") +
                                                errorText(std::current_exception()));
        }
    }
    co_return moved;
}

}  // namespace vexo
