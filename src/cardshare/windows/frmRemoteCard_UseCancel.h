#pragma once

#include "cardshare/CardUse.h"

#include <QDialog>
#include <functional>

namespace grid { class DataGrid; }

namespace cardshare {

class RemoteCard_Ctl;
class ShareWaitPanel;

// "远程贵宾卡消费撤消": the debits this workstation made on other venues'
// cards that no bill has taken, cancelled one at a time through the
// card-sharing service. Besides the confirmed vouchers it lists, marked,
// debits whose cancel was never answered (to be tried again) and debits the
// service made that this station never confirmed, so that their money can go
// back to the card. Opened modally by the hub and after a bill reversal.
class frmRemoteCard_UseCancel : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteCard_UseCancel(QWidget* parent = nullptr);
    ~frmRemoteCard_UseCancel() override;

    static void registerWindow();

    grid::DataGrid* TDBGrid1 = nullptr;
    RemoteCard_Ctl* RC = nullptr;
    ShareWaitPanel* Wait = nullptr;

    // The list; run on load and after every cancel.
    void QueryUseList();
    // The "撤消" button of `row`.
    void CancelRow(int row);
    void ResetPendingOpt();

    // The server's clock ("yyyy-MM-dd hh:mm:ss"); tests put in their own
    // (the waiting panel's too).
    void setServerTime(std::function<QString()> now);

    // The cancellation pending or last tried.
    UseCancel Pending;
    QString CancelAuthUser;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QString send(const QString& opt);
    void cardUseCancelOK(qint32 sourceWkid, const QString& guid);
    void finish(const Confirmation& done);
    QString now() const;

    std::function<QString()> now_;
    qint32 ownWkid_ = 0;
};

} // namespace cardshare
