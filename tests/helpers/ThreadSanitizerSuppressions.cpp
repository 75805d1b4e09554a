// What ThreadSanitizer is told to ignore in the test binary.
//
// The framework's WebInputStream::read begins with connect(), which, once connected, only calls
// isError(): an unlocked read of the curl handle whose result read() throws away. Closing the
// stream from another thread (the only way to end a read that waits on a stalled server) resets
// that handle under the stream's own lock, and the read itself rechecks it under that lock before
// touching curl. The unlocked, discarded read is the framework's and harmless; everything of ours
// stays checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:juce::WebInputStream::Pimpl::isError\n";
}
#endif
