#pragma once

#include <QList>
#include <functional>

class QEvent;
class QLineEdit;
class QObject;

// The keys of the sign-in boxes shared by the login, authorisation, handover
// and own-password windows: a box selects its text when it gains focus, Enter
// moves on to the next box and from the last one runs `onLast`, Escape runs
// `onEscape`. Returns true when the event was consumed.
bool HandleEntryKeys(QObject* watched, QEvent* event, const QList<QLineEdit*>& boxes,
                     const std::function<void()>& onLast, const std::function<void()>& onEscape);

// Hides what is typed behind a "*" for every character, whatever the style's
// own password character is.
void ShowAsStars(QLineEdit* box);
