// Which drawing in memory stands for a floor of the project.
//
// Leaving a floor saves and closes its drawing, so normally only the current
// floor's drawing is open and every other floor is what its file holds. The
// commands that work on several floors still ask here first: a floor whose
// drawing is open anyway is read and written through that open drawing,
// never through its file under it.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace cad {
class Database;
}

// The database of the open document of the floor's drawing file. For the
// current floor without one: the working drawing when it was that floor's
// drawing and was saved as another file since (see FloorDrawingSavedAs),
// else the working drawing unless that is another floor's drawing file of
// the project. Null when the floor's file is to be read (and written)
// instead.
cad::Database* FloorDrawingInMemory(const std::wstring& floor, const std::wstring& currentFloor);

// Follows the saves of drawings: a floor's drawing saved as another file is
// remembered as that floor's drawing while its document keeps the new file.
// Installed once, at start-up.
void WatchFloorDrawingSaves();
// The file the working drawing was saved as when it is the floor's drawing
// saved as another file (its document still holds it); empty otherwise.
std::wstring FloorDrawingSavedAs(const std::wstring& floor);

// The floor's drawing file: projects root, project, floor name + ".DWG".
std::wstring FloorDrawingPath(const std::wstring& floor);

// True when the file (a document's file name) is the floor's drawing file,
// also before its first save.
bool IsFloorDrawingFile(const std::wstring& file, const std::wstring& floor);

// While this program has a floor's drawing open for reading only (another
// program holds it), none of that floor's files is written: every write of
// its table is refused with the holder named, as a save of its drawing is.
// Installed once, at start-up.
void GuardReadOnlyFloors();

// The floors' files as read by a command that reads floors other than the
// current one (the 3D model of all floors, a fitting's neighbour floors):
// never across another program's step over several floors (a through pipe,
// its U). A step under way is waited for (as long as a writer waits for a
// lock) and refuses the read while it lasts; one a killed program left is
// put back first; and a step that ran between two reads of the same reader
// refuses the later read, so the floors are all read as before a step or
// all as after it.
class OtherFloorsReader {
 public:
  // Empty when the floors may be read now; otherwise why not, in the
  // user's words.
  std::wstring steady();
  // The floor's drawing file read into a side database; null with the
  // reason in why when the floors may not be read (steady) or the file
  // cannot be read.
  std::unique_ptr<cad::Database> read(const std::wstring& floor, std::wstring& why);

 private:
  std::optional<std::string> seen_;  // the steps' lock file as the first read found it
};
