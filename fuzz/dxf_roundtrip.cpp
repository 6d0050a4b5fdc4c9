// The DXF reader on any bytes: a file it takes is saved and read again, and
// the drawing read back must save to the very same bytes (nothing lost or
// moved on the way, the header's extents included).
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_util.h"
#include "platform/cad/database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& dir = fuzz::scratchDir();
  const auto in = dir / "in.dxf", out = dir / "out.dxf";
  fuzz::writeBytes(in, fuzz::asText(data, size));

  cad::Database db(false);
  if (db.readDxfFile(in) != cad::Status::Ok) return 0;
  FUZZ_CHECK(db.saveAs(out) == cad::Status::Ok, "the drawing read cannot be saved");
  std::ostringstream saved;
  saved << std::ifstream(out, std::ios::binary).rdbuf();

  cad::Database again(false);
  FUZZ_CHECK(again.readDxfFile(out) == cad::Status::Ok, "the saved drawing is refused: " + again.lastFileError());
  const std::string first = saved.str(), second = again.dxfText();
  FUZZ_CHECK(first == second, "the drawing changed on its way through a file: " + fuzz::firstDifference(first, second));
  return 0;
}
