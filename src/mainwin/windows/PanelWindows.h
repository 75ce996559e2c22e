#pragma once

class frmPaySelect;

namespace mainwin {

// Registers the main window's smaller windows where the main window and its
// commands look for them: the department picker (needed by the load, so
// before the main window is created), and, once it exists, the message
// check behind its Timer2 and message button (frmShowInfo, pausing its
// timers and searching a confirmed checkout's room), the loan window
// ("frmLoan_Info"), the voice broadcast ("frmControl_Play") and the shift
// handover ("frmOver"), and the showing of a bill settled after its checkout
// window had closed (ShowSettledMeanwhile).
void RegisterDepartmentPicker();
void RegisterPanelWindows(frmPaySelect* mainWindow);

} // namespace mainwin
