/*
 * Lets the cashier choose one department name from S_Depart and hands it back through the global
 * PassValue2. The constructor fills the list, the confirm button stores the choice and accepts,
 * and cancelling rejects without touching PassValue2. The registered picker clears PassValue2
 * before it opens the dialog, so an empty result means that nothing was chosen.
 */
#include "mainwin/windows/frmSelectAcDepart.h"

#include "core/LoginState.h"
#include "mainwin/MainState.h"
#include "mainwin/windows/PanelGrid.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

frmSelectAcDepart::frmSelectAcDepart(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("入帐部门选择"));
    setFont(mainwin::panels::windowFont());
    Label1 = new QLabel(QStringLiteral("部门选择"), this);
    Combo1 = new QComboBox(this);
    Combo1->setMinimumWidth(220);
    Command1 = new QPushButton(QStringLiteral("确 认"), this);
    Command2 = new QPushButton(QStringLiteral("取 消"), this);
    Command1->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Combo1, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    grid->addLayout(buttons, 1, 0, 1, 2);

    // Rows with an empty name are left out, which keeps the empty string free to mean "no choice".
    for (const db::Row& r : db::AdoConn().query(
             QStringLiteral("SELECT Name FROM S_Depart WHERE Code <> '' AND Name <> '' ORDER BY Name")))
        Combo1->addItem(r.text(QStringLiteral("Name")));
    // A combo box selects its first item as soon as one is added. Resetting the index makes the
    // cashier choose deliberately instead of confirming whichever name sorts first.
    Combo1->setCurrentIndex(-1);
    connect(Command1, &QPushButton::clicked, this, &frmSelectAcDepart::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmSelectAcDepart::Command2_Click);
}

void frmSelectAcDepart::Command1_Click()
{
    // With no current item the text is empty; the dialog then stays open for another try.
    if (Combo1->currentText().isEmpty()) {
        box::MsgBox(QStringLiteral("请选择部门"), box::vbInformation, windowTitle());
        return;
    }
    PassValue2 = Combo1->currentText();
    accept();
}

void frmSelectAcDepart::Command2_Click()
{
    reject();
}

void frmSelectAcDepart::registerPicker()
{
    // exec() blocks until the dialog closes, so PassValue2 is final when it is returned. Without
    // the clear, a cancelled dialog would return the value left by an earlier use.
    mainwin::setDepartmentPicker([] {
        PassValue2.clear();
        frmSelectAcDepart w;
        w.exec();
        return PassValue2;
    });
}
