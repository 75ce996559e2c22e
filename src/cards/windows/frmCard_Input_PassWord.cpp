/*
 * Asks for a password in a modal dialog, with the shared string InputPassWord carrying the prompt
 * in and the answer out. The constructor takes the prompt from that string and empties it, and
 * confirming writes the typed text back. The prompt must therefore be in place before the dialog
 * is constructed, and the answer read before the next prompt goes in.
 */
#include "cards/windows/frmCard_Input_PassWord.h"

#include "app/windows/EntryKeys.h"
#include "cards/CardDialogVars.h"
#include "mainwin/TaskWindows.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmCard_Input_PassWord::frmCard_Input_PassWord(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("密码输入"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    QFont big = font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 6);
    const QString darkRed = QStringLiteral("color: #800000;");

    Label1 = new QLabel(QStringLiteral("请输入密码"), this);
    Label1->setFont(big);
    Label1->setStyleSheet(darkRed);
    Text1 = new QLineEdit(this);
    Text1->setFont(big);
    Text1->setStyleSheet(darkRed);
    ShowAsStars(Text1);
    Text1->installEventFilter(this);
    Command1 = new QPushButton(QStringLiteral("确定"), this);
    Command2 = new QPushButton(QStringLiteral("取消"), this);
    // Enter belongs to the password box, which confirms only with a password.
    for (QPushButton* b : {Command1, Command2}) b->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2});

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Label1);
    all->addWidget(Text1);
    all->addLayout(buttons);
    // Measured while the label still holds its default text, and at least 320 wide; the prompt set
    // below does not resize the window.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));

    connect(Command1, &QPushButton::clicked, this, &frmCard_Input_PassWord::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    // From here every way out but confirming leaves the empty text behind.
    Label1->setText(cards::InputPassWord());
    // The label has its text by now. A prompt left in the string would reach the caller as the
    // password after a cancel.
    cards::InputPassWord().clear();
}

void frmCard_Input_PassWord::Command1_Click()
{
    // Clicking the button with an empty box also ends here and gives the same empty answer as a
    // cancel.
    cards::InputPassWord() = Text1->text().trimmed();
    accept();
}

void frmCard_Input_PassWord::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Text1->setFocus();
}

bool frmCard_Input_PassWord::eventFilter(QObject* o, QEvent* e)
{
    if (o == Text1 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Escape empties the box for a new try. Passed on, the key would reach QDialog, which
        // closes on it.
        if (key == Qt::Key_Escape) {
            Text1->clear();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // On an empty box Enter is swallowed, so it neither confirms nor presses a button.
            if (!Text1->text().isEmpty()) Command1_Click();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

namespace cards {

QString InputCardPassWord(const QString& prompt)
{
    InputPassWord() = prompt;
    frmCard_Input_PassWord dialog(ui::ownerWindow());
    dialog.exec();
    return InputPassWord();
}

void RegisterPassWordWindow()
{
    // Callers that know only the name: the prompt in InputPassWord, the answer back there.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_Input_PassWord"), [] {
        frmCard_Input_PassWord dialog(ui::ownerWindow());
        dialog.exec();
    });
}

} // namespace cards
