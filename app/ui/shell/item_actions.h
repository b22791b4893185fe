// The long-press action sheet of a catalogue item (favourites, My List folders, watched state,
// watch history), the My List folder chooser and the one-line text question.
#pragma once

#include "data/catalog/catalog.h"
#include "ui/shell/sheet_model.h"
#include "ui/shell/shell_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace vexo {

class AppState;
class UserStore;

// The items of the list up to and including `item` (by identity) that pass the test; empty when
// the item is not in the list or fails the test.
ItemList videosUpTo(const ItemList &list, const ItemPtr &item, const std::function<bool(const ItemPtr &)> &test);

class ItemActionSheet : public SheetModel {
    Q_OBJECT
public:
    // Reads the favourite and watched states of the item once, from the store.
    ItemActionSheet(ShellCtx ctx, UserStore *store, ItemPtr item, std::optional<QString> currentFolder,
                    std::optional<ItemList> list, QObject *parent = nullptr);

    // As the tile and the title's page name it (the provider's name without its year or tags).
    QString title() const override;
    QString kind() const override { return QStringLiteral("actions"); }
    void activate(const QString &rowId) override;

private:
    std::vector<SheetRow> buildRows();

    ShellCtx m_ctx;
    QPointer<AppState> m_app;
    QPointer<UserStore> m_store;
    ItemPtr m_item;
    std::optional<QString> m_currentFolder;
    bool m_favorite = false;
    ItemList m_upTo;  // the movies "Mark watched up to here" marks
};

class FolderChooser : public SheetModel {
    Q_OBJECT
public:
    FolderChooser(ShellCtx ctx, UserStore *store, std::optional<QString> moveFrom, QObject *parent = nullptr);

    QString title() const override { return m_title; }
    QString kind() const override { return QStringLiteral("folders"); }
    // "fav", "folder:" + a folder id, or "new".
    void activate(const QString &rowId) override;

private:
    static QCoro::Task<> askNewFolder(QPointer<FolderChooser> self, ShellCtx ctx, QPointer<AppState> app,
                                      QPointer<UserStore> store);

    ShellCtx m_ctx;
    QPointer<AppState> m_app;
    QPointer<UserStore> m_store;
    QString m_title;
};

class TextQuestion : public SheetModel {
    Q_OBJECT
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString initial READ initial CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString saveText READ saveText CONSTANT)
public:
    TextQuestion(QString title, QString fieldLabel, QString initial, QObject *parent = nullptr);

    QString title() const override { return m_title; }
    QString kind() const override { return QStringLiteral("text"); }
    QString fieldLabel() const { return m_label; }
    QString initial() const { return m_initial; }
    QString cancelText() const;
    QString saveText() const;
    void activate(const QString &) override {}

    // Save, or the field submitted from the keyboard: closes with the text as typed.
    Q_INVOKABLE void submit(const QString &text) { close(text); }
    Q_INVOKABLE void cancel() { close(); }

private:
    QString m_title, m_label, m_initial;
};

// Without an open profile nothing opens.
QCoro::Task<> showItemActions(ShellCtx ctx, ItemPtr item, std::optional<QString> currentFolder = std::nullopt,
                              std::optional<ItemList> list = std::nullopt);
// Adds the keys to the chosen folder, or moves them there from `moveFrom`; nothing when dismissed
// or when another profile was opened meanwhile.
QCoro::Task<> pickFolderAndAdd(ShellCtx ctx, QStringList keys, std::optional<QString> moveFrom = std::nullopt);
// The text as typed (not trimmed); none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> askText(ShellCtx ctx, QString title, QString fieldLabel, QString initial = {});

}  // namespace vexo
