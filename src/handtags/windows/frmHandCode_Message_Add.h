#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace handtags {

// "客人留言编辑": enters a new message for a tag or changes the text of an open
// one (Message.h). Opened modally by the message list, which sets PassValue
// first: "" for a new message, a message's ID to edit it. The editor empties
// PassValue at load and leaves "OK" there after a save; the list reads again
// only then.
class frmHandCode_Message_Add : public QDialog {
    Q_OBJECT
public:
    explicit frmHandCode_Message_Add(QWidget* parent = nullptr);

    QLineEdit* Text1 = nullptr;        // 客人手牌
    QPlainTextEdit* Text2 = nullptr;   // 留言内容, at most MessageTextLength characters
    QPushButton* Command1[2] = {};     // "确 定", "取 消"

    qint64 editedId() const { return id_; }

    void Command1_Click(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void limitText();
    qint64 id_ = 0;
};

} // namespace handtags
