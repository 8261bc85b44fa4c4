#!/usr/bin/env python3
"""The table of docs/validation-phantom-size.md from the three reports that
tools/run-phantom-size.sh writes: by field size, the mean deviation of the
engine from the published values on each phantom, and the mean change of the
surface dose against the 40 x 40 x 20 cm block (each with the standard error
of the mean over the field's cases)."""
import csv
import statistics
import sys

folder = sys.argv[1] if len(sys.argv) > 1 else "build/phantom-size"
names = ["40x40x20", "30x30x15", "60x60x15"]
data = {}
for name in names:
    with open(f"{folder}/{name}/cases.csv", newline="") as f:
        data[name] = {int(r["line"]): r for r in csv.DictReader(f) if r["kind"] == "spectral"}
base = data["40x40x20"]


def mean(values):
    return f"{statistics.mean(values):+.2f} ± {statistics.stdev(values) / len(values) ** 0.5:.2f} %"


print("| field (cm) | cases | engine / published − 1: " + " | ".join(n.replace("x", " × ") + " cm" for n in names) +
      " | change of the surface dose against 40 × 40 × 20 cm: " +
      " | ".join(n.replace("x", " × ") + " cm" for n in names[1:]) + " |")
print("|---|---|" + "---|" * (2 * len(names) - 1))
for field in sorted({float(r["field_side_cm"]) for r in base.values()}):
    lines = [line for line, r in base.items() if float(r["field_side_cm"]) == field]
    cells = [mean([float(data[n][line]["deviation_percent"]) for line in lines]) for n in names]
    cells += [mean([100 * (float(data[n][line]["surface_total"]) / float(base[line]["surface_total"]) - 1)
                    for line in lines]) for n in names[1:]]
    print(f"| {field:g} | {len(lines)} | " + " | ".join(cells) + " |")
