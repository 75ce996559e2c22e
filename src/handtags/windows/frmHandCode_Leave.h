#pragma once

#include <QDialog>

class CardReadRequest;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace handtags {

// "客入临时离开登记": registers a guest's temporary leave (Leave.h). The tag
// is typed (Enter shows its information) or read from its key card (request
// "离开登记"); "确认离开" is enabled only while the tag box holds the number
// whose information is shown. Opened modally from the leave and return list.
class frmHandCode_Leave : public QDialog {
    Q_OBJECT
public:
    explicit frmHandCode_Leave(QWidget* parent = nullptr);
    ~frmHandCode_Leave() override;

    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;        // 原手牌号
    QLabel* Label2 = nullptr;
    QLineEdit* Text2 = nullptr;        // hidden: a second card read while a tag is handled
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Text3 = nullptr;   // the tag's information
    QPushButton* Command3 = nullptr;   // "录入指纹"
    QPushButton* Command1 = nullptr;   // "确认离开"
    QPushButton* Command2 = nullptr;   // "退 出"
    CardReadRequest* Request = nullptr;

    QTimer& Timer1();
    void StartReadHandCard();
    bool ShowHandInfo();
    void Command1_Click();
    void Command3_Click();
    void Timer1_Timer();
    // The information box's text as the logic wrote it ("\r\n" breaks).
    QString info() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void cardRead(const QString& identifier);
    void setInfo(const QString& text);
};

} // namespace handtags
