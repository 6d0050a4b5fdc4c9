"""Reads saved floor drawings with ezdxf, independently of the module's own
code, for the floor, Escape and through-pipe tests.

    floor_state.py layers SAVE0 SAVE1 [SAVE2 ...]
        compares each save of a drawing with the one before it and prints
        one line per difference, "N: ..." for save N: a current layer
        (CLAYER) that changed, a layer of the earlier save whose colour
        (index or true colour) changed or that is gone; exits 1 when any.
    floor_state.py through FILE LAYER NUMBER
        prints "x,y,start,end" (start and end as stored, floor-relative) for
        each through pipe (特殊 类型=贯通管) of the number on the layer.
    floor_state.py count FILE LAYER
        prints how many entities of model space stand on the layer.
    floor_state.py at FILE LAYER X Y
        prints the elevation (z) of each block reference on the layer that
        stands within 10 of (X, Y) in plan, lowest first.
"""
import sys

import ezdxf


def xdata_lines(entity, app):
    try:
        return [str(v) for code, v in entity.get_xdata(app) if code == 1000]
    except ezdxf.DXFValueError:
        return []


def value(lines, key):
    for line in lines:
        if line.startswith(key + "="):
            return line[len(key) + 1:]
    return ""


def layer_colours(doc):
    out = {}
    for layer in doc.layers:
        true_colour = layer.dxf.get("true_color")
        out[layer.dxf.name] = (abs(layer.dxf.color), true_colour)
    return out


def layer_state(path):
    doc = ezdxf.readfile(path)
    return doc.header.get("$CLAYER"), layer_colours(doc)


def layers(*paths):
    diffs = []
    states = [layer_state(p) for p in paths]
    for n in range(1, len(states)):
        (clayer0, colours0), (clayer1, colours1) = states[n - 1], states[n]
        if clayer0 != clayer1:
            diffs.append(f"{n}: CLAYER {clayer0} -> {clayer1}")
        for name, colour in colours0.items():
            if name not in colours1:
                diffs.append(f"{n}: layer {name} gone")
            elif colours1[name] != colour:
                diffs.append(f"{n}: layer {name} colour {colour} -> {colours1[name]}")
    for d in diffs:
        print(d)
    return 1 if diffs else 0


def through(path, layer, number):
    doc = ezdxf.readfile(path)
    rows = []
    for e in doc.modelspace().query(f'INSERT[layer=="{layer}"]'):
        special = xdata_lines(e, "特殊")
        if value(special, "类型") != "贯通管" or xdata_lines(e, "编号")[:1] != [number]:
            continue
        p = e.dxf.insert
        rows.append(f"{p.x:.0f},{p.y:.0f},{float(value(special, '起点标高')):.0f},"
                    f"{float(value(special, '终点标高')):.0f}")
    for r in sorted(rows):
        print(r)
    return 0


def count(path, layer):
    doc = ezdxf.readfile(path)
    print(len(doc.modelspace().query(f'*[layer=="{layer}"]')))
    return 0


def at(path, layer, x, y):
    doc = ezdxf.readfile(path)
    x, y = float(x), float(y)
    zs = []
    for e in doc.modelspace().query(f'INSERT[layer=="{layer}"]'):
        p = e.dxf.insert
        if (p.x - x) ** 2 + (p.y - y) ** 2 <= 100.0:
            zs.append(p.z)
    for z in sorted(zs):
        print(f"{z:.0f}")
    return 0


if __name__ == "__main__":
    what, args = sys.argv[1], sys.argv[2:]
    sys.exit({"layers": layers, "through": through, "count": count, "at": at}[what](*args))
