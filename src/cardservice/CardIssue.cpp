#include "cardservice/CardIssue.h"

#include "app/UserRole.h"
#include "cardservice/CardOperations.h"
#include "cardservice/CardReceipt.h"
#include "core/LoginState.h"
#include "core/ServerTime.h"
#include "core/SystemSetup.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "settlement/CheckSupport.h"

namespace cardservice {

namespace {

const QString NoCardText = QStringLiteral("此卡不存在");
const QString NoRightText = QStringLiteral("你无确认的权限");

void say(const QString& text, int icon = box::vbInformation)
{
    box::MsgBox(text, icon | box::vbOKOnly, IssueCaption);
}

bool ask(const QString& question)
{
    return box::MsgBox(question, box::vbQuestion | box::vbYesNo, IssueCaption) == box::vbYes;
}

// A Null or empty column counts as no value (ReplDay is text, LostDate a
// moment).
bool lostOrIssued(const db::Row& card)
{
    return !card.text(QStringLiteral("LostDate")).trimmed().isEmpty()
        || !card.text(QStringLiteral("ReplDay")).trimmed().isEmpty();
}

QString dayOf(const QString& moment) { return moment.left(10); }

// The sale user (Card_ACList.SaleUser): the entry picked, or the code typed
// when it is one of the list's codes; "E-" before a technician's code.
std::optional<QString> saleUserOf(const IssueForm& f)
{
    QString code;
    if (f.saleUserIndex >= 0 && f.saleUserIndex < f.saleUserCodes.size()) {
        code = f.saleUserCodes.at(f.saleUserIndex);
    } else if (!f.saleUserText.isEmpty()) {
        const qsizetype at = f.saleUserCodes.indexOf(f.saleUserText);
        if (at < 0) {
            say(QStringLiteral("所输入的销售人工号不存在"));
            return std::nullopt;
        }
        code = f.saleUserCodes.at(at);
    } else {
        return QString();
    }
    return f.saleTechnician ? QStringLiteral("E-") + code : code;
}

// The issue right: a list that does not admit the cashier needs a
// supervisor it admits. The dialog takes the card reader; the window's
// request is registered again after it.
bool issueRight(db::Database& db, const IssueForm& f, const IssueAsk& a)
{
    const QString roles = GetSystemSetup(db, SetupMain, QStringLiteral("允许发行贵宾卡的权限ID"), QString(),
                                         QStringLiteral("权限ID之间以逗号分隔"));
    if (roles.trimmed().isEmpty() || CheckUserRole(f.userCode, roles, false)) return true;
    const QString who = a.affirm ? a.affirm() : QString();
    if (a.startReadCard) a.startReadCard();
    if (who.isEmpty()) return false;
    if (!CheckUserRole(who, roles, false)) {
        say(NoRightText);
        return false;
    }
    return true;
}

// The methods used that need a supervisor, each covered by one already
// asked for in this commit when that one's role admits it.
std::optional<QVector<PayAuth>> payMethodRights(db::Database& db, const IssueForm& f, const IssueAsk& a)
{
    db::RecordSet methods;
    if (f.split) {
        methods = db.query(QStringLiteral(
                               "SELECT DISTINCT p.PayMentCode, p.PayMentName, p.RoleList FROM PayMents p "
                               "JOIN Recv_Temp_MultiPC t ON t.PayMentCode = p.PayMentCode "
                               "WHERE t.UserCode = ? AND t.Computer_Name = ? AND t.Recv_Money <> 0 "
                               "AND COALESCE(p.RoleList, '') <> '' ORDER BY p.PayMentCode"),
                           {f.userCode, f.computerName});
    } else {
        methods = db.query(QStringLiteral("SELECT PayMentCode, PayMentName, RoleList FROM PayMents "
                                          "WHERE PayMentCode = ? AND COALESCE(RoleList, '') <> ''"),
                           {f.payMentCode});
    }
    QVector<PayAuth> auths;
    for (const db::Row& m : methods) {
        const QString roles = m.text(QStringLiteral("RoleList"));
        if (CheckUserRole(f.userCode, roles, false)) continue;
        QString who;
        for (const PayAuth& earlier : auths) {
            if (CheckUserRole(earlier.authUser, roles, false)) {
                who = earlier.authUser;
                break;
            }
        }
        if (who.isEmpty()) {
            QString name = m.text(QStringLiteral("PayMentName"));
            if (name.isEmpty()) name = m.text(QStringLiteral("PayMentCode"));
            say(QStringLiteral("付款方式：") + name + QStringLiteral(" 需要授权才可以操作,点击“确定”后授权刷卡。"));
            who = a.affirm ? a.affirm() : QString();
            if (who.isEmpty()) return std::nullopt;
            if (!CheckUserRole(who, roles, false)) {
                say(NoRightText);
                return std::nullopt;
            }
        }
        AffirmUserCode = who;
        auths.append({m.text(QStringLiteral("PayMentCode")), who});
    }
    return auths;
}

QVariant trimmedOf(const IssueForm& f, HolderField field) { return f.holder[field].trimmed(); }

QVariant sexOf(int index)
{
    if (index == 1) return 0;
    if (index == 2) return 1;
    return QVariant();
}

// The card row: the holder, the issue day and, for a card type that sets
// the validity at issue, its start and end. Only while the card is still
// unissued and not lost: another workstation may have issued it since it
// was read.
void writeCard(db::Database& db, const IssueForm& f, const QString& time)
{
    const QVariant months = db.scalar(QStringLiteral("SELECT t.ValiMonth FROM Cards c JOIN CardTypes t ON t.CardType = c.CardType "
                                                     "WHERE c.CardNo = ? AND COALESCE(t.AutoSetValidity, 0) <> 0 "
                                                     "AND COALESCE(t.ValiMonth, 0) > 0"),
                                      {f.cardNo});
    QString validity;
    QVariantList params;
    if (!months.isNull()) {
        const QDate day = QDate::fromString(dayOf(time), Qt::ISODate);
        // A day the target month lacks becomes its last (Jan 31 + 1 month: Feb 28/29).
        const QDate end = day.addMonths(months.toInt());
        validity = QStringLiteral("StartDay = ?, EndDay = ?, ");
        params << day.toString(Qt::ISODate) + QStringLiteral(" 00:00:00")
               << end.toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
    }
    params << trimmedOf(f, Name) << trimmedOf(f, Name) << dayOf(time) << trimmedOf(f, Phone) << trimmedOf(f, Address)
           << (f.hasBirthday && f.birthday.isValid() ? QVariant(f.birthday.toString(Qt::ISODate) + QStringLiteral(" 00:00:00"))
                                                     : QVariant())
           << sexOf(f.sexIndex) << trimmedOf(f, Profession) << trimmedOf(f, IdNo) << trimmedOf(f, EMail)
           << trimmedOf(f, PostCode) << trimmedOf(f, PassWord) << trimmedOf(f, Remark) << f.cardNo;
    const int n = db.exec(QStringLiteral("UPDATE Cards SET ") + validity
                              + QStringLiteral("ClientName = ?, ReplName = ?, ReplDay = ?, Tele = ?, Addr = ?, Birthday = ?, "
                                               "ClientSex = ?, ClientProfession = ?, ClientIDNo = ?, ClientEMail = ?, "
                                               "ClientPostCode = ?, PassWord = ?, Explain = ? "
                                               "WHERE CardNo = ? AND (ReplDay IS NULL OR ReplDay = '') AND LostDate IS NULL"),
                          params);
    if (n != 1) throw IssueConflict(CardLostOrIssuedText);
}

struct PayLine {
    QString code;
    Money recv;
    Money exchange;
};

// The payment lines of the amount received: the cashier's split summed per
// method (methods summing to 0 left out), or the one method.
QVector<PayLine> payLinesOf(db::Database& db, const IssueForm& f)
{
    if (!f.split) return {{f.payMentCode, f.received, f.received}};
    const db::RecordSet groups = db.query(QStringLiteral("SELECT PayMentCode, SUM(Recv_Money) AS Recv_Money, "
                                                         "SUM(Exchange_Money) AS Exchange_Money FROM Recv_Temp_MultiPC "
                                                         "WHERE UserCode = ? AND Computer_Name = ? "
                                                         "GROUP BY PayMentCode ORDER BY PayMentCode"),
                                          {f.userCode, f.computerName});
    if (groups.isEmpty()) throw IssueConflict(QString());
    QVector<PayLine> lines;
    for (const db::Row& g : groups) {
        const Money recv = g.money(QStringLiteral("Recv_Money"));
        if (recv.isZero()) continue;
        lines.append({g.text(QStringLiteral("PayMentCode")), recv, g.money(QStringLiteral("Exchange_Money"))});
    }
    return lines;
}

} // namespace

IssueCardInfo LookUpIssueCard(db::Database& db, const QString& cardNo)
{
    IssueCardInfo info;
    const db::RecordSet cards = db.query(QStringLiteral("SELECT CardType, RemainNum, StartDay, EndDay, ReplDay, LostDate "
                                                        "FROM Cards WHERE CardNo = ?"),
                                         {cardNo});
    if (cards.isEmpty()) {
        info.refusal = NoCardText;
        return info;
    }
    const db::Row& c = cards.first();
    if (lostOrIssued(c)) {
        info.refusal = CardLostOrIssuedText;
        return info;
    }
    info.faceValue = c.money(QStringLiteral("RemainNum")).toString();
    info.validity = c.text(QStringLiteral("StartDay")).left(10) + QStringLiteral(" 至 ") + c.text(QStringLiteral("EndDay")).left(10);
    const db::RecordSet types = db.query(QStringLiteral("SELECT CardName, Sell_Price FROM CardTypes WHERE CardType = ?"),
                                         {c.value(QStringLiteral("CardType"))});
    if (!types.isEmpty()) {
        info.typeName = types.first().text(QStringLiteral("CardName"));
        info.price = types.first().money(QStringLiteral("Sell_Price"));
        info.priceText = info.price.toString();
    }
    return info;
}

QString IssueCardOfChip(db::Database& db, const QString& chip)
{
    return db.scalar(QStringLiteral("SELECT CardNo FROM Cards WHERE IDCardNo = ?"), {chip}).toString();
}

std::optional<IssuePlan> CheckIssue(db::Database& db, const IssueForm& f, const IssueAsk& a)
{
    if (f.holder[Name].trimmed().isEmpty()) {
        say(QStringLiteral("客户名称不能为空"));
        return std::nullopt;
    }
    const db::RecordSet cards = db.query(QStringLiteral("SELECT ReplDay, LostDate FROM Cards WHERE CardNo = ?"), {f.cardNo});
    if (cards.isEmpty()) {
        say(QStringLiteral("该卡号不存在"));
        return std::nullopt;
    }
    if (lostOrIssued(cards.first())) {
        say(CardLostOrIssuedText);
        return std::nullopt;
    }
    if (GetSystemSetup(db, SetupMain, QStringLiteral("发行贵宾卡时是否必须要设置密码"), QStringLiteral("否")) == QStringLiteral("是")
        && f.holder[PassWord].isEmpty()) {
        say(QStringLiteral("发行贵宾卡时必须要设置密码"));
        return std::nullopt;
    }
    if (!ask(QStringLiteral("是否确认要发行当前卡？"))) return std::nullopt;
    if (f.received.isNegative()) {
        say(QStringLiteral("实收不可以小于零!"));
        return std::nullopt;
    }
    if (f.received > f.price) {
        say(QStringLiteral("实收金额不可以大于售价"));
        return std::nullopt;
    }
    if (f.received + f.arrears != f.price) {
        say(QStringLiteral("实收加上欠收不等于售价"));
        return std::nullopt;
    }
    if (f.split) {
        if (a.checkSplitData && !a.checkSplitData()) {
            say(QStringLiteral("以多种付款方式及币种付款时，发现“付款方式及币种分配表有误，请退出后重来！"), box::vbCritical);
            return std::nullopt;
        }
        if (f.received != f.multiPayTotal) {
            say(QStringLiteral("以多种付款及币种付款时，合计的本位币金额一定要等于实收金额！"));
            return std::nullopt;
        }
    } else if (f.payMentCode.isEmpty()) {
        say(QStringLiteral("请选择收款方式"));
        return std::nullopt;
    }
    QString question = QStringLiteral("是否确认已收款：") + f.received.toString() + QStringLiteral("元");
    if (f.arrears > Money()) question += QStringLiteral("，并欠款：") + f.arrears.toString() + QStringLiteral("元");
    if (!ask(question + QStringLiteral(" ?"))) return std::nullopt;

    IssuePlan plan;
    const std::optional<QString> saleUser = saleUserOf(f);
    if (!saleUser) return std::nullopt;
    plan.saleUser = *saleUser;
    if (!issueRight(db, f, a)) return std::nullopt;
    std::optional<QVector<PayAuth>> auths = payMethodRights(db, f, a);
    if (!auths) return std::nullopt;
    plan.payAuth = *auths;
    if (a.processEvents) a.processEvents();
    plan.time = GetServerTime();
    return plan;
}

IssuedCard WriteIssue(db::Database& db, const IssueForm& f, const IssuePlan& plan)
{
    IssuedCard out;
    out.time = plan.time;
    db::Transaction tx(db);
    writeCard(db, f, plan.time);

    QString remark;
    if (f.arrears > Money()) {
        db.exec(QStringLiteral("INSERT INTO Card_AC_QianKuan (CardNo, OptType, OptMoney, QianKuanMoney, ModiTime, UserCode) "
                               "VALUES (?, ?, ?, ?, ?, ?)"),
                {f.cardNo, OptIssue, f.price.toDb(), f.arrears.toDb(), plan.time, f.userCode});
        remark = QStringLiteral("欠收") + f.arrears.toString() + QStringLiteral("元");
    }

    db.exec(QStringLiteral("INSERT INTO Card_ACList (CardNo, CardType, OptType, Item_Money, PayMentCode, SaleUser, UserCode, "
                           "ModiTime, Remark) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {f.cardNo, f.cardTypeName, OptIssue, f.received.toDb(), f.payMentCode, plan.saleUser, f.userCode, plan.time, remark});
    out.recordId = db.lastInsertId();

    if (f.received > Money()) {
        QStringList entries;
        for (const PayLine& line : payLinesOf(db, f)) {
            db.exec(QStringLiteral("INSERT INTO Other_RecvList (SourceID, RecvType, PayMentCode, CurrencyID, Cy_Money, "
                                   "Left_Money, RecvUser, RecvTime) VALUES (?, ?, ?, 1, ?, ?, ?, ?)"),
                    {out.recordId, RecvIssue, line.code, line.recv.toDb(), line.exchange.toDb(), f.userCode, plan.time});
            entries << settlement::PayMentName(db, line.code) + QStringLiteral("(") + line.recv.toString() + QStringLiteral(")");
        }
        for (const PayAuth& auth : plan.payAuth)
            db.exec(QStringLiteral("UPDATE Other_RecvList SET AuthUser = ? WHERE RecvType = ? AND SourceID = ? AND PayMentCode = ?"),
                    {auth.authUser, RecvIssue, out.recordId, auth.payMentCode});
        out.payMentList = entries.join(QStringLiteral("、"));
    }
    out.receiptText = IssueReceiptText(out.payMentList, f.arrears);
    if (!out.payMentList.isEmpty())
        db.exec(QStringLiteral("UPDATE Card_ACList SET PayMentList = ? WHERE ID = ?"), {out.payMentList, out.recordId});
    if (f.printCardFace) RequestCardFacePrint(db, f.pcName);
    tx.commit();
    return out;
}

std::optional<IssuedCard> CommitIssue(db::Database& db, const IssueForm& form, const IssueAsk& ask)
{
    const std::optional<IssuePlan> plan = CheckIssue(db, form, ask);
    if (!plan) return std::nullopt;
    const QString failed = QStringLiteral("发行不成功，");
    try {
        return WriteIssue(db, form, *plan);
    } catch (const IssueConflict& e) {
        say(e.reason().isEmpty() ? box::withReason(failed, QString()) : e.reason(),
            e.reason().isEmpty() ? box::vbCritical : box::vbInformation);
    } catch (const db::DbError& e) {
        say(box::withReason(failed, e.reason()), box::vbCritical);
    } catch (const std::exception& e) {
        say(box::withReason(failed, QString::fromUtf8(e.what())), box::vbCritical);
    }
    return std::nullopt;
}

} // namespace cardservice
