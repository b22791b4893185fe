// One JSON object file kept in memory and written back whole, debounced, through "<file>.tmp".
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

#include <memory>

namespace vexo {

class ClockTimer;

using Json = nlohmann::ordered_json;

class JsonFile {
public:
    explicit JsonFile(QString path, int debounceMs = 600);
    ~JsonFile();
    JsonFile(const JsonFile &) = delete;
    JsonFile &operator=(const JsonFile &) = delete;

    const QString &path() const { return m_path; }
    int debounceMs() const { return m_debounceMs; }

    // The file's content; owners read and change it in place. Always a JSON object.
    Json &map() { return m_map; }
    const Json &map() const { return m_map; }

    // Reads the file. A missing file or a non-object value leaves the map as it is; a file that
    // cannot be read or decoded gives an empty map. Never fails.
    QCoro::Task<> load();
    // Schedules a write one debounce delay after the latest call.
    void save();
    bool savePending() const;
    // Cancels a scheduled write and writes now. Never fails; a failed write is logged.
    QCoro::Task<> flush();
    // Cancels a scheduled write and removes the file. The map is kept.
    QCoro::Task<> remove();

    // Whether the last load found a file it could not read or decode.
    bool lastLoadFailed() const { return m_lastLoadFailed; }

private:
    void cancelTimer();

    QString m_path;
    int m_debounceMs;
    Json m_map = Json::object();
    std::unique_ptr<ClockTimer> m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_lastLoadFailed = false;
};

// Renames `from` over `to` in one step (rename(2)): a reader sees the old file or the new one.
bool replaceFile(const QString &from, const QString &to);

}  // namespace vexo
