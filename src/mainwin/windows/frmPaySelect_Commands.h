#pragma once

class frmPaySelect;

namespace mainwin {

// Binds key entry, the toolbar, the timers and the menus to the main
// window's controls, and installs the key-state source of GetPressKey.
// The binding belongs to the window and goes with it.
void BindPaySelectCommands(frmPaySelect* window);

} // namespace mainwin
