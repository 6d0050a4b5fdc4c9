/*
 * Turns a line-based script into editor input tokens, then feeds them through the editor's input
 * queue and checks the results against the transcript. parseLine sorts each line into one of
 * these: an Enter for a blank line, a point, free text, or a dot directive. parseScript numbers
 * the lines and stops at the first bad one, and checkUtf8Lines can vet the raw bytes beforehand
 * with the same line numbering. echoDirectivesOf installs a read hook that prints each directive
 * line into the transcript once and records where it went, so .expect, through printedSince and
 * the mark runTokens sets before each command, sees only what commands printed. entityJson and
 * dumpDrawing write the model-space entities as one JSON object per line.
 */
#include "platform/host/script.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "platform/cad/database.h"
#include "platform/editor/detail.h"
#include "platform/editor/editor.h"
#include "platform/editor/input_hook.h"
#include "platform/host/render.h"
#include "platform/os/os.h"

namespace host {

namespace {

// Walks inward from both ends past whitespace; an empty or all-blank string gives an empty string.
std::wstring trim(const std::wstring& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::iswspace(s[a])) ++a;
  while (b > a && std::iswspace(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Splits directive arguments at blanks; "double quotes" keep blanks.
std::vector<std::wstring> splitArgs(const std::wstring& rest) {
  // Example: the text a "b c" "" gives the three arguments a, b c and an empty one, because a
  // quote marks an argument as present even when nothing is inside. A quote inside a word only
  // toggles, so x"y z" gives xy z, and an unclosed quote runs to the end of the line.
  std::vector<std::wstring> out;
  std::wstring cur;
  bool quoted = false, any = false;
  for (wchar_t c : rest) {
    if (c == L'"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && std::iswspace(c)) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

// Spots text that starts like a number and holds a comma, so that a point parsePoint rejects is
// reported as malformed instead of slipping through as command text.
bool looksLikePoint(const std::wstring& s) {
  if (s.empty() || s.find(L',') == std::wstring::npos) return false;
  wchar_t c = s[0];
  return std::iswdigit(c) || c == L'-' || c == L'+' || c == L'.';
}

// Directives whose whole rest of line is one argument.
bool restIsOneArg(const std::wstring& name) {
  // For these names the trimmed rest is kept as written, with its blanks and quotes, so ".echo a
  // b" narrates "a  b".
  return name == L".echo" || name == L".expect" || name == L".saveas" || name == L".open" ||
         name == L".dump" || name == L".prompts";
}

size_t& commandMark() {
  static size_t m = 0;
  return m;
}

// Where the echo of directives (--echo) lies in the transcript: .expect looks
// at what the commands printed, never at the script's own lines.
std::vector<std::pair<size_t, size_t>>& echoSpans() {
  static std::vector<std::pair<size_t, size_t>> spans;
  return spans;
}

// Where the last narration line (.echo) ended in the transcript: the echo of
// a directive read right after it starts a line of its own.
size_t& narrationEnd() {
  // Stays npos until the first .echo, so until then every directive echo is joined to the current
  // line by a space.
  static size_t at = std::wstring::npos;
  return at;
}

// The transcript since mark without the echo of directives.
std::wstring printedSince(size_t mark) {
  // Copies the transcript from mark while skipping the recorded echo spans. Example: with a
  // 50-character transcript, mark 10 and spans (20,30) and (40,45), the result is [10,20) +
  // [30,40) + [45,50).
  const std::wstring& all = ed::transcript();
  std::wstring out;
  size_t at = std::min(mark, all.size());
  // The spans lie in transcript order: start at the first one that ends
  // after the mark.
  const auto& spans = echoSpans();
  // partition_point needs the spans ordered by their end, which holds because the hook appends
  // them as the transcript grows.
  auto first = std::partition_point(spans.begin(), spans.end(), [at](const auto& s) { return s.second <= at; });
  for (auto it = first; it != spans.end(); ++it) {
    const auto& [from, to] = *it;
    if (to <= at || from >= all.size()) continue;
    if (from > at) out.append(all, at, from - at);
    // max keeps the cursor from moving back when a span starts before it.
    at = std::max(at, to);
  }
  if (at < all.size()) out.append(all, at, std::wstring::npos);
  return out;
}

// Set by .keepgoing: a failed command no longer ends the run.
bool& keepGoing() {
  // runTokens turns this back off at the start of each run.
  static bool on = false;
  return on;
}

}  // namespace

std::wstring ScriptError::text() const { return L"line " + std::to_wstring(line) + L": " + message; }

size_t lastCommandMark() { return commandMark(); }

// Appends at most one token with its line number, or sets error and returns false. A '#' comment
// appends nothing, and a blank line becomes an Enter.
bool parseLine(const std::wstring& raw, int lineNo, std::vector<ed::InputToken>& out, std::wstring& error) {
  std::wstring line = raw;
  // Drops the carriage return left by CRLF line ends before trimming.
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  std::wstring t = trim(line);
  ed::InputToken tok;
  tok.line = lineNo;
  if (t.empty()) {
    tok.kind = ed::TokenKind::Enter;
    out.push_back(tok);
    return true;
  }
  if (t[0] == L'#') return true;
  // A lone "." or a dot followed by a digit, as in ".5,1", is not a directive, so decimal values
  // still reach the point and text cases.
  if (t[0] != L'.' || t.size() < 2 || std::iswdigit(t[1])) {
    // A point, or text (command names, numbers, keywords, free text).
    geom::Point3d p;
    if (ed::parsePoint(t, p)) {
      tok.kind = ed::TokenKind::Point;
      tok.p1 = p;
      tok.text = t;  // as written: a text prompt takes it as text
    } else if (looksLikePoint(t)) {
      error = L"malformed point \"" + t + L"\"";
      return false;
    } else {
      tok.kind = ed::TokenKind::Text;
      tok.text = t;
    }
    out.push_back(tok);
    return true;
  }
  // The directive name runs up to the first blank or tab and is lowercased, so directive names
  // ignore case.
  size_t sp = t.find_first_of(L" \t");
  std::wstring name = os::toLower(t.substr(0, sp));
  std::wstring rest = sp == std::wstring::npos ? L"" : trim(t.substr(sp));
  std::vector<std::wstring> args = restIsOneArg(name) ? std::vector<std::wstring>{rest} : splitArgs(rest);
  // Without this, an empty rest would become one empty argument, and ".saveas" alone would not be
  // caught as needing a path.
  if (restIsOneArg(name) && rest.empty()) args.clear();

  auto point = [&](const std::wstring& s, geom::Point3d& p) {
    if (ed::parsePoint(s, p)) return true;
    error = L"malformed point \"" + s + L"\" in " + name;
    return false;
  };
  auto needArgs = [&](size_t n) {
    if (args.size() == n) return true;
    error = name + L" takes " + std::to_wstring(n) + (n == 1 ? L" argument" : L" arguments");
    return false;
  };
  auto noArgs = [&] {
    if (args.empty()) return true;
    error = name + L" takes no argument";
    return false;
  };

  if (name == L".esc") {
    if (!noArgs()) return false;
    tok.kind = ed::TokenKind::Escape;
  } else if (name == L".enter") {
    if (!noArgs()) return false;
    tok.kind = ed::TokenKind::Enter;
  } else if (name == L".rclick") {
    if (!noArgs()) return false;
    tok.kind = ed::TokenKind::RightClick;
  } else if (name == L".space") {
    if (!noArgs()) return false;
    tok.kind = ed::TokenKind::Space;
  } else if (name == L".shift-down" || name == L".shift-up") {
    if (!noArgs()) return false;
    tok.kind = name == L".shift-down" ? ed::TokenKind::ShiftDown : ed::TokenKind::ShiftUp;
  } else if (name == L".pick") {
    if (!needArgs(1)) return false;
    tok.kind = ed::TokenKind::Pick;
    // A comma means coordinates; anything else must parse as a handle and is stored uppercased.
    if (args[0].find(L',') != std::wstring::npos) {
      if (!point(args[0], tok.p1)) return false;
    } else {
      if (!cad::Handle::parse(std::wstring_view(args[0]))) {
        error = L"malformed handle \"" + args[0] + L"\" in .pick";
        return false;
      }
      tok.text = os::toUpper(args[0]);
    }
  } else if (name == L".window" || name == L".crossing") {
    if (!needArgs(2)) return false;
    tok.kind = name == L".window" ? ed::TokenKind::Window : ed::TokenKind::Crossing;
    if (!point(args[0], tok.p1) || !point(args[1], tok.p2)) return false;
  } else if (name == L".hover") {
    if (!needArgs(1)) return false;
    tok.kind = ed::TokenKind::Hover;
    if (!point(args[0], tok.p1)) return false;
  } else if (name == L".key") {
    if (!needArgs(1)) return false;
    // A result of 0 means the name is unknown. A name of F followed by something functionKeyNumber
    // reads as a number gets the range message instead.
    if (ed::virtualKeyFromName(args[0]) == 0) {
      bool fKey = args[0].size() > 1 && std::towupper(args[0][0]) == L'F' &&
                  ed::functionKeyNumber(args[0].substr(1)) >= 0;
      error = fKey ? L"key \"" + args[0] + L"\" out of range: function keys are F1 to F24"
                   : L"unknown key \"" + args[0] + L"\"";
      return false;
    }
    tok.kind = ed::TokenKind::Key;
    tok.text = args[0];
  } else if (ed::isKnownDirective(name)) {
    tok.kind = ed::TokenKind::Directive;
    tok.text = name;
    tok.args = args;
  } else {
    error = L"unknown directive " + name;
    return false;
  }
  out.push_back(tok);
  return true;
}

// Checks each '\n'-separated piece of the raw bytes, so the bytes "ab\ncd" are checked as "ab" and
// then "cd". The <= bound also checks the empty piece after a final newline, which is valid.
// Numbering starts at 1, as in parseScript.
bool checkUtf8Lines(std::string_view bytes, ScriptError& error) {
  int n = 1;
  for (size_t at = 0; at <= bytes.size(); ++n) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    if (!os::isValidUtf8(bytes.substr(at, end - at))) {
      error.line = n;
      error.message = L"the line is not UTF-8 text";
      return false;
    }
    at = end + 1;
  }
  return true;
}

// Stops at the first failing line and reports its 1-based number; tokens from earlier lines stay
// in out.
bool parseScript(const std::wstring& text, std::vector<ed::InputToken>& out, ScriptError& error) {
  std::wstringstream in(text);
  std::wstring line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    std::wstring err;
    if (!parseLine(line, n, out, err)) {
      error.line = n;
      error.message = err;
      return false;
    }
  }
  return true;
}

// Collects trimmed directive lines by line number, leaving out .echo because narration prints
// itself. The map is shared so the hook lambda keeps it alive after this returns.
void echoDirectivesOf(const std::wstring& text) {
  auto lines = std::make_shared<std::map<int, std::wstring>>();
  std::wstringstream in(text);
  std::wstring line;
  for (int n = 1; std::getline(in, line); ++n) {
    const std::wstring t = trim(line);
    if (t.size() < 2 || t[0] != L'.' || std::iswdigit(t[1])) continue;
    if (os::toLower(t.substr(0, t.find_first_of(L" \t"))) == L".echo") continue;
    (*lines)[n] = t;
  }
  // A line shows once, also when its token is read again.
  echoSpans().clear();
  // Called with the line number of each token read; lines that are not in the map print nothing.
  ed::setInputReadHook([lines](int n) {
    auto it = lines->find(n);
    if (it == lines->end()) return;
    const size_t from = ed::transcriptMark();
    // Right after narration the echo starts a new line; otherwise it follows on the current line
    // after a space. The span from before to after the print is recorded for printedSince.
    ed::printText((from == narrationEnd() ? L"\n" : L" ") + it->second);
    echoSpans().emplace_back(from, ed::transcriptMark());
    // An echoed input, as a typed one: what the command says after it is
    // its own (a command that says nothing more still gets its closing line).
    ed::detail::markPromptEnd();
    // Erasing the entry means a token read again is not echoed twice.
    lines->erase(it);
  });
}

// ---------------------------------------------------------------------------
// The drawing as JSON lines
// ---------------------------------------------------------------------------

namespace {

std::string jstr(const std::wstring& s) {
  std::string u = os::toUtf8(s), out = "\"";
  for (char c : u) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// Uses ten significant digits, so 0.1 prints as 0.1 and 1e20 prints as 1e+20, which JSON accepts.
std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

std::string pt(const geom::Point3d& p) { return "[" + num(p.x) + "," + num(p.y) + "," + num(p.z) + "]"; }

// Writes type-specific fields. Polyline vertices are [x, y, bulge] with one shared elevation, and
// other types fall back to their extents' min and max, or {} when none are valid.
std::string geometry(const cad::Entity* e) {
  std::ostringstream g;
  if (auto* l = cad::cast<cad::Line>(e)) {
    g << "{\"start\":" << pt(l->start()) << ",\"end\":" << pt(l->end()) << "}";
  } else if (auto* p = cad::cast<cad::Polyline>(e)) {
    g << "{\"closed\":" << (p->isClosed() ? "true" : "false") << ",\"elevation\":" << num(p->elevation())
      << ",\"vertices\":[";
    for (unsigned i = 0; i < p->numVerts(); ++i) {
      const auto& v = p->vertices()[i];
      if (i) g << ",";
      g << "[" << num(v.pt.x) << "," << num(v.pt.y) << "," << num(v.bulge) << "]";
    }
    g << "]}";
  } else if (auto* c = cad::cast<cad::Circle>(e)) {
    g << "{\"center\":" << pt(c->center()) << ",\"radius\":" << num(c->radius()) << "}";
  } else if (auto* a = cad::cast<cad::Arc>(e)) {
    g << "{\"center\":" << pt(a->center()) << ",\"radius\":" << num(a->radius())
      << ",\"startAngle\":" << num(a->startAngle()) << ",\"endAngle\":" << num(a->endAngle()) << "}";
  } else if (auto* t = cad::cast<cad::Text>(e)) {
    g << "{\"position\":" << pt(t->position()) << ",\"height\":" << num(t->height())
      << ",\"rotation\":" << num(t->rotation()) << ",\"text\":" << jstr(t->textString()) << "}";
  } else if (auto* b = cad::cast<cad::BlockReference>(e)) {
    g << "{\"position\":" << pt(b->position()) << ",\"rotation\":" << num(b->rotation())
      << ",\"block\":" << jstr(b->blockName()) << "}";
  } else if (auto* q = cad::cast<cad::PointEntity>(e)) {
    g << "{\"position\":" << pt(q->position()) << "}";
  } else if (auto* im = cad::cast<cad::RasterImage>(e)) {
    g << "{\"origin\":" << pt(im->origin()) << "}";
  } else {
    cad::Extents3d ext;
    if (e->getGeomExtents(ext) == cad::Status::Ok && ext.isValid())
      g << "{\"min\":" << pt(ext.minPoint) << ",\"max\":" << pt(ext.maxPoint) << "}";
    else
      g << "{}";
  }
  return g.str();
}

// Builds an object keyed by xdata app name, each key holding an array of its values. The app-name
// entry itself is skipped, and value types not handled here become null.
std::string xdataJson(const cad::Entity* e) {
  std::string out = "{";
  bool firstApp = true;
  for (const auto& app : e->xDataApps()) {
    if (!firstApp) out += ",";
    firstApp = false;
    out += jstr(app) + ":[";
    bool first = true;
    for (const auto& v : e->xData(app)) {
      if (v.code == cad::xd::kAppName) continue;
      if (!first) out += ",";
      first = false;
      if (v.isString()) out += jstr(v.str());
      else if (auto* d = std::get_if<double>(&v.value)) out += num(*d);
      else if (auto* i = std::get_if<std::int64_t>(&v.value)) out += std::to_string(*i);
      else if (auto* p = std::get_if<geom::Point3d>(&v.value)) out += pt(*p);
      else out += "null";
    }
    out += "]";
  }
  return out + "}";
}

}  // namespace

// The pointer is cast straight to cad::Entity, so callers must pass one. The type string comes
// from dxfTypeName and is not escaped.
std::string entityJson(const void* entity) {
  auto* e = static_cast<const cad::Entity*>(entity);
  return "{\"handle\":" + jstr(e->handle().text()) + ",\"type\":\"" + cad::dxfTypeName(e->kind()) +
         "\",\"layer\":" + jstr(e->layer()) + ",\"geometry\":" + geometry(e) + ",\"xdata\":" + xdataJson(e) + "}";
}

// Truncates the file and writes one line per model-space entity; entities that fail to open for
// reading are skipped. Binary mode keeps "\n" untranslated.
bool dumpDrawing(const std::wstring& path, std::wstring& error) {
  auto native = os::nativePath(path);
  std::ofstream f(native, std::ios::binary | std::ios::trunc);
  if (!f) {
    error = L"cannot write " + path;
    return false;
  }
  cad::Database* db = ed::curDatabase();
  for (auto id : db->modelSpaceEntities()) {
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForRead);
    if (e) f << entityJson(e.get()) << "\n";
  }
  // A failed write shows up in the stream state and makes the result false.
  return bool(f);
}

// ---------------------------------------------------------------------------
// Directives
// ---------------------------------------------------------------------------

void registerHostDirectives() {
  // Each handler returns false with err set to fail its directive. This one passes an empty path
  // to saveDocument.
  ed::registerDirective(L".save", [](const ed::InputToken&, std::wstring& err) {
    return ed::docManager().saveDocument(ed::curDoc(), L"", err);
  });
  ed::registerDirective(L".saveas", [](const ed::InputToken& t, std::wstring& err) {
    if (t.args.empty()) {
      err = L".saveas needs a path";
      return false;
    }
    return ed::docManager().saveDocument(ed::curDoc(), t.args[0], err);
  });
  ed::registerDirective(L".open", [](const ed::InputToken& t, std::wstring& err) {
    if (t.args.empty()) {
      err = L".open needs a path";
      return false;
    }
    if (!ed::docManager().openDocument(t.args[0], err)) return false;
    // The load message is broadcast only after a successful open.
    ed::broadcastAppMessage(ed::kLoadDwgMsg);
    return true;
  });
  ed::registerDirective(L".commands", [](const ed::InputToken&, std::wstring&) {
    // One line per command: group, global name, local name and the flags in decimal.
    for (const auto& c : ed::commandStack().commands())
      ed::printText(L"\n" + c.group + L" " + c.globalName + L" " + c.localName + L" " + std::to_wstring(c.flags));
    return true;
  });
  ed::registerDirective(L".dump", [](const ed::InputToken& t, std::wstring& err) {
    if (t.args.empty()) {
      err = L".dump needs a path";
      return false;
    }
    return dumpDrawing(t.args[0], err);
  });
  ed::registerDirective(L".prompts", [](const ed::InputToken& t, std::wstring& err) {
    if (t.args.empty()) {
      err = L".prompts needs a path";
      return false;
    }
    // Shared so the prompt hook keeps the file open after this handler returns.
    auto file = std::make_shared<std::ofstream>(os::nativePath(t.args[0]), std::ios::binary | std::ios::trunc);
    if (!*file) {
      err = L"cannot write " + t.args[0];
      return false;
    }
    ed::setPromptReadHook([file](const std::wstring& kind, int line) {
      *file << line << '\t' << os::toUtf8(kind) << '\n' << std::flush;
    });
    return true;
  });
  ed::registerDirective(L".echo", [](const ed::InputToken& t, std::wstring&) {
    // Narration is the script's, not the command's: a command that had said
    // nothing since its prompt still has said nothing, and gets its closing
    // line when it ends.
    const bool commandQuiet = ed::detail::silentSince(0);
    ed::printText(L"\n" + (t.args.empty() ? std::wstring() : t.args[0]));
    // Records where the narration ended so the next directive echo starts on its own line.
    narrationEnd() = ed::transcriptMark();
    if (commandQuiet) ed::detail::markPromptEnd();
    return true;
  });
  ed::registerDirective(L".expect", [](const ed::InputToken& t, std::wstring& err) {
    // A plain substring search from the last command's start with the directive echoes left out;
    // an empty want always matches.
    std::wstring want = t.args.empty() ? L"" : t.args[0];
    std::wstring since = printedSince(commandMark());
    if (since.find(want) != std::wstring::npos) return true;
    err = L".expect: the command line lacks \"" + want + L"\"";
    return false;
  });
  ed::registerDirective(L".keepgoing", [](const ed::InputToken&, std::wstring&) {
    keepGoing() = true;
    return true;
  });
  registerRenderDirective();
}

// Queues every token first, then reads them back one at a time. Text tokens run as commands,
// directive tokens read at the idle prompt are routed as answers, and errors come back with their
// script lines.
std::vector<ScriptError> runTokens(const std::vector<ed::InputToken>& tokens) {
  std::vector<ScriptError> errors;
  auto& q = ed::inputQueue();
  for (const auto& t : tokens) q.push(t);
  // Baselines, so only failures raised during this run are counted.
  size_t failuresBefore = ed::commandFailures().size();
  int directiveErrorsBefore = ed::directiveErrorCount();
  keepGoing() = false;
  // A failing directive ends the run on its own line, inside a command too.
  struct StopAtError {
    // The destructor restores the previous setting on every way out of runTokens.
    bool before = ed::setStopAtDirectiveError(true);
    ~StopAtError() { ed::setStopAtDirectiveError(before); }
  } stopAtError;
  bool stopped = false;  // by an error
  // A new directive error always stops the run. A new command failure is recorded, the baseline
  // moves up so it is reported once, and the run stops unless .keepgoing was seen.
  auto check = [&]() {
    if (ed::directiveErrorCount() > directiveErrorsBefore) {
      errors.push_back({ed::directiveErrorLine(), ed::lastDirectiveError()});
      stopped = true;
      return false;
    }
    if (ed::commandFailures().size() > failuresBefore) {
      const auto& f = ed::commandFailures().back();
      errors.push_back({f.line, f.message});
      failuresBefore = ed::commandFailures().size();
      stopped = !keepGoing();
      return !stopped;
    }
    return true;
  };
  while (!q.empty()) {
    // The idle hook may use up queued input, hence the second emptiness test.
    ed::runIdleHook();
    if (q.empty()) break;
    auto t = ed::nextInput();
    // Checked right after the read, so an error already counted ends the run before this token is
    // acted on.
    if (!check()) break;
    if (!t) break;
    if (t->kind == ed::TokenKind::Text) {
      // The mark is set before the prompt echo, so .expect also sees the command name and
      // everything the command prints.
      commandMark() = ed::transcriptMark();
      // Shows the idle prompt with the command name as though it had been typed.
      ed::prompt(L"\n" + ed::kIdlePrompt + L" " + t->text);
      ed::detail::endLineHere();  // the command's words start below its name
      ed::runCommand(t->text);
      if (!check()) break;
    } else if (t->kind == ed::TokenKind::Directive) {
      // An answer for a modeless window open at the idle prompt.
      std::wstring error;
      // A routing failure ends the run, reported on the directive's own line.
      if (!ed::routeAnswer(*t, error)) {
        errors.push_back({t->line, t->text + L": " + error});
        stopped = true;
        break;
      }
    }
    // Enter, Escape and clicks at the idle prompt do nothing here.
  }
  // A last idle pass and check catch failures from work done after the final token; this is
  // skipped after a stop so nothing is reported twice.
  if (!stopped) {
    ed::runIdleHook();
    check();
  }
  return errors;
}

}  // namespace host
