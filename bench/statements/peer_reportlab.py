#!/usr/bin/python3
"""The benchmark's peer: the loan statement drawn with ReportLab from the same
rows, read from the same database functions (psycopg2), one PDF per account.

    peer_reportlab.py --accounts N --out DIR [--warmup K]

Connects with the libpq environment (PGHOST, PGDATABASE, ...). Takes the same
accounts as bench_statements (open accounts by key, the first N), each from
its start date to the server's date, and prints one line of JSON:
{"statements": n, "seconds": s, "db_seconds": d}.
"""
import argparse
import json
import os
import time
from decimal import Decimal

import psycopg2
from reportlab.lib.pagesizes import A4, landscape
from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONT_DIR = "/usr/share/fonts/truetype/liberation2"
pdfmetrics.registerFont(TTFont("Sans", os.path.join(FONT_DIR, "LiberationSans-Regular.ttf")))
pdfmetrics.registerFont(TTFont("SansBold", os.path.join(FONT_DIR, "LiberationSans-Bold.ttf")))
ASCENT = 0.905

PAGE_W, PAGE_H = landscape(A4)
MARGIN = 6.35
HEADER_H = 52.1
LINE_H = 4.2
FOOTER_TOP = 210.0 - MARGIN - 7.1
BODY_TOP = MARGIN + HEADER_H
SUMMARY_H = 10.3
LINE_TEXT_TOP = 0.7
PER_PAGE = int((FOOTER_TOP - BODY_TOP) / LINE_H + 1e-9)
GREY = (160 / 255.0, 160 / 255.0, 160 / 255.0)

COLUMNS = [  # left, width, title width, align, title
    (1.85, 14.0, 14.0, "l", "Date"),
    (17.46, 40.5, 28.8, "l", "Our\nReference"),
    (59.00, 40.5, 30.4, "l", "Your\nReference"),
    (100.81, 46.6, 24.3, "l", "Description"),
    (151.08, 20.9, 20.9, "r", "Transaction Amount"),
    (173.83, 20.9, 20.9, "r", "Running\nBalance"),
    (196.85, 15.9, 15.9, "r", "Date Up To"),
    (214.58, 6.9, 6.9, "c", "Days"),
    (223.57, 12.4, 12.4, "r", "Interest Rate"),
    (237.86, 20.9, 20.9, "r", "Interest\nOn Balance"),
    (260.35, 20.9, 20.9, "r", "Accumulated Interest"),
]

LETTERHEAD = [("SansBold", "Loan and Deposit Administration"), ("Sans", "Account statement"),
              ("Sans", "Please quote the account number"), ("Sans", "with every enquiry.")]


def amount(v, blank_zero):
    if v is None:
        return ""
    v = Decimal(v).quantize(Decimal("0.01"))
    if blank_zero and v == 0:
        return ""
    return "{:,.2f}".format(v)


def day(d):
    return d.strftime("%Y-%m-%d") if d is not None else ""


def stamp(d):
    if d is None:
        return ""
    if d.hour == 0 and d.minute == 0 and d.second == 0:
        return day(d)
    return d.strftime("%Y-%m-%d %H:%M:%S")


class Page:
    def __init__(self, c):
        self.c = c

    def text(self, font, size, left, top, width, s, align="l"):
        if not s:
            return
        c = self.c
        if pdfmetrics.stringWidth(s, font, size) > width * mm:
            while s and pdfmetrics.stringWidth(s + "\u2026", font, size) > width * mm:
                s = s[:-1]
            s += "\u2026"
        c.setFont(font, size)
        y = PAGE_H - top * mm - ASCENT * size
        if align == "l":
            c.drawString(left * mm, y, s)
        elif align == "r":
            c.drawRightString((left + width) * mm, y, s)
        else:
            c.drawCentredString((left + width / 2) * mm, y, s)

    def rule(self, left, top, width, points, colour=(0, 0, 0)):
        c = self.c
        c.setStrokeColorRGB(*colour)
        c.setLineWidth(points)
        y = PAGE_H - top * mm
        c.line(left * mm, y, (left + width) * mm, y)


def wrap(title, font, size, width):
    lines = []
    for part in title.split("\n"):
        line = ""
        for word in part.split(" "):
            trial = (line + " " + word).strip()
            if line and pdfmetrics.stringWidth(trial, font, size) > width * mm:
                lines.append(line)
                line = word
            else:
                line = trial
        lines.append(line)
    return lines


def header_band(p, h):
    x, top = MARGIN, MARGIN
    title = "{}  ({})".format(h["cborrowername"] or "", h["cborrowercode"] or "").upper()
    p.text("SansBold", 12, x + 1.85, top + 2.12, 246.1, title)
    p.text("SansBold", 12, x + 255.1, top + 2.12, 26.2, "STATEMENT", "r")
    p.rule(x + 1.85, top + 9.26, 279.4, 0.5, GREY)
    kind = {1: "Loan Number:", 2: "Deposit Number:"}.get(h["loandeposit"], "N/A")
    left_block = [(12.97, "Attention:", h["ccontactperson"]), (16.40, "Address:", h["caddress1"]),
                  (19.32, "", h["caddress2"]), (22.23, "", h["caddress3"]), (25.14, "", h["caddress4"]),
                  (28.58, "Contact Number:", h["ccontactnumber"]), (32.02, "Fax Number:", h["cfaxnumber"]),
                  (35.45, "Email Address:", h["cemail"])]
    right_block = [(12.97, kind, h["cloannumber"]), (16.40, "Account Number:", h["caccountnumber"]),
                   (19.84, "Account Type:", h["cproductcode"]), (23.28, "Currency:", h["ccurrcode"]),
                   (26.72, "Account Balance:", amount(h["fcurrentbalance"], False)),
                   (30.16, "Maturity Date:", day(h["dmaturitydate"])),
                   (33.60, "Statement Dates:",
                    day(h["dstatementfromdate"]) + " to " + day(h["dstatementtodate"])),
                   (37.04, "Lender:", "{} / {}".format(h["clendercode"] or "", h["cpartcode"] or ""))]
    for t, label, value in left_block:
        p.text("SansBold", 7, x + 9.0, top + t, 21.2, label, "r")
        p.text("Sans", 7, x + 32.28, top + t, 47.6, value or "")
    for t, label, value in right_block:
        p.text("SansBold", 7, x + 91.28, top + t, 21.4, label, "r")
        p.text("Sans", 7, x + 115.09, top + t, 31.75, value or "")
    for i, (font, line) in enumerate(LETTERHEAD):
        p.text(font, 7, x + 166.95, top + 12.97 + i * 2.8, 72.5, line, "r")
    p.rule(x + 1.85, top + 43.92, 279.4, 1.0)
    for left, width, title_width, align, title in COLUMNS:
        for i, line in enumerate(wrap(title, "SansBold", 7, title_width)):
            p.text("SansBold", 7, x + left, top + 44.98 + i * 2.8, title_width if align == "l" else width, line,
                   align)
    p.rule(x + 1.85, top + 50.54, 279.4, 0.5)


def detail(p, top, r):
    values = [day(r["ddate"]), r["courreference"] or "", r["cyourreference"] or "", r["cdescription"] or "",
              amount(r["fvalue"], True), amount(r["frunningbalance"], False), day(r["dinterest_dateupto"]),
              str(r["iinterestdays"]) if r["iinterestdays"] else "",
              "{:.4f} %".format(r["fratetotal"]) if r["fratetotal"] is not None else "",
              amount(r["finterest_ontrn"], True), amount(r["faccumulated_interest"], True)]
    for (left, width, _, align, _), v in zip(COLUMNS, values):
        p.text("Sans", 7, MARGIN + left, top + LINE_TEXT_TOP, width, v, align)


def footer(p, h, page, pages):
    top = FOOTER_TOP
    p.rule(MARGIN + 1.85, top + 1.59, 279.4, 0.5, GREY)
    p.text("Sans", 7, MARGIN + 1.85, top + 4.23, 17.0, "Generated on:")
    p.text("Sans", 7, MARGIN + 19.32, top + 4.23, 27.5, stamp(h["dtstamp"]))
    p.text("Sans", 7, MARGIN + 261.41, top + 4.23, 19.8, "Page {} of {}".format(page, pages), "r")


def statement(path, h, lines):
    starts = list(range(0, max(len(lines), 1), PER_PAGE)) or [0]
    on_last = len(lines) - starts[-1]
    if BODY_TOP + on_last * LINE_H + SUMMARY_H > FOOTER_TOP + 1e-9:
        starts.append(len(lines))
    pages = len(starts)
    c = canvas.Canvas(path, pagesize=(PAGE_W, PAGE_H))
    p = Page(c)
    for n, first in enumerate(starts):
        end = starts[n + 1] if n + 1 < pages else len(lines)
        header_band(p, h)
        top = BODY_TOP
        for r in lines[first:end]:
            detail(p, top, r)
            top += LINE_H
        if n + 1 == pages:
            p.text("SansBold", 8, MARGIN, top + 2.91, PAGE_W / mm - 2 * MARGIN,
                   "STATEMENTS ARE DEEMED CORRECT UNLESS QUERIED WITHIN 14 DAYS.", "c")
            p.text("SansBold", 8, MARGIN, top + 6.88, PAGE_W / mm - 2 * MARGIN,
                   "ALL BALANCES ARE INCLUSIVE OF OUTSTANDING INTEREST.", "c")
        footer(p, h, n + 1, pages)
        c.showPage()
    c.save()


def rows(cur):
    names = [d.name for d in cur.description]
    return [dict(zip(names, r)) for r in cur.fetchall()]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--accounts", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--warmup", type=int, default=0)
    args = ap.parse_args()
    con = psycopg2.connect("")
    con.autocommit = True
    cur = con.cursor()
    cur.execute("select current_date::timestamp")
    today = cur.fetchone()[0]
    cur.execute("select idLoan, cLoanNumber, dStartDate::date::timestamp from tblLoans where iStatus = 2 "
                "order by idLoan limit %s", (args.accounts,))
    accounts = cur.fetchall()

    def run(batch, out):
        db = 0.0
        for id_loan, number, start in batch:
            t = time.perf_counter()
            cur.execute("select * from frepLoanStatement_Header(%s, %s, %s)", (id_loan, start, today))
            header = rows(cur)
            cur.execute("select * from frepLoanStatement_Lines(%s, %s, %s) order by iRowNum",
                        (id_loan, start, today))
            lines = rows(cur)
            db += time.perf_counter() - t
            if header and lines:
                statement(os.path.join(out, number + ".pdf"), header[0], lines)
        return db

    if args.warmup:
        warm = os.path.join(args.out, "warmup")
        os.makedirs(warm, exist_ok=True)
        run(accounts[:args.warmup], warm)
        for f in os.listdir(warm):
            os.remove(os.path.join(warm, f))
        os.rmdir(warm)
    started = time.perf_counter()
    db = run(accounts, args.out)
    print(json.dumps({"statements": len(accounts), "seconds": time.perf_counter() - started, "db_seconds": db}))


if __name__ == "__main__":
    main()
