#pragma once

class QCoreApplication;

// Loads Qt's own Chinese translations (the standard buttons, the input and
// file dialogs) from Qt's translations folder and installs them on `app`,
// which owns them. Call once, before the first window. False when they
// cannot be found: the dialogs then speak English.
bool InstallQtTranslations(QCoreApplication& app);
