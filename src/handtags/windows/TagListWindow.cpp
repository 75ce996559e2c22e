/*
 * Builds the common frame of a list dialog and runs its life cycle. The derived constructor fills
 * the filter strip and the toolbar; the first showEvent() then places the toolbar, sets the row
 * colouring and calls Query(), which passes its result to setRows(). Those virtual calls wait for
 * the show because a call from this base constructor would not reach the derived class.
 */
#include "handtags/windows/TagListWindow.h"

#include "core/Failures.h"
#include "platform/dialogs/MessageBoxes.h"
#include "platform/printing/ReportTemplate.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace handtags {

TagListWindow::TagListWindow(const QString& objectName, const QString& caption, QWidget* parent) : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    resize(1000, 600);

    Frame1 = new QGroupBox(QStringLiteral("查询条件"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // The filters on one row, the toolbar on the row below them, so that a
    // list with many filters still fits the screen.
    auto* rows = new QVBoxLayout(Frame1);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setSpacing(2);
    strip_ = new QHBoxLayout;
    rows->addLayout(strip_);
    Toolbar1 = new QToolBar(Frame1);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);

    TDBGrid1 = new grid::DataGrid(this);
    TDBGrid1->setObjectName(QStringLiteral("TDBGrid1"));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = new QLabel(QStringLiteral("0/0"), StatusBar1);
    Panel1->setMinimumWidth(120);
    StatusBar1->addWidget(Panel1);

    // The frame and the grid keep small gaps to the window's edges.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 0);
    root->setSpacing(2);
    root->addWidget(Frame1);
    root->addWidget(TDBGrid1, 1);
    root->addWidget(StatusBar1);

    connect(TDBGrid1, &grid::DataGrid::currentRowChanged, this, &TagListWindow::positionChanged);
    connect(TDBGrid1, &grid::DataGrid::headerClicked, this, &TagListWindow::HeaderClick);
}

TagListWindow::~TagListWindow() = default;

QLabel* TagListWindow::addLabel(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text, Frame1);
    if (buddy) l->setBuddy(buddy);
    strip_->addWidget(l);
    return l;
}

QAction* TagListWindow::addKey(const QString& key, const QString& caption, std::function<void()> slot)
{
    QAction* a = Toolbar1->addAction(caption);
    a->setObjectName(key);
    // An empty slot is allowed: the key then does nothing.
    connect(a, &QAction::triggered, this, [slot = std::move(slot)] { if (slot) slot(); });
    return a;
}

// Returns null when no key has the name; of keys with the same name, the first added is found.
QAction* TagListWindow::key(const QString& name) const
{
    for (QAction* a : Toolbar1->actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

void TagListWindow::setRows(db::RecordSet rows)
{
    TDBGrid1->setRows(std::move(rows));
    // Updates the panel without depending on a signal: new rows may leave the current row number
    // as it was.
    positionChanged();
}

void TagListWindow::positionChanged()
{
    const int rows = TDBGrid1->rowCount();
    const int row = TDBGrid1->currentRow();
    // The grid counts from 0, so row 4 of 20 shows as "5/20"; rows without a current row still
    // show "0/0".
    Panel1->setText(rows > 0 && row >= 0 ? QStringLiteral("%1/%2").arg(row + 1).arg(rows) : QStringLiteral("0/0"));
}

void TagListWindow::HeaderClick(int column)
{
    if (column < 0 || column >= TDBGrid1->columnCount()) return;
    const QString sortText = sort_.click(TDBGrid1->column(column).dataField);
    if (sortText.isEmpty()) return;
    TDBGrid1->sort(sortText);   // a refused sort keeps the rows' order
    positionChanged();
}

void TagListWindow::PrintList()
{
    grid::GridPrintOptions o;   // the page header is the grid's caption
    o.landscape = true;
    // The preview prints the rows without their colouring.
    TDBGrid1->setCellStyle({});
    try {
        TDBGrid1->printPreview(o);
    } catch (const std::exception& e) {
        box::MsgBox(report::PrintFailedText + u'\n' + CashierReason(e), box::vbCritical,
                    windowTitle());
    }
    // Reached after a failed preview too, because the exception is handled above; otherwise the
    // list would stay without its colours.
    TDBGrid1->setCellStyle(rowStyle());
}

void TagListWindow::showEvent(QShowEvent* e)
{
    if (!toolbarPlaced_) {
        toolbarPlaced_ = true;
        // Added only now, behind the last filter of the derived constructor, so that the stretch
        // pushes all filters to the left.
        strip_->addStretch(1);
        static_cast<QVBoxLayout*>(Frame1->layout())->addWidget(Toolbar1);
        // Below its size hint a QToolBar moves keys into an extension menu; the minimum width
        // keeps them all in view.
        Toolbar1->setMinimumWidth(Toolbar1->sizeHint().width());
        TDBGrid1->setCellStyle(rowStyle());
    }
    QDialog::showEvent(e);
    if (!queried_) {
        // Set before the query, so a show event arriving while Query() has a message box open
        // cannot start a second one.
        queried_ = true;
        Query();
    }
}

} // namespace handtags
