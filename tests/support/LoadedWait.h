#pragma once

// How long a test waits for what it waits for: what takes milliseconds on a
// quiet computer may take many seconds beside a full parallel run or under
// the sanitizers. A bound that fails only what never comes, never a speed.
constexpr int kLoadedWaitMs = 60000;
