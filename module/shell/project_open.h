// The project open (DaMain), the floor switch (KivSwitchFloor) and the
// project archive (KivSaveAs): the parts they share and that tests reach.
#pragma once

#include <filesystem>
#include <string>

#include "platform/os/os.h"

// Copies the installation section of the component library (the marker row
// "***给排水***" and every row after it) into the floor's component table,
// once: a table that already holds the marker row is left alone. A floor
// without a table gets one (the fields of a floor table), and an empty table
// is seeded too, so that a floor added to 007.DB is taken in. Only the
// library's first two fields are copied, by name, into the fields of the
// same name that the floor table has. Answers true when rows were appended
// (the caller then refreshes the combos); a table that could not be written
// is said and stays as it was.
bool SeedFloorGjTable(const std::wstring& floor);
// Seeds every floor of 007.DB whose table is missing or empty; answers how
// many were seeded.
int SeedNewFloorGjTables();

// False, with a message naming the floor and its table, when the floor's
// component table is there but cannot be read (damaged); a floor without a
// table yet is fine.
bool CheckFloorGjTable(const std::wstring& floor);

// False, said on the command line and marking the command failed, when the
// project has no floor table (007.DB) or it cannot be read.
bool CheckProjectFloorTable();

// Makes the floor's drawing ("<project>\\<floor>.DWG") the host's current
// drawing: the open document of that file, or the file opened. False when the
// floor has no drawing file or it cannot be opened (said).
bool OpenFloorDrawing(const std::wstring& floor);

// Points every raster picture on the layer "轴网" at the file of the same
// name in the project folder, where that file exists, and reloads it; a
// picture whose file is not there keeps its path and is reported.
void RelinkProjectImages();

// Copies the project's rule table (".DB" and ".MB") from the installation's
// template when the project has none yet; a project's own rules are never
// replaced. Answers how many files were copied.
int SeedProjectRuleTables();

// Names on the command line, in one message, the component types of the
// library (构件库.DB) that the registry of types lacks: no layout command,
// rebuild, calculator or 3D pass would know them. Says nothing when the
// library is missing or every type is known. Called when the project opens.
void ReportUnregisteredLibraryTypes();

// Whether a take-off of another program runs on the project now: its lock
// asked, never taken (busy, or unavailable when it cannot be asked).
os::LockQuery TakeoffRunLockOf(const std::wstring& project);
// At project open, under the folder's write lock: while a take-off of
// another program runs, promises to write nothing into the project (every
// writer refuses) and answers false; otherwise lifts that promise, finishes
// what a killed run left and removes leftovers, and answers true.
bool SettleProjectAtOpen();
// At project open (not busy): removes what programs killed while writing
// the project left: their temporary files and lock files in the project
// folder, and the work folders of archives whose program is gone.
void RemoveProjectLeftovers();
// Removes the archive work folders (in the temporary directory) whose
// program, on this host, no longer runs.
void RemoveLeftArchiveWorkFolders();

// The archive's time stamp: hour, minute and second, each two characters
// wide and padded with a blank ("%2d_%2d_%2d": " 9_ 5_ 7").
std::wstring ArchiveStamp(const os::LocalTime& t);
// The folder in which each archive makes a work folder of its own (the
// temporary directory).
std::filesystem::path ArchiveWorkParent();
