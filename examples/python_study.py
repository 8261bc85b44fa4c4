# %% [markdown]
# # A study from Python
# Run with the module built (`PYTHONPATH=build/python python3 examples/python_study.py`)
# or installed (`pip install --no-build-isolation .`). It writes two pictures
# into the current folder.

# %% Three lines: an 80 kV beam behind 2.5 mm Al at 30°, FID 100, FSD 55, field 20, couch 1.5 cm
import velmora
result = velmora.run(kv=80, al_mm=2.5, angle_deg=30, photons=1e7, estimator="track-length")
result.plot().savefig("python-study.png", dpi=80)

# %% What came back: NumPy arrays (400 x 200 bins of 0.1 cm) with standard errors, and the run's description
print(result.total.shape, result.total.dtype, result.meta["run_parameters"])
print(f"central 1 x 1 cm: {result.central_dose():.4f} ± {result.central_dose_se():.4f} Gy per Gy of air kerma")

# %% Two couch thicknesses: the same beam with no couch and with 3 cm of water-equivalent couch
import matplotlib.pyplot as plt
import numpy as np

runs = {couch: velmora.run(kv=80, al_mm=2.5, angle_deg=30, couch_cm=couch, photons=1e7, estimator="track-length")
        for couch in (0.0, 3.0)}
figure, ax = plt.subplots(figsize=(7, 4.2))
for (couch, run), colour in zip(runs.items(), ("tab:blue", "tab:red")):
    for name, style in (("total", "-"), ("primary", "--")):
        profile, se = run.central_profile(name), run.central_profile(name + "_se")
        ax.plot(run.x_cm, profile, style, color=colour, lw=1, label=f"{name}, couch {couch:g} cm")
        ax.fill_between(run.x_cm, profile - se, profile + se, color=colour, alpha=0.3, lw=0)
ax.set_xlabel("x (cm), central row")
ax.set_ylabel("dose per air kerma at the FSD (Gy/Gy)")
ax.set_title("80 kV, 2.5 mm Al, 30°: central profiles (bands: one standard error)")
ax.legend(frameon=False, fontsize=8)
ax.grid(alpha=0.3)
figure.tight_layout()
figure.savefig("python-couch-comparison.png", dpi=80)

with_couch, without = runs[3.0], runs[0.0]
ratio = with_couch.central_dose() / without.central_dose()
# The two runs share their random streams, which ties them together; this error ignores that and so errs
# on the large side (velmora-sweep pairs the runs' batches for the exact one).
ratio_se = ratio * np.hypot(with_couch.central_dose_se() / with_couch.central_dose(),
                            without.central_dose_se() / without.central_dose())
print(f"couch 3 cm / no couch, central total: {ratio:.3f} ± {ratio_se:.3f}")
print(f"primary alone: {with_couch.central_dose('primary') / without.central_dose('primary'):.3f}")
