#pragma once

// "离场/在场": the cashier types a list of tags (each entry ticked) and marks
// the ticked ones as having left the premises or as back, all of them or
// none (Premises.h). Opened modally and empty from the list of guests on the
// premises, which reloads afterwards.
#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace handtags {

class frmHandSR_Leave : public QDialog {
    Q_OBJECT
public:
    explicit frmHandSR_Leave(QWidget* parent = nullptr);

    QLineEdit* Text1 = nullptr;           // 手牌号
    QPushButton* Command1 = nullptr;      // "新增"
    QRadioButton* Option1[2] = {};        // "离场", "在场"
    QListWidget* List1 = nullptr;         // the tags, each with a tick
    QPushButton* Command2[2] = {};        // "确认操作", "退  出"

    // "新增": adds the typed tag to the list (or ticks its entry again).
    void Command1_Click();
    // "确认操作": marks the ticked tags; closes once they are marked.
    void Confirm();
    // The ticked entries in list order.
    QStringList tickedTags() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refocusText();
};

} // namespace handtags
