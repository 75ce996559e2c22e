#pragma once

#include "core/Failures.h"
#include "cards/CardReadView.h"
#include "cards/CardTypedEntry.h"

#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>

class CardReadRequest;
class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;

// "贵宾卡读卡": the modal dialog in which the cashier brings up to ten VIP
// cards onto the bill. It gathers card numbers from every source (the card
// reader's answers, the visual-card program, typed numbers, phones, names
// and SMS codes, the magnetic-stripe, phone-card and fingerprint dialogs,
// the guest's mini-app, the card pre-authorised for the bill) and hands
// each to the card check and load, which fills the next grid row and
// PayCards. The caller empties PayCards and sets CardBillMoney (and
// ReadAgoCardNo) before showing it, and reads PayCards after it closed.
class frmRead_Card final : public QDialog, public cards::CardReadView, public cards::TypedEntryHost {
    Q_OBJECT
public:
    explicit frmRead_Card(QWidget* parent = nullptr);
    ~frmRead_Card() override;

    static constexpr int Rows = 10;

    // The grid: index 1..10 is the row; index 0 holds the header labels.
    QLabel* Label1[Rows + 1];  // row numbers
    QLabel* Label2[Rows + 1];  // 卡号
    QLabel* Label3[Rows + 1];  // 卡类型
    QLabel* Label4[Rows + 1];  // 卡余额
    QLabel* Label5[Rows + 1];  // 赠送金额
    QLabel* Label6[Rows + 1];  // 卡积分
    QLabel* Label7[Rows + 1];  // 预授权
    QLabel* Label8[Rows + 1];  // 折扣率
    QPushButton* CmdCardInfo[Rows + 1]; // card details (no caption)
    QPushButton* CmdCardAC[Rows + 1];   // "充值"
    QPushButton* Command2[Rows + 1];    // "赠送"
    QLabel* Label12[5];                 // "合计：" and the four totals

    QPushButton* CmdInputCard;    // "录入卡号(F11)"
    QPushButton* CmdReadMagnet;   // "读可视卡(F2)"
    QPushButton* CmdFinger;       // "读指纹(F3)"
    QPushButton* CmdReadMagnetic; // "读磁条卡(F10)"
    QPushButton* CmdMPhoneCard;   // "手机号码卡(F12)"
    QPushButton* CmdCustomBroke;  // "折扣"
    QCheckBox* Check1;            // "允许房间刷卡"
    QCheckBox* Check2;            // "定义不折扣的项目及数量"
    QLabel* Label9;               // "F9：查询卡信息"
    QPushButton* Command1;        // "关 闭(Esc)"
    QLabel* picHolder;            // the holder's photo

    CardReadRequest* Timer1;      // the card-reader request and its poll
    QTimer TimerWxAPP;            // the mini-app request's poll
    FailingTicks appTicks_{QStringLiteral("读取小程序的读卡结果没有完成，系统会继续自动再试。")};

    // The room whose card reader is asked to read (written by the room picker).
    QString RCardHC;
    // The mini-app request row of this opening (0 before it is made).
    qint64 appRequestId() const { return appRequestId_; }

    // Handlers, public so that tests drive them as the cashier's clicks.
    void CmdInputCard_Click();
    void CmdReadMagnet_Click();
    void CmdFinger_Click();
    void CmdReadMagnetic_Click();
    void CmdMPhoneCard_Click();
    void CmdCustomBroke_Click();
    void CmdCardInfo_Click(int index);
    void CmdCardAC_Click(int index);
    void Command2_Click(int index);
    void Check1_Click();
    void Check2_Click();
    void TimerWxAPP_Timer();
    void HotKey(const QString& key);
    // Loads a picture file into the photo box, scaled to fit (errors ignored).
    void LoadPictureFile(const QString& fileName);

    // The room picker; tests replace it. Shows the picker modally over the
    // dialog; it writes RCardHC when a room is chosen.
    std::function<void(frmRead_Card&)> selectHouse;

    // CardReadView
    QString caption() const override;
    QString cell(int row, int column) const override;
    void setCell(int row, int column, const QString& text) override;
    QString total(int index) const override;
    void setTotal(int index, const QString& text) override;
    void enableRowButtons(int row, bool itemsLeft) override;
    void moveEntryButtons(int nextRow) override;
    void showPhoto(int row, const QByteArray& picture) override;
    void showCustomBroke() override;
    QString askPassword(const QString& prompt) override;
    QString affirm() override;
    Money discountedBillTotal() override;

    // TypedEntryHost
    void pauseForPrompt() override;
    void resumeAfterPrompt() override;
    QString queryCard(const QString& preset) override;
    void handOver(const QString& cardNo, const QString& markers) override;

public Q_SLOTS:
    void done(int r) override;

private:
    void formLoad();
    void unload();
    void StartReadCard(const QString& room);
    void cardRead(const QString& identifier);
    // Hands one card to the card check and load (LoadCardInfo).
    void load(int index, const QString& cardNo, const QString& idCardNo, bool askPassWord, const QString& markers);
    QLabel* cellLabel(int row, int column) const;
    // Runs a handler; a database error is reported and ends it.
    void guarded(const std::function<void()>& handler);

    QGridLayout* grid_ = nullptr;
    int entryRow_ = 1;
    bool fingerInUse_ = false;
    bool unloaded_ = false;
    bool loading_ = false;       // a card is being checked and loaded
    bool reRegistered_ = false;  // the reader request was registered again meanwhile
    qint64 appRequestId_ = 0;
    QString baseCaption_;
};

// "选择远程读卡房间号": picks the room whose card reader reads the card.
class frmRead_Card_SelectHouse : public QDialog {
    Q_OBJECT
public:
    // `target` receives the room chosen (frmRead_Card's RCardHC).
    explicit frmRead_Card_SelectHouse(QString* target, QWidget* parent = nullptr);

    class QComboBox* Combo1;
    QPushButton* Command1; // "确 定"
    QPushButton* Command2; // "取 消"

    void Command1_Click();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QString* target_;
};

namespace cards {
// Registers "frmRead_Card" with the task windows.
void RegisterReadCardWindow();
} // namespace cards
