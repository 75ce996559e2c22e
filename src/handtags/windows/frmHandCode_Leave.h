#pragma once

#include "handtags/windows/TagCardDialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace handtags {

// "客入临时离开登记": registers a guest's temporary leave (Leave.h). The tag
// is typed (Enter shows its information) or read from its key card (request
// "离开登记"); "确认离开" is enabled only while the tag box holds the number
// whose information is shown. Opened modally from the leave and return list.
class frmHandCode_Leave : public TagCardDialog {
    Q_OBJECT
public:
    explicit frmHandCode_Leave(QWidget* parent = nullptr);
    ~frmHandCode_Leave() override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text2 = nullptr;        // hidden: a second card read while a tag is handled
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Text3 = nullptr;   // the tag's information
    QPushButton* Command3 = nullptr;   // "录入指纹"
    QPushButton* Command1 = nullptr;   // "确认离开"
    QPushButton* Command2 = nullptr;   // "退 出"

    bool ShowHandInfo();
    void Command1_Click();
    void Command3_Click();
    // The information box's text as the logic wrote it ("\r\n" breaks).
    QString info() const;

protected:
    void tagEntered() override;
    void cardTag(const QString& tag) override;

private:
    void setInfo(const QString& text);
};

} // namespace handtags
