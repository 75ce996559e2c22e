#pragma once

#include "handtags/windows/TagCardDialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace handtags {

// "客人返回登记": closes a guest's open leave (Leave.h). The tag is typed
// (Enter shows the open leave) or read from its key card (request "返回登记",
// which always replaces the tag shown); "返回确认" does its own look-up.
// Opened modally from the leave and return list.
class frmHandCode_Return : public TagCardDialog {
    Q_OBJECT
public:
    explicit frmHandCode_Return(QWidget* parent = nullptr);
    ~frmHandCode_Return() override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text2 = nullptr;        // hidden and disabled
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Text3 = nullptr;   // the open leave's information
    QPushButton* Command3 = nullptr;   // "指纹检验"
    QPushButton* Command1 = nullptr;   // "返回确认"
    QPushButton* Command2 = nullptr;   // "退 出"

    void ShowLeaveInfo(const QString& value);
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
