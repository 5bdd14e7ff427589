// Fontconfig keeps its caches until the process ends; under the leak checker those show as leaks
// of Qt's font database, not of ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
