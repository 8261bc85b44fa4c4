#!/usr/bin/env python3
"""k_patient_support of the support models (a velmora-sweep of
sweep-supports.toml) beside published measured factors; writes a plot and
prints the tables of the README.

    python3 examples/supports/compare_measured.py docs/supports

Measured factors (ratios of dose or air kerma with the support in the beam to
without it), as the sources give them:
- PySkinDose, table_data/correction_table_and_pad_attenuation.csv (GitHub
  rvbCMTS/PySkinDose at 7a9645c), "AXIOM-Artis ... measured in lab 106 -
  2018-04": table and pad, 0 and 0.3 mm Cu, at 60, 80, 100 and 120 kV.
- openSkin, openrem/remapp/tools/openskin/geomfunc.py (GitHub
  themorlan/openREM at 2a14a41), get_table_trans and get_table_mattress_trans:
  "measurements made at the Royal Free Hospital on a Siemens Artis Zeego in
  early 2016", at 60, 80, 110 and 125 kV (plotted at those voltages).
- DeLorenzo et al. 2018 (broad-beam table transmission against angle, relative
  to 0 degrees): about 0.93 at 30, 0.85 at 45 and 0.73 at 60 degrees.
"""
import csv
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

PYSKINDOSE = {0.0: {60: 0.6192, 80: 0.6547, 100: 0.6796, 120: 0.6937},
              0.3: {60: 0.7040, 80: 0.7319, 100: 0.7493, 120: 0.7562}}
OPENSKIN_TABLE = {0.0: {60: 0.80, 80: 0.82, 110: 0.82, 125: 0.82},
                  0.3: {60: 0.84, 80: 0.86, 110: 0.88, 125: 0.89}}
OPENSKIN_TABLE_MATTRESS = {0.0: {60: 0.66, 80: 0.68, 110: 0.71, 125: 0.72},
                           0.3: {60: 0.76, 80: 0.79, 110: 0.83, 125: 0.83}}
DELORENZO = {0: 1.0, 30: 0.93, 45: 0.85, 60: 0.73}

LABELS = {"table": "table top", "table-mattress-40mm": "table + 4 cm mattress",
          "table-mattress-74mm": "table + 7.4 cm mattress", "water-slab": "water slab 1.5 cm (contact)"}


def read(folder):
    rows = []
    with open(f"{folder}/sweep.csv", newline="") as f:
        for row in csv.DictReader(f):
            if row["k_patient_support"] and row["support"] != "none":
                rows.append(row)
    return rows


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "docs/supports"
    rows = read(folder)
    k = defaultdict(dict)  # (support, cu, field, angle) -> {kv: (k, se)}
    primary = defaultdict(dict)
    bare = {}
    with open(f"{folder}/sweep.csv", newline="") as f:
        for row in csv.DictReader(f):
            if row["support"] == "none":
                bare[(row["kvp_kv"], row["filtration_added_mmcu"], row["field_side_length_cm"],
                      row["incidence_angle_deg"])] = float(row["dose_surface_primary"])
    for r in rows:
        key = (r["support"], float(r["filtration_added_mmcu"]), float(r["field_side_length_cm"]),
               float(r["incidence_angle_deg"]))
        kv = float(r["kvp_kv"])
        k[key][kv] = (float(r["k_patient_support"]), float(r["k_patient_support_se"]))
        b = bare[(r["kvp_kv"], r["filtration_added_mmcu"], r["field_side_length_cm"], r["incidence_angle_deg"])]
        primary[key][kv] = float(r["dose_surface_primary"]) / b

    supports = [s for s in LABELS if any(key[0] == s for key in k)]
    fig, axes = plt.subplots(1, 3, figsize=(16, 5.2))
    colours = {"table": "tab:blue", "table-mattress-40mm": "tab:orange", "table-mattress-74mm": "tab:red",
               "water-slab": "tab:grey"}
    for panel, cu in zip(axes[:2], (0.0, 0.3)):
        for s in supports:
            for field, style in ((10.0, "-"), (20.0, "--")):
                series = k[(s, cu, field, 0.0)]
                kvs = sorted(series)
                panel.errorbar(kvs, [series[v][0] for v in kvs], yerr=[series[v][1] for v in kvs],
                               color=colours[s], linestyle=style, marker="o", ms=4,
                               label=f"{LABELS[s]}, {field:g} cm" if cu == 0 else None)
        panel.plot(sorted(PYSKINDOSE[cu]), [PYSKINDOSE[cu][v] for v in sorted(PYSKINDOSE[cu])], "k^-",
                   label="PySkinDose (AXIOM-Artis, table + pad)" if cu == 0 else None)
        panel.plot(sorted(OPENSKIN_TABLE_MATTRESS[cu]),
                   [OPENSKIN_TABLE_MATTRESS[cu][v] for v in sorted(OPENSKIN_TABLE_MATTRESS[cu])], "ks:",
                   label="openSkin (Artis Zeego, table + mattress)" if cu == 0 else None)
        panel.plot(sorted(OPENSKIN_TABLE[cu]), [OPENSKIN_TABLE[cu][v] for v in sorted(OPENSKIN_TABLE[cu])], "kD:",
                   mfc="white", label="openSkin (Artis Zeego, table alone)" if cu == 0 else None)
        panel.set_title(f"0 deg, 3.1 mm Al + {cu:g} mm Cu")
        panel.set_xlabel("tube voltage (kV)")
        panel.set_ylabel("k_patient_support")
        panel.set_ylim(0.55, 1.12)
        panel.grid(alpha=0.3)
    angles = axes[2]
    for s in supports:
        for cu, marker in ((0.0, "o"), (0.3, "s")):
            series = {a: k[(s, cu, 20.0, a)].get(80.0) for a in (0.0, 30.0, 45.0, 60.0)}
            if any(v is None for v in series.values()):
                continue
            rel = [series[a][0] / series[0.0][0] for a in sorted(series)]
            angles.plot(sorted(series), rel, color=colours[s], marker=marker,
                        label=f"{LABELS[s]}, {cu:g} mm Cu")
    angles.plot(sorted(DELORENZO), [DELORENZO[a] for a in sorted(DELORENZO)], "k^-",
                label="DeLorenzo et al. 2018 (table, broad beam)")
    angles.set_title("angle dependence, 80 kV, 20 cm field (relative to 0 deg)")
    angles.set_xlabel("incidence angle (deg)")
    angles.set_ylabel("k_patient_support / k at 0 deg")
    angles.grid(alpha=0.3)
    angles.legend(fontsize=7, loc="lower left")
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=4, fontsize=8)
    fig.tight_layout(rect=(0, 0.13, 1, 1))
    fig.savefig(f"{folder}/k_patient_support.png", dpi=100)

    print("| support | Cu (mm) | field (cm) | 60 kV | 80 kV | 100 kV | 120 kV | primary alone, 80 kV |")
    print("|---|---|---|---|---|---|---|---|")
    for s in supports:
        for cu in (0.0, 0.3):
            for field in (10.0, 20.0):
                series = k[(s, cu, field, 0.0)]
                cells = " | ".join(f"{series[v][0]:.3f} ± {series[v][1]:.3f}" for v in sorted(series))
                print(f"| {LABELS[s]} | {cu:g} | {field:g} | {cells} | {primary[(s, cu, field, 0.0)][80.0]:.3f} |")
    print()
    print("| support | Cu (mm) | 30 deg | 45 deg | 60 deg |  (80 kV, 20 cm, relative to 0 deg)")
    print("|---|---|---|---|---|")
    for s in supports:
        for cu in (0.0, 0.3):
            series = k[(s, cu, 20.0, 0.0)]
            base = series[80.0][0]
            cells = " | ".join(f"{k[(s, cu, 20.0, a)][80.0][0] / base:.3f}" for a in (30.0, 45.0, 60.0))
            print(f"| {LABELS[s]} | {cu:g} | {cells} |")


if __name__ == "__main__":
    main()
