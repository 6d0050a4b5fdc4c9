// Whether a project is open, and the line said when work that needs one is
// asked for without it.
#pragma once

#include <string>

#include "module/toolkit/project_paths.h"
#include "platform/os/os.h"

// True when the project open named a project whose folder is there.
inline bool ProjectIsOpen() { return !g_projectName.empty() && os::isDirectory(ProjectFolderPath()); }
// The one line said when a command, or an export another module calls, is
// asked for without a project.
inline std::wstring NoProjectMessage(const std::wstring& what) { return L"没有打开的工程，" + what + L"未执行"; }
