// Speed of the stages after the region passes on the large sheet in the
// default colour configuration: per-cluster fitting, each tidying pass, the
// SVG writer and the statistics scan. The sheet is segmented once; every
// later trace of the same session takes the cached segmentation and region
// passes, so it runs only these stages (with a fresh pipeline each time).
//   output_stages_bench [REPEATS]   (prints each stage's best time in ms)
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "../engine/src/lib/config.h"
#include "../engine/src/stats/stats.h"
#include "CorpusImages.h"
#include "session/run.h"
#include "svg/writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace shapewell;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Stage times of one trace, by name in the order first seen.
struct Times {
    std::vector<std::pair<std::string, double>> stages;
    void add(const std::string& name, double ms) {
        for (auto& [n, t] : stages)
            if (n == name) {
                t += ms;
                return;
            }
        stages.emplace_back(name, ms);
    }
};

// Times the pass it wraps; the first pass also closes the fitting stage.
class TimedPass final : public EditablePass {
public:
    TimedPass(std::unique_ptr<EditablePass> inner, Times& times, Clock::time_point* fit_start)
        : inner_(std::move(inner)), times_(times), fit_start_(fit_start) {}
    StageInfo info() const override { return inner_->info(); }
    void apply(ir::Document& document) override {
        if (fit_start_) times_.add("fitting", ms_since(*fit_start_));
        const Clock::time_point t = Clock::now();
        inner_->apply(document);
        times_.add(inner_->info().kind, ms_since(t));
    }

private:
    std::unique_ptr<EditablePass> inner_;
    Times& times_;
    Clock::time_point* fit_start_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    PLXConfig plx_config;
    plx_config_default(&plx_config);
    const auto converted = plx::convert_config(plx_config);
    const session::EngineConfig config = std::get<session::EngineConfig>(converted);

    const bench::Image sheet = bench::sheet();
    auto image = std::make_shared<ImageRecord>();
    image->width = sheet.width;
    image->height = sheet.height;
    image->pixels = sheet.rgba;
    session::SessionState state;
    state.image = std::move(image);

    Times times;
    Clock::time_point fit_start;
    session::RunHooks hooks;
    hooks.build_pipeline = [&](const session::EngineConfig& c) {
        session::Pipeline pipeline = session::build_pipeline(c);
        for (size_t i = 0; i < pipeline.editable_passes.size(); ++i)
            pipeline.editable_passes[i] = std::make_unique<TimedPass>(std::move(pipeline.editable_passes[i]),
                                                                      times, i == 0 ? &fit_start : nullptr);
        fit_start = Clock::now();
        return pipeline;
    };
    hooks.write_document = [&](const svg::SvgOptions& options, const ir::Document& document) {
        const Clock::time_point t = Clock::now();
        std::string svg = svg::write_document(options, document);
        times.add("svg writer", ms_since(t));
        return svg;
    };

    const Clock::time_point first = Clock::now();
    if (!session::run(state, config, {}, {}, hooks)) {
        std::fprintf(stderr, "trace failed\n");
        return 1;
    }
    std::printf("first trace (with segmentation): %.0f ms\n", ms_since(first));

    std::map<std::string, double> best;
    std::vector<std::string> order;
    for (int r = 0; r < repeats; ++r) {
        times = {};
        const Clock::time_point t = Clock::now();
        auto out = session::run(state, config, {}, {}, hooks);
        if (!out) return 1;
        const Clock::time_point s = Clock::now();
        const plx::stats::SvgCounts counts = plx::stats::scan(out.value().svg);
        times.add("statistics scan", ms_since(s));
        times.add("all after region passes", ms_since(t));
        if (counts.paths == 0) return 1;
        for (const auto& [name, ms] : times.stages) {
            if (!best.count(name)) {
                order.push_back(name);
                best[name] = ms;
            }
            best[name] = std::min(best[name], ms);
        }
    }
    for (const std::string& name : order) std::printf("%-28s %8.1f ms\n", name.c_str(), best[name]);
    return 0;
}
