#!/usr/bin/env python3
"""Writes Ravovazid_RTD.ods: the example spreadsheet of the Excel RTD service.

The sheet reads the live values from the program's HTTP endpoint with
WEBSERVICE(); prices go through NUMBERVALUE(...; ".") so that they are numbers
whatever the decimal separator of the user's locale. The NOW() in the query
makes the cells volatile: every recalculation (F9) fetches fresh values.

Usage: python3 make_example_ods.py [output] [port]
"""
import sys
import zipfile

OUT = sys.argv[1] if len(sys.argv) > 1 else "Ravovazid_RTD.ods"
PORT = int(sys.argv[2]) if len(sys.argv) > 2 else 2190
SYMBOLS = ["EURUSD", "GBPUSD", "USDJPY", "USDCHF", "AUDUSD", "USDCAD", "EURJPY", "XAUUSD"]
TOPICS = ["BID", "ASK", "OPEN", "HIGH", "LOW", "DATE", "TIME"]
NUMERIC = {"BID", "ASK", "OPEN", "HIGH", "LOW"}


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def text_cell(s):
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % esc(s)


def formula_cell(topic, symbol):
    url = '"http://127.0.0.1:%d/%s,%s?t="&amp;NOW()' % (PORT, topic, symbol)
    if topic in NUMERIC:
        f = 'of:=NUMBERVALUE(WEBSERVICE(%s);".")' % url
        return '<table:table-cell table:formula=\'%s\' office:value-type="float" office:value="0"><text:p>0</text:p></table:table-cell>' % f
    f = "of:=WEBSERVICE(%s)" % url
    return '<table:table-cell table:formula=\'%s\' office:value-type="string" office:string-value=""><text:p></text:p></table:table-cell>' % f


rows = ["<table:table-row>" + text_cell("Symbol") + "".join(text_cell(t) for t in TOPICS) + "</table:table-row>"]
for s in SYMBOLS:
    rows.append("<table:table-row>" + text_cell(s) + "".join(formula_cell(t, s) for t in TOPICS) + "</table:table-row>")
rows.append("<table:table-row>" + text_cell("") + "</table:table-row>")
for line in [
    "Values come from the Ravovazid HTTP endpoint (DDE Server or Excel RTD service started, port %d)." % PORT,
    "Press F9 (or Ctrl+Shift+F9) to fetch fresh values.",
    "A cell: =NUMBERVALUE(WEBSERVICE(\"http://127.0.0.1:%d/BID,EURUSD\");\".\")" % PORT,
]:
    rows.append("<table:table-row>" + text_cell(line) + "</table:table-row>")

content = """<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2">
<office:body><office:spreadsheet>
<table:table table:name="RTD">
<table:table-column table:number-columns-repeated="8"/>
%s
</table:table>
</office:spreadsheet></office:body></office:document-content>
""" % "\n".join(rows)

manifest = """<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
"""

with zipfile.ZipFile(OUT, "w") as z:
    # The media type comes first and uncompressed, as ODF requires.
    z.writestr(zipfile.ZipInfo("mimetype", date_time=(2026, 1, 1, 0, 0, 0)), "application/vnd.oasis.opendocument.spreadsheet",
               compress_type=zipfile.ZIP_STORED)
    for name, data in (("META-INF/manifest.xml", manifest), ("content.xml", content)):
        z.writestr(zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0)), data, compress_type=zipfile.ZIP_DEFLATED)
