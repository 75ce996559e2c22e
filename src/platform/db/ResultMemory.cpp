#include "platform/db/ResultMemory.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace db {

void keepFreedMemory()
{
#if defined(__GLIBC__)
    // Blocks up to 32 MB come from the heap rather than mappings of their
    // own, and up to 64 MB of free heap stays with the program.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

} // namespace db
