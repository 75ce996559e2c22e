#include "ui/windows/WidgetBoxPresenter.h"

#include "ui/windows/MessageBox.h"

#include <QApplication>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

// Each box shown, its kind, title and text on one line, for whoever must
// know afterwards what the cashier was told (the program's tests read it):
// off unless QT_LOGGING_RULES="cashier.box.info=true".
namespace {
Q_LOGGING_CATEGORY(lcBoxes, "cashier.box", QtWarningMsg)
}

namespace ui {

WidgetBoxPresenter::WidgetBoxPresenter() : previous_(box::setPresenter(this)) {}

WidgetBoxPresenter::~WidgetBoxPresenter()
{
    box::setPresenter(previous_);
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
// server's message comes from outside the program). A run with no place to
// break (Chinese characters are each one already) may break anywhere; a text far longer than any the program writes
// shows its start, and the whole of it scrolls under the box's details.
constexpr int BoxChars = 500;
constexpr int BoxLines = 20;
constexpr int BreakEvery = 16;

QString breakable(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / BreakEvery);
    int run = 0;
    for (QChar c : text) {
        run = c.isSpace() || c.script() == QChar::Script_Han ? 0 : run + 1;
        if (run > BreakEvery) {
            out += QChar(0x200B); // zero-width space: a place to break, nothing shown
            run = 1;
        }
        out += c;
    }
    return out;
}

void setFittedText(QMessageBox& mb, const QString& text)
{
    QStringList lines = text.left(BoxChars).split(u'\n');
    const bool cut = text.size() > BoxChars || lines.size() > BoxLines;
    if (lines.size() > BoxLines) lines.resize(BoxLines);
    // The program's texts are plain; one from outside is never taken as markup.
    mb.setTextFormat(Qt::PlainText);
    mb.setText(breakable(lines.join(u'\n')) + (cut ? QStringLiteral("……") : QString()));
    if (cut) mb.setDetailedText(text);
}

} // namespace

namespace {

// The window a notice goes into: the one the cashier works in (the window
// under a dialog, so that the notice outlives the dialog), or, with no
// window active (the program not the one in front, or no window manager),
// the main window when one is shown. `leaving` is going and is never one.
QWidget* noticeOwner(const QWidget* leaving)
{
    QWidget* owner = QApplication::activeWindow();
    if (owner && owner->isModal() && owner->parentWidget()) owner = owner->parentWidget()->window();
    if (owner == leaving || (owner && !owner->isVisible())) owner = nullptr;
    if (!owner)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != leaving && w->isVisible() && qobject_cast<QMainWindow*>(w)) {
                owner = w;
                break;
            }
    return owner;
}

// Shows `mb` as a panel of `owner`, or alone where there is none.
void placeNotice(QMessageBox* mb, QWidget* owner)
{
    if (!owner) {
        mb->setParent(nullptr);
        mb->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
        mb->setWindowModality(Qt::NonModal);
        mb->setAttribute(Qt::WA_ShowWithoutActivating);
        // Never what keeps the program running once its windows are closed.
        mb->setAttribute(Qt::WA_QuitOnClose, false);
        mb->show();
        return;
    }
    if (mb->isWindow() || mb->parentWidget() != owner) mb->setParent(owner, Qt::Widget);
    mb->adjustSize();
    mb->move(qMax(0, (owner->width() - mb->width()) / 2), qMax(0, (owner->height() - mb->height()) / 2));
    mb->raise();
    mb->show();
}

// A notice stays until the cashier closes it, whatever closes beneath it:
// when the dialog it is a panel of ends, it moves to the window the cashier
// works in next. The main window going is the program ending: the notice
// goes with it.
class NoticeKeeper : public QObject {
public:
    NoticeKeeper(QMessageBox* notice, QWidget* owner) : QObject(notice), notice_(notice) { watch(owner); }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == owner_ && !qobject_cast<QMainWindow*>(owner_.data())
            && ((e->type() == QEvent::Hide && !e->spontaneous()) || e->type() == QEvent::Close) && notice_
            && notice_->isVisible()) {
            QWidget* leaving = owner_;
            QWidget* next = noticeOwner(leaving);
            watch(next);
            placeNotice(notice_, next);
        }
        return false;
    }

private:
    void watch(QWidget* owner)
    {
        if (owner_) owner_->removeEventFilter(this);
        owner_ = owner;
        if (owner_) owner_->installEventFilter(this);
    }

    QPointer<QMessageBox> notice_;
    QPointer<QWidget> owner_;
};

} // namespace

void WidgetBoxPresenter::showNotice(const box::Request& r)
{
    notices_.removeAll(nullptr);
    // As a panel of the window the cashier works in rather than a window of
    // its own: a new window may be handed the keyboard by the platform,
    // whatever it is asked. Nothing in it takes the focus; only a click on
    // 确定 closes it.
    QWidget* owner = noticeOwner(nullptr);
    auto* mb = new QMessageBox(iconOf(r), r.title, QString(), QMessageBox::NoButton, owner);
    setFittedText(*mb, r.text);
    mb->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    mb->setAttribute(Qt::WA_DeleteOnClose);
    mb->setProperty("topic", r.topic);
    for (QWidget* w : mb->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
    mb->setFocusPolicy(Qt::NoFocus);
    mb->setObjectName(QStringLiteral("notice"));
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
    new NoticeKeeper(mb, owner);
    placeNotice(mb, owner);
}

void WidgetBoxPresenter::withdraw(const QString& topic)
{
    for (const QPointer<QMessageBox>& n : std::as_const(notices_))
        if (n && n->property("topic").toString() == topic) n->close();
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
        const QString t = QInputDialog::getText(nullptr, r.title, r.text, QLineEdit::Normal, r.defaultText, &ok);
        reply.answer = ok ? box::vbOK : box::vbCancel;
        reply.text = ok ? t : QString();
        return reply;
    }
    if (r.kind == box::Request::Skinned) {
        reply.answer = MessageBox::ask(r);
        return reply;
    }
    QMessageBox mb;
    mb.setWindowTitle(r.title);
    setFittedText(mb, r.text);
    mb.setIcon(iconOf(r));
    const QList<int> answers = r.answers();
    QList<QPushButton*> buttons;
    for (int a : answers) {
        static const char* labels[] = {"", "确定", "取消", "中止", "重试", "忽略", "是", "否"};
        buttons << mb.addButton(QString::fromUtf8(labels[a]), QMessageBox::ActionRole);
    }
    const int def = qMin(r.defaultButton(), int(buttons.size()) - 1);
    mb.setDefaultButton(buttons.at(def));
    mb.exec();
    const int idx = buttons.indexOf(qobject_cast<QPushButton*>(mb.clickedButton()));
    reply.answer = idx >= 0 ? answers.at(idx) : answers.last();
    return reply;
}

} // namespace ui
