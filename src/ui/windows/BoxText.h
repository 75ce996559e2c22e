#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTextEdit>

class QLabel;
class QMessageBox;

namespace ui {

// A box's text as the cashier reads it and copies it. It wraps to the box's
// width at a space where there is one, and anywhere in a run too long for a
// line (a path, a key, a message from the configuration server), without a
// character added to the text. Read-only, selectable by the mouse and the
// keyboard; plain text only, a text from outside is never taken as markup.
//
// Whatever leaves it is the text as written, character for character: the
// copy key, the context menu's copy, the X11 primary selection a mouse
// selection makes. A supervisor who copies a key from a box into a query
// must find its row. A drag always selects what it goes over, also where it
// starts on what is selected already: there is nowhere in a box to drop a
// text, and dragging the selection out would leave the primary selection
// as it was. The copy key copies the selection, or the whole
// text where nothing is selected, here and on the buttons of the box it is
// shown in.
class BoxText : public QTextEdit {
public:
    explicit BoxText(const QString& text, QWidget* parent = nullptr);

    // The text as written.
    const QString& written() const { return text_; }
    // The selection, or the whole text where nothing is selected, to the
    // clipboard.
    void copySelectionOrAll();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    friend BoxText* showTextIn(QMessageBox& box, const QString& text);
    bool inPlaceOf(QLabel* label);
    QString slice(int from, int to) const;
    QSizeF laidOut(qreal width) const;
    int preferredWidth() const;

    QString text_;
    // Where each position of the document starts in the text: the document
    // holds a line break written "\r\n" as one.
    QList<qsizetype> at_;
    // The box's own label, whose place in the box's layout it takes.
    QPointer<QLabel> label_;
};

// Shows `text` in `box` through a BoxText in place of the box's own label,
// which keeps it for QMessageBox::text(). QMessageBox lays itself out anew,
// its label back in its place, when its icon, its details or its style
// change: the BoxText takes the label's place again before the box is sized.
BoxText* showTextIn(QMessageBox& box, const QString& text);

} // namespace ui
