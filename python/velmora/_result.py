"""A dose map as NumPy arrays: what `velmora.load` and `velmora.run` return."""

from __future__ import annotations

import json
import os
from dataclasses import dataclass, field
from typing import Optional

import numpy as np

from . import _velmora

QUANTITIES = ("total", "primary", "scatter")


@dataclass
class Result:
    """Entrance-surface dose per 1 Gy of primary air kerma at the FSD.

    Every map is a float32 array of shape (400, 200): element [ix - 1, iy - 1]
    is x bin ix and |y| bin iy of the result file (0.1 cm bins). ``x_cm`` and
    ``y_cm`` hold the bin centres (x relative to the central ray's entry
    point, y in |y|). The ``*_se`` arrays are the standard errors from the
    spread of the run's 64 batches, or None for a run without them (the
    reference run). ``meta`` describes the run (parameters, estimator, layer,
    geometry, normalisation, units, the result file's SHA-256).
    """

    total: np.ndarray
    primary: np.ndarray
    scatter: np.ndarray
    total_se: Optional[np.ndarray]
    primary_se: Optional[np.ndarray]
    scatter_se: Optional[np.ndarray]
    x_cm: np.ndarray
    y_cm: np.ndarray
    meta: dict = field(default_factory=dict)
    source: Optional[str] = None

    @classmethod
    def _from_arrays(cls, arrays, source=None) -> "Result":
        meta = arrays["meta"]
        if not isinstance(meta, str):
            meta = str(meta)
        return cls(
            total=arrays["total"],
            primary=arrays["primary"],
            scatter=arrays["scatter"],
            total_se=arrays.get("total_se"),
            primary_se=arrays.get("primary_se"),
            scatter_se=arrays.get("scatter_se"),
            x_cm=arrays["x_cm"],
            y_cm=arrays["y_cm"],
            meta=json.loads(meta),
            source=source,
        )

    @property
    def has_standard_errors(self) -> bool:
        return self.total_se is not None

    def map(self, quantity: str = "total") -> np.ndarray:
        """The map of "total", "primary", "scatter" or one of their "_se"."""
        value = getattr(self, quantity, None) if quantity in _ALL else None
        if value is None:
            raise ValueError(f"no map {quantity!r} in this result")
        return value

    def central_profile(self, quantity: str = "total") -> np.ndarray:
        """The profile along x through the central row (|y| < 0.1 cm)."""
        return self.map(quantity)[:, 0]

    def central_column(self, quantity: str = "total") -> np.ndarray:
        """The profile along |y| at the central ray (mean of the two x bins beside x = 0)."""
        values = self.map(quantity)
        middle = values.shape[0] // 2
        return values[middle - 1 : middle + 1, :].mean(axis=0)

    def _central_column_se(self, quantity: str) -> np.ndarray:
        # The two bins are independent estimates: the mean's error adds in quadrature.
        errors = self.map(quantity + "_se").astype(np.float64)
        middle = errors.shape[0] // 2
        return np.sqrt((errors[middle - 1 : middle + 1, :] ** 2).sum(axis=0)) / 2

    def central_dose(self, quantity: str = "total") -> float:
        """The mean over the central 1 x 1 cm (x -0.5 ... 0.5 cm, |y| < 0.5 cm)."""
        return float(self.map(quantity)[195:205, 0:5].astype(np.float64).mean())

    def central_dose_se(self, quantity: str = "total") -> Optional[float]:
        """The standard error of central_dose from the run's batches (which,
        unlike the bins' errors added in quadrature, knows that neighbouring
        bins share photons), or None when the run did not record it."""
        region = self.meta.get("central_region")
        return None if region is None else float(region[quantity + "_se"])

    def plot(self, quantity: str = "total", title: Optional[str] = None):
        """Draws the map (both halves of y) and the two central profiles with
        their standard errors; returns the Matplotlib figure."""
        import matplotlib.pyplot as plt

        values = self.map(quantity)
        full = np.concatenate([values[:, ::-1], values], axis=1)  # |y| unfolded to -20 ... 20 cm
        figure, (ax_map, ax_x, ax_y) = plt.subplots(
            1, 3, figsize=(15, 4.6), gridspec_kw={"width_ratios": [1.25, 1, 1]}
        )
        image = ax_map.imshow(
            full.T,
            origin="lower",
            extent=(-20, 20, -20, 20),
            cmap="inferno",
            interpolation="nearest",
        )
        figure.colorbar(image, ax=ax_map, label="dose per air kerma at the FSD (Gy/Gy)")
        ax_map.set_xlabel("x (cm), plane of incidence")
        ax_map.set_ylabel("y (cm)")
        ax_map.set_title(f"{quantity}")
        for name, colour in zip(QUANTITIES, ("k", "tab:blue", "tab:orange")):
            x_profile = self.central_profile(name)
            y_profile = self.central_column(name)
            ax_x.plot(self.x_cm, x_profile, colour, lw=1, label=name)
            ax_y.plot(self.y_cm, y_profile, colour, lw=1, label=name)
            if self.has_standard_errors:
                x_se = self.central_profile(name + "_se")
                y_se = self._central_column_se(name)
                ax_x.fill_between(self.x_cm, x_profile - x_se, x_profile + x_se, color=colour, alpha=0.3, lw=0)
                ax_y.fill_between(self.y_cm, y_profile - y_se, y_profile + y_se, color=colour, alpha=0.3, lw=0)
        ax_x.set_xlabel("x (cm), central row")
        ax_y.set_xlabel("|y| (cm), at the central ray")
        for ax in (ax_x, ax_y):
            ax.set_ylabel("Gy/Gy")
            ax.grid(alpha=0.3)
            ax.legend(frameon=False)
        band = " (bands: one standard error)" if self.has_standard_errors else ""
        ax_x.set_title("central profiles" + band)
        figure.suptitle(title or _describe(self.meta))
        figure.tight_layout()
        return figure


_ALL = ("total", "total_se", "primary", "primary_se", "scatter", "scatter_se")


def _describe(meta: dict) -> str:
    run = meta.get("run_parameters", {})
    parts = []
    for key, unit in (
        ("incidence_angle_deg", "°"),
        ("fsd_cm", " cm FSD"),
        ("field_size_at_fid_cm", " cm field at FID"),
        ("couch_water_equivalent_cm", " cm couch"),
    ):
        if run.get(key) is not None:
            parts.append(f"{run[key]:g}{unit}")
    if run.get("photon_count") is not None:
        parts.append(f"{run['photon_count']:.3g} photons")
    if meta.get("estimator"):
        parts.append(meta["estimator"])
    return ", ".join(parts)


def load(path: str) -> Result:
    """Reads a result: "NAME.ddat" (with "NAME.ddat.unc.csv" when it belongs
    to it) or an export "NAME.npz"."""
    path = os.fspath(path)
    if path.endswith(".npz"):
        with np.load(path, allow_pickle=False) as archive:
            arrays = {name: archive[name] for name in archive.files}
        missing = [name for name in ("total", "primary", "scatter", "x_cm", "y_cm", "meta") if name not in arrays]
        if missing:
            raise _velmora.InputError(f'"{path}": not a dose map export (no {", ".join(missing)})')
        arrays["meta"] = str(arrays["meta"])
        return Result._from_arrays(arrays, source=path)
    return Result._from_arrays(_velmora.read_result(path), source=path)
