#include "ui/windows/BoxText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QtMath>

namespace ui {

namespace {

// As wide as a box's text gets, at most half the screen: a longer line
// wraps. As high as it gets, at most three fifths of the screen: a taller
// text scrolls (a text cut short for the box stays far below that).
constexpr int MaxWidth = 440;
constexpr int Margin = 2;

QRect availableOf(const QWidget* w)
{
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

BoxText::BoxText(const QString& text, QWidget* parent) : QTextEdit(parent), text_(text)
{
    setFrameShape(QFrame::NoFrame);
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The box's own background and text colour: it reads as the box's
    // label did.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setBrush(QPalette::Base, p.window());
    p.setBrush(QPalette::Text, p.windowText());
    setPalette(p);
    document()->setDocumentMargin(Margin);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    setPlainText(text_);
    at_.reserve(text_.size() + 1);
    for (qsizetype i = 0; i < text_.size(); ++i) {
        at_ << i;
        if (text_.at(i) == u'\r' && i + 1 < text_.size() && text_.at(i + 1) == u'\n') ++i;
    }
    at_ << text_.size();
    if (at_.size() != document()->characterCount())
        qWarning("a box's text was laid out as %d characters, not the %d written", int(document()->characterCount() - 1),
                 int(at_.size() - 1));
}

QString BoxText::slice(int from, int to) const
{
    const auto at = [this](int pos) { return at_.at(qBound(0, pos, int(at_.size()) - 1)); };
    return text_.mid(at(from), at(to) - at(from));
}

void BoxText::copySelectionOrAll()
{
    const QTextCursor c = textCursor();
    QGuiApplication::clipboard()->setText(c.hasSelection() ? slice(c.selectionStart(), c.selectionEnd()) : text_);
}

QMimeData* BoxText::createMimeDataFromSelection() const
{
    const QTextCursor c = textCursor();
    auto* data = new QMimeData;
    data->setText(slice(c.selectionStart(), c.selectionEnd()));
    return data;
}

bool BoxText::event(QEvent* e)
{
    // The copy key and select-all are the text's while it has the keyboard,
    // never a shortcut of the window it is in.
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->matches(QKeySequence::Copy) || k->matches(QKeySequence::SelectAll)) {
            e->accept();
            return true;
        }
    }
    return QTextEdit::event(e);
}

void BoxText::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy)) {
        copySelectionOrAll();
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void BoxText::mousePressEvent(QMouseEvent* e)
{
    // A press on the selection would make the move that follows a drag of
    // the selection out of the box, not a new selection: the selection is
    // let go first. The view stays where the cashier pressed.
    if (e->button() == Qt::LeftButton && !(e->modifiers() & Qt::ShiftModifier) && textCursor().hasSelection()) {
        const int scrolled = verticalScrollBar()->value();
        QTextCursor c = textCursor();
        c.clearSelection();
        setTextCursor(c);
        verticalScrollBar()->setValue(scrolled);
    }
    QTextEdit::mousePressEvent(e);
}

void BoxText::resizeEvent(QResizeEvent* e)
{
    // A scroll bar only where the text is taller than the box at its whole
    // width. Shown once while the box was being laid out (a moment too low),
    // it would narrow the text, which wrapped anew would need it for good:
    // a short text cut to a line, with arrows beside it.
    const QMargins m = contentsMargins();
    const bool fits = laidOut(qMax(1, width() - m.left() - m.right())).height() <= height() - m.top() - m.bottom();
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    QTextEdit::resizeEvent(e);
}

bool BoxText::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != parent()) return QTextEdit::eventFilter(watched, e);
    // The copy key pressed on the box's buttons.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)
        && static_cast<QKeyEvent*>(e)->matches(QKeySequence::Copy)) {
        e->accept();
        if (e->type() == QEvent::KeyPress) copySelectionOrAll();
        return true;
    }
    // The box laid out anew: its new layout, set, has its label in place.
    if (e->type() == QEvent::ChildAdded && label_ && qobject_cast<QLayout*>(static_cast<QChildEvent*>(e)->child()))
        inPlaceOf(label_);
    return false;
}

bool BoxText::inPlaceOf(QLabel* label)
{
    QLayout* layout = parentWidget() ? parentWidget()->layout() : nullptr;
    if (!layout) return false;
    if (layout->indexOf(this) < 0) {
        QLayoutItem* replaced = layout->replaceWidget(label, this);
        if (!replaced) return false;
        delete replaced;
    }
    label_ = label;
    label->hide();
    return true;
}

QSizeF BoxText::laidOut(qreal width) const
{
    QTextDocument d;
    d.setDefaultFont(document()->defaultFont());
    d.setDefaultTextOption(document()->defaultTextOption());
    d.setDocumentMargin(document()->documentMargin());
    d.setPlainText(text_);
    d.setTextWidth(width);
    return d.size();
}

int BoxText::preferredWidth() const
{
    const QMargins m = contentsMargins();
    const int natural = qCeil(laidOut(-1).width()) + m.left() + m.right();
    return qMin(natural, qMin(MaxWidth, availableOf(this).width() / 2));
}

int BoxText::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int text = qCeil(laidOut(qMax(1, width - m.left() - m.right())).height());
    return qMin(text, availableOf(this).height() * 3 / 5) + m.top() + m.bottom();
}

QSize BoxText::sizeHint() const
{
    const int w = preferredWidth();
    return {w, heightForWidth(w)};
}

// A box is laid out at its minimum width (QMessageBox sizes itself so): the
// text's own width, as far as the screen allows.
QSize BoxText::minimumSizeHint() const { return sizeHint(); }

BoxText* showTextIn(QMessageBox& box, const QString& text)
{
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"), Qt::FindDirectChildrenOnly);
    auto* shown = new BoxText(text, &box);
    shown->setObjectName(QStringLiteral("boxText"));
    if (!label || !shown->inPlaceOf(label)) {
        qWarning("a box whose label is not in its layout: its text is shown as the box shows it");
        delete shown;
        return nullptr;
    }
    box.installEventFilter(shown);
    return shown;
}

} // namespace ui
