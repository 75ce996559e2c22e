/*
 * Registers a guest's temporary leave for one tag, which is either typed or read from a card. Both
 * ways end in ShowHandInfo, which looks the tag up, replaces it by its stored form, shows its
 * information and only then enables the confirm key. Editing the tag undoes that, so the key
 * belongs to the information on display. Confirming checks the tag again, saves the leave and
 * closes the dialog.
 */
#include "handtags/windows/frmHandCode_Leave.h"

#include "app/CardReadRequest.h"
#include "core/ErrorLog.h"
#include "core/LoginState.h"
#include "handtags/Leave.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace handtags {

frmHandCode_Leave::frmHandCode_Leave(QWidget* parent) : TagCardDialog(parent)
{
    setObjectName(QStringLiteral("frmHandCode_Leave"));
    setWindowTitle(LeaveCaption);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMinMaxButtonsHint);

    Label1 = new QLabel(QStringLiteral("原手牌号"), this);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    QFont big = Text1->font();
    big.setPointSize(18);
    big.setBold(true);
    Text1->setFont(big);
    Label2 = new QLabel(QStringLiteral("更换后的手牌号"), this);
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Label2->hide();
    Text2->hide();
    Label3 = new QLabel(QStringLiteral("原手牌号信息"), this);
    Text3 = new QPlainTextEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setReadOnly(true);
    Text3->setMinimumSize(320, 140);
    Command3 = new QPushButton(QStringLiteral("录入指纹"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command1 = new QPushButton(QStringLiteral("确认离开"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setEnabled(false);
    Command2 = new QPushButton(QStringLiteral("退 出"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    // Enter is handled by PressOnEnter, so no button may become QDialog's default; otherwise Enter
    // in the tag box could also press one.
    for (QPushButton* b : {Command1, Command2, Command3}) b->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2, Command3});

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Text1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Text2, 1, 1);
    grid->addWidget(Label3, 2, 0, Qt::AlignTop);
    grid->addWidget(Text3, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command3);
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto* root = new QVBoxLayout(this);
    root->addLayout(grid);
    root->addLayout(buttons);
    root->setSizeConstraint(QLayout::SetFixedSize);

    // Keeps the confirm key tied to the displayed information. It also runs when code changes the
    // text, which ShowHandInfo and cardTag have to allow for.
    connect(Text1, &QLineEdit::textChanged, this, [this] {
        Text3->clear();
        Command1->setEnabled(false);
    });
    connect(Command1, &QPushButton::clicked, this, &frmHandCode_Leave::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command3, &QPushButton::clicked, this, &frmHandCode_Leave::Command3_Click);
    // Comes last, when the widgets and connections that tagEntered and cardTag use are in place.
    startTagEntry(LeaveCardRequest);
}

frmHandCode_Leave::~frmHandCode_Leave() = default;

void frmHandCode_Leave::tagEntered()
{
    ShowHandInfo();
}

QString frmHandCode_Leave::info() const
{
    return Text3->toPlainText().replace(QLatin1Char('\n'), InfoBreak);
}

void frmHandCode_Leave::setInfo(const QString& text)
{
    // replace changes the string it is called on, hence the copy of the const argument.
    Text3->setPlainText(QString(text).replace(InfoBreak, QStringLiteral("\n")));
}

bool frmHandCode_Leave::ShowHandInfo()
{
    // Setting the stored form below empties the box only if the text differs, since textChanged is
    // not emitted for equal text. Clearing here covers that case and the failed lookup.
    Text3->clear();
    const LeaveTagInfo r = handtags::ShowHandInfo(db::AdoConn(), Text1->text());
    if (!r.ok) {
        Command1->setEnabled(false);
        if (!Text1->text().isEmpty()) Text1->setFocus();
        return false;
    }
    // The stored form from here on (this empties the box and disables the key).
    Text1->setText(r.handCode);
    // Must follow setText: the textChanged handler would otherwise wipe the new information and
    // disable the key again.
    setInfo(r.text);
    Command1->setEnabled(true);
    return true;
}

void frmHandCode_Leave::Command1_Click()
{
    const QString tag = Text1->text();
    const LeaveOutcome checked = CheckLeave(db::AdoConn(), tag);
    if (checked != LeaveOutcome::Allowed) {
        // The focus returns to the tag box only when the tag itself is unusable, being empty or
        // holding a quote. Other refusals leave the focus where it is.
        if (checked == LeaveOutcome::Refused && (tag.isEmpty() || HasQuote(tag))) Text1->setFocus();
        return;
    }
    // Any outcome but Done keeps the dialog open with the tag still in it; accept() is reached
    // only after a completed save.
    if (SaveLeave(db::AdoConn(), tag, CurUserCode) != LeaveOutcome::Done) return;
    box::MsgBox(LeaveDoneText, box::vbInformation, windowTitle());
    accept();
}

void frmHandCode_Leave::Command3_Click()
{
    if (Text1->text().trimmed().isEmpty()) {
        box::MsgBox(LeaveFingerEmptyText, box::vbInformation, windowTitle());
        return;
    }
    // The lookup is repeated so that the check below works on the stored form of the tag, even if
    // the operator never pressed Enter.
    if (!ShowHandInfo()) return;
    if (CheckLeave(db::AdoConn(), Text1->text()) != LeaveOutcome::Allowed) return;
    // Nothing is enrolled here: the operator registers the leave with "确认离开".
    mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_LR_PIS"), windowTitle());
}

void frmHandCode_Leave::cardTag(const QString& tag)
{
    // A second card never replaces the tag being handled.
    if (!Text1->text().isEmpty() || !Text3->toPlainText().isEmpty()) {
        Text2->setText(tag);
        return;
    }
    Text1->setText(tag);
    Text1->selectAll();
    ShowHandInfo();
}

} // namespace handtags
