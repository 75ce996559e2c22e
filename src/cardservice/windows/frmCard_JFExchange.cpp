/*
 * Looks up a card, offers the exchange templates that come with it, and runs the chosen one for
 * the entered count. Command1_Click fills the card labels, TemplateIds and Combo1; Combo1_Click
 * shows the selected template's description; Command2_Click gathers the form and passes it to
 * RunJFExchange. TemplateIds and the combo entries are matched by index, so both must be filled
 * from the same query. ClearCardInfo resets the form for the intake, after a refused query and
 * when the exchange reports that it is done.
 */
#include "cardservice/windows/frmCard_JFExchange.h"

#include "app/windows/frmAffirm.h"
#include "cardservice/CardJFExchange.h"
#include "cardservice/windows/CardIntake.h"
#include "cardservice/windows/RegisterCardServiceWindows.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "mainwin/TaskWindows.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/settings/IniFile.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cardservice {

namespace {
// The order must match the values array in Command1_Click, which fills the labels by the same
// index.
const char* const Captions[6] = {"卡类型：", "余 额：", "赠送金额：", "有效期：", "积分结余：", "持卡人："};
}

frmCard_JFExchange::frmCard_JFExchange(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(JFExchangeCaption);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Command1 = new QPushButton(QStringLiteral("查 询"), this);
    CmdReadMagnet = new QPushButton(QStringLiteral("读可视卡"), this);
    CmdFinger = new QPushButton(QStringLiteral("指纹验证"), this);
    auto* info = new QGroupBox(QStringLiteral("贵宾卡信息"), this);
    auto* infoGrid = new QGridLayout(info);
    for (int i = 0; i < 6; ++i) {
        Label3[i] = new QLabel(info);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        // Lays the six fields out as three rows of two caption and value pairs. For i = 3 this
        // gives row 1, with the caption in column 2 and the value in column 3.
        infoGrid->addWidget(new QLabel(QString::fromUtf8(Captions[i]), info), i / 2, (i % 2) * 2);
        infoGrid->addWidget(Label3[i], i / 2, (i % 2) * 2 + 1);
    }
    auto* op = new QGroupBox(QStringLiteral("兑换操作"), this);
    Combo1 = new QComboBox(op);
    TxtNum = new QLineEdit(QStringLiteral("1"), op);
    Text2 = new QPlainTextEdit(op);
    Text2->setReadOnly(true);
    // Index 0 is the report and 1 is the card face. The options array below and Command2_Click
    // rely on these positions, whatever the order on screen.
    Check3[1] = new QCheckBox(QStringLiteral("打印卡内容"), op);
    Check3[0] = new QCheckBox(QStringLiteral("打印兑换报表"), op);
    Command2 = new QPushButton(QStringLiteral("兑换确认"), op);
    // Return in the card box or the count box must not press a button as well, least of all the
    // one that confirms the exchange.
    for (QPushButton* b : {Command1, CmdReadMagnet, CmdFinger, Command2}) b->setAutoDefault(false);
    PressOnEnter(this, {Command1, CmdReadMagnet, CmdFinger, Command2});
    auto* opGrid = new QGridLayout(op);
    opGrid->addWidget(new QLabel(QStringLiteral("模板"), op), 0, 0);
    opGrid->addWidget(Combo1, 0, 1);
    opGrid->addWidget(new QLabel(QStringLiteral("兑换数"), op), 0, 2);
    opGrid->addWidget(TxtNum, 0, 3);
    opGrid->addWidget(Text2, 1, 0, 1, 4);
    opGrid->addWidget(Check3[1], 2, 0);
    opGrid->addWidget(Check3[0], 2, 1);
    opGrid->addWidget(Command2, 2, 3);
    // Template names such as "500积分换100元" are read whole.
    Combo1->setMinimumContentsLength(12);
    Combo1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    opGrid->setColumnStretch(1, 2);
    opGrid->setColumnStretch(3, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("卡号"), this));
    top->addWidget(Text1, 1);
    top->addWidget(Command1);
    top->addWidget(CmdReadMagnet);
    top->addWidget(CmdFinger);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addWidget(info);
    root->addWidget(op);

    CardIntakeOptions o;
    o.caption = JFExchangeCaption;
    o.requestType = QStringLiteral("充值");
    o.manualEntrySetting = QStringLiteral("贵宾卡发行与兑换时是否允许手工输入卡号");
    Intake = new CardIntake(Text1, o, [this] { Command1_Click(); }, [this] { ClearCardInfo(); }, this);
    Intake->setVisualCardButton(CmdReadMagnet);
    Intake->setFingerButton(CmdFinger);
    connect(Command1, &QPushButton::clicked, this, &frmCard_JFExchange::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmCard_JFExchange::Command2_Click);
    // activated fires only when the user picks an entry, not when code fills the list or sets the
    // index, so Command1_Click has to call Combo1_Click itself for the first template.
    connect(Combo1, qOverload<int>(&QComboBox::activated), this, [this] { Combo1_Click(); });
    const JFExchangePrint options[2] = {JFExchangePrint::Report, JFExchangePrint::CardFace};
    for (int i = 0; i < 2; ++i) {
        Check3[i]->setChecked(ReadJFExchangePrintOption(settings::IniFile::beside(), options[i]));
        // clicked, unlike toggled, is not emitted by the setChecked above, so loading a setting
        // does not write it back. The options array is captured by value because the local one is
        // gone once the constructor ends.
        connect(Check3[i], &QCheckBox::clicked, this, [this, i, options](bool on) {
            WriteJFExchangePrintOption(settings::IniFile::beside(), options[i], on);
        });
    }
    try {
        Intake->Load();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, JFExchangeCaption);
    }
}

frmCard_JFExchange::~frmCard_JFExchange() = default;

void frmCard_JFExchange::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The focus is set on the first show only, so showing the dialog again does not pull it away
    // from another field.
    if (activated_) return;
    activated_ = true;
    if (Text1->isEnabled()) Text1->setFocus();
}

void frmCard_JFExchange::closeEvent(QCloseEvent* event)
{
    // The intake is told before the base class handles the close.
    Intake->closing();
    QDialog::closeEvent(event);
}

void frmCard_JFExchange::ClearCardInfo()
{
    for (QLabel* l : Label3) l->clear();
    // Leaves the current index at -1. TemplateIds keeps its old entries, but Combo1_Click and
    // Command2_Click check the index first and so do not use them.
    Combo1->clear();
    Text2->clear();
    TxtNum->setText(QStringLiteral("1"));
    // Stays disabled until the next successful query enables it again, so a finished exchange
    // cannot be confirmed a second time from the cleared form.
    Command2->setEnabled(false);
}

void frmCard_JFExchange::Command1_Click()
{
    try {
        db::Database& db = db::AdoConn();
        QString refusal;
        // Uses the workstation's date. When no card comes back, refusal holds the text to show,
        // and the previous card's details are cleared before it is told.
        const std::optional<JFExchangeCard> card = QueryJFExchangeCard(db, Text1->text(), wsclock::now().date(), &refusal);
        if (!card) {
            ClearCardInfo();
            box::MsgBox(refusal, box::vbInformation, JFExchangeCaption);
            return;
        }
        // addItems appends, so names left from the previous card would shift the indexes away from
        // TemplateIds.
        Combo1->clear();
        if (!card->birthdayNotice.isEmpty()) box::MsgBox(card->birthdayNotice, box::vbInformation, JFExchangeCaption);
        const QString values[6] = {card->cardName, card->remain, card->gift, card->validity, card->points, card->holder};
        for (int i = 0; i < 6; ++i) Label3[i]->setText(values[i]);
        // Must be set before Combo1_Click runs, since that looks the template up by the combo's
        // index.
        TemplateIds = card->templateIds;
        Combo1->addItems(card->templateNames);
        if (Combo1->count() > 0) {
            Combo1->setCurrentIndex(0);
            Combo1_Click();
        }
        Command2->setEnabled(true);
        // The number stays visible, but the next one typed replaces it.
        Text1->selectAll();
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, JFExchangeCaption);
    }
}

void frmCard_JFExchange::Combo1_Click()
{
    const int i = Combo1->currentIndex();
    // Covers an empty list, where the index is -1, and an index beyond the ids of the last query.
    if (Combo1->currentText().isEmpty() || i < 0 || i >= TemplateIds.size()) return;
    // Emptied first so that a failed read does not leave the previous template's description under
    // the new name.
    Text2->clear();
    try {
        const std::optional<QString> d = JFExchangeDescription(db::AdoConn(), TemplateIds[i]);
        // No value means there is no description to show for this template; the card's labels and
        // the template list are then cleared along with it.
        if (!d) {
            ClearCardInfo();
            return;
        }
        Text2->setPlainText(*d);
    } catch (const db::DbError& e) {
        box::MsgBox(box::withReason(QStringLiteral("读取数据时出错。"), CashierReason(e)), box::vbExclamation, JFExchangeCaption);
    }
}

void frmCard_JFExchange::Command2_Click()
{
    JFExchangeForm f;
    f.cardNo = Text1->text();
    const int i = Combo1->currentIndex();
    // With nothing selected the index is -1, and the template id and name keep their defaults for
    // RunJFExchange to deal with.
    if (i >= 0 && i < TemplateIds.size()) {
        f.templateId = TemplateIds[i];
        f.templateName = Combo1->currentText();
    }
    // Passed as typed; the text is neither converted nor checked in this dialog.
    f.count = TxtNum->text();
    f.printReport = Check3[0]->isChecked();
    f.printCard = Check3[1]->isChecked();
    JFExchangeHooks h;
    h.userCode = CurUserCode;
    h.pcName = PCName;
    h.affirm = [this] {
        frmAffirm dialog(this);
        dialog.exec();
        // The supervisor dialog replaced this workstation's reader request.
        Intake->StartReadCard();
        return AffirmUserCode;
    };
    // Runs from within RunJFExchange. The form was filled beforehand, so resetting the widgets
    // does not change what is being processed.
    h.done = [this] { ClearCardInfo(); };
    RunJFExchange(db::AdoConn(), f, h);
}

void RegisterExchangeWindow()
{
    // A new dialog is built for each opening; only the two print options persist, because they are
    // kept in the settings file.
    mainwin::RegisterTaskWindow(QStringLiteral("frmCard_JFExchange"), [] {
        frmCard_JFExchange w(ui::ownerWindow());
        w.exec();
    });
}

} // namespace cardservice
