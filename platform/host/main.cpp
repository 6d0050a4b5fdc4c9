// cadhost: the command-line CAD host. Loads the sibling modules and the
// plug-in from its own folder, opens a drawing, runs a script of commands
// and inputs, and prints the command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "platform/editor/editor.h"
#include "platform/host/hold_directives.h"
#include "platform/host/script.h"
#include "platform/os/os.h"
#include "platform/os/steps.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "usage: cadhost [--suite DIR] [--projects DIR] [--project NAME] [--drawing FILE]\n"
    "               [--script FILE|-] [--echo] [--version] [--help]\n";

// The help: every option, with the folders cadhost takes when none is given.
void printHelp(const fs::path& suiteDir, const fs::path& projectsDir) {
  std::printf(
      "%s\n"
      "Loads the modules Zeb.Arx, ZebConv.Arx and KivZeb.arx from its own folder,\n"
      "opens the drawing, runs the script and prints the command line on standard\n"
      "output.\n\n"
      "  --suite DIR      the installation: INIT.INI, GZK.ZIP and 系统文件 (the suite's\n"
      "                   libraries and tables); the default is ../suite beside\n"
      "                   cadhost's folder, here %s\n"
      "  --projects DIR   the folder that holds one folder per project; the default is\n"
      "                   ../projects beside cadhost's folder, here %s\n"
      "                   (the modules write into both folders: take the defaults\n"
      "                   only for the installation and projects you mean to change)\n"
      "  --project NAME   the project to open, a folder in the projects folder\n"
      "  --drawing FILE   a drawing (DXF text) to open before the script runs\n"
      "  --script FILE    the script to run, one input per line; - reads standard input\n"
      "  --echo           shows every input after its prompt, script directives as\n"
      "                   written\n"
      "  --version        prints the version and the module interface, and exits\n"
      "  --help, -h       prints this help and exits\n\n"
      "Script lines are command names, points, numbers, text, an empty line for\n"
      "Enter, '#' comments and directives beginning with '.', such as .pick, .window,\n"
      ".click, .set, .expect; platform/host/README.md in the source tree lists them\n"
      "(and points to the window layer's and the suite's).\n\n"
      "Exit status: 0 when the script ran to its end; 1 when a line, a command or a\n"
      "directive failed (the message names the script line); 2 on wrong usage.\n",
      kUsage, suiteDir.string().c_str(), projectsDir.string().c_str());
}

// The largest script read; far beyond any script written by hand or by a
// program driving the host.
constexpr std::size_t kMaxScriptBytes = std::size_t(256) << 20;

fs::path selfDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

void err(const std::wstring& s) { std::fprintf(stderr, "%s\n", os::toUtf8(s).c_str()); }

bool g_outputFailed = false;

void noteOutputFailed() {
  if (g_outputFailed) return;
  g_outputFailed = true;
  std::fprintf(stderr, "cadhost: cannot write the command line to standard output: %s\n", std::strerror(errno));
}

}  // namespace

namespace {
std::FILE* g_writeTrace = nullptr;
void traceWrite(const std::filesystem::path& file, os::WriteKeeper keeper) {
  const os::CommandStep* step = os::CommandStep::active();
  if (std::FILE* f = g_writeTrace)
    std::fprintf(f, "%d\t%s\t%s\n", int(keeper), step ? step->what().c_str() : "-", file.c_str());
}
void traceWritesTo(const char* file) {
  if (g_writeTrace) {
    os::setWriteTrace(nullptr);
    std::fclose(g_writeTrace);
    g_writeTrace = nullptr;
  }
  if (!file || !*file) return;
  g_writeTrace = std::fopen(file, "w");
  if (g_writeTrace) os::setWriteTrace(&traceWrite);
}
}  // namespace

int main(int argc, char** argv) {
  auto& opt = ed::hostOptions();
  opt.hostDir = selfDir();
  opt.suiteDir = (opt.hostDir / ".." / "suite").lexically_normal();
  opt.projectsDir = (opt.hostDir / ".." / "projects").lexically_normal();
  std::string script;
  bool projectsGiven = false, suiteGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "cadhost: %s needs a value\n%s", name, kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--suite") {
      opt.suiteDir = fs::absolute(value("--suite"));
      suiteGiven = true;
    } else if (a == "--projects") {
      opt.projectsDir = fs::absolute(value("--projects"));
      projectsGiven = true;
    }
    else if (a == "--project") opt.project = os::fromUtf8(value("--project"));
    else if (a == "--drawing") opt.drawing = value("--drawing");
    else if (a == "--script") script = value("--script");
    else if (a == "--echo") opt.echo = true;
    else if (a == "--version") {
      std::printf("cadhost 1.0 (interface %#x)\n", ed::kApiVersion);
      return 0;
    } else if (a == "--help" || a == "-h") {
      printHelp(opt.suiteDir, opt.projectsDir);
      return 0;
    } else {
      std::fprintf(stderr, "cadhost: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }

  // A lock wait the user set that means no time is refused, not replaced.
  if (const std::string why = os::lockWaitProblem(); !why.empty()) {
    std::fprintf(stderr, "cadhost: %s\n", why.c_str());
    return 2;
  }

  // An installation that is not there is a wrong argument: nothing the
  // modules do can work without its libraries and tables.
  {
    std::error_code ec;
    if (suiteGiven && !fs::is_directory(opt.suiteDir, ec)) {
      std::fprintf(stderr, "cadhost: the suite folder %s does not exist\n%s", opt.suiteDir.string().c_str(), kUsage);
      return 2;
    }
  }

  // A project that is not there is said at once: the module's commands that
  // need it refuse later, but the cause belongs at the start.
  {
    std::error_code ec;
    if (!fs::is_directory(opt.projectsDir, ec)) {
      if (projectsGiven || !opt.project.empty())
        err(L"cadhost: the projects folder " + os::fromUtf8(opt.projectsDir.string()) + L" does not exist");
    } else if (!opt.project.empty() && !fs::is_directory(opt.projectsDir / os::toUtf8(opt.project), ec)) {
      err(L"cadhost: the project " + opt.project + L" does not exist in " + os::fromUtf8(opt.projectsDir.string()));
    }
  }

  // The command line goes to stdout as it is printed. A write that fails (a
  // full disk, a closed pipe) is said once on stderr and fails the run.
  ed::setOutputSink([](const std::wstring& s) {
    std::string u = os::toUtf8(s);
    if (std::fwrite(u.data(), 1, u.size(), stdout) != u.size() || std::fflush(stdout) != 0) noteOutputFailed();
  });
  ed::setProgressToTerminal(::isatty(2));
  ed::registerHostCommands();
  host::registerHostDirectives();
  host::registerHoldDirectives();

  // The window layer: its directives, its lines on the command line, its
  // message queue pumped between inputs, and answers for open windows.
  ui::init();
  ui::setPrintHook([](const std::wstring& line) { ed::printText(line); });
  ed::setIdleHook([] { ui::pumpMessages(); });
  // A modeless window's action at the idle prompt is one undo step, named as
  // its window is; inside a command it is part of the command's.
  ed::setAnswerRouter([](const ed::InputToken& t, std::wstring& error) {
    const ui::Dialog* d = ui::currentDialog();
    ed::UndoStepScope step(d ? d->GetWindowText() : std::wstring());
    return ui::applyAnswer(t, error);
  });

  // The suite's libraries are found by bare file name in its system folder.
  os::addLibrarySearchDir(os::fromUtf8((opt.suiteDir / u8"系统文件").string()));
  // The siblings first, then the plug-in; any of them may be missing.
  for (const char* name : {"Zeb.Arx", "ZebConv.Arx", "KivZeb.arx"}) {
    fs::path p = opt.hostDir / name;
    if (!fs::exists(p)) continue;
    std::wstring error;
    if (!ed::loadModule(p, error)) err(L"cadhost: " + error);
  }

  int exitCode = 0;
  if (!opt.drawing.empty()) {
    std::wstring error;
    if (!ed::docManager().openDocument(os::fromUtf8(opt.drawing.string()), error)) {
      err(L"cadhost: " + error);
      ed::unloadAllModules();
      return 1;
    }
    ed::broadcastAppMessage(ed::kLoadDwgMsg);
  }

  if (!script.empty()) {
    // A script is read whole before it runs, and no further than a bound: a
    // folder, or an input with no end (/dev/zero), is a wrong argument.
    auto read = script == "-" ? os::readInputFrom(0, "standard input", kMaxScriptBytes)
                              : os::readInput(script, kMaxScriptBytes);
    if (!read) {
      err(L"cadhost: the script cannot be read: " + os::fromUtf8(os::lastError()) +
          L"; a script is a file of at most " + std::to_wstring(kMaxScriptBytes >> 20) + L" MB");
      ed::unloadAllModules();
      return 2;
    }
    std::string text = std::move(*read);
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<ed::InputToken> tokens;
    host::ScriptError perr;
    if (!host::checkUtf8Lines(text, perr) || !host::parseScript(os::fromUtf8(text), tokens, perr)) {
      err(L"cadhost: " + os::fromUtf8(script) + L": " + perr.text());
      exitCode = 1;
    } else {
      if (opt.echo) host::echoDirectivesOf(os::fromUtf8(text));
      opt.script = true;
      // Tests: KIV_TRACE_WRITES=FILE has every file the script's commands
      // replace, rename or copy over, rename away or delete written there,
      // one line each: 1 when a step kept it first, 2 when its writer's own
      // record did (os::OwnRecordWrites), else 0; a tab, the command that
      // ran (its step's name, "-" outside one), a tab, the file.
      traceWritesTo(std::getenv("KIV_TRACE_WRITES"));
      auto errors = host::runTokens(tokens);
      traceWritesTo(nullptr);
      for (const host::ScriptError& e : errors) err(L"\ncadhost: " + os::fromUtf8(script) + L": " + e.text());
      if (!errors.empty()) exitCode = 1;
    }
  }
  std::printf("\n");
  ed::broadcastAppMessage(ed::kUnloadDwgMsg);
  ed::unloadAllModules();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) noteOutputFailed();
  if (g_outputFailed && exitCode == 0) exitCode = 1;
  return exitCode;
}
