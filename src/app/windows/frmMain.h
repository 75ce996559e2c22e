#pragma once

#include <QMainWindow>

class QAction;

// Stands in for the cashier's main window until that window is built: it
// shows who is at the station and offers the shift handover. The start-up
// sequence creates whatever main window is registered (see Startup.h).
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    QAction* mnuPayerApply; // "◆交接班 "

    // "沐澜---收银系统           操作员：" and the cashier's code.
    void RefreshCaption();
    void mnuPayerApply_Click();
};
