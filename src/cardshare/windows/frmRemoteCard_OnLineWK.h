#pragma once

// "查询在线工作站": which workstations of the card-sharing network the local
// service sees on line, as one text. Each activation asks again when no
// question is running; the last answer stays until a new one replaces it.
// Unlike the other shared-card windows it closes at any time, a wait in
// progress included; a reply after that changes nothing.
#include <QDialog>

class QPlainTextEdit;

namespace cardshare {

class RemoteCard_Ctl;
class ShareWaitPanel;

class frmRemoteCard_OnLineWK : public QDialog {
    Q_OBJECT
public:
    explicit frmRemoteCard_OnLineWK(QWidget* parent = nullptr);
    ~frmRemoteCard_OnLineWK() override;

    QPlainTextEdit* Text1 = nullptr;
    RemoteCard_Ctl* RC = nullptr;
    ShareWaitPanel* wait = nullptr;   // PicTip, LabTip, CmdTip, ucAnimation1, TimerCheck

    // The one request's send step (connects first when needed).
    void QueryOnlineWK();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void answered(const QString& list);
};

} // namespace cardshare
