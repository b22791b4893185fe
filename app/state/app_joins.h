// The hooks that join services to the app state, shared by the desktop and the TV start-up.
#pragma once

namespace vexo {

class AppState;

// Joins the adult lock to the state: its settings, the catalog it guards and the profiles.
void joinAdultLock(AppState *state);
// Once the keyring was unlocked, here or in another program, the profiles and the PIN record
// that it kept shut are read again (and the start profile opens). Coming back to the window
// while it is said locked asks the keyring once more.
void joinKeyringUnlock(AppState *state);

}  // namespace vexo
