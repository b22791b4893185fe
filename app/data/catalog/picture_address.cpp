#include "data/catalog/picture_address.h"

#include <QVarLengthArray>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

namespace vexo {

namespace {

// The folders (an address up to its last '/') that addresses share. The table is bounded, so
// that lists full of distinct folders cannot grow it without end: an address whose folder is
// too long or finds no room keeps its whole text. Slots never change once filled, so a slot
// number handed out under the lock can be read by every thread that got it afterwards.
constexpr size_t kFolderSlots = 4096;
constexpr size_t kFolderBytes = 200;

struct FolderTable {
    std::mutex mutex;
    size_t used = 0;
    std::unordered_map<std::string_view, uint16_t> slotOf;  // views into `text`
    uint8_t length[kFolderSlots];
    char text[kFolderSlots][kFolderBytes];
};

FolderTable &folders() {
    // Never freed: catalogs may still read their addresses while static objects are destroyed.
    // Its pages are touched only as slots are filled.
    static FolderTable *table = new FolderTable;
    return *table;
}

// A block: the head, then the bytes of the address past its folder (UTF-8), or the whole text
// as UTF-16 for the rare text that is no valid Unicode (a lone surrogate).
struct Head {
    uint16_t folder;  // kNoFolder, kUtf16 or a slot + 1
    uint16_t unused;
    uint32_t size;  // bytes after the head
};
constexpr uint16_t kNoFolder = 0;
constexpr uint16_t kUtf16 = 0xFFFF;

Head headOf(const char *block) {
    Head h;
    std::memcpy(&h, block, sizeof h);
    return h;
}

char *makeBlock(uint16_t folder, const char *bytes, size_t size) {
    if (size > UINT32_MAX)
        throw std::bad_alloc();
    char *block = static_cast<char *>(std::malloc(sizeof(Head) + size));
    if (!block)
        throw std::bad_alloc();
    const Head h{folder, 0, uint32_t(size)};
    std::memcpy(block, &h, sizeof h);
    if (size)
        std::memcpy(block + sizeof h, bytes, size);
    return block;
}

// The slot of a folder, filled when it is new; kNoFolder when the table has no room for it.
uint16_t folderSlot(std::string_view folder) {
    FolderTable &t = folders();
    // Neighbouring items of one list share their folder: the slot this thread found last is
    // compared before the lock is taken.
    thread_local int last = -1;
    if (last >= 0 && t.length[last] == folder.size() && std::memcmp(t.text[last], folder.data(), folder.size()) == 0)
        return uint16_t(last + 1);
    std::lock_guard lock(t.mutex);
    const auto it = t.slotOf.find(folder);
    if (it != t.slotOf.end()) {
        last = it->second;
        return uint16_t(it->second + 1);
    }
    if (t.used == kFolderSlots)
        return kNoFolder;
    const size_t slot = t.used++;
    std::memcpy(t.text[slot], folder.data(), folder.size());
    t.length[slot] = uint8_t(folder.size());
    t.slotOf.emplace(std::string_view(t.text[slot], folder.size()), uint16_t(slot));
    last = int(slot);
    return uint16_t(slot + 1);
}

bool hasLoneSurrogate(const QString &s) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < n && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

}  // namespace

PictureAddress PictureAddress::fromUtf8(std::string_view utf8) {
    PictureAddress a;
    const size_t cut = utf8.rfind('/');  // '/' is never part of a longer UTF-8 sequence
    const size_t folderSize = cut == std::string_view::npos ? 0 : cut + 1;
    uint16_t folder = kNoFolder;
    if (folderSize > 0 && folderSize <= kFolderBytes)
        folder = folderSlot(utf8.substr(0, folderSize));
    const std::string_view rest = folder == kNoFolder ? utf8 : utf8.substr(folderSize);
    a.m_block = makeBlock(folder, rest.data(), rest.size());
    return a;
}

PictureAddress::PictureAddress(const QString &address) {
    const char16_t *p = reinterpret_cast<const char16_t *>(address.constData());
    const qsizetype n = address.size();
    // Addresses are ASCII nearly always: narrowed here, without QString's conversion.
    QVarLengthArray<char, 256> ascii(n);
    qsizetype i = 0;
    for (; i < n && p[i] < 128; ++i)
        ascii[i] = char(p[i]);
    if (i == n) {
        *this = fromUtf8(std::string_view(ascii.constData(), size_t(n)));
        return;
    }
    if (hasLoneSurrogate(address)) {
        // UTF-8 cannot hold it: kept as it is, so that it reads back unchanged.
        m_block = makeBlock(kUtf16, reinterpret_cast<const char *>(p), size_t(n) * sizeof(char16_t));
        return;
    }
    const QByteArray utf8 = address.toUtf8();
    *this = fromUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
}

PictureAddress::PictureAddress(const std::optional<QString> &address) {
    if (address)
        *this = PictureAddress(*address);
}

PictureAddress::PictureAddress(const PictureAddress &other) {
    if (other.m_block)
        m_block = makeBlock(headOf(other.m_block).folder, other.m_block + sizeof(Head), headOf(other.m_block).size);
}

PictureAddress &PictureAddress::operator=(const PictureAddress &other) {
    if (this != &other)
        *this = PictureAddress(other);
    return *this;
}

PictureAddress &PictureAddress::operator=(PictureAddress &&other) noexcept {
    if (this != &other) {
        std::free(m_block);
        m_block = other.m_block;
        other.m_block = nullptr;
    }
    return *this;
}

PictureAddress::~PictureAddress() { std::free(m_block); }

QString PictureAddress::value() const {
    if (!m_block)
        return QString();
    const Head h = headOf(m_block);
    const char *rest = m_block + sizeof(Head);
    if (h.folder == kUtf16)
        return QString(reinterpret_cast<const QChar *>(rest), qsizetype(h.size / sizeof(char16_t)));
    if (h.folder == kNoFolder)
        return QString::fromUtf8(rest, qsizetype(h.size));
    const FolderTable &t = folders();
    const size_t slot = h.folder - 1u;
    QVarLengthArray<char, 512> utf8;
    utf8.append(t.text[slot], t.length[slot]);
    utf8.append(rest, qsizetype(h.size));
    return QString::fromUtf8(utf8.constData(), utf8.size());
}

bool operator==(const PictureAddress &a, const PictureAddress &b) {
    if (!a.m_block || !b.m_block)
        return !a.m_block && !b.m_block;
    return a.value() == b.value();
}

bool operator==(const PictureAddress &a, const std::optional<QString> &b) {
    if (!a.m_block || !b)
        return !a.m_block && !b;
    return a.value() == *b;
}

bool operator==(const PictureAddress &a, const QString &b) { return a.m_block && a.value() == b; }

}  // namespace vexo
