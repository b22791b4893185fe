// The view context of a view in the real window: its navigator pushes the pages, sheets and
// dialogs, the adult PIN dialogs ask for guarded items, and the root view's question and message
// line answer for it. Installed as the shell's context provider at start-up.
#pragma once

#include "ui/shell/shell_context.h"

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

namespace vexo {

class Navigator;

class WindowShellContext : public ShellContext {
public:
    explicit WindowShellContext(QQuickItem *view);

    bool mounted() const override;
    void dropFocus() override;
    double windowWidth() const override;
    bool onFirstPage() const override;
    QCoro::Task<QVariant> push(PageRoute route) override;
    QCoro::Task<QVariant> showSheet(QObject *model) override;
    QCoro::Task<QVariant> showDialog(QObject *model) override;
    QCoro::Task<bool> adultGate(ItemPtr item) override;
    QCoro::Task<bool> confirm(QString title, QString message, QString yes = {}, QString no = {},
                              bool destructive = false) override;
    void toast(const QString &text, bool error = false) override;
    void leaveRoute() override;
    void popPopups() override;

    QQuickItem *view() const { return m_view; }

private:
    Navigator *navigator() const;
    QCoro::Task<QVariant> showModel(QObject *model, QUrl url, int kind);

    QPointer<QQuickItem> m_view;
    // The route the view sat on when the context was made; mounted while it stays on its stack.
    QPointer<QObject> m_route;
    bool m_hadRoute = false;
};

// Makes every view inside a navigator of the window find its context.
void installWindowShellContext();

}  // namespace vexo
