#pragma once

#include <QString>

namespace D7XPlatform {

// What the machine offers the browser for drawing, asked once at start-up in
// place of creating a Direct3D device: an OpenGL context made on an offscreen
// surface. A software renderer (llvmpipe and the like) or no context at all is
// not a failure: the browser then draws without the GPU.
enum class OpenGlSupport {
    Hardware,    // a context on a GPU driver
    Software,    // a context, drawn by the CPU
    Unavailable, // no context could be made
};

struct OpenGlProbeResult
{
    OpenGlSupport support = OpenGlSupport::Unavailable;
    QString renderer; // GL_RENDERER, empty without a context
};

// Needs the QGuiApplication; the first call probes, later calls answer the same.
OpenGlProbeResult ProbeOpenGlContext();

// The probe itself, every call afresh (tests).
OpenGlProbeResult RunOpenGlProbe();

// True for the renderer names of CPU rasterisers.
bool IsSoftwareRenderer(const QString& renderer);

} // namespace D7XPlatform
