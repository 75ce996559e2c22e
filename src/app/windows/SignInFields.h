#pragma once

#include "platform/db/RecordSet.h"

#include <QObject>
#include <functional>
#include <optional>

namespace db { class DbError; }

class QLineEdit;
class QWidget;
class UC_Login;

// The user code, the password and the operator card of the sign-in windows
// (the login, the supervisor's authorisation, the shift handover). Each
// window lays the two boxes out under its own labels and keeps its own
// buttons; this piece gives them their common behaviour:
// - both boxes show "*" for every character and select their text on focus;
//   Enter in the code box moves to the password box, Enter in the password
//   box runs `onEnter`, Esc in either runs `onEscape`;
// - a card read by the operator-card control fills both boxes and runs
//   `submit`; a card of no user shows the control's message (information
//   icon, the window's caption as title);
// - checkUser() is the code and password check the windows share.
class SignInFields : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> submit;   // the window's confirm button
        std::function<void()> onEnter;  // Enter in the password box
        std::function<void()> onEscape; // Esc in either box
    };

    // The boxes are children of `boxParent`; the operator-card control and
    // this piece belong to `window`.
    SignInFields(QWidget* window, QWidget* boxParent, Actions actions);

    QLineEdit* code() const { return code_; }
    QLineEdit* password() const { return password_; }
    UC_Login* card() const { return card_; }

    // Starts the operator card. A database error goes to the error log:
    // typing the code still works.
    void startCard();
    // The same, only when the setting "是否允许刷操作员卡进入系统" is "是".
    void startCardIfAllowed();
    void stopCard();

    // The available user of the typed code, when the typed password is the
    // one that user must type (blanks at both ends ignored). Otherwise shows
    // "无此工号, 请重新输入!" (title "Login") or the code followed by
    // "密码错误, 请重新输入!" (title `passwordTitle`), puts the focus on the
    // box in question with its text selected, and returns none. A database
    // error reaches the caller.
    std::optional<db::Row> checkUser(const QString& passwordTitle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onCard(const QString& userCode, const QString& passWord, const QString& message);
    void logCardUnavailable(const db::DbError& e);

    QWidget* window_;
    QLineEdit* code_;
    QLineEdit* password_;
    UC_Login* card_;
    Actions actions_;
};
