#pragma once

// What the card services do once a request kept as not known is found in
// (commitoutcome/KeptCommits.h): each that prints a slip on success offers it again,
// printed from its record (nothing is written).
namespace cardservice {

// Once, at the station's start.
void RegisterKeptCardServiceSlips();

} // namespace cardservice
