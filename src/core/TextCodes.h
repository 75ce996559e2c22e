#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>

// Small text and code routines that many windows share.

// The entries FillCombo adds for the rows of a query: rows whose first column
// is null are skipped; with mode above 1 an entry is the first column, two
// blanks and the second column (a null second column adds nothing after the
// blanks), otherwise the first column alone. Values are bound to the "?" of
// `sql`. A database error reaches the caller.
QStringList ComboItems(const QString& sql, int mode, const QVariantList& params = {});

// Fills a combo box (anything with clear() and addItem(QString), such as a
// QComboBox) from a query on the shared connection. Mode 1 adds after the
// entries already there; any other mode empties the box first. The query
// runs before the box is touched, so a failing query leaves it as it was.
template <class Combo>
void FillCombo(const QString& sql, int mode, Combo& combo, const QVariantList& params = {})
{
    const QStringList items = ComboItems(sql, mode, params);
    if (mode != 1) combo.clear();
    for (const QString& item : items) combo.addItem(item);
}
template <class Combo>
void FillCombo(const QString& sql, int mode, Combo* combo, const QVariantList& params = {})
{
    FillCombo(sql, mode, *combo, params);
}

// The display width of one character (a surrogate pair is one character):
// 2 when it takes two bytes in the GBK code page (a Chinese character), 1
// otherwise, also for a character GBK cannot hold.
int GbkCharWidth(QStringView ch);

// The longest leading part of `text` whose display width stays below
// `width`: a character that takes two bytes in the GBK code page (a Chinese
// character) counts 2, any other 1. Width 80 gives at most 79 columns.
QString CutTextWidth(const QString& text, int width);

// The next numeric code with the width kept by leading zeros: "000123" gives
// "000124", "099" "100", "999" "1000". An empty or blank code gives "001";
// a code that does not read as a number gives "".
QString NextNumCode(const QString& code);

// The next code of a code with letters: "A001" gives "A002", "ABC" "ABD",
// "001a" "002a", "A1B2" "A1B3"; a code ending in a letter after "Y" stays as
// it is ("ABZ", "abc"). An empty code gives "001".
QString NextCode(const QString& code);

// The text without its NUL characters (fixed buffers of settings files).
QString DelNullChar(const QString& text);

// The keyboard state behind GetPressKey. Qt offers no "is this key held"
// query, so the window layer (the main window) installs a source that tracks
// key presses and releases of the program's windows.
class KeyStateSource {
public:
    virtual ~KeyStateSource() = default;
    // Whether the key (a Qt::Key value) is held at this moment. Enter is
    // asked as Qt::Key_Return, Ctrl as Qt::Key_Control.
    virtual bool isKeyHeld(int qtKey) const = 0;
};
// Installs the source (not owned); nullptr removes it. Returns the previous one.
KeyStateSource* SetKeyStateSource(KeyStateSource* source);

// The name of the hot key held down: "Enter", "ESC", "F1" … "F12", "Ctrl+S"
// or "Ctrl+Q"; with several held the later in that order wins (Ctrl+Q over
// Ctrl+S over F12 … over Enter). Empty when none is held or no source is
// installed. Cheap enough for a 10 ms timer.
QString GetPressKey();
