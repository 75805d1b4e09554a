#pragma once

namespace nuvra::test
{
/** What ThreadSanitizer is told to ignore (see ThreadSanitizerSuppressions.cpp for why), in the
    test binary and in the programs the tests start. */
const char* threadSanitizerSuppressions();

/** Under ThreadSanitizer, lets the programs this process starts from now on (the stand-alone NUVRA
    built with it) ignore the same: they read their options from the environment when they start.
    Nothing in other builds. */
void passThreadSanitizerSuppressionsToPrograms();
} // namespace nuvra::test
