#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace handtags {

// "录入指纹": the fingerprint window the leave and return windows open. This
// station reads no fingerprints here: nothing passes in or out, its button
// does nothing, and the operator closes it with the close box.
class frmHandCode_LR_PIS : public QDialog {
    Q_OBJECT
public:
    explicit frmHandCode_LR_PIS(QWidget* parent = nullptr);

    QLabel* Picture1 = nullptr;     // the finger image area
    QLabel* Label1 = nullptr;       // "请按手指!"
    QPushButton* Command1 = nullptr; // "登 记"
};

} // namespace handtags
