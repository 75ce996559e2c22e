#pragma once

class QLineEdit;

// What `box` holds is selected once its focus has come in, so that a new
// entry overwrites the last: after the focus event, or the click that gave
// the focus would place the cursor over the selection. Called on the box's
// FocusIn. Not when a key came first: a busy computer, a card reader or a
// quick cashier delivers the first keys with the focus, and selected, what
// they typed would be overwritten by the next key.
void SelectAllOnceFocused(QLineEdit* box);
