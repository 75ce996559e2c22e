#pragma once

#include "platform/dialogs/MessageBoxes.h"

#include <QList>
#include <QPointer>

class QMessageBox;

namespace ui {

// Shows the program's boxes as real windows: the plain message and input
// boxes as the platform's standard dialogs, the skinned box as the window
// MessageBox. A notice is a message box that stays open beside the work,
// without the keyboard. Installed for the life of the object; the notices
// still open go with it.
class WidgetBoxPresenter : public box::Presenter {
public:
    WidgetBoxPresenter();
    ~WidgetBoxPresenter() override;
    box::Reply present(const box::Request& request) override;
    void withdraw(const QString& topic) override;

private:
    void showNotice(const box::Request& request);

    box::Presenter* previous_;
    QList<QPointer<QMessageBox>> notices_;
};

} // namespace ui
