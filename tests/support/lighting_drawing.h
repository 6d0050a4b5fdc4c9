// Pieces that the end-to-end tests of lighting circuits share: the head of
// the Python text (ezdxf) that draws such a floor, and the script lines that
// convert one circuit's lines into wire and conduit.
#pragma once

#include <initializer_list>
#include <string>

namespace kivtest {

// The head of a drawing in millimetres with the given layers, saved at the
// given version, and `block(name, hw, hh)`, which defines a block drawn as
// a rectangle of half-width hw and half-height hh about its base point.
inline std::string
LightingDrawingHead(std::initializer_list<const char *> layers,
                    const char *version = "R2010") {
  std::string names;
  for (const char *layer : layers)
    names += std::string(names.empty() ? "" : ", ") + "\"" + layer + "\"";
  return std::string("\nimport sys\nimport ezdxf\ndoc = ezdxf.new(\"") +
         version +
         "\")\n"
         "doc.header[\"$INSUNITS\"] = 4\n"
         "msp = doc.modelspace()\n"
         "for name in (" +
         names + (layers.size() == 1 ? "," : "") +
         "):\n"
         "    doc.layers.add(name)\n"
         "def block(name, hw, hh):\n"
         "    b = doc.blocks.new(name)\n"
         "    b.add_lwpolyline([(-hw, -hh), (hw, -hh), (hw, hh), (-hw, hh)], "
         "close=True)\n";
}

// PipeLineConv of the circuit whose line is picked at `at` ("x,y"): `wires`
// BV-2.5 lighting wires in PC20 conduit at 2800, then the conversion, the
// rebuild and the take-off.
inline std::string LightingWireConversion(const std::string &at, int wires) {
  return "PipeLineConv\n.click 364\n.pick " + at +
         "\n.rclick\n.click 270\n.select 250 1\n.click 368\n"
         ".select 266 照明导线\n.set 262 BV-2.5\n.set 264 " +
         std::to_string(wires) +
         "\n.select 267 导管\n.set 263 PC20\n.set 265 2800\n.check 275 "
         "1\n.click 240\n"
         ".click 366\n.expect 转换结束\nGjRebuildAll\nZebTotalAll\n";
}

} // namespace kivtest
