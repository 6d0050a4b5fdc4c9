// Saves that do not drift: every drawing file the tests hold (their
// fixtures, the fuzz corpus, the demo drawings), opened, edited as a whole
// (nothing, COPY, SCALE, EXPLODE of everything), saved, opened again and
// saved again, gives the same bytes twice. New files are covered as they
// are added.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cad/cad.h"
#include "tests/platform/cad/dxf_test_support.h"

using namespace cad;
namespace fs = std::filesystem;

namespace {

// Every drawing file under the folders the tests take drawings from.
std::vector<fs::path> drawingFiles() {
  std::vector<fs::path> files;
  for (const char* folder : {"tests/fixtures", "fuzz/corpus/dxf_roundtrip", "demo"}) {
    const fs::path root = fs::path(KIV_SOURCE_DIR) / folder;
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (ext == ".dxf" || ext == ".dwg" || folder == std::string("fuzz/corpus/dxf_roundtrip"))
        files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}


void transformAll(Database& db, const geom::Matrix3d& m) {
  for (ObjectId id : db.modelSpaceEntities())
    if (ObjectPtr<Entity> e(id, OpenMode::ForWrite); e) e->transformBy(m);
}

}  // namespace

TEST(DxfResave, EveryDrawingSavesTheSameTwiceAfterAnyEdit) {
  struct Edit {
    const char* name;
    std::function<void(Database&)> apply;
  };
  const Edit edits[] = {
      {"as read", [](Database&) {}},
      {"COPY",
       [](Database& db) {
         IdMapping map;
         ASSERT_EQ(db.deepCloneObjects(db.modelSpaceEntities(), db.modelSpaceId(), map), Status::Ok);
         for (const auto& p : map.pairs())
           if (ObjectPtr<Entity> e(p.value, OpenMode::ForWrite); p.isPrimary && e)
             e->transformBy(geom::Matrix3d::translation({12.3, -4.7, 0.9}));
       }},
      {"SCALE", [](Database& db) { transformAll(db, geom::Matrix3d::scaling(1.7, {3.1, -2.2, 0})); }},
      {"EXPLODE",
       [](Database& db) {
         for (ObjectId id : db.modelSpaceEntities()) {
           ObjectPtr<Entity> e(id, OpenMode::ForWrite);
           std::vector<std::unique_ptr<Entity>> parts;
           if (!e || e->explode(parts) != Status::Ok || parts.empty()) continue;
           for (auto& part : parts) ASSERT_EQ(db.appendToModelSpace(std::move(part)), Status::Ok);
           e->erase();
         }
       }},
  };
  const fs::path dir = cadtest::scratchDir("cad_resave_tmp");
  int opened = 0;
  for (const fs::path& file : drawingFiles()) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(file.string() + ", " + edit.name);
      Database db;
      if (db.readDxfFile(file) != Status::Ok) break;  // a file refused is no concern here
      opened += edit.name == edits[0].name;
      edit.apply(db);
      const fs::path saved = dir / "first.dxf";
      ASSERT_EQ(db.saveAs(saved), Status::Ok) << db.lastFileError();
      Database again;
      ASSERT_EQ(again.readDxfFile(saved), Status::Ok) << again.lastFileError();
      EXPECT_EQ(cadtest::firstDifference(cadtest::slurp(saved), again.dxfText()), "");
    }
  }
  EXPECT_GT(opened, 20);
}
