// Where the programs find each other and their files: beside the running executable.
//
// brel, Daskin and brelset are installed side by side (a brelset installation puts them
// in $XDG_DATA_HOME/tarvix; the build folder holds them the same way), with the fax
// printer's pieces in printer/ and the resources (icons, bitmaps, sounds, help pages,
// the samples of the file map) in resources/. The program folder of the settings store
// (ThisProgramDir) holds the user's data, never the programs.
//
//   std::string daskin = ProgramBeside("Daskin");       // <folder of this executable>/Daskin
//   std::string samples = ResourcesFolder() + "/samples";
//   if (!StartsProgram(daskin)) Prompt(..., ProgramNotFoundText("cover page editor", daskin, errno));
#pragma once

#include <string>

namespace tarvix {

// The folder of the running executable (/proc/self/exe); "." when it cannot be read.
std::string ProgramsFolder();
// ProgramsFolder() + "/" + name.
std::string ProgramBeside(const char* name);
// The resources folder: <programs>/resources when it holds the icons, else the source
// tree's resources folder beside a build folder (<programs>/../resources).
std::string ResourcesFolderBeside(const std::string& programs);
std::string ResourcesFolder();

// 0 when path is a regular file this user may execute, else the errno that says why not
// (ENOENT, EACCES, EISDIR).
int ProgramRunnable(const std::string& path);
// The message for a program that could not be started: names it, the path it was looked
// for at, and why.
std::string ProgramNotStartedText(const char* what, const std::string& path, int error);

}  // namespace tarvix
