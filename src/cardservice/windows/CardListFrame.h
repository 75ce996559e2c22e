#pragma once

// The frame shared by the card-service lists: a filter strip with the card
// box TxtCardNo, the time range DTPicker1[0..1] and the toolbar Toolbar1, the
// read-only grid TDBGrid1 and the status bar StatusBar1 whose first panel
// shows "row/rows". A member describes its caption, list, columns and
// toolbar; the frame runs the query, remembers the last header sort of each
// member for as long as the program runs, prints the grid and reprints the
// current row's record through the member's hook.
#include "cardservice/CardLists.h"
#include "platform/grid/windows/DataGrid.h"

#include <QDialog>
#include <functional>

class QAction;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;

namespace db { class Database; }

namespace cardservice {

class CardListFrame;

struct CardListButton {
    enum Kind {
        Query,       // runs the query
        Separator,   // a divider holding a position
        Open,        // opens `window` by name, modally; then the query when `queryAfter`
        Reprint,     // the member's reprint of the current row
        PrintGrid,   // the grid's print preview
        Close,       // closes the window
        Custom,      // runs `action`; then the query when `queryAfter`
    };
    Kind kind = Query;
    QString caption;
    QString key;               // "" where the toolbar is told apart by position
    QString window;            // Open
    bool queryAfter = true;    // Open, Custom
    // Open, Custom: afterwards read the rows again with the statement the
    // list was last queried with, whatever the boxes hold now.
    bool sameStatement = false;
    std::function<void(CardListFrame&)> action;   // Custom
};

// Prints the record with identifier `id`, titling its messages `caption`;
// false when it failed (the hook has shown why).
using CardListReprint = std::function<bool(db::Database& db, qint64 id, const QString& caption)>;

struct CardListMember {
    QString name;                        // object name, and the key of the sort memory
    QString caption;                     // window title
    CardList list = CardList::BossChange;
    QString gridCaption;                 // "" for none
    QVector<grid::GridColumn> columns;
    QVector<CardListButton> buttons;     // in toolbar order, position 1 first
    CardListReprint reprint;             // members that reprint
    // Object names of the two pickers (frmCard_Pause names them DTP1, DTP2).
    QString pickerNames[2] = {QStringLiteral("DTPicker1_0"), QStringLiteral("DTPicker1_1")};
    bool footer = false;                 // the points exchanges' sums and cancelled-row colour
};

class CardListFrame : public QDialog {
    Q_OBJECT
public:
    explicit CardListFrame(CardListMember member, QWidget* parent = nullptr);
    ~CardListFrame() override;

    QFrame* Frame1 = nullptr;            // the filter strip
    QLineEdit* TxtCardNo = nullptr;      // 卡号
    QDateTimeEdit* DTPicker1[2] = {};    // 时间 … 至 …
    QLineEdit* TxtHandCode = nullptr;    // 手牌 (pre-authorisations only)
    QComboBox* ComStatus = nullptr;      // status (pre-authorisations only)
    QToolBar* Toolbar1 = nullptr;
    grid::DataGrid* TDBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel1 = nullptr;            // "row/rows"

    const CardListMember& member() const { return member_; }
    // A toolbar button by its position counted from 1, or by its key.
    QAction* button(int position) const;
    QAction* button(const QString& key) const;

    // The filter as the boxes stand.
    CardListFilter filter() const;
    // Runs the query with the boxes as they stand; a refused statement keeps
    // the rows shown and shows nothing.
    void Query();
    // Reads the rows again with the filter of the last query.
    void Requery();
    // Reprints the current row's record; nothing without a current row.
    void Reprint();
    // The grid's print preview.
    void PrintList();
    // A heading click on column `column`: sorts the fetched rows.
    void HeaderClick(int column);

    // The remembered header sort of a member (lasts while the program runs).
    static grid::HeaderSort& SortMemory(const QString& memberName);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runButton(const CardListButton& b);
    void positionChanged();
    void load(const CardListFilter& f);
    void computeFooters(const CardListFilter& f);
    void afterOperation(const CardListButton& b);
    CardListMember member_;
    CardListFilter last_;
};

// The members built on the frame, by their window names (frmCard_Pause is
// the pause windows' own).
CardListMember BossChangeListMember();
CardListMember PauseListMember();
CardListMember VirementListMember();
CardListMember ItemConvertListMember();
CardListMember JFExchangeListMember();
CardListMember LostReplaceListMember();
CardListMember PayAuthorizedMember();

} // namespace cardservice
