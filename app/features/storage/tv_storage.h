// The TV's disks as the TV interface sees them: the readable volumes, the disks that cannot be
// mounted and what the TV can do with disks, all learnt from the TV host over "vexotv/storage".
// Every call has a defined answer when the channel is missing or fails (the desktop has none),
// except the document listing, whose failure reaches its caller.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vexo {

enum class TvDiskFormat { fat32, exfat, ntfs, other, unknown };
enum class TvDiskIssue { none, fat32, unreadable, readOnly };
enum class TvReadMode { permission, picker, none };
enum class TvPickFailure { cancelled, noPicker, otherDisk };

// Lower-cased: none, "" and "fuseblk" are unknown; the FAT, exFAT and NTFS driver names map to
// their format; anything else is other.
TvDiskFormat tvDiskFormatOf(const std::optional<QString> &fileSystem);
// Locations the storage channel reads ("content://…"); all others are local paths.
bool isTvDocumentUri(const QString &location);

// One attached, mounted USB volume.
struct TvVolume {
    static constexpr qint64 kFat32MaxFileBytes = 4294967295LL;

    QString id;     // "usb:" + uuid, else + root, else + dir: stored wherever a disk is named
    QString label;  // "USB" when the disk has none
    QString dir;    // the app's own folder on the disk; never empty
    std::optional<QString> root;  // the disk's top folder, when the TV gives it
    bool readOnly = false;
    std::optional<QString> fs;  // file system as the TV names it
    std::optional<qint64> total;  // size in bytes

    TvDiskFormat format() const { return tvDiskFormatOf(fs); }
    std::optional<qint64> maxFileBytes() const;
    // `root` is not compared: the same disk may be reported with or without it.
    bool operator==(const TvVolume &o) const {
        return id == o.id && dir == o.dir && readOnly == o.readOnly && label == o.label && fs == o.fs &&
               total == o.total;
    }
    bool operator!=(const TvVolume &o) const { return !(*this == o); }
    QString debugText() const;
};
size_t qHash(const TvVolume &volume, size_t seed = 0);

// "FAT32", "exFAT", "NTFS", another file system's own name in capitals; none when unknown.
std::optional<QString> tvDiskFormatName(const TvVolume &volume);

// Attached, but without a file system the TV can read.
struct TvUnreadableDisk {
    QString id;  // "usb:" + uuid, else + label
    QString label;
    bool operator==(const TvUnreadableDisk &o) const { return id == o.id && label == o.label; }
    bool operator!=(const TvUnreadableDisk &o) const { return !(*this == o); }
    QString debugText() const;
};

// Each flag: true, false or unknown (none).
struct TvFormatCaps {
    std::optional<bool> exfatFormat;
    std::optional<bool> exfatMount;
    std::optional<bool> adoptable;
    static TvFormatCaps fromMap(const QVariant &reply);
    bool operator==(const TvFormatCaps &o) const = default;
};

struct TvDocument {
    QString uri;
    QString name;
    bool isDir = false;
    std::optional<qint64> size;
    bool operator==(const TvDocument &o) const = default;
};

struct TvPickResult {
    std::optional<TvPickFailure> failure;
    std::optional<QString> tree;
};

// The storage channel answered with an error (or not at all): only the document listing lets
// it through.
class TvChannelException : public std::runtime_error {
public:
    TvChannelException(QString code, QString message)
        : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()), m_code(std::move(code)),
          m_message(std::move(message)) {}
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// A listing that came back empty-handed: message "unreadable", path the URI asked for.
class TvFileSystemException : public std::runtime_error {
public:
    TvFileSystemException(QString message, QString path)
        : std::runtime_error((message + QStringLiteral(": ") + path).toStdString()), m_message(std::move(message)),
          m_path(std::move(path)) {}
    const QString &message() const { return m_message; }
    const QString &path() const { return m_path; }

private:
    QString m_message;
    QString m_path;
};

class TvStorage : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kChannel = "vexotv/storage";
    static constexpr qint64 writeRetryDelay = 750;
    static constexpr int kWriteTries = 5;
    static constexpr qint64 kExfatAbove = 34493956096LL;  // 32 GiB + 128 MiB
    static constexpr int kReadDocumentMax = 8388608;

    // The process's one storage, made on first use.
    static TvStorage *instance();
    explicit TvStorage(QObject *parent = nullptr);

    // Once per process; later calls return at once.
    QCoro::Task<> init();
    bool initialized() const { return m_initialized; }

    // Asks the TV for its disks again and replaces both lists; see `changed` and `changes`.
    QCoro::Task<> refresh();

    const QList<TvVolume> &volumes() const { return m_volumes; }
    const QList<TvUnreadableDisk> &unreadable() const { return m_unreadable; }
    // All unknown until `init` fetched them.
    TvFormatCaps caps() const { return m_caps.value_or(TvFormatCaps{}); }
    bool hasCaps() const { return m_caps.has_value(); }

    std::optional<TvVolume> byId(const QString &id) const;
    QList<TvVolume> writableDisks() const;
    // The writable volume with the most free bytes (the first of equals; unknown counts as 0).
    std::optional<TvVolume> workDisk() const;
    TvDiskIssue issueOf(const TvVolume &volume) const;
    bool tvCanFormat() const;
    bool tvFormatsExfat(std::optional<qint64> sizeBytes) const;

    QCoro::Task<bool> openStorageSettings();
    QCoro::Task<bool> adoptedDisk();
    QCoro::Task<bool> hasReadAccess();
    QCoro::Task<bool> requestReadAccess();
    QCoro::Task<TvReadMode> readMode();
    QCoro::Task<std::optional<QString>> diskTree(const TvVolume &volume);
    QCoro::Task<TvPickResult> pickDiskTree(const TvVolume &volume);
    QCoro::Task<std::optional<QByteArray>> readDocument(const QString &uri);
    // Throws TvChannelException when the channel fails, TvFileSystemException without a reply.
    QCoro::Task<QList<TvDocument>> listDocuments(const QString &uri);

    // One record of "volumes": a volume (after the write test of a "mounted" disk), or none.
    QCoro::Task<std::optional<TvVolume>> parse(QVariant record);
    static std::optional<TvUnreadableDisk> parseUnreadable(const QVariant &record);

    // Creates `dir`, writes and syncs ".vexo-write-test" in it and deletes it again.
    static bool canWrite(const QString &dir);
    // Replaces the write test (tests inject faults: root writes through any permission). It
    // runs off the UI thread.
    void setWriteTest(std::function<bool(const QString &dir)> test) { m_writeTest = std::move(test); }

    // Tells the listeners of `changes` about one volume without touching the lists.
    void announce(bool added, const TvVolume &volume);

Q_SIGNALS:
    // The end of every refresh that changed a list.
    void changed();
    // One per volume that came (added) or went, by id; delivered after `changed`.
    void changes(bool added, const vexo::TvVolume &volume);
    // A refresh has put its lists in place (changed or not).
    void refreshed();

private:
    void onHostCall(const QString &method);
    QCoro::Task<> awaitNewer(quint64 gen);
    QCoro::Task<bool> writable(QString dir);

    bool m_initialized = false;
    QList<TvVolume> m_volumes;
    // The latest refresh asked for: an older one still reading publishes nothing.
    quint64 m_refreshGen = 0;
    quint64 m_publishedGen = 0;
    QList<TvUnreadableDisk> m_unreadable;
    std::optional<TvFormatCaps> m_caps;
    std::optional<TvReadMode> m_readMode;
    std::function<bool(const QString &)> m_writeTest;
};

}  // namespace vexo

Q_DECLARE_METATYPE(vexo::TvVolume)
