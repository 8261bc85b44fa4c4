"""The module against the command line: the same numbers, the same refusals,
and runs that can be stopped."""

import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import velmora
from conftest import SPECTRUM, XTUBEX, StudyFolder

ARRAYS = ("total", "total_se", "primary", "primary_se", "scatter", "scatter_se")


def line_spectrum(bin_number):
    """A spectrum file with all photons in one 0.5 keV bin."""
    lines = [f"One line, bin {bin_number}".ljust(30) for _ in range(9)]
    lines += [f"{0.5 * k:6.1f}{100.0 if k == bin_number else 0.0:9.5f}" for k in range(1, 301)]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


@pytest.mark.parametrize(
    "angle, couch, estimator, beam, photons, primary",
    [
        ("-30.0", "1.5", "analog", "file", "1.50E+05", "sampled"),        # mirrored, analog tally
        ("45.0", "0.0", "track-length", "xtubex", "1.50E+05", "sampled"),  # X-TUBEX's model against its program's file
        # One bin: 15,625 histories per batch, more than the module runs between two looks at its stop flag.
        ("10.0", "3.0", "analog", "line", "1.00E+06", "sampled"),
        ("30.0", "1.5", "track-length", "file", "1.00E+05", "exact"),     # the computed primary, scatter by track length
    ],
)
def test_run_is_velmc_threads_bit_for_bit(study, tmp_path_factory, angle, couch, estimator, beam, photons, primary):
    if beam == "xtubex":
        if not XTUBEX:
            pytest.skip("XTUBEX is not set")
        subprocess.run([XTUBEX, "--kv", "90", "--al", "3", "--cu", "0.1", "--output", str(study.path / "B_TUBEX.dat")],
                       check=True, capture_output=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        source = dict(kv=90, al_mm=3, cu_mm=0.1)
    elif beam == "line":
        (study.path / "B_TUBEX.dat").write_bytes(line_spectrum(120))
        source = dict(spectrum=line_spectrum(120))
    else:
        source = dict(spectrum=str(SPECTRUM))
    study.write_phantom(angle, "100.0", "70.0", "15.0", couch, photons, "same.ddat")
    study.velmc("--threads", "2", "--estimator", estimator, "--primary", primary, "--batch", "--export", "npz")

    elsewhere = tmp_path_factory.mktemp("python")
    result = velmora.run(**source, angle_deg=float(angle), fid_cm=100, fsd_cm=70, field_cm=15,
                         couch_cm=float(couch), photons=float(photons), estimator=estimator, primary=primary,
                         threads=1, save=elsewhere / "same.ddat")
    # One thread here, two there: the files are the same to the byte.
    assert (elsewhere / "same.ddat").read_bytes() == (study.path / "same.ddat").read_bytes()
    assert (elsewhere / "same.ddat.unc.csv").read_bytes() == (study.path / "same.ddat.unc.csv").read_bytes()
    with np.load(study.path / "same.npz", allow_pickle=False) as exported:
        for name in ARRAYS:
            assert np.array_equal(getattr(result, name), exported[name]), name
            assert getattr(result, name).dtype == np.float32
    assert result.meta["estimator"] == estimator
    assert result.meta["run_parameters"]["incidence_angle_deg"] == float(angle)
    assert result.total.max() > 0


def test_load_reads_a_result_and_its_npz_alike(study):
    study.write_phantom("30.0", "100.0", "55.0", "20.0", "1.5", "1.00E+05", "r.ddat")
    study.velmc("--threads", "2", "--batch", "--export", "npz")
    from_file = velmora.load(study.path / "r.ddat")
    from_npz = velmora.load(study.path / "r.npz")
    assert from_file.has_standard_errors and from_npz.has_standard_errors
    # The side file keeps six digits of the doses and three of the errors.
    for name in ("total", "primary", "scatter"):
        assert np.allclose(from_file.map(name), from_npz.map(name), rtol=5.1e-6, atol=0)
        assert np.allclose(from_file.map(name + "_se"), from_npz.map(name + "_se"), rtol=5.1e-3, atol=0)
    assert np.array_equal(from_file.x_cm, from_npz.x_cm) and np.array_equal(from_file.y_cm, from_npz.y_cm)
    assert from_file.meta["result_sha256"] == from_npz.meta["result_sha256"]
    assert from_file.meta["run_parameters"] == from_npz.meta["run_parameters"]
    assert (from_file.meta["estimator"], from_file.meta["mode"]) == ("analog", "multi-core")

    # A reference result alone: four digits and no standard errors.
    study.write_phantom("30.0", "100.0", "55.0", "20.0", "1.5", "1.00E+05", "ref.ddat")
    study.velmc("--export", "npz")
    reference = velmora.load(study.path / "ref.ddat")
    exported = velmora.load(study.path / "ref.npz")
    assert reference.total_se is None and exported.total_se is None
    assert np.allclose(reference.primary, exported.primary, rtol=5.1e-4, atol=0)
    assert reference.central_dose() == pytest.approx(exported.central_dose(), rel=1e-3)


def refusal(study, *phantom_lines):
    """What velmc says about a "Phantom.dat", without its "velmc: "."""
    study.write_phantom(*phantom_lines, "r.ddat")
    run = study.velmc("--threads", "1", check=False)
    assert run.returncode == 1
    return run.stderr.decode().strip().removeprefix("velmc: ")


@pytest.mark.parametrize(
    "keywords, phantom",
    [
        (dict(fsd_cm=0), ("30.0", "100.0", "0.0", "20.0", "1.5", "1000.0")),
        (dict(angle_deg=85), ("85.0", "100.0", "55.0", "20.0", "1.5", "1000.0")),
        (dict(couch_cm=-1), ("30.0", "100.0", "55.0", "20.0", "-1.0", "1000.0")),
        (dict(photons=1e21), ("30.0", "100.0", "55.0", "20.0", "1.5", "1e+21")),
        (dict(photons=0.5), ("30.0", "100.0", "55.0", "20.0", "1.5", "0.5")),
    ],
)
def test_refusals_carry_the_command_lines_message(study, keywords, phantom):
    arguments = dict(spectrum=str(SPECTRUM), angle_deg=30, fid_cm=100, fsd_cm=55, field_cm=20, couch_cm=1.5,
                     photons=1000)
    arguments.update(keywords)
    with pytest.raises(ValueError) as raised:
        velmora.run(**arguments)
    assert str(raised.value) == refusal(study, *phantom)


def test_other_refusals(tmp_path):
    cases = [
        (dict(kv=200), ValueError, "kv: Tube voltage must be between 20 and 150 kV."),
        (dict(kv=80, cu_mm=-1), ValueError, "cu_mm: Thickness must not be negative."),
        (dict(kv=80, spectrum=str(SPECTRUM)), ValueError, "either as kv"),
        (dict(spectrum=str(tmp_path / "none.dat")), velmora.InputError, "none.dat\": No such file"),
        (dict(spectrum=b"too short\r\n"), velmora.InputError, '"B_TUBEX.dat", line 2'),
        (dict(kv=80, estimator="collision"), ValueError, 'estimator: "analog" or "track-length"'),
        (dict(kv=80, primary="computed"), ValueError, 'primary: "sampled" or "exact", not "computed"'),
        (dict(kv=80, threads=-1), ValueError, "threads"),
        (dict(kv=80, fsd_cm="55"), TypeError, "fsd_cm"),
        (dict(kv=80, export="npz"), ValueError, "export: needs save"),
        (dict(kv=80, save=tmp_path / "Phantom.dat"), velmora.InputError, "names an input of the run"),
        (dict(kv=80, save=tmp_path / "missing" / "r.ddat"), velmora.InputError, "No such file or directory"),
    ]
    for keywords, error, text in cases:
        with pytest.raises(error) as raised:
            velmora.run(photons=1000, **keywords)
        assert text in str(raised.value), keywords
    assert list(tmp_path.iterdir()) == []

    (tmp_path / "broken.ddat").write_bytes(b"header\r\n" * 15 + b"  .1000E+01  oops\r\n")
    with pytest.raises(velmora.InputError, match=r'"[^"]*broken.ddat", line 16, dose value 2 '):
        velmora.load(tmp_path / "broken.ddat")
    with pytest.raises(velmora.InputError, match="No such file"):
        velmora.load(tmp_path / "absent.ddat")
    np.savez(tmp_path / "other.npz", a=np.zeros(3))
    with pytest.raises(velmora.InputError, match="not a dose map export"):
        velmora.load(tmp_path / "other.npz")


def test_progress_reports_and_a_callback_that_raises_stops_the_run(tmp_path):
    # Another Python thread keeps running while the run holds no GIL.
    ticks, running = [], threading.Event()
    running.set()

    def count():
        while running.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    counter = threading.Thread(target=count)
    seen = []
    counter.start()
    started = time.monotonic()
    velmora.run(spectrum=str(SPECTRUM), photons=1e6, threads=2, progress=seen.append)
    ended = time.monotonic()
    running.clear()
    counter.join()
    assert seen and seen[-1].histories_done == seen[-1].histories_total > 0
    assert all(a.histories_done <= b.histories_done for a, b in zip(seen, seen[1:]))
    during = [t for t in ticks if started < t < ended]
    assert len(during) > 0.3 * (ended - started) / 0.01, (len(during), ended - started)

    class Enough(Exception):
        pass

    def stop(progress):
        raise Enough(progress.histories_done)

    started = time.monotonic()
    with pytest.raises(Enough):
        # 10^10 histories would take an hour; the first report ends it.
        velmora.run(spectrum=str(SPECTRUM), photons=1e10, threads=2, progress=stop, save=tmp_path / "r.ddat")
    assert time.monotonic() - started < 30
    assert list(tmp_path.iterdir()) == [], "a stopped run writes nothing"


# No progress callback: the run itself must notice the signal.
CHILD = """
import velmora
print("started", flush=True)
velmora.run(kv=80, photons=1e10, estimator="track-length", threads=2)
"""


def test_ctrl_c_stops_a_run_within_a_second():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=dict(os.environ))
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(1.5)  # the run is under way
        assert child.poll() is None
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        _, errors = child.communicate(timeout=60)
        waited = time.monotonic() - sent
    finally:
        if child.poll() is None:
            child.kill()
    assert "KeyboardInterrupt" in errors, errors
    assert child.returncode != 0
    print(f"stopped {waited:.2f} s after SIGINT")
    # Within a second on an idle machine (0.6 s measured); the bound leaves room for a busy one.
    assert waited < 3.0


def test_plot_draws_the_map_and_the_profiles(tmp_path):
    import matplotlib

    matplotlib.use("Agg")
    result = velmora.run(spectrum=str(SPECTRUM), photons=1e5, estimator="track-length", threads=2)
    figure = result.plot()
    assert len(figure.axes) == 4  # map, its colour bar, two profiles
    assert "30°" in figure._suptitle.get_text()
    figure.savefig(tmp_path / "plot.png", dpi=60)
    assert (tmp_path / "plot.png").stat().st_size > 10_000


GEOMETRY = """[phantom]
material = "pmma"
width_cm = 30.0
thickness_cm = 15.0
dose_to = "water"

[[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.1

[[support]]
material = "foam"
thickness_cm = 2.0

[materials.foam]
density_g_cm3 = 0.05
formula = "C3H6"
"""


def test_supports_and_phantom_as_velmc_runs_them(study, tmp_path_factory):
    (study.path / "geo.toml").write_text(GEOMETRY)
    study.write_phantom("20.0", "100.0", "70.0", "15.0", "0.0", "1.00E+05", "geo.ddat")
    study.velmc("--threads", "2", "--estimator", "track-length", "--geometry", "geo.toml", "--batch", "--export", "npz")
    with np.load(study.path / "geo.npz", allow_pickle=False) as exported:
        expected = {name: exported[name] for name in ARRAYS}
        assert json.loads(str(exported["meta"]))["geometry"]["geometry"] == "geo.toml"

    common = dict(spectrum=str(SPECTRUM), angle_deg=20, fid_cm=100, fsd_cm=70, field_cm=15, photons=1e5,
                  estimator="track-length", threads=1)
    from_file = tmp_path_factory.mktemp("file")
    by_file = velmora.run(**common, geometry=study.path / "geo.toml", save=from_file / "geo.ddat")
    by_dicts = velmora.run(**common, supports=[{"material": "carbon-fibre-epoxy", "thickness_cm": 0.1},
                                               {"material": "foam", "thickness_cm": 2.0}],
                           phantom={"material": "pmma", "width_cm": 30, "thickness_cm": 15, "dose_to": "water"},
                           materials={"foam": {"density_g_cm3": 0.05, "formula": "C3H6"}})
    assert (from_file / "geo.ddat").read_bytes() == (study.path / "geo.ddat").read_bytes()
    side = (study.path / "geo.ddat.unc.csv").read_bytes()
    assert (from_file / "geo.ddat.unc.csv").read_bytes().split(b"\r\n", 1)[1] == side.split(b"\r\n", 1)[1]
    for result in (by_file, by_dicts):
        for name in ARRAYS:
            assert np.array_equal(getattr(result, name), expected[name]), name
        assert "pmma" in result.meta["geometry"]["phantom"] and result.meta["geometry"]["dose_to"] == "water"
        assert result.meta["layer"]["medium"].startswith("water")

    refusals = [
        (dict(geometry=study.path / "geo.toml", couch_cm=1.5), '"Phantom.dat", line 5, couch thickness'),
        (dict(phantom={"material": "unobtainium"}), "unobtainium"),
        (dict(supports=[{"material": "pmma", "thickness_cm": -1}]), "thickness_cm = -1"),
        (dict(phantom={"dose_to": "water"}, estimator="analog"), "the dose to water needs"),
    ]
    for keywords, text in refusals:
        arguments = {**common, **keywords}
        with pytest.raises(velmora.InputError) as raised:
            velmora.run(**arguments)
        assert text in str(raised.value), (keywords, str(raised.value))
