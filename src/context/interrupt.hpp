// A run stopped by SIGINT, SIGTERM or SIGHUP. The handler only notes the
// signal; the run notices it at its check points (the document's reads, the
// database's statements through their progress handler, the output files'
// writes, the archive's packing), stops saying anything, unwinds (each
// output's staging is dropped, the earlier output stays) and ends with one
// line that says what is left, status 128 + the signal's number. Should the
// run not get there within a moment, a watcher thread removes every staging
// path still registered itself, says the line and ends the process.
//
// The output files register their hidden staging names here for as long as
// they exist, so that the watcher knows them.
#pragma once

#include <string>

namespace vetrix::interrupt {

// Installs the handlers and starts the watcher (once per process); the
// watcher ends, and the handlers stay, at uninstall().
void install();
void uninstall();

// The signal that asked the run to stop, or 0.
int requested();

// What the run leaves if it stops now, said after "esecuzione interrotta".
void set_leftover(const std::string& text);

// A hidden staging file or directory that exists from now on / no more.
// A directory is removed with the files in it (not its subdirectories).
void hold(const std::string& path);
void release(const std::string& path);

// At the end of an interrupted run: removes what is still registered, says
// the line and returns the exit status (128 + the signal's number).
int finish();

}  // namespace vetrix::interrupt
