// The simulated overlay reads a submitted GL texture back in the submitter's
// context. Needs an X display (the suite runs under Xvfb); skipped without.
#include <gtest/gtest.h>

#include "platform/vr/sim/sim_runtime.h"
#include "platform/vr/vr_runtime.h"

// After gtest: X11's macros (None, Bool) would break its templates.
#include "testing/pbuffer_context.h"

namespace vr = platform::vr;
namespace sim = platform::vr::sim;

namespace {

using testing_support::PbufferContext;

TEST(GlReadback, SubmittedTextureIsReadBackTopRowFirst) {
    PbufferContext gl;
    if (!gl.ok()) GTEST_SKIP() << "no X display with GLX";

    // Two rows: GL's row 0 is the bottom one.
    const uint8_t rows[2 * 2 * 4] = {10, 20, 30, 255, 11, 21, 31, 255,   // bottom
                                     50, 60, 70, 255, 51, 61, 71, 255};  // top
    GLuint texture = 0, other = 0;
    glGenTextures(1, &texture);
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    glBindTexture(GL_TEXTURE_2D, other);

    sim::Scenario s;
    sim::Device headset;
    s.devices.push_back(headset);
    s.captureImages = true;
    sim::SetScenario(s);
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Overlay), 0);
    vr::OverlayHandle handle = 0;
    ASSERT_EQ(vr::GetOverlay()->CreateOverlay("k", "n", &handle), 0);
    vr::OverlayTexture submitted;
    submitted.type = vr::TextureType::OpenGL;
    submitted.handle = texture;
    ASSERT_EQ(vr::GetOverlay()->SetOverlayTexture(handle, &submitted), 0);

    auto record = sim::Overlays().at(0);
    ASSERT_EQ(record.imageWidth, 2u);
    ASSERT_EQ(record.imageHeight, 2u);
    std::vector<uint8_t> expected(rows + 8, rows + 16);
    expected.insert(expected.end(), rows, rows + 8);
    EXPECT_EQ(record.image, expected);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), other) << "the caller's binding is left as it was";

    // Not a texture: nothing read, the submission still counts.
    submitted.handle = 9999;
    EXPECT_EQ(vr::GetOverlay()->SetOverlayTexture(handle, &submitted), 0);
    EXPECT_EQ(sim::Overlays().at(0).submissions, 2u);
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &other);
    sim::ClearScenario();
}

TEST(GlReadback, WithoutACurrentContextNothingIsRead) {
    uint32_t w = 7, h = 7;
    std::vector<uint8_t> rgba;
    EXPECT_FALSE(sim::ReadGlTexture(1, &w, &h, &rgba));
    EXPECT_EQ(w, 7u);
    EXPECT_TRUE(rgba.empty());
}

}  // namespace
