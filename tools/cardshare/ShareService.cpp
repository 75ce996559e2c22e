/*
 * Plays a card-sharing service for stations on this machine: it accepts TCP connections, reads
 * framed commands and answers them from cards held in memory, while money operations are also
 * written to the database. Workstations and cards are added before start, because start publishes
 * them to the database once. A connection becomes a Session; readFrom passes its frames to
 * handshake first, then to answer, which gives money commands to moneyRequest, and send puts the
 * reply on the wire. Faults queued with misbehave are used up one per matching frame and bend the
 * reply or the written row. Everything runs on the Qt event loop, which must be running.
 */
#include "ShareService.h"

#include "platform/db/Database.h"

#include <QDateTime>
#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

namespace cardsharesvc {

using cardshare::JoinPairs;
using cardshare::ShareFrame;

// One connection's state. Sessions live until the service's destructor, even after their socket
// has closed, because the readyRead handler and the timers in send keep the raw pointer. The
// QPointer turns null once the socket is deleted, so code must test it before use.
struct ShareService::Session {
    QPointer<QTcpSocket> socket;
    cardshare::FrameStream stream;
    // Empty until a handshake succeeds. It is handed to the frame reader for incoming frames and
    // to PackShareData for replies, so both directions change over with it.
    QString clientId;
    // Set by handshake once the client id is found registered; until then readFrom answers nothing
    // but ClientConnect.
    bool trusted = false;
    QByteArray held; // a reply kept back to go out joined with the next
};

namespace {

// Gives the 38-character form, braces and hyphens included, in capitals.
QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Marks a payload as a message to show instead of name and value pairs; refusals are sent under
// the usual "_OK" reply word with this prefix.
QString info(const QString& text)
{
    return QStringLiteral("Info::") + text;
}

// A key missing from the request reaches Money::parse as a null string.
Money amount(const QHash<QString, QString>& in, const char* key)
{
    return Money::parse(in.value(QLatin1String(key)));
}

} // namespace

ShareService::ShareService(db::Database& db, qint32 ownWkid, QObject* parent)
    : QObject(parent), db_(db), ownWkid_(ownWkid), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &ShareService::accept);
}

// Each socket is aborted before its session is deleted, because its readyRead handler holds the
// raw Session pointer. abort closes at once and discards output still waiting.
ShareService::~ShareService()
{
    for (Session* s : sessions_) {
        if (s->socket) s->socket->abort();
        delete s;
    }
}

bool ShareService::start(quint16 port)
{
    // Listens on the loopback address only. A failed listen returns before anything is written to
    // the database, and listenError then tells the reason.
    if (!server_->listen(QHostAddress::LocalHost, port)) return false;
    publishNetwork();
    // Announces where the service listens. The port is read back from the server rather than taken
    // from the argument: start(0) lets the system choose, and the row must hold the port really
    // chosen. Rows of Type 1 are the service's own; handshake looks for clients under Type 0.
    db_.exec(QStringLiteral("INSERT INTO CardShare_Client_LoginTemp(Type, ServerURL, ServerPort, LTime) "
                            "VALUES (1, '127.0.0.1', ?, GETDATE())"),
             {int(server_->serverPort())});
    return true;
}

void ShareService::publishNetwork()
{
    // The workstations and card types of the network, as the station's lists
    // read them; rows the venue already has (its own card type mapping) stay.
    db::Transaction t(db_);
    // Update first, insert only when no row was changed, so a repeated start renames an existing
    // workstation instead of adding it twice. A null name is replaced by an empty string in both
    // statements.
    for (auto it = workstations_.cbegin(); it != workstations_.cend(); ++it) {
        const int n = db_.exec(QStringLiteral("UPDATE CardShare_Client_WorkstationList SET WorkStationName=? "
                                              "WHERE WorkStationID=?"),
                               {it->first.isNull() ? QStringLiteral("") : it->first, it.key()});
        if (n == 0)
            db_.exec(QStringLiteral("INSERT INTO CardShare_Client_WorkstationList(WorkStationID, WorkStationName) "
                                    "VALUES (?, ?)"),
                     {it.key(), it->first.isNull() ? QStringLiteral("") : it->first});
    }
    // Cards share types, and the look-up sees the rows inserted earlier in this transaction, so
    // each pair of WKID and CardType goes in once. The four demo cards of workstation 2 with type
    // JK give a single row. LocalCardType starts empty, and a row already there is not touched.
    for (const Card& c : cards_) {
        if (c.cardType.isEmpty()) continue;
        const bool known = !db_.query(QStringLiteral("SELECT WKID FROM CardShare_Client_CardType "
                                                     "WHERE WKID=? AND CardType=?"),
                                      {c.wkid, c.cardType})
                                .isEmpty();
        if (!known)
            db_.exec(QStringLiteral("INSERT INTO CardShare_Client_CardType(WKID, CardType, CardTypeName, LocalCardType) "
                                    "VALUES (?, ?, ?, '')"),
                     {c.wkid, c.cardType, c.cardTypeName});
    }
    t.commit();
}

quint16 ShareService::port() const
{
    return server_->serverPort();
}

QAbstractSocket::SocketError ShareService::listenError() const
{
    return server_->serverError();
}

// Adding an id a second time replaces its name and online state. A workstation added after start
// is known to the queries but is not in the published list.
void ShareService::addWorkstation(qint32 id, const QString& name, bool online)
{
    workstations_.insert(id, {name, online});
}

void ShareService::addCard(const Card& card)
{
    cards_.append(card);
}

// Records are kept in the order added, and QueryCardUseList numbers them in that order, so the
// first one added is RecordIndex 1.
void ShareService::addUseRecord(const QString& idCardNo, const UseRecord& record)
{
    useRecords_[idCardNo].append(record);
}

void ShareService::addTemplate(const AcTemplate& t)
{
    templates_.append(t);
}

// The pointer leads into cards_, so it must not be kept across anything that adds or changes
// cards. Null means that no card has this IDCardNo.
const Card* ShareService::card(const QString& idCardNo) const
{
    for (const Card& c : cards_)
        if (c.idCardNo == idCardNo) return &c;
    return nullptr;
}

// Faults wait in a queue for each command, and each is used once. With two queued for CardUse, the
// first two CardUse requests meet them in order and the third is answered normally.
void ShareService::misbehave(const QString& command, const Misbehaviour& how)
{
    faults_[command].append(how);
}

std::optional<Misbehaviour> ShareService::take(const QString& command)
{
    auto it = faults_.find(command);
    if (it == faults_.end() || it->isEmpty()) return std::nullopt;
    return it->takeFirst();
}

// Closed connections stay in sessions_, so its size is not the answer; only sockets still
// connected are counted.
int ShareService::sessionCount() const
{
    int n = 0;
    for (const Session* s : sessions_)
        if (s->socket && s->socket->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

// Goes to each session that still has a socket, including those before their handshake, whose
// frames are packed with an empty client id. Passing no fault makes send write at once, together
// with any held reply.
void ShareService::sendInfo(const QString& text)
{
    for (Session* s : sessions_)
        if (s->socket) send(s, {QStringLiteral("Info"), newGuid(), text, ownWkid_}, nullptr);
}

// Closes politely: disconnectFromHost lets data already queued go out first. The sessions stay in
// the list.
void ShareService::dropAll()
{
    for (Session* s : sessions_)
        if (s->socket) s->socket->disconnectFromHost();
}

void ShareService::accept()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto* s = new Session;
        s->socket = socket;
        sessions_.append(s);
        connect(socket, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
        // The socket deletes itself after the disconnect, which later turns the session's QPointer
        // to null.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Takes apart whatever has arrived, one frame per round. Two frames in one chunk are both handled
// without a further readyRead, and an incomplete one stays in the stream for the next call. The
// client id is read anew each round because a handshake changes it, and the frame right behind
// ClientConnect must be read with the new one.
void ShareService::readFrom(Session* s)
{
    if (!s->socket) return;
    while (s->socket) {
        s->stream.append(s->socket->readAll());
        // Until the handshake only self-keyed frames can be read.
        const std::optional<ShareFrame> f = s->stream.next(s->clientId);
        if (!f) break;
        // Recorded and announced before any check, so received_ also shows frames of stations that
        // get no answer.
        received_.append(*f);
        emit frameReceived(*f);
        if (f->command == u"ClientConnect") {
            handshake(s, *f);
            continue;
        }
        if (!s->trusted) continue; // a station that has not introduced itself is not answered
        // A completion notice is only noted by its identifier. It gets no reply and does not use
        // up a fault.
        if (f->command == u"CardOpt_Complete") {
            completed_.append(f->identifier);
            continue;
        }
        // The fault is taken here once and passed to both answer and send, since some kinds change
        // the content and others the delivery.
        const std::optional<Misbehaviour> how = take(f->command);
        const Reply r = answer(*f, how ? &*how : nullptr);
        if (!r.none) send(s, r, how ? &*how : nullptr);
    }
}

// Checks a station's client id against the registered clients and opens the session when it is
// found. A reply goes out in each case, unless a fault withholds it; success is told from failure
// by the payload, since the command is ClientConnect_OK either way.
void ShareService::handshake(Session* s, const ShareFrame& f)
{
    const std::optional<Misbehaviour> how = take(f.command);
    QStringList names, values;
    cardshare::TranslateValue(f.payload, names, values);
    // Only the first pair counts, and it must be ClientID. An empty payload gives an empty id,
    // which is refused below without asking the database.
    const QString id = names.value(0) == u"ClientID" ? values.value(0) : QString();
    Reply r{QStringLiteral("ClientConnect_OK"), f.identifier, {}, ownWkid_};
    bool registered = false;
    try {
        registered = !id.isEmpty()
                     && !db_.query(QStringLiteral("SELECT ID FROM CardShare_Client_LoginTemp WHERE Type=0 AND UseID=?"),
                                   {id})
                             .isEmpty();
    } catch (const db::DbError& e) {
        // The station shows the answer to the cashier: the engine's text
        // goes to the service's own log only.
        qWarning().noquote() << "cashier-cardshare: reading the registered clients failed:" << e.reason();
        r.payload = info(QStringLiteral("共享卡服务读取数据库出错，请稍后再试"));
    }
    // The payload is filled by now only if the look-up failed, which keeps a database error from
    // being reported as an unregistered client.
    if (r.payload.isEmpty()) {
        if (!registered) {
            r.payload = info(QStringLiteral("客户端标识未登记"));
        } else {
            // Set before the reply is sent, because frameBytes packs with the session's current
            // id: the successful ClientConnect_OK already uses it.
            s->clientId = id;
            s->trusted = true;
            QString echoed = id;
            QString name = QString::number(ownWkid_);
            if (how && how->kind == Misbehaviour::OtherClient) echoed = newGuid();
            if (how && how->kind == Misbehaviour::NoName) name.clear();
            // The payload is this service's workstation number, "::" and the client id, so number
            // 1 gives "1::" followed by the id. The faults above spoil one half each.
            r.payload = name + QStringLiteral("::") + echoed;
        }
    }
    // Comes last so that it overrides a successful check: the station gets the refusal text, and
    // its further requests are not answered.
    if (how && how->kind == Misbehaviour::Refuse) {
        s->trusted = false;
        r.payload = info(how->text);
    }
    send(s, r, how ? &*how : nullptr);
}

// Lists one card as name and value pairs. JoinPairs separates them by "@Cut@"; where cards are
// nested in a list, the caller asks for another separator so that the outer split stays clear.
QString ShareService::cardPairs(const Card& c, const QString& sep) const
{
    const QList<QPair<QString, QString>> pairs = {
        {QStringLiteral("WKID"), QString::number(c.wkid)},
        {QStringLiteral("CardNo"), c.cardNo},
        {QStringLiteral("IDCardNo"), c.idCardNo},
        {QStringLiteral("CardType"), c.cardType},
        {QStringLiteral("CardTypeName"), c.cardTypeName},
        {QStringLiteral("StartDay"), c.startDay},
        {QStringLiteral("EndDay"), c.endDay},
        {QStringLiteral("ReplDay"), c.replDay},
        {QStringLiteral("PauseTime"), c.pauseTime},
        {QStringLiteral("LostDate"), c.lostDate},
        {QStringLiteral("RemainNum"), c.remain.toString()},
        {QStringLiteral("GiftMoney"), c.gift.toString()},
        {QStringLiteral("JiFen"), c.jifen.toString()},
        {QStringLiteral("LockMoney"), c.lockMoney.toString()},
        {QStringLiteral("JiFen_Multiple"), c.jifenMultiple.toString()},
        {QStringLiteral("BrokeRate"), c.brokeRate.toString()},
        {QStringLiteral("BrokeDisabled_CardPay"), c.brokeDisabledCardPay},
        {QStringLiteral("BrokeDisabled_Zero"), c.brokeDisabledZero},
        {QStringLiteral("BrokeDisabled_LessPay"), c.brokeDisabledLessPay},
        {QStringLiteral("BrokeDisabled_GiftMoneyPay"), c.brokeDisabledGiftMoneyPay},
        {QStringLiteral("PassWord"), c.passWord},
        {QStringLiteral("ClientName"), c.clientName},
        {QStringLiteral("Tele"), c.tele},
        {QStringLiteral("Birthday"), c.birthday},
        {QStringLiteral("ClientIDNo"), c.clientIdNo},
        {QStringLiteral("Explain"), c.explain},
        {QStringLiteral("RegSellPrice"), c.regSellPrice.toString()},
    };
    QString out = JoinPairs(pairs);
    if (sep != u"@Cut@") out.replace(QStringLiteral("@Cut@"), sep);
    return out;
}

// Builds the reply for a station that has passed the handshake. The queries are answered here from
// memory, and the six money commands go to moneyRequest. The reply repeats the request's
// identifier, and its number is this service's own until a branch puts in the card's workstation.
ShareService::Reply ShareService::answer(const ShareFrame& f, const Misbehaviour* how)
{
    const QString replyWord = f.command + QStringLiteral("_OK");
    Reply r{replyWord, f.identifier, {}, ownWkid_};
    if (how && how->kind == Misbehaviour::Refuse) {
        r.payload = info(how->text);
        return r;
    }
    QStringList names, values;
    cardshare::TranslateValue(f.payload, names, values);
    // Pairs become a look-up table. Unnamed ones are dropped, and of two pairs with the same name
    // the later wins.
    QHash<QString, QString> in;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (!names[i].isEmpty()) in.insert(names[i], values[i]);

    if (f.command == u"QueryOnLineWorkstation") {
        QList<QPair<QString, QString>> pairs;
        // Only workstations marked online are listed, with the number built into the name:
        // workstation 2 appears as "WK2".
        for (auto it = workstations_.cbegin(); it != workstations_.cend(); ++it)
            if (it->second) pairs.append({QStringLiteral("WK") + QString::number(it.key()), it->first});
        r.payload = pairs.isEmpty() ? info(QStringLiteral("没有工作站在线")) : JoinPairs(pairs);
        return r;
    }
    if (f.command == u"QueryCard") {
        const Card* c = card(in.value(QStringLiteral("IDCardNo")));
        if (!c) {
            r.payload = info(QStringLiteral("没有找到该卡"));
            return r;
        }
        r.number = c->wkid;
        r.payload = cardPairs(*c, QStringLiteral("@Cut@"));
        return r;
    }
    if (f.command == u"QueryCardMulit") {
        // A missing or unreadable WKID becomes 0, which means all workstations.
        const qint32 wk = in.value(QStringLiteral("WKID")).toInt();
        const QString no = in.value(QStringLiteral("CardNo")), name = in.value(QStringLiteral("ClientName")),
                      tele = in.value(QStringLiteral("Tele")), idNo = in.value(QStringLiteral("ClientIDNo"));
        QStringList records;
        for (const Card& c : cards_) {
            if (wk > 0 && c.wkid != wk) continue;
            // Filters left empty do not count, and the others must all match. Card number and ID
            // number must be equal, while name and telephone need only contain the text: Tele
            // "1380000" finds both issued demo cards but none of the blank ones, whose Tele is
            // empty.
            if ((!no.isEmpty() && c.cardNo != no) || (!name.isEmpty() && !c.clientName.contains(name))
                || (!tele.isEmpty() && !c.tele.contains(tele)) || (!idNo.isEmpty() && c.clientIdNo != idNo))
                continue;
            records << cardPairs(c, QStringLiteral("@#@"));
        }
        if (wk > 0) r.number = wk;
        // Pairs within a card are parted by "@#@" and the cards by "#~#", two levels that a
        // station can split one after the other.
        r.payload = records.isEmpty() ? info(QStringLiteral("没有找到符合条件的卡")) : records.join(QStringLiteral("#~#"));
        return r;
    }
    if (f.command == u"QueryCardUseList" || f.command == u"QueryAcTemplate") {
        const Card* c = card(in.value(QStringLiteral("IDCardNo")));
        if (!c) {
            r.payload = info(QStringLiteral("没有找到该卡"));
            return r;
        }
        r.number = c->wkid;
        const int index = in.value(QStringLiteral("RecordIndex")).toInt();
        // Records are counted from 1, as the stations ask for them; 0 is
        // taken as the first too.
        const int at = index > 0 ? index - 1 : 0;
        // The reply starts with the index as it was asked and the total, and the record follows
        // only if it exists. With two records, index 2 reads list[1]; index 3 gives position 2,
        // which is not below 2, so only the leading pairs go out.
        QList<QPair<QString, QString>> pairs;
        if (f.command == u"QueryCardUseList") {
            const QList<UseRecord> list = useRecords_.value(c->idCardNo);
            pairs = {{QStringLiteral("RecordIndex"), QString::number(index)},
                     {QStringLiteral("RecordCount"), QString::number(list.size())},
                     {QStringLiteral("CardNo"), c->cardNo}};
            if (at < list.size()) {
                const UseRecord& u = list[at];
                pairs += {{QStringLiteral("WKID"), QString::number(u.wkid)},
                          {QStringLiteral("UseMoney"), u.useMoney.toString()},
                          {QStringLiteral("UseGiftMoney"), u.useGiftMoney.toString()},
                          {QStringLiteral("UseJiFen"), u.useJiFen.toString()},
                          {QStringLiteral("GainMoney"), u.gainMoney.toString()},
                          {QStringLiteral("GainGiftMoney"), u.gainGiftMoney.toString()},
                          {QStringLiteral("GainJiFen"), u.gainJiFen.toString()},
                          {QStringLiteral("BrokeMoney"), u.brokeMoney.toString()},
                          {QStringLiteral("BillCode"), u.billCode},
                          {QStringLiteral("ModiTime"), u.modiTime},
                          {QStringLiteral("Explain"), u.explain}};
            }
        } else {
            // Only the templates of the card's own workstation count, and the index runs within
            // them. For the demo card of workstation 3, index 1 is the template with id 3.
            QList<AcTemplate> list;
            for (const AcTemplate& t : templates_)
                if (t.wkid == c->wkid) list.append(t);
            pairs = {{QStringLiteral("RecordIndex"), QString::number(index)},
                     {QStringLiteral("RecordCount"), QString::number(list.size())}};
            if (at < list.size()) {
                const AcTemplate& t = list[at];
                pairs += {{QStringLiteral("AcTempLate_ID"), QString::number(t.id)},
                          {QStringLiteral("AcTempLate_Name"), t.name},
                          {QStringLiteral("AcTempLate_SellPrice"), t.sellPrice.toString()},
                          {QStringLiteral("AcTempLate_GainMoney"), t.gainMoney.toString()},
                          {QStringLiteral("AcTempLate_GainGiftMoney"), t.gainGiftMoney.toString()},
                          {QStringLiteral("AcTempLate_GainJiFen"), t.gainJiFen.toString()},
                          {QStringLiteral("AcTempLate_SetValidity"), QString::number(t.setValidity)},
                          {QStringLiteral("Explain"), t.explain}};
            }
        }
        r.payload = JoinPairs(pairs);
        return r;
    }
    static const QStringList money = {QStringLiteral("CardReg"), QStringLiteral("CardReg_Cancel"),
                                      QStringLiteral("CardAC"),  QStringLiteral("CardAC_Cancel"),
                                      QStringLiteral("CardUse"), QStringLiteral("CardUse_Cancel")};
    if (money.contains(f.command)) return moneyRequest(f, in, how);
    // readFrom sends nothing when this is set.
    r.none = true; // an unknown word is not answered
    return r;
}

// Carries out an issue, top-up or use of a card, or its cancellation. The checks and sums are done
// on a copy of the card; then the operation's row is written, and only after that are cards_,
// useRecords_ and operations_ changed. A refusal or a failed write therefore returns with the
// memory as it was. Keep that order when adding a command.
ShareService::Reply ShareService::moneyRequest(const ShareFrame& f, const QHash<QString, QString>& in,
                                               const Misbehaviour* how)
{
    Reply r{f.command + QStringLiteral("_OK"), f.identifier, {}, ownWkid_};
    const QString& cmd = f.command;
    const QString idCardNo = in.value(QStringLiteral("IDCardNo"));
    const QString cardNo = in.value(QStringLiteral("CardNo"));
    const bool cancel = cmd.endsWith(u"_Cancel");
    const QString source = in.value(QStringLiteral("GUID"));

    // An identifier counts as used only when its operation was completed, so a request that was
    // refused can be sent again under the same one.
    if (operations_.contains(f.identifier)) {
        r.payload = info(QStringLiteral("该指令标识码已使用"));
        return r;
    }
    // Stays -1 for an unknown chip. CardReg accepts that and creates the card; the other commands
    // refuse it.
    qsizetype ci = -1;
    for (qsizetype i = 0; i < cards_.size(); ++i)
        if (cards_[i].idCardNo == idCardNo) ci = i;
    Operation op;
    op.idCardNo = idCardNo;
    Operation* src = nullptr;
    if (cancel) {
        // GUID names the identifier under which the original operation was stored. It must exist,
        // belong to the same card and not be cancelled already, or a second cancellation would pay
        // the amount back twice.
        src = operations_.contains(source) ? &operations_[source] : nullptr;
        if (!src || src->cancelled || src->idCardNo != idCardNo) {
            r.payload = info(QStringLiteral("没有找到要撤消的操作"));
            return r;
        }
    }

    Card c;
    if (cmd == u"CardReg") {
        // ReplDay is what marks a card as issued: it is empty on a blank card, set by CardReg and
        // cleared again by CardReg_Cancel.
        if (ci >= 0 && !cards_[ci].replDay.isEmpty()) {
            r.payload = info(QStringLiteral("该卡已发行"));
            return r;
        }
        // A chip already known must come with its own card number.
        if (ci >= 0 && cards_[ci].cardNo != cardNo) {
            r.payload = info(QStringLiteral("没有找到该卡"));
            return r;
        }
        if (ci >= 0) {
            c = cards_[ci];
        } else {
            // A card new to the network is placed with the lowest-numbered workstation, which is 2
            // in the demo network, or with this service when there are none.
            c.wkid = workstations_.isEmpty() ? ownWkid_ : workstations_.firstKey();
            c.idCardNo = idCardNo;
            c.cardNo = cardNo;
        }
        c.clientName = in.value(QStringLiteral("ClientName"));
        c.tele = in.value(QStringLiteral("Tele"));
        c.regSellPrice = amount(in, "RegSellPrice");
        c.replDay = in.value(QStringLiteral("ReplDay"));
        // The operation types written to the table are 81 and 82 for an issue and its
        // cancellation, 1 and 2 for a top-up, and 3 and 4 for a use.
        op.optType = 81;
        op.sellPrice = c.regSellPrice;
    } else {
        if (ci < 0 || cards_[ci].cardNo != cardNo) {
            r.payload = info(QStringLiteral("没有找到该卡"));
            return r;
        }
        c = cards_[ci];
        if (cmd == u"CardReg_Cancel") {
            op.optType = 82;
            // src is set here, since a cancellation without a source has already returned. An
            // issue sold for 100 is written back as -100.
            op.sellPrice = -src->sellPrice;
        } else if (cmd == u"CardAC" || cmd == u"CardAC_Cancel") {
            // A cancellation runs through the same sums with the sign turned. A top-up of 500 with
            // 50 gift takes a card from 1000 and 100 to 1500 and 150; its cancellation adds -500
            // and -50 and brings it back.
            const int sign = cancel ? -1 : 1;
            op.optType = cancel ? 2 : 1;
            op.templateId = in.value(QStringLiteral("AcTempLate_ID")).toInt();
            op.templateName = in.value(QStringLiteral("AcTempLate_Name"));
            op.sellPrice = amount(in, "AcTempLate_SellPrice") * sign;
            op.gainMoney = amount(in, "GainMoney") * sign;
            op.gainGiftMoney = amount(in, "GainGiftMoney") * sign;
            op.gainJiFen = amount(in, "GainJiFen") * sign;
            // A top-up that has been partly spent cannot be taken back: with 300 left, cancelling
            // 500 would give -200. Money and gift are tested separately, so one cannot cover for
            // the other.
            if ((c.remain + op.gainMoney).isNegative() || (c.gift + op.gainGiftMoney).isNegative()) {
                r.payload = info(QStringLiteral("卡内余额不足，不能撤消"));
                return r;
            }
            c.remain += op.gainMoney;
            c.gift += op.gainGiftMoney;
            c.jifen += op.gainJiFen;
        } else { // CardUse, CardUse_Cancel
            const int sign = cancel ? -1 : 1;
            op.optType = cancel ? 4 : 3;
            op.useMoney = amount(in, "UseMoney") * sign;
            op.useGiftMoney = amount(in, "UseGiftMoney") * sign;
            op.gainJiFen = amount(in, "GainJiFen") * sign;
            // A card with a pause or loss date can neither be used nor have a use cancelled.
            // Top-ups do not pass through this test.
            if (!c.pauseTime.isEmpty() || !c.lostDate.isEmpty()) {
                r.payload = info(QStringLiteral("该卡已挂失或暂停使用"));
                return r;
            }
            // Use is subtracted, so a cancellation's negative amount adds: 300 less 80 leaves 220,
            // and 220 less -80 is 300 again. Points are added in both cases, because gainJiFen
            // carries the sign.
            if ((c.remain - op.useMoney).isNegative() || (c.gift - op.useGiftMoney).isNegative()) {
                r.payload = info(QStringLiteral("卡内余额不足"));
                return r;
            }
            c.remain -= op.useMoney;
            c.gift -= op.useGiftMoney;
            c.jifen += op.gainJiFen;
        }
    }

    // The faults below change only the row: written, rowCard and rowGuid are what goes to the
    // database, while op and c keep the true values for the memory and the reply. A station
    // comparing the two then finds a difference.
    Operation written = op;
    QString rowGuid = f.identifier;
    if (how && how->kind == Misbehaviour::OtherAmount) {
        // The amount that is falsified is the one which matters for the kind of row: the money
        // used for types 3 and 4, the selling price for the others.
        if (op.optType == 3 || op.optType == 4) written.useMoney = how->amount;
        else written.sellPrice = how->amount;
    }
    if (how && how->kind == Misbehaviour::OtherGuid) rowGuid = newGuid();
    if (how && how->kind == Misbehaviour::OtherTemplate) written.templateId = how->number;
    Card rowCard = c;
    if (how && how->kind == Misbehaviour::OtherCard) rowCard.cardNo = how->text;
    try {
        // Must come before the changes to memory. If it throws, the card and operations_ are
        // untouched, and the station may repeat the request with the same identifier.
        writeRow(written, rowCard, rowGuid);
    } catch (const db::DbError& e) {
        qWarning().noquote() << "cashier-cardshare: writing the operation's row failed:" << e.reason();
        r.payload = info(QStringLiteral("写入操作记录出错，请稍后再试"));
        return r;
    }

    // Selling a known blank card replaces it in place; an unknown chip adds a new card at the end.
    if (cmd == u"CardReg" && ci >= 0) cards_[ci] = c;
    else if (cmd == u"CardReg") cards_.append(c);
    else if (cmd == u"CardReg_Cancel") {
        // The cancelled issue leaves the card blank again, to be sold anew.
        cards_[ci].replDay.clear();
        cards_[ci].clientName.clear();
        cards_[ci].tele.clear();
    }
    else {
        cards_[ci] = c;
        // The card's history, as its home venue would keep it.
        UseRecord h;
        h.wkid = ownWkid_;
        h.useMoney = op.useMoney;
        h.useGiftMoney = op.useGiftMoney;
        h.gainMoney = op.gainMoney;
        h.gainGiftMoney = op.gainGiftMoney;
        h.gainJiFen = op.gainJiFen;
        h.modiTime = now();
        h.explain = op.optType == 3 ? QStringLiteral("消费") : op.optType == 4 ? QStringLiteral("消费撤消")
                  : op.optType == 1 ? QStringLiteral("充值") : QStringLiteral("充值撤消");
        useRecords_[c.idCardNo].append(h);
    }
    // src points into operations_, so the mark is made before the insert changes that container.
    if (src) src->cancelled = true;
    // Stored under the request's identifier, which a later cancellation gives as GUID. The true op
    // is kept even when the row was falsified.
    operations_.insert(f.identifier, op);

    // The number is the card's workstation, and the pairs show the balances after the operation.
    r.number = c.wkid;
    QList<QPair<QString, QString>> pairs = {
        {QStringLiteral("CardNo"), c.cardNo},
        {QStringLiteral("IDCardNo"), c.idCardNo},
        {QStringLiteral("CardType"), c.cardType},
        {QStringLiteral("ClientName"), c.clientName},
        {QStringLiteral("RemainNum"), c.remain.toString()},
        {QStringLiteral("GiftMoney"), c.gift.toString()},
        {QStringLiteral("JiFen"), c.jifen.toString()},
        {QStringLiteral("ModiTime"), now()},
    };
    // Only a cancellation names the operation it undid; OtherSource puts a fresh GUID there
    // instead.
    if (cancel) pairs.append({QStringLiteral("GUID"), how && how->kind == Misbehaviour::OtherSource ? newGuid() : source});
    r.payload = JoinPairs(pairs);
    return r;
}

// Adds the one row that records an operation. SourceWKID is this service, TagWKID the card's own
// workstation; a use leaves the template fields at their defaults, and a null template name goes
// in as an empty string.
void ShareService::writeRow(const Operation& op, const Card& card, const QString& guid)
{
    db::Transaction t(db_);
    db_.exec(QStringLiteral(
                 "INSERT INTO CardShare_Client_OptList(OptType, OptGUID, SourceWKID, TagWKID, CardNo, IDCardNo, "
                 "UseMoney, UseGiftMoney, GainJiFen, GainMoney, GainGiftMoney, ACTemplateID, ACTemplateName, "
                 "ACSellPrice, TagRunTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, GETDATE())"),
             {op.optType, guid, ownWkid_, card.wkid, card.cardNo, card.idCardNo, op.useMoney.toDb(),
              op.useGiftMoney.toDb(), op.gainJiFen.toDb(), op.gainMoney.toDb(), op.gainGiftMoney.toDb(),
              op.templateId, op.templateName.isNull() ? QStringLiteral("") : op.templateName, op.sellPrice.toDb()});
    t.commit();
}

// The text is packed with the session's client id and the present time first and then turned into
// GBK, so the conversion covers the whole frame.
QByteArray ShareService::frameBytes(Session* s, const Reply& r) const
{
    return cardshare::toGbk(cardshare::PackShareData(s->clientId, r.number, r.command, r.identifier, r.payload,
                                                     QDateTime::currentDateTime()));
}

// Anything held back by a Join fault goes first and in the same write, so the station may receive
// two frames in one chunk.
void ShareService::writeFrame(Session* s, const QByteArray& bytes)
{
    if (!s->socket) return;
    s->socket->write(s->held + bytes);
    s->held.clear();
}

// Delivers a reply, as it is or in the way the fault asks. The bytes are made at once, so a late
// reply still carries the time and client id of the moment it was made.
void ShareService::send(Session* s, const Reply& r, const Misbehaviour* how)
{
    if (!s->socket) return;
    Reply out = r;
    if (how && how->kind == Misbehaviour::OtherReplyGuid) out.identifier = newGuid();
    const QByteArray bytes = frameBytes(s, out);
    const QPointer<QTcpSocket> socket = s->socket;
    if (!how) {
        writeFrame(s, bytes);
        return;
    }
    switch (how->kind) {
    case Misbehaviour::Silent:
        return;
    case Misbehaviour::Drop:
        s->socket->disconnectFromHost();
        return;
    case Misbehaviour::Late:
        // The socket may be gone when the timer fires, hence the test of the captured pointer. The
        // session itself is still there, and using the service as context cancels the timer if the
        // service is destroyed first.
        QTimer::singleShot(how->delayMs, this, [this, s, socket, bytes] {
            if (socket) writeFrame(s, bytes);
        });
        return;
    // The first half is flushed at once and the rest follows after the delay: 101 bytes go as 50
    // and then 51. The station has to put the frame together again from two reads.
    case Misbehaviour::Split: {
        const qsizetype half = bytes.size() / 2;
        writeFrame(s, bytes.left(half));
        s->socket->flush();
        QTimer::singleShot(how->delayMs, this, [s, socket, rest = bytes.mid(half)] {
            if (socket) socket->write(rest);
        });
        return;
    }
    // Nothing is written yet; the reply waits in held until writeFrame next runs for this session.
    case Misbehaviour::Join:
        s->held += bytes;
        return;
    // An unasked Info frame with its own identifier goes directly before the reply in one write,
    // so a station must not take the first frame it gets for its answer.
    case Misbehaviour::Info:
        writeFrame(s, frameBytes(s, {QStringLiteral("Info"), newGuid(), how->text, ownWkid_}) + bytes);
        return;
    // The remaining kinds have already changed the reply or the row, and delivery is normal.
    default:
        writeFrame(s, bytes);
    }
}

// Fills the service with a small network: two workstations, an issued card at each, top-up
// templates and three blank cards. Call it before start, which publishes the workstations and card
// types.
void loadDemoNetwork(ShareService& service)
{
    service.addWorkstation(2, QStringLiteral("东城店"));
    service.addWorkstation(3, QStringLiteral("西城店"));
    Card a;
    a.wkid = 2;
    a.idCardNo = QStringLiteral("R2001");
    a.cardNo = QStringLiteral("2001");
    a.cardType = QStringLiteral("JK");
    a.cardTypeName = QStringLiteral("金卡");
    a.clientName = QStringLiteral("王先生");
    a.tele = QStringLiteral("13800000001");
    a.remain = Money::fromInt(1000);
    a.gift = Money::fromInt(100);
    a.jifen = Money::fromInt(50);
    a.brokeRate = Money::parse(QStringLiteral("0.8"));
    a.startDay = QStringLiteral("2024-01-01");
    a.endDay = QStringLiteral("2030-12-31");
    a.replDay = QStringLiteral("2024-01-01");
    service.addCard(a);
    // Starts as a copy, so what is not set again is shared with the first card: 50 points, the
    // validity dates and the issue date, which makes this card count as issued too.
    Card b = a;
    b.wkid = 3;
    b.idCardNo = QStringLiteral("R3001");
    b.cardNo = QStringLiteral("3001");
    b.cardType = QStringLiteral("YK");
    b.cardTypeName = QStringLiteral("银卡");
    b.clientName = QStringLiteral("李女士");
    b.tele = QStringLiteral("13800000002");
    b.remain = Money::fromInt(300);
    b.gift = Money();
    b.brokeRate = Money::parse(QStringLiteral("0.9"));
    b.passWord = QStringLiteral("1234");
    service.addCard(b);
    // The first two numbers are the workstation and the template's id. The second template below
    // sells for 1000 and gives 1000 money, 150 gift and 100 points.
    service.addTemplate({2, 1, QStringLiteral("充500送50"), Money::fromInt(500), Money::fromInt(500),
                         Money::fromInt(50), Money(), 0, QString()});
    service.addTemplate({2, 2, QStringLiteral("充1000送150"), Money::fromInt(1000), Money::fromInt(1000),
                         Money::fromInt(150), Money::fromInt(100), 0, QStringLiteral("另送积分100")});
    service.addTemplate({3, 3, QStringLiteral("充300"), Money::fromInt(300), Money::fromInt(300), Money(), Money(), 0,
                         QString()});
    // Blank cards of the network, to be sold at this venue.
    for (int i = 1; i <= 3; ++i) {
        Card blank;
        blank.wkid = 2;
        blank.idCardNo = QStringLiteral("R290%1").arg(i);
        blank.cardNo = QStringLiteral("290%1").arg(i);
        blank.cardType = QStringLiteral("JK");
        blank.cardTypeName = QStringLiteral("金卡");
        blank.brokeRate = Money::parse(QStringLiteral("0.8"));
        blank.startDay = QStringLiteral("2024-01-01");
        blank.endDay = QStringLiteral("2030-12-31");
        blank.regSellPrice = Money::fromInt(100);
        service.addCard(blank);
    }
}

} // namespace cardsharesvc
