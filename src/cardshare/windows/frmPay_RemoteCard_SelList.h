#pragma once

#include <QDialog>

namespace grid { class DataGrid; }

namespace cardshare {

// "选择凭证记录结帐": the unsettled vouchers of this workstation that the
// bill may take: the operator's own at once, another operator's 10 minutes
// after its confirmation, none already on the bill. Picking one sets
// SelectID and closes.
class frmPay_RemoteCard_SelList : public QDialog {
    Q_OBJECT
public:
    // `now`: the server's time. A database error reaches the caller.
    frmPay_RemoteCard_SelList(qint32 localWorkId, const QString& now, QWidget* parent = nullptr);

    grid::DataGrid* TDBGrid1 = nullptr;
    qint64 SelectID = 0;

    // The "选择" button of `row`.
    void Choose(int row);

protected:
    void resizeEvent(QResizeEvent* e) override;
};

} // namespace cardshare
