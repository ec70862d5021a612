/*
 * Checks the renderer-name classifier against sample strings, and checks that probing a real
 * OpenGL context gives the same answer on each call.
 */
#include "Platform/OpenGlProbe.h"

#include <gtest/gtest.h>

namespace {

using namespace D7XPlatform;

TEST(OpenGlProbeTest, CpuRasterisersCountAsSoftware)
{
    // The AMD entry names LLVM yet is hardware, so "LLVM" in a renderer string alone must not
    // count as software.
    const struct
    {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"Mesa Offscreen softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(IsSoftwareRenderer(QString::fromLatin1(entry.renderer)), entry.software) << entry.renderer;
}

TEST(OpenGlProbeTest, TheProbeNamesItsRendererAndAnswersTheSameForTheProcess)
{
    // An unavailable probe has no renderer; any other result must agree with the classifier.
    const OpenGlProbeResult probe = ProbeOpenGlContext();
    if (probe.support == OpenGlSupport::Unavailable) {
        EXPECT_TRUE(probe.renderer.isEmpty());
    } else {
        EXPECT_FALSE(probe.renderer.isEmpty());
        EXPECT_EQ(probe.support == OpenGlSupport::Software, IsSoftwareRenderer(probe.renderer));
    }
    EXPECT_EQ(ProbeOpenGlContext().support, probe.support);
    EXPECT_EQ(ProbeOpenGlContext().renderer, probe.renderer);
}

} // namespace
