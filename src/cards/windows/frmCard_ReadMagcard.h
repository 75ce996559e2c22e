#pragma once

#include "cards/MagStripe.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// "读取磁条卡": takes a card number from a stripe reader attached as a
// keyboard. Every character goes through the burst filter, so only a swipe
// fills the box; the reader's closing Enter confirms. On return MagCardNo()
// holds the number read (blanks at both ends removed), "" when left.
class frmCard_ReadMagcard : public QDialog {
    Q_OBJECT
public:
    // `clock`: milliseconds of a monotonic counter (tests give their own).
    explicit frmCard_ReadMagcard(QWidget* parent = nullptr, cards::MagStripeBurst::Clock clock = {});

    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr; // 确 认
    QPushButton* Command2 = nullptr; // 退 出

    void Command1_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Text1_Change();

    cards::MagStripeBurst burst_;
};
