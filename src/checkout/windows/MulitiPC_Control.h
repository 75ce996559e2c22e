#pragma once

#include "checkout/MultiPayment.h"
#include "platform/money/Money.h"

#include <QString>
#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class QTableView;

namespace db { class Database; }

namespace checkout { class MulitiPC_Model; }

// The payment-split control: the grid with which a host window splits one
// payment over payment methods and currencies (Recv_Temp_MultiPC, one split
// per cashier and workstation). It edits, converts and totals the lines over
// checkout::MultiPayment and reports the home-currency total through
// ChangeValue; the host decides what total it needs and reads the rows back
// from the table. It shows no message of its own.
//
// A host: sets C_UserCode and C_Computer_Name, calls TdbOnInit and TdbLoad,
// optionally inserts locked rows and calls TDBReQuery, connects ChangeValue
// (and AutoCal when it sets ShowAutoCal), and on confirmation calls
// TDBRefresh, CheckData and CaluExchangeMoney(false).
class MulitiPC_Control : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString TipTxt READ TipTxt WRITE SetTipTxt)
    Q_PROPERTY(bool ShowAutoCal READ ShowAutoCal WRITE SetShowAutoCal)
public:
    // Grid columns; ID and LockBL are hidden.
    enum Column { ColId = 0, ColPayMent = 1, ColRecv = 2, ColLock = 3, ColExchange = 4, ColumnCount = 5 };

    static QString defaultTipTxt();

    // Works on `db` (hosts pass the shared connection, db::AdoConn()).
    explicit MulitiPC_Control(db::Database& db, QWidget* parent = nullptr);
    ~MulitiPC_Control() override;

    // ---- public members, in the order hosts know them ------------------
    // Keys of the split; set before TdbLoad.
    QString C_Computer_Name;
    QString C_UserCode;

    // The tip label under the grid.
    QString TipTxt() const { return tipTxt_; }
    void SetTipTxt(const QString& text);

    // Enables or disables the picture box and with it the grid (the control
    // itself stays enabled). True at creation.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool EnBL);

    // While true the title asks for "+", and "+" in an amount cell of an
    // editable line fills it with what the split still lacks. False at
    // creation.
    bool ShowAutoCal() const { return showAutoCal_; }
    void SetShowAutoCal(bool ShowBL);

    // Payment-method names and the conversion rounding mode; errors ignored.
    void TdbOnInit();
    // Empties and refills the split of this cashier and workstation, one zero
    // line per enabled method; only the first call per control acts.
    // Database errors reach the caller.
    void TdbLoad();
    // A new split once the last one was used; errors reach the caller.
    void TdbLoadAfresh();
    // Whether the grid's total equals the table's; the grid then shows the
    // rows as stored. Errors ignored (a failing step counts 0).
    bool CheckData();
    // Rereads the rows (after the host added locked ones) and raises
    // ChangeValue. Errors reach the caller.
    void TDBReQuery();
    // The split's home-currency total; with RaiseEventBL also ChangeValue.
    Money CaluExchangeMoney(bool RaiseEventBL);
    // Writes a pending cell edit to the table; errors ignored.
    void TDBRefresh();
    // Gives the grid the keyboard focus.
    void TdbSetFouc();

    // ---- controls -------------------------------------------------------
    QFrame* Picture1 = nullptr;
    QLabel* Label2[2] = {nullptr, nullptr}; // title (0), tip (1)
    QTableView* TDBCu = nullptr;

    // The lines as the grid shows them.
    const checkout::MultiPayment& payment() const { return *payment_; }

Q_SIGNALS:
    // The split's new home-currency total: after every accepted edit, when
    // the grid loses the focus, after TDBReQuery, after the "+" fill and on
    // CaluExchangeMoney(true).
    void ChangeValue(Money Return_Value);
    // At the start of the "+" fill, LeftMoney 0 on entry: a host (connected
    // directly) sets it to the home amount the whole split must cover.
    void AutoCal(Money& LeftMoney);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncKeys();
    void layoutParts();
    struct CurrentCell {
        qint64 id = 0;
        int column = ColRecv;
    };
    CurrentCell currentCell() const;
    void showRowsKeeping(const CurrentCell& at);
    bool plusKey(QObject* watched);
    void focusMoved(QWidget* old, QWidget* now);

    std::unique_ptr<checkout::MultiPayment> payment_;
    checkout::MulitiPC_Model* model_ = nullptr;
    QString tipTxt_;
    bool enabled_ = true;
    bool showAutoCal_ = false;
};
