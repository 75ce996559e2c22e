/*
 * Closes a guest's open leave from a tag that is typed or read from a card. tagEntered() and
 * cardTag() both lead to ShowLeaveInfo(), which looks up the leave, shows its description and
 * moves the focus to the confirm button or back to the tag. Confirming passes the tag box's text
 * to ReturnTag() with the current user, and only a Done outcome shows the closing message and
 * accepts. A change of tag clears the information box, so a description does not stay beside
 * another tag.
 */
#include "handtags/windows/frmHandCode_Return.h"

#include "app/CardReadRequest.h"
#include "core/ErrorLog.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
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

frmHandCode_Return::frmHandCode_Return(QWidget* parent) : TagCardDialog(parent)
{
    setObjectName(QStringLiteral("frmHandCode_Return"));
    setWindowTitle(ReturnCaption);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowMinMaxButtonsHint);

    Label1 = new QLabel(QStringLiteral("返回手牌号"), this);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    QFont big = Text1->font();
    big.setPointSize(18);
    big.setBold(true);
    Text1->setFont(big);
    Label2 = new QLabel(QStringLiteral("原消费手牌号"), this);
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setEnabled(false);
    Label2->hide();
    Text2->hide();
    Label3 = new QLabel(QStringLiteral("原手牌号信息"), this);
    Text3 = new QPlainTextEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setReadOnly(true);
    Text3->setMinimumSize(320, 160);
    Command3 = new QPushButton(QStringLiteral("指纹检验"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command1 = new QPushButton(QStringLiteral("返回确认"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("退 出"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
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
    // The dialog keeps the layout's size hint and cannot be resized by hand.
    root->setSizeConstraint(QLayout::SetFixedSize);

    // textChanged fires for setText() as well as for typing, so code that sets both boxes has to
    // write the tag first and the information after it.
    connect(Text1, &QLineEdit::textChanged, this, [this] {
        Text2->clear();
        Text3->clear();
    });
    connect(Command1, &QPushButton::clicked, this, &frmHandCode_Return::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command3, &QPushButton::clicked, this, &frmHandCode_Return::Command3_Click);
    // tagEntered() and cardTag() use Text1, Text3 and Command1, so tag entry starts only once
    // these exist.
    startTagEntry(ReturnCardRequest);
}

frmHandCode_Return::~frmHandCode_Return() = default;

void frmHandCode_Return::tagEntered()
{
    ShowLeaveInfo(Text1->text());
}

QString frmHandCode_Return::info() const
{
    // The box separates lines with '\n'; this puts InfoBreak back and so reverses setInfo().
    return Text3->toPlainText().replace(QLatin1Char('\n'), InfoBreak);
}

void frmHandCode_Return::setInfo(const QString& text)
{
    Text3->setPlainText(QString(text).replace(InfoBreak, QStringLiteral("\n")));
}

void frmHandCode_Return::ShowLeaveInfo(const QString& value)
{
    // Cleared here as well, because setText() with an unchanged tag emits no textChanged: reading
    // the same card twice would otherwise keep the old text during the look-up.
    Text3->clear();
    const ReturnInfo r = handtags::ShowLeaveInfo(db::AdoConn(), LeaveKey::SourceHandCode, value, GetServerTime());
    if (!r.found) {
        // The reason takes the place of the description. The tag is selected, so the next one
        // typed overwrites it, and that change clears the reason.
        setInfo(r.text);
        Text1->setFocus();
        Text1->selectAll();
        return;
    }
    // Has to come before setInfo(): if the tag found differs from the one in the box, textChanged
    // empties Text3.
    Text1->setText(r.handCode);
    if (r.text.isEmpty()) {   // the leave's tag is no longer a tag (message shown)
        Text1->setFocus();
        return;
    }
    setInfo(r.text);
    Command1->setFocus();
}

void frmHandCode_Return::Command1_Click()
{
    const QString tag = Text1->text();
    const ReturnResult r = ReturnTag(db::AdoConn(), tag, CurUserCode);
    if (r.outcome != ReturnOutcome::Done) {
        // Only an empty tag or one with a quote sends the user back to the tag box; after other
        // failures the focus stays put. The dialog remains open either way.
        if (r.outcome == ReturnOutcome::Refused && (tag.isEmpty() || HasQuote(tag))) Text1->setFocus();
        return;
    }
    // A leave registered with a fingerprint (by another program) has it
    // removed there; this station keeps none.
    if (!r.leave.leaveHandCode.isEmpty())
        mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_LR_PIS"), windowTitle());
    box::MsgBox(LeaveDoneText, box::vbInformation, windowTitle());
    accept();
}

void frmHandCode_Return::Command3_Click()
{
    mainwin::OpenTaskWindow(QStringLiteral("frmHandCode_LR_PIS"), windowTitle());
}

void frmHandCode_Return::cardTag(const QString& tag)
{
    // A card always replaces the tag shown.
    Text1->setText(tag);
    // Selected for the case where no leave is found; when one is, ShowLeaveInfo() moves the focus
    // on to the confirm button.
    Text1->selectAll();
    ShowLeaveInfo(tag);
}

} // namespace handtags
