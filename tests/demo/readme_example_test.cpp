// The worked example of README.md, run as a reader runs it: its shell blocks
// taken from the README itself, on the built tree. What the README says it
// prints is printed; and with one slip a reader easily makes (the empty line
// after .window left out) cadhost names the line and exits 1 instead of
// converting nothing with exit 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/missing_part.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBuild = KIV_BINARY_DIR;
const fs::path kSource = KIV_SOURCE_DIR;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// The ```sh blocks of the README's section "A worked example", in order.
std::vector<std::string> exampleBlocks() {
  std::ifstream f(kSource / "README.md");
  std::stringstream text;
  text << f.rdbuf();
  const std::string readme = text.str();
  const size_t from = readme.find("### A worked example"), to = readme.find("\n### ", from + 1);
  std::vector<std::string> blocks;
  if (from == std::string::npos) return blocks;
  const std::string section = readme.substr(from, to == std::string::npos ? std::string::npos : to - from);
  for (size_t at = section.find("```sh\n"); at != std::string::npos; at = section.find("```sh\n", at)) {
    at += 6;
    const size_t end = section.find("```\n", at);
    if (end == std::string::npos) break;
    blocks.push_back(section.substr(at, end - at));
    at = end + 4;
  }
  return blocks;
}

// The fields of the component row the section quotes from `tabletool show`
// (its lines indented by six spaces: "name = value").
std::vector<std::string> quotedRowFields() {
  std::ifstream f(kSource / "README.md");
  std::vector<std::string> fields;
  bool inSection = false;
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("### ", 0) == 0) inSection = line == "### A worked example";
    if (inSection && line.rfind("      ", 0) == 0 && line.find(" = ") != std::string::npos)
      fields.push_back(line.substr(6));
  }
  return fields;
}

struct ShellRun {
  int status = -1;
  std::string output;
};

ShellRun shell(const std::string& script) {
  ShellRun r;
  FILE* p = ::popen(("/bin/bash -c '" + replaceAll(script, "'", "'\\''") + "' 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int rc = ::pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

TEST(ReadmeExample, PrintsWhatItPromisesAndASlipFailsOnItsLine) {
  for (const fs::path& p : {kBuild / "bin" / "cadhost", kBuild / "bin" / "KivZeb.arx", kBuild / "suite",
                            kBuild / "demo" / u8"示例工程"})
    if (!fs::exists(p)) KIV_PART_MISSING() << p << " is not built";
  if (shell("/usr/bin/python3 -c 'import ezdxf' && command -v sqlite3").status != 0)
    KIV_PART_MISSING() << "python3-ezdxf or sqlite3 missing";
  std::vector<std::string> blocks = exampleBlocks();
  ASSERT_EQ(blocks.size(), 4u) << "setup, drawing, cadhost, results";
  // The README runs in the repository's folder on build/; here the build may
  // be elsewhere.
  for (auto& b : blocks) b = replaceAll(replaceAll(b, "$K/build/", "$B/"), " build/", " $B/");
  const fs::path tmp = fs::temp_directory_path() / ("kiv_readme_" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  const std::string prelude = "set -e\nexport TMPDIR='" + tmp.string() + "'\nB='" + kBuild.string() + "'\ncd '" +
                              kSource.string() + "'\n";

  const ShellRun ok = shell(prelude + blocks[0] + blocks[1] + blocks[2] + blocks[3]);
  EXPECT_EQ(ok.status, 0) << ok.output;
  for (const char* said : {"转换出的管段(按编号): DN32 2段", "编号 = DN32", "030811-011|给水管安装[32]|1.3|10m|13.0|m"})
    EXPECT_NE(ok.output.find(said), std::string::npos) << said << "\n" << ok.output;
  // The row the README quotes, handles and all, is the row the take-off wrote.
  const std::vector<std::string> quoted = quotedRowFields();
  EXPECT_GE(quoted.size(), 4u);
  for (const std::string& field : quoted)
    EXPECT_NE(ok.output.find("  " + field + "\n"), std::string::npos) << field << "\n" << ok.output;

  // The same with the empty line after .window left out.
  const std::string slip = replaceAll(blocks[2], ".window 0,0 10000,7000\n\n", ".window 0,0 10000,7000\n");
  ASSERT_NE(slip, blocks[2]);
  const ShellRun bad = shell(prelude + blocks[0] + blocks[1] + "set +e\n" + slip + "echo \"exit $?\"\n");
  EXPECT_NE(bad.output.find("line 6: .click: no dialog is open"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("exit 1"), std::string::npos) << bad.output;
  EXPECT_EQ(bad.output.find("转换结束"), std::string::npos) << bad.output;
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

}  // namespace
