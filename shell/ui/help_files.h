// The help set is written out of the program's resources into the help folder at
// every start, so the pages always match the program.
#pragma once

namespace tarvix {

// Writes one resource (":/help/<name>") to a file; 1 only when all of it was
// written. A failed write is reported in an error box.
int WriteResourceFile(const char* resource, const char* path);
// Writes brelhelp.htm, gui.htm and style.css into the help folder and readme.txt into
// the program folder; 1 when all were written.
int WriteHelpFiles();

}  // namespace tarvix
