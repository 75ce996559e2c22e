#pragma once

// The station's start-up registration: every subsystem's windows where the
// windows that open them by name look for them, the hooks of the later
// subsystems, and the factory of the main window. Called once by main()
// before the start-up sequence (Startup.h), and by the tests that start the
// station as the program does.
void RegisterStationWindows();
