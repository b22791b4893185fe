// What the sheets and dialogs of the shell share: rows of an icon and a text, and the request to
// close with a value that the window's sheet host answers.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace vexo {

struct SheetRow {
    QString id;        // what a tap means to the model
    QString text;
    QString subtitle;  // second line; empty for none
    QString icon;      // glyph name
    QString tone;      // icon colour: "accent" (accent text), "danger", "secondary" or "" (text)
    QString key;       // fixed key for scripts and tests; empty for none
    QString trailing;  // text at the right (a folder's item count); empty for none

    QVariantMap toMap() const;
    bool operator==(const SheetRow &) const = default;
};

class SheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList rows READ rowMaps NOTIFY rowsChanged)
    Q_PROPERTY(QString kind READ kind CONSTANT)
public:
    using QObject::QObject;

    virtual QString title() const = 0;
    // "actions", "folders" or "text": which view the host shows.
    virtual QString kind() const = 0;
    // A view of its own for the host to show, empty for the host's default view.
    virtual QUrl viewUrl() const { return {}; }
    // Whether a tap outside it or going back may close it; false: only its own close does.
    virtual bool dismissible() const { return true; }
    const std::vector<SheetRow> &rows() const { return m_rows; }
    QVariantList rowMaps() const;

    bool isOpen() const { return m_open; }
    // The host closed it (with a value or dismissed); later close requests do nothing.
    void markClosed() { m_open = false; }
    // Asks the host to close with the value (invalid: as if dismissed).
    void close(const QVariant &value = {});

    // A tap on the row with this id.
    Q_INVOKABLE virtual void activate(const QString &rowId) = 0;

Q_SIGNALS:
    void closeRequested(const QVariant &value);
    void rowsChanged();

protected:
    void setRows(std::vector<SheetRow> rows);

private:
    std::vector<SheetRow> m_rows;
    bool m_open = true;
};

}  // namespace vexo
