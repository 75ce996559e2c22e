#pragma once

#include "cardshare/ShareOperation.h"

#include <QDialog>

class QTableWidget;

namespace cardshare {

class RemoteCard_Ctl;
class ShareWaitPanel;

// "远程贵宾卡充值撤消" / "远程贵宾卡发行撤消": the cashier's own confirmed
// top-ups or issues of other venues' cards within the configured hours, each
// with "撤消" (a cancel request to the service, then the cancellation in one
// transaction) and "打印单据" (the receipt again). The mode is PassValue at
// opening: "发行" for issues, anything else for top-ups.
class frmRemoteCard_ACCancel : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteCard_ACCancel(QWidget* parent = nullptr);

    RemoteCard_Ctl* RC;
    ShareWaitPanel* Wait;
    QTableWidget* TDBGrid1;

    bool issueMode() const { return issue_; }
    void LoadCancelList();
    // The two button columns of a row.
    void CancelRow(int row);
    void ReprintRow(int row);
    // What the window sent last (tests read it).
    const QString& requestGuid() const { return requestGuid_; }

private:
    QString send(const QString& opt);
    void answer(const QString& opt, const QString& guid);
    // The confirmation told (or one told as not known before, found done by
    // its look-up: completed as a confirmed one).
    void finish(const ConfirmResult& res);
    void resetCancel();

    bool issue_;
    QString mode_;
    CancelSource src_;
    QString requestGuid_;
    QString cancelAuthUser_;
};

} // namespace cardshare
