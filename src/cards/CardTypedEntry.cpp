/*
 * Turns what the cashier types into one card and decides whether it may be handed to the card
 * check. The text is tried as "*", then as an SMS code, then as card data; the card found next
 * needs a permitted role, a supervisor or a code sent to its holder. Role lists come from the card
 * type's markers if any type has them, otherwise from one system setting. Each path ends in a
 * hand-over, a message or a silent cancel.
 */
#include "cards/CardTypedEntry.h"

#include "app/UserRole.h"
#include "cards/CardLookup.h"
#include "cards/CardSmsCheck.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/dialogs/MessageBoxes.h"

namespace cards {

using namespace box;

QString TypedEntryPrompt()
{
    return QStringLiteral("请输入会员卡号、联系电话、持卡人、短信验证码：\n(输入*号时使用多条件查找)");
}

void TypedCardEntry(db::Database& db, TypedEntryHost& host)
{
    const QString caption = host.caption();
    auto inform = [&](const QString& text) { MsgBox(text, vbInformation, caption); };

    const SmsSettings sms = ReadSmsSettings(db);
    // Purging comes before the prompt, so a code that has already expired is gone when
    // RedeemSmsCode looks for it.
    PurgeExpiredSmsCodes(db, sms.lifeSeconds);

    // Card types with markers of their own govern typed entry; without any,
    // one role list in the settings does.
    const bool typeMarkers = AnyTypedEntryMarkers(db);
    QString roles;
    if (!typeMarkers) {
        roles = GetSystemSetup(db, QStringLiteral("收银"), QStringLiteral("贵宾卡读卡确认时,允许手工录入卡号的角色代码列表"),
                               QString());
        if (roles.trimmed().isEmpty()) {
            inform(QStringLiteral("本系统设置不允许使用手工录入贵宾卡号"));
            return;
        }
    }

    // The pause must be undone before any return below, so resumeAfterPrompt directly follows the
    // input box, even when it was cancelled.
    host.pauseForPrompt();
    const QString text = InputBox(TypedEntryPrompt(), caption, QString()).trimmed();
    host.resumeAfterPrompt();
    if (text.isEmpty()) return;
    if (IsIllegalCardText(text)) {
        inform(QStringLiteral("非法会员卡!"));
        return;
    }
    const QString sendTime = GetServerTime();

    IssuedCard card;
    if (text == QLatin1String("*")) {
        const QString chosen = host.queryCard(QString());
        if (chosen.isEmpty()) return;
        card = IssuedCardOf(db, chosen);
        // The chosen number is set after the lookup, so it stands whatever IssuedCardOf returned;
        // the type and telephone still come from the lookup.
        card.cardNo = chosen;
    } else if (const QString codeCard = RedeemSmsCode(db, text); !codeCard.isEmpty()) {
        // A redeemed code stands in for authorisation: no role is checked and no markers are
        // passed. The code is already deleted, so it cannot be typed a second time.
        host.handOver(codeCard, QString());
        return;
    } else {
        const TypedMatch m = FindTypedCard(db, text);
        if (m.kind == TypedMatch::One) {
            card = m.card;
        } else if (m.kind == TypedMatch::Several) {
            const QString chosen = host.queryCard(m.preset);
            if (chosen.isEmpty()) return;
            card = IssuedCardOf(db, chosen);
            card.cardNo = chosen;
        }
    }
    // Reached with an empty number when the match was neither One nor Several.
    if (card.cardNo.isEmpty()) {
        MsgBox(QStringLiteral("非法卡！"), vbExclamation, QStringLiteral("提示"));
        return;
    }

    QString markers;
    if (typeMarkers) {
        // Once any type has markers, a type without them is closed to typed entry, even for a
        // supervisor.
        markers = TypedEntryMarkers(db, card.cardType);
        if (markers.isEmpty()) {
            inform(QStringLiteral("该卡禁止手工录入卡号!"));
            return;
        }
        bool hasRoles = false;
        const QString markerRoles = MarkerRoleList(markers, &hasRoles);
        if (hasRoles) {
            roles = markerRoles;
            // A cashier with a listed role is done here, before the SMS question. Others may send
            // a code or, by answering No, fall through to the supervisor.
            if (CheckUserRole(CurUserCode, roles, false)) {
                host.handOver(card.cardNo, markers);
                return;
            }
        }
        // The flow ends after sending, whatever the result. The cashier starts the entry again and
        // types the code, which RedeemSmsCode then finds.
        if (markers.contains(QStringLiteral("SMS"))
            && MsgBox(QStringLiteral("是否发送短信验证码？"), vbYesNo | vbQuestion, caption) == vbYes) {
            const SmsSendResult r =
                SendSmsCode(db, card.cardNo, card.tele, sms, sendTime, CurUserCode, PCName);
            inform(SmsSendMessage(r));
            return;
        }
    }

    if (CheckUserRole(CurUserCode, roles, false)) {
        host.handOver(card.cardNo, markers);
        return;
    }
    // The supervisor is held to the same role list as the cashier, and cancelling ends the entry
    // without a message.
    const QString supervisor = host.affirm();
    if (supervisor.isEmpty()) return;
    if (!CheckUserRole(supervisor, roles, false)) {
        inform(QStringLiteral("你无确认的权限"));
        return;
    }
    host.handOver(card.cardNo, markers);
}

} // namespace cards
