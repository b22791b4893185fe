/*
 * Keeps folders and files closed to group and others by two means: new ones are created with a
 * narrow mode, and existing ones lose their group and other bits. Folders are built from the
 * topmost missing parent down. Failures come back as false or -1, except in the data folder sweep,
 * which carries on.
 */
#include "core/private_files.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexo {

namespace {

constexpr mode_t kGroupOther = S_IRWXG | S_IRWXO;

void narrow(const QByteArray &path, const struct stat &st) {
    if ((st.st_mode & kGroupOther) == 0)
        return;
    // Clears only the group and other bits: 0755 becomes 0700 and 0644 becomes 0600.
    if (::chmod(path.constData(), st.st_mode & 07700 & ~kGroupOther) != 0)
        logLine(QStringLiteral("store"), QStringLiteral("cannot make %1 private: %2")
                                             .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
}

}  // namespace

bool makePrivateFolder(const QString &path) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QByteArray bytes = QFile::encodeName(clean);
    struct stat st {};
    if (::stat(bytes.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const QString parent = QFileInfo(clean).path();
    // The root is its own parent, which ends the recursion.
    if (parent != clean && !makePrivateFolder(parent))
        return false;
    if (::mkdir(bytes.constData(), 0700) == 0)
        return true;
    // Another process may have created the folder since the stat above, which counts as success if
    // it is a folder.
    return errno == EEXIST && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void makeDataFolderPrivate(const QString &folder) {
    if (!makePrivateFolder(folder))
        return;
    const QByteArray top = QFile::encodeName(folder);
    struct stat st {};
    // lstat does not follow links, so a folder reached through a symlink keeps its mode.
    if (::lstat(top.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        narrow(top, st);
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    for (const QString &name : names) {
        const QByteArray file = QFile::encodeName(QDir(folder).filePath(name));
        if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode))
            narrow(file, st);
    }
}

int openPrivateForWrite(const QString &path) {
    const QByteArray bytes = QFile::encodeName(path);
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    // The mode given to open applies only to a file it creates, so an existing one is narrowed
    // here.
    if (::fstat(fd, &st) == 0 && (st.st_mode & kGroupOther) != 0)
        ::fchmod(fd, st.st_mode & 07700 & ~kGroupOther);
    return fd;
}

}  // namespace vexo
