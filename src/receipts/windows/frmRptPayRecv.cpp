/*
 * Runs the settlement report for a chosen period and set of cashiers. load() fills the dialog from
 * the system settings and the database, and Command1_Click checks the input, has the figures
 * written for the current user, and reads them back as report data. showReport renders that data
 * into a template and opens it either in the regular preview or, when printing is not allowed, in
 * ViewOnlyPreview. The card type option is kept in an ini file and written back once, when the
 * dialog closes.
 */
#include "receipts/windows/frmRptPayRecv.h"

#include "mainwin/MainLoad.h"

#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "mainwin/MainLoad.h"
#include "mainwin/TaskWindows.h"
#include "platform/clock/WorkstationClock.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/money/Money.h"
#include "platform/printing/Printing.h"
#include "platform/printing/windows/PrintWindows.h"
#include "platform/settings/IniFile.h"
#include "receipts/cashreport/CashReport.h"
#include "ui/windows/OwnerWindow.h"
#include "ui/windows/PressOnEnter.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace receipts {

namespace {

const QString Caption = QStringLiteral("收银结算报表统计");
const QString ReportTitle = QStringLiteral("收银结算报表");
const QString IniSection = QStringLiteral("收银结算报表");
const QString IniKey = QStringLiteral("按贵宾卡类别分组统计发行/充值");
const QString DisplayFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString setting(const char* subItem, const char* defaultValue)
{
    return GetSystemSetup(QStringLiteral("收银"), QString::fromUtf8(subItem), QString::fromUtf8(defaultValue));
}

void inform(const QString& text)
{
    box::MsgBox(text, box::vbInformation, Caption);
}

QString timeText(const QDateTimeEdit* e)
{
    return e->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Paints the laid-out document page by page on the preview's printer.
void paintPages(QTextDocument& doc, QPrinter& printer)
{
    // Measured in pixels at the printer's own resolution, so that the page size, the shift and the
    // clip below share one unit.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    if (page.isEmpty()) return;
    // The page size decides where the document breaks, so it has to be set before pageCount is
    // asked.
    doc.setPageSize(page.size());
    QPainter painter;
    if (!painter.begin(&printer)) return;
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        // The painter starts on the first page, so a document of three pages needs two calls.
        if (i > 0) printer.newPage();
        painter.save();
        // Pages lie below one another in the document. With a page height of 1000, page index 2
        // covers 2000 to 3000 and is moved up by 2000 to the top of the sheet. The clip is set
        // after the shift and is therefore given in document coordinates. The save and restore
        // around it keep the shifts from adding up.
        painter.translate(0, -page.height() * i);
        const QRectF clip(0, page.height() * i, page.width(), page.height());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = clip;
        painter.setClipRect(clip);
        doc.documentLayout()->draw(&painter, ctx);
        painter.restore();
    }
    painter.end();
}

} // namespace

// The document is kept by reference and laid out again at each paint request, so it must outlive
// this dialog. showReport meets this by running the dialog inside the preview handler.
ViewOnlyPreview::ViewOnlyPreview(QTextDocument& doc, const QPagedPaintDevice& page, const report::PrintTarget& target,
                                 QWidget* parent)
    : QDialog(parent), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("ViewOnlyPreview"));
    setWindowTitle(target.title.isEmpty() ? QStringLiteral("打印预览") : target.title);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    report::setUpPrinter(*printer_, page, target);
    view_ = new QPrintPreviewWidget(printer_.get(), this);
    connect(view_, &QPrintPreviewWidget::paintRequested, this, [&doc](QPrinter* p) {
        report::layOutOn(doc, *p);
        paintPages(doc, *p);
    });

    auto* bar = new QToolBar(this);
    bar->addAction(QStringLiteral("上一页"), view_, [this] { view_->setCurrentPage(view_->currentPage() - 1); });
    bar->addAction(QStringLiteral("下一页"), view_, [this] { view_->setCurrentPage(view_->currentPage() + 1); });
    bar->addSeparator();
    bar->addAction(QStringLiteral("放大"), view_, [this] { view_->zoomIn(); });
    bar->addAction(QStringLiteral("缩小"), view_, [this] { view_->zoomOut(); });
    bar->addAction(QStringLiteral("适合宽度"), view_, [this] { view_->fitToWidth(); });
    bar->addSeparator();
    bar->addAction(QStringLiteral("关闭"), this, &QDialog::accept);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(bar);
    root->addWidget(view_, 1);
    report::fitToScreen(*this);
    view_->updatePreview();
}

// Members are destroyed before the QDialog base deletes its children. Left to that order, the view
// would outlive printer_.
ViewOnlyPreview::~ViewOnlyPreview()
{
    delete view_; // before the printer it draws on
}

frmRptPayRecv::frmRptPayRecv(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRptPayRecv"));
    setWindowTitle(Caption);

    DTP1 = new QDateTimeEdit(this);
    DTP1->setObjectName(QStringLiteral("DTP1"));
    DTP2 = new QDateTimeEdit(this);
    DTP2->setObjectName(QStringLiteral("DTP2"));
    for (QDateTimeEdit* d : {DTP1, DTP2}) {
        d->setDisplayFormat(DisplayFormat);
        d->setCalendarPopup(true);
        d->setMinimumWidth(180);
    }
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    // In this mode a plain click toggles one row and leaves the others as they are.
    List1->setSelectionMode(QAbstractItemView::MultiSelection);
    Check1 = new QCheckBox(QStringLiteral("全部收银"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check3 = new QCheckBox(QStringLiteral("按贵宾卡类别分组统计发行/充值"), this);
    Check3->setObjectName(QStringLiteral("Check3"));
    Command1 = new QPushButton(QStringLiteral("开始统计"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("退 出"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setVisible(false);

    auto* period = new QGridLayout;
    period->addWidget(new QLabel(QStringLiteral("开始时间:"), this), 0, 0);
    period->addWidget(DTP1, 0, 1);
    period->addWidget(new QLabel(QStringLiteral("结束时间:"), this), 1, 0);
    period->addWidget(DTP2, 1, 1);

    auto* cashiers = new QGroupBox(QStringLiteral("收银选择"), this);
    auto* cashierBox = new QVBoxLayout(cashiers);
    cashierBox->addWidget(List1, 1);
    cashierBox->addWidget(Check1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);

    auto* root = new QVBoxLayout(this);
    root->addLayout(period);
    root->addWidget(cashiers, 1);
    root->addWidget(Check3);
    root->addWidget(ProgressBar1);
    root->addLayout(buttons);
    resize(420, 460);

    // 开始统计 takes Enter in the dates and the list; 退 出 its own.
    Command1->setDefault(true);
    Command2->setAutoDefault(false);
    PressOnEnter(this, {Command1, Command2});
    // The clicked signal comes from the user, not from setChecked. So load() can set both boxes
    // without running Check1_Click or marking the option as touched.
    connect(Check1, &QCheckBox::clicked, this, &frmRptPayRecv::Check1_Click);
    connect(Check3, &QCheckBox::clicked, this, [this] { check3Touched_ = true; });
    connect(Command1, &QPushButton::clicked, this, &frmRptPayRecv::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QDialog::close);

    load();
    DTP1->setFocus();
}

frmRptPayRecv::~frmRptPayRecv() = default;

void frmRptPayRecv::registerWindow()
{
    mainwin::RegisterTaskWindow(QStringLiteral("frmRptPayRecv"), [] {
        frmRptPayRecv w(ui::ownerWindow());
        w.exec();
    });
}

void frmRptPayRecv::load()
{
    QDateTime start, end;
    // The default period is worked out from the server's time, not from this workstation's clock.
    DefaultReportPeriod(wsclock::parse(GetServerTime()), &start, &end);
    DTP1->setDateTime(start);
    DTP2->setDateTime(end);

    if (setting("是否允许打印收银结算单", "是") == QStringLiteral("否")) {
        for (QWidget* w : std::initializer_list<QWidget*>{DTP1, DTP2, Check1, Command1, List1}) w->setEnabled(false);
        // Leaves check3Loaded_ false, because the stored option has not been read. Closing the
        // dialog then does not overwrite it with the empty box unless the user clicked that box.
        return;
    }
    if (setting("是否只允许收银预览结算单但不允许打印出来", "否") == QStringLiteral("是")) previewMayPrint_ = false;

    if (setting("是否允许打印全部收银结算单", "是") == QStringLiteral("否")) {
        Check1->setChecked(false);
        // A cashier limited to their own report gets a list of one entry, selected and locked. As
        // the list is no longer empty, the query for all cashiers below is skipped.
        cashierCodes_ = {CurUserCode};
        List1->addItem(CurUserCode + QStringLiteral("  ") + CurUserName);
        List1->item(0)->setSelected(true);
        Check1->setEnabled(false);
        List1->setEnabled(false);
    }
    if (List1->count() == 0) {
        for (const CashierEntry& e : ReportCashiers(db::AdoConn())) {
            List1->addItem(e.text);
            // The code goes in at the same position as the list entry. selectedCodes relies on
            // this, so the list must not be sorted or changed on its own.
            cashierCodes_ << e.code;
            if (e.code.compare(CurUserCode, Qt::CaseInsensitive) == 0) List1->item(List1->count() - 1)->setSelected(true);
        }
    }

    const QString grouped = mainwin::IniValue(settings::IniFile::beside(), IniSection, IniKey, QStringLiteral("0"));
    // Compared as an amount, not as text. A missing entry reads as 0 and leaves the box clear.
    Check3->setChecked(Money::parse(grouped) == Money::fromInt(1));
    check3Loaded_ = true;

    EnsureCashReportColumns(db::AdoConn());
}

// Unticking clears the whole selection, including the user's own entry that load() had selected,
// so cashiers must then be picked again.
void frmRptPayRecv::Check1_Click()
{
    const bool all = Check1->isChecked();
    for (int i = 0; i < List1->count(); ++i) List1->item(i)->setSelected(all);
    // While all are reported the list cannot be changed.
    List1->setEnabled(!all);
}

QStringList frmRptPayRecv::selectedCodes() const
{
    QStringList codes;
    for (int i = 0; i < List1->count(); ++i)
        if (List1->item(i)->isSelected()) codes << cashierCodes_.value(i);
    return codes;
}

void frmRptPayRecv::Command1_Click()
{
    // A value being typed into a picker counts.
    DTP1->interpretText();
    DTP2->interpretText();

    CashReportRun run;
    run.allCashiers = Check1->isChecked();
    run.cashiers = selectedCodes();
    // An empty text means the run may go ahead. The server's time is fetched afresh here, as the
    // dialog may have been open for a while.
    const QString refusal = CashReportRefusal(DTP1->dateTime(), DTP2->dateTime(), !run.cashiers.isEmpty(),
                                              wsclock::parse(GetServerTime()),
                                              setting("允许收银打印所设置小时内的结算报表", "48"));
    if (!refusal.isEmpty()) {
        inform(refusal);
        return;
    }

    run.start = timeText(DTP1);
    run.end = timeText(DTP2);
    run.byCardType = Check3->isChecked();
    // The figures are stored by user. The delete below and the report data further down use the
    // same CurUserCode, so the three must agree.
    run.operatorCode = CurUserCode;
    run.operatorName = CurUserName;
    run.progress = [this](int value, int maximum) {
        ProgressBar1->setMaximum(maximum);
        ProgressBar1->setValue(value);
        ProgressBar1->repaint(); // the run holds the event loop
    };

    db::Database& conn = db::AdoConn();
    CashReportResult figures;
    try {
        // Taken once before the run and handed to the item summary later, so that the summary
        // carries the time of the run and not that of its own step.
        runTime_ = GetServerTime();
        conn.exec(QStringLiteral("DELETE FROM LoginUserRecv WHERE UserCode = ?"), {CurUserCode});
        ProgressBar1->setValue(0);
        ProgressBar1->setVisible(true);
        // Hides the bar on each way out of the block. If the run throws, the bar is gone before
        // the catch block shows its message.
        auto hide = qScopeGuard([this] { ProgressBar1->setVisible(false); });
        figures = FillLoginUserRecv(conn, run);
    } catch (const std::exception& e) {
        // The figures are written in one transaction: a failed run leaves
        // none, and the earlier report is gone already.
        inform(box::withReason(QStringLiteral("统计结算报表时出错，"), CashierReason(e)));
        return;
    }
    // Kept even when nothing was found, so GroupTCText() does not go on returning the text of an
    // earlier run.
    groupTCText_ = figures.groupTCText;
    if (!figures.found) {
        inform(QStringLiteral("没有找到符合条件的数据！"));
        return;
    }

    try {
        if (setting("打印收银结算单时是否允许打印项目汇总表", "否") == QStringLiteral("是")) {
            QString payer;
            {
                // The inner block ends the guard before showReport, otherwise the bar would still
                // be showing behind the preview.
                ProgressBar1->setValue(0);
                ProgressBar1->setVisible(true);
                auto hide = qScopeGuard([this] { ProgressBar1->setVisible(false); });
                payer = FillRptAllSum(conn, run, runTime_);
            }
            showReport(QStringLiteral("Payer_SumPrices.html"), ItemSummaryData(conn, CurUserCode, payer, run.start, run.end));
        }
        showReport(QStringLiteral("LoginUserRecv.html"), SettlementReportData(conn, CurUserCode, groupTCText_));
    } catch (const db::DbError& e) {
        inform(box::withReason(QStringLiteral("统计结算报表时出错，"), CashierReason(e)));
    } catch (const report::ReportError& e) {
        inform(box::withReason(QStringLiteral("打印结算报表时出错，"), e.reason()));
    }
}

void frmRptPayRecv::showReport(const QString& templateFile, const report::ReportData& data)
{
    report::PrintTarget target;
    target.destination = report::Destination::Preview;
    target.pageWidthMm = 0; // A4
    target.title = ReportTitle;
    // Rendered before the preview handler is touched, so a bad template cannot leave it replaced.
    const QString html = report::render(report::loadTemplate(templateFile), data);
    if (previewMayPrint_) {
        report::printHtml(html, target);
        return;
    }
    // The handler is shared beyond this dialog and captures this, so it may stay in place only for
    // the one printHtml call. The guard below puts the previous one back even if that call throws.
    report::PrintDevice previous = report::setPreviewHandler(
        [this](QTextDocument& doc, QPagedPaintDevice& page, const report::PrintTarget& t) {
            ViewOnlyPreview preview(doc, page, t, this);
            preview.exec();
        });
    auto restore = qScopeGuard([&] { report::setPreviewHandler(std::move(previous)); });
    report::printHtml(html, target);
}

// Reached from both closeEvent and done, since Escape ends a dialog through done without a close
// event, while closing the window can pass through both. saved_ makes the second call do nothing.
// It is set before the write, so a write that throws is not tried again.
void frmRptPayRecv::saveOption()
{
    if (saved_ || !(check3Loaded_ || check3Touched_)) return;
    saved_ = true;
    settings::IniFile::beside().write(IniSection, IniKey, Check3->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmRptPayRecv::closeEvent(QCloseEvent* event)
{
    saveOption();
    QDialog::closeEvent(event);
}

void frmRptPayRecv::done(int result)
{
    saveOption();
    QDialog::done(result);
}

} // namespace receipts
