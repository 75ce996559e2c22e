/*
 * Drives a read-only list window from a CardListMember description: the constructor builds the
 * filter strip, toolbar, grid and status bar, sets the default time range and runs the first
 * query. Query() takes its filter from the boxes, while Requery() repeats the one kept in last_;
 * both go through load(), which refills the grid, then the footers and the row position. Toolbar
 * clicks arrive in runButton(), and buttons that run an operation go on to afterOperation(), which
 * picks between the two ways of reading. Header sorts are kept by member name in a static table,
 * so they outlive the window.
 */
#include "cardservice/windows/CardListFrame.h"

#include "core/Failures.h"
#include "core/ServerTime.h"
#include "mainwin/TaskWindows.h"
#include "platform/db/Database.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/ReportTemplate.h"
#include "ui/windows/SelectOnFocus.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace cardservice {

namespace {

// One pattern displays the pickers, turns their values into filter text and parses the default
// range. DefaultListRange must therefore return its times in this form, since text that does not
// fit gives an invalid QDateTime.
const QString PickerFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// A cancelled points exchange and its counter-row (red 255, green 140, blue 140).
const QColor CancelledColour(255, 140, 140);

QDateTimeEdit* picker(QWidget* parent, const QString& name)
{
    auto* e = new QDateTimeEdit(parent);
    e->setObjectName(name);
    e->setDisplayFormat(PickerFormat);
    e->setCalendarPopup(true);
    // The sample is as long as any text PickerFormat produces, so a full date and time fits in the
    // current font; the 40 pixels are room beyond the text.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) + 40);
    return e;
}

QString pickerText(const QDateTimeEdit* e) { return e->dateTime().toString(PickerFormat); }

} // namespace

// The static hash lives until the program ends, and operator[] inserts a default HeaderSort for a
// name it has not met. The reference points into the hash and another insertion may move the
// entries, so use it at once and do not store it.
grid::HeaderSort& CardListFrame::SortMemory(const QString& memberName)
{
    static QHash<QString, grid::HeaderSort> memory;
    return memory[memberName];
}

// The description is moved into member_, so the body reads member_ and must not touch the
// parameter again. TxtHandCode and ComStatus are created for the pre-authorisation list alone and
// stay null otherwise, which is why later code tests them first.
CardListFrame::CardListFrame(CardListMember member, QWidget* parent) : QDialog(parent), member_(std::move(member))
{
    setObjectName(member_.name);
    setWindowTitle(member_.caption);
    resize(1000, 600);

    Frame1 = new QFrame(this);
    TxtCardNo = new QLineEdit(Frame1);
    TxtCardNo->setObjectName(QStringLiteral("TxtCardNo"));
    TxtCardNo->setMaxLength(20);
    TxtCardNo->setMinimumWidth(120);
    DTPicker1[0] = picker(Frame1, member_.pickerNames[0]);
    DTPicker1[1] = picker(Frame1, member_.pickerNames[1]);
    Toolbar1 = new QToolBar(Frame1);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);

    auto* strip = new QHBoxLayout(Frame1);
    strip->setContentsMargins(4, 2, 4, 2);
    const auto label = [&](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, Frame1);
        l->setBuddy(buddy);
        strip->addWidget(l);
    };
    label(QStringLiteral("卡号"), TxtCardNo);
    strip->addWidget(TxtCardNo);
    strip->addSpacing(8);
    label(QStringLiteral("时间"), DTPicker1[0]);
    strip->addWidget(DTPicker1[0]);
    strip->addWidget(new QLabel(QStringLiteral("至"), Frame1));
    strip->addWidget(DTPicker1[1]);
    if (member_.list == CardList::PayAuthorized) {
        TxtHandCode = new QLineEdit(Frame1);
        TxtHandCode->setObjectName(QStringLiteral("TxtHandCode"));
        TxtHandCode->setMinimumWidth(80);
        ComStatus = new QComboBox(Frame1);
        ComStatus->setObjectName(QStringLiteral("ComStatus"));
        strip->addSpacing(8);
        label(QStringLiteral("手牌"), TxtHandCode);
        strip->addWidget(TxtHandCode);
        strip->addWidget(ComStatus);
    }
    strip->addSpacing(8);
    strip->addWidget(Toolbar1, 1);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    TDBGrid1->setCaption(member_.gridCaption);
    TDBGrid1->setColumns(member_.columns);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(StatusBar1);
    Panel1->setMinimumWidth(120);
    StatusBar1->addWidget(Panel1);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 0, 2, 0);
    root->setSpacing(2);
    root->addWidget(Frame1);
    root->addWidget(TDBGrid1, 1);
    root->addWidget(StatusBar1);

    // A separator is an action too and takes up a position: with query, separator, open, the call
    // button(3) returns open.
    for (int i = 0; i < member_.buttons.size(); ++i) {
        const CardListButton& b = member_.buttons.at(i);
        QAction* a = b.kind == CardListButton::Separator ? Toolbar1->addSeparator() : Toolbar1->addAction(b.caption);
        if (!b.key.isEmpty()) a->setObjectName(b.key);
        if (b.kind == CardListButton::Separator) continue;
        // The index is captured instead of b, which is a reference local to this loop; the button
        // is looked up in member_ at each click.
        connect(a, &QAction::triggered, this, [this, i] { runButton(member_.buttons.at(i)); });
    }

    // Every button stays in sight: the strip widens the window rather than
    // folding buttons away.
    Toolbar1->setMinimumWidth(Toolbar1->sizeHint().width());

    for (QLineEdit* box : {TxtCardNo, TxtHandCode}) {
        if (!box) continue;
        box->installEventFilter(this);
        connect(box, &QLineEdit::returnPressed, this, &CardListFrame::Query);
    }
    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &CardListFrame::positionChanged);
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &CardListFrame::HeaderClick);
    if (member_.footer) {
        // This is the heading JFExchangeListMember() gives its CancelTime column, so the two texts
        // must change together. A row counts as cancelled as soon as this column shows any text.
        const int cancelTime = TDBGrid1->columnIndex(QStringLiteral("撤消时间"));
        TDBGrid1->setCellStyle([this, cancelTime](int row, int) -> std::optional<QColor> {
            if (cancelTime < 0 || TDBGrid1->displayText(cancelTime, row).isEmpty()) return std::nullopt;
            return CancelledColour;
        });
    }

    // Loading: the range from the server's clock, then the query.
    const CardListRange range = DefaultListRange(member_.list, GetServerTime());
    DTPicker1[0]->setDateTime(QDateTime::fromString(range.start, PickerFormat));
    DTPicker1[1]->setDateTime(QDateTime::fromString(range.end, PickerFormat));
    if (ComStatus) {
        // filter() casts the index straight to PreAuthStatus, so the entries must stand in the
        // order of the enum's values.
        ComStatus->addItems(PreAuthStatusEntries);
        ComStatus->setCurrentIndex(0);
    }
    // Has to come last, because filter() reads the pickers and the status box filled just above.
    Query();
}

CardListFrame::~CardListFrame() = default;

// Positions outside 1 to the number of actions give nullptr, so callers must test the result.
QAction* CardListFrame::button(int position) const
{
    const QList<QAction*> actions = Toolbar1->actions();
    return position >= 1 && position <= actions.size() ? actions.at(position - 1) : nullptr;
}

// Actions without a key have an empty object name, so an empty key would match the first of those.
// Look such buttons up by position.
QAction* CardListFrame::button(const QString& key) const
{
    for (QAction* a : Toolbar1->actions())
        if (a->objectName() == key) return a;
    return nullptr;
}

CardListFilter CardListFrame::filter() const
{
    CardListFilter f;
    f.range = {pickerText(DTPicker1[0]), pickerText(DTPicker1[1])};
    f.cardNo = TxtCardNo->text();
    if (TxtHandCode) f.handCode = TxtHandCode->text();
    // With nothing selected the index is -1, which qBound turns into 0; indexes above 3 become 3.
    if (ComStatus) f.status = static_cast<PreAuthStatus>(qBound(0, ComStatus->currentIndex(), 3));
    return f;
}

void CardListFrame::Query()
{
    TxtCardNo->setFocus();
    load(filter());
}

// Edits made since the last query do not count: a card number typed but not yet queried leaves the
// same selection of rows.
void CardListFrame::Requery()
{
    load(last_);
}

void CardListFrame::load(const CardListFilter& f)
{
    // Stored before the statement is tried, so a later Requery() repeats this filter even if the
    // statement is refused now. Coming from Requery(), f is last_ itself and this is a
    // self-assignment.
    last_ = f;
    try {
        TDBGrid1->setRows(QueryCardList(db::AdoConn(), member_.list, f));
    } catch (const std::exception& e) {
        // The list shows no message: a refused statement keeps the rows shown.
        qWarning("card list %s: %s", qPrintable(member_.name), e.what());
        // Leaving here also skips the footers and the position text, so both keep describing the
        // rows on show.
        return;
    }
    if (member_.footer) computeFooters(f);
    positionChanged();
}

// The sums come from a second statement with the same filter, not from adding up the grid's rows.
// Its errors are caught here so that the rows just loaded stay, and since the four values arrive
// together, a refused statement changes none of the footers.
void CardListFrame::computeFooters(const CardListFilter& f)
{
    try {
        const JFExchangeSums s = QueryJFExchangeSums(db::AdoConn(), f);
        TDBGrid1->setFooter(QStringLiteral("兑换数"), s.exchangeNum.toString());
        TDBGrid1->setFooter(QStringLiteral("使用积分"), s.useJiFen.toString());
        TDBGrid1->setFooter(QStringLiteral("获取金额"), s.gainMoney.toString());
        TDBGrid1->setFooter(QStringLiteral("赠送金额"), s.gainGiftMoney.toString());
    } catch (const std::exception& e) {
        // The footers keep their previous texts.
        qWarning("card list %s sums: %s", qPrintable(member_.name), e.what());
    }
}

void CardListFrame::positionChanged()
{
    const int rows = TDBGrid1->rowCount();
    const int row = TDBGrid1->currentRow();
    // The grid counts rows from 0: current row 4 of 20 shows as 5/20. An empty grid or no current
    // row shows 0/0.
    Panel1->setText(rows > 0 && row >= 0 ? QStringLiteral("%1/%2").arg(row + 1).arg(rows) : QStringLiteral("0/0"));
}

// Works on the rows already in the grid and runs no statement. The sort state is found by member
// name, so a window opened later continues from the order left by an earlier one.
void CardListFrame::HeaderClick(int column)
{
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    const QString field = TDBGrid1->column(column).dataField;
    grid::HeaderSort& memory = SortMemory(member_.name);
    if (field.isEmpty()) {
        // A column without a field is remembered too, so the next click on a
        // column with one starts ascending.
        memory.field.clear();
        memory.order = QStringLiteral("Asc");
        return;
    }
    TDBGrid1->sort(memory.click(field));   // a refused sort keeps the rows' order
    positionChanged();
}

// Errors from the preview end here in a message box, unlike errors from the query, which go to the
// log alone.
void CardListFrame::PrintList()
{
    grid::GridPrintOptions o;   // the page heading is the grid's caption
    o.landscape = true;
    try {
        TDBGrid1->printPreview(o);
    } catch (const std::exception& e) {
        box::MsgBox(report::PrintFailedText + u'\n' + CashierReason(e), box::vbCritical,
                    windowTitle());
    }
}

void CardListFrame::Reprint()
{
    const QVariant id = TDBGrid1->cellValue(QStringLiteral("ID"));
    if (id.isNull() || id.toString().trimmed().isEmpty()) return;
    // A member such as the pause history sets no hook, and calling an empty std::function would
    // throw. The hook's result is not used because the hook shows its own failure message.
    if (!member_.reprint) return;
    member_.reprint(db::AdoConn(), id.toLongLong(), windowTitle());
}

void CardListFrame::runButton(const CardListButton& b)
{
    switch (b.kind) {
    case CardListButton::Query:
        Query();
        break;
    case CardListButton::Separator:
        break;
    case CardListButton::Open:
        // The reading that follows relies on this call returning only once the opened window has
        // closed.
        mainwin::OpenTaskWindow(b.window, windowTitle());
        afterOperation(b);
        break;
    case CardListButton::Reprint:
        Reprint();
        break;
    case CardListButton::PrintGrid:
        PrintList();
        break;
    case CardListButton::Close:
        // Ends the exec() under which RegisterListWindows() runs the window.
        reject();
        break;
    case CardListButton::Custom:
        if (b.action) b.action(*this);
        afterOperation(b);
        break;
    }
}

// sameStatement is tested first because queryAfter is true by default: setting just sameStatement
// gives Requery(), setting neither flag gives Query(), and queryAfter = false on its own reads
// nothing.
void CardListFrame::afterOperation(const CardListButton& b)
{
    if (b.sameStatement)
        Requery();
    else if (b.queryAfter)
        Query();
}

void CardListFrame::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The constructor's Query() asked for the focus before the window was visible; this asks again
    // now that it is shown.
    TxtCardNo->setFocus();
}

// The event is passed on and not consumed, because the box needs its own FocusIn handling to show
// the cursor.
bool CardListFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QLineEdit*>(watched))
            SelectAllOnceFocused(box);
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace cardservice
