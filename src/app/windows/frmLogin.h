#pragma once

#include "app/Handshake.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTcpSocket;
class QTimer;
class SignInFields;
class UC_Login;

// The login window "用户登录". It asks the configuration server for the
// database's connection data, opens the one shared connection, checks the
// cashier's user code and password and records the login. After the login it
// stays loaded but hidden for the whole run, keeping the server connection
// alive; unloading it records the logout.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    // `commandLine`: the program's arguments joined by blanks (autologin=).
    explicit frmLogin(const QString& commandLine = {}, QWidget* parent = nullptr);
    ~frmLogin() override;

    // Controls.
    QLineEdit* TxtServer;
    QLineEdit* TxtServerPort;
    QCheckBox* Check1;        // "更改服务器"
    QPushButton* CMconnect;   // "检测连接"
    QStatusBar* sbr1;
    QLineEdit* Text1[2];      // user code, password
    QPushButton* cmdOK;       // "进入系统"
    QPushButton* CmdPassWord; // "自设密码"
    QPushButton* cmdCancel;   // "退 出"
    QTimer* TimerCheck;       // 50 ms: the handshake
    QTimer* TimerCom;         // 30 s: the keep-alive
    QTcpSocket* Winsock1;
    UC_Login* UC_Login1;      // operator card

    // True only after a complete login; read by the start-up.
    bool LogOK = false;
    // The third failed try ended the program.
    bool ProgramEnded = false;
    // The last OpenDatabase failed because the database server refused the
    // login (the password or the rights, not the server settings).
    bool LoginRefused = false;
    // The server boxes as they were when the database last opened.
    QString ServerName;
    QString ServerPort;

    QString Pass_Encode(const QString& text) const { return handshake::Pass_Encode(text, handshakeKey()); }
    QString Pass_Decode(const QString& text) const { return handshake::Pass_Decode(text, handshakeKey()); }
    const handshake::Key& handshakeKey() const { return Handshake.key(); }
    // Sends on the socket when it is connected.
    bool SendData(const QString& text, bool showErrors);

    void Form_Activate();
    void CMconnect_Click();
    void ConnectConfigServer();
    void TimerCheck_Timer();
    void TimerCom_Timer();
    // The whole reply of the attempt under way (see handshake::ReplyReader).
    void Winsock1_DataArrival(const handshake::Reply& reply);
    bool OpenDatabase();
    void cmdOK_Click();
    void CheckLogin();
    void CmdPassWord_Click();
    void cmdCancel_Click();
    // Closes the server connection and records the logout of a login made
    // here. Runs once; the destructor runs it too.
    void Form_Unload();

    QString statusText() const;
    int loginTries() const { return LoginTries; }
    const QString& loginTimeText() const { return LoginTimeText; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void setStatus(const QString& text);
    void showStatus();
    void countFailedTry();
    void endProgram();

    SignInFields* fields_;
    QLabel* statusPanel_;
    QString status_; // the status line's whole text
    // HandshakeKey, drawn once when the window loads, and the reply so far.
    handshake::Exchange Handshake;
    handshake::ReplyReader* replyReader_;
    bool HelloSent = false;
    int WaitTicks = 0;
    bool Activated = false;
    QString PendingConnString;
    db::ConnectionInfo PendingConnection;
    int LoginTries = 0;
    QString LoginTimeText;
    bool unloaded_ = false;
    // Closed (cancelled or ended): a login under way is no longer waited for.
    bool closed_ = false;
};
