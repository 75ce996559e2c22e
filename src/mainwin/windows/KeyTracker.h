#pragma once

#include "core/TextCodes.h"

#include <QObject>
#include <QSet>

namespace mainwin {

// The keys held down in the program's windows, from Qt's key events (no
// polling of the system's keyboard): what GetPressKey asks. Everything is
// let go when the program loses the focus, since the releases then go
// elsewhere.
class KeyTracker : public QObject, public KeyStateSource {
public:
    explicit KeyTracker(QObject* parent = nullptr);
    ~KeyTracker() override;
    bool isKeyHeld(int qtKey) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<int> held_;
    KeyStateSource* previous_;
};

} // namespace mainwin
