#pragma once

#include <QObject>
#include <QString>

#include <functional>

class CardReadRequest;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace cardservice {

// How a card-service window takes the card it works on. One object per
// window, made in the window's constructor after its controls exist.
struct CardIntakeOptions {
    // Title of the intake's own message ("此卡不存在"): the window's caption.
    QString caption;
    // RequestType of the card-reader request: "充值" or "查询".
    QString requestType;
    // Single and double quotes typed into the box are discarded.
    bool refuseQuotes = true;
    // The whole text of the box is selected when it gets the focus.
    bool selectAllOnFocus = true;
    // Not empty: a [收银] setting (default "是") whose other values disable
    // typing into the box; numbers read by the devices still reach it.
    QString manualEntrySetting;
};

// The card-number box `Text1` of a window fed by the card reader, the
// visual-card program, the fingerprint dialog and the keyboard. A number
// from a device is put into the box and the window's query runs at once; a
// typed number is queried on Enter; every change of the box first clears
// what the window shows of the previous card.
class CardIntake : public QObject {
    Q_OBJECT
public:
    // `query`: the window's card query (the click of its 查 询 button, which
    // reads Text1). `clear`: the window's clearing of the shown card.
    CardIntake(QLineEdit* text1, CardIntakeOptions options, std::function<void()> query,
               std::function<void()> clear, QObject* parent = nullptr);
    ~CardIntake() override;

    // The buttons the window has, connected here. The fingerprint button is
    // hidden until Load finds a stored fingerprint.
    void setFingerButton(QPushButton* cmdFinger);
    void setVisualCardButton(QPushButton* cmdReadMagnet);

    // The window's load: reads the manual-entry setting, registers the
    // card-reader request and shows the fingerprint button when any
    // fingerprint is stored. A database error reaches the caller.
    void Load();
    // Replaces this workstation's card-reader request by the window's own
    // and starts polling (also after a supervisor's confirmation).
    void StartReadCard();
    // One poll of the request (the tick of Timer1, every 500 ms).
    void Timer1_Timer();
    QTimer& Timer1();
    CardReadRequest& request() { return *request_; }

    // A chip number answered by the reader: the card's number into the box
    // and the query, or an empty box and "此卡不存在".
    void takeChip(const QString& chip);
    // 读可视卡: leaves a read request for the visual-card program, which
    // answers through the card-reader request.
    void CmdReadMagnet_Click();
    // 指纹验证: identifies the holder by fingerprint; no match changes nothing.
    void CmdFinger_Click();
    // The window is closing: this workstation's visual-card requests go
    // (the card-reader request stays). Errors are logged, never block closing.
    void closing();

    bool manualEntryAllowed() const { return manualEntry_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* text1_;
    CardIntakeOptions options_;
    std::function<void()> query_;
    std::function<void()> clear_;
    CardReadRequest* request_;
    QPushButton* cmdFinger_ = nullptr;
    bool manualEntry_ = true;
};

} // namespace cardservice
