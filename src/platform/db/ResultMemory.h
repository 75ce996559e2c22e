#pragma once

namespace db {

// Keeps the memory that results free within the program for the next ones,
// instead of handing it back to the system after each. A list of a thousand
// rows takes and frees a megabyte or two every time it is read; by default
// the allocator gives freed blocks of that size back to the system at once,
// and the next read then has every page of them mapped afresh, which costs
// more than reading the rows (most of all on a virtual machine). Called once
// by the program's main() before any thread starts; the memory kept is
// bounded (a few tens of megabytes at most).
void keepFreedMemory();

} // namespace db
