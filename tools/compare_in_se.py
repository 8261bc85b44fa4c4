#!/usr/bin/env python3
"""The change of a table of Monte Carlo results between two runs, in standard errors.

    python3 tools/compare_in_se.py OLD.csv NEW.csv KEY_COLUMNS VALUE_COLUMNS

Rows are paired by the values of KEY_COLUMNS (comma-separated); for every
column of VALUE_COLUMNS (comma-separated; each with a `_se` column beside it)
it prints, over the rows, the mean, RMS and largest |z| of

    z = (new - old) / sqrt(se_old^2 + se_new^2),

the change in combined standard errors (the two runs draw independent
histories), the mean relative change, and the mean ratio se_new / se_old. A
column without `_se` in one run (an exact value) counts as zero there. Rows
whose combined error is zero are left out of the z figures.

Examples (the validation's cases and the demonstration sweep's points):
    git show HEAD~1:docs/validation/cases.csv > /tmp/old.csv
    python3 tools/compare_in_se.py /tmp/old.csv docs/validation/cases.csv file,line \
        surface_total,layer_total
    git show HEAD~1:docs/sweep-demo/sweep.csv > /tmp/old.csv
    python3 tools/compare_in_se.py /tmp/old.csv docs/sweep-demo/sweep.csv \
        kvp_kv,filtration_added_mmcu,field_side_length_cm,incidence_angle_deg,couch_water_equivalent_cm \
        dose_surface_total,dose_layer_total,backscatter,k_incidence,k_patient_support
"""
import csv
import math
import sys


def read(path, keys):
    with open(path, newline="", encoding="utf-8") as f:
        return {tuple(row[k] for k in keys): row for row in csv.DictReader(f)}


def number(row, column):
    text = row.get(column, "")
    return float(text) if text not in ("", None) else None


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    keys = sys.argv[3].split(",")
    columns = sys.argv[4].split(",")
    old, new = read(sys.argv[1], keys), read(sys.argv[2], keys)
    paired = [k for k in old if k in new]
    print(f"{len(paired)} rows in both ({len(old)} old, {len(new)} new)")
    print(f"{'column':<24} {'rows':>5} {'mean z':>8} {'RMS z':>7} {'worst z':>8}  {'mean change':>11}  "
          f"{'SE new/old':>10}  worst row")
    for column in columns:
        zs, changes, ratios = [], [], []
        worst = (0.0, None)
        for key in paired:
            a, b = number(old[key], column), number(new[key], column)
            if a is None or b is None:
                continue
            sa = number(old[key], column + "_se") or 0.0
            sb = number(new[key], column + "_se") or 0.0
            if a != 0:
                changes.append(b / a - 1)
            if sa > 0:
                ratios.append(sb / sa)
            combined = math.hypot(sa, sb)
            if combined == 0:
                continue
            z = (b - a) / combined
            zs.append(z)
            if abs(z) > abs(worst[0]):
                worst = (z, key)
        if not zs:
            print(f"{column:<24} no rows with an error")
            continue
        mean = sum(zs) / len(zs)
        rms = math.sqrt(sum(z * z for z in zs) / len(zs))
        change = 100 * sum(changes) / len(changes) if changes else float("nan")
        ratio = sum(ratios) / len(ratios) if ratios else float("nan")
        print(f"{column:<24} {len(zs):>5} {mean:>+8.2f} {rms:>7.2f} {worst[0]:>+8.2f}  {change:>+10.2f} %  "
              f"{ratio:>10.2f}  {' '.join(worst[1])}")


if __name__ == "__main__":
    main()
