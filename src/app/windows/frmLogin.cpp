#include "app/windows/frmLogin.h"

#include "app/windows/SignInFields.h"
#include "app/AppIdentity.h"
#include "app/CardReadRequest.h"
#include "app/FreshConnection.h"
#include "app/Login.h"
#include "app/SavedServer.h"
#include "app/windows/frmOwnPwd.h"
#include "core/ErrorLog.h"
#include "core/Failures.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using namespace box;

namespace {

// The port box's number: blanks around it are ignored; anything else that
// is not a number makes it invalid.
bool portNumber(const QString& text, double* value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // "inf" and "nan" read as numbers but name no port.
    ok = ok && std::isfinite(v);
    if (ok && value) *value = v;
    return ok;
}

} // namespace

frmLogin::frmLogin(const QString& commandLine, QWidget* parent) : QDialog(parent)
{
    TxtServer = new QLineEdit(this);
    TxtServerPort = new QLineEdit(this);
    Check1 = new QCheckBox(QStringLiteral("更改服务器"), this);
    CMconnect = new QPushButton(QStringLiteral("检测连接"), this);
    sbr1 = new QStatusBar(this);
    statusPanel_ = new QLabel(this);
    // The configuration server's message is shown here: plain text, one
    // line, as wide as the window lets it be, whatever its length.
    statusPanel_->setTextFormat(Qt::PlainText);
    statusPanel_->setWordWrap(false);
    statusPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusPanel_->installEventFilter(this);
    sbr1->addWidget(statusPanel_, 1);
    sbr1->setSizeGripEnabled(false);
    fields_ = new SignInFields(this, this,
                               {[this] { cmdOK_Click(); }, [this] { cmdOK_Click(); }, [this] { cmdCancel->setFocus(); }});
    Text1[0] = fields_->code();
    Text1[1] = fields_->password();
    cmdOK = new QPushButton(QStringLiteral("进入系统"), this);
    CmdPassWord = new QPushButton(QStringLiteral("自设密码"), this);
    cmdCancel = new QPushButton(QStringLiteral("退 出"), this);
    // No button is the dialog's default: Enter in the server boxes must not
    // log in or connect. Enter on a focused button presses it (keyPressEvent).
    for (QPushButton* b : {CMconnect, cmdOK, CmdPassWord, cmdCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    TimerCheck = new QTimer(this);
    TimerCheck->setInterval(50);
    TimerCom = new QTimer(this);
    TimerCom->setInterval(30000);
    Winsock1 = new QTcpSocket(this);
    replyReader_ = new handshake::ReplyReader(Winsock1, Handshake, this);
    UC_Login1 = fields_->card();

    auto* login = new QFormLayout;
    login->addRow(QStringLiteral("工 号:"), Text1[0]);
    login->addRow(QStringLiteral("密 码:"), Text1[1]);
    auto* server = new QGroupBox(this);
    auto* serverRows = new QFormLayout(server);
    serverRows->addRow(QStringLiteral("服务器:"), TxtServer);
    serverRows->addRow(QStringLiteral("端口:"), TxtServerPort);
    auto* serverButtons = new QHBoxLayout;
    serverButtons->addWidget(Check1);
    serverButtons->addStretch();
    serverButtons->addWidget(CMconnect);
    serverRows->addRow(serverButtons);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(CmdPassWord);
    buttons->addWidget(cmdCancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(login);
    all->addLayout(buttons);
    all->addWidget(server);
    all->addWidget(sbr1);

    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        TxtServer->setReadOnly(!on);
        TxtServerPort->setReadOnly(!on);
        if (on) TxtServer->setFocus();
    });
    connect(CMconnect, &QPushButton::clicked, this, &frmLogin::CMconnect_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(CmdPassWord, &QPushButton::clicked, this, &frmLogin::CmdPassWord_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    connect(TimerCheck, &QTimer::timeout, this, &frmLogin::TimerCheck_Timer);
    connect(TimerCom, &QTimer::timeout, this, &frmLogin::TimerCom_Timer);
    connect(replyReader_, &handshake::ReplyReader::whole, this, &frmLogin::Winsock1_DataArrival);

    // Load.
    Activated = false;
    const AutoLogin a = ParseAutoLogin(commandLine);
    if (a.given) {
        Text1[0]->setText(a.userCode);
        Text1[1]->setText(a.password);
    }
    setWindowTitle(QStringLiteral("用户登录    程序版本：") + AppVersion());
    LoginTries = 0;
    const SavedServer saved = LoadSavedServer();
    TxtServer->setText(saved.name);
    TxtServerPort->setText(saved.port);
    TxtServer->setReadOnly(true);
    TxtServerPort->setReadOnly(true);
    cmdOK->setEnabled(false);
    CmdPassWord->setEnabled(false);
}

frmLogin::~frmLogin()
{
    Form_Unload();
}

QString frmLogin::statusText() const
{
    return status_;
}

void frmLogin::setStatus(const QString& text)
{
    status_ = text;
    showStatus();
}

void frmLogin::showStatus()
{
    // Cut to the line's width, the whole text on hover.
    QString line = status_;
    for (QChar& c : line)
        if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
    statusPanel_->setText(
        statusPanel_->fontMetrics().elidedText(line, Qt::ElideRight, statusPanel_->contentsRect().width()));
    statusPanel_->setToolTip(status_.isEmpty() ? QString() : Qt::convertFromPlainText(status_));
}

bool frmLogin::eventFilter(QObject* o, QEvent* e)
{
    if (o == statusPanel_ && e->type() == QEvent::Resize) showStatus();
    return QDialog::eventFilter(o, e);
}

void frmLogin::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!Activated) QTimer::singleShot(0, this, &frmLogin::Form_Activate);
}

void frmLogin::Form_Activate()
{
    if (Activated) return;
    Activated = true;
    Text1[0]->setFocus();
    if (!TxtServer->text().isEmpty() && !TxtServerPort->text().isEmpty()) {
        QCoreApplication::processEvents();
        ConnectConfigServer();
    }
}

void frmLogin::CMconnect_Click()
{
    if (TxtServer->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("服务器名不能为空！"), vbExclamation, QStringLiteral("连接"));
        Check1->setChecked(true);
        TxtServer->setFocus();
        return;
    }
    double port = 0;
    if (TxtServerPort->text().trimmed().isEmpty() || !portNumber(TxtServerPort->text(), &port)) {
        MsgBox(TxtServerPort->text().trimmed().isEmpty() ? QStringLiteral("服务器端口不能为空！")
                                                         : QStringLiteral("服务器端口应为数字！"),
               vbExclamation, QStringLiteral("连接"));
        Check1->setChecked(true);
        TxtServerPort->setFocus();
        return;
    }
    TxtServerPort->setText(QString::number(port, 'g', 15));
    HelloSent = false;
    WaitTicks = 0;
    ConnectConfigServer();
}

void frmLogin::ConnectConfigServer()
{
    cmdOK->setEnabled(false);
    CmdPassWord->setEnabled(false);
    replyReader_->stop();
    if (Winsock1->state() != QAbstractSocket::UnconnectedState) Winsock1->abort();
    double port = 0;
    if (!portNumber(TxtServerPort->text(), &port) || port < 1 || port > 65535) {
        MsgBox(QStringLiteral("配置服务器出错，请检查！") + u'\n' + QStringLiteral("无效的端口号：")
                   + TxtServerPort->text().trimmed(),
               vbExclamation, QStringLiteral("登录"));
        Check1->setChecked(true);
        return;
    }
    Winsock1->connectToHost(TxtServer->text().trimmed(), quint16(qRound(port)));
    WaitTicks = 0;
    HelloSent = false;
    TimerCom->stop();
    TimerCheck->start();
}

void frmLogin::TimerCheck_Timer()
{
    ++WaitTicks;
    const int n = WaitTicks / 8;
    if (HelloSent) {
        setStatus(QStringLiteral("正在请求进入系统......(%1)").arg(n));
        // The reply is awaited within this wait: one that came whole within
        // it is read once its quiet moment has passed, after the wait; one
        // still coming in pieces at its end is not read.
        if (n > 10) {
            TimerCheck->stop();
            if (replyReader_->expire()) return;
            setStatus(QStringLiteral("未能与服务器连接上，请重新检查后再连接"));
        }
        return;
    }
    setStatus(QStringLiteral("正在连接到服务器......(%1)").arg(n));
    const bool connected = Winsock1->state() == QAbstractSocket::ConnectedState;
    if (n <= 10 && !connected) return;
    if (!connected) {
        setStatus(QStringLiteral("未能连接到服务器,请检查服务器设置与网络连接。"));
        TimerCheck->stop();
        return;
    }
    replyReader_->start();
    if (SendData(QString::fromLatin1(Handshake.hello()), true)) {
        HelloSent = true;
        WaitTicks = 0;
    }
}

bool frmLogin::SendData(const QString& text, bool showErrors)
{
    if (Winsock1->state() != QAbstractSocket::ConnectedState) return false;
    const QByteArray bytes = text.toLatin1();
    if (Winsock1->write(bytes) != bytes.size()) {
        if (showErrors)
            MsgBox(QStringLiteral("连接服务器出错，请检查服务器与端口设置！") + u'\n' + QStringLiteral("出错原因：")
                       + Winsock1->errorString(),
                   vbExclamation, QStringLiteral("连接出错"));
        return false;
    }
    Winsock1->flush();
    return true;
}

void frmLogin::TimerCom_Timer()
{
    if (Winsock1->state() == QAbstractSocket::ConnectedState)
        SendData(QLatin1String(handshake::KeepAlive), false);
    else
        TimerCom->stop();
}

void frmLogin::Winsock1_DataArrival(const handshake::Reply& reply)
{
    TimerCheck->stop();
    setStatus(QString());
    PendingConnString.clear();
    ReportConnect.clear();

    if (reply.state == handshake::Reply::Unreadable) {
        // The attempt is over, as after a reply that never came; the cashier
        // connects again. Nothing more is taken from this server.
        Winsock1->abort();
        setStatus(QStringLiteral("未能与服务器连接上，请重新检查后再连接"));
        return;
    }
    if (reply.state == handshake::Reply::Refused) {
        setStatus(reply.message);
        return;
    }
    if (!reply.message.isEmpty()) MsgBox(reply.message, vbInformation, windowTitle());
    PendingConnString = reply.connString();
    ReportConnect = reply.reportConnect();
    PendingConnection = reply.connection();
    if (!OpenDatabase()) {
        // A refused login is for the administrator, not the server settings.
        setStatus(LoginRefused ? QStringLiteral("数据库服务器拒绝了登录，请系统管理员检查数据库密码")
                               : QStringLiteral("连接数据库出错，请检查服务器设置后重新连接"));
        return;
    }
    ServerName = TxtServer->text();
    ServerPort = TxtServerPort->text();
    TimerCom->start();
    if (!Text1[0]->text().isEmpty() && !Check1->isChecked()) CheckLogin();
    if (LogOK || ProgramEnded) return;
    fields_->startCardIfAllowed();
}

bool frmLogin::OpenDatabase()
{
    cmdOK->setEnabled(false);
    CmdPassWord->setEnabled(false);
    LoginRefused = false;
    if (PendingConnString.isEmpty() || ReportConnect.isEmpty()) return false;
    try {
        db::closeAdoConn();
        // The server is asked beside the window first: one that does not
        // answer holds it no longer than a moment, and the window goes on
        // drawing and taking its close; its buttons stay off meanwhile.
        CMconnect->setEnabled(false);
        closed_ = false;
        const std::optional<db::DbError> refused = db::Database::tryLoginBeside(PendingConnection, [this] {
            QCoreApplication::processEvents();
            return !closed_;
        });
        CMconnect->setEnabled(true);
        // Closed meanwhile: nothing more to say.
        if (closed_) return false;
        if (refused) throw *refused;
        // Let in just now: the driver's connection follows with no other login.
        auto conn = db::Database::open(PendingConnection, db::Database::Login::LetIn);
        conn->query(QStringLiteral("SELECT COUNT(UserCode) FROM Users"));
        db::setAdoConn(std::move(conn));
        ConnString = PendingConnString;
        // A login the database server refuses later (the password changed)
        // asks this configuration server again before its next try.
        AskConfigServerAfterRefusal(TxtServer->text(), TxtServerPort->text());
        cmdOK->setEnabled(true);
        CmdPassWord->setEnabled(true);
    } catch (const db::DbError& e) {
        LoginRefused = e.loginRefused();
        MsgBox(QStringLiteral("连接数据库时出错,原因：\n\n") + CashierReason(e), vbCritical, QStringLiteral("Login"));
        return false;
    }
    // The rows written from here on name this till, as every later one does.
    PCName = ReadComputerName();
    // Session settings the database server would not take, once for the run.
    for (const QString& refused : db::TakeRefusedServerSettings()) WriteErrorLog(refused);
    // The logouts of runs that ended while the database was away.
    try {
        WritePendingLogouts();
    } catch (const db::DbError& e) {
        WriteErrorLog(QStringLiteral("记录以前的退出时间时出错：") + e.reason());
    }
    Text1[0]->setFocus();
    return true;
}

void frmLogin::cmdOK_Click()
{
    if (!Text1[0]->text().isEmpty() && cmdOK->isEnabled()) CheckLogin();
}

void frmLogin::CheckLogin()
{
    LogOK = false;
    const QString code = Text1[0]->text();
    const QString password = Text1[1]->text();
    if (code.isEmpty()) return;
    QString loginTime;
    try {
        // A quote was never accepted in a code or password: refused as before.
        if (code.contains(u'\'') || password.contains(u'"')) {
            MsgBox(QStringLiteral("工号不存在"), vbInformation, windowTitle());
            countFailedTry();
            return;
        }
        const auto user = fields_->checkUser(windowTitle());
        if (!user) {
            countFailedTry();
            return;
        }
        CurUserCode = code;
        CurUserName = user->text(QStringLiteral("ChineseName"));
        CurRoleID = user->text(QStringLiteral("RoleID"));
        if (!RoleMayUseCashier(CurRoleID)) {
            MsgBox(QStringLiteral("你无权限进入本系统"), vbInformation, windowTitle());
            countFailedTry();
            return;
        }
        // No login goes unrecorded: one whose Logs row cannot be written is
        // refused with the reason like any database error here, and the
        // window stays open.
        loginTime = GetServerTime();
        LoginLogID = RecordLogin(loginTime, CurUserCode, ReadComputerName());
    } catch (const db::DbError& e) {
        MsgBox(QStringLiteral("登录时出现错误！原因：\n") + CashierReason(e), vbCritical, windowTitle());
        return;
    }
    LogOK = true;
    LoginTimeText = loginTime;
    LoginLogTime = loginTime;
    double port = 0;
    portNumber(ServerPort, &port);
    SaveSavedServer(ServerName, QString::number(qint64(port)));
    fields_->stopCard();
    accept();
}

void frmLogin::countFailedTry()
{
    ++LoginTries;
    if (LoginTries >= 3) {
        MsgBox(QStringLiteral("工号或密码输错三次, 你无权使用本系统!"), vbExclamation, QStringLiteral("Login"));
        endProgram();
    }
}

void frmLogin::endProgram()
{
    // Ends the run at once: nothing more happens here and nothing is recorded.
    ProgramEnded = true;
    closed_ = true;
    LogOK = false;
    unloaded_ = true;
    TimerCheck->stop();
    TimerCom->stop();
    replyReader_->stop();
    fields_->stopCard();
    Winsock1->abort();
    QDialog::done(QDialog::Rejected);
}

void frmLogin::CmdPassWord_Click()
{
    if (!OpenDatabase()) return;
    frmOwnPwd dialog(this);
    dialog.exec();
}

void frmLogin::cmdCancel_Click()
{
    LogOK = false;
    closed_ = true;
    TimerCheck->stop();
    replyReader_->stop();
    Winsock1->abort();
    QDialog::done(QDialog::Rejected);
}

void frmLogin::reject()
{
    // The close box: the program ends without a login.
    cmdCancel_Click();
}

void frmLogin::Form_Unload()
{
    if (unloaded_) return;
    unloaded_ = true;
    TimerCheck->stop();
    TimerCom->stop();
    replyReader_->stop();
    fields_->stopCard();
    Winsock1->abort();
    // The program is ending: nobody is left to answer a box. A logout the
    // database cannot take now is written when the station next reaches it.
    // The row of the cashier now logged in: after a shift handover, the
    // incoming cashier's.
    if (!LoginTimeText.isEmpty()) RecordLogoutAtExit(LoginLogID, LoginLogTime, CurUserCode);
}

void frmLogin::keyPressEvent(QKeyEvent* e)
{
    // Esc belongs to the cancel button "自设密码" while it is enabled.
    if (e->key() == Qt::Key_Escape) {
        if (CmdPassWord->isEnabled()) CmdPassWord->click();
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled()) b->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
