// One JSON object file kept in memory and written back whole, debounced, through "<file>.tmp".
// A file that is damaged (cut off, not JSON, not an object) is kept aside as
// "<file>.unreadable-<ms>" and the owner starts empty; a file that cannot be read at all (an I/O
// failure) is never written over: the owner's writes are refused instead.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace vexo {

class ClockTimer;

using Json = nlohmann::ordered_json;

class JsonFile {
public:
    explicit JsonFile(QString path, int debounceMs = 600);
    // A scheduled save is written before the file goes.
    ~JsonFile();
    JsonFile(const JsonFile &) = delete;
    JsonFile &operator=(const JsonFile &) = delete;

    const QString &path() const { return m_path; }
    int debounceMs() const { return m_debounceMs; }

    // The file's content; owners read and change it in place. Always a JSON object.
    Json &map() { return m_map; }
    const Json &map() const { return m_map; }

    // Reads the file. A missing file leaves the map as it is; a damaged one is kept aside and
    // gives an empty map; one that cannot be read leaves the map and refuses writes. Never fails.
    QCoro::Task<> load();
    // Schedules a write one debounce delay after the latest call.
    void save();
    bool savePending() const;
    // Cancels a scheduled write and writes now. Never fails; a failed write is logged.
    QCoro::Task<> flush();
    // Cancels a scheduled write and removes the file. The map is kept.
    QCoro::Task<> remove();

    // Whether the last load could not read the file (or keep a damaged one aside): until a
    // load succeeds every write is refused, so that file is never replaced.
    bool lastLoadFailed() const { return m_refuseWrites; }
    // The name a damaged file was kept under by the last load, if it found one.
    const std::optional<QString> &keptAsidePath() const { return m_keptAside; }
    // For a look at another owner's file: nothing is kept aside and nothing is ever written.
    void setReadOnly(bool on) { m_readOnly = on; }
    // Told just before the map is encoded for a write, so an owner that keeps part of its data
    // elsewhere between saves can put it into the map.
    void setBeforeEncode(std::function<void()> hook) { m_beforeEncode = std::move(hook); }

private:
    void cancelTimer();
    bool mayWrite() const;

    QString m_path;
    int m_debounceMs;
    Json m_map = Json::object();
    std::unique_ptr<ClockTimer> m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_refuseWrites = false;
    bool m_readOnly = false;
    std::optional<QString> m_keptAside;
    std::function<void()> m_beforeEncode;
};

// Renames `from` over `to` in one step (rename(2)): a reader sees the old file or the new one.
bool replaceFile(const QString &from, const QString &to);

}  // namespace vexo
