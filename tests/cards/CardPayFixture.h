#pragma once

// The checkout window with its card part, over a working bill of the
// cashier: the settlement tests' venue, the card part registered, the card
// reading dialog's stand-in and a recorder in place of the sound device.
#include "../settlement/SettleFixture.h"
#include "CardReadStandIn.h"
#include "CardVenue.h"
#include "cards/windows/frmPayCards.h"
#include "checkout/windows/frmPay.h"
#include "mainwin/CheckoutHandOff.h"
#include "platform/sound/Mmedia.h"

#include <QLabel>
#include <QLineEdit>

struct CardPayVenue : SettleVenue {
    explicit CardPayVenue(const QString& engine, const QStringList& traced = {})
        : SettleVenue(engine, traced), reader(db())
    {
        OrderTempWhere.clear();
        cards::ClearPayCards();
        cards::RegisterPayCards();
        sound::setPlayHook([this](const QString& file) { played << file; });
    }
    ~CardPayVenue()
    {
        frmPay::setCardPart({});
        sound::setPlayHook({});
        cards::ClearPayCards();
    }

    // A working line of tag A01 added to the bill the checkout opens.
    qint64 line(const QString& item, const char* num, const char* recv)
    {
        const qint64 id = working(TestVenue::HandTag, item, num, recv, 1, {}, {});
        OrderTempWhere << id;
        return id;
    }

    CardReadStandIn reader;
    QStringList played;
};

// The eight card boxes as "a|b|…|h".
inline QString cardBoxes(const frmPay& w)
{
    QStringList t;
    for (const QLineEdit* e : w.Text6) t << e->text();
    return t.join(u'|');
}

inline QString balanceLabels(const frmPay& w)
{
    return w.LabPayCardBalance[0]->text() + u'/' + w.LabPayCardBalance[1]->text();
}
