"""Running a study from Python: the engine's multi-core mode, in-process."""

from __future__ import annotations

import math
import os
from dataclasses import dataclass
from typing import Callable, Mapping, Optional, Sequence, Union

from . import _velmora
from ._result import Result


@dataclass(frozen=True)
class Progress:
    """How far a run has come, as velmc's progress line tells it."""

    histories_done: int
    histories_total: int
    seconds: float

    @property
    def fraction(self) -> float:
        return self.histories_done / self.histories_total if self.histories_total else 1.0

    @property
    def histories_per_second(self) -> float:
        return self.histories_done / self.seconds if self.seconds > 0 else 0.0

    @property
    def seconds_left(self) -> Optional[float]:
        rate = self.histories_per_second
        return (self.histories_total - self.histories_done) / rate if rate > 0 else None


def _line(value, keyword: str) -> str:
    """A number as a line of "Phantom.dat": its shortest decimal text, which
    the engine rounds once to single precision, as it does a typed number."""
    if isinstance(value, bool) or not isinstance(value, (int, float)) and not hasattr(value, "__float__"):
        raise TypeError(f"{keyword}: a number is expected, not {type(value).__name__}")
    number = float(value)
    return repr(number) if math.isfinite(number) else ("nan" if math.isnan(number) else "inf")


def xtubex_beam(kv: float, al_mm: float = 2.5, cu_mm: float = 0.0, anode_angle_deg: float = 12.0,
                ripple_percent: float = 0.0):
    """X-TUBEX's model: the spectrum file's bytes ("B_TUBEX.dat") and the beam's
    figures (mean energy, HVL1 and HVL2 in mm Al and mm Cu, air kerma per mAs)."""
    return _velmora.xtubex_spectrum(float(kv), float(al_mm), float(cu_mm), float(anode_angle_deg),
                                    float(ripple_percent))


def run(
    *,
    kv: Optional[float] = None,
    al_mm: float = 2.5,
    cu_mm: float = 0.0,
    anode_angle_deg: float = 12.0,
    ripple_percent: float = 0.0,
    spectrum: Union[str, os.PathLike, bytes, None] = None,
    angle_deg: float = 30.0,
    fid_cm: float = 100.0,
    fsd_cm: float = 55.0,
    field_cm: float = 20.0,
    couch_cm: Optional[float] = None,
    photons: float = 1e6,
    estimator: str = "analog",
    primary: str = "sampled",
    threads: int = 0,
    progress: Optional[Callable[[Progress], None]] = None,
    save: Union[str, os.PathLike, None] = None,
    export: Optional[str] = None,
    tables: Union[str, os.PathLike, None] = None,
    geometry: Union[str, os.PathLike, None] = None,
    supports: Optional[Sequence[Mapping]] = None,
    phantom: Optional[Mapping] = None,
    materials: Optional[Mapping[str, Mapping]] = None,
) -> Result:
    """Runs one study as ``velmc --threads N`` does and returns its dose maps.

    Beam: X-TUBEX's model at ``kv`` with ``al_mm`` and ``cu_mm`` of added
    filtration (and ``anode_angle_deg``, ``ripple_percent``), or ``spectrum``,
    the path (or the bytes) of a spectrum file in the format of "B_TUBEX.dat".

    Geometry, as in "Phantom.dat": incidence angle ``angle_deg`` (degrees),
    ``fid_cm``, ``fsd_cm``, the square field ``field_cm`` at the FID, the
    water-equivalent couch ``couch_cm``; ``photons`` the photon count. The
    defaults are the default study (30°, FID 100, FSD 55, field 20, couch 1.5;
    couch 0 with supports).

    ``estimator`` is "analog" or "track-length"; ``primary`` "sampled" (the
    histories score it) or "exact" (computed along every ray of the beam, with
    no statistical error, as ``velmc --primary exact``: the histories then
    score the scatter only); ``threads`` 0 means all cores.
    The numbers are those of velmc's multi-core mode on the same inputs, bit
    for bit, for any number of threads. ``progress`` is called about twice a
    second with a `Progress`; if it raises, the run stops and the exception
    comes out of run(). Ctrl-C stops the run within a second
    (KeyboardInterrupt). ``save`` ("DIR/NAME.ddat") also writes the result
    file and its uncertainty file as velmc does, and ``export`` ("npz",
    "mhd" or "npz,mhd") the arrays beside it. ``tables`` is a folder holding
    "Water.mix", "Water.xfs" and "Mus-XP.dat"; by default the engine's own.

    Supports and phantom, as ``velmc --geometry`` takes them: ``geometry``, the
    path of a geometry file, or the same in Python: ``supports``, a list of
    layers in the order the beam meets them (``{"material": "pmi-foam",
    "thickness_cm": 1.0, "density_g_cm3": 0.05}``), ``phantom`` (``{"material":
    "pmma", "width_cm": 30, "thickness_cm": 15, "dose_to": "water"}``) and
    ``materials``, the user's own (``{"foam": {"density_g_cm3": 0.03, "formula":
    "C3H6"}}``). The couch is then 0 (the supports replace it); the geometry's
    keys and materials are checked as in a geometry file.

    Inputs are checked as velmc checks its files, and refused with the same
    messages (velmora.InputError, a ValueError): the geometry as the lines of
    "Phantom.dat", a spectrum as its file.
    """
    if (kv is None) == (spectrum is None):
        raise ValueError("give the beam either as kv (X-TUBEX's model) or as spectrum (a spectrum file)")
    if kv is not None:
        spectrum_source, _ = xtubex_beam(kv, al_mm, cu_mm, anode_angle_deg, ripple_percent)
    elif isinstance(spectrum, bytes):
        spectrum_source = spectrum
    else:
        spectrum_source = os.fspath(spectrum)

    layered = geometry is not None or bool(supports or phantom or materials)
    if couch_cm is None:
        couch_cm = 0.0 if layered else 1.5  # the supports replace the water couch
    name = "velmora.ddat"
    save_path = ""
    if save is not None:
        save_path = os.fspath(save)
        name = os.path.basename(save_path)
        if "\r" in name or "\n" in name:
            raise ValueError("save: the result name holds a line break")
    lines = [
        _line(angle_deg, "angle_deg"),
        _line(fid_cm, "fid_cm"),
        _line(fsd_cm, "fsd_cm"),
        _line(field_cm, "field_cm"),
        _line(couch_cm, "couch_cm"),
        _line(photons, "photons"),
    ]
    encoded_name = name.encode("cp932", errors="strict") if name else b""
    if len(encoded_name) > 30:
        raise ValueError(f"save: the result name {name!r} is longer than the 30 bytes a result name may have")
    run_parameters = "\r\n".join(lines).encode("ascii") + b"\r\n" + encoded_name + b"\r\n"

    callback = None
    if progress is not None:
        if not callable(progress):
            raise TypeError("progress: a callable taking a velmora.Progress is expected")

        def callback(done, total, seconds):
            progress(Progress(done, total, seconds))

    geometry_path, geometry_text = "", ""
    if geometry is not None and (supports or phantom or materials):
        raise ValueError("give the geometry either as a file (geometry) or as supports, phantom and materials")
    if geometry is not None:
        geometry_path = os.fspath(geometry)
    elif supports or phantom or materials:
        geometry_text = _geometry_toml(supports or [], phantom or {}, materials or {})
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError("threads: an integer is expected")
    arrays = _velmora.run_study(
        spectrum_source,
        run_parameters,
        estimator,
        threads,
        os.fspath(tables) if tables is not None else "",
        callback,
        save_path,
        export or "",
        geometry_path,
        geometry_text,
        "geometry",
        primary,
    )
    histories = arrays.pop("histories")
    result = Result._from_arrays(arrays, source=save_path or None)
    result.meta["histories_run"] = histories
    return result


def _toml_value(value, where: str) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        if not math.isfinite(float(value)):
            raise ValueError(f"{where}: {value!r} is not a finite number")
        return repr(float(value)) if isinstance(value, float) else str(value)
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, Mapping):
        return "{ " + ", ".join(f"{_toml_key(k)} = {_toml_value(v, f'{where}.{k}')}" for k, v in value.items()) + " }"
    raise TypeError(f"{where}: a number, text or table is expected, not {type(value).__name__}")


def _toml_key(key) -> str:
    key = str(key)
    return key if key.replace("_", "").replace("-", "").isalnum() and key.isascii() else _toml_value(key, "key")


def _geometry_toml(supports, phantom, materials) -> str:
    """The geometry file these describe, which the engine reads as velmc reads --geometry."""
    lines = []
    if phantom:
        lines.append("[phantom]")
        lines += [f"{_toml_key(k)} = {_toml_value(v, f'phantom.{k}')}" for k, v in phantom.items()]
    for index, layer in enumerate(supports):
        if not isinstance(layer, Mapping):
            raise TypeError(f"supports[{index}]: a dict of material, thickness_cm (and density_g_cm3) is expected")
        lines.append("[[support]]")
        lines += [f"{_toml_key(k)} = {_toml_value(v, f'support[{index}].{k}')}" for k, v in layer.items()]
    for name, material in materials.items():
        lines.append(f"[materials.{_toml_key(name)}]")
        lines += [f"{_toml_key(k)} = {_toml_value(v, f'materials.{name}.{k}')}" for k, v in material.items()]
    return "\n".join(lines) + "\n"
