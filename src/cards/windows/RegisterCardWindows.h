#pragma once

namespace cards {

// Registers the card dialogs with the windows that open them (the checkout
// window's card part among them). Called once at start-up.
void RegisterCardWindows();

} // namespace cards
