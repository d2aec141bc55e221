/* Linked into every program of a sanitized build. A sanitizer finding ends
 * the program with status 86, which no program of the system returns, so a
 * test that expects a result code (the updater's 1, say) can never take a
 * finding for it. Options given in the environment still apply on top; a
 * program that needs options of its own defines these functions itself. */

__attribute__((weak, visibility("default"))) const char* __asan_default_options(void);
__attribute__((weak, visibility("default"))) const char* __ubsan_default_options(void);

const char* __asan_default_options(void) { return "exitcode=86"; }

const char* __ubsan_default_options(void) { return "exitcode=86:print_stacktrace=1"; }

/* libfuse keeps a directory listing until the kernel sends its release; a
 * release that comes after the session has ended (the device simulator's
 * flash server stopping just after a listing) leaves the listing unfreed,
 * which nothing of ours can free. Only leaks of our own code are findings. */
__attribute__((weak, visibility("default"))) const char* __lsan_default_suppressions(void);

const char* __lsan_default_suppressions(void) { return "leak:libfuse3.so\n"; }
