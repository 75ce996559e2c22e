"""Reads an exported file back with readers nobody here wrote and prints
what they found as JSON. Run by the export tests with /usr/bin/python3.

  xls_readback.py FILE.xls     the sheet names, every cell of the first
                               sheet (text, number with its display
                               format, or empty) and xlrd's complaints
  xls_readback.py --csv FILE   the rows of a UTF-8 comma-separated file
  xls_readback.py --stream FILE
                               length and SHA-256 of the "Workbook" stream
                               of a compound document
"""
import csv
import hashlib
import io
import json
import sys


def workbook(path):
    import xlrd
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, logfile=log)
    sheet = book.sheet_by_index(0)
    rows = []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append(None)
            elif cell.ctype == xlrd.XL_CELL_TEXT:
                row.append({"t": cell.value})
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                xf = book.xf_list[cell.xf_index]
                row.append({"n": cell.value, "f": book.format_map[xf.format_key].format_str})
            else:
                row.append({"other": repr(cell.value)})
        rows.append(row)
    return {"sheets": book.sheet_names(), "rows": rows, "log": log.getvalue()}


def text(path):
    with open(path, encoding="utf-8", newline="") as f:
        raw = f.read()
    return {"bom": raw.startswith("\ufeff"), "rows": list(csv.reader(io.StringIO(raw.lstrip("\ufeff"), newline="")))}


def stream(path):
    from xlrd import compdoc
    log = io.StringIO()
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read(), logfile=log)
    data = doc.get_named_stream("Workbook")
    return {"size": len(data), "sha256": hashlib.sha256(data).hexdigest(), "log": log.getvalue()}


if sys.argv[1] == "--csv":
    result = text(sys.argv[2])
elif sys.argv[1] == "--stream":
    result = stream(sys.argv[2])
else:
    result = workbook(sys.argv[1])
json.dump(result, sys.stdout, ensure_ascii=False)
