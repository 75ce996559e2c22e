/*
 * Shows the till's company tip split in an editable grid, with the home-currency total of the
 * lines under it. The database rows are the real state: a cell edit goes through the model's
 * editor callback to the checkout functions, and the automatic split changes the rows and then
 * reloads the grid. An amount still being typed is committed before the split and before closing.
 * Run clears PassValue, done fills it from the table, and Run returns it.
 */
#include "checkout/windows/frmPay_CompanyXiaoFei.h"

#include "checkout/TipSplits.h"
#include "checkout/windows/TipSplitGrid.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/dialogs/MessageBoxes.h"
#include "ui/windows/PressOnEnter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using checkout::TipSplitModel;

frmPay_CompanyXiaoFei::frmPay_CompanyXiaoFei(db::Database& db, const checkout::Till& till, Money companyTip,
                                             QWidget* parent)
    : QDialog(parent), db_(db), till_(till), companyTip_(companyTip)
{
    setWindowTitle(QStringLiteral("公司小费付款方式定义"));

    TDBGrid2 = new checkout::EditGrid(this);
    split_ = new TipSplitModel({TipSplitModel::Id, TipSplitModel::PayMent, TipSplitModel::Currency, TipSplitModel::Home},
                               this);
    TDBGrid2->showSplit(split_);
    TDBGrid2->setColumnWidth(split_->columnOf(TipSplitModel::PayMent), 130);
    TDBGrid2->setColumnWidth(split_->columnOf(TipSplitModel::Currency), 110);
    LabTotal = new QLabel(this);
    LabTotal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Command2 = new QPushButton(QStringLiteral("自动分配"), this);
    // An auto-default button of a QDialog is clicked by Enter pressed in another field. Off, so
    // that Enter in the grid does not start a split.
    Command2->setAutoDefault(false);
    PressOnEnter(this, {Command2});

    auto* foot = new QHBoxLayout;
    foot->addWidget(LabTotal, 1);
    foot->addWidget(Command2);
    auto* all = new QVBoxLayout(this);
    all->addWidget(TDBGrid2, 1);
    all->addLayout(foot);
    setFixedSize(440, 320);

    connect(Command2, &QPushButton::clicked, this, &frmPay_CompanyXiaoFei::Command2_Click);
    // Called later, at an edit, so it uses the roundMode_ read further down. After a failure it
    // returns an empty optional, that is, no amounts, and the exception does not travel on into
    // the grid's event handling.
    split_->setEditor([this](const checkout::TipSplitLine& line, checkout::SplitColumn column, const QString& text) {
        try {
            return checkout::EditCompanySplitLine(db_, till_, line, column, text, roundMode_);
        } catch (const std::exception& e) {
            reportError(QStringLiteral("保存公司小费分配时出错！"), e);
            return std::optional<checkout::SplitAmounts>();
        }
    });
    split_->setEdited([this] { ShowExchangeTotal(); });

    // A failure here is reported and the dialog still opens; roundMode_ then keeps its initial 2.
    try {
        split_->setNames(checkout::PaymentNames(db_, true));
        roundMode_ = checkout::ExchangeRoundMode(db_);
    } catch (const std::exception& e) {
        reportError(QStringLiteral("读取付款方式时出错！"), e);
    }
    LoadCompanyRecvTemp();
}

frmPay_CompanyXiaoFei::~frmPay_CompanyXiaoFei() = default;

QString frmPay_CompanyXiaoFei::Run(db::Database& db, const checkout::Till& till, Money companyTip, QWidget* parent)
{
    PassValue.clear();
    frmPay_CompanyXiaoFei w(db, till, companyTip, parent);
    w.exec();
    return PassValue;
}

void frmPay_CompanyXiaoFei::reportError(const QString& what, const std::exception& e)
{
    box::MsgBox(box::withReason(what, CashierReason(e)), box::vbCritical, windowTitle());
}

void frmPay_CompanyXiaoFei::LoadCompanyRecvTemp()
{
    QList<checkout::TipSplitLine> lines;
    try {
        // The rows are opened before they are read, as a till without any gets them here. If
        // either call fails, lines is empty, and the grid and the footer are set from that.
        checkout::LoadCompanyRecvTemp(db_, till_);
        lines = checkout::CompanySplitLines(db_, till_);
    } catch (const std::exception& e) {
        reportError(QStringLiteral("读取公司小费分配时出错！"), e);
    }
    split_->setLines(lines);
    ShowExchangeTotal();
}

void frmPay_CompanyXiaoFei::ShowExchangeTotal()
{
    LabTotal->setText(QStringLiteral("本位币金额合计： ") + split_->homeTotal().toString());
}

void frmPay_CompanyXiaoFei::Command2_Click()
{
    TDBGrid2->commitPending();
    try {
        checkout::AutoSplitCompanyTip(db_, till_, companyTip_);
    } catch (const std::exception& e) {
        reportError(QStringLiteral("自动分配公司小费时出错！"), e);
    }
    // Reloaded after a failure too, so that the grid shows what the table holds.
    LoadCompanyRecvTemp();
}

// QDialog brings accept, reject and the window's close button here, so each of these ways out
// commits the open cell before the total is read.
void frmPay_CompanyXiaoFei::done(int r)
{
    TDBGrid2->commitPending();
    // The total as the table holds it: what settlement will find there.
    try {
        PassValue = checkout::CompanyTipTotal(db_, till_).toString();
    } catch (const std::exception& e) {
        // The checkout then keeps the total it showed before.
        reportError(QStringLiteral("读取公司小费合计时出错！"), e);
    }
    ShowExchangeTotal();
    QDialog::done(r);
}
