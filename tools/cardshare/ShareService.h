#pragma once

#include "cardshare/ShareCodec.h"
#include "platform/money/Money.h"

#include <QAbstractSocket>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace db { class Database; }

// Stand-in of the local card-sharing service: listens on 127.0.0.1, registers
// its address in CardShare_Client_LoginTemp, admits stations whose client
// identifier is registered there, and answers their frames (the station's own
// codec) from the cards of other venues it keeps in memory. Before it answers
// a money request with success it writes the CardShare_Client_OptList row
// under the request's GUID; CardOpt_Complete is recorded.
//
// Tests run it in the same process on a free port and make it misbehave on
// the next frame of a command word: silent, late, refusing, writing other
// amounts or GUIDs, splitting or holding a reply to join it with the next,
// sending Info first, or dropping the line.
namespace cardsharesvc {

struct Card {
    qint32 wkid = 0;        // home workstation of the card
    QString idCardNo;       // chip number
    QString cardNo;
    QString cardType, cardTypeName;
    QString clientName, tele, clientIdNo, birthday;
    QString passWord;
    QString startDay, endDay, replDay, pauseTime, lostDate;
    QString explain;
    // A blank card (replDay empty) is one the network has made but not yet
    // sold: CardReg issues it.
    Money remain, gift, jifen, lockMoney;
    Money jifenMultiple = Money::fromInt(1);
    Money brokeRate = Money::fromInt(1);
    Money regSellPrice;
    QString brokeDisabledCardPay = QStringLiteral("0"), brokeDisabledZero = QStringLiteral("0"),
            brokeDisabledLessPay = QStringLiteral("0"), brokeDisabledGiftMoneyPay = QStringLiteral("0");
};

struct UseRecord {
    qint32 wkid = 0;
    Money useMoney, useGiftMoney, useJiFen, gainMoney, gainGiftMoney, gainJiFen, brokeMoney;
    QString billCode, modiTime, explain;
};

struct AcTemplate {
    qint32 wkid = 0; // the workstation whose cards it tops up
    qint32 id = 0;
    QString name;
    Money sellPrice, gainMoney, gainGiftMoney, gainJiFen;
    int setValidity = 0;
    QString explain;
};

struct Misbehaviour {
    enum Kind {
        Silent,        // no answer (a money request is still carried out and its row written)
        Late,          // the answer after `delayMs`
        Refuse,        // an answer with Info::`text`; nothing carried out
        OtherAmount,   // the row is written with `amount` in place of the money asked
        OtherGuid,     // the row is written under another GUID
        OtherReplyGuid,// the answer carries another GUID in its identifier
        OtherSource,   // a cancel's answer names another source GUID
        Split,         // the answer is written in two pieces `delayMs` apart
        Join,          // the answer is held and written with the next frame, in one piece
        Info,          // an Info frame with `text` goes before the answer
        Drop,          // the line is closed instead of answering
        OtherClient,   // handshake: echoes another client identifier
        NoName,        // handshake: the first pair has no workstation number
        OtherCard,     // the row is written with card number `text`
        OtherTemplate, // the row is written with template `number`
    };
    Kind kind = Silent;
    QString text;
    int delayMs = 50;
    Money amount;
    qint32 number = 0;
};

class ShareService : public QObject {
    Q_OBJECT

public:
    ShareService(db::Database& db, qint32 ownWkid, QObject* parent = nullptr);
    ~ShareService() override;

    // Listens on 127.0.0.1 (`port` 0: a free one), writes the workstations
    // and card types it knows into CardShare_Client_WorkstationList and
    // CardShare_Client_CardType (a card type the venue has already mapped is
    // left as it is) and registers the address as the newest Type 1 row.
    // False when it cannot listen; a database failure throws db::DbError.
    bool start(quint16 port = 0);
    // Why the last start could not listen.
    QAbstractSocket::SocketError listenError() const;
    quint16 port() const;
    qint32 ownWkid() const { return ownWkid_; }

    void addWorkstation(qint32 id, const QString& name, bool online = true);
    void addCard(const Card& card);
    void addUseRecord(const QString& idCardNo, const UseRecord& record);
    void addTemplate(const AcTemplate& t);
    const Card* card(const QString& idCardNo) const;

    // The next frame of `command` (a request word, or "ClientConnect") is
    // answered so; each call queues one.
    void misbehave(const QString& command, const Misbehaviour& how);
    // An Info frame with `text` to every station connected.
    void sendInfo(const QString& text);
    // Closes every station's line.
    void dropAll();

    // Every frame received, deciphered, in order (handshakes included).
    const QList<cardshare::ShareFrame>& received() const { return received_; }
    // GUIDs named by CardOpt_Complete, in order.
    const QStringList& completed() const { return completed_; }
    int sessionCount() const;

signals:
    void frameReceived(const cardshare::ShareFrame& frame);

private:
    struct Session;
    struct Reply {
        QString command;
        QString identifier;
        QString payload;
        qint32 number = 0;
        bool none = false;
    };
    struct Operation {
        int optType = 0;
        QString idCardNo;
        Money useMoney, useGiftMoney, gainJiFen, gainMoney, gainGiftMoney, sellPrice;
        qint32 templateId = 0;
        QString templateName;
        bool cancelled = false;
    };

    void publishNetwork();
    void accept();
    void readFrom(Session* s);
    void handshake(Session* s, const cardshare::ShareFrame& f);
    Reply answer(const cardshare::ShareFrame& f, const Misbehaviour* how);
    Reply moneyRequest(const cardshare::ShareFrame& f, const QHash<QString, QString>& in, const Misbehaviour* how);
    void send(Session* s, const Reply& r, const Misbehaviour* how);
    void writeFrame(Session* s, const QByteArray& bytes);
    QByteArray frameBytes(Session* s, const Reply& r) const;
    void writeRow(const Operation& op, const Card& card, const QString& guid);
    QString cardPairs(const Card& c, const QString& sep) const;
    std::optional<Misbehaviour> take(const QString& command);

    db::Database& db_;
    qint32 ownWkid_;
    QTcpServer* server_;
    QList<Session*> sessions_;
    QMap<qint32, QPair<QString, bool>> workstations_;
    QList<Card> cards_;
    QHash<QString, QList<UseRecord>> useRecords_;
    QList<AcTemplate> templates_;
    QHash<QString, Operation> operations_; // by GUID
    QHash<QString, QList<Misbehaviour>> faults_;
    QList<cardshare::ShareFrame> received_;
    QStringList completed_;
};

// A few workstations and cards of other venues for the demo.
void loadDemoNetwork(ShareService& service);

} // namespace cardsharesvc
