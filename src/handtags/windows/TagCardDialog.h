#pragma once

// The frame of the dialogs that take a hand tag typed into Text1 or read
// from its key card (the leave and the return): the card-reader request of
// the dialog's kind, polled every 500 ms; Text1 selects its text on entry
// and Enter on a typed tag calls tagEntered(); a card read calls
// cardTag() with the tag it belongs to ("非法手牌号！" for a card of no tag).
#include <QDialog>

class CardReadRequest;
class QLineEdit;
class QTimer;

namespace handtags {

class TagCardDialog : public QDialog {
    Q_OBJECT
public:
    explicit TagCardDialog(QWidget* parent = nullptr);
    ~TagCardDialog() override;

    QLineEdit* Text1 = nullptr;        // the tag
    CardReadRequest* Request = nullptr;

    QTimer& Timer1();
    void StartReadHandCard();
    void Timer1_Timer();

protected:
    // Called once Text1 exists: registers the request `requestType` and
    // starts watching Text1.
    void startTagEntry(const QString& requestType);
    virtual void tagEntered() = 0;
    virtual void cardTag(const QString& tag) = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void cardRead(const QString& identifier);
    QString requestType_;
};

} // namespace handtags
