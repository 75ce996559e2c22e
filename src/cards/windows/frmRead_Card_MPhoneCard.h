#pragma once

#include "cards/PhoneCards.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "使用手机号码卡": the cashier types a guest's mobile number; an existing
// card of that number is handed back, otherwise one may be issued on the
// spot. On return ReadMPhoneCard() holds the number (left as the caller set
// it when the window was left).
class frmRead_Card_MPhoneCard : public QDialog {
    Q_OBJECT
public:
    explicit frmRead_Card_MPhoneCard(QWidget* parent = nullptr);

    QLabel* Label1[3] = {};           // 手机号码, 卡类型, 客户名称
    QLineEdit* TxtTel = nullptr;
    QListWidget* ListCard = nullptr;  // suggestions, floating under TxtTel
    QComboBox* ComCardType = nullptr;
    QLineEdit* TxtClient = nullptr;
    QPushButton* Command1[2] = {};    // 确 认, 退 出

    // The codes of ComCardType's entries, entry i belonging to code i.
    const QList<cards::PhoneCardType>& cardTypes() const { return types_; }

    void Command1_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TxtTel_Change();
    bool TxtTel_KeyDown(int key);
    void fillFromList(const QString& number, bool selectAll);
    void placeList();
    void moveHighlight(int by);
    void reportError(const std::exception& e);

    QList<cards::PhoneCardType> types_;
    bool fillingFromList_ = false;
};
