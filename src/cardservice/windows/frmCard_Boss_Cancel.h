#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPushButton;

namespace cardservice {

// "撤消主附卡关联": releases one secondary card from its master; both
// numbers are typed.
class frmCard_Boss_Cancel : public QDialog {
    Q_OBJECT
public:
    explicit frmCard_Boss_Cancel(QWidget* parent = nullptr);

    static void registerWindow();

    QLineEdit* TxtSet_Boss = nullptr;
    QLineEdit* TxtSet_Odd = nullptr;
    QPushButton* CmdSet_Save = nullptr;
    QPushButton* CmdQuit = nullptr;

    // The supervisor dialog; a test puts a stand-in here.
    std::function<QString()> Affirm;

    // A card that may take part; a refusal is shown.
    bool CheckCardNo(const QString& cardNo);
    void TxtSet_Boss_Enter();
    void CmdSet_Save_Click();
    // After a release written (or found written): told, the confirmation.
    void released(qint64 masterRow);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void say(const QString& text);
    void sayFailed(const QString& what, const QString& reason);
    bool activated_ = false;
};

} // namespace cardservice
