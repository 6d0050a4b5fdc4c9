// Helpers shared by the drawing-file tests: a scratch folder per test program
// part and reading a file whole.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace cadtest {

// A scratch folder of this process under the build's test folder, made on
// first use and removed when the process ends. Each process has its own, so
// that runs of one test at the same time (parallel reruns, two test runs on
// one build) never replace or remove each other's files halfway through a
// save.
inline std::filesystem::path scratchDir(const std::string& name) {
  struct Folder {
    std::filesystem::path path;
    Folder(const std::filesystem::path& p) : path(p) { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static std::map<std::string, Folder> folders;
  auto at = folders.find(name);
  if (at == folders.end())
    at = folders.try_emplace(name, std::filesystem::path(KIV_BINARY_DIR) / "tests" / name /
                                       std::to_string(::getpid())).first;
  return at->second.path;
}

// Runs a helper script of this folder with the system python (and its
// ezdxf); its output goes to out, its exit status is answered.
inline int runPython(const std::string& script, const std::vector<std::filesystem::path>& args, std::string& out) {
  std::string cmd = "/usr/bin/python3 " + std::string(KIV_SOURCE_DIR) + "/tests/platform/cad/" + script;
  for (const auto& a : args) cmd += " '" + a.string() + "'";
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  return pclose(p);
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Where two texts first differ, by line, with a few lines of each from there
// (empty when they are the same).
inline std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0, line = 1;
  while (i < a.size() && i < b.size() && a[i] == b[i]) line += a[i++] == '\n';
  if (i == a.size() && i == b.size()) return "";
  const std::size_t from = a.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t at = from == std::string::npos ? 0 : from + 1;
  return "line " + std::to_string(line) + ":\n" + a.substr(at, 160) + "\n---- became ----\n" + b.substr(at, 160);
}

}  // namespace cadtest
