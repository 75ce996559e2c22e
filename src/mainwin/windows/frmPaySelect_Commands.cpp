/*
 * Joins the main window's widgets to the command controllers through one object that plays both
 * sides. Towards the window it receives clicks, triggered actions and key events and passes them
 * to the key entry, toolbar, timers and menus. Towards those controllers it is the CommandHost,
 * answering from the window's widgets and handing loads and selections back to the window. The
 * controllers share this host and hold references to one another, so their construction order
 * matters, and bind() must run before any click reaches them.
 */
#include "mainwin/windows/frmPaySelect_Commands.h"

#include "mainwin/CommandHost.h"
#include "mainwin/KeyEntry.h"
#include "mainwin/MainLoad.h"
#include "mainwin/MainMenus.h"
#include "mainwin/MainState.h"
#include "mainwin/MainTimers.h"
#include "mainwin/TaskWindows.h"
#include "mainwin/Toolbar.h"
#include "mainwin/windows/KeyTracker.h"
#include "mainwin/windows/frmPaySelect.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

namespace mainwin {

namespace {

// The window as the commands see it, and the commands themselves.
class PaySelectCommands : public QObject, public CommandHost {
public:
    // The lambdas given to keys_ and timers_ capture only `this` and look up toolbar_ and keys_
    // when they are called. That is how keys_ can refer to toolbar_, which is constructed two
    // members later. The toolbar and the menus take direct references, so what they name must
    // already be constructed.
    explicit PaySelectCommands(frmPaySelect* w)
        : QObject(w),
          w_(w),
          keys_(*this, [this](const QString& key) { toolbar_.Toolbar1_ButtonClick(key); }),
          timers_(*this, [this] { keys_.Command1_Click(); }, w->Timer1, w->Timer2, w->Timer3, this),
          toolbar_(*this, timers_, keys_),
          menus_(*this, timers_, toolbar_),
          keysHeld_(this)
    {
    }

    // Connects each control to its controller and then starts the timers. The timers come last, so
    // the first tick finds the connections made and the message button painted. A second call
    // would connect the controls twice and run each command twice per click.
    void bind()
    {
        // The timers' ticks are the commands' from here on.
        QObject::disconnect(&w_->Timer1, nullptr, w_, nullptr);
        connect(w_->Command1, &QPushButton::clicked, this, [this] { keys_.Command1_Click(); });
        // The key box is watched through an event filter because the timers need its raw presses
        // and releases, which a QLineEdit does not offer as signals.
        w_->Text1->installEventFilter(this);
        // The key is copied into each lambda, since the loop variable is gone by the time the
        // action fires. A key for which the window has no action is skipped.
        for (const Toolbar::Button& b : Toolbar::buttons())
            if (QAction* a = w_->toolbarButton(b.key)) {
                a->setText(b.caption);
                connect(a, &QAction::triggered, this, [this, key = b.key] { toolbar_.Toolbar1_ButtonClick(key); });
            }
        for (const MainMenus::Entry& e : MainMenus::entries())
            if (QAction* a = w_->menuEntry(e.name))
                connect(a, &QAction::triggered, this, [this, name = e.name] { menus_.click(name); });
        connect(w_->Command2, &QPushButton::clicked, this, [this] { keys_.Command2_Click(); });
        // Command4_Click returns the caption the button is to show next, so one button can serve
        // both states of the list.
        connect(w_->Command4, &QPushButton::clicked, this, [this] { w_->Command4->setText(keys_.Command4_Click()); });
        connect(w_->TreeView2, &QTreeWidget::itemClicked, this,
                [this](QTreeWidgetItem* node) { keys_.TreeView2_NodeClick(node->text(0)); });
        connect(w_->CmdShowMessage, &QPushButton::clicked, this, [this] { timers_.CmdShowMessage_Click(); });
        // color_ already holds this value from its initializer; the call is needed to put the
        // matching style sheet on the button.
        setMessageButtonColor(MainTimers::MessageButtonColor);
        timers_.StartReadHandCard();
        timers_.start();
    }

    // ---- CommandHost --------------------------------------------------------
    QString caption() const override { return w_->windowTitle(); }
    QString keyText() const override { return w_->Text1->text(); }
    void setKeyText(const QString& text) override { w_->Text1->setText(text); }
    void selectAllKeyText() override { w_->Text1->selectAll(); }
    int keyKind() const override
    {
        // The index of the checked option is the key kind itself, so the order of Option1 must
        // match the kind constants. With none checked the kind falls back to HandTagKey.
        for (int i = 0; i < 3; ++i)
            if (w_->Option1[i]->isChecked()) return i;
        return HandTagKey;
    }
    // `kind` indexes the array directly and must be 0, 1 or 2.
    void setKeyKind(int kind) override { w_->Option1[kind]->setChecked(true); }
    const db::RecordSet& workingBill() const override { return w_->workingBill(); }
    void LoadOrderTemp() override { w_->LoadOrderTemp(); }
    void SelectOrders(const QString& handCode, const PendingQuery& query, bool followBoss) override
    {
        w_->SelectOrders(handCode, query, followBoss);
    }
    bool workingBillPriced() const override { return WorkingBillPriced(); }
    void LoadCenterOrders(const SqlFilter& filter) override { w_->LoadCenterOrders(filter); }
    // The grid is emptied by a load with the none() filter, not with an empty one, which would
    // repeat the last query.
    void clearCenterOrders() override { w_->LoadCenterOrders(SqlFilter::none()); }
    const db::RecordSet& centerOrders() const override { return w_->pendingLines(); }
    void showBatchList(const QStringList& tags) override
    {
        // clear() also deletes the old nodes, so each call replaces the list. A node's text is the
        // bare tag, which the click handler passes on; its user data carries the same tag with an
        // "H-" prefix.
        w_->TreeView2->clear();
        for (const QString& tag : tags) {
            auto* node = new QTreeWidgetItem(w_->TreeView2, QStringList{tag});
            node->setData(0, Qt::UserRole, QStringLiteral("H-") + tag);
        }
    }
    // isHidden() reads the panel's own flag. isVisible() would also be false while the main window
    // itself is not on screen.
    bool batchPanelVisible() const override { return !w_->Picture1->isHidden(); }
    void setBatchPanelVisible(bool visible) override
    {
        // The panel is raised so that sibling controls overlapping it do not cover it.
        w_->Picture1->setVisible(visible);
        if (visible) w_->Picture1->raise();
    }
    void setLabel1(const QString& text) override { w_->Label1->setText(text); }
    void SetTreeView() override { w_->SetTreeView(); }
    std::optional<bool> CheckNewMessage(bool forced) override { return RunMessagePoll(forced); }
    int messageButtonColor() const override { return color_; }
    void setMessageButtonColor(int color) override
    {
        // The lowest byte is red, so 0x8000FF gives red 255, green 0 and blue 128. The number is
        // stored as well, because messageButtonColor() must return it unchanged.
        color_ = color;
        // The colour is kept as 0xBBGGRR.
        w_->CmdShowMessage->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3);")
                                              .arg(color & 0xFF)
                                              .arg((color >> 8) & 0xFF)
                                              .arg((color >> 16) & 0xFF));
    }
    bool isActiveWindow() const override { return w_->isActiveWindow(); }
    bool HMSExists() const override { return HotelSystemPresent(); }
    void refreshForNewCashier() override
    {
        w_->LoadCenterOrders();
        w_->RefreshCaption();
        w_->LoadOrderTemp();
    }

protected:
    // A press that Text1_KeyDown claims stops here and never reaches the key box, so it types
    // nothing. Releases and focus changes are only observed and go on to the box as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == w_->Text1) {
            if (event->type() == QEvent::KeyPress) {
                if (timers_.Text1_KeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
            } else if (event->type() == QEvent::KeyRelease) {
                timers_.Text1_KeyUp(static_cast<QKeyEvent*>(event)->key());
            } else if (event->type() == QEvent::FocusIn) {
                // After the focus is in, so the click does not undo it.
                QTimer::singleShot(0, w_->Text1, [t = w_->Text1] { t->selectAll(); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Members are constructed in this order, whatever the initializer list says. timers_ and keys_
    // must stay above toolbar_, and toolbar_ above menus_, because the later ones are given
    // references to the earlier ones.
    frmPaySelect* w_;
    KeyEntry keys_;
    MainTimers timers_;
    Toolbar toolbar_;
    MainMenus menus_;
    KeyTracker keysHeld_;
    int color_ = MainTimers::MessageButtonColor;
};

} // namespace

// The new object is a child of the window, which deletes it, so the pointer is not kept. Call this
// once per window, after its controls exist.
void BindPaySelectCommands(frmPaySelect* window)
{
    auto* commands = new PaySelectCommands(window);
    commands->bind();
}

} // namespace mainwin
