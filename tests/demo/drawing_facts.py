"""Prints the component entities of a saved drawing, one line each:
layer, handle, type, the first "属性" line, the "编号", the start elevation
of its "特殊" data (起点标高 or 标高), then the points
(polyline vertices or the insertion point) as x,y pairs, tab separated.
Read with ezdxf, independently of the drawing code that wrote the file."""
import sys

import ezdxf


def main(path, layers):
    doc = ezdxf.readfile(path)
    for e in doc.modelspace():
        if e.dxf.layer not in layers:
            continue
        attrs, number, start = [], "", ""
        if e.xdata:
            for app, tags in e.xdata.data.items():
                values = [t.value for t in tags if t.code == 1000]
                if app == "属性":
                    attrs = values
                elif app == "编号" and values:
                    number = values[0]
                elif app == "特殊":
                    for v in values:
                        if v.startswith("起点标高=") or v.startswith("标高="):
                            start = v.split("=", 1)[1]
        if e.dxftype() == "LWPOLYLINE":
            points = [(p[0], p[1]) for p in e.get_points("xy")]
        elif e.dxftype() in ("INSERT", "TEXT"):
            points = [(e.dxf.insert.x, e.dxf.insert.y)]
        else:
            continue
        print("\t".join([e.dxf.layer, e.dxf.handle, e.dxftype(), attrs[0] if attrs else "", number, start]
                        + ["%g,%g" % p for p in points]))


if __name__ == "__main__":
    main(sys.argv[1], set(sys.argv[2].split(",")))
