/*
 * Hands out fingerprint engines from the installed factory, or over libfprint while that factory
 * is empty.
 */
#include "platform/fingerprint/FingerprintEngine.h"

#include "platform/fingerprint/LibfprintEngine.h"

namespace fingerprint {

namespace {
EngineFactory& factory()
{
    // Made at the first call, so a static initialiser elsewhere may install one.
    static EngineFactory f;
    return f;
}
} // namespace

std::unique_ptr<Engine> createEngine()
{
    if (factory()) return factory()();
    return std::make_unique<LibfprintEngine>();
}

EngineFactory setEngineFactory(EngineFactory f)
{
    EngineFactory previous = std::move(factory());
    factory() = std::move(f);
    return previous;
}

} // namespace fingerprint
