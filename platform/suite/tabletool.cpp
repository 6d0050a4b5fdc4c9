// tabletool: a table of the table library to and from tab-separated text, so
// tables live in the repository as readable text (format in README.md).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/os/os.h"
#include "platform/suite/core/table.h"
#include "platform/suite/core/text.h"
#include "platform/suite/core/tsv.h"

namespace fs = std::filesystem;

namespace {

// Standard output that cannot be written (a full disk, a closed pipe) fails
// the command: the text the user asked for is not all there.
int outputWritten() {
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return 0;
  std::fprintf(stderr, "tabletool: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

const char* const kUsage =
    "usage: tabletool import IN.tsv TABLE.DB\n"
    "       tabletool export TABLE.DB [OUT.tsv] [--base64]\n"
    "       tabletool show TABLE.DB\n";

int usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int help() {
  std::printf(
      "%s\n"
      "Converts a table file (TABLE.DB, an SQLite file) to and from tab-separated text.\n\n"
      "  import   builds TABLE.DB from IN.tsv, replacing the file; its folder must exist.\n"
      "           The first line names the fields, each name:type or name:type:size\n"
      "           (楼层:ftString:50, 层高:ftFloat, 相同层:ftInteger, 备注:ftMemo);\n"
      "           every line has one cell per field, cells separated by tabs.\n"
      "           A line that breaks this is named and nothing is written.\n"
      "  export   writes the table as such text, to OUT.tsv or standard output;\n"
      "           blobs go into files beside OUT.tsv unless --base64 embeds them.\n"
      "  show     prints the fields with their types, then every record field by field.\n\n"
      "Exit status: 0 on success, 1 on a bad table or text (the message names the\n"
      "file and line), 2 on wrong usage.\n",
      kUsage);
  return outputWritten();
}

fs::path resolve(const char* arg) { return os::nativePath(os::fromUtf8(arg)); }

int doImport(const fs::path& in, const fs::path& table) {
  // A lock wait the user set that means no time is refused, not replaced.
  if (const std::string why = os::lockWaitProblem(); !why.empty()) {
    std::fprintf(stderr, "tabletool: %s\n", why.c_str());
    return 2;
  }
  suite::Table t;
  std::string err;
  // The text is read whole, with a bound: a folder or an input with no end
  // (/dev/zero) is a wrong argument.
  auto text = os::readInput(in, suite::kMaxTsvBytes);
  if (!text) {
    std::fprintf(stderr, "tabletool: %s; a table's text is a file of at most %zu MB\n", os::lastError().c_str(),
                 suite::kMaxTsvBytes >> 20);
    return 2;
  }
  if (!suite::parseTsv(*text, in.parent_path().empty() ? fs::path(".") : in.parent_path(), t, err)) {
    std::fprintf(stderr, "tabletool: %s: %s\n", in.string().c_str(), err.c_str());
    return 1;
  }
  // The table goes into a folder that is there: a mistyped folder is said,
  // not made.
  std::error_code ec;
  const fs::path folder = table.parent_path().empty() ? fs::path(".") : table.parent_path();
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "tabletool: %s: the folder %s does not exist\n", table.string().c_str(),
                 folder.string().c_str());
    return 1;
  }
  // Written under the folder's write lock, as the programs that have the
  // project open write its tables: never halfway through one of theirs.
  const os::FileLock lock(os::folderWriteLockFile(folder), os::lockWaitMs(), "tabletool import");
  if (!lock.held()) {
    std::fprintf(stderr, "tabletool: %s: %s; nothing written\n", table.string().c_str(),
                 os::toUtf8(os::folderLockRefusal(lock, os::fromUtf8(folder.string()))).c_str());
    return 1;
  }
  // Nor while the project's take-off runs, or while no one can tell.
  if (const os::LockQuery run = os::lockState(os::projectRunLockFile(folder)); run.refuses()) {
    std::fprintf(stderr, "tabletool: %s: %s; nothing written\n", table.string().c_str(),
                 os::toUtf8(os::takeoffLockRefusal(run)).c_str());
    return 1;
  }
  if (!suite::replaceTableFile(table, t, err)) {
    std::fprintf(stderr, "tabletool: %s: %s\n", table.string().c_str(), err.c_str());
    return 1;
  }
  return 0;
}

int doExport(const fs::path& table, const char* out, bool base64) {
  suite::Table t;
  std::string err;
  if (!suite::loadTable(table, t, err)) {
    std::fprintf(stderr, "tabletool: %s: %s\n", table.string().c_str(), err.c_str());
    return 1;
  }
  suite::TsvWriteOptions opt;
  if (!out) {
    if (!suite::writeTsv(t, std::cout, opt, err) && std::cout.good()) {
      std::fprintf(stderr, "tabletool: %s\n", err.c_str());
      return 1;
    }
    return outputWritten();
  }
  fs::path outPath = resolve(out);
  // An output that is no file to replace (a pipe, a terminal, /dev/stdout
  // given by name) is written in place, as standard output is.
  std::error_code ec;
  if (const fs::file_status st = fs::status(outPath, ec);
      !ec && fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) {
    std::ofstream sink(outPath, std::ios::binary | std::ios::out);
    if (!sink) {
      std::fprintf(stderr, "tabletool: %s: %s\n", outPath.string().c_str(), std::strerror(errno));
      return 1;
    }
    if (!suite::writeTsv(t, sink, suite::TsvWriteOptions{}, err)) {
      std::fprintf(stderr, "tabletool: %s\n", err.c_str());
      return 1;
    }
    sink.flush();
    if (!sink) {
      std::fprintf(stderr, "tabletool: %s: %s\n", outPath.string().c_str(), std::strerror(errno));
      return 1;
    }
    return 0;
  }
  if (!base64) {
    fs::path dir = outPath.parent_path();
    opt.refBase = dir.empty() ? fs::path(".") : dir;
    opt.blobDir = opt.refBase / (outPath.stem().string() + ".files");
  }
  std::ostringstream text;
  if (!suite::writeTsv(t, text, opt, err)) {
    std::fprintf(stderr, "tabletool: %s\n", err.c_str());
    return 1;
  }
  if (!os::replaceFileAtomically(outPath, text.str())) {
    std::fprintf(stderr, "tabletool: %s\n", os::lastError().c_str());
    return 1;
  }
  return 0;
}

// A value as show prints it: characters that print as nothing (the private
// use area, where a computation line's separator U+E02F lives, and the
// format characters such as U+200B) are written as "\uXXXX", so that the parts
// of a value can be told apart.
std::string visible(const std::string& utf8) {
  std::wstring out;
  for (wchar_t c : os::fromUtf8(utf8)) {
    const unsigned u = static_cast<unsigned>(c);
    if ((u >= 0xE000 && u <= 0xF8FF) || (u >= 0x200B && u <= 0x200F) || (u >= 0x2060 && u <= 0x2064) ||
        u == 0xFEFF) {
      wchar_t hex[8];
      std::swprintf(hex, 8, L"\\u%04X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return os::toUtf8(out);
}

int doShow(const fs::path& table) {
  suite::Table t;
  std::string err;
  if (!suite::loadTable(table, t, err)) {
    std::fprintf(stderr, "tabletool: %s: %s\n", table.string().c_str(), err.c_str());
    return 1;
  }
  std::printf("%s: %zu fields, %zu records\n", table.string().c_str(), t.fields.size(), t.records.size());
  for (size_t i = 0; i < t.fields.size(); ++i)
    std::printf("  %zu %s\n", i, suite::fieldSpec(t.fields[i]).c_str());
  // One block per record: field = value (escaped), blobs as their size.
  size_t n = 0;
  for (const auto& r : t.records) {
    std::printf("[%zu]\n", ++n);
    for (size_t i = 0; i < t.fields.size(); ++i) {
      std::string v;
      if (r[i]) {
        if (t.fields[i].type == suite::FieldType::Blob) v = "<" + std::to_string(r[i]->size()) + " bytes>";
        else v = visible(suite::escapeCell(*r[i]));
      }
      std::printf("  %s = %s\n", t.fields[i].name.c_str(), v.c_str());
    }
  }
  return outputWritten();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return help();
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if (cmd == "import" && argc == 4) return doImport(resolve(argv[2]), resolve(argv[3]));
  if (cmd == "export" && argc >= 3 && argc <= 5) {
    const char* out = nullptr;
    bool base64 = false;
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--base64") == 0) base64 = true;
      else if (!out) out = argv[i];
      else return usage();
    }
    return doExport(resolve(argv[2]), out, base64);
  }
  if (cmd == "show" && argc == 3) return doShow(resolve(argv[2]));
  return usage();
}
