#pragma once

#include <QDialog>

class QLabel;

// The small wait window shown while a long database conversion runs at
// start-up; it has no code of its own.
class Updataing : public QDialog {
    Q_OBJECT
public:
    explicit Updataing(QWidget* parent = nullptr);

    QLabel* Label1;
};

// Registers the window with the start-up conversions (see Migrations.h).
void installUpdataingWindow();
