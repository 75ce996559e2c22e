#pragma once

namespace cards {

// Registers the card details, card items and card query windows by name.
void RegisterCardInfoWindows();

} // namespace cards
