// _velmora: the engine's studies and the result files for Python. A thin layer:
// it turns the library's types into NumPy arrays and Python exceptions, and
// runs the multi-core mode with the GIL released; the package `velmora` is
// the pure-Python interface over it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/driver/layered_run.h"
#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/io/dose_maps.h"
#include "engine/io/result_output.h"
#include "engine/io/uncertainty_file.h"
#include "engine/geometry/geometry_file.h"
#include "formats/dose_map_export.h"
#include "formats/number_patterns.h"
#include "formats/input_error.h"
#include "formats/result_file.h"
#include "formats/run_parameters.h"
#include "formats/text_file.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/xtubex/beam_input.h"
#include "tools/xtubex/spectrum_file.h"
#include "tools/xtubex/spectrum_model.h"

namespace py = pybind11;

namespace velmora {
namespace {

// This identity string is passed to readDoseMap, written into the run description of the maps, and
// exposed as the module attribute "program".
const std::string kProgram = std::string("velmora ") + VELMORA_VERSION + " (Python)";

// A vector handed to NumPy without a copy: the array owns it.
py::array_t<float> ownedArray(std::vector<float>&& values, std::vector<py::ssize_t> shape) {
    // The vector is moved to the heap so its buffer outlives this call. The array points at that
    // buffer without copying it, and the capsule deletes the vector once NumPy frees the array.
    auto* owned = new std::vector<float>(std::move(values));
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<float>*>(p); });
    return py::array_t<float>(shape, owned->data(), release);
}

py::array_t<double> ownedArray(std::vector<double>&& values) {
    auto* owned = new std::vector<double>(std::move(values));
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    return py::array_t<double>({static_cast<py::ssize_t>(owned->size())}, owned->data(), release);
}

py::dict mapsToDict(DoseMapArrays&& maps) {
    // NumPy reads the flat vector in C order with this shape, so consecutive values step along y
    // within one x.
    const std::vector<py::ssize_t> shape = {kResultXBins, kResultYBins};
    py::dict arrays;
    arrays["meta"] = maps.meta.text();
    const bool withErrors = maps.hasStandardErrors();
    // Values and their standard errors alternate, in the same order as kDoseMapQuantities. When
    // the maps have no standard errors, only indices 0, 2 and 4 are exported.
    std::vector<float>* columns[6] = {&maps.total,   &maps.totalSe,   &maps.primary,
                                      &maps.primarySe, &maps.scatter, &maps.scatterSe};
    for (int i = 0; i < 6; ++i) {
        if (!withErrors && i % 2 == 1) continue;
        // Each column is moved out, so the maps are left with empty vectors; the caller passes
        // them as an rvalue for this reason.
        arrays[kDoseMapQuantities[i]] = ownedArray(std::move(*columns[i]), shape);
    }
    arrays["x_cm"] = ownedArray(doseMapXCentresCm());
    arrays["y_cm"] = ownedArray(doseMapYCentresCm());
    return arrays;
}

py::dict readResult(const std::string& path) {
    std::optional<DoseMapArrays> maps;
    {
        // The file is read without the GIL, so other Python threads keep running. An exception
        // from readDoseMap leaves the block, and the GIL is taken back as release is destroyed,
        // before it reaches the translator.
        py::gil_scoped_release release;
        maps = readDoseMap(path, kProgram);
    }
    // maps is always set here, since a failed read throws before this line.
    return mapsToDict(std::move(*maps));
}

// X-TUBEX's beam: the bytes of its "B_TUBEX.dat" and the beam's figures. A
// setting out of range is refused with X-TUBEX's own reason, named by the
// keyword of velmora.run().
py::tuple xtubexSpectrum(double kv, double alMm, double cuMm, double anodeAngleDeg, double ripplePercent) {
    using namespace xtubex;
    // Each field is paired with its velmora.run() keyword, so a refusal names the argument the
    // caller passed.
    const std::pair<BeamField, const char*> fields[] = {{BeamField::TubeVoltage, "kv"},
                                                         {BeamField::Aluminium, "al_mm"},
                                                         {BeamField::Copper, "cu_mm"},
                                                         {BeamField::AnodeAngle, "anode_angle_deg"},
                                                         {BeamField::Ripple, "ripple_percent"}};
    const double values[] = {kv, alMm, cuMm, anodeAngleDeg, ripplePercent};
    for (int i = 0; i < 5; ++i) {
        // Non-finite values are refused before rangeMessage sees them. An empty message means the
        // value is in range. Example: kv = NaN raises "kv: is not a finite number.".
        const std::string message = std::isfinite(values[i]) ? rangeMessage(fields[i].first, values[i])
                                                             : std::string("is not a finite number.");
        if (!message.empty()) throw py::value_error(std::string(fields[i].second) + ": " + message);
    }
    BeamSettings settings;
    settings.tubeVoltageKV = kv;
    settings.aluminiumMm = alMm;
    settings.copperMm = cuMm;
    settings.anodeAngleDeg = anodeAngleDeg;
    settings.ripplePercent = ripplePercent;
    std::string bytes;
    BeamQuality quality;
    {
        py::gil_scoped_release release;
        // The model is built from the embedded tables on the first call only, and later calls
        // reuse it. A function-local static is initialised once even when calls arrive together
        // without the GIL.
        static const SpectrumModel model(loadEmbeddedTables());
        const Beam beam = model.computeBeam(settings);
        quality = beam.quality;
        bytes = spectrumFileBytes(settings, beam);
    }
    py::dict figures;
    figures["mean_energy_kev"] = quality.meanEnergyKeV;
    figures["hvl1_mm_al"] = quality.hvl1MmAl;
    figures["hvl2_mm_al"] = quality.hvl2MmAl;
    figures["hvl1_mm_cu"] = quality.hvl1MmCu;
    figures["hvl2_mm_cu"] = quality.hvl2MmCu;
    figures["air_kerma_ugy_per_mas_at_100cm"] = quality.airKermaMicroGyPerMAs;
    // The spectrum file goes back as Python bytes, so its content is kept byte for byte.
    return py::make_tuple(py::bytes(bytes), figures);
}

// What the progress reports carry back to the calling thread: the first
// Python error (a KeyboardInterrupt, or what the callback raised).
struct PythonSide {
    py::object callback;  // callable(done, total, seconds) or None
    std::atomic<bool> stop{false};
    // Holds only the first error; once it is set, the stop flag is set too.
    std::optional<py::error_already_set> error;

    void report(const ParallelProgress& progress) {
        // report may run while runStudy has released the GIL, so the GIL is taken here before
        // touching the callback or the stored error.
        py::gil_scoped_acquire acquire;
        // After the first error, later reports do nothing, so neither the callback nor the signal
        // check runs again.
        if (error) return;
        try {
            // Ctrl-C: Python's handler has only noted the signal; this raises it.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (!callback.is_none()) callback(progress.historiesDone, progress.historiesTotal, progress.seconds);
        } catch (py::error_already_set& raised) {
            error.emplace(std::move(raised));
            // The run reads this flag through options.stop and ends early, throwing RunStopped.
            stop = true;
        }
    }
};

// One study in the multi-core mode, as `velmc --threads N` runs it from the
// same inputs: `spectrum` is the bytes of a spectrum file or the path of one,
// `runParameterText` the seven lines of "Phantom.dat". The files of `save`
// (the result, its uncertainty file, the exports) are written as velmc writes
// them, when it is not empty.
// The layered geometry of velmora.run(geometry=...) with the checks velmc
// makes of --geometry: no couch beside the supports, no dose to water with
// the analog tally, materials whose tables can be built.
struct Layers {
    GeometryFile file;
    std::unique_ptr<LayeredGeometry> geometry;
};

Layers loadLayers(const std::string& path, const std::string& text, const std::string& name,
                  const StudyInputs& inputs, Estimator estimator) {
    Layers layers;
    // A non-empty path takes precedence over text; text is parsed under the given name, which then
    // appears in messages.
    layers.file = path.empty() ? parseGeometryFile(text, name) : readGeometryFile(path);
    if (inputs.parameters.couchThickness != 0.0f) {
        throw InputError(kRunParameterFileName, 5, "couch thickness",
                         "is " + formatFixedPattern(inputs.parameters.couchThickness, 1, 2) +
                             " cm; with a geometry the supports come from " + layers.file.fileName +
                             ", so the couch thickness must be 0");
    }
    if (layers.file.description.phantom.doseTo == DoseTo::water && estimator == Estimator::analog) {
        throw InputError(layers.file.fileName, layers.file.doseToLine, "phantom.dose_to = \"water\"",
                         "the analog tally scores the dose to the phantom's medium only; the dose to water needs "
                         "the track-length estimator");
    }
    MaterialTableSet tables;
    // Water's tables come from the engine's interaction data; the materials of the geometry file
    // are then built against this set.
    tables.provide("water", tablesOf(inputs.data));
    try {
        layers.geometry =
            std::make_unique<LayeredGeometry>(buildGeometry(layers.file.description, layers.file.materials, tables));
    } catch (const MaterialError& error) {
        throw InputError(layers.file.fileName, 0, "", error.what());
    }
    return layers;
}

IdentityFields layerIdentity(const Layers& layers) {
    IdentityFields fields;
    const std::string& name = layers.file.fileName;
    // A file name containing ';', CR or LF is left out of the identity; the file's SHA-256 is
    // recorded in every case.
    if (name.find_first_of(";\r\n") == std::string::npos) fields.emplace_back("geometry", name);
    fields.emplace_back("geometry_sha256", layers.file.sha256);
    fields.emplace_back("supports", layers.geometry->supportDescription());
    fields.emplace_back("phantom", layers.geometry->phantomDescription());
    fields.emplace_back("dose_to", doseToName(layers.file.description.phantom.doseTo));
    return fields;
}

py::dict runStudy(const py::object& spectrum, const std::string& runParameterText, const std::string& estimatorName,
                  int threads, const std::string& tablesDirectory, const py::object& progress,
                  const std::string& savePath, const std::string& exportList, const std::string& geometryPath,
                  const std::string& geometryText, const std::string& geometryName, const std::string& primaryName) {
    // All argument checks run with the GIL held and before any file is read, so they surface as
    // plain ValueError.
    const std::optional<Estimator> estimator = estimatorFromName(estimatorName);
    // The next-event estimate covers the central square, not a map.
    if (!estimator || *estimator == Estimator::nextEvent) {
        throw py::value_error("estimator: \"analog\" or \"track-length\", not \"" + estimatorName + "\"");
    }
    const std::optional<PrimaryMode> primary = primaryModeFromName(primaryName);
    if (!primary) throw py::value_error("primary: \"sampled\" or \"exact\", not \"" + primaryName + "\"");
    // 0 stands for all cores, as the message says; any other value is a thread count up to 4096.
    if (threads < 0 || threads > 4096) throw py::value_error("threads: a number from 0 (all cores) to 4096");
    const ExportFormats exports = exportList.empty() ? ExportFormats{} : parseExportFormats(exportList);
    // Exports are written beside the result, using the stem of savePath, so they need it.
    if (exports.any() && savePath.empty()) throw py::value_error("export: needs save, the result file beside which the exports go");

    // Python bytes are taken as the file's content; anything else is cast to a path string. Both
    // casts happen here because they need the GIL.
    const bool spectrumIsBytes = py::isinstance<py::bytes>(spectrum);
    const std::string spectrumBytes = spectrumIsBytes ? spectrum.cast<std::string>() : std::string();
    const std::string spectrumPath = spectrumIsBytes ? std::string() : spectrum.cast<std::string>();

    PythonSide side;
    side.callback = progress;
    std::optional<DoseMapArrays> maps;
    std::int64_t histories = 0;
    {
        // From here to the end of the block nothing touches Python objects except through
        // PythonSide::report, which takes the GIL itself.
        py::gil_scoped_release release;
        // The inputs in velmc's order, with its checks and its messages.
        StudyInputs inputs;
        inputs.data = engineInteractionData(tablesDirectory);
        inputs.spectrum = spectrumIsBytes
                              ? parseSpectrumFile(spectrumBytes, kSpectrumFileName)
                              : parseSpectrumFile(readWholeFile(spectrumPath), spectrumPath);
        inputs.parameters = parseRunParameterFile(runParameterText, kRunParameterFileName);
        checkRunParameters(inputs.parameters, kRunParameterFileName);
        std::optional<Layers> layers;
        if (!geometryPath.empty() || !geometryText.empty())
            layers = loadLayers(geometryPath, geometryText, geometryName, inputs, *estimator);
        const IdentityFields extraIdentity = layers ? layerIdentity(*layers) : IdentityFields{};
        float airKerma = 0;
        // InputError is rethrown unchanged and caught first, so it keeps its own Python type even
        // if it also derives from runtime_error. Any other runtime_error becomes invalid_argument,
        // which the translator maps to ValueError.
        try {
            airKerma = checkedAirKerma(inputs);
        } catch (const InputError&) {
            throw;
        } catch (const std::runtime_error& error) {  // a study without a defined result
            throw std::invalid_argument(error.what());
        }
        // The result, uncertainty and export paths are probed before the run starts, so a bad path
        // is reported before any histories are run.
        if (!savePath.empty()) {
            probeResultFiles(savePath, true);
            for (const std::string& file : exportPaths(exportStem(savePath), exports, true)) probeOutputFile(file);
        }

        const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
        ParallelOptions options;
        options.threads = threads;
        // Only one scoring is requested, so result.scorings.front() is that scoring throughout.
        Scoring scoring{*estimator, kEngineLayerCm, *primary};
        scoring.doseTo = layers ? layers->file.description.phantom.doseTo : DoseTo::medium;
        options.scorings = {scoring};
        options.stop = &side.stop;
        try {
            // The lambda captures side by reference; side outlives the run because it belongs to
            // this function.
            const auto report = [&](const ParallelProgress& p) { side.report(p); };
            const ParallelResult result = layers ? runLayeredParallel(inputs, geometry, *layers->geometry, options, report)
                                                 : runParallel(inputs, geometry, options, report);
            histories = result.totals.historiesRun;
            const DoseTally tally = normalisedDose(result.scorings.front(), geometry, airKerma);
            const std::string resultBytes = formatResultFile(resultContents(inputs, tally, airKerma));
            if (!savePath.empty()) {
                const std::string uncertainty =
                    formatUncertaintyFile(trimmedResultFileName(inputs.parameters), inputs.parameters, tally,
                                          result.scorings.front(), airKerma, geometry.mirrorTallyInX, resultBytes,
                                          extraIdentity);
                writeResultFiles(savePath, resultBytes, &uncertainty);
            }
            // The maps come from the same normalised tally as the result file, and the same
            // identity fields go into both.
            maps = runDoseMaps(inputs, tally, &result.scorings.front(), airKerma, geometry.mirrorTallyInX,
                               RunDescription{kProgram, "multi-core", resultBytes, extraIdentity});
            if (exports.any()) writeDoseMapExports(exportStem(savePath), *maps, exports);
        } catch (const RunStopped&) {
        }
    }
    // The first Python error is re-raised as it was, for example KeyboardInterrupt after Ctrl-C.
    if (side.error) throw std::move(*side.error);
    if (!maps) throw py::value_error("the run was stopped");  // a stop with no Python error: not reached
    py::dict arrays = mapsToDict(std::move(*maps));
    arrays["histories"] = histories;
    return arrays;
}

}  // namespace
}  // namespace velmora

PYBIND11_MODULE(_velmora, m) {
    using namespace velmora;
    m.doc() = "Velmora's engine and result files (the binding under the package velmora).";
    m.attr("__version__") = VELMORA_VERSION;
    m.attr("program") = kProgram;
    // InputError appears in Python as a subclass of ValueError. The object is static so it stays
    // valid for the module's lifetime.
    static py::exception<InputError> inputError(m, "InputError", PyExc_ValueError);
    // Only InputError and invalid_argument are handled here; other exceptions leave the lambda and
    // go on to pybind11's default translators.
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const InputError& error) {
            inputError(error.what());
        } catch (const std::invalid_argument& error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        }
    });
    m.def("read_result", &readResult, py::arg("path"),
          "The maps of a result file and of its uncertainty file beside it, when that belongs to it.");
    m.def("xtubex_spectrum", &xtubexSpectrum, py::arg("kv"), py::arg("al_mm"), py::arg("cu_mm"),
          py::arg("anode_angle_deg"), py::arg("ripple_percent"),
          "X-TUBEX's spectrum file (bytes) and the beam's figures (dict).");
    // The geometry arguments default to empty strings, which means no layered geometry, and
    // primary defaults to "sampled".
    m.def("run_study", &runStudy, py::arg("spectrum"), py::arg("run_parameters"), py::arg("estimator"),
          py::arg("threads"), py::arg("tables_directory"), py::arg("progress"), py::arg("save"),
          py::arg("export_formats"), py::arg("geometry_path") = "", py::arg("geometry_text") = "",
          py::arg("geometry_name") = "", py::arg("primary") = "sampled", "One study in the multi-core mode; see velmora.run.");
}
