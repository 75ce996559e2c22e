/*
 * Reads a card number from a stripe reader that types like a keyboard. The event filter hands each
 * character typed into the box to burst_, whose verdict decides whether it is dropped, left to the
 * box or completes a number. Enter or the confirm button then stores the trimmed text in MagCardNo
 * and closes the dialog.
 */
#include "cards/windows/frmCard_ReadMagcard.h"

#include "cards/CardDialogVars.h"
#include "ui/windows/PressOnEnter.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

frmCard_ReadMagcard::frmCard_ReadMagcard(QWidget* parent, cards::MagStripeBurst::Clock clock)
    : QDialog(parent), burst_(std::move(clock))
{
    // Cleared at the start, so that leaving by any way other than confirming returns an empty
    // number and not that of an earlier card.
    cards::MagCardNo().clear();
    setWindowTitle(QStringLiteral("读取磁条卡"));
    setModal(true);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    QFont big = Text1->font();
    big.setPointSize(18);
    big.setBold(true);
    Text1->setFont(big);
    Text1->setMinimumWidth(360);
    Text1->installEventFilter(this);
    connect(Text1, &QLineEdit::textChanged, this, &frmCard_ReadMagcard::Text1_Change);

    Command1 = new QPushButton(QStringLiteral("确 认"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    Command2 = new QPushButton(QStringLiteral("退 出"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2});
    connect(Command1, &QPushButton::clicked, this, &frmCard_ReadMagcard::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    auto* root = new QVBoxLayout(this);
    root->addWidget(Text1);
    root->addLayout(buttons);
}

void frmCard_ReadMagcard::Command1_Click()
{
    cards::MagCardNo() = Text1->text().trimmed();
    accept();
}

void frmCard_ReadMagcard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
    // Offscreen and on some window managers the focus event comes late or
    // not at all: start the burst from the box now.
    burst_.focusIn(Text1->text());
}

bool frmCard_ReadMagcard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Text1) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        burst_.focusIn(Text1->text());
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter is handled before the burst sees it and is then eaten, so the dialog does not
            // act on it a second time.
            Command1_Click();
            return true;
        }
        const QString typed = key->text();
        // Keys that carry no single character, such as the arrows, go straight to the box.
        if (typed.size() != 1) return false;
        switch (burst_.keyPressed(typed.front())) {
        case cards::MagStripeBurst::Key::Swallow:
            return true;
        case cards::MagStripeBurst::Key::PassThrough:
            return false;
        case cards::MagStripeBurst::Key::Accepted:
            // The burst's whole text replaces what the box holds. The key itself is eaten, or the
            // box would insert its character once more.
            Text1->setText(burst_.text());
            return true;
        }
    }
    return false;
}

void frmCard_ReadMagcard::Text1_Change()
{
    // Text that did not come through the key filter, a paste for instance, is judged here.
    // Clearing a filled box emits textChanged again, so this slot is re-entered with an empty
    // text.
    if (burst_.textChanged(Text1->text())) Text1->clear();
}
