"""Velmora in Python: entrance-surface dose maps of oblique X-ray beams.

    import velmora
    result = velmora.run(kv=80, al_mm=2.5, angle_deg=30, photons=1e7, estimator="track-length")
    result.plot()

``run`` runs a study with the engine's multi-core mode (the numbers of
``velmc --threads`` on the same inputs); ``load`` reads a result file (with
its uncertainty file) or a ``.npz`` export. Both return a `Result` of NumPy
arrays with standard errors, bin centres and a ``meta`` dict.
"""

from ._velmora import InputError, __version__
from ._result import Result, load
from ._run import Progress, run, xtubex_beam

__all__ = ["InputError", "Progress", "Result", "__version__", "load", "run", "xtubex_beam"]
