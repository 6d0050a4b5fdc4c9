"""Small drawings with what real files hold and a reader must keep, and a
comparison of a saved file with ezdxf's reading of the original.
    ezdxf_keep.py make CASE PATH       writes the drawing of CASE
    ezdxf_keep.py compare ORIGINAL SAVED [exact] [fresh] [encoding=E]
    ezdxf_keep.py variant NAME PATH    writes a malformed variant (see VARIANTS)
    ezdxf_keep.py layouts PATH         prints the layouts' block records
    ezdxf_keep.py polylines PATH       prints the polylines' layers and flags
    ezdxf_keep.py leaders PATH         prints the text each leader names
The comparison prints one line per difference and a summary line
"entities N differences D errors E"; it exits 1 when any. The original is
read as ezdxf reads it, its own audit applied (an ellipse of ratio above 1
has its axes swapped, as our reader does too).
"""
import io
import math
import re
import sys

import ezdxf
from ezdxf import path as ezpath


def text_of(doc):
    s = io.StringIO()
    doc.write(s)
    return s.getvalue()


def make(case):
    doc = ezdxf.new("R2007")
    msp = doc.modelspace()
    patch = []  # (pattern, replacement) applied to the text written
    if case == "xrecord102":
        xdict = doc.rootdict.add_new_dict("KIV_TEST")
        x = xdict.add_xrecord("RTVS")
        x.reset([(102, "RTVSPropertyOp0"), (70, 1), (1, "Gouraud"), (40, 2.5), (10, (1.5, 2.5, 0.0)),
                 (102, "RTVSPropertyOp1"), (90, 7), (300, "end")])
        msp.add_line((0, 0), (10, 0))
    elif case == "dimstyle340":
        ds = doc.dimstyles.get("Standard")
        ds.dxf.dimtxt = 2.5
        ds.dxf.dimasz = 2.5
        ds.dxf.dimgap = 0.625
        ds.dxf.dimdec = 4
        ds.dxf.dimexe = 1.25
        # The text style by name where its handle belongs.
        patch.append((r"(AcDbDimStyleTableRecord\n  2\nStandard\n 70\n0\n)", r"\g<1>340\nStandard\n"))
        msp.add_line((0, 0), (10, 0))
    elif case == "hatch_circle":
        h = msp.add_hatch(color=1)
        h.paths.add_edge_path().add_arc((5, 5), 2, 0, 360)
    elif case == "hatch_ellipse":
        h = msp.add_hatch(color=2)
        h.paths.add_edge_path().add_ellipse((0, 0), major_axis=(4, 1), ratio=0.5, start_angle=0, end_angle=360)
    elif case == "hatch_spline":
        h = msp.add_hatch(color=3)
        p = h.paths.add_edge_path()
        p.add_spline(control_points=[(0, 0), (2, 3), (6, 3), (8, 0)], degree=3)
        p.add_line((8, 0), (0, 0))
    elif case == "hatch_two_loops":
        h = msp.add_hatch(color=4)
        p = h.paths.add_edge_path()
        for x0 in (0, 10):
            pts = [(x0, 0), (x0 + 2, 0), (x0 + 2, 3), (x0, 3)]
            for i in range(4):
                p.add_line(pts[i], pts[(i + 1) % 4])
        q = h.paths.add_polyline_path([(20, 0), (24, 0), (24, 1, 0.5), (20, 1)], is_closed=True)
    elif case == "ellipse_ratio2":
        msp.add_ellipse((1, 2), major_axis=(-20, -20), ratio=0.5, start_param=0.3, end_param=2.0)
        patch.append((r"(AcDbEllipse\n(?:.*\n)*? 40\n)0\.5\n", r"\g<1>2.0\n"))
    elif case == "two_blocks":
        for name, r in (("PUMP", 1.0), ("VALVE", 2.0)):
            b = doc.blocks.new(name)
            b.add_circle((0, 0), r)
            b.add_polyline2d([(0, 0), (r, 0), (r, r)], close=True)
            b.add_attdef("TAG", (0, r), dxfattribs={"height": 0.5})
        ins = msp.add_blockref("PUMP", (10, 10))
        ins.add_attrib("TAG", "P-1", (10, 11))
        msp.add_blockref("VALVE", (20, 10), dxfattribs={"rotation": 30.1, "xscale": 1.7})
        msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6.25)])
        msp.add_arc((3, 4), 1.1, 17.3, 201.9)
        msp.add_text("標高 0.10", dxfattribs={"insert": (1, 1), "height": 0.35, "rotation": 12.7})
    elif case in ("trace", "zero_width_vertex", "shape_style", "dimstyle_arrows"):
        # Records of a file before 2000 that a save writes back as they were:
        # a TRACE beside a SOLID; a vertex of no width in a polyline whose
        # default widths are not 0; a shape file's style without a handle,
        # with a SHAPE drawn from it; a dimension style naming its arrow
        # blocks by name.
        doc = ezdxf.new("R12")
        msp = doc.modelspace()
        if case == "trace":
            msp.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)])
            msp.add_solid([(2, 0), (3, 0), (2, 1)])
        elif case == "zero_width_vertex":
            p = msp.add_polyline2d([], dxfattribs={"default_start_width": 0.5, "default_end_width": 0.25})
            for x, y in ((0, 0), (1, 0), (2, 1)):
                p.append_vertex((x, y))
            patch.append((r"(VERTEX\n(?:.*\n){4} 10\n1\.0\n 20\n0\.0\n 30\n0\.0\n)", r"\g<1> 40\n0.0\n 41\n0.0\n"))
        elif case == "shape_style":
            doc.styles.add_shx("ltypeshp.shx")
            msp.add_shape("BOX", (5, 5), 1.0)
            patch.append((r"(  0\nSTYLE\n)  5\n[0-9A-F]+\n(  2\n\n 70\n1\n)", r"\1\2"))
        else:
            for name in ("TICK", "DOT_BLK"):
                doc.blocks.new(name).add_line((-1, -1), (1, 1))
            doc.dimstyles.new("ARROWS", dxfattribs={"dimblk": "TICK", "dimblk1": "TICK", "dimblk2": "DOT_BLK"})
            msp.add_line((0, 0), (10, 0))
    elif case == "case_twins":
        # Two text styles whose names differ only in case; a text and the
        # dimension style name the second, by name and by handle.
        doc.styles.add("TWIN", font="simplex.shx")
        doc.dimstyles.get("Standard").dxf.dimtxsty = "TWIN"
        msp.add_text("A", dxfattribs={"style": "TWIN", "height": 0.5})
        patch.append((r"(AcDbTextStyleTableRecord\n  2\n)TWIN\n", r"\1STANDARD\n"))
        patch.append((r"(  0\nTEXT\n(?:.*\n)*?  7\n)TWIN\n", r"\1STANDARD\n"))
    elif case == "turned_block_ellipse":
        # An ellipse in a block inserted turned by -120 degrees.
        b = doc.blocks.new("OVAL")
        b.add_ellipse((1, 2), major_axis=(3, 1), ratio=0.4)
        msp.add_blockref("OVAL", (7.3, -2.9), dxfattribs={"rotation": -120.0})
    elif case == "layer_colours":
        doc.layers.add("ZERO_COLOUR", color=5)
        tc = doc.layers.add("TRUE_COLOUR", color=3)
        tc.dxf.true_color = 0x3366CC
        msp.add_line((0, 0), (1, 1), dxfattribs={"layer": "ZERO_COLOUR"})
        msp.add_line((0, 0), (2, 1), dxfattribs={"layer": "TRUE_COLOUR", "color": 0})
        msp.add_line((0, 0), (3, 1), dxfattribs={"true_color": 0xCC6633, "color": 30})
        patch.append((r"(\n  2\nZERO_COLOUR\n 70\n0\n 62\n)5\n", r"\g<1>0\n"))
    elif case == "object_data":
        # Object data running through the 1000 range, in an xrecord and in an
        # object of a kind a reader does not know (made from an xrecord), one
        # of them with a group 5 of its own data.
        xdict = doc.rootdict.add_new_dict("KIV_TEST")
        data = [(1, "head"), (1071, 7), (1010, (1.25, 2.5, 0.0)), (1000, "mid"), (1040, 0.1), (40, 2.5),
                (1005, "0"), (300, "tail")]
        xdict.add_xrecord("PLAIN").reset(data)
        xdict.add_xrecord("FILTER").reset([(1, "filter")] + data + [(5, "*")])
        patch.append((r"XRECORD(\n(?:.*\n){2,12}?100\nAcDbXrecord\n280\n1\n  1\nfilter\n)",
                      r"KIVFILTERDATA\g<1>"))
        msp.add_line((0, 0), (10, 0))
    elif case == "header_comment":
        msp.add_line((0, 0), (10, 0))
        patch.append((r"(\$ACADVER\n  1\nAC1021\n)", r"\g<1>999\na comment in the header\n"))
    elif case == "complex_linetypes":
        doc.styles.add_shx("ltypeshp.shx")
        doc.linetypes.add("GAS", pattern='A,.5,-.2,["GAS",STANDARD,S=.1,U=0.0,X=-0.1,Y=-.05],-.25',
                          description="Gas line ----GAS----", length=0.95)
        doc.linetypes.add("BOXES", pattern="A,.5,-.2,[132,ltypeshp.shx,x=-.1,s=.1],-.25",
                          description="boxes", length=0.95)
        msp.add_line((0, 0), (10, 0), dxfattribs={"linetype": "GAS"})
        msp.add_line((0, 1), (10, 1), dxfattribs={"linetype": "BOXES"})
    elif case == "numbers":
        msp.add_arc((0, 0), 2.0, 240.0, 60.3616163118)
        msp.add_arc((5, 0), 1.5, 0.1, 359.9)
        msp.add_circle((1.1, 2.2, 3.3), 0.7, dxfattribs={"extrusion": (0.6, 0.0, 0.8)})
        msp.add_arc((1.0, 0.0, 0.0), 0.7, 33.3, 77.7, dxfattribs={"extrusion": (0.0, -0.6, 0.8)})
        b = doc.blocks.new("MARK")
        b.add_circle((0, 0), 1)
        msp.add_blockref("MARK", (3, 4), dxfattribs={"rotation": 360.0})
        msp.add_text("turned", dxfattribs={"insert": (1, 1), "height": 0.35, "rotation": 359.99})
        msp.add_text("tilted", dxfattribs={"insert": (2.1, 0.3, 1.7), "height": 0.35, "rotation": 60.3616163118,
                                           "extrusion": (0.0, 0.6, 0.8)})
        msp.add_blockref("MARK", (7.7, 1.3, 0.9), dxfattribs={"rotation": 240.0, "extrusion": (0.28, 0.96, 0.0)})
    elif case == "smoothed_mesh":
        # A polygon mesh with a smoothed surface: its 3 by 3 control vertices
        # (flag 16) and the fitted ones (flag 8).
        m = msp.add_polymesh(size=(3, 3))
        for i in range(3):
            for j in range(3):
                m.set_mesh_vertex((i, j), (i, j, i * j))
        m.dxf.flags = 16 | 4
        m.dxf.m_smooth_density, m.dxf.n_smooth_density, m.dxf.smooth_type = 2, 2, 6
        for v in m.vertices:
            v.dxf.flags = 64 | 16
        for i in range(2):
            for j in range(2):
                m.append_vertex((i * 2, j * 2, 0.5), dxfattribs={"flags": 64 | 8})
    elif case == "meshes":
        # The other mesh flags: closed in M, in N, in both; a smoothed mesh
        # whose fitted vertices come first; a face mesh.
        for k, flags in enumerate((1, 32, 33)):
            m = msp.add_polymesh(size=(2, 3))
            m.dxf.flags = 16 | flags
            for i in range(2):
                for j in range(3):
                    m.set_mesh_vertex((i, j), (10 * k + i, j, i + j * 0.5))
        m = msp.add_polymesh(size=(2, 2))
        m.dxf.flags = 16 | 4 | 1
        m.dxf.m_smooth_density, m.dxf.n_smooth_density, m.dxf.smooth_type = 3, 4, 8
        for v in m.vertices:
            v.dxf.flags = 64 | 16
        for i in range(2):
            for j in range(2):
                m.set_mesh_vertex((i, j), (i, j, 1.5))
        m.insert_vertices(0, [(0.1 * i, 0.2 * i, 0.3) for i in range(3)], dxfattribs={"flags": 64 | 8})
        pf = msp.add_polyface()
        pf.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
        pf.append_face([(1, 0, 0), (2, 0, 0), (2, 1, 1)])
    elif case == "spline_fit_polyline":
        # A spline-fit 2D polyline as a CAD program leaves it: the smooth
        # type, its frame (control points, flag 16, with widths) and the
        # vertices fitted to it (flag 8); beside it a curve-fit one whose
        # vertices carry tangents (flag 2) and bulges, those the fit added
        # flag 1 as well; a spline-fit 3D polyline.
        doc.layers.add("PIPES", color=5)
        p = msp.add_polyline2d([], dxfattribs={"layer": "PIPES", "elevation": (0, 0, 1.25)})
        p.dxf.flags = 4
        p.dxf.smooth_type = 6
        p.dxf.default_start_width, p.dxf.default_end_width = 0.5, 0.25
        for x, y in ((0, 0), (3, 4), (6, -1), (9, 2)):
            p.append_vertex((x, y), dxfattribs={"flags": 16, "start_width": 0.5, "end_width": 0.25})
        for i in range(7):
            t = i / 6
            p.append_vertex((9 * t, 4 * math.sin(math.pi * t) + 0.1 * i), dxfattribs={"flags": 8})
        c = msp.add_polyline2d([], dxfattribs={"layer": "PIPES"})
        c.dxf.flags = 2 | 1
        for k, (x, y) in enumerate(((0, 10), (2, 11.5), (4, 10.1), (6, 11.9), (8, 10))):
            c.append_vertex((x, y), dxfattribs={"flags": 2 | (k % 2), "tangent": 17.5 * k + 0.3,
                                                "bulge": 0.125 * (k - 2)})
        q = msp.add_polyline3d([])
        q.dxf.flags = 8 | 4
        q.dxf.smooth_type = 5
        for x, y, z in ((0, 20, 0), (2, 22, 1), (4, 20, 2)):
            q.append_vertex((x, y, z), dxfattribs={"flags": 32 | 16})
        for i in range(5):
            q.append_vertex((i, 20 + 0.75 * i, 0.5 * i), dxfattribs={"flags": 32 | 8})
    elif case == "smoothed_mesh_order":
        # A smoothed polygon mesh whose fitted vertices (flag 8) lie among
        # its control vertices (flag 16), in runs, as one program writes it.
        m = msp.add_polymesh(size=(3, 3))
        m.dxf.flags = 16 | 4
        m.dxf.m_smooth_density, m.dxf.n_smooth_density, m.dxf.smooth_type = 2, 3, 5
        for v in m.vertices:
            v.dxf.flags = 64 | 16
        for i in range(3):
            for j in range(3):
                m.set_mesh_vertex((i, j), (i, j, 0.25 * i * j))
        for at in (6, 3):
            m.insert_vertices(at, [(0.5 * at, 0.1 * k, 0.7) for k in range(3)], dxfattribs={"flags": 64 | 8})
    elif case == "big_handles":
        # Handles of any size: the top bit set, at the top of the range.
        b = doc.blocks.new("PUMP")
        b.add_circle((0, 0), 1)
        msp.add_blockref("PUMP", (1, 1))
        msp.add_polyline3d([(0, 0, 0), (1, 2, 3)])
        msp.add_line((0, 0), (1, 0))
        patch.append((r"(  0\nLINE\n  5\n)[0-9A-F]+\n", r"\g<1>8000000000000001\n"))
        patch.append((r"(  0\nBLOCK\n  5\n)[0-9A-F]+(\n(?:.*\n){0,12}?  2\nPUMP\n)", r"\g<1>FFFFFFF000000ABC\2"))
        patch.append((r"(  2\nPUMP\n(?:.*\n)*?  0\nENDBLK\n  5\n)[0-9A-F]+\n", r"\g<1>FFFFFFFFFFFFFFFF\n"))
        patch.append((r"(  0\nVERTEX\n  5\n)[0-9A-F]+\n", r"\g<1>FFFFFFF000000001\n"))
        patch.append((r"(  0\nSEQEND\n  5\n)[0-9A-F]+\n", r"\g<1>FFFFFFF000000002\n"))
    elif case == "handleless_records":
        # Block records written without handles; what points at them (the
        # layouts, the blocks, the entities' owners) names the handles a
        # reader gives them in turn from the handle seed, as ezdxf does.
        b = doc.blocks.new("PUMP")
        b.add_circle((0, 0), 1)
        msp.add_blockref("PUMP", (1, 1))
        doc.layout("Layout1").add_line((0, 0), (5, 5))
        text = text_of(doc)
        seed = int(re.search(r"\$HANDSEED\n  5\n([0-9A-F]+)\n", text).group(1), 16)
        records = re.findall(r"  0\nBLOCK_RECORD\n  5\n([0-9A-F]+)\n330\n", text)
        text = re.sub(r"(  0\nBLOCK_RECORD\n)  5\n[0-9A-F]+\n(330\n)", r"\1\2", text)
        for i, old in enumerate(records):
            text = re.sub(r"\n(33[01]|340|350|360)\n%s\n" % old, r"\n\1\n%X\n" % (seed + i), text)
        return text
    elif case == "odd_names":
        # Names other programs write that a user could not type: a layer of
        # lights beginning with '*', blanks at either end, ':' and '?', a
        # block of a part library holding '/'.
        names = {"LAYERSTAR": "*LIGHTS", "LAYERLEAD": " lead", "LAYERTRAIL": "trail ", "LAYERCOLON": "A:B:C",
                 "LAYERASK": "why?", "BLOCKSLASH": "2/2-directional valve"}
        for k in names:
            if k.startswith("LAYER"):
                doc.layers.add(k, color=3)
                msp.add_line((0, 0), (1, len(k)), dxfattribs={"layer": k})
        b = doc.blocks.new("BLOCKSLASH")
        b.add_circle((0, 0), 1, dxfattribs={"layer": "LAYERCOLON"})
        msp.add_blockref("BLOCKSLASH", (2, 2))
        text = text_of(doc)
        for k, v in names.items():
            text = text.replace("\n%s\n" % k, "\n%s\n" % v)
        return text
    elif case == "polyface_small_faces":
        # Faces of 1 and 2 corners, as a CAD program writes them, beside a
        # triangle with a hidden edge.
        pf = msp.add_polyface()
        pf.append_face([(0, 0, 0), (1, 0, 0)])
        pf.append_face([(5, 5, 0)])
        pf.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)])
        patch.append((r"(AcDbFaceRecord\n(?:.*\n){8} 71\n1\n 72\n2\n 73\n)4\n", r"\g<1>-4\n"))
    elif case == "record_xdata":
        # Extended data on table records of every kind and on a block's
        # BLOCK record: an annotative text style, an add-on's data on another.
        for app in ("AcadAnnotative", "TCH_ARCH"):
            doc.appids.new(app)
        annotative = [(1000, "AnnotativeData"), (1002, "{"), (1070, 1), (1070, 1), (1002, "}")]
        st = doc.styles.add("ANNO", font="txt.shx")
        st.set_xdata("AcadAnnotative", annotative)
        doc.styles.add("ARCH", font="simplex.shx").set_xdata("TCH_ARCH", [(1000, "建筑"), (1070, 7), (1040, 2.5)])
        doc.layers.add("WALL").set_xdata("TCH_ARCH", [(1000, "wall layer")])
        doc.linetypes.add("DASHED2", pattern=[0.6, 0.5, -0.1], description="dashed").set_xdata(
            "TCH_ARCH", [(1070, 3)])
        b = doc.blocks.new("PUMP")
        b.add_circle((0, 0), 1)
        b.block.set_xdata("TCH_ARCH", [(1000, "pump block"), (1010, (1.0, 2.0, 0.0))])
        msp.add_blockref("PUMP", (1, 1))
        msp.add_text("A", dxfattribs={"style": "ANNO", "height": 0.5})
    elif case == "top_handseed":
        # The handle seed at the top of the range, a line holding the last
        # handle of all and one just below.
        msp.add_line((0, 0), (1, 0))
        msp.add_line((0, 1), (1, 1))
        msp.add_circle((0, 0), 2)
        patch.append((r"(\$HANDSEED\n  5\n)[0-9A-F]+\n", r"\g<1>FFFFFFFFFFFFFFFF\n"))
        patch.append((r"(  0\nLINE\n  5\n)[0-9A-F]+\n", r"\g<1>FFFFFFFFFFFFFFFF\n"))
        patch.append((r"(  0\nLINE\n  5\n)(?!FFFFFFFFFFFFFFFF)[0-9A-F]+\n", r"\g<1>FFFFFFFFFFFFFFFE\n"))
    elif case == "entities_only":
        # What a vector editor exports: the entities alone, every one with
        # the same handle.
        msp.add_line((0, 0), (1, 0))
        msp.add_circle((0, 0), 2)
        msp.add_lwpolyline([(0, 0), (1, 1), (2, 0)])
        msp.add_text("A", dxfattribs={"insert": (1, 1), "height": 0.5})
        text = text_of(doc)
        body = re.search(r"  0\nSECTION\n  2\nENTITIES\n(?:.*\n)*?  0\nENDSEC\n", text).group(0)
        body = re.sub(r"\n  5\n[0-9A-F]+\n", "\n  5\n1F\n", body)
        body = re.sub(r"\n330\n[0-9A-F]+\n", "\n", body)
        return body + "  0\nEOF\n"
    elif case in ("r12_utf8", "r12_gb2312", "r12_cp1252"):
        # R12 files that name no code page, their texts in UTF-8, in GB2312
        # (where the bytes of "水", CB AE, are UTF-8 too) and in cp1252; each
        # is written in its page (see ENCODING).
        texts = {"r12_utf8": ["café", "4xØ 18", "给水管 DN25"], "r12_gb2312": ["给水管", "水", "DN25"],
                 "r12_cp1252": ["Schranktür", "BEMAßUNG", "4xØ 18"]}[case]
        doc = ezdxf.new("R12")
        msp = doc.modelspace()
        doc.layers.add(texts[1], color=5)
        for k, t in enumerate(texts):
            msp.add_text(t, dxfattribs={"insert": (0, 3 * k), "height": 2.5, "layer": texts[1]})
        return re.sub(r"  9\n\$DWGCODEPAGE\n  3\n[^\n]*\n", "", text_of(doc))
    elif case in ("r12_shared_handles", "trailing_blanks"):
        # An R12 drawing with its tables whose entities all have one handle,
        # as some programs write them; a drawing whose structure words end
        # in blanks ("CIRCLE ", "ENDSEC ", "EOF ").
        doc = ezdxf.new("R12")
        msp = doc.modelspace()
        doc.layers.add("PIPES", color=3)
        msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "PIPES"})
        msp.add_circle((5, 5), 2.5)
        msp.add_text("DN25", dxfattribs={"insert": (1, 1), "height": 2.5, "layer": "PIPES"})
        text = text_of(doc)
        if case == "trailing_blanks":
            text = text.replace("  0\nCIRCLE\n", "  0\nCIRCLE \n").replace("  0\nEOF\n", "  0\nEOF \n")
            return text.replace("  0\nENDSEC\n", "  0\nENDSEC \n", 1)
        at = text.index("  2\nENTITIES\n")
        return text[:at] + re.sub(r"\n  5\n[0-9A-F]+\n", "\n  5\n90\n", text[at:])
    elif case == "leader_shared_handle":
        # Entities alone, from two drawings whose handles overlap: the
        # leader of the second names its own text, DN50, by a handle the
        # first drawing's text DN25 has as well.
        t25 = msp.add_mtext("DN25", dxfattribs={"insert": (0, 10), "char_height": 2.5})
        msp.add_line((0, 0), (10, 0))
        leader = msp.add_leader([(10, 0), (12, 5), (15, 5)])
        t50 = msp.add_mtext("DN50", dxfattribs={"insert": (15, 5), "char_height": 2.5})
        leader.dxf.annotation_handle = t50.dxf.handle
        leader.dxf.annotation_type = 0
        text = text_of(doc)
        body = re.search(r"  0\nSECTION\n  2\nENTITIES\n(?:.*\n)*?  0\nENDSEC\n", text).group(0)
        body = body.replace("\n%s\n" % t50.dxf.handle, "\n%s\n" % t25.dxf.handle)
        body = re.sub(r"\n330\n[0-9A-F]+\n", "\n", body)
        return body + "  0\nEOF\n"
    elif case == "handleless_taken":
        # As above, but what points at the paper space record names the
        # layer table, a number the record cannot take.
        text = make("handleless_records")
        seed = int(re.search(r"\$HANDSEED\n  5\n([0-9A-F]+)\n", text).group(1), 16)
        taken = re.search(r"  0\nTABLE\n  2\nLAYER\n  5\n([0-9A-F]+)\n", text).group(1)
        return re.sub(r"\n(33[01]|340|350|360)\n%X\n" % (seed + 1), r"\n\1\n%s\n" % taken, text)
    else:
        raise SystemExit("no case " + case)
    text = text_of(doc)
    for pattern, repl in patch:
        text, n = re.subn(pattern, repl, text, count=1)
        if n != 1:
            raise SystemExit("patch not applied: " + pattern)
    return text


EXACT = False  # every number read back as the same double
# The entities of the original have handles in common, which the save
# replaces by fresh ones: entities are paired by their place, and the
# handles they name by what those name.
FRESH = False
# The original is an R12 file: the handles ezdxf gives what R12 lacks
# (owners, layouts, a layer's material) are its own, not the file's.
R12 = False
# The bytes in which a case's file is written (and the original read).
ENCODING = {"r12_gb2312": "gbk", "r12_cp1252": "cp1252"}


# Malformed variants of the drawings above: a count the file states off by
# one from the groups that follow it. VARIANT: (case, pattern, change).
VARIANTS = {
    "polyline_vertices_up": ("hatch_two_loops", r"( 72\n\s*1\n 73\n\s*1\n 93\n)(\d+)\n", 1),
    "polyline_vertices_down": ("hatch_two_loops", r"( 72\n\s*1\n 73\n\s*1\n 93\n)(\d+)\n", -1),
    "edges_up": ("hatch_two_loops", r"( 92\n\s*\d+\n 93\n)(\d+)\n", 1),
    "edges_down": ("hatch_two_loops", r"( 92\n\s*\d+\n 93\n)(\d+)\n", -1),
    "loops_up": ("hatch_two_loops", r"(AcDbHatch\n(?:.*\n)*? 91\n)(\d+)\n", 1),
    "loops_down": ("hatch_two_loops", r"(AcDbHatch\n(?:.*\n)*? 91\n)(\d+)\n", -1),
    "knots_up": ("hatch_spline", r"( 95\n)(\d+)\n", 1),
    "control_up": ("hatch_spline", r"( 96\n)(\d+)\n", 1),
}


def variant(name):
    case, pattern, change = VARIANTS[name]
    text, n = re.subn(pattern, lambda m: m.group(1) + str(int(m.group(2)) + change) + "\n", make(case), count=1)
    if n != 1:
        raise SystemExit("variant not applied: " + name)
    return text


def close(a, b):
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b if EXACT else math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)
    if isinstance(a, (tuple, list)) and isinstance(b, (tuple, list)):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    if hasattr(a, "x") and hasattr(b, "x"):
        return close(tuple(a), tuple(b))
    return a == b


def attr(e, key):
    try:
        return getattr(e.dxf, key)
    except Exception:
        return None


def path_area(p):
    pts = list(p.flattening(0.0001))
    return abs(sum(a.x * b.y - b.x * a.y for a, b in zip(pts, pts[1:] + pts[:1])) / 2)


def hatch_paths(h):
    out = []
    for bp in h.paths:
        if bp.type == ezdxf.entities.BoundaryPathType.POLYLINE:
            out.append(("polyline", bp.path_type_flags, bp.is_closed, [tuple(v) for v in bp.vertices]))
        else:
            edges = []
            for e in bp.edges:
                d = {k: v for k, v in vars(e).items() if not k.startswith("_")}
                edges.append((type(e).__name__, d))
            out.append(("edges", bp.path_type_flags, edges))
    return out


def hatch_area(h):
    return sum(path_area(p) for p in ezpath.from_hatch(h))


def xdata_of(e):
    x = getattr(e, "xdata", None)
    return {app: [tuple(t) for t in tags] for app, tags in x.data.items()} if x else {}


def compare_xdata(a, b, where, diffs):
    xa, xb = xdata_of(a), xdata_of(b)
    if xa != xb:
        diffs.append("%s extended data %r became %r" % (where, xa, xb))


def compare_entities(a, b, where, diffs, made_up=()):
    la, lb = list(a), list(b)
    def handles(e):
        return (e.dxftype(), None if FRESH else e.dxf.handle)
    if [handles(e) for e in la] != [handles(e) for e in lb]:
        diffs.append("%s: entities %s became %s" % (
            where, [(e.dxftype(), e.dxf.handle) for e in la], [(e.dxftype(), e.dxf.handle) for e in lb]))
        return
    for ea, eb in zip(la, lb):
        compare_xdata(ea, eb, "%s %s" % (where, ea.dxftype()), diffs)
        for key, value in ea.dxfattribs().items():
            if key in made_up:
                continue
            other = attr(eb, key)
            if (FRESH and key == "handle") or (R12 and (key == "owner" or key.endswith("_handle"))):
                continue
            if FRESH and key.endswith("_handle") and value in ea.doc.entitydb:
                named = ea.doc.entitydb[value]  # the last record of that handle, as ezdxf reads it
                value = lb[la.index(named)].dxf.handle if named in la else value
            if key in ("start_param", "end_param") and other is not None:
                # The same point of the curve: parameters are angles.
                value, other = (math.cos(value), math.sin(value)), (math.cos(other), math.sin(other))
            if not same(key, value, other):
                diffs.append("%s %s %s: %r became %r" % (where, ea.dxftype(), key, value, other))
        if ea.dxftype() == "HATCH":
            pa, pb = hatch_paths(ea), hatch_paths(eb)
            if not close_paths(pa, pb):
                diffs.append("%s HATCH paths %r became %r" % (where, pa, pb))
            aa, ab = hatch_area(ea), hatch_area(eb)
            if not math.isclose(aa, ab, rel_tol=1e-6):
                diffs.append("%s HATCH area %r became %r" % (where, aa, ab))
        if ea.dxftype() in ("POLYLINE", "INSERT"):
            def subs(e):
                return [(v.dxftype(), v.dxf.handle, v.dxfattribs().get("location", v.dxfattribs().get("insert")),
                         v.dxfattribs().get("flags"), [v.dxfattribs().get("vtx%d" % k, 0) for k in range(4)])
                        for v in getattr(e, "vertices", getattr(e, "attribs", []))]
            va, vb = subs(ea), subs(eb)
            if not close(va, vb):
                diffs.append("%s %s sub-records %r became %r" % (where, ea.dxftype(), va, vb))
            elif ea.dxftype() == "POLYLINE":
                # Every value of every vertex (widths, bulges, tangents), an
                # unset one as its default.
                for k, (x, y) in enumerate(zip(ea.vertices, eb.vertices)):
                    for key in set(x.dxfattribs()) | set(y.dxfattribs()):
                        if key not in ("owner", "layer") and not close(attr(x, key), attr(y, key)):
                            diffs.append("%s POLYLINE vertex %d %s: %r became %r" % (
                                where, k, key, attr(x, key), attr(y, key)))


def close_paths(pa, pb):
    if len(pa) != len(pb):
        return False
    for x, y in zip(pa, pb):
        if x[:2] != y[:2] or len(x) != len(y):
            return False
        if x[0] == "polyline":
            if x[2] != y[2] or not close(x[3], y[3]):
                return False
            continue
        if len(x[2]) != len(y[2]):
            return False
        for (na, da), (nb, db) in zip(x[2], y[2]):
            if na != nb or da.keys() != db.keys():
                return False
            for k in da:
                if not close(list(da[k]) if isinstance(da[k], list) else da[k],
                             list(db[k]) if isinstance(db[k], list) else db[k]):
                    return False
    return True


def fresh_handles(text):
    """The text with each handle a record repeats replaced by one above all
    (ezdxf keeps one record of a handle): what our reader gives them."""
    pattern = r"\n  5\n([0-9A-Fa-f]+)(?=\n)"
    top = max([int(h, 16) for h in re.findall(pattern, text)] + [0])
    seen = set()
    def fresh(m):
        nonlocal top
        if m.group(1) not in seen:
            seen.add(m.group(1))
            return m.group(0)
        top += 1
        return "\n  5\n%X" % top
    return re.sub(pattern, fresh, text)


def twin_names(path):
    """The names two records of one table of the file have, up to case (in
    upper case): of those ezdxf keeps the last, our reader the first, which
    what named the others names (names are caseless)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    out = set()
    for body in re.findall(r"  0\nTABLE\n(.*?)  0\nENDTAB\n", text, re.S):
        names = [n.upper() for n in re.findall(r"\n  0\n\w+\n(?:.*\n)*?  2\n(.*)\n", body)]
        out |= {n for n in names if names.count(n) > 1}
    return out


TWINS = set()


def same(key, value, other):
    """close(), but for a name of twin records (see twin_names), caseless."""
    if isinstance(value, str) and isinstance(other, str) and value.upper() in TWINS:
        return value.upper() == other.upper()
    return close(value, other)


def compare(original, saved, encoding=None):
    global R12
    TWINS.update(twin_names(original))
    if FRESH:
        with open(original, encoding=encoding or "cp1252", errors="surrogateescape") as f:
            a = ezdxf.read(io.StringIO(fresh_handles(f.read())))
    else:
        a = ezdxf.readfile(original, encoding=encoding)
    R12 = a.dxfversion <= "AC1009"
    # A file before 2000 has no objects, layouts or owners: ezdxf makes them
    # up at each reading, so their handles are not compared.
    made_up = {"owner", "material_handle", "plotstyle_handle"} if R12 else set()
    # What ezdxf's audit finds in the original too (a name ezdxf would not
    # let a user make) is no fault of the save.
    before = {e.message for e in a.audit().errors}
    b = ezdxf.readfile(saved)
    audit = b.audit()
    audit.errors[:] = [e for e in audit.errors if e.message not in before]
    diffs = []
    for e in audit.errors:
        diffs.append("audit: " + e.message)
    compare_entities(a.modelspace(), b.modelspace(), "model space", diffs, made_up)
    for blk in a.blocks:
        if blk.name.startswith("*"):
            continue
        if blk.name not in b.blocks:
            diffs.append("block %s missing" % blk.name)
            continue
        other = b.blocks.get(blk.name)
        for what, x, y in (("record", blk.block_record, other.block_record), ("BLOCK", blk.block, other.block),
                           ("ENDBLK", blk.endblk, other.endblk)):
            if x.dxf.handle != y.dxf.handle and not (made_up and what == "record"):
                diffs.append("block %s %s handle %s became %s" % (blk.name, what, x.dxf.handle, y.dxf.handle))
            compare_xdata(x, y, "block %s %s" % (blk.name, what), diffs)
        compare_entities(blk, other, "block " + blk.name, diffs, made_up)
    def layouts(doc):
        return sorted((l.name, l.block_record.dxf.name, l.block_record_handle if not made_up else "")
                      for l in doc.layouts)
    if layouts(a) != layouts(b):
        diffs.append("layouts %r became %r" % (layouts(a), layouts(b)))
    for table in ("layers", "styles", "dimstyles", "appids", "linetypes"):
        ta, tb = getattr(a, table), getattr(b, table)
        for rec in ta:
            name = rec.dxf.name
            if not tb.has_entry(name):
                diffs.append("%s %s missing" % (table, name))
                continue
            other = tb.get(name)
            compare_xdata(rec, other, "%s %s" % (table, name), diffs)
            if table == "linetypes" or name.upper() in TWINS:
                continue  # their patterns are compared below; of twins ezdxf keeps another
            if made_up and not name:
                continue  # a shape file's style: before 2000 it may have no handle, which ezdxf makes up
            for key, value in rec.dxfattribs().items():
                if key in made_up or key == "owner" or (R12 and (key == "handle" or key.endswith("_handle"))):
                    continue
                if table == "layers" and key == "color" and value == 0:
                    value = 7  # no colour of a layer (ezdxf refuses to set it): made 7, with a notice
                if key == "dimtxsty_handle" and not re.fullmatch("[0-9A-Fa-f]+", str(value)):
                    value = a.styles.get(value).dxf.handle  # named instead of its handle
                if not same(key, value, attr(other, key)):
                    diffs.append("%s %s %s: %r became %r" % (table, name, key, value, attr(other, key)))
    for x in a.objects:
        if not isinstance(x, ezdxf.entities.DXFTagStorage):
            continue
        y = b.entitydb.get(x.dxf.handle)
        ta = [tuple(t) for sub in x.xtags.subclasses[1:] for t in sub]
        tb = [tuple(t) for sub in y.xtags.subclasses[1:] for t in sub] if y is not None else None
        if y is None or y.dxftype() != x.dxftype() or ta != tb:
            diffs.append("%s %s: %r became %r" % (x.dxftype(), x.dxf.handle, ta, tb))
    for lt in a.linetypes:
        other = b.linetypes.get(lt.dxf.name) if b.linetypes.has_entry(lt.dxf.name) else None
        def pattern(x):
            # (before 2000, ezdxf keeps a record's handle among them)
            return [tuple(t) for t in x.pattern_tags.tags if not (made_up and t.code == 5)] if x.pattern_tags else []
        pa = pattern(lt)
        pb = pattern(other) if other is not None else []
        if other is None or pa != pb:
            diffs.append("linetype %s: %r became %r" % (lt.dxf.name, pa, pb))
    for x in a.objects.query("XRECORD"):
        y = b.entitydb.get(x.dxf.handle)
        if y is None or y.dxftype() != "XRECORD":
            diffs.append("xrecord %s missing" % x.dxf.handle)
        elif [tuple(t) for t in x.tags] != [tuple(t) for t in y.tags]:
            diffs.append("xrecord %s: %r became %r" % (x.dxf.handle, list(x.tags), list(y.tags)))
    for d in diffs:
        print(d)
    print("entities %d differences %d errors %d" % (len(b.modelspace()), len(diffs), len(audit.errors)))
    return 1 if diffs else 0


def polylines(path):
    """Prints each POLYLINE of model space: its layer, flags, smooth type and
    the flags of its vertices; then the audit's errors."""
    doc = ezdxf.readfile(path)
    errors = len(doc.audit().errors)
    for p in doc.modelspace().query("POLYLINE"):
        print("%s %d %d %s" % (p.dxf.layer, p.dxf.flags, p.dxf.get("smooth_type", 0),
                               ",".join(str(v.dxf.flags) for v in p.vertices)))
    print("errors %d" % errors)
    return 1 if errors else 0


def leaders(path):
    """Prints the text of the MTEXT each LEADER of model space names, and
    the audit's errors."""
    doc = ezdxf.readfile(path)
    errors = len(doc.audit().errors)
    for e in doc.modelspace().query("LEADER"):
        named = doc.entitydb.get(e.dxf.get("annotation_handle", "0"))
        print("LEADER %s" % (named.text if named is not None and named.dxftype() == "MTEXT" else "-"))
    print("errors %d" % errors)
    return 1 if errors else 0


def layouts(path):
    """Prints each layout with its block record, and the audit's errors."""
    doc = ezdxf.readfile(path)
    errors = len(doc.audit().errors)
    for name in doc.layout_names_in_taborder():
        print("%s %s" % (name, doc.layouts.get(name).block_record.dxf.name))
    print("errors %d" % errors)
    return 1 if errors else 0


if __name__ == "__main__":
    if sys.argv[1] == "layouts":
        sys.exit(layouts(sys.argv[2]))
    if sys.argv[1] == "polylines":
        sys.exit(polylines(sys.argv[2]))
    if sys.argv[1] == "leaders":
        sys.exit(leaders(sys.argv[2]))
    if sys.argv[1] in ("make", "variant"):
        with open(sys.argv[3], "w", encoding=ENCODING.get(sys.argv[2], "utf-8")) as f:
            f.write(make(sys.argv[2]) if sys.argv[1] == "make" else variant(sys.argv[2]))
        sys.exit(0)
    options = sys.argv[4:]
    EXACT = "exact" in options
    FRESH = "fresh" in options
    encoding = next((o[len("encoding="):] for o in options if o.startswith("encoding=")), None)
    sys.exit(compare(sys.argv[2], sys.argv[3], encoding))
