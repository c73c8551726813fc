// Compiled into every executable of the project (an interface source of the shared library):
// the marker FileVersionStr looks for, as a Windows program carries a version resource.
extern "C" {
extern const char mstowly_file_version_marker[];
[[gnu::used]] const char mstowly_file_version_marker[] = "\nMSTOWLY-FILEVERSION=" MSTOWLY_VERSION;
}
