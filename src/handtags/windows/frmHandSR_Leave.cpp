/*
 * Collects hand tags in a ticked list and marks them together as left or back. A typed tag is
 * first looked up in the database by Command1_Click, and its stored form becomes a list entry;
 * Confirm then gathers the ticked entries, asks once and passes them to MarkTags in a single call.
 * The dialog is accepted only when that call neither refuses nor throws; after a refusal, an error
 * or a No it stays open with its list and ticks intact.
 */
#include "handtags/windows/frmHandSR_Leave.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "handtags/Premises.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"
#include "ui/windows/SelectOnFocus.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace handtags {

frmHandSR_Leave::frmHandSR_Leave(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHandSR_Leave"));
    setWindowTitle(QStringLiteral("离场/在场"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAlignment(Qt::AlignCenter);
    QFont big = Text1->font();
    big.setPointSize(18);
    big.setBold(true);
    Text1->setFont(big);
    // Quotes and blanks never make part of a tag.
    Text1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^'\" ]*")), Text1));
    Text1->installEventFilter(this);

    Command1 = new QPushButton(QStringLiteral("新增"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // A push button in a QDialog is auto-default unless told otherwise, and Enter in the entry box
    // could then click one. With this off here and for both Command2 buttons, Enter in Text1 means
    // just what eventFilter makes of it.
    Command1->setAutoDefault(false);
    Option1[0] = new QRadioButton(QStringLiteral("离场"), this);
    Option1[0]->setObjectName(QStringLiteral("Option1_0"));
    Option1[1] = new QRadioButton(QStringLiteral("在场"), this);
    Option1[1]->setObjectName(QStringLiteral("Option1_1"));
    Option1[0]->setChecked(true);

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    QFont listFont = List1->font();
    listFont.setBold(true);
    List1->setFont(listFont);
    List1->setStyleSheet(QStringLiteral("QListWidget { color: blue; }"));

    Command2[0] = new QPushButton(QStringLiteral("确认操作"), this);
    Command2[0]->setObjectName(QStringLiteral("Command2_0"));
    Command2[1] = new QPushButton(QStringLiteral("退  出"), this);
    Command2[1]->setObjectName(QStringLiteral("Command2_1"));
    for (QPushButton* b : Command2) b->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2[0], Command2[1]});

    auto* root = new QVBoxLayout(this);
    auto* entry = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("手牌号"), this);
    label->setBuddy(Text1);
    entry->addWidget(label);
    entry->addWidget(Text1, 1);
    entry->addWidget(Command1);
    root->addLayout(entry);
    auto* options = new QHBoxLayout;
    options->addWidget(Option1[0]);
    options->addWidget(Option1[1]);
    options->addStretch(1);
    root->addLayout(options);
    root->addWidget(List1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command2[0]);
    buttons->addWidget(Command2[1]);
    root->addLayout(buttons);
    setFixedSize(360, 420);

    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2[0], &QPushButton::clicked, this, [this] { Confirm(); });
    connect(Command2[1], &QPushButton::clicked, this, [this] { reject(); });
}

void frmHandSR_Leave::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Text1->setFocus();
}

// Used after a failed or refused entry: the text stays visible but selected, so the next tag typed
// replaces it without deleting first.
void frmHandSR_Leave::refocusText()
{
    Text1->setFocus();
    Text1->selectAll();
}

bool frmHandSR_Leave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text1) {
        if (event->type() == QEvent::FocusIn) {
            SelectAllOnceFocused(Text1);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Enter has three meanings by content: an empty box moves the focus to the confirm
                // button, a lone "+" confirms at once, and other text is added as a tag. A cashier
                // can thus type a tag, Enter, another tag, Enter, then "+" and Enter without the
                // mouse. Only this key path treats "+" specially; clicking Command1 would look it
                // up as a tag.
                if (Text1->text().isEmpty())
                    Command2[0]->setFocus();
                else if (Text1->text() == QStringLiteral("+"))
                    Confirm();
                else
                    Command1_Click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmHandSR_Leave::Command1_Click()
{
    const QString typed = Text1->text();
    if (typed.isEmpty()) {
        Text1->setFocus();
        return;
    }
    QString tag;
    try {
        // An empty result means that no such tag exists, while a database failure arrives as an
        // exception. The two get different messages, and in neither case does the list change.
        tag = StoredHandCode(db::AdoConn(), typed);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取手牌资料时出错。"), CashierReason(e)), box::vbCritical, windowTitle());
        refocusText();
        return;
    }
    if (tag.isEmpty()) {
        box::MsgBox(QStringLiteral("该手牌号不存在"), box::vbInformation, windowTitle());
        refocusText();
        return;
    }
    // The tag in its stored form, so that one tag typed in two letter cases
    // gives one entry.
    for (int i = 0; i < List1->count(); ++i) {
        QListWidgetItem* item = List1->item(i);
        // A new entry is appended only after this loop finds no match, so a tag has at most one
        // entry and the first match settles the case. For example, A01 added, unticked and typed
        // again is ticked in its old place, while typing it once more is reported as a duplicate.
        if (item->text() != tag) continue;
        if (item->checkState() == Qt::Checked) {
            box::MsgBox(QStringLiteral("该手牌号已选择，不可重复选择"), box::vbInformation, windowTitle());
            refocusText();
            return;
        }
        item->setCheckState(Qt::Checked);
        Text1->clear();
        Text1->setFocus();
        return;
    }
    auto* item = new QListWidgetItem(tag, List1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Setting a state is what gives the entry its tick box. Without it checkState would read as
    // unchecked, and tickedTags would leave the new tag out.
    item->setCheckState(Qt::Checked);
    Text1->clear();
    Text1->setFocus();
}

QStringList frmHandSR_Leave::tickedTags() const
{
    // Unticked entries stay in the list but are passed over, so unticking is how a tag is
    // withdrawn.
    QStringList tags;
    for (int i = 0; i < List1->count(); ++i)
        if (List1->item(i)->checkState() == Qt::Checked) tags << List1->item(i)->text();
    return tags;
}

void frmHandSR_Leave::Confirm()
{
    // Taken once before the question, so the tags confirmed are the tags marked. Text still in
    // Text1 that was never added is not part of them.
    const QStringList tags = tickedTags();
    if (tags.isEmpty()) {
        box::MsgBox(QStringLiteral("并未选择新增的手牌，无须保存！"), box::vbInformation, windowTitle());
        return;
    }
    // The two radio buttons share a parent and so exclude each other, and the constructor checks
    // the first. Reading one of them is therefore enough: not leaving means coming back.
    const bool leaving = Option1[0]->isChecked();
    if (box::MsgBox(QStringLiteral("是否确认所选手牌") + (leaving ? QStringLiteral("离场") : QStringLiteral("返回"))
                        + QStringLiteral("?"),
                    box::vbYesNo | box::vbQuestion, windowTitle())
        != box::vbYes)
        return;
    try {
        // A value returned here is a refusal carrying its own message, not an error. An empty
        // result means the marking went through, and control falls to accept below.
        if (const auto refused = MarkTags(db::AdoConn(), tags, leaving ? MarkKind::Left : MarkKind::Back, CurUserCode)) {
            box::MsgBox(refused->message(), box::vbInformation, QStringLiteral("手牌发放"));
            return;
        }
    } catch (const db::DbError& e) {
        // A COMMIT whose answer was lost may have marked them all: then the
        // tags are not known to be unchanged (marking again is refused or
        // sets the same).
        box::MsgBox(box::withReason(e.commitOutcomeUnknown() ? QStringLiteral("保存离场/在场标记时出错。")
                                                             : QStringLiteral("保存离场/在场标记时出错，所有手牌均未改变。"),
                                    CashierReason(e)),
                    box::vbCritical, windowTitle());
        return;
    }
    accept();
}

} // namespace handtags
