// The timer of the user's session that runs the background check of followed series while the
// app is closed: installed while the open Xtream Codes profile follows a series, removed once
// it follows none. Where the session has no systemd user instance nothing is installed and the
// check runs while the app runs only.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include <memory>

namespace vexo {

class AppSession;
class UserTimer;

// The process's timer; none (the default, and in tests that bring none) changes nothing.
void setFollowTimer(std::shared_ptr<UserTimer> timer);
// Brings the timer in line with what `app` follows now.
QCoro::Task<> syncFollowTimer(QPointer<AppSession> app);

}  // namespace vexo
