#pragma once

#include "platform/dialogs/MessageBoxes.h"

#include <QList>
#include <QPointer>

#include <memory>

class QMessageBox;

namespace ui {

// Shows the program's boxes as real windows: the plain message and input
// boxes as the platform's standard dialogs, the skinned box as the window
// MessageBox. A plain box's text (and a notice's) is shown by BoxText: it
// wraps within the screen, and whatever is selected or copied from it is
// the text as written. A notice is a message box that stays open beside the
// work, without the keyboard, closed by a click on its 确定 or by its own key
// (Ctrl+Enter, shown on the button), above any modal window that opens
// over it; a click into its text lends that the keyboard, to select and
// copy, until the cashier clicks back. While the presenter is installed the
// notices' key is theirs alone: no window takes it as Enter, a notice up or
// not. Installed for the life of the object; the notices still open go with
// it.
class WidgetBoxPresenter : public box::Presenter {
public:
    WidgetBoxPresenter();
    ~WidgetBoxPresenter() override;
    box::Reply present(const box::Request& request) override;
    void withdraw(const QString& topic) override;

private:
    void showNotice(const box::Request& request);

    class NoticeKeys;
    box::Presenter* previous_;
    QList<QPointer<QMessageBox>> notices_;
    std::unique_ptr<NoticeKeys> keys_;
};

} // namespace ui
