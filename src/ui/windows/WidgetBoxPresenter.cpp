#include "ui/windows/WidgetBoxPresenter.h"

#include "ui/windows/BoxText.h"
#include "ui/windows/MessageBox.h"
#include "ui/windows/OwnerWindow.h"

#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWindow>
#include <QtMath>

#include <algorithm>
#include <utility>

// Each box shown, its kind, title and text on one line, for whoever must
// know afterwards what the cashier was told (the program's tests read it):
// off unless QT_LOGGING_RULES="cashier.box.info=true".
namespace {
Q_LOGGING_CATEGORY(lcBoxes, "cashier.box", QtWarningMsg)
}

namespace ui {

WidgetBoxPresenter::WidgetBoxPresenter()
    : previous_(box::setPresenter(this)), keys_(std::make_unique<NoticeKeys>(notices_))
{
}

WidgetBoxPresenter::~WidgetBoxPresenter()
{
    box::setPresenter(previous_);
    keys_.reset();
    for (const QPointer<QMessageBox>& n : std::as_const(notices_)) delete n.data();
}

namespace {

QMessageBox::Icon iconOf(const box::Request& r)
{
    switch (r.iconOf()) {
    case box::vbCritical: return QMessageBox::Critical;
    case box::vbQuestion: return QMessageBox::Question;
    case box::vbExclamation: return QMessageBox::Warning;
    case box::vbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// A box stays within the screen whatever text it is given (the configuration
// server's message comes from outside the program): its text wraps, at a
// space or anywhere in a run with no place to break, without a character
// added (BoxText). A text far longer than any the program writes shows its
// start, and the whole of it scrolls under the box's details.
constexpr int BoxChars = 500;
constexpr int BoxLines = 20;

// None where the box shows the text with its own label.
BoxText* setFittedText(QMessageBox& mb, const QString& text)
{
    QStringList lines = text.left(BoxChars).split(u'\n');
    const bool cut = text.size() > BoxChars || lines.size() > BoxLines;
    if (lines.size() > BoxLines) lines.resize(BoxLines);
    if (cut) mb.setDetailedText(text);
    return showTextIn(mb, lines.join(u'\n') + (cut ? QStringLiteral("……") : QString()));
}

} // namespace

namespace {

// The modal window the cashier works in: the one on top, other than
// `leaving` (going, and maybe still counted while it hides); none when no
// modal window is up.
QWidget* modalOnTop(const QWidget* leaving)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != leaving && modal->isVisible()) return modal;
    if (!leaving) return nullptr;
    // The modal window beneath the one going: one it was opened over.
    for (QWidget* w = leaving->parentWidget(); w; w = w->parentWidget()) {
        w = w->window();
        if (w->isModal() && w->isVisible()) return w;
    }
    return nullptr;
}

// Where a notice goes: above the modal window the cashier works in, as a
// window of its own that the modal window does not block (a panel of the
// window under it was covered by it and took no click); else as a panel of
// the window he works in or, with no window active (the program not the one
// in front, or no window manager), of the main window when one is shown.
// `leaving` is going and is never one.
struct NoticePlace {
    QWidget* owner = nullptr;
    bool aboveModal = false;
};

NoticePlace noticePlace(const QWidget* leaving)
{
    if (QWidget* modal = modalOnTop(leaving)) return {modal, true};
    // A notice the cashier clicked into stands for the window it belongs to.
    QWidget* owner = standingFor(QApplication::activeWindow());
    if (owner == leaving || (owner && !owner->isVisible())) owner = nullptr;
    if (!owner)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != leaving && w->isVisible() && qobject_cast<QMainWindow*>(w)) {
                owner = w;
                break;
            }
    return {owner, false};
}

// The notices shown, in the order the cashier sees them stacked: the one on
// top last (the newest, or the one he last clicked into).
using Notices = QList<QPointer<QMessageBox>>;

// Between a notice and what it stands beside.
constexpr int Gap = 8;

// Where the notices shown at `owner` are, beneath `mb` and above it as
// they are stacked: on the screen for notices that are windows, in `owner`
// for its panels.
struct Taken {
    QList<QRect> beneath, above; // each the lowest first
};

Taken takenAt(const QWidget* owner, const QWidget* mb, const Notices& all)
{
    Taken taken;
    bool above = false;
    for (const QPointer<QMessageBox>& n : all) {
        if (n == mb) above = true;
        if (n && n != mb && n->isVisible() && n->parentWidget() == owner)
            (above ? taken.above : taken.beneath) << (n->isWindow() ? n->frameGeometry() : n->geometry());
    }
    return taken;
}

// The first of `spots` that lies within `area`, clear of `keepClear` and,
// by a gap, of every notice `taken`: no notice covers another while there
// is room. Where there is none, `fallback`, moved the least (down and
// right, else right, down, left or up) within `area` that leaves a part of
// each notice in sight, this one too: the newest lies on top, the ones
// beneath still to be seen.
QPoint firstFree(const QList<QRect>& spots, const QRect& area, const QRect& keepClear, const Taken& taken,
                 const QRect& fallback)
{
    const QList<QRect> others = taken.beneath + taken.above;
    const auto clear = [&](const QRect& r) {
        for (const QRect& t : others)
            if (r.intersects(t.adjusted(-Gap, -Gap, Gap, Gap))) return false;
        return true;
    };
    for (const QRect& r : spots)
        if (area.contains(r) && !r.intersects(keepClear) && clear(r)) return r.topLeft();
    // In sight: a part of it at least this wide and high.
    constexpr int Step = 24;
    const auto inSight = [](QRegion seen) {
        return std::any_of(seen.begin(), seen.end(), [](const QRect& p) { return p.width() >= Step && p.height() >= Step; });
    };
    const auto hides = [&](const QRect& r) {
        QRegion over;
        for (const QRect& t : taken.above) over += t;
        if (!inSight(QRegion(r) - over)) return true;
        over += r;
        for (qsizetype i = taken.beneath.size() - 1; i >= 0; --i) {
            if (!inSight(QRegion(taken.beneath.at(i)) - over)) return true;
            over += taken.beneath.at(i);
        }
        return false;
    };
    const int most = qMax(area.width(), area.height()) / Step;
    for (int k = 0; k <= most; ++k)
        for (const QPoint by : {QPoint(k, k), QPoint(k, 0), QPoint(0, k), QPoint(-k, 0), QPoint(0, -k)}) {
            const QRect r = fallback.translated(by * Step);
            if ((k == 0 || area.contains(r)) && !hides(r)) return r.topLeft();
        }
    return fallback.topLeft();
}

// Where the window `w` is on the screen, its frame with it. One just shown
// may not have its frame from the window manager yet (the program learns it
// later): it is given the frame the program's other windows have, so that
// nothing placed beside it covers its title.
QRect withFrame(const QWidget* w)
{
    const QRect frame = w->frameGeometry();
    if (frame != w->geometry() || (w->windowFlags() & Qt::FramelessWindowHint)) return frame;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        const QRect f = other->frameGeometry(), g = other->geometry();
        if (other != w && other->isVisible() && f != g)
            return w->geometry().marginsAdded(QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                                                       f.bottom() - g.bottom()));
    }
    return frame;
}

// How far down from its top the first lines of a notice's text end: its
// first written line, however it wraps, and the first line of the next,
// which tell which operation it is (its card and amount); two lines at least.
// A notice laid on it leaves that much of it in sight.
int firstLinesEnd(const QMessageBox* n)
{
    // Its own text, never the text of its details (BoxText has no meta-object
    // of its own to tell it by).
    const BoxText* text = nullptr;
    for (const QTextEdit* e : n->findChildren<QTextEdit*>(Qt::FindDirectChildrenOnly))
        if (!text) text = dynamic_cast<const BoxText*>(e);
    if (!text) return n->height() / 2;
    const QTextDocument* doc = text->document();
    int needed = -1, taken = 0;
    qreal bottom = 0;
    for (QTextBlock b = doc->begin(); b.isValid() && taken != needed; b = b.next()) {
        const QTextLayout* l = b.layout();
        if (!l) break;
        if (needed < 0) needed = qMax(2, l->lineCount() + 1);
        for (int i = 0; i < l->lineCount() && taken < needed; ++i, ++taken)
            bottom = l->position().y() + l->lineAt(i).rect().bottom();
    }
    // Not laid out yet: half of it.
    if (!taken) return n->height() / 2;
    const int shown = qCeil(bottom) - text->verticalScrollBar()->value();
    const int end = text->viewport()->mapTo(n, QPoint(0, shown)).y() + Gap / 2;
    return qBound(1, end, qMax(1, n->frameGeometry().height()));
}

// A notice beside a dialog, to place: its size with its frame, and where its
// first lines end.
struct Piece {
    QSize size;
    int firstLines = 0;
};

// `r` moved the least to lie within `area`, where it can.
QRect within(QRect r, const QRect& area)
{
    r.moveLeft(qBound(area.left(), r.left(), qMax(area.left(), area.right() + 1 - r.width())));
    r.moveTop(qBound(area.top(), r.top(), qMax(area.top(), area.bottom() + 1 - r.height())));
    return r;
}

// Where the notices beside `dialog` go, within `avail`, placed together (the
// oldest first, as they are stacked): in rows under the dialog, else above
// it, else in columns right and left of it, each line centred on the dialog
// and one further out once the nearer is full, none covering another nor the
// dialog. A notice placed earlier moves to make a row: placed one at a time,
// the first centred under the dialog left no room for a second beside it.
// Only those left over lie on the ones placed, each the least far down that
// leaves the first lines of the one beneath in sight, the newest on top;
// over the dialog's middle only where there is no room beside it at all.
QList<QRect> besideAsGroup(const QList<Piece>& pieces, const QRect& dialog, const QRect& avail)
{
    const qsizetype count = pieces.size();
    QList<QRect> at(count);
    QList<qsizetype> placed;
    qsizetype next = 0;
    const auto clear = [&](const QRect& r) {
        if (!avail.contains(r) || r.intersects(dialog)) return false;
        return std::none_of(placed.begin(), placed.end(),
                            [&](qsizetype i) { return r.intersects(at.at(i).adjusted(-Gap, -Gap, Gap, Gap)); });
    };
    // The line whose near edge is `edge`, on the side `outwards` (+1 below or
    // right of the dialog, -1 above or left): as many of those not placed as
    // fit along it and clear of the others. Its thickness; 0 where none fit.
    const auto line = [&](bool across, int edge, int outwards) {
        const int room = across ? avail.width() : avail.height();
        const int low = across ? avail.left() : avail.top();
        const int middle = across ? dialog.center().x() : dialog.center().y();
        for (qsizetype m = count - next; m > 0; --m) {
            int length = -Gap, thickness = 0;
            for (qsizetype i = next; i < next + m; ++i) {
                const QSize s = pieces.at(i).size;
                length += (across ? s.width() : s.height()) + Gap;
                thickness = qMax(thickness, across ? s.height() : s.width());
            }
            if (length > room) continue;
            int from = qBound(low, middle - length / 2, low + room - length);
            QList<QRect> rects;
            for (qsizetype i = next; i < next + m; ++i) {
                QRect r(QPoint(), pieces.at(i).size);
                if (across) {
                    r.moveLeft(from);
                    outwards > 0 ? r.moveTop(edge) : r.moveBottom(edge);
                } else {
                    r.moveTop(from);
                    outwards > 0 ? r.moveLeft(edge) : r.moveRight(edge);
                }
                from += (across ? r.width() : r.height()) + Gap;
                rects << r;
            }
            if (!std::all_of(rects.begin(), rects.end(), clear)) continue;
            for (const QRect& r : rects) {
                at[next] = r;
                placed << next++;
            }
            return thickness;
        }
        return 0;
    };
    struct Side {
        bool across;
        int outwards;
        int edge;
    };
    for (Side side : {Side{true, 1, dialog.bottom() + 1 + Gap}, Side{true, -1, dialog.top() - 1 - Gap},
                      Side{false, 1, dialog.right() + 1 + Gap}, Side{false, -1, dialog.left() - 1 - Gap}})
        while (next < count) {
            const int thickness = line(side.across, side.edge, side.outwards);
            if (!thickness) break;
            side.edge += side.outwards * (thickness + Gap);
        }
    if (next == count) return at;

    // The rest lie on piles of those placed: the least deep pile first.
    QList<QList<qsizetype>> piles;
    for (qsizetype i : std::as_const(placed)) piles << QList<qsizetype>{i};
    if (piles.isEmpty()) {
        QRect r(QPoint(), pieces.at(next).size);
        r.moveCenter(dialog.center());
        at[next] = within(r, avail);
        piles << QList<qsizetype>{next++};
    }
    for (; next < count; ++next) {
        qsizetype best = -1;
        for (qsizetype p = 0; p < piles.size(); ++p) {
            if (best >= 0 && piles.at(p).size() >= piles.at(best).size()) continue;
            const qsizetype under = piles.at(p).last();
            const QRect base = at.at(piles.at(p).first());
            const QRect r(at.at(under).topLeft() + QPoint(0, pieces.at(under).firstLines), pieces.at(next).size);
            if (!avail.contains(r) || (r.intersects(dialog) && !base.intersects(dialog))) continue;
            bool hidesAnother = false;
            for (qsizetype q = 0; q < piles.size() && !hidesAnother; ++q)
                if (q != p)
                    for (qsizetype i : piles.at(q)) hidesAnother = hidesAnother || r.intersects(at.at(i));
            if (!hidesAnother) best = p;
        }
        if (best < 0) break;
        const qsizetype under = piles.at(best).last();
        at[next] = QRect(at.at(under).topLeft() + QPoint(0, pieces.at(under).firstLines), pieces.at(next).size);
        piles[best] << next;
    }
    // No pile takes it either: placed the least step from the dialog's middle
    // that leaves a part of each notice in sight.
    for (; next < count; ++next) {
        Taken taken;
        taken.beneath = at.mid(0, next);
        QRect middle(QPoint(), pieces.at(next).size);
        middle.moveCenter(dialog.center());
        at[next] = QRect(firstFree({}, avail, dialog, taken, within(middle, avail)), pieces.at(next).size);
    }
    return at;
}

// The notices that are windows above `over`, in the order they are stacked,
// `mb` with them while it is being shown, placed beside it together (see
// besideAsGroup).
void placeBeside(const QWidget* over, const Notices& all, const QWidget* mb = nullptr)
{
    QList<QMessageBox*> group;
    QList<Piece> pieces;
    for (const QPointer<QMessageBox>& n : all)
        if (n && n->isWindow() && n->parentWidget() == over && (n == mb || n->isVisible())) {
            group << n.data();
            pieces << Piece{n->frameGeometry().size(), firstLinesEnd(n)};
        }
    const QRect dialog = withFrame(over);
    const QScreen* screen = over->screen();
    const QList<QRect> at = besideAsGroup(pieces, dialog, screen ? screen->availableGeometry() : dialog);
    for (qsizetype i = 0; i < group.size(); ++i)
        if (group.at(i)->pos() != at.at(i).topLeft()) group.at(i)->move(at.at(i).topLeft());
}

// In the middle of `owner`, the window he works in, or where there is no
// room there, from its middle outwards.
void placeInside(QWidget* mb, const QWidget* owner, const Taken& taken)
{
    const QRect area = owner->rect();
    const QSize size = mb->size();
    const QRect middle(QPoint(qMax(0, (area.width() - size.width()) / 2), qMax(0, (area.height() - size.height()) / 2)), size);
    const int stepX = size.width() + Gap, stepY = size.height() + Gap;
    const int across = area.width() / stepX + 1, down = area.height() / stepY + 1;
    // Outwards from the middle, below (right) before above (left).
    const auto outwards = [](int count) {
        QList<int> steps{0};
        for (int k = 1; k <= count; ++k) steps << k << -k;
        return steps;
    };
    QList<QRect> spots;
    for (int i : outwards(across))
        for (int j : outwards(down)) spots << middle.translated(i * stepX, j * stepY);
    const auto distance = [&](const QRect& r) { return QPoint(r.topLeft() - middle.topLeft()).manhattanLength(); };
    std::stable_sort(spots.begin(), spots.end(), [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
    mb->move(firstFree(spots, area, {}, taken, middle));
}

// The notices at `owner` stacked as the cashier is to see them: the newest,
// or the one he last clicked into, on top. A notice shown anew (moved above
// another window) comes up on top, whatever its age.
void restack(const QWidget* owner, const Notices& all)
{
    for (const QPointer<QMessageBox>& n : all)
        if (n && n->isVisible() && n->parentWidget() == owner) n->raise();
}

// The lowest of the notices shown at `owner`.
const QMessageBox* lowestAt(const QWidget* owner, const Notices& all)
{
    for (const QPointer<QMessageBox>& n : all)
        if (n && n->isVisible() && n->parentWidget() == owner) return n;
    return nullptr;
}

// Shows `mb` at `place`, or alone where there is none. Above a modal window
// it is a window of that window's (the platform's transient window), which
// the modal window does not block: it takes clicks and its key while the
// dialog beneath keeps the keyboard, whatever its size. Never one that
// takes the focus (Qt::WindowDoesNotAcceptFocus: a click on it leaves the
// keyboard where it was; only a click into its text lends it the keyboard,
// see NoticeKeeper), and one kept above the others: a window manager
// stacks a window that takes no focus under the one that has it.
void placeNotice(QMessageBox* mb, const NoticePlace& place, const Notices& all)
{
    QWidget* owner = place.owner;
    if (!owner || place.aboveModal) {
        const Qt::WindowFlags flags =
            (owner ? Qt::Tool | Qt::FramelessWindowHint : Qt::Window) | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        if (mb->parentWidget() != owner || mb->windowFlags() != flags) {
            // A window that moves is made anew, a panel for a moment: a
            // window manager drops the state of a window hidden and shown
            // again at once (above the others), and may stack it under the
            // window it now belongs above.
            QWidget* panelOf = owner ? owner : mb->parentWidget();
            if (mb->isWindow() && mb->testAttribute(Qt::WA_WState_Created) && panelOf) mb->setParent(panelOf, Qt::Widget);
            mb->setParent(owner, flags);
        }
        // QWidget's own: QMessageBox's makes it a plain dialog again (its
        // flags reset to Qt::Dialog), one the window manager frames, hands
        // the keyboard and may stack under the window it belongs above.
        mb->QWidget::setWindowModality(Qt::NonModal);
        mb->setAttribute(Qt::WA_ShowWithoutActivating);
        // Never what keeps the program running once its windows are closed.
        mb->setAttribute(Qt::WA_QuitOnClose, false);
        mb->adjustSize();
        if (owner) placeBeside(owner, all, mb);
        mb->show();
        // A message box takes its size anew as it is shown.
        if (owner) placeBeside(owner, all, mb);
        restack(owner, all);
        return;
    }
    if (mb->isWindow() || mb->parentWidget() != owner) mb->setParent(owner, Qt::Widget);
    mb->adjustSize();
    placeInside(mb, owner, takenAt(owner, mb, all));
    mb->show();
    placeInside(mb, owner, takenAt(owner, mb, all));
    restack(owner, all);
}

// Whether the cashier can reach `notice`: no modal window is up, or it is
// above (or inside) the one on top.
bool reachable(const QWidget* notice)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return true;
    for (const QWidget* w = notice; w; w = w->parentWidget())
        if (w == modal) return true;
    return false;
}

// A notice stays where the cashier can read and close it until he does,
// whatever opens over it or closes beneath it: a modal window opened over
// it (over the window it is a panel of, or over the dialog it is above)
// takes it above, beside that window; when the dialog it is above or a
// panel of ends, it moves to where the cashier works next. The main window
// going is the program ending: the notice goes with it.
//
// Its text takes the keyboard only when the cashier clicks into it, to
// select and copy, and keeps it until he clicks back into his window: a
// panel's text then has the focus of the window it is in; a notice that is a
// window of its own (above a modal dialog) is lent the keyboard, the window
// taking it until it is given back. A notice that goes while its text has
// the keyboard gives it back to where it was before the click.
//
// It never belongs to a window of its own (one opened with it as its owner
// is left above it: it stays where it is until that one goes), and it is
// never destroyed with a window of its own in it: closed, it waits hidden
// until they have gone.
class NoticeKeeper : public QObject {
public:
    NoticeKeeper(QMessageBox* notice, QWidget* owner, BoxText* text, Notices& all)
        : QObject(notice), notice_(notice), all_(all), text_(text), textView_(text ? text->viewport() : nullptr)
    {
        notice->installEventFilter(this);
        if (text) {
            text->viewport()->installEventFilter(this);
            connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
                if (now && now == text_ && old && old->window() == now->window()) before_ = old;
            });
        }
        watch(owner);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::DeferredDelete && watched == notice_.data()) return heldForItsWindows();
        if (textView_ && watched == textView_.data() && e->type() == QEvent::MouseButtonPress) {
            toTop();
            lendKeyboard();
            return false;
        }
        // Closed any other way than by its 确定 or withdrawn: by the window
        // manager (its close, Alt+F4 on one whose text has the keyboard).
        // That counts as its 确定, so that what must follow its reading (a
        // slip offered, a receipt printed) is not lost with it.
        if (e->type() == QEvent::Close && watched == notice_.data()) {
            QMessageBox* n = notice();
            if (!n || n->clickedButton() || n->property("withdrawn").toBool() || n->buttons().isEmpty()) return false;
            e->ignore();
            QMetaObject::invokeMethod(n->buttons().first(), &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        }
        // Its text's keys that are no use to it come to the notice: a plain
        // Return, Enter or Escape there would close it (its 确定 the box's
        // default and its escape). A supervisor who has selected a key in
        // it and presses one loses the notice unread: it closes only with a
        // click on its 确定 or with the notices' own key.
        if (e->type() == QEvent::KeyPress && watched == notice_.data()) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                e->accept();
                return true;
            }
            return false;
        }
        // A platform that hands a new window the keyboard whatever it is
        // asked (Qt's offscreen one does): the keyboard goes back to the
        // dialog beneath, unless the cashier clicked into the text for it.
        if (e->type() == QEvent::WindowActivate && watched == notice_.data()) {
            QMessageBox* n = notice();
            if (!lent_ && n && n->isWindow() && owner_ && n->parentWidget() == owner_) owner_->activateWindow();
            return false;
        }
        // It is going (hidden, it is no longer the active window), or he
        // clicked back into his window: another window of the program has
        // the keyboard. Not the program losing it (he comes back to the
        // notice), nor the text's own context menu, which a platform may
        // make the active window while it is open (Qt's offscreen one does).
        if (e->type() == QEvent::WindowDeactivate && watched == notice_.data()) {
            QMessageBox* n = notice();
            if (n && n->isHidden())
                giveBack();
            else if (QApplication::activeWindow() && !QApplication::activePopupWidget())
                takeBack();
            return false;
        }
        if (e->type() == QEvent::ParentChange && held_.contains(watched)) {
            QMetaObject::invokeMethod(this, &NoticeKeeper::deleteOnceAlone, Qt::QueuedConnection);
            return false;
        }
        if (e->type() == QEvent::Hide && watched == notice_.data() && !e->spontaneous()) {
            giveBack();
            return false;
        }
        // A modal window opened over it: blocked (the window it is a panel
        // of tells its panels so), it would take neither click nor key.
        if (e->type() == QEvent::WindowBlocked && watched == notice_.data()) {
            followSoon();
            return false;
        }
        // The window it is above (or a panel of) hiding, with the keyboard:
        // Qt lets the keyboard go before the window goes from the screen.
        // A notice that is a window steps aside (leaves the screen) first:
        // the window manager then hands the keyboard, as the window goes,
        // to the window beneath, where the cashier works on. A notice still
        // there it may choose, one that takes none (and goes at once, made
        // anew beside the dialog): no window would have the keyboard.
        if (watched == owner_ && e->type() == QEvent::WindowDeactivate && owner_->isHidden()
            && !qobject_cast<QMainWindow*>(owner_.data())) {
            QMessageBox* n = notice();
            if (n && n->isWindow() && !n->isHidden()) {
                aside_ = true;
                n->hide();
            }
            leftWithKeyboard_ = true;
            return false;
        }
        if (watched == owner_ && e->type() == QEvent::Hide && !e->spontaneous()
            && !qobject_cast<QMainWindow*>(owner_.data())) {
            QMessageBox* n = notice();
            const bool aside = std::exchange(aside_, false);
            const bool hadKeyboard = std::exchange(leftWithKeyboard_, false);
            if (!n || (n->isHidden() && !aside)) return false;
            const NoticePlace next = noticePlace(owner_);
            move(n, next);
            if (n->isHidden()) n->show();
            // The keyboard to the window he works in now, where no window
            // manager hands it on.
            if (hadKeyboard && next.owner && next.owner->isVisible()) next.owner->activateWindow();
            return false;
        }
        if (watched == owner_ && e->type() == QEvent::Move) follow();
        // The dialog it stands beside has the keyboard again (a box over it
        // answered) or was clicked into: a window manager raises it, and may
        // raise it over its notices, whatever they ask (xfwm4 does). They
        // are raised again, in their order, once it has done so (it raises
        // a window before the click reaches it): once for all, by the
        // lowest one's keeper.
        if ((watched == owner_ && e->type() == QEvent::WindowActivate)
            || (watched == ownerWindow_ && e->type() == QEvent::MouseButtonPress)) {
            const QMessageBox* n = notice();
            if (n && n->isWindow() && n->isVisible() && n->parentWidget() == owner_ && n == lowestAt(owner_, all_))
                QMetaObject::invokeMethod(
                    this, [this] { if (owner_) restack(owner_, all_); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Above the modal window now on top, once Qt has finished opening it:
    // the move makes the notice a new platform window, never while Qt goes
    // through the windows to block them.
    void followSoon()
    {
        if (following_) return;
        following_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                following_ = false;
                QMessageBox* n = notice();
                if (!n || n->isHidden() || reachable(n)) return;
                move(n, noticePlace(nullptr));
            },
            Qt::QueuedConnection);
    }

    void move(QMessageBox* n, const NoticePlace& next)
    {
        if (within(next.owner, n)) return;
        watch(next.owner);
        const QScopedValueRollback moving(moving_, true);
        placeNotice(n, next, all_);
    }

    // The dialog it stands beside moved (the cashier dragged it): it goes
    // along, as far, where it was beside it; placed beside it anew where
    // that is off the screen or on the dialog. A panel moves with its window.
    void follow()
    {
        QMessageBox* n = notice();
        const QPoint by = owner_->pos() - ownerAt_;
        ownerAt_ = owner_->pos();
        if (!n || !n->isWindow() || n->isHidden() || n->parentWidget() != owner_ || by.isNull()) return;
        n->move(n->pos() + by);
        // Once every notice beside it has gone along (each keeper moves its
        // own): all placed anew where one is now off the screen or on it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!owner_) return;
                const QScreen* screen = owner_->screen();
                const QRect dialog = withFrame(owner_);
                for (const QPointer<QMessageBox>& m : std::as_const(all_))
                    if (m && m->isWindow() && m->isVisible() && m->parentWidget() == owner_
                        && ((screen && !screen->availableGeometry().contains(m->frameGeometry()))
                            || m->frameGeometry().intersects(dialog))) {
                        placeBeside(owner_, all_);
                        return;
                    }
            },
            Qt::QueuedConnection);
    }

    // On top of the other notices, the one the notices' key closes first:
    // the cashier clicked into it.
    void toTop()
    {
        QMessageBox* n = notice();
        if (!n) return;
        all_.removeAll(n);
        all_ << n;
        n->raise();
    }

    // Whether `w` is `notice` or inside it, through windows too.
    static bool within(const QWidget* w, const QWidget* notice)
    {
        for (; w; w = w->parentWidget())
            if (w == notice) return true;
        return false;
    }

    // The windows inside the notice that are not its own (its text's
    // context menu is): ones opened with it as their owner.
    QList<QWidget*> windowsInIt() const
    {
        QList<QWidget*> found;
        const QMessageBox* n = notice();
        if (!n) return found;
        for (QWidget* w : n->findChildren<QWidget*>())
            if (w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) found << w;
        return found;
    }

    // Its deletion, once closed: put off while a window is in it, until the
    // last has gone or moved out.
    bool heldForItsWindows()
    {
        const QList<QWidget*> windows = windowsInIt();
        if (windows.isEmpty()) return false;
        for (QWidget* w : windows) {
            if (held_.contains(w)) continue;
            held_ << w;
            connect(w, &QObject::destroyed, this, &NoticeKeeper::deleteOnceAlone, Qt::QueuedConnection);
            w->installEventFilter(this);
        }
        deleteWhenAlone_ = true;
        return true;
    }

    void deleteOnceAlone()
    {
        held_.removeAll(nullptr);
        QMessageBox* n = notice();
        if (n && deleteWhenAlone_ && n->isHidden() && windowsInIt().isEmpty()) n->deleteLater();
    }

    // A notice that is a window of its own takes the keyboard: the window
    // accepts it for as long as it has it.
    void lendKeyboard()
    {
        QMessageBox* n = notice();
        if (!n || !n->isWindow() || n->isActiveWindow() || !n->windowHandle()) return;
        lent_ = true;
        n->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        n->activateWindow();
    }

    void takeBack()
    {
        QMessageBox* n = notice();
        if (!lent_ || !n) return;
        lent_ = false;
        if (n->windowHandle() && (n->windowFlags() & Qt::WindowDoesNotAcceptFocus))
            n->windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    }

    // Going (closed, or moved elsewhere) while its text has the keyboard.
    void giveBack()
    {
        QMessageBox* n = notice();
        if (!n) return;
        if (lent_) {
            takeBack();
            // Moved, the window opening over it takes the keyboard itself.
            if (owner_ && !moving_) owner_->activateWindow();
            return;
        }
        const QWidget* f = QApplication::focusWidget();
        if (f && n->isAncestorOf(f) && before_ && before_->isVisible() && before_->isEnabled())
            before_->setFocus(Qt::OtherFocusReason);
    }

    void watch(QWidget* owner)
    {
        if (owner_) owner_->removeEventFilter(this);
        if (ownerWindow_) ownerWindow_->removeEventFilter(this);
        owner_ = owner;
        // Its clicks come to its platform window before any of its widgets.
        ownerWindow_ = owner_ && owner_->isWindow() ? owner_->windowHandle() : nullptr;
        if (owner_) owner_->installEventFilter(this);
        if (ownerWindow_) ownerWindow_->installEventFilter(this);
        if (owner_) ownerAt_ = owner_->pos();
        leftWithKeyboard_ = aside_ = false;
    }

    // None while it is being destroyed (its hiding then comes here too,
    // when it is no message box any more).
    QMessageBox* notice() const { return qobject_cast<QMessageBox*>(notice_.data()); }

    QPointer<QObject> notice_;
    Notices& all_;
    QPointer<QWidget> owner_;
    QPointer<QWindow> ownerWindow_;
    // Where the owner was when last seen: how far it moved since.
    QPoint ownerAt_;
    // The owner had the keyboard as it began to hide; the notice stepped
    // aside for it meanwhile.
    bool leftWithKeyboard_ = false;
    bool aside_ = false;
    // Plain objects: an event may come while the text is being destroyed,
    // when it is no BoxText, nor widget, any more.
    QPointer<QObject> text_;
    QPointer<QObject> textView_;
    // Where the keyboard was in the window the text is in, before the click.
    QPointer<QWidget> before_;
    // The windows in it that put off its deletion.
    QList<QPointer<QObject>> held_;
    bool following_ = false;
    bool moving_ = false;
    bool lent_ = false;
    bool deleteWhenAlone_ = false;
};

// The notices' own key: one no window of the program uses, and one that
// types nothing into a box. Held with Shift or Alt too it is still meant
// for a notice.
const QString NoticeKeyText = QStringLiteral("Ctrl+Enter");

bool isNoticeKey(const QKeyEvent* k)
{
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ControlModifier);
}

} // namespace

// The notices' own key, caught before any window sees it: it closes the
// notice in front that the cashier can reach, as a click on its 确定 does,
// and does nothing while none is up. Never Enter to a window: the boxes and
// windows that take Enter whatever is held with it (a line edit's, the
// checkout's) would act on it, settling a bill the cashier did not mean to.
// Any other key goes on to the window it was typed in.
class WidgetBoxPresenter::NoticeKeys : public QObject {
public:
    explicit NoticeKeys(const QList<QPointer<QMessageBox>>& notices) : notices_(notices)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        const QEvent::Type type = e->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if (type == QEvent::KeyRelease) {
            // Its release too, Ctrl let go of first or not.
            if (k->key() == taken_ && !k->isAutoRepeat()) {
                taken_ = 0;
                return true;
            }
            return isNoticeKey(k);
        }
        if (!isNoticeKey(k)) return false;
        if (type == QEvent::ShortcutOverride) {
            // No window's shortcut takes it: it comes here as a key press.
            e->accept();
            return true;
        }
        taken_ = k->key();
        // A key held since before only repeats: one press closes one notice.
        if (k->isAutoRepeat()) return true;
        for (qsizetype i = notices_.size() - 1; i >= 0; --i) {
            QMessageBox* n = notices_.at(i);
            if (!n || n->isHidden() || !n->isVisible() || !reachable(n)) continue;
            if (!n->buttons().isEmpty()) n->buttons().first()->click();
            break;
        }
        return true;
    }

private:
    const QList<QPointer<QMessageBox>>& notices_;
    int taken_ = 0;
};

void WidgetBoxPresenter::showNotice(const box::Request& r)
{
    notices_.removeAll(nullptr);
    // Above a modal window or as a panel of the window the cashier works in,
    // never a window that takes the keyboard: a new window may be handed it
    // by the platform, whatever it is asked. Nothing in it takes the focus
    // but its text, and that only by a click (to select and copy); a click
    // on 确定 or the notices' key closes it.
    const NoticePlace place = noticePlace(nullptr);
    auto* mb = new QMessageBox(iconOf(r), r.title, QString(), QMessageBox::NoButton, place.owner);
    BoxText* text = setFittedText(*mb, r.text);
    mb->addButton(QStringLiteral("确定 (%1)").arg(NoticeKeyText), QMessageBox::AcceptRole);
    mb->setAttribute(Qt::WA_DeleteOnClose);
    mb->setProperty("topic", r.topic);
    for (QWidget* w : mb->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
    mb->setFocusPolicy(Qt::NoFocus);
    if (text) text->setFocusPolicy(Qt::ClickFocus);
    mb->setObjectName(QStringLiteral("notice"));
    markAsNotice(mb);
    mb->setStyleSheet(QStringLiteral("QMessageBox#notice { border: 2px solid #7a7a7a; background: #f0f0f0; }"));
    mb->setAutoFillBackground(true);
    notices_ << mb;
    if (r.closed) {
        // Closed by the cashier's 确定, never when withdrawn (the presenter
        // withdraws by topic, and a notice with a follow-up has none).
        QObject::connect(mb, &QMessageBox::buttonClicked, mb, [closed = r.closed] {
            QMetaObject::invokeMethod(qApp, closed, Qt::QueuedConnection);
        });
    }
    new NoticeKeeper(mb, place.owner, text, notices_);
    placeNotice(mb, place, notices_);
}

void WidgetBoxPresenter::withdraw(const QString& topic)
{
    for (const QPointer<QMessageBox>& n : std::as_const(notices_))
        if (n && n->property("topic").toString() == topic) {
            n->setProperty("withdrawn", true);
            n->close();
        }
    notices_.removeAll(nullptr);
}

box::Reply WidgetBoxPresenter::present(const box::Request& r)
{
    static const char* const kinds[] = {"message", "input", "skinned", "notice"};
    qCInfo(lcBoxes).noquote() << QStringLiteral("%1\t%2\t%3")
                                     .arg(QLatin1String(kinds[r.kind]), r.title, QString(r.text).replace(u'\n', u'\u2424'));
    box::Reply reply;
    if (r.kind == box::Request::Notice) {
        showNotice(r);
        reply.answer = box::vbOK;
        return reply;
    }
    if (r.kind == box::Request::Input) {
        bool ok = false;
        const QString t = QInputDialog::getText(ownerWindow(), r.title, r.text, QLineEdit::Normal, r.defaultText, &ok);
        reply.answer = ok ? box::vbOK : box::vbCancel;
        reply.text = ok ? t : QString();
        return reply;
    }
    if (r.kind == box::Request::Skinned) {
        reply.answer = MessageBox::ask(r);
        return reply;
    }
    // A window of the one the cashier works in, never of a notice; gone with
    // that window should it end while the box is up, answered then by the
    // choice that does nothing.
    const QPointer<QMessageBox> mb = new QMessageBox(ownerWindow());
    mb->setWindowTitle(r.title);
    setFittedText(*mb, r.text);
    mb->setIcon(iconOf(r));
    const QList<int> answers = r.answers();
    QList<QPushButton*> buttons;
    for (int a : answers) {
        static const char* labels[] = {"", "确定", "取消", "中止", "重试", "忽略", "是", "否"};
        buttons << mb->addButton(QString::fromUtf8(labels[a]), QMessageBox::ActionRole);
    }
    const int def = qMin(r.defaultButton(), int(buttons.size()) - 1);
    mb->setDefaultButton(buttons.at(def));
    mb->exec();
    const int idx = mb ? buttons.indexOf(qobject_cast<QPushButton*>(mb->clickedButton())) : -1;
    reply.answer = idx >= 0 ? answers.at(idx) : r.answerWithoutButton();
    delete mb.data();
    return reply;
}

} // namespace ui
