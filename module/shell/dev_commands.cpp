#include "module/shell/dev_commands.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "module/shell/command_table.h"
#include "module/toolkit/globals.h"
#include "module/toolkit/shown_path.h"
#include "module/toolkit/project_paths.h"
#include "module/toolkit/table_lib.h"
#include "module/toolkit/entities.h"
#include "module/toolkit/strings.h"
#include "module/toolkit/typed_values.h"
#include "platform/cad/database.h"
#include "platform/cad/entities.h"
#include "platform/cad/object.h"
#include "platform/cad/tables.h"
#include "platform/cad/undo.h"
#include "platform/editor/commands.h"
#include "platform/editor/document.h"
#include "platform/editor/prompts.h"
#include "platform/editor/status.h"
#include "platform/editor/cmdline.h"
#include "platform/os/os.h"

DevDrawingFiles& devDrawingFiles() {
  static DevDrawingFiles files;
  return files;
}

namespace {

using geom::Point2d;
using geom::Point3d;

// The bulge of the warning sign's rounded corners.
constexpr double kCornerBulge = 2.0 / 3.0;
constexpr double kSideLength = 60.0;
// Chord of each rounded corner, and the height of the bottom side: the sign
// sits about the block origin with the exclamation mark inside it.
constexpr double kCornerChord = 10.0;
constexpr double kBottomY = -17.0;

std::unique_ptr<cad::Polyline> warningTriangle() {
  // Sides run counter-clockwise at 0, 120 and 240 degrees; each corner is an
  // arc whose chord points halfway between the two sides, so the outline
  // closes and the arcs bulge outwards.
  const double c60 = 0.5, s60 = 0.8660254037844386;
  Point2d p0(-kSideLength / 2, kBottomY);
  Point2d p1(kSideLength / 2, kBottomY);
  Point2d p2(p1.x + kCornerChord * c60, p1.y + kCornerChord * s60);
  Point2d p3(p2.x - kSideLength * c60, p2.y + kSideLength * s60);
  Point2d p4(p3.x - kCornerChord, p3.y);
  Point2d p5(p4.x - kSideLength * c60, p4.y - kSideLength * s60);
  auto pl = std::make_unique<cad::Polyline>();
  const Point2d pts[] = {p0, p1, p2, p3, p4, p5};
  const double bulges[] = {0, kCornerBulge, 0, kCornerBulge, 0, kCornerBulge};
  for (unsigned i = 0; i < 6; ++i) pl->addVertexAt(i, pts[i], bulges[i], 2, 2);
  pl->setClosed(true);
  return pl;
}

std::unique_ptr<cad::Polyline> stroke() {
  auto pl = std::make_unique<cad::Polyline>();
  pl->addVertexAt(0, Point2d(0, 20), 0, 8, 0);
  pl->addVertexAt(1, Point2d(0, -4), 0, 0, 0);
  return pl;
}

// A filled dot: a closed polyline of two half circles of diameter 4, width 4.
std::unique_ptr<cad::Polyline> dot(double y) {
  auto pl = std::make_unique<cad::Polyline>();
  pl->addVertexAt(0, Point2d(-2, y), 1, 4, 4);
  pl->addVertexAt(1, Point2d(2, y), 1, 4, 4);
  pl->setClosed(true);
  return pl;
}

void ensurePromptLayer(cad::Database* db) {
  cad::ObjectPtr<cad::LayerTable> layers(db->layerTableId(), cad::OpenMode::ForRead);
  if (!layers || layers->has(kPromptRecordName)) return;
  if (layers.get()->upgradeOpen() != cad::Status::Ok) return;
  auto rec = std::make_unique<cad::LayerRecord>();
  rec->setName(kPromptRecordName);
  rec->setColor(cad::Color::fromIndex(1));
  rec->setIsOff(false);
  rec->setIsFrozen(false);
  rec->setIsLocked(false);
  rec->setVPDFLT(false);
  cad::ObjectId id;
  cad::LayerRecord* raw = rec.get();
  if (layers->add(std::move(rec), &id) == cad::Status::Ok) raw->close();
}

void ensurePromptBlock(cad::Database* db) {
  cad::ObjectId blockId;
  {
    cad::ObjectPtr<cad::BlockTable> blocks(db->blockTableId(), cad::OpenMode::ForRead);
    if (!blocks || blocks->has(kPromptRecordName)) return;
    if (blocks.get()->upgradeOpen() != cad::Status::Ok) return;
    auto rec = std::make_unique<cad::BlockRecord>();
    rec->setName(kPromptRecordName);
    cad::BlockRecord* raw = rec.get();
    if (blocks->add(std::move(rec), &blockId) != cad::Status::Ok) return;
    raw->close();
  }
  cad::ObjectPtr<cad::BlockRecord> block(blockId, cad::OpenMode::ForWrite);
  if (!block) return;
  std::unique_ptr<cad::Polyline> parts[] = {warningTriangle(), stroke(), dot(20), dot(-12)};
  for (auto& part : parts) {
    cad::Polyline* raw = part.get();
    if (block->appendEntity(std::move(part)) == cad::Status::Ok) raw->close();
  }
}

// A developer test command changes data the user relies on (a library of
// the installation, a drawing file): it says first what it will change and
// goes on only when the user answers "Y". Enter, Escape or "N" change
// nothing, and say so.
bool confirmDevCommand(const std::wstring& what) {
  ed::initGet(0, L"Yes No _Yes No");
  std::wstring answer;
  const int rc = ed::getKeyword(L"\n开发测试命令：" + what + L"。继续吗？[是(Y)/否(N)] <否>:", answer);
  if (rc == ed::kNormal && answer == L"Yes") return true;
  ed::printText(L"\n未作任何修改。");
  return false;
}

// U of the running command's step puts back what a developer command changed
// outside the drawing: takeBack does it, check answers why it cannot be
// (empty when it can). Outside a command (no step open) nothing is kept.
void takenBackByU(std::function<std::wstring()> check, std::function<void()> takeBack) {
  if (cad::Database* db = ed::curDatabase())
    cad::addUndoCompanion(*db, {std::move(check),
                                [takeBack = std::move(takeBack)] {
                                  takeBack();
                                  return std::wstring();
                                },
                                {}});
}

std::wstring withoutLeadingBlanks(const std::wstring& s) {
  size_t i = s.find_first_not_of(L" \t\r\n\f\v");
  return i == std::wstring::npos ? std::wstring() : s.substr(i);
}

}  // namespace

void CmdKivGetPoint() {
  cad::Database* db = cad::workingDatabase();
  if (!db) return;
  ensurePromptLayer(db);
  ensurePromptBlock(db);
  cad::ObjectId blockId;
  {
    cad::ObjectPtr<cad::BlockTable> blocks(db->blockTableId(), cad::OpenMode::ForRead);
    if (blocks) blockId = blocks->getAt(kPromptRecordName);
  }
  if (blockId.isNull()) return;
  auto* ref = new cad::BlockReference(Point3d(0, 0, 0), blockId);
  if (!AppendToModelSpace(ref, kPromptRecordName, db).isNull()) {
    ref->close();
    ed::printText(L"\n已在原点插入标记块“" + std::wstring(kPromptRecordName) + L"”(U可撤销)。");
  }
}

void CmdKivWriteDwg() {
  const std::wstring source = devDrawingFiles().graph;
  if (!confirmDevCommand(L"把文件" + source + L"装入图形库中“卷闸门#”一行的图形(U不能撤销)")) return;
  tablelib::Handle h = tablelib::OpenDb(GraphLibraryPath());
  if (!h) return;
  bool edited = false;
  for (tablelib::First(h); !tablelib::Eof(h); tablelib::Next(h)) {
    if (withoutLeadingBlanks(tablelib::FieldAsString(h, L"名称")) != L"卷闸门#") continue;
    // A missing file would empty the row's figure: leave the row alone.
    if (!os::isFile(source)) {
      ed::print(L"\n文件不存在: %s", source.c_str());
      break;
    }
    tablelib::Edit(h);
    tablelib::LoadFromFile(h, L"图形", source);
    edited = true;
    break;
  }
  if (edited && tablelib::Post(h))
    ed::printText(L"\n已把" + source + L"装入图形库“卷闸门#”的图形。");
  else if (!edited)
    ed::printText(L"\n图形库中没有“卷闸门#”，未作任何修改。");
  tablelib::Close(h);
}

void CmdKivReadDwg() {
  const DevDrawingFiles& files = devDrawingFiles();
  if (!confirmDevCommand(L"读入" + files.graph33 + L"，加上测试扩展记录后另存为" + files.graph)) return;
  auto side = std::make_unique<cad::Database>(false);
  if (side->readDwgFile(os::nativePath(files.graph33)) != cad::Status::Ok) {
    ed::print(L"\n读取图形失败: %s", files.graph33.c_str());
    return;
  }
  {
    cad::ObjectPtr<cad::Dictionary> nod(side->namedObjectsDictionaryId(), cad::OpenMode::ForWrite);
    if (!nod) return;
    cad::ObjectId dictId = nod->getAt(kTestXrecordKey);
    if (dictId.isNull()) {
      auto created = std::make_unique<cad::Dictionary>();
      cad::Dictionary* raw = created.get();
      if (nod->setAt(kTestXrecordKey, std::move(created), &dictId) == cad::Status::Ok) raw->close();
    }
    nod.close();
    cad::ObjectPtr<cad::Dictionary> dict(dictId, cad::OpenMode::ForWrite);
    if (!dict) return;
    auto xrec = std::make_unique<cad::Xrecord>();
    xrec->setFromRbChain({cad::TypedValue(1, L"This is a test Xrecord list"),
                          cad::TypedValue(10, Point3d(1, 2, 0)), cad::TypedValue(40, 3.14159),
                          cad::TypedValue(50, 3.14159), cad::TypedValue(62, 1), cad::TypedValue(70, 180)});
    cad::Xrecord* raw = xrec.get();
    cad::ObjectId xid;
    if (dict->setAt(kTestXrecordKey, std::move(xrec), &xid) == cad::Status::Ok) raw->close();
  }
  // U puts back the file that was there before (or removes the new one).
  const std::filesystem::path target = os::nativePath(files.graph);
  std::error_code ec;
  const bool existed = std::filesystem::is_regular_file(target, ec);
  std::string before;
  if (existed) {
    std::ifstream in(target, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (side->saveAs(target) != cad::Status::Ok) {
    ed::print(L"\n保存图形失败: %s", files.graph.c_str());
    return;
  }
  ed::printText(L"\n已写入" + files.graph + L"(U可撤销)。");
  takenBackByU([] { return std::wstring(); },
               [target, existed, before] {
                 std::error_code e;
                 if (!existed) {
                   std::filesystem::remove(target, e);
                   return;
                 }
                 std::ofstream(target, std::ios::binary | std::ios::trunc) << before;
               });
}

namespace {

constexpr int kBackgroundChars = 409600;

// Writes the texts back into the field 背景 of the library's rows, in row
// order; false when a row could not be written.
bool writeBackgrounds(const std::wstring& path, const std::vector<std::wstring>& texts) {
  tablelib::Handle h = tablelib::OpenDb(path);
  if (!h) return false;
  bool whole = true;
  std::size_t i = 0;
  for (tablelib::First(h); !tablelib::Eof(h) && i < texts.size(); tablelib::Next(h), ++i) {
    tablelib::Edit(h);
    tablelib::WriteAsString(h, L"背景", texts[i]);
    whole = tablelib::Post(h) && whole;
  }
  tablelib::Close(h);
  return whole;
}

}  // namespace

void CmdKivGjType() {
  const std::wstring path = GjLibraryPath();
  if (!confirmDevCommand(L"在构件库" + ShownPath(path) + L"每一行的“背景”末尾追加一行“区域”(U可撤销)")) return;
  std::vector<std::wstring> before, after;
  {
    tablelib::Handle h = tablelib::OpenDb(path);
    if (!h) {
      ed::printText(L"\n构件库无法打开，未作任何修改。");
      return;
    }
    for (tablelib::First(h); !tablelib::Eof(h); tablelib::Next(h)) {
      before.push_back(tablelib::FieldAsString(h, L"背景", kBackgroundChars));
      after.push_back(before.back() + L"\r\n区域");
    }
    tablelib::Close(h);
  }
  if (!writeBackgrounds(path, after)) {
    writeBackgrounds(path, before);
    RefuseCommand(L"构件库无法写入，已恢复原样");
    return;
  }
  ed::printText(L"\n已在构件库" + std::to_wstring(after.size()) + L"行的“背景”末尾追加“区域”(U可撤销)。");
  takenBackByU([] { return std::wstring(); }, [path, before] { writeBackgrounds(path, before); });
}
