#pragma once

#include "platform/dialogs/MessageBoxes.h"

namespace ui {

// Shows the program's boxes as real windows: the plain message and input
// boxes as the platform's standard dialogs, the skinned box as the window
// MessageBox. Installed for the life of the object.
class WidgetBoxPresenter : public box::Presenter {
public:
    WidgetBoxPresenter();
    ~WidgetBoxPresenter() override;
    box::Reply present(const box::Request& request) override;

private:
    box::Presenter* previous_;
};

} // namespace ui
