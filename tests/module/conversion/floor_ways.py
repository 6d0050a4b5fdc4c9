# Writes a copy of a floor drawing another way, as designers send the same
# floor: python3 floor_ways.py WAY IN OUT
#   metres: $INSUNITS 6, every coordinate and size /1000 (blocks included);
#           a drawing in metres already is its own metres copy;
#   r12:    the same records written R12 (LWPOLYLINE as POLYLINE, MTEXT as
#           TEXT, leaders as their lines and texts: R12 has no leaders);
#   block:  the model space's curves moved into a block PIPES, inserted
#           last (the script explodes it first).
# A record of a kind a way cannot write fails the copy, naming the kind.
import sys
import ezdxf
from ezdxf.math import Matrix44, Vec3

way, source, target = sys.argv[1:4]
doc = ezdxf.readfile(source)
CURVES = ("LINE", "LWPOLYLINE", "POLYLINE", "ARC")


def owners(d):
    yield d.modelspace()
    for b in d.blocks:
        if not b.name.startswith("*"):
            yield b


def to_metres():
    if doc.header.get("$INSUNITS", 0) == 6:
        doc.saveas(target, encoding="utf-8")
        return
    k = 0.001
    m = Matrix44.scale(k)
    doc.header["$INSUNITS"] = 6
    for layout in owners(doc):
        if layout.name not in ("*Model_Space",) and hasattr(layout, "block"):
            layout.block.dxf.base_point = Vec3(layout.block.dxf.base_point) * k
        for e in layout:
            if e.dxftype() == "INSERT":
                # The block is drawn in metres too: only its place moves.
                e.dxf.insert = Vec3(e.dxf.insert) * k
                for a in e.attribs:
                    a.transform(m)
            else:
                e.transform(m)
    doc.saveas(target, encoding="utf-8")


def to_r12():
    out = ezdxf.new("R12")
    unit = 0.001 if doc.header.get("$INSUNITS", 0) == 6 else 1.0
    for layer in doc.layers:
        if layer.dxf.name not in out.layers:
            out.layers.add(layer.dxf.name, color=layer.dxf.color)

    def base(e):
        a = {"layer": e.dxf.layer}
        for k in ("color", "linetype"):
            if e.dxf.hasattr(k):
                a[k] = e.dxf.get(k)
        return a

    def text(to, e, s, insert, height, rotation=0.0, halign=0, valign=0):
        a = base(e)
        a.update({"height": height, "rotation": rotation, "insert": insert})
        t = to.add_text(s, dxfattribs=a)
        if halign or valign:
            t.dxf.halign, t.dxf.valign, t.dxf.align_point = halign, valign, insert

    def copy(to, e):
        kind = e.dxftype()
        if kind == "LINE":
            to.add_line(e.dxf.start, e.dxf.end, dxfattribs=base(e))
        elif kind == "ARC":
            to.add_arc(e.dxf.center, e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle, dxfattribs=base(e))
        elif kind == "CIRCLE":
            to.add_circle(e.dxf.center, e.dxf.radius, dxfattribs=base(e))
        elif kind == "LWPOLYLINE":
            a = base(e)
            w = e.dxf.const_width if e.dxf.hasattr("const_width") else 0
            if w:
                a["default_start_width"] = a["default_end_width"] = w
            a["elevation"] = (0, 0, e.dxf.elevation) if e.dxf.hasattr("elevation") else (0, 0, 0)
            to.add_polyline2d(list(e.get_points("xyseb")), format="xyseb", close=e.closed, dxfattribs=a)
        elif kind == "POLYLINE":
            a = base(e)
            if e.is_3d_polyline:
                to.add_polyline3d([v.dxf.location for v in e.vertices], close=e.is_closed, dxfattribs=a)
            else:
                pts = [(v.dxf.location.x, v.dxf.location.y, v.dxf.start_width, v.dxf.end_width, v.dxf.bulge)
                       for v in e.vertices]
                to.add_polyline2d(pts, format="xyseb", close=e.is_closed, dxfattribs=a)
        elif kind == "TEXT":
            a = base(e)
            for k in ("height", "rotation", "insert", "halign", "valign", "align_point", "width"):
                if e.dxf.hasattr(k):
                    a[k] = e.dxf.get(k)
            to.add_text(e.dxf.text, dxfattribs=a)
        elif kind == "MTEXT":
            # The top of the text at the MTEXT's point, aligned as attached.
            att = e.dxf.get("attachment_point", 1)
            halign = (att - 1) % 3
            valign = 3 - (att - 1) // 3
            lines = e.plain_text().split("\n")
            h = e.dxf.get("char_height", 2.5)
            ins = Vec3(e.dxf.insert)
            for i, s in enumerate(lines):
                text(to, e, s, ins - Vec3(0, 1.667 * h * i, 0), h, e.get_rotation(), halign, valign)
        elif kind in ("LEADER", "MULTILEADER"):
            for v in e.virtual_entities():
                if v.dxftype() in ("LINE", "LWPOLYLINE", "POLYLINE", "MTEXT", "TEXT", "SOLID", "INSERT"):
                    copy(to, v)
        elif kind == "SPLINE":
            # R12 has no splines: a designer's R12 copy holds the curve as a
            # fine polyline.
            try:
                points = [(p.x, p.y) for p in e.construction_tool().flattening(0.001 * unit)]
            except ZeroDivisionError:
                raise SystemExit("floor_ways.py: this SPLINE cannot be flattened for R12")
            to.add_polyline2d(points, dxfattribs=base(e))
        elif kind == "SOLID":
            to.add_solid([e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx2, e.dxf.vtx3], dxfattribs=base(e))
        elif kind == "POINT":
            to.add_point(e.dxf.location, dxfattribs=base(e))
        elif kind == "ATTDEF":
            a = base(e)
            for k in ("height", "rotation", "insert", "flags"):
                if e.dxf.hasattr(k):
                    a[k] = e.dxf.get(k)
            to.add_attdef(e.dxf.tag, text=e.dxf.text, dxfattribs=a)
        elif kind == "INSERT":
            a = base(e)
            for k in ("xscale", "yscale", "zscale", "rotation"):
                if e.dxf.hasattr(k):
                    a[k] = e.dxf.get(k)
            r = to.add_blockref(e.dxf.name, e.dxf.insert, dxfattribs=a)
            for t in e.attribs:
                b = base(t)
                for k in ("height", "rotation", "flags"):
                    if t.dxf.hasattr(k):
                        b[k] = t.dxf.get(k)
                r.add_attrib(t.dxf.tag, t.dxf.text, t.dxf.insert, dxfattribs=b)
        else:
            raise SystemExit("floor_ways.py: no R12 form for a " + kind)

    for b in doc.blocks:
        if b.name.startswith("*"):
            continue
        nb = out.blocks.new(b.name, base_point=b.block.dxf.base_point)
        for e in b:
            copy(nb, e)
    for e in doc.modelspace():
        copy(out.modelspace(), e)
    # Written as a Chinese designer's R12 file is: in code page 936.
    out.encoding = "gbk"
    out.saveas(target)


def to_block():
    msp = doc.modelspace()
    pipes = doc.blocks.new("PIPES")
    at = Vec3(1000, 500, 0)
    moved = [e for e in msp if e.dxftype() in CURVES]
    if not moved:
        raise SystemExit("floor_ways.py: no curve to move into a block")
    for e in moved:
        msp.unlink_entity(e)
        e.transform(Matrix44.translate(-at.x, -at.y, 0))
        pipes.add_entity(e)
    msp.add_blockref("PIPES", at)
    doc.saveas(target, encoding="utf-8")


{"metres": to_metres, "r12": to_r12, "block": to_block}[way]()
