#pragma once

#include "platform/printing/Printing.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QCheckBox;
class QDateTimeEdit;
class QListWidget;
class QPagedPaintDevice;
class QPrintPreviewWidget;
class QPrinter;
class QProgressBar;
class QPushButton;
class QTextDocument;

namespace receipts {

// "收银结算报表统计": the cashier picks a period and the cashiers, presses
// "开始统计", and the settlement report (after it, when the venue wants it,
// the item summary first) is shown in the report preview.
class frmRptPayRecv : public QDialog {
    Q_OBJECT
public:
    explicit frmRptPayRecv(QWidget* parent = nullptr);
    ~frmRptPayRecv() override;

    static void registerWindow();

    QDateTimeEdit* DTP1 = nullptr;
    QDateTimeEdit* DTP2 = nullptr;
    QListWidget* List1 = nullptr;
    QCheckBox* Check1 = nullptr;  // 全部收银
    QCheckBox* Check3 = nullptr;  // 按贵宾卡类别分组统计发行/充值
    QPushButton* Command1 = nullptr; // 开始统计
    QPushButton* Command2 = nullptr; // 退 出
    QProgressBar* ProgressBar1 = nullptr;

    // The user codes of the list's entries, by position.
    const QStringList& CashierCodes() const { return cashierCodes_; }
    // The group-commission text of the last run.
    const QString& GroupTCText() const { return groupTCText_; }
    // Whether the report preview may print (off with the preview-only setting).
    bool previewMayPrint() const { return previewMayPrint_; }

    void Check1_Click();
    void Command1_Click();

public Q_SLOTS:
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void saveOption();
    void load();
    void showReport(const QString& templateFile, const report::ReportData& data);
    QStringList selectedCodes() const;

    QStringList cashierCodes_;
    QString runTime_;
    QString groupTCText_;
    bool previewMayPrint_ = true;
    // sys.ini is written back only when the option was read or touched.
    bool check3Loaded_ = false;
    bool check3Touched_ = false;
    bool saved_ = false;
};

// The report preview without any means to print: page through and zoom,
// then close. Used where the venue lets cashiers only look at the report.
class ViewOnlyPreview : public QDialog {
    Q_OBJECT
public:
    // The document as laid out on `page`, shown on a printer of that page.
    ViewOnlyPreview(QTextDocument& doc, const QPagedPaintDevice& page, const report::PrintTarget& target,
                    QWidget* parent = nullptr);
    ~ViewOnlyPreview() override;
    QPrintPreviewWidget* view() const { return view_; }

private:
    std::unique_ptr<QPrinter> printer_;
    QPrintPreviewWidget* view_ = nullptr;
};

} // namespace receipts
