#!/usr/bin/python3
"""The analytic skin-dose mappers' recipe beside velmora-rdsr's map of the same exam.

From the events velmora-rdsr used (its events.csv: entry point, azimuth,
incidence, distances, field, HVL) this script computes, cell by cell of the
same grid (skin-dose.npz), the dose the analytic mappers compute:

    D = K_a,r x (d_ref / d_cell)^2 x B_w(HVL, field) x (mu_en/rho)_w,a(HVL) x k_tab

the reference point's air kerma carried to each cell by the inverse-square
law, the backscatter factor and the water/air quotient at normal incidence
(Benmakhlouf et al. 2011, the table in validation/spectral_backscatter_water.csv,
interpolated in HVL and field side), and one constant table factor, inside the
collimated field projected from the focus, 0 outside. It writes
comparison.png and prints where and by how much the two maps differ.

    /usr/bin/python3 tools/rdsr/compare_analytic.py OUT_DIR [--table-factor 0.72]
"""

import argparse
import csv
import json
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TABLE = os.path.join(HERE, "..", "..", "validation", "spectral_backscatter_water.csv")


def backscatter_table(path):
    rows = list(csv.DictReader(open(path)))
    by_side = {}
    quotient = []
    for r in rows:
        hvl = float(r["hvl_mmal"])
        by_side.setdefault(float(r["field_side_length_cm"]), []).append((hvl, float(r["backscatter"])))
        quotient.append((hvl, float(r["mu_en_quotient"])))
    sides = sorted(by_side)
    curves = {s: sorted(by_side[s]) for s in sides}
    quotient.sort()
    return sides, curves, quotient


def interpolate(points, x):
    xs = np.array([p[0] for p in points])
    ys = np.array([p[1] for p in points])
    return float(np.interp(x, xs, ys))


def backscatter(table, hvl, side):
    """B_w at normal incidence, linear in HVL along each tabulated field, then in the field side."""
    sides, curves, _ = table
    at_sides = [interpolate(curves[s], hvl) for s in sides]
    return float(np.interp(side, sides, at_sides))


def quotient(table, hvl):
    return interpolate(table[2], hvl)


def analytic_event_map(event, head, left, table, table_factor):
    """The recipe for one event on the grid (cell centres head x left)."""
    theta = math.radians(float(event["incidence_deg"]))
    phi = math.radians(float(event["azimuth_deg"]))
    turn = math.radians(float(event["field_turn_deg"]))
    fsd = float(event["fsd_skin_cm"])
    sdd = float(event["source_detector_used_cm"])
    side = float(event["field_at_detector_cm"])
    kerma = float(event["dose_rp_gy"])
    d_ref = float(event["reference_distance_cm"])
    hvl = float(event["hvl_mm_al"])
    entry = np.array([float(event["entry_head_cm"]), float(event["entry_left_cm"]), 0.0])
    # (head, left, up): the beam goes up through the skin plane up = 0.
    a_hat = np.array([math.cos(phi), math.sin(phi), 0.0])
    up = np.array([0.0, 0.0, 1.0])
    d = math.sin(theta) * a_hat + math.cos(theta) * up
    focus = entry - fsd * d
    u = math.cos(theta) * a_hat - math.sin(theta) * up
    w = np.array([-math.sin(phi), math.cos(phi), 0.0])
    e1 = math.cos(turn) * u + math.sin(turn) * w
    e2 = -math.sin(turn) * u + math.cos(turn) * w
    hh, ll = np.meshgrid(head, left)
    v = np.stack([hh - focus[0], ll - focus[1], np.zeros_like(hh) - focus[2]], axis=-1)
    along = v @ d
    scale = sdd / along
    q = v * scale[..., None] - sdd * d
    inside = (np.abs(q @ e1) <= side / 2) & (np.abs(q @ e2) <= side / 2)
    distance = np.linalg.norm(v, axis=-1)
    skin_side = side * fsd / sdd
    factor = backscatter(table, hvl, skin_side) * quotient(table, hvl) * table_factor
    return np.where(inside, kerma * (d_ref / distance) ** 2 * factor, 0.0), factor


def peak_square(dose, bins):
    """The largest mean over bins x bins cells and its lower-left cell."""
    s = np.cumsum(np.cumsum(np.pad(dose, ((1, 0), (1, 0))), axis=0), axis=1)
    sums = s[bins:, bins:] - s[:-bins, bins:] - s[bins:, :-bins] + s[:-bins, :-bins]
    j, i = np.unravel_index(np.argmax(sums), sums.shape)
    return sums[j, i] / bins ** 2, j, i


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", help="velmora-rdsr's output folder")
    parser.add_argument("--table-factor", type=float, default=0.72,
                        help="the recipe's constant table and pad transmission (default 0.72)")
    parser.add_argument("--backscatter-table", default=DEFAULT_TABLE)
    parser.add_argument("--out", help="picture to write (default FOLDER/comparison.png)")
    args = parser.parse_args()

    archive = np.load(os.path.join(args.folder, "skin-dose.npz"), allow_pickle=False)
    meta = json.loads(str(archive["meta"]))
    mc, mc_se = archive["dose_gy"].astype(float), archive["dose_se_gy"].astype(float)
    head, left = archive["head_cm"], archive["left_cm"]
    events = [e for e in csv.DictReader(open(os.path.join(args.folder, "events.csv"))) if e["status"] == "used"]
    table = backscatter_table(args.backscatter_table)

    analytic = np.zeros_like(mc)
    rows = []
    for e in events:
        event_map, factor = analytic_event_map(e, head, left, table, args.table_factor)
        analytic += event_map
        # At the entry point: the recipe's dose against the engine's on the central ray.
        fsd = float(e["fsd_skin_cm"])
        recipe = float(e["dose_rp_gy"]) * (float(e["reference_distance_cm"]) / fsd) ** 2 * factor
        rows.append((int(e["event"]), float(e["incidence_deg"]), float(e["hvl_mm_al"]),
                     float(e["field_at_detector_cm"]) * fsd / float(e["source_detector_used_cm"]),
                     float(e["entrance_dose_gy"]), recipe, factor))

    bins = max(1, round(1.0 / meta["bin_cm"]))
    mc_peak, mj, mi = peak_square(mc, bins)
    an_peak, aj, ai = peak_square(analytic, bins)
    centre = lambda j, i: (head[i] + (bins - 1) / 2 * meta["bin_cm"], left[j] + (bins - 1) / 2 * meta["bin_cm"])
    mc_at = centre(mj, mi)
    an_at = centre(aj, ai)

    print(f"Monte Carlo peak over 1 cm2: {mc_peak * 1000:.2f} mGy at head {mc_at[0]:.1f}, left {mc_at[1]:.1f} cm")
    print(f"Analytic recipe's peak:      {an_peak * 1000:.2f} mGy at head {an_at[0]:.1f}, left {an_at[1]:.1f} cm "
          f"(k_tab = {args.table_factor})")
    print(f"Ratio of the peaks, Monte Carlo / recipe: {mc_peak / an_peak:.3f}")
    print()
    print("| event | incidence (deg) | HVL (mm Al) | field at skin (cm) | Monte Carlo (mGy) | recipe (mGy) | ratio | "
          "B x mu x k_tab |")
    print("|---|---|---|---|---|---|---|---|")
    for number, incidence, hvl, skin, dose, recipe, factor in rows:
        print(f"| {number} | {incidence:.1f} | {hvl:.2f} | {skin:.1f} | {dose * 1000:.3f} | {recipe * 1000:.3f} | "
              f"{dose / recipe:.3f} | {factor:.3f} |")
    inside = analytic > 0.05 * an_peak
    outside = (analytic == 0) & (mc > 0)
    print()
    print(f"Inside the recipe's fields (cells above 5 % of its peak): Monte Carlo / recipe, median "
          f"{np.median(mc[inside] / analytic[inside]):.3f}, 5 ... 95 % "
          f"{np.percentile(mc[inside] / analytic[inside], 5):.3f} ... "
          f"{np.percentile(mc[inside] / analytic[inside], 95):.3f}")
    print(f"Outside every field the recipe has 0; the Monte Carlo dose there adds up to "
          f"{mc[outside].sum() / mc.sum() * 100:.1f} % of its map's integral (scatter beyond the field edges).")

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    extent = [head[0] - meta["bin_cm"] / 2, head[-1] + meta["bin_cm"] / 2,
              left[0] - meta["bin_cm"] / 2, left[-1] + meta["bin_cm"] / 2]
    top = max(mc_peak, an_peak) * 1000
    fig, axes = plt.subplots(2, 2, figsize=(13, 8.6))
    for ax, data, title in ((axes[0, 0], mc * 1000, "Monte Carlo (velmora-rdsr), mGy"),
                            (axes[0, 1], analytic * 1000, f"analytic recipe, k_tab {args.table_factor}, mGy")):
        image = ax.imshow(data, origin="lower", extent=extent, cmap="YlOrRd", vmin=0, vmax=top)
        ax.set_title(title)
        ax.set_xlabel("toward the head (cm)")
        ax.set_ylabel("toward the patient's left (cm)")
        fig.colorbar(image, ax=ax, shrink=0.85)
    ratio = np.where(inside, mc / np.where(analytic > 0, analytic, 1), np.nan)
    from matplotlib.colors import TwoSlopeNorm
    image = axes[1, 0].imshow(ratio, origin="lower", extent=extent, cmap="coolwarm",
                              norm=TwoSlopeNorm(vcenter=1.0, vmin=0.5, vmax=2.0))
    axes[1, 0].set_title("Monte Carlo / recipe inside the fields")
    axes[1, 0].set_xlabel("toward the head (cm)")
    axes[1, 0].set_ylabel("toward the patient's left (cm)")
    fig.colorbar(image, ax=axes[1, 0], shrink=0.85)
    j = mj + bins // 2
    axes[1, 1].plot(head, mc[j] * 1000, label="Monte Carlo", color="#d55e00")
    axes[1, 1].fill_between(head, (mc[j] - mc_se[j]) * 1000, (mc[j] + mc_se[j]) * 1000, color="#d55e00", alpha=0.3)
    axes[1, 1].plot(head, analytic[j] * 1000, label="analytic recipe", color="#0072b2")
    axes[1, 1].set_title(f"through the Monte Carlo peak (left = {left[j]:.1f} cm)")
    axes[1, 1].set_xlabel("toward the head (cm)")
    axes[1, 1].set_ylabel("mGy")
    axes[1, 1].legend()
    fig.suptitle(f"{meta['report']}: Monte Carlo {mc_peak * 1000:.1f} mGy, recipe {an_peak * 1000:.1f} mGy "
                 f"(peaks over 1 cm2)")
    fig.tight_layout()
    out = args.out or os.path.join(args.folder, "comparison.png")
    fig.savefig(out, dpi=90)
    print(f"\nWrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
