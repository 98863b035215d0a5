// Built only into sanitizer builds of the application.
//
// The web engine (Qt WebEngine as the system ships it, built without the sanitizers) deletes some
// of its objects through a pointer of another type when a page is taken down, which
// AddressSanitizer reports as new-delete-type-mismatch and aborts on. That check is left to the
// core's tests, where no web engine runs; settings given in ASAN_OPTIONS still win over these.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
