/*
 * Looks up an issued card, lets its holder data be edited and writes the changes back. A number in
 * Text1, typed or delivered by the card intake, leads to Command1_Click, which fills the fields,
 * opens the frame and then closes the fields the user's rights do not cover. The enabled state of
 * the fields ties reading to saving: CmdSave_Click copies only enabled fields into the edit, so a
 * closed one is left out. ClearCardInfo puts the window back into its locked state when there is
 * no card to show.
 */
#include "cardservice/windows/frmCard_ModifyInfo.h"

#include "cardservice/CardHolder.h"
#include "cardservice/windows/CardIntake.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/RecordSet.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cardservice {

namespace {

// Entry i labels Text2[i], while the rights address the boxes through indexes such as AddrText and
// TeleText, so this order has to agree with those constants.
const char* const TextCaptions[8] = {"客户名称", "联系电话", "通信地址", "备 注", "职 业", "证件号码", "邮 编", "E-Mail"};

QDateTimeEdit* picker(QWidget* parent, const QString& name)
{
    auto* e = new QDateTimeEdit(QDateTime::currentDateTime(), parent);
    e->setObjectName(name);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return e;
}

} // namespace

frmCard_ModifyInfo::frmCard_ModifyInfo(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(HolderCaption);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Command1 = new QPushButton(QStringLiteral("查 询"), this);
    CmdReadMagnet = new QPushButton(QStringLiteral("读可视卡"), this);
    CmdSave = new QPushButton(QStringLiteral("保 存"), this);
    CmdQuit = new QPushButton(QStringLiteral("退 出"), this);
    // In a QDialog, Enter in a line edit would press an auto-default button. Switching that off
    // keeps Enter in Text1 from setting off a button by accident.
    for (QPushButton* b : {Command1, CmdReadMagnet, CmdSave, CmdQuit}) b->setAutoDefault(false);
    PressOnEnter(this, {Command1, CmdReadMagnet, CmdSave, CmdQuit});

    Frame1 = new QGroupBox(this);
    ComCardType = new QComboBox(Frame1);
    DTPEndDay = picker(Frame1, QStringLiteral("DTPEndDay"));
    ChkBirthday = new QCheckBox(QStringLiteral("客户生日"), Frame1);
    DTPBirthday = picker(Frame1, QStringLiteral("DTPBirthday"));
    ComSex = new QComboBox(Frame1);
    ComSex->addItems({QString(), QStringLiteral("女"), QStringLiteral("男")});
    ComSex->setCurrentIndex(0);

    auto* grid = new QGridLayout(Frame1);
    grid->addWidget(new QLabel(QStringLiteral("卡类型"), Frame1), 0, 0);
    grid->addWidget(ComCardType, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("有效期"), Frame1), 0, 2);
    grid->addWidget(DTPEndDay, 0, 3);
    for (int i = 0; i < 8; ++i) {
        Text2[i] = new QLineEdit(Frame1);
        Text2[i]->setObjectName(QStringLiteral("Text2_%1").arg(i));
        // Two pairs of label and box per row, starting below the type row: i = 5 gives row 3 with
        // the label in column 2 and the box in column 3. The eight texts end in row 4, leaving row
        // 5 for birthday and sex.
        grid->addWidget(new QLabel(QString::fromUtf8(TextCaptions[i]), Frame1), 1 + i / 2, (i % 2) * 2);
        grid->addWidget(Text2[i], 1 + i / 2, (i % 2) * 2 + 1);
    }
    grid->addWidget(ChkBirthday, 5, 0);
    grid->addWidget(DTPBirthday, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("性 别"), Frame1), 5, 2);
    grid->addWidget(ComSex, 5, 3);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("卡号"), this));
    top->addWidget(Text1, 1);
    top->addWidget(Command1);
    top->addWidget(CmdReadMagnet);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(CmdSave);
    bottom->addWidget(CmdQuit);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(Frame1);
    root->addLayout(bottom);

    CardIntakeOptions o;
    o.caption = HolderCaption;
    o.requestType = QStringLiteral("查询");
    Intake = new CardIntake(Text1, o, [this] { Command1_Click(); }, [this] { ClearCardInfo(); }, this);
    Intake->setVisualCardButton(CmdReadMagnet);

    connect(Command1, &QPushButton::clicked, this, &frmCard_ModifyInfo::Command1_Click);
    connect(CmdSave, &QPushButton::clicked, this, &frmCard_ModifyInfo::CmdSave_Click);
    connect(CmdQuit, &QPushButton::clicked, this, &QDialog::close);
    connect(ChkBirthday, &QCheckBox::toggled, DTPBirthday, &QWidget::setEnabled);
    DTPBirthday->setEnabled(false);

    try {
        const db::RecordSet rs =
            db::AdoConn().query(QStringLiteral("SELECT CardType, CardName FROM CardTypes ORDER BY CardType"));
        for (const db::Row& r : rs) {
            ComCardType->addItem(r.text(QStringLiteral("CardName")));
            // CardTypeCodes runs parallel to the combo box: the code at position n belongs to the
            // name at position n. Reading finds the position by the code and saving finds the code
            // by the position, so both must be filled together and in the same order.
            CardTypeCodes << r.text(QStringLiteral("CardType"));
        }
        Intake->Load();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, HolderCaption);
    }
    ClearCardInfo();
}

frmCard_ModifyInfo::~frmCard_ModifyInfo() = default;

// Show events also come when a hidden or minimised window reappears. activated_ limits the focus
// and the clearing to the first one, so a card being edited is not wiped later.
void frmCard_ModifyInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (activated_) return;
    activated_ = true;
    if (Text1->isEnabled()) Text1->setFocus();
    ClearCardInfo();
}

void frmCard_ModifyInfo::closeEvent(QCloseEvent* event)
{
    Intake->closing();
    QDialog::closeEvent(event);
}

void frmCard_ModifyInfo::ClearCardInfo()
{
    for (QLineEdit* t : Text2) t->clear();
    ChkBirthday->setChecked(false);
    DTPBirthday->setDateTime(QDateTime::currentDateTime());
    ComSex->setCurrentIndex(-1);
    Frame1->setEnabled(false);
    CmdSave->setEnabled(false);
}

void frmCard_ModifyInfo::Command1_Click()
{
    try {
        db::Database& db = db::AdoConn();
        HolderRefusal refusal = HolderRefusal::None;
        const std::optional<HolderCard> card = ReadHolderCard(db, Text1->text(), &refusal);
        if (!card) {
            // For an unknown number the old data goes before the message; for other refusals it
            // stays visible until the message is closed. Both ways end with the frame locked and
            // saving off.
            if (refusal == HolderRefusal::NotFound) ClearCardInfo();
            box::MsgBox(HolderRefusalText(refusal, false), box::vbInformation, HolderCaption);
            if (refusal != HolderRefusal::NotFound) ClearCardInfo();
            return;
        }
        // A type code missing from the list gives indexOf -1 and no selection; on saving,
        // value(-1) then yields an empty string instead of failing.
        ComCardType->setCurrentIndex(static_cast<int>(CardTypeCodes.indexOf(card->cardType)));
        DTPEndDay->setDate(card->endDay);
        for (int i = 0; i < HolderTextCount; ++i) Text2[i]->setText(card->texts[i]);
        ChkBirthday->setChecked(card->birthday.isValid());
        // setChecked sends toggled only when the tick changes, so for a second card in the same
        // state the picker has to be set directly.
        DTPBirthday->setEnabled(card->birthday.isValid());
        DTPBirthday->setDateTime(card->birthday.isValid() ? QDateTime(card->birthday, QTime(0, 0))
                                                          : QDateTime::currentDateTime());
        ComSex->setCurrentIndex(card->sexIndex);

        Frame1->setEnabled(true);
        CmdSave->setEnabled(true);
        // Fields closed by the previous reading are opened again first, as the rights loop below
        // only disables. Running that loop before this step would undo what it closed.
        for (QWidget* w : std::initializer_list<QWidget*>{ComCardType, DTPEndDay, ComSex, ChkBirthday}) w->setEnabled(true);
        for (QLineEdit* t : Text2) t->setEnabled(true);

        const auto rights = ReadHolderRights(db, CurUserCode);
        // Row i holds the fields governed by rights[i], so the order of the rows must match the
        // order ReadHolderRights returns.
        const std::array<std::vector<QWidget*>, HolderRightCount> guarded = {{
            {ComSex, Text2[AddrText], Text2[ExplainText], Text2[ProfessionText], Text2[PostCodeText], Text2[EMailText]},
            {ComCardType},
            {DTPEndDay},
            {Text2[ClientNameText]},
            {Text2[TeleText]},
            {Text2[IDNoText]},
            {ChkBirthday, DTPBirthday},
        }};
        for (int i = 0; i < HolderRightCount; ++i)
            if (!rights[i])
                for (QWidget* w : guarded[i]) w->setEnabled(false);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取贵宾卡资料时出错。"), CashierReason(e)), box::vbExclamation,
                    HolderCaption);
    }
}

void frmCard_ModifyInfo::CmdSave_Click()
{
    HolderEdit edit;
    if (ComCardType->isEnabled()) edit.cardType = CardTypeCodes.value(ComCardType->currentIndex());
    if (DTPEndDay->isEnabled()) edit.endDay = DTPEndDay->date();
    for (int i = 0; i < HolderTextCount; ++i)
        if (Text2[i]->isEnabled()) edit.texts[i] = Text2[i]->text();
    // An unticked box is passed on as an invalid QDate, the same form in which reading takes a
    // missing birthday.
    if (ChkBirthday->isEnabled()) edit.birthday = ChkBirthday->isChecked() ? DTPBirthday->date() : QDate();
    if (ComSex->isEnabled()) edit.sexIndex = ComSex->currentIndex();

    auto confirm = [] {
        return box::MsgBox(QStringLiteral("是否要修收卡信息？"), box::vbYesNo | box::vbQuestion | box::vbDefaultButton1,
                           HolderCaption)
            == box::vbYes;
    };
    HolderSave r;
    try {
        // The name is passed apart from the edit, so it is there even when the name box is closed
        // and therefore left out of the edit.
        r = SaveHolder(db::AdoConn(), Text1->text(), Text2[ClientNameText]->text(), edit, confirm);
    } catch (const db::DbError& e) {
        box::MsgBox(QStringLiteral("保存时出错，原因：\n") + CashierReason(e), box::vbCritical, HolderCaption);
        return;
    }
    // Every outcome but Declined is reported. The window stays open with its fields as they are,
    // so a refused save can be corrected and repeated.
    switch (r) {
    case HolderSave::Saved:
        box::MsgBox(QStringLiteral("修改成功"), box::vbInformation, HolderCaption);
        return;
    case HolderSave::NoName:
        box::MsgBox(QStringLiteral("客户名称不能为空"), box::vbInformation, HolderCaption);
        return;
    case HolderSave::NotFound:
        box::MsgBox(HolderRefusalText(HolderRefusal::NotFound, true), box::vbInformation, HolderCaption);
        return;
    case HolderSave::NotIssued:
        box::MsgBox(HolderRefusalText(HolderRefusal::NotIssued, true), box::vbInformation, HolderCaption);
        return;
    case HolderSave::Lost:
        box::MsgBox(HolderRefusalText(HolderRefusal::Lost, true), box::vbInformation, HolderCaption);
        return;
    case HolderSave::NoCardType:
        box::MsgBox(QStringLiteral("保存时出错，原因：\n") + HolderNoCardTypeText, box::vbCritical, HolderCaption);
        return;
    case HolderSave::NothingToChange:
        box::MsgBox(HolderNothingText, box::vbInformation, HolderCaption);
        return;
    case HolderSave::Declined:
        return;
    }
}

// The window is built anew inside the callback at each opening and destroyed after exec returns,
// so the card types are read afresh and no card carries over.
void RegisterHolderWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_ModifyInfo"), [] {
        frmCard_ModifyInfo w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cardservice
