// Loading the shipped keyboard model and uploading one skin's textures, as
// the Scene does once per start. Needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include <string>

#include "gl/gl_window.h"
#include "gl/obj_model.h"
#include "gl/texture.h"
#include "platform/files.h"
#include "testing/test_support.h"

namespace {

tarmin::GlWindow& Window() {
    static tarmin::GlWindow* window = [] {
        auto* w = new tarmin::GlWindow;
        w->Create();
        return w;
    }();
    return *window;
}

std::string Resource(const std::string& relative) {
    return testing_support::BinaryDirectory() + "/Resources/" + relative;
}

void BM_ParseShippedModelText(benchmark::State& state) {
    std::string text;
    if (!platform::ReadWholeFile(Resource("TarminBoard/TarminBoard.obj"), &text,
                                 platform::kMaxAssetFileBytes)) {
        state.SkipWithError("no shipped model");
        return;
    }
    for (auto _ : state) {
        tarmin::ObjParseResult parsed = tarmin::ParseObjText(text);
        benchmark::DoNotOptimize(parsed.groups.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseShippedModelText)->Unit(benchmark::kMillisecond);

void BM_LoadShippedModel(benchmark::State& state) {
    if (!Window().HasContext()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    std::string path = Resource("TarminBoard/TarminBoard.obj");
    for (auto _ : state) {
        tarmin::ObjModel model(path, nullptr);
        benchmark::DoNotOptimize(model.Shapes().data());
        state.PauseTiming();
        for (auto& shape : model.Shapes()) shape->Release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadShippedModel)->Unit(benchmark::kMillisecond);

void BM_UploadSkinTextures(benchmark::State& state) {
    if (!Window().HasContext()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    const char* files[][2] = {{"main.png", "mainTexture"},
                              {"normal.png", "normalMap"},
                              {"ao.png", "ambientOcclusion"},
                              {"emissive.png", "emissive"}};
    for (auto _ : state) {
        for (auto& f : files) {
            tarmin::Texture texture(Resource(std::string("TarminBoard/Graphite/") + f[0]), f[1]);
            benchmark::DoNotOptimize(texture.Id());
            state.PauseTiming();
            texture.Release();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_UploadSkinTextures)->Unit(benchmark::kMillisecond);

}  // namespace
