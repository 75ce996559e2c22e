/*
 * Registers a BOSS tag with its attached tags, or changes such a record, as a shell around the
 * TreatRegistration in reg_. Each command goes through run(): readBoxes() copies the widgets into
 * reg_, the command works on that state, showState() writes it back and follow() places the focus.
 * Leaving the BOSS box counts as choosing it, so busy_ holds back the focus events that a running
 * command causes itself. The record to edit arrives in PassValue and PassValue2, which must be set
 * before construction; PassValue holds "OK" after a save.
 */
#include "handtags/windows/frmHandCode_Treat_ADD.h"

#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace handtags {

namespace {

QLineEdit* tagBox(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    QFont f(QStringLiteral("Arial"), 12);
    f.setBold(true);
    e->setFont(f);
    e->setAlignment(Qt::AlignCenter);
    QPalette p = e->palette();
    p.setColor(QPalette::Text, QColor(128, 0, 0));
    e->setPalette(p);
    e->setMaxLength(20);
    return e;
}

} // namespace

frmHandCode_Treat_ADD::frmHandCode_Treat_ADD(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHandCode_Treat_ADD"));
    setWindowTitle(TreatAddCaption);
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setFixedSize(622, 359);   // 9330 x 5385 twips

    Label1 = new QLabel(QStringLiteral("BOSS手牌号"), this);
    Text1 = tagBox(this, "Text1");
    Label2 = new QLabel(QStringLiteral("附属手牌选择"), this);
    Text2 = tagBox(this, "Text2");
    for (int i = 0; i < 2; ++i) {
        CmdSele[i] = new QPushButton(QStringLiteral("选定"), this);
        CmdSele[i]->setObjectName(QStringLiteral("CmdSele_%1").arg(i));
        CmdSele[i]->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
        CmdSele[i]->setAutoDefault(false);
        connect(CmdSele[i], &QPushButton::clicked, this, [this, i] { CmdSele_Click(i); });
    }
    Label3[1] = new QLabel(QStringLiteral("BOSS手牌的信息"), this);
    Label3[0] = new QLabel(QStringLiteral("已选择的手牌列表"), this);
    Text3 = new QPlainTextEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setReadOnly(true);
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    const char* captions[2] = {"保 存", "退 出"};
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        Command1[i]->setObjectName(QStringLiteral("Command1_%1").arg(i));
        Command1[i]->setAutoDefault(false);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    PressOnEnter(this, {CmdSele[0], CmdSele[1], Command1[0], Command1[1]});

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Text1, 0, 1);
    grid->addWidget(CmdSele[0], 0, 2);
    grid->addWidget(Label2, 0, 3);
    grid->addWidget(Text2, 0, 4);
    grid->addWidget(CmdSele[1], 0, 5);
    grid->addWidget(Label3[1], 1, 0, 1, 3);
    grid->addWidget(Label3[0], 1, 3, 1, 3);
    grid->addWidget(Text3, 2, 0, 1, 3);
    grid->addWidget(List1, 2, 3, 1, 3);
    grid->setRowStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1[0]);
    buttons->addSpacing(40);
    buttons->addWidget(Command1[1]);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    for (QLineEdit* box : {Text1, Text2}) box->installEventFilter(this);
    // textEdited reports only the user's typing, not setText(), so showState() can write the tag
    // without wiping the information.
    connect(Text1, &QLineEdit::textEdited, Text3, &QPlainTextEdit::clear);

    // The list's hand-over: the record's ID and BOSS tag, read once.
    bool ok = false;
    // An ID of "57" gives 57; an empty text or one that is no number leaves ok false, and the
    // registration gets 0.
    const qint64 id = PassValue2.trimmed().toLongLong(&ok);
    reg_ = std::make_unique<TreatRegistration>(db::AdoConn(), CurUserCode, ok ? id : 0, PassValue);
    // Emptied so that closing without a save leaves the caller an empty PassValue.
    PassValue.clear();
    PassValue2.clear();
}

frmHandCode_Treat_ADD::~frmHandCode_Treat_ADD() = default;

void frmHandCode_Treat_ADD::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
    // A dialog can be shown more than once, and the tag handed over is chosen only the first time.
    // After that the boxes hold the user's own work.
    if (activated_) return;
    activated_ = true;
    if (!reg_->StartBossCode.isEmpty()) {
        Text1->setText(reg_->StartBossCode);
        CmdSele_Click(0);
    }
}

bool frmHandCode_Treat_ADD::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        SelectAllOnceFocused(box);
        break;
    case QEvent::FocusOut:
        // Leaving a filled BOSS box counts as choosing it, just as Enter does. busy_ excludes
        // focus changes made during a command, and a disabled box has its tag locked already.
        if (box == Text1 && !busy_ && Text1->isEnabled() && !Text1->text().isEmpty()) CmdSele_Click(0);
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) break;
        if (box == Text1) {
            if (!Text1->text().isEmpty()) CmdSele_Click(0);
        } else if (!Text2->text().isEmpty()) {
            CmdSele_Click(1);
        } else {
            // Enter in an empty attached box means there is nothing more to add, so it moves on to
            // the save button.
            Command1[0]->setFocus();
        }
        // Enter stops here even if the BOSS box was empty, so neither the box nor the dialog acts
        // on it.
        return true;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void frmHandCode_Treat_ADD::readBoxes()
{
    reg_->boss = Text1->text();
    reg_->attached = Text2->text();
    // Rows and entries are paired by position, which holds because showState() builds the list in
    // the order of reg_->entries. Both bounds are checked in case the counts differ.
    for (int i = 0; i < List1->count() && i < reg_->entries.size(); ++i)
        reg_->entries[i].ticked = List1->item(i)->checkState() == Qt::Checked;
}

void frmHandCode_Treat_ADD::showState()
{
    // setText() would drop the selection made in CmdSele_Click() and move the cursor, so it is
    // called only for a different tag.
    if (Text1->text() != reg_->boss) Text1->setText(reg_->boss);
    Text1->setEnabled(!reg_->bossLocked);
    if (reg_->bossLocked) Text1->deselect();
    Text2->setText(reg_->attached);
    // replace() changes the string in place, so it works on a copy and reg_->info keeps its "\r\n"
    // breaks.
    QString info = reg_->info;
    Text3->setPlainText(info.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The list is rebuilt from the entries after each command, so ticks survive only because
    // readBoxes() stored them beforehand.
    List1->clear();
    for (const TreatRegistration::Entry& e : reg_->entries) {
        auto* item = new QListWidgetItem(e.tag, List1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e.ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// Puts the focus where the command's result asks. The two Selected cases also mark the text, so
// the next tag typed replaces it.
void frmHandCode_Treat_ADD::follow(const TreatRegistration::Step& step)
{
    using Focus = TreatRegistration::Focus;
    switch (step.focus) {
    case Focus::Stay: break;
    case Focus::Boss: Text1->setFocus(); break;
    case Focus::BossSelected:
        Text1->setFocus();
        Text1->selectAll();
        break;
    case Focus::Attached: Text2->setFocus(); break;
    case Focus::AttachedSelected:
        Text2->setFocus();
        Text2->selectAll();
        break;
    case Focus::SaveKey: Command1[0]->setFocus(); break;
    }
}

void frmHandCode_Treat_ADD::run(TreatRegistration::Step (TreatRegistration::*command)())
{
    // A command started from within another is dropped. Take a BOSS tag chosen with Enter, after
    // which the focus goes to the attached box: Text1 gets a FocusOut while still filled, and
    // without this test it would be chosen a second time.
    if (busy_) return;
    busy_ = true;
    // The order is fixed: the command sees only what readBoxes() has stored, and showState() would
    // overwrite typed text and ticks that had not been read.
    readBoxes();
    const TreatRegistration::Step step = ((*reg_).*command)();
    showState();
    if (step.saved) {
        busy_ = false;
        // Set before accept(), because the caller looks at PassValue once the window has closed.
        PassValue = QStringLiteral("OK");
        accept();
        return;
    }
    // Moving the focus off the BOSS box is no new choice.
    follow(step);
    // Released only after follow(), whose focus changes are the ones to be ignored.
    busy_ = false;
}

void frmHandCode_Treat_ADD::CmdSele_Click(int index)
{
    if (index == 0) {
        Text1->selectAll();
        run(&TreatRegistration::ChooseBoss);
    } else {
        run(&TreatRegistration::AddAttached);
    }
}

void frmHandCode_Treat_ADD::Command1_Click(int index)
{
    if (index == 1) {
        // A box holding only blanks becomes empty, so a focus-out from it no longer counts as a
        // choice.
        Text1->setText(Text1->text().trimmed());
        reject();
        return;
    }
    run(&TreatRegistration::Save);
}

} // namespace handtags
